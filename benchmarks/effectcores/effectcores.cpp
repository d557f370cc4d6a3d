// The effect cores on 512-frame blocks at 44.1 kHz (an 11.6 ms period), as a
// share of the period: the stereo reverb (early reflections and late reverb;
// aim 2 %, as one of several effects per deck), the five-channel surround
// reverb (aim 5 %), one equaliser band (aim 0.2 %: eight bands per
// equaliser), the riser part in its patch with four risers rising at once and
// their sends through the delay and the reverb (aim 10 %: the main channel
// runs two riser instances beside four decks), one riser for comparison; and
// 60 s of noise through the stereo reverb beside sox's reverb on the same file.
#include "soundengine/dsp/eq/equalizer.h"
#include "soundengine/dsp/reverb/surroundreverbcores.h"
#include "soundengine/dsp/reverbcores.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/riser/djriser.h"

#include <benchmark/benchmark.h>

#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr long kFrames = 512;
constexpr float kRate = 44100.0f;
constexpr double kPeriodSeconds = kFrames / 44100.0;

std::vector<float> noise(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> x(n);
    for (float& v : x)
        v = d(random);
    return x;
}

// Share of the block period, as a counter.
void reportLoad(benchmark::State& state)
{
    state.counters["periodShare%"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * kPeriodSeconds / 100.0,
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_StereoReverbCore(benchmark::State& state)
{
    ReverbERdelayW2 er;
    ReverbAlgoW2eco late;
    er.reset(kRate);
    late.reset(kRate);
    er.setERType(12);
    late.setrtimemain(0.8f);
    er.resetDezip();
    late.resetDezip();
    const std::vector<float> in = noise(kFrames, 1);
    std::vector<float> l(kFrames), r(kFrames), el(kFrames), erR(kFrames);
    for (auto _ : state) {
        l = in;
        r = in;
        er.render(l.data(), r.data(), el.data(), erR.data(), kFrames);
        late.render(l.data(), r.data(), kFrames);
        benchmark::DoNotOptimize(l.data());
    }
    reportLoad(state);
}
BENCHMARK(BM_StereoReverbCore);

void BM_SurroundReverbCore(benchmark::State& state)
{
    ReverbERdelayW5 er;
    ReverbAlgoW5eco late;
    er.reset(kRate);
    late.reset(kRate);
    er.setDezipEnabled(false);
    er.setERType(12);
    const std::vector<float> in = noise(kFrames, 4);
    std::vector<std::vector<float>> c(5, std::vector<float>(kFrames)), e(5, std::vector<float>(kFrames));
    for (auto _ : state) {
        for (auto& channel : c)
            channel = in;
        er.render(c[0].data(), c[1].data(), c[2].data(), c[3].data(), c[4].data(), e[0].data(), e[1].data(),
            e[2].data(), e[3].data(), e[4].data(), kFrames);
        late.render(c[0].data(), c[1].data(), c[2].data(), c[3].data(), c[4].data(), kFrames);
        benchmark::DoNotOptimize(c[0].data());
    }
    reportLoad(state);
}
BENCHMARK(BM_SurroundReverbCore);

void BM_EqualizerBand(benchmark::State& state)
{
    EqualizerFilter band;
    band.reset(kRate);
    band.setDezipEnabled(false);
    band.setfilter(2.0f * 1000.0f / kRate, 0.7f, 12.0f, EqualizerFilter::Peak, true);
    const std::vector<float> in = noise(kFrames, 2);
    std::vector<float> l(kFrames), r(kFrames);
    float* channels[] = { l.data(), r.data() };
    for (auto _ : state) {
        l = in;
        r = in;
        band.render(channels, 2, kFrames);
        benchmark::DoNotOptimize(l.data());
    }
    reportLoad(state);
}
BENCHMARK(BM_EqualizerBand);

// The riser patch with `risers` risers (1 or 4), every riser rising.
void BM_RiserPart(benchmark::State& state)
{
    const auto risers = static_cast<int>(state.range(0));
    qkStreamInfo stream;
    stream.setSampleRate(kRate);
    stream.setMaxFrames(kFrames);
    stream.setNumInputChannels(2);
    stream.setNumOutputChannels(2);
    (void)stream.setTempo(120.0);
    stream.setTransportRunning(true);
    ZqPatch patch(nullptr, &stream);
    std::vector<ZqPatch::PartSpec> specs { { "DJRiser", "DJRiser", 2 * risers + 2 } };
    for (const char* type : { "RiserSynth", "Drop" })
        for (int k = 0; k < risers; ++k)
            specs.push_back({ type, type + std::to_string(k + 1), 0 });
    specs.push_back({ "VacuumDelay", "Delay", 0 });
    specs.push_back({ "StereoReverb", "Reverb", 0 });
    if (!patch.setPartTree(specs)) {
        state.SkipWithError("the riser patch could not be built");
        return;
    }
    patch.reset(&stream);
    auto* riser = dynamic_cast<DJRiser*>(patch.getPartPointer(0));
    if (risers == DJRiser::kRisers)
        (void)riser->setData(DJRiser::kFourRisers, nullptr, 0);
    (void)riser->setData(DJRiser::kEffectDefaults, nullptr, 0);
    // The longest rise ("16 Bars") on every riser, so no rise ends during the run.
    for (int k = 0; k < risers; ++k) {
        riser->setParameter(DJRiser::kSpeed11 + 3 * k, 0.0f);
        (void)riser->midi(qkMidiMessage { 0x90, static_cast<std::uint8_t>(48 + 4 * k), 100, 0 });
    }
    std::vector<float> l(kFrames), r(kFrames);
    float* buffers[2] = { l.data(), r.data() };
    for (auto _ : state) {
        long flags = qkDSP::kFlagInputsSilent;
        patch.render(nullptr, buffers, kFrames, flags, 0);
        benchmark::DoNotOptimize(l.data());
    }
    reportLoad(state);
}
BENCHMARK(BM_RiserPart)->Arg(1)->Arg(4);

// Seconds of processing per second of audio, ours beside sox's reverb.
void BM_SixtySecondsBesideSox(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString in = folder.filePath("noise.wav");
    const QString out = folder.filePath("out.wav");
    if (QProcess::execute("sox",
            { "-q", "-n", "-r", "44100", "-c", "2", "-b", "32", "-e", "floating-point", in, "synth", "60", "whitenoise",
                "vol", "0.3" })
        != 0) {
        state.SkipWithError("sox could not make the noise file");
        return;
    }
    const std::vector<float> source = noise(60 * 44100, 3);
    std::vector<float> l(kFrames), r(kFrames), el(kFrames), erR(kFrames);
    double ours = 0.0, theirs = 0.0;
    for (auto _ : state) {
        ReverbERdelayW2 er;
        ReverbAlgoW2eco late;
        er.reset(kRate);
        late.reset(kRate);
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at + kFrames <= source.size(); at += kFrames) {
            std::copy_n(source.begin() + static_cast<long>(at), kFrames, l.begin());
            std::copy_n(source.begin() + static_cast<long>(at), kFrames, r.begin());
            er.render(l.data(), r.data(), el.data(), erR.data(), kFrames);
            late.render(l.data(), r.data(), kFrames);
            benchmark::DoNotOptimize(l.data());
        }
        const auto middle = std::chrono::steady_clock::now();
        if (QProcess::execute("sox", { "-q", in, out, "reverb" }) != 0) {
            state.SkipWithError("sox reverb failed");
            return;
        }
        const auto end = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(middle - start).count();
        theirs += std::chrono::duration<double>(end - middle).count();
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["oursPerAudioSecond_ms"] = 1000.0 * ours / runs / 60.0;
    state.counters["soxPerAudioSecond_ms"] = 1000.0 * theirs / runs / 60.0;
}
BENCHMARK(BM_SixtySecondsBesideSox)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
