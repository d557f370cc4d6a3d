// The loop controls' refreshes beside hand-written code doing the least of
// the same work, in turns within one run; "ratio" is the control's time
// over the hand-written code's.
//
// Loop status: a beat update that changes nothing (the deck paused inside an
// active loop) through LoopControl::onBeatChanged, beside reading and
// comparing the same published values and editable flags by hand. The
// counter "writes" is the property writes the refresh made (it must be 0).
//
// LoopData mirror: the saved-loop mirror of eight filled slots whose loop
// data did not change, beside writing the sixteen positions directly.

#include "../ownedapplication.h"

#include "engine/deck/beatgridcontrol.h"
#include "engine/deck/deckcontrol.h"
#include "engine/deck/loopcontrol.h"
#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/loops/loopregionscontrol.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "engine/sync/speedslidercontrol.h"
#include "playback/deck/events/deckevents.h"

#include "library/track/filetrackdata.h"
#include "library/track/itrackdatafactory.h"
#include "state/statemap.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/cues/loopdata.h"

#include <QCoreApplication>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
constexpr double kSamplesPerBeat = 22050.0;

class NoFileFactory : public ITrackDataFactory
{
public:
    NoFileFactory()
        : ITrackDataFactory(nullptr)
    {
    }
    ulvo::refptr<ITrackData> getTrackData(const QString& path) override
    {
        return ulvo::refptr<ITrackData>(new FileTrackData(path, nullptr));
    }
    bool saveCacheEntries() override { return true; }
};

class AnalysedTrack : public FileTrackData
{
public:
    explicit AnalysedTrack(const ulvo::refptr<BeatGrid>& grid)
        : FileTrackData(QStringLiteral("/bench/click.wav"), nullptr)
    {
        setBeatGrid(grid, false);
    }
    bool canBeSynchronized() const override { return true; }
};

// A track deck control as the deck host makes it, with a 240-beat grid and
// a track whose loop controls are live, without audio.
struct Deck {
    // First, so that it goes last.
    std::unique_ptr<QCoreApplication> application = bench::ownApplication("bench_loops");
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<RefcountedStateNode> engine;
    ulvo::refptr<DeckControl> deck;
    ulvo::refptr<TrackDeckControl> control;
    ulvo::refptr<BeatGrid> grid { new BeatGrid(44100.0, 240 * kSamplesPerBeat, 0.0, 120.0, true) };
    ulvo::refptr<ITrackData> track { new AnalysedTrack(grid) };

    Deck()
    {
        map->captureIdleThreadId();
        map->registerProperty("/Engine/Mixer/Channel1/DSPType",
            StringListTranslator::createInitialState(0, 0, QStringList { "Track", "DivirOdodaz", "ZIR" }, 0, false),
            true);
        engine = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
        deck = ulvo::refptr<DeckControl>(new DeckControl(engine.get(), map.get(), EnginePreferences(map.get()), 0));
        deck->setupTrackDeck(ulvo::refptr<ITrackDataFactory>(new NoFileFactory), nullptr,
            ulvo::refptr<SpeedSliderControl>(), ulvo::refptr<MixerChannelControl>(), nullptr, nullptr);
        control = deck->trackDeckControl();
        (void)control->beatGridControl()->setBeatGrid(grid, 4);
        control->loopControl()->fileLoaded(track);
        control->loopControl()->setSongAnalyzed(true);
    }
    ~Deck()
    {
        if (control)
            control->prepareExit();
    }
    Deck(const Deck&) = delete;
    Deck& operator=(const Deck&) = delete;

    LoopControl& loops() const { return *control->loopControl(); }
    ulvo::refptr<Property> property(const std::string& name) const
    {
        return map->getProperty("/Engine/Deck1/Track/" + name);
    }
};

bool editableOf(const ulvo::refptr<Property>& p)
{
    const ulvo::refptr<Translator> t = p->translator();
    const auto* side = dynamic_cast<const ExternalControllerTranslator*>(t.get());
    return side && side->editable();
}

