// The sample and virtual-analogue voices per 512 stereo frames at 44.1 kHz:
// one and 64 held voices of Sampler (a 10 s sine without a loop, keys at or
// below its root and 100 iterations of 8 blocks, so every voice plays the
// whole run) and of SuperAnalog, and one pair of the analogue
// oscillators (master and synced slave, saw to pulse), beside the one-biquad
// reference, against the period of a 512-frame block (11.6 ms). Aims: one
// Sampler voice and one oscillator pair each under 0.1 %, one SuperAnalog
// voice under 0.3 %, 64 of either under 20 %. Counters as the voice synth
// base's benchmark.
#include "synthbench.h"
#include "soundengine/dsp/analoguepolyoscillators.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/writewav.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/parts/synths/sampler.h"
#include "soundengine/parts/synths/superanalog.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace voicesynthsbench
{

using namespace benchdsp;
using namespace synthbench;

// A 10 s mono 16-bit sine at 44.1 kHz in a scratch file (the caller removes it once loaded).
std::string scratchSample()
{
    const std::string path = "/tmp/bench_voicesynths_" + std::to_string(getpid()) + ".wav";
    WriteWAV wav(path, 44100, 16, 1);
    std::vector<std::int16_t> frames(441000);
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i]
            = static_cast<std::int16_t>(12000.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 44100.0));
    (void)wav.startDataSegment();
    (void)wav.write16bitData(frames.data(), static_cast<int>(frames.size()));
    (void)wav.updateDataSegment();
    return path;
}

template <class Part> void runPart(benchmark::State& state)
{
    (void)ZqVoiceManager::setMaxVoiceBytes(std::max(
        { Sampler::voiceBytes(), SuperAnalog::voiceBytes(), static_cast<int>(ZqVoiceManager::kDefaultVoiceBytes) }));
    const int voices = static_cast<int>(state.range(0));
    qkStreamInfo info;
    info.setSampleRate(44100.0f);
    info.setMaxFrames(static_cast<int>(kFrames));
    ZqVoiceManager manager;
    ZqContent content;
    std::unique_ptr<Part> part;
    if constexpr (std::is_same_v<Part, Sampler>) {
        part = std::make_unique<Sampler>(nullptr, &info, &manager, &content);
        const std::string path = scratchSample();
        const bool loaded = part->setData(Sampler::kContent, path.c_str(), static_cast<long>(path.size()) + 1);
        std::remove(path.c_str());
        if (!loaded)
            state.SkipWithError("the sample did not load");
    } else {
        part = std::make_unique<SuperAnalog>(nullptr, &info, &manager);
    }
    part->setParameter(Part::kOwn + ZqSynth::kCutoff, 0.7f);
    part->setParameter(Part::kOwn + ZqSynth::kResonance, 0.3f);
    for (int v = 0; v < voices; ++v)
        part->midi(ZqNoteOn::fromMidi(36 + v % 25, 100).bytes()); // at most the recorded speed
    Pair out;
    float* none[2] = { nullptr, nullptr };
    BlockTiming t;
    timeBlocks(state, t, [&] {
        long flags = 0;
        part->render(none, out.ptrs, static_cast<long>(kFrames), flags, 0);
        benchmark::DoNotOptimize(out.left.data());
    });
    t.report(state, static_cast<double>(part->numVoices()));
}

void BM_SamplerVoicesBesideOneBiquad(benchmark::State& state)
{
    runPart<Sampler>(state);
}

void BM_SuperAnalogVoicesBesideOneBiquad(benchmark::State& state)
{
    runPart<SuperAnalog>(state);
}

void BM_AnalogueOscillatorPairBesideOneBiquad(benchmark::State& state)
{
    Osc1 master;
    Osc2 slave;
    master.init(44100.0f);
    slave.init(44100.0f);
    master.setCurrentShape(0.4f);
    slave.setCurrentShape(1.3f);
    Pair out;
    float noiseValue = 0.0f;
    BlockTiming t;
    timeBlocks(state, t, [&] {
        for (std::size_t i = 0; i < kFrames; ++i) {
            float sync = -1.0f;
            noiseValue = noiseValue * 0.5f + 0.01f;
            const float a = master.signal(0.0f, 0.0061f, &sync);
            const float b = slave.signal(0.0f, 0.0093f, noiseValue, sync);
            out.left[i] = a + b;
            out.right[i] = a - b;
        }
        benchmark::DoNotOptimize(out.left.data());
    });
    t.report(state, 1.0);
}

} // namespace voicesynthsbench

using namespace voicesynthsbench;

BENCHMARK(BM_SamplerVoicesBesideOneBiquad)->Arg(1)->Arg(64)->Iterations(100);
BENCHMARK(BM_SuperAnalogVoicesBesideOneBiquad)->Arg(1)->Arg(64);
BENCHMARK(BM_AnalogueOscillatorPairBesideOneBiquad);
