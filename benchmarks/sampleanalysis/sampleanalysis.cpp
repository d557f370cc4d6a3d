// The sample analyses and the FFT against their aims:
// - beat plus pitch analysis of a 45 s stereo sample (the down-mix
//   included) within 0.02 of its duration, under 0.9 s: a sample dropped on
//   a pad is analysed while the DJ waits; the counter durationShare% is the
//   time as a share of the sample's duration;
// - the 2048-point FFT (forward) and the overlapped frames (one frame's
//   worth of input at overlap 4) beside FFTW's plan for the same size; aim
//   within 4× FFTW, since the spectral parts run it on the audio thread.
// FFTW is Debian's libfftw3 (single precision), linked by this benchmark only.

#include "soundengine/dsp/analysis/beatanalysis.h"
#include "soundengine/dsp/analysis/fft.h"
#include "soundengine/dsp/analysis/pitchanalysis.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <vector>

namespace
{

constexpr double kRate = 44100.0;
constexpr int kSeconds = 45;
constexpr int kFftSize = 2048;

// 45 s of a drum-like loop at 124 BPM with a bass line, left and right apart.
std::vector<float> stereoLoop()
{
    const auto frames = static_cast<std::size_t>(kSeconds * kRate);
    std::vector<float> x(2 * frames, 0.0f);
    const double beat = 60.0 / 124.0 * kRate;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double sinceBeat = std::fmod(static_cast<double>(i), beat) / kRate;
        const double kick = std::exp(-sinceBeat / 0.05) * std::sin(2.0 * M_PI * 60.0 * sinceBeat);
        const double hat = std::exp(-std::fmod(sinceBeat, 0.5 * beat / kRate) / 0.01)
            * std::sin(2.0 * M_PI * 7000.0 * t + 3.0 * std::sin(2.0 * M_PI * 1300.0 * t));
        const double bass = 0.2 * std::sin(2.0 * M_PI * 55.0 * t);
        x[2 * i] = static_cast<float>(0.5 * kick + 0.1 * hat + bass);
        x[2 * i + 1] = static_cast<float>(0.5 * kick + 0.12 * hat + 0.8 * bass);
    }
    return x;
}

void BM_BeatAndPitchOf45sStereo(benchmark::State& state)
{
    const std::vector<float> stereo = stereoLoop();
    const int frames = static_cast<int>(stereo.size() / 2);
    BeatAnalysis::SampleFacts facts;
    facts.frames = frames;
    facts.sampleRate = static_cast<float>(kRate);
    for (auto _ : state) {
        const std::vector<float> mono = BeatAnalysis::downmixToMonoFloat(stereo.data(), 32, 2, frames);
        const BeatAnalysis beats(mono.data(), facts, true);
        const PitchAnalysis pitch(mono.data(), frames, static_cast<float>(kRate));
        benchmark::DoNotOptimize(beats.tempo());
        benchmark::DoNotOptimize(pitch.count());
    }
    state.counters["durationShare%"] = benchmark::Counter(
        kSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BeatAndPitchOf45sStereo)->Unit(benchmark::kMillisecond);

std::vector<float> complexNoise(int n)
{
    std::vector<float> x(2 * static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(std::sin(0.7133 * static_cast<double>(i * i % 977)));
    return x;
}

void BM_Fft2048(benchmark::State& state)
{
    const std::vector<float> input = complexNoise(kFftSize);
    std::vector<float> data = input;
    for (auto _ : state) {
        data = input;
        benchmark::DoNotOptimize(FFT(data.data(), kFftSize, false));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Fft2048);

void BM_FftwPlan2048(benchmark::State& state)
{
    const std::vector<float> input = complexNoise(kFftSize);
    auto* in = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * kFftSize));
    auto* out = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * kFftSize));
    const fftwf_plan plan = fftwf_plan_dft_1d(kFftSize, in, out, FFTW_FORWARD, FFTW_MEASURE);
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), reinterpret_cast<float*>(in));
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out[1][0]);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_FftwPlan2048);

class UnchangedSpectrum : public OverlapFFT
{
protected:
    void processSpectrum(float*, int) noexcept override { }
};

// 2048 frames of input: four frames complete, each a forward and an inverse transform.
void BM_OverlapFft2048x4(benchmark::State& state)
{
    UnchangedSpectrum overlap;
    if (!overlap.reset(kFftSize, 4)) {
        state.SkipWithError("reset refused");
        return;
    }
    std::vector<float> in(kFftSize), left(kFftSize), right(kFftSize);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    float* inputs[] = { in.data() };
    float* outputs[] = { left.data(), right.data() };
    for (auto _ : state) {
        overlap.render(inputs, outputs, kFftSize, 0);
        benchmark::DoNotOptimize(left[7]);
    }
}
BENCHMARK(BM_OverlapFft2048x4);

// The same work with FFTW: four forward and four inverse plans' runs.
void BM_FftwOverlapWork2048x4(benchmark::State& state)
{
    const std::vector<float> input = complexNoise(kFftSize);
    auto* buffer = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * kFftSize));
    const fftwf_plan forward = fftwf_plan_dft_1d(kFftSize, buffer, buffer, FFTW_FORWARD, FFTW_MEASURE);
    const fftwf_plan inverse = fftwf_plan_dft_1d(kFftSize, buffer, buffer, FFTW_BACKWARD, FFTW_MEASURE);
    std::copy(input.begin(), input.end(), reinterpret_cast<float*>(buffer));
    for (auto _ : state) {
        for (int frame = 0; frame < 4; ++frame) {
            fftwf_execute(forward);
            fftwf_execute(inverse);
        }
        benchmark::DoNotOptimize(buffer[1][0]);
    }
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(buffer);
}
BENCHMARK(BM_FftwOverlapWork2048x4);

} // namespace
