// The DSP library's hot paths against their aims, with the share of the
// block's period at 44.1 kHz (11.6 ms for 512 frames) as a counter:
// - an RBJ section and the first-order high-pass over 8 channels of 512
//   frames each under 0.5 % (they sit in every pad and stem chain);
// - the stretcher with four heads on a stereo 512-frame block under 2 %;
// - stretching 60 s of a stereo sine by 0.5 beside `sox tempo 0.5` on the
//   same file, per second of output (aim: no slower than sox, since pads
//   stretch in real time).

#include "soundengine/dsp/filterfirstorder.h"
#include "soundengine/dsp/filterrbj.h"
#include "soundengine/dsp/grainstretch.h"
#include "soundengine/dsp/samplestretcher.h"

#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace
{

constexpr int kFrames = 512;
constexpr double kBlockSeconds = kFrames / 44100.0;

std::vector<float> sine(double hz, std::size_t frames, int channels = 1)
{
    std::vector<float> x(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c)
            x[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)]
                = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / 44100.0));
    }
    return x;
}

void sharePerBlock(benchmark::State& state)
{
    state.counters["periodShare%"] = benchmark::Counter(
        kBlockSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

struct EightChannels {
    std::vector<std::vector<float>> data = std::vector<std::vector<float>>(8, sine(440.0, kFrames));
    std::vector<float*> pointers;
    EightChannels()
    {
        for (auto& d : data)
            pointers.push_back(d.data());
    }
};

void BM_RbjSection8x512(benchmark::State& state)
{
    EightChannels ch;
    const ulvoFilter::FilterSosCoeffs c = ulvoFilter::FilterRbjLowpass(44100.0f, 1000.0f, 0.7071f).getCoefficients();
    std::vector<ulvoFilter::FilterSecondOrder> sections(8, ulvoFilter::FilterSecondOrder(c));
    for (auto _ : state) {
        for (std::size_t i = 0; i < 8; ++i)
            sections[i].processInPlace(ch.pointers[i], kFrames);
        benchmark::ClobberMemory();
    }
    sharePerBlock(state);
}
BENCHMARK(BM_RbjSection8x512);

void BM_FirstOrderHp8x512(benchmark::State& state)
{
    EightChannels ch;
    ulvoFilter::FilterFirstOrder filter(10.0f, 8, 44100.0f);
    for (auto _ : state) {
        filter.render(ch.pointers.data(), 8, kFrames);
        benchmark::ClobberMemory();
    }
    sharePerBlock(state);
}
BENCHMARK(BM_FirstOrderHp8x512);

void BM_Stretcher4HeadsStereo512(benchmark::State& state)
{
    constexpr int kSourceFrames = 441000;
    const std::vector<float> data = sine(440.0, kSourceFrames, 2);
    std::vector<float> left(kFrames), right(kFrames);
    SampleStretcher s;
    s.init(data.data(), 2, kSourceFrames);
    s.crossfadeShape(1.0f, true);
    const auto restart = [&s] { s.start(1000.0, 1441.0, 0.5f, 1.0f / 882.0f); };
    restart();
    for (auto _ : state) {
        int done = 0;
        while (done < kFrames) {
            const int n = s.render(left.data() + done, right.data() + done, kFrames - done, 1.0f);
            done += n;
            if (s.finished || s.outPosA > 2 * (kSourceFrames - 10000)) {
                restart();
            } else if (done < kFrames) {
                // The half window ended: a new incoming window 441 frames on.
                s.inPosA = s.outPosA + 2 * 441;
                s.inPosB = s.outPosB + 2 * 441;
            }
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    sharePerBlock(state);
}
BENCHMARK(BM_Stretcher4HeadsStereo512);

// The 60 s file for both sides of the comparison.
const QString& sixtySecondSine()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString p = folder.filePath("sine60.wav");
        QProcess::execute("sox", { "-n", "-r", "44100", "-c", "2", "-b", "16", p, "synth", "60", "sine", "440" });
        return p;
    }();
    return path;
}

void BM_GrainStretch60sHalfRate(benchmark::State& state)
{
    const std::vector<float> data = sine(440.0, 60 * 44100, 2);
    std::vector<float> left(kFrames), right(kFrames);
    double outputSeconds = 0.0;
    for (auto _ : state) {
        GrainStretch stretch;
        stretch.bind(data.data(), 2, 60 * 44100, 44100.0f);
        if (!stretch.start({ 0.5f, 0.0f, 2, 0.04f }))
            state.SkipWithError("cannot start");
        std::int64_t frames = 0;
        while (!stretch.finished()) {
            const int n = stretch.render(left.data(), right.data(), kFrames);
            frames += n;
            if (n < kFrames)
                break;
        }
        outputSeconds += static_cast<double>(frames) / 44100.0;
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["outputSecondsPerSecond"] = benchmark::Counter(outputSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GrainStretch60sHalfRate)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SoxTempoHalf60s(benchmark::State& state)
{
    const QString in = sixtySecondSine();
    QTemporaryDir folder;
    const QString out = folder.filePath("out.wav");
    double outputSeconds = 0.0;
    for (auto _ : state) {
        if (QProcess::execute("sox", { in, out, "tempo", "0.5" }) != 0) {
            state.SkipWithError("sox failed");
            break;
        }
        outputSeconds += 120.0;
    }
    state.counters["outputSecondsPerSecond"] = benchmark::Counter(outputSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoxTempoHalf60s)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
