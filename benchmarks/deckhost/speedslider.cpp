// A pitch-fader move through the deck's speed slider (value → multiplier,
// tempo, "SpeedState", "CurrentBPM" and "CurrentMixerBPM" published, the
// deck told) beside a bare normalized-float setValue of a property with the
// same state and no observer, in turns within the same run. The counter
// "ratio" is the move's time over the bare setValue's. The same move on a
// deck of a built engine also tells the sync root and the track deck.

#include "../fourdeckengine.h"

#include "engine/deck/deckcontrol.h"
#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/preferences/enginepreferences.h"
#include "library/analysis/analysispreferenceproperties.h"
#include "engine/sync/speedslidercontrol.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kBatch = 256;

ulvo::refptr<NormalizedFloatTranslator> faderAt(StateMap* map, const char* path)
{
    const ulvo::refptr<Property> property = map->findProperty(path);
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    ulvo::refptr<NormalizedFloatTranslator> fader(qobject_cast<NormalizedFloatTranslator*>(translator.get()));
    if (!fader) {
        std::fprintf(stderr, "benchmark: no fader at %s\n", path);
        std::exit(1);
    }
    return fader;
}

// The two times of one benchmark: kBatch fader moves, then kBatch bare
// setValues, in turns; the counters once the run is over.
struct MoveTimes {
    Clock::duration move {};
    Clock::duration bare {};

    void timeBatch(NormalizedFloatTranslator& fader, NormalizedFloatTranslator& bareFader)
    {
        // Moves between +1.6 % and +3.2 % at ±8: every one changes the speed, none crosses neutral.
        const float positions[2] = { 0.6f, 0.7f };
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            fader.setValue(positions[i & 1], TakeOver::kNone, 0);
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            bareFader.setValue(positions[i & 1], TakeOver::kNone, 0);
        const Clock::time_point end = Clock::now();
        move += middle - start;
        bare += end - middle;
    }

    void report(benchmark::State& state) const
    {
        state.counters["ratio"] = static_cast<double>(move.count()) / static_cast<double>(bare.count());
        const double moves = static_cast<double>(state.iterations()) * kBatch;
        state.counters["moveUs"] = std::chrono::duration<double, std::micro>(move).count() / moves;
        state.counters["bareSetValueUs"] = std::chrono::duration<double, std::micro>(bare).count() / moves;
    }
};

void BM_FaderMoveBesideBareSetValue(benchmark::State& state)
{
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    const EnginePreferences preferences(map.get());
    preferences.property(EnginePreference::DefaultSpeedRange)
        ->replace(
            StringListTranslator::createInitialState(1, 1, QStringList { "±4", "±8", "±10", "±20", "±50" }, 0, false),
            true);
    preferences.property(EnginePreference::TempoMaxLimit)
        ->replace(AnalysisPreferenceProperties::tempoLimitState(250.0f), true);
    const ulvo::refptr<RefcountedStateNode> engine(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
    const ulvo::refptr<DeckControl> deck(new DeckControl(engine.get(), map.get(), preferences, 0));
    map->registerProperty("/Engine/Bench/Speed",
        NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, -8.0f, 8.0f, 0.0f, "%+.1f %%", 0), true);

    const ulvo::refptr<NormalizedFloatTranslator> fader = faderAt(map.get(), "/Engine/Deck1/Speed");
    const ulvo::refptr<NormalizedFloatTranslator> bare = faderAt(map.get(), "/Engine/Bench/Speed");
    const ulvo::refptr<SpeedSliderControl> slider = deck->speedSliderControl();

    MoveTimes times;
    for (auto _ : state) {
        times.timeBatch(*fader, *bare);
        benchmark::DoNotOptimize(slider->currentBPM());
    }
    times.report(state);
    deck->prepareExit();
    // Work posted to the event loop runs (and lets go of the deck) before it goes.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_FaderMoveBesideBareSetValue)->Unit(benchmark::kMicrosecond);

// The move on deck 1 of a built engine: the sync root learns the tempo and
// the track deck is sent it. Between batches, untimed, the queued commands
// make their round trip as a block and an idle pass would.
void BM_FaderMoveOnAnEngineDeckBesideBareSetValue(benchmark::State& state)
{
    bench::FourDeckEngine rig;
    StateMap* const map = rig.map.get();
    map->registerProperty("/Engine/Bench/Speed",
        NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, -8.0f, 8.0f, 0.0f, "%+.1f %%", 0), true);
    const ulvo::refptr<DeckControl> deck = rig.engine->deckControl(0);
    const ulvo::refptr<TrackDeck> trackDeck = deck ? deck->trackDeckControl()->trackDeck() : nullptr;
    if (!trackDeck || !rig.engine->syncControl()) {
        state.SkipWithError("the engine built no track deck or no sync root");
        return;
    }
    const ulvo::refptr<NormalizedFloatTranslator> fader = faderAt(map, "/Engine/Deck1/Speed");
    const ulvo::refptr<NormalizedFloatTranslator> bare = faderAt(map, "/Engine/Bench/Speed");

    MoveTimes times;
    for (auto _ : state) {
        times.timeBatch(*fader, *bare);
        state.PauseTiming();
        trackDeck->eventManager()->processAudioEvents();
        trackDeck->eventManager()->idle();
        state.ResumeTiming();
    }
    times.report(state);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_FaderMoveOnAnEngineDeckBesideBareSetValue)->Unit(benchmark::kMicrosecond);

} // namespace
