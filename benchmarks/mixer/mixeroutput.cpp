// The mixer's controls beside the bare mixer they publish: building the
// mixer control with every mixer switch on (four channels, crossfader, cue,
// limiters, meters, volumes, recorder, metronome) against building the same
// four channels with pass-through blocks only, and an idle tick of each. The
// "Beside" cases run both in turns and report the ratio.
#include "engine/mixer/channellayout.h"
#include "engine/mixer/mixer.h"
#include "engine/mixer/mixercontrol.h"

#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace
{

constexpr const char* kSwitches[]
    = { "CrossFader", "CueChannel", "Limiter", "Meter", "ChannelVolumeControl", "Recorder", "Metronome" };

ulvo::refptr<StateMap> configuredMap()
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    for (const char* key : kSwitches)
        map->registerProperty(
            std::string("/Configuration/") + key, StringTranslator::createInitialState("True", false), true);
    map->registerProperty("/Configuration/NumberOfDecks", StringTranslator::createInitialState("4", false), true);
    return map;
}

// A mixer control over its own map, with the engine node it hangs under.
struct ControlledMixer {
    ulvo::refptr<StateMap> map = configuredMap();
    ulvo::refptr<RefcountedStateNode> engine { new RefcountedStateNode(nullptr, "Engine", map.get(), false) };
    ulvo::refptr<MixerControl> control { new MixerControl(
        engine.get(), map.get(), EnginePreferences(map.get()), nullptr) };
    ControlledMixer()
    {
        control->setup();
        control->mixer()->updateStreamInfo(44100.0f, 512);
    }
    ~ControlledMixer() { control->cleanForDestruction(true); }
};

// The same four channels with nothing but pass-through slots.
struct PlainMixer {
    ulvo::refptr<Mixer> mixer { new Mixer(4) };
    PlainMixer()
    {
        ChannelConfiguration none;
        none.trim = none.equalizer = none.dualFilter = none.cueChannel = none.meter = none.channelVolume = none.djFx
            = none.crossFader = none.limiter = none.recorder = none.metronome = none.zoneOut = false;
        (void)setupMixerLayout(*mixer, none);
        mixer->updateStreamInfo(44100.0f, 512);
    }
};

template <class F> double secondsOf(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BuildAllMixerControls(benchmark::State& state)
{
    for (auto _ : state) {
        ControlledMixer built;
        benchmark::DoNotOptimize(built.control.get());
    }
}
BENCHMARK(BM_BuildAllMixerControls)->Unit(benchmark::kMillisecond);

void BM_BuildPlainMixer(benchmark::State& state)
{
    for (auto _ : state) {
        PlainMixer built;
        benchmark::DoNotOptimize(built.mixer.get());
    }
}
BENCHMARK(BM_BuildPlainMixer)->Unit(benchmark::kMillisecond);

void BM_BuildBeside(benchmark::State& state)
{
    double controlled = 0.0;
    double plain = 0.0;
    for (auto _ : state) {
        controlled += secondsOf([] { ControlledMixer built; });
        plain += secondsOf([] { PlainMixer built; });
    }
    state.counters["controlledMs"] = 1000.0 * controlled / static_cast<double>(state.iterations());
    state.counters["plainMs"] = 1000.0 * plain / static_cast<double>(state.iterations());
    state.counters["ratio"] = plain > 0.0 ? controlled / plain : 0.0;
}
BENCHMARK(BM_BuildBeside)->Unit(benchmark::kMillisecond);

void BM_IdleBeside(benchmark::State& state)
{
    ControlledMixer controlled;
    PlainMixer plain;
    double controlledSeconds = 0.0;
    double plainSeconds = 0.0;
    for (auto _ : state) {
        controlledSeconds += secondsOf([&] { controlled.control->idle(); });
        plainSeconds += secondsOf([&] { plain.mixer->idle(); });
    }
    state.counters["controlledUs"] = 1e6 * controlledSeconds / static_cast<double>(state.iterations());
    state.counters["plainUs"] = 1e6 * plainSeconds / static_cast<double>(state.iterations());
    state.counters["ratio"] = plainSeconds > 0.0 ? controlledSeconds / plainSeconds : 0.0;
}
BENCHMARK(BM_IdleBeside)->Unit(benchmark::kMicrosecond);

} // namespace
