// The voice blocks' control work against the audio budget, with the share of
// a 512-frame block's period at 44.1 kHz (11.6 ms) as a counter. A block is
// 16 control steps of 32 samples.
// - Voice16Env16Rows: 16 envelopes and 16 matrix rows stepped through one
//   block (aim: under 0.5 %, since every pad, drum and synth voice carries
//   them); Envelopes16 and MatrixRows16 are its two halves;
// - Modulators4: the four LFOs of a synth voice through one block;
// - CurveReads512: a breakpoint curve of 1000 points read at every sample
//   of a block, in a forward sweep;
// - BufferCache64: 64 buffers requested and released again.

#include "soundengine/dsp/voice/envelope.h"
#include "soundengine/dsp/voice/modmatrix.h"
#include "soundengine/dsp/voice/modulator.h"
#include "soundengine/dsp/voice/multipointcurve.h"
#include "soundengine/dsp/voice/realtimebuffercache.h"
#include "soundengine/framework/qkstreaminfo.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

constexpr int kFrames = 512;
constexpr int kStepsPerBlock = kFrames / 32;
constexpr double kBlockSeconds = kFrames / 44100.0;
constexpr float kControlRate = 44100.0f / 32.0f;

void sharePerBlock(benchmark::State& state)
{
    state.counters["periodShare%"] = benchmark::Counter(
        kBlockSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

struct Envelopes {
    EnvelopeParams params;
    Envelope voices[16];

    Envelopes()
    {
        params.reset(kControlRate);
        params.setParameter(EnvelopeParams::kAttackTime, 0.3f);
        params.setParameter(EnvelopeParams::kDecayTime, 0.5f);
        params.setParameter(EnvelopeParams::kSustainLevel, 0.6f);
        params.setParameter(EnvelopeParams::kReleaseTime, 0.3f);
        for (int i = 0; i < 16; ++i)
            voices[i].init(&params, 0.3f + 0.04f * static_cast<float>(i), 0.0f);
    }
    float block()
    {
        float sum = 0.0f;
        for (Envelope& e : voices) {
            e.update();
            for (int s = 0; s < kStepsPerBlock; ++s)
                sum += e.step();
            if (e.isOff())
                e.init(&params, 0.8f, 0.0f);
        }
        return sum;
    }
};

struct MatrixRows {
    ModMatrixParams params;
    ModMatrixRow rows[16];
    float sources[4] = { 0.3f, -0.2f, 0.7f, 1.0f };
    float dests[ModMatrixParams::kNumDestinations] = {};

    MatrixRows()
    {
        params.reset(kControlRate);
        const int modifiers[4] = { 0, ModMatrixParams::kLag, ModMatrixParams::kScale, ModMatrixParams::kSmooth };
        for (int r = 0; r < 16; ++r) {
            params.setParameter(r * 5 + 0, 0.0f, 1 + r % 4);
            params.setParameter(r * 5 + 1, 0.0f, modifiers[r % 4]);
            params.setParameter(r * 5 + 3, 0.0f, 2 + r % 12);
            params.setParameter(r * 5 + 4, 0.75f, 0);
            rows[r].setup(params.row(r), &sources[r % 4], nullptr, &dests[2 + r % 12]);
        }
    }
    float block()
    {
        float sum = 0.0f;
        for (int s = 0; s < kStepsPerBlock; ++s) {
            for (float& d : dests)
                d = 0.0f;
            dests[ModMatrixParams::kAmp] = 1.0f;
            for (ModMatrixRow& row : rows)
                row.evaluate();
            sum += dests[ModMatrixParams::kCutoff];
        }
        return sum;
    }
};

void BM_Voice16Env16Rows(benchmark::State& state)
{
    Envelopes envelopes;
    MatrixRows matrix;
    for (auto _ : state)
        benchmark::DoNotOptimize(envelopes.block() + matrix.block());
    sharePerBlock(state);
}
BENCHMARK(BM_Voice16Env16Rows);

void BM_Envelopes16(benchmark::State& state)
{
    Envelopes envelopes;
    for (auto _ : state)
        benchmark::DoNotOptimize(envelopes.block());
    sharePerBlock(state);
}
BENCHMARK(BM_Envelopes16);

void BM_MatrixRows16(benchmark::State& state)
{
    MatrixRows matrix;
    for (auto _ : state)
        benchmark::DoNotOptimize(matrix.block());
    sharePerBlock(state);
}
BENCHMARK(BM_MatrixRows16);

void BM_Modulators4(benchmark::State& state)
{
    qkStreamInfo stream;
    ModulatorParams params[4];
    Modulator voices[4];
    for (int i = 0; i < 4; ++i) {
        params[i].reset(kControlRate, &stream);
        params[i].setParameter(ModulatorParams::kRate, 0.6f + 0.1f * static_cast<float>(i));
        params[i].setParameter(ModulatorParams::kTrigger, 1.0f);
        (void)params[i].setData(ModulatorParams::getPreset(i) + 12, ModulatorParams::kShapeBytes);
        params[i].render(kFrames, 0.0);
        voices[i].init(&params[i], true);
    }
    double beat = 0.0;
    for (auto _ : state) {
        float sum = 0.0f;
        beat += 0.02;
        for (int i = 0; i < 4; ++i) {
            params[i].render(kFrames, beat);
            voices[i].update();
            for (int s = 0; s < kStepsPerBlock; ++s)
                sum += voices[i].step();
        }
        benchmark::DoNotOptimize(sum);
    }
    sharePerBlock(state);
}
BENCHMARK(BM_Modulators4);

void BM_CurveReads512(benchmark::State& state)
{
    std::vector<MultiPointCurve::Record> records(1000);
    records[0] = { 1000, 0.0f };
    for (int i = 1; i < 1000; ++i)
        records[static_cast<std::size_t>(i)] = { i * 100, static_cast<float>(i % 7) };
    MultiPointCurve curve;
    (void)curve.setData(records.data(), static_cast<long>(records.size() * 8));
    MultiPointCurveReader reader;
    reader.init(&curve);
    double position = 0.0;
    for (auto _ : state) {
        MultiPointCurve::BlockRead block(curve);
        float sum = 0.0f;
        for (int i = 0; i < kFrames; ++i)
            sum += reader.valueAt(position + i);
        position = position > 90000.0 ? 0.0 : position + kFrames;
        benchmark::DoNotOptimize(sum);
    }
    sharePerBlock(state);
}
BENCHMARK(BM_CurveReads512);

void BM_BufferCache64(benchmark::State& state)
{
    RealtimeBufferCache cache;
    cache.reset(2205, 64);
    RealtimeBufferCache::Buffer* held[64] = {};
    for (auto _ : state) {
        for (auto*& b : held)
            b = cache.request();
        for (auto* b : held)
            cache.release(b);
        benchmark::ClobberMemory();
    }
    sharePerBlock(state);
}
BENCHMARK(BM_BufferCache64);

} // namespace
