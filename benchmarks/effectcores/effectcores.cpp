// The effect cores on 512-frame blocks at 44.1 kHz (an 11.6 ms period), as a
// share of the period: the stereo reverb (early reflections and late reverb;
// aim 2 %, as one of several effects per deck), the five-channel surround
// reverb (aim 5 %), one equaliser band (aim 0.2 %: eight bands per
// equaliser); and
// 60 s of noise through the stereo reverb beside sox's reverb on the same file.
#include "soundengine/dsp/eq/equalizer.h"
#include "soundengine/dsp/reverb/surroundreverbcores.h"
#include "soundengine/dsp/reverbcores.h"

#include <benchmark/benchmark.h>

#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <random>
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