void BM_LoopStatusUnchangedRefresh(benchmark::State& state)
{
    Deck deck;
    ulvoDj::LoopRegion loop(16.0, 20.0);
    loop.setActive(true);
    deck.loops().updateFromLoopRegion(loop);
    StackEvents::BeatChanged beat(17.0);
    deck.loops().onBeatChanged(&beat);
    deck.loops().onBeatChanged(&beat);

    // What the refresh reads: four published numbers, two lights and ten
    // editable flags, compared with what they should be.
    std::vector<ulvo::refptr<Property>> numbers;
    for (const char* name : { "CurrentLoopInPosition", "CurrentLoopOutPosition", "CurrentLoopSizeInBeats" })
        numbers.push_back(deck.property(name));
    std::vector<ulvo::refptr<Property>> flags;
    for (const char* name : { "LoopIn", "LoopOut", "LoopEnable", "HalveLoop", "DoubleLoop", "ShiftLoopLeft",
             "ShiftLoopRight", "Reloop", "LoopProgress", "LoopEnableState" })
        flags.push_back(deck.property(name));
    const std::array<double, 3> expected { 16.0 * kSamplesPerBeat, 20.0 * kSamplesPerBeat, 4.0 };
    std::vector<bool> expectedFlags;
    for (const auto& p : flags)
        expectedFlags.push_back(editableOf(p));

    const long writesBefore = deck.loops().propertyWrites();
    double control = 0.0;
    double byHand = 0.0;
    long mismatches = 0;
    for (auto _ : state) {
        const auto a = Clock::now();
        for (int i = 0; i < 100; ++i)
            deck.loops().onBeatChanged(&beat);
        const auto b = Clock::now();
        for (int i = 0; i < 100; ++i) {
            for (std::size_t n = 0; n < numbers.size(); ++n) {
                const ulvo::refptr<Translator> t = numbers[n]->translator();
                auto* d = qobject_cast<DoubleTranslator*>(t.get());
                mismatches += (d && d->value() == expected[n]) ? 0 : 1;
            }
            for (std::size_t n = 0; n < flags.size(); ++n)
                mismatches += editableOf(flags[n]) == expectedFlags[n] ? 0 : 1;
            const ulvo::refptr<Translator> light = deck.property("LoopInState")->translator();
            auto* two = qobject_cast<TwoStateTranslator*>(light.get());
            mismatches += (two && !two->state()) ? 0 : 1;
            benchmark::DoNotOptimize(mismatches);
        }
        const auto c = Clock::now();
        control += std::chrono::duration<double>(b - a).count();
        byHand += std::chrono::duration<double>(c - b).count();
    }
    state.counters["ratio"] = byHand > 0.0 ? control / byHand : 0.0;
    state.counters["writes"] = static_cast<double>(deck.loops().propertyWrites() - writesBefore);
    state.counters["mismatches"] = static_cast<double>(mismatches);
}
BENCHMARK(BM_LoopStatusUnchangedRefresh)->Unit(benchmark::kMicrosecond);

void BM_LoopDataMirrorOfEightSlots(benchmark::State& state)
{
    Deck deck;
    const ulvo::refptr<LoopData> loops = deck.track->loopData();
    for (uint32_t i = 0; i < 8; ++i) {
        loops->setLoopRegion(i, (8.0 + 16.0 * i) * kSamplesPerBeat, (12.0 + 16.0 * i) * kSamplesPerBeat, true);
        loops->setName(i, "Loop " + std::to_string(i + 1));
    }
    LoopRegionsControl& regions = *deck.loops().loopRegionsControl();
    regions.onLoopDataChanged();
    std::vector<ulvo::refptr<Property>> positions;
    std::vector<double> values;
    for (uint32_t i = 0; i < 8; ++i) {
        positions.push_back(deck.property("LoopRegionInPosition" + std::to_string(i + 1)));
        values.push_back(loops->loopIn(i));
        positions.push_back(deck.property("LoopRegionOutPosition" + std::to_string(i + 1)));
        values.push_back(loops->loopOut(i));
    }
    double mirror = 0.0;
    double direct = 0.0;
    for (auto _ : state) {
        const auto a = Clock::now();
        for (int i = 0; i < 20; ++i)
            regions.onLoopDataChanged();
        const auto b = Clock::now();
        for (int i = 0; i < 20; ++i) {
            for (std::size_t n = 0; n < positions.size(); ++n) {
                const ulvo::refptr<Translator> t = positions[n]->translator();
                if (auto* d = qobject_cast<DoubleTranslator*>(t.get()))
                    d->setValue(values[n]);
            }
        }
        const auto c = Clock::now();
        mirror += std::chrono::duration<double>(b - a).count();
        direct += std::chrono::duration<double>(c - b).count();
    }
    state.counters["ratio"] = direct > 0.0 ? mirror / direct : 0.0;
}
BENCHMARK(BM_LoopDataMirrorOfEightSlots)->Unit(benchmark::kMicrosecond);

} // namespace
