// A channel control's reaction beside the property write it reacts to: a
// change of "/Engine/Mixer/Channel1/Equalizer/EqHigh" that reaches the
// equaliser block's setter, against the same normalised-float setValue on an
// unobserved property of the same state. The "Beside" case runs both in
// turns and reports the ratio (the target is at most 2).
#include "engine/mixer/mixercontrol.h"

#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringtranslator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace
{

struct EqualizedMixer {
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<RefcountedStateNode> engine;
    ulvo::refptr<MixerControl> control;
    ulvo::refptr<Translator> knobHolder;
    ulvo::refptr<Translator> bareHolder;
    NormalizedFloatTranslator* knob = nullptr;
    NormalizedFloatTranslator* bare = nullptr;

    EqualizedMixer()
    {
        map->captureIdleThreadId();
        for (const char* key : { "Equalizer", "CrossFader" })
            map->registerProperty(
                std::string("/Configuration/") + key, StringTranslator::createInitialState("True", false), true);
        engine = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
        control = ulvo::refptr<MixerControl>(
            new MixerControl(engine.get(), map.get(), EnginePreferences(map.get()), nullptr));
        control->setup();
        control->mixer()->updateStreamInfo(44100.0f, 512);
        knobHolder = map->findProperty("/Engine/Mixer/Channel1/Equalizer/EqHigh")->translator();
        knob = qobject_cast<NormalizedFloatTranslator*>(knobHolder.get());
        const ulvo::refptr<Property> bareProperty = map->registerProperty("/Bench/EqHigh",
            NormalizedFloatTranslator::createInitialState(
                0.5f, 0.5f, -15.0f, 6.0f, 0.1f, "%.1f dB", NormalizedFloatTranslator::kBipolar),
            true);
        bareHolder = bareProperty->translator();
        bare = qobject_cast<NormalizedFloatTranslator*>(bareHolder.get());
    }
    ~EqualizedMixer() { control->cleanForDestruction(true); }
};

template <class F> double secondsOf(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr int kChangesPerTurn = 256;

void changes(NormalizedFloatTranslator* translator, int& step)
{
    for (int i = 0; i < kChangesPerTurn; ++i) {
        translator->setValue(static_cast<float>(step % 101) / 100.0f, 0, 0);
        ++step;
    }
}

void BM_EqKnobToBlock(benchmark::State& state)
{
    EqualizedMixer mixer;
    int step = 0;
    for (auto _ : state)
        changes(mixer.knob, step);
    state.SetItemsProcessed(state.iterations() * kChangesPerTurn);
}
BENCHMARK(BM_EqKnobToBlock);

void BM_BareTranslatorSetValue(benchmark::State& state)
{
    EqualizedMixer mixer;
    int step = 0;
    for (auto _ : state)
        changes(mixer.bare, step);
    state.SetItemsProcessed(state.iterations() * kChangesPerTurn);
}
BENCHMARK(BM_BareTranslatorSetValue);

void BM_EqKnobBeside(benchmark::State& state)
{
    EqualizedMixer mixer;
    int step = 0;
    double controlled = 0.0;
    double bare = 0.0;
    for (auto _ : state) {
        controlled += secondsOf([&] { changes(mixer.knob, step); });
        bare += secondsOf([&] { changes(mixer.bare, step); });
    }
    const double changesRun = static_cast<double>(state.iterations()) * kChangesPerTurn;
    state.counters["controlledNs"] = 1e9 * controlled / changesRun;
    state.counters["bareNs"] = 1e9 * bare / changesRun;
    state.counters["ratio"] = bare > 0.0 ? controlled / bare : 0.0;
}
BENCHMARK(BM_EqKnobBeside);

} // namespace
