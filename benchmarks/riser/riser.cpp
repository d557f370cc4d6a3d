// The riser synth against its aim:
// - RiserVoiceBlock: one riser voice (all four oscillators, both filters,
//   the distortion and both LFOs, sweeps evaluated every sample) rendering a
//   512-frame block at 44.1 kHz. Aim: under 2 % of the block's 11.6 ms
//   period (232 µs), so the main channel's two risers of up to four voices
//   each stay well inside the budget beside four decks. The counter
//   "percentOfBlock" is the figure against that period.
// - RiserSynthBlock: the whole part (its two voices, pumper, stereo stage
//   and fade) on the same block, for the per-part cost.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/riser/riser.h"
#include "soundengine/parts/riser/risersynth.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace
{

constexpr double kBlockPeriodUs = 512.0 / 44100.0 * 1e6;

class WhiteNoise : public RiserNoiseSource
{
public:
    float getNoiseSignal(double, float, int) noexcept override { return static_cast<float>(m_noise.render()); }

private:
    RiserNoise m_noise;
};

void reportShare(benchmark::State& state)
{
    // Seconds per iteration over the block period, in percent.
    state.counters["percentOfBlock"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * kBlockPeriodUs * 1e-6 / 100.0,
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void RiserVoiceBlock(benchmark::State& state)
{
    WhiteNoise noise;
    Riser voice;
    voice.owner = &noise;
    voice.reset(44100.0);
    voice.noiseLevel = voice.leadLevel = voice.chordLevel = 0.5f;
    voice.gain = { 1.0, 1.0, 1.0 };
    voice.fixedFrequency = { 0.005, 0.006, 0.0075 };
    voice.chordsToFilter = voice.leadToFilter = true;
    for (VAOscillator& osc : voice.osc)
        osc.type = VAOscillator::SawMulti;
    std::array<float, Riser::kSweeps> sweeps {};
    std::vector<float> out(512);
    double position = 0.0;
    for (auto _ : state) {
        for (VAOscillator& osc : voice.osc)
            osc.controlCountdown = 0;
        for (float& sample : out) {
            voice.position = position;
            position = position >= 1.0 ? 0.0 : position + 1e-6;
            sample = voice.render(sweeps.data(), 0, 44100.0f);
        }
        benchmark::DoNotOptimize(out.data());
    }
    reportShare(state);
}
BENCHMARK(RiserVoiceBlock);

void RiserSynthBlock(benchmark::State& state)
{
    qkStreamInfo info;
    info.setSampleRate(44100.0f);
    info.setMaxFrames(512);
    RiserSynth synth;
    synth.reset(&info);
    const unsigned char note[4] = { 0x90, 24, 100, 0 };
    (void)synth.midi(note);
    std::vector<float> left(512), right(512);
    for (auto _ : state) {
        float* channels[2] = { left.data(), right.data() };
        long flags = 0;
        synth.render(channels, channels, 512, flags, 0);
        benchmark::DoNotOptimize(left.data());
    }
    reportShare(state);
}
BENCHMARK(RiserSynthBlock);

} // namespace
