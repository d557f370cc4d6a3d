// Deck doubling over real track decks in one state map: a sox click track on
// deck 1 (analysed, looped, key lock on, +4 % speed, synced, playing) copied
// onto deck 2 through its trigger, the refusals and their flashes, and the
// trigger table of six decks.
#include "../loops/looprig.h"

#include "engine/deck/deckcontrol.h"
#include "engine/deck/deckservices.h"
#include "engine/mixer/deckaudibletimecalculator.h"
#include "engine/mixer/mixercontrol.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/synccontrol.h"
#include "engine/sync/syncupdater.h"
#include "engine/timer/vantortimer.h"
#include "playback/deck/events/eventmanager.h"

#include "state/translators/actiontranslators.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/realtimescope.h"

#include "deferringstatemap.h"
#include "triggercounter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using deckcontroltest::haveSox;
using looptest::kBlock;

// Counts the pulses of a deck's "RejectedContentFlash".
using Flashes = statetest::TriggerCounter;

// Counts every change report of a property.
class Reports : public Property::Observer, public ulvo::refcounted
{
public:
    void stateChanged(Property*) override { ++count; }
    int count = 0;
};

struct DoubleRig {
    ulvo::refptr<StateMap> map;
    EnginePreferences preferences { map.get() };
    ulvo::refptr<deckcontroltest::PathTrackDataFactory> factory
        = looptest::withTrackData<looptest::AnalysedTrackData>().factory;
    ulvo::refptr<RefcountedStateNode> engine;
    std::unique_ptr<VantorTimer> timer;
    ulvo::refptr<SyncControl> sync;
    std::vector<ulvo::refptr<DeckControl>> decks;
    std::vector<ulvo::refptr<DeckSyncControl>> syncs;
    std::vector<ulvo::refptr<Flashes>> flashes;
    ulvo::refptr<DeckDoubleControl> doubler;
    qkStreamInfo stream;
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);
    long position = 0;

    // `deferring`: a map that, like the program's, tells the observers of a
    // change made off the main thread only when the main thread turns.
    explicit DoubleRig(unsigned int n, bool deferring = false)
        : map(deferring ? new statetest::DeferringStateMap : new StateMap(new TranslatorFactory, nullptr, true))
    {
        map->captureIdleThreadId();
        map->registerProperty("/Client/SupportedFileTypes",
            StringListTranslator::createInitialState(0, 0, QStringList { ".wav" }, 0, false), true);
        preferences.property(EnginePreference::QuantizeToGrid)
            ->replace(StringListTranslator::createInitialState(
                          0, 0, QStringList { "1/32", "1/16", "1/8", "1/4", "1" }, 0, false),
                true);
        preferences.property(EnginePreference::QuantizeEnabled)
            ->replace(TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
        map->registerProperty("/Configuration/NumberOfDecks",
            StringTranslator::createInitialState(std::to_string(n).c_str(), false), true);
        preferences.property(EnginePreference::SyncMode)
            ->replace(
                StringListTranslator::createInitialState(0, 0, QStringList { "Bar", "Beat", "Tempo" }, 0, false), true);
        timer = std::make_unique<VantorTimer>(map.get());
        preferences.property(EnginePreference::LockPlayingDeck)
            ->replace(StringListTranslator::createInitialState(0, 0, QStringList { "Off", "On" }, 0, false), true);
        engine = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
        stream.setSampleRate(44100.0f);
        stream.setMaxFrames(static_cast<int>(kBlock));
        for (unsigned int i = 0; i < n; ++i) {
            map->registerProperty("/Engine/Mixer/Channel" + std::to_string(i + 1) + "/DSPType",
                StringListTranslator::createInitialState(0, 0, QStringList { "Track", "DivirOdodaz", "ZIR" }, 0, false),
                true);
            ulvo::refptr<DeckControl> deck(new DeckControl(engine.get(), map.get(), preferences, i));
            engine->addChildNode(deck.get());
            deck->setupTrackDeck(factory, nullptr, ulvo::refptr<SpeedSliderControl>(),
                ulvo::refptr<MixerChannelControl>(), ulvo::refptr<AutoPlayControl>(), nullptr);
            const ulvo::refptr<TrackDeckControl> control = deck->trackDeckControl();
            control->stateChanged(map->getProperty("/Client/SupportedFileTypes").get());
            EXPECT_TRUE(control->trackDeck()->reset(&stream));
            ulvo::refptr<Flashes> flash(new Flashes);
            map->getProperty(path(i, "RejectedContentFlash"))->addObserver(flash.get());
            flashes.push_back(flash);
            decks.push_back(deck);
        }
        DeckControl::connectTrackDecks(decks);
        // The sync root gives every deck its real sync control.
        sync = ulvo::refptr<SyncControl>(new SyncControl(engine.get(), map.get(), preferences,
            std::vector<ulvo::refptr<SyncDeck>>(decks.begin(), decks.end()),
            std::vector<ulvo::refptr<DeckAudibleTimeCalculator>>()));
        engine->addChildNode(sync.get());
        sync->initialize(
            ulvo::refptr<ulvo::SyncUpdater>(new ulvo::SyncUpdater), timer.get(), ulvo::refptr<MixerControl>());
        for (unsigned int i = 0; i < n; ++i)
            syncs.push_back(decks[i]->trackDeckControl()->deckSyncControl());
        doubler
            = ulvo::refptr<DeckDoubleControl>(new DeckDoubleControl(engine.get(), map.get(), preferences, sync, decks));
    }
    ~DoubleRig()
    {
        for (size_t i = 0; i < decks.size(); ++i) {
            map->getProperty(path(static_cast<unsigned int>(i), "RejectedContentFlash"))
                ->removeObserver(flashes[i].get());
            decks[i]->prepareExit();
        }
        sync->onQuit();
    }
    DoubleRig(const DoubleRig&) = delete;
    DoubleRig& operator=(const DoubleRig&) = delete;

    static std::string path(unsigned int deck, const std::string& leaf)
    {
        return "/Engine/Deck" + std::to_string(deck + 1) + "/" + leaf;
    }
    TrackDeckControl& track(unsigned int deck) const { return *decks[deck]->trackDeckControl(); }
    template <class T> T* as(const std::string& p) const
    {
        m_keep = map->getProperty(p)->translator();
        return qobject_cast<T*>(m_keep.get());
    }
    template <class T> T* as(EnginePreference preference) const
    {
        m_keep = preferences.property(preference)->translator();
        return qobject_cast<T*>(m_keep.get());
    }
    void setOn(unsigned int deck, const char* leaf, bool on) const
    {
        as<TwoStateTranslator>(path(deck, std::string("Track/") + leaf))->toggle(on);
    }
    bool isOn(unsigned int deck, const char* leaf) const
    {
        auto* t = as<TwoStateTranslator>(path(deck, std::string("Track/") + leaf));
        return t && t->state();
    }
    void renderBlock()
    {
        float* out[2] = { left.data(), right.data() };
        for (const ulvo::refptr<DeckControl>& deck : decks) {
            const ulvo::refptr<TrackDeckControl> control = deck->trackDeckControl();
            control->trackDeck()->audio(0, nullptr, 2, out, kBlock, position, 0);
            control->trackDeck()->eventManager()->idle();
            control->idle();
        }
        map->sendQueuedStateChanges();
        position += kBlock;
    }
    [[nodiscard]] bool renderUntil(const std::function<bool()>& condition)
    {
        return testsupport::pumpUntil([&] {
            renderBlock();
            return condition();
        });
    }
    [[nodiscard]] bool load(unsigned int deck, const QString& file)
    {
        as<StringTranslator>(path(deck, "Track/TrackName"))->setString(file);
        return renderUntil(
            [&] { return isOn(deck, "SongLoaded") && track(deck).isTrackLoaded() && !isOn(deck, "SongLoading"); });
    }
    // How many change reports each of the deck's properties `leaves` sends
    // while `action` runs.
    std::vector<int> reportsDuring(
        unsigned int deck, const std::vector<std::string>& leaves, const std::function<void()>& action) const
    {
        std::vector<std::pair<ulvo::refptr<Property>, ulvo::refptr<Reports>>> observed;
        for (const std::string& leaf : leaves) {
            observed.emplace_back(map->getProperty(path(deck, leaf)), ulvo::refptr<Reports>(new Reports));
            observed.back().first->addObserver(observed.back().second.get());
        }
        // Adding an observer reports the current state once.
        for (const auto& [property, reports] : observed)
            reports->count = 0;
        action();
        std::vector<int> counts;
        for (const auto& [property, reports] : observed) {
            property->removeObserver(reports.get());
            counts.push_back(reports->count);
        }
        return counts;
    }
    // Presses and releases the deck's play button.
    void pressPlay(unsigned int deck) const
    {
        setOn(deck, "PlayPause", true);
        setOn(deck, "PlayPause", false);
    }
    void copy(unsigned int from, unsigned int to) const
    {
        as<ActionTriggerTranslator>(
            "/Engine/DeckDouble/CopyDeckFrom" + std::to_string(from + 1) + "To" + std::to_string(to + 1))
            ->toggle(true);
    }

private:
    mutable ulvo::refptr<Translator> m_keep;
};

// Every case has the sox click track in a folder of its own when sox is
// there; the cases that play it skip without.
class DeckDouble : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveSox())
            return;
        click = looptest::writeClickTrack(folder);
        ASSERT_FALSE(click.isEmpty());
    }
    // Deck 1 holds the click with key lock on at +4 % and is copied onto
    // deck 2, which ends up holding the same.
    void copyKeyLockedFasterDeck(DoubleRig& rig) const
    {
        ASSERT_TRUE(rig.load(0, click));
        TrackDeckControl& source = rig.track(0);
        source.setKeyLockState(true);
        source.speedSliderControl()->setSpeedMultiplier(1.04, false);
        rig.copy(0, 1);
        TrackDeckControl& target = rig.track(1);
        ASSERT_TRUE(rig.renderUntil([&] { return target.hasFinishedLoading(click) && target.keyLockState(); }));
        ASSERT_TRUE(rig.renderUntil([&] { return target.keyLockStateHolds(true); }));
    }

    QTemporaryDir folder;
    QString click;
};

TEST_F(DeckDouble, OneTriggerPerOrderedPairInOrder)
{
    struct Row {
        unsigned int decks;
        std::vector<std::string> first;
    };
    for (const Row& row : { Row { 2, { "CopyDeckFrom1To2", "CopyDeckFrom2To1" } },
             Row { 4,
                 { "CopyDeckFrom1To2", "CopyDeckFrom1To3", "CopyDeckFrom1To4", "CopyDeckFrom2To1",
                     "CopyDeckFrom2To3" } },
             Row { 6, { "CopyDeckFrom1To2" } } }) {
        DoubleRig rig(row.decks);
        const auto& triggers = rig.doubler->copyTriggers();
        ASSERT_EQ(triggers.size(), row.decks * (row.decks - 1)) << row.decks;
        for (size_t i = 0; i < row.first.size(); ++i)
            EXPECT_EQ(triggers[i]->path(), "/Engine/DeckDouble/" + row.first[i]) << row.decks;
        EXPECT_EQ(triggers.back()->path(),
            "/Engine/DeckDouble/CopyDeckFrom" + std::to_string(row.decks) + "To" + std::to_string(row.decks - 1));
        for (const ulvo::refptr<Property>& trigger : triggers)
            EXPECT_TRUE(trigger->notifyInIdle());
    }
}

TEST_F(DeckDouble, BadIndexesAreRefusedWithoutFlash)
{
    DoubleRig rig(2);
    rig.doubler->doubleDeckSlot(0, 0);
    rig.doubler->doubleDeckSlot(0, 2);
    rig.doubler->doubleDeckSlot(7, 1);
    EXPECT_EQ(rig.flashes[0]->pulses.load() + rig.flashes[1]->pulses.load(), 0);
}

TEST_F(DeckDouble, CopiesTheWholePlayingSituation)
{
    if (!haveSox())
        GTEST_SKIP() << "sox not installed";
    DoubleRig rig(2);
    ASSERT_TRUE(rig.load(0, click));

    TrackDeckControl& source = rig.track(0);
    ASSERT_TRUE(source.loopControl()->createLoop(4.0, 8.0, false));
    ASSERT_TRUE(rig.renderUntil([&] { return source.loopControl()->loopStartSet(); }));
    source.setKeyLockState(true);
    source.speedSliderControl()->setSpeedMultiplier(1.04, false);
    // Tempo sync, not the bar sync that switching sync on would choose.
    rig.syncs[0]->enableSync(ulvo::SyncDefinitions::Tempo, false);
    ASSERT_EQ(rig.syncs[0]->syncMode(), ulvo::SyncDefinitions::Tempo);
    rig.pressPlay(0);
    ASSERT_TRUE(rig.renderUntil([&] { return source.isPlaying(); }));

    rig.copy(0, 1);
    TrackDeckControl& target = rig.track(1);
    EXPECT_EQ(target.trackName(), source.trackName());
    // The destination loads the track; the rest follows once it holds it.
    ASSERT_TRUE(
        rig.renderUntil([&] { return target.hasFinishedLoading(source.trackName()) && rig.syncs[1]->syncEnabled(); }));
    EXPECT_TRUE(target.keyLockState());
    EXPECT_NEAR(target.speedSliderControl()->speedMultiplier(), source.speedSliderControl()->speedMultiplier(), 1e-9);
    EXPECT_EQ(target.speedSliderControl()->speedRangeIndex(), source.speedSliderControl()->speedRangeIndex());
    EXPECT_TRUE(rig.syncs[1]->syncEnabled());
    // Started with no other synced deck playing, the source leads, in the
    // mode it leads with; the destination takes that mode.
    EXPECT_TRUE(rig.syncs[0]->isMaster());
    EXPECT_EQ(rig.syncs[1]->syncMode(), rig.syncs[0]->syncMode());
    EXPECT_EQ(rig.syncs[1]->syncState(), rig.syncs[0]->syncState());
    EXPECT_FALSE(ActionTriggerTranslator::stateFromState(rig.doubler->copyTriggers()[0]->state()) == 1)
        << "the trigger resets itself";
    EXPECT_EQ(rig.flashes[0]->pulses.load() + rig.flashes[1]->pulses.load(), 0);
    // The loop and the play state reach the destination's stack.
    EXPECT_TRUE(rig.renderUntil([&] { return target.loopControl()->loopStartSet() && target.isPlaying(); }));
    EXPECT_DOUBLE_EQ(target.loopControl()->loopIn(), source.loopControl()->loopIn());
    EXPECT_DOUBLE_EQ(target.loopControl()->loopOut(), source.loopControl()->loopOut());
    EXPECT_EQ(target.loopControl()->loopActive(), source.loopControl()->loopActive());
    EXPECT_EQ(target.playCueControl()->isPlaying(), source.playCueControl()->isPlaying());
    EXPECT_EQ(target.playCueControl()->serializeStateMachine(), source.playCueControl()->serializeStateMachine());

    // Sync off on the source turns it off on the synced destination.
    rig.syncs[0]->disableSync();
    rig.doubler->doubleDeckSlot(0, 1);
    EXPECT_FALSE(rig.syncs[1]->syncEnabled());
}

TEST_F(DeckDouble, ACopyAgainWritesOnlyWhatDiffers)
{
    if (!haveSox())
        GTEST_SKIP() << "sox not installed";
    DoubleRig rig(2);
    ASSERT_NO_FATAL_FAILURE(copyKeyLockedFasterDeck(rig));
    TrackDeckControl& source = rig.track(0);
    TrackDeckControl& target = rig.track(1);

    auto* tune = rig.as<NormalizedFloatTranslator>(DoubleRig::path(1, "Track/Tune"));
    struct Row {
        const char* change;
        std::function<void()> apply;
        // A soft value off the fader is not the copy's to move: every later
        // copy takes the full way again.
        bool matchesAfter;
    };
    const std::vector<Row> rows {
        { "nothing", [] {}, true },
        { "tune moved",
            [&] { rig.as<NormalizedFloatTranslator>(DoubleRig::path(1, "Track/Tune"))->setUnnormalized(2.0f); }, true },
        { "key lock off", [&] { target.setKeyLockState(false); }, true },
        { "slower", [&] { target.speedSliderControl()->setSpeedMultiplier(1.02, false); }, true },
        { "fader picked up elsewhere",
            [&] { rig.as<NormalizedFloatTranslator>(DoubleRig::path(1, "Speed"))->setSoftValue(0.9f); }, false },
    };
    for (const Row& row : rows) {
        row.apply();
        ASSERT_TRUE(rig.renderUntil([&] { return true; }));
        const bool differs = !target.keyLockStateHolds(true)
            || !target.speedSliderControl()->holdsSpeed(
                source.speedSliderControl()->speedRangeIndex(), source.speedSliderControl()->speedMultiplier());
        EXPECT_EQ(differs, std::string(row.change) != "nothing") << row.change;
        const std::vector<int> reports
            = rig.reportsDuring(1, { "Track/KeyLock", "Speed" }, [&] { rig.doubler->doubleDeckSlot(0, 1); });
        // Whatever differed is copied as the full write would; a match is not re-sent.
        EXPECT_TRUE(target.keyLockState()) << row.change;
        EXPECT_EQ(tune->value(), tune->defaultValue()) << row.change;
        EXPECT_EQ(target.speedSliderControl()->speedMultiplier(), source.speedSliderControl()->speedMultiplier())
            << row.change;
        if (!differs) {
            EXPECT_EQ(reports[0], 0) << row.change << ": key lock";
            EXPECT_EQ(reports[1], 0) << row.change << ": fader";
        }
        ASSERT_TRUE(rig.renderUntil([&] { return target.keyLockStateHolds(true); })) << row.change;
        EXPECT_EQ(target.speedSliderControl()->holdsSpeed(
                      source.speedSliderControl()->speedRangeIndex(), source.speedSliderControl()->speedMultiplier()),
            row.matchesAfter)
            << row.change;
    }
}

// What the pitch fader of a deck shows, read from its properties.
struct SpeedView {
    int range = -1;
    bool rangeTaken = false;
    double multiplier = 0.0;
    NormalizedFloatData fader;
    bool neutral = false;
    bool offsetUp = false;
    bool offsetDown = false;
    float speedState = 0.0f;
    float currentBpm = 0.0f;
    float mixerBpm = 0.0f;

    static SpeedView of(const DoubleRig& rig, unsigned int deck)
    {
        SpeedView view;
        const SpeedSliderControl& slider = *rig.track(deck).speedSliderControl();
        view.range = slider.speedRangeIndex();
        view.rangeTaken = slider.holdsSpeedRange(view.range);
        view.multiplier = slider.speedMultiplier();
        EXPECT_TRUE(
            NormalizedFloatData::read(rig.map->getProperty(DoubleRig::path(deck, "Speed"))->state(), view.fader));
        view.neutral = rig.as<TwoStateTranslator>(DoubleRig::path(deck, "SpeedNeutral"))->state();
        view.offsetUp = rig.as<TwoStateTranslator>(DoubleRig::path(deck, "SpeedOffsetUp"))->state();
        view.offsetDown = rig.as<TwoStateTranslator>(DoubleRig::path(deck, "SpeedOffsetDown"))->state();
        view.speedState = rig.as<NormalizedFloatTranslator>(DoubleRig::path(deck, "SpeedState"))->unnormalized();
        view.currentBpm = rig.as<NormalizedFloatTranslator>(DoubleRig::path(deck, "CurrentBPM"))->unnormalized();
        view.mixerBpm = rig.as<NormalizedFloatTranslator>(DoubleRig::path(deck, "CurrentMixerBPM"))->unnormalized();
        return view;
    }
    bool operator==(const SpeedView& o) const
    {
        return range == o.range && rangeTaken == o.rangeTaken && multiplier == o.multiplier
            && fader.value == o.fader.value && fader.softValue == o.fader.softValue
            && fader.header.lastTakeOverType == o.fader.header.lastTakeOverType
            && fader.header.lastChangeType == o.fader.header.lastChangeType
            && fader.header.locked == o.fader.header.locked && neutral == o.neutral && offsetUp == o.offsetUp
            && offsetDown == o.offsetDown && speedState == o.speedState && currentBpm == o.currentBpm
            && mixerBpm == o.mixerBpm;
    }
    // The source's speed as a destination shows it once it is copied: the
    // same range, speed, fader position and displays. The pick-up state is
    // the destination's own.
    bool showsSpeedOf(const SpeedView& source) const
    {
        return range == source.range && rangeTaken && multiplier == source.multiplier
            && fader.value == source.fader.value && speedState == source.speedState && currentBpm == source.currentBpm
            && mixerBpm == source.mixerBpm;
    }
};

void expectSame(const SpeedView& copied, const SpeedView& written, const char* row)
{
    EXPECT_EQ(copied.range, written.range) << row;
    EXPECT_EQ(copied.rangeTaken, written.rangeTaken) << row;
    EXPECT_EQ(copied.multiplier, written.multiplier) << row;
    EXPECT_EQ(copied.fader.value, written.fader.value) << row;
    EXPECT_EQ(copied.fader.softValue, written.fader.softValue) << row;
    EXPECT_EQ(copied.fader.header.lastTakeOverType, written.fader.header.lastTakeOverType) << row;
    EXPECT_EQ(copied.fader.header.lastChangeType, written.fader.header.lastChangeType) << row;
    EXPECT_EQ(copied.fader.header.locked, written.fader.header.locked) << row;
    EXPECT_EQ(copied.neutral, written.neutral) << row;
    EXPECT_EQ(copied.offsetUp, written.offsetUp) << row;
    EXPECT_EQ(copied.offsetDown, written.offsetDown) << row;
    EXPECT_EQ(copied.speedState, written.speedState) << row;
    EXPECT_EQ(copied.currentBpm, written.currentBpm) << row;
    EXPECT_EQ(copied.mixerBpm, written.mixerBpm) << row;
}

// The pick-up state and lights a copied speed leaves on the destination's
// fader. A software write cannot move a hardware fader: one still waiting
// to be picked up keeps its own position as the soft value, and the offset
// lights point the way to the speed. Otherwise the fader rests on the speed.
void expectPickUpAfterCopy(const SpeedView& copied, std::optional<float> hardwareAt, const char* row)
{
    const float soft = hardwareAt.value_or(copied.fader.value);
    EXPECT_EQ(copied.fader.softValue, soft) << row;
    EXPECT_EQ(copied.offsetUp, copied.fader.value < soft) << row;
    EXPECT_EQ(copied.offsetDown, copied.fader.value > soft) << row;
    EXPECT_EQ(copied.fader.header.lastTakeOverType, 0) << row;
    EXPECT_EQ(copied.fader.header.lastChangeType, 0) << row;
    EXPECT_EQ(copied.fader.header.locked, hardwareAt ? 0 : 1) << row;
    EXPECT_EQ(copied.neutral, 0.499f < copied.fader.value && copied.fader.value < 0.501f) << row;
}

// Deck 2 takes deck 1's speed through the copy; deck 3, in the same state
// as deck 2 before every copy, is written the plain way instead: the range,
// then the speed. Whatever the copy leaves out, the two end alike, and on
// the source's range and speed. Where the plain way is known to go wrong,
// both decks take the copy and are held to the values it must end on.
TEST_F(DeckDouble, ACopiedSpeedEndsAsThePlainWriteOnTheSourcesRange)
{
    if (!haveSox())
        GTEST_SKIP() << "sox not installed";
    DoubleRig rig(3, true);
    ASSERT_TRUE(rig.load(0, click));
    SpeedSliderControl& source = *rig.track(0).speedSliderControl();
    source.setSpeedMultiplier(1.04, false);
    constexpr unsigned int kCopied = 1;
    constexpr unsigned int kWritten = 2;
    for (unsigned int deck : { kCopied, kWritten })
        rig.doubler->doubleDeckSlot(0, deck);
    ASSERT_TRUE(rig.renderUntil([&] {
        return rig.track(kCopied).hasFinishedLoading(click) && rig.track(kWritten).hasFinishedLoading(click)
            && SpeedView::of(rig, kCopied).showsSpeedOf(SpeedView::of(rig, 0))
            && SpeedView::of(rig, kWritten) == SpeedView::of(rig, kCopied);
    }));
    const int range = source.speedRangeIndex();
    ASSERT_EQ(range, 1) << "starts on ±8";

    auto slider = [&](unsigned int deck) -> SpeedSliderControl& { return *rig.track(deck).speedSliderControl(); };
    // "SpeedRange" stored from a controller thread: reported to the fader
    // only when the main thread turns.
    auto storeRangeElsewhere = [&](unsigned int deck, int index) {
        const ulvo::refptr<Translator> list = rig.map->getProperty(DoubleRig::path(deck, "SpeedRange"))->translator();
        std::thread controller([&] { qobject_cast<StringListTranslator*>(list.get())->setCurrentIdx(index); });
        controller.join();
    };
    // A hardware fader moved away from the speed: it waits to be picked up.
    constexpr float kHardwareAt = 0.95f;
    auto moveHardwareFader = [&](unsigned int deck) {
        rig.as<NormalizedFloatTranslator>(DoubleRig::path(deck, "Speed"))
            ->setValue(kHardwareAt, TakeOver::softTakeOverType(1, 1), 0);
    };
    // What a copy must end on where the plain write goes wrong.
    struct Expected {
        int range;
        double multiplier;
        float fader;
        float speedState;
    };
    struct Row {
        const char* change;
        std::function<void()> onSource;
        // Applied alike to the copy's destination and the plain write's deck.
        std::function<void(unsigned int)> onDestination;
        bool rangeWritten;
        std::optional<Expected> expected;
        // Where a hardware fader waits to be picked up.
        std::optional<float> hardwareAt;
    };
    const std::vector<Row> rows {
        { "speed moved", [&] { source.setSpeedMultiplier(1.03, false); }, [](unsigned int) {}, false, {}, {} },
        { "back to neutral", [&] { source.setSpeedMultiplier(1.0, false); }, [](unsigned int) {}, false, {}, {} },
        { "wider range", [&] { source.setSpeedRangeIndex(range + 1); }, [](unsigned int) {}, true, {}, {} },
        { "narrower range, speed moved",
            [&] {
                source.setSpeedRangeIndex(range);
                source.setSpeedMultiplier(1.05, false);
            },
            [](unsigned int) {}, true, {}, {} },
        { "the source's range stored elsewhere, not yet reported", [&] { source.setSpeedRangeIndex(3); },
            [&](unsigned int deck) { storeRangeElsewhere(deck, 3); }, true, {}, {} },
        { "another range stored elsewhere, not yet reported", [] {},
            [&](unsigned int deck) { storeRangeElsewhere(deck, 4); }, true, {}, {} },
        // The range step alone would move +15 % into ±8 and widen it back
        // to ±20 for it, before the +4 % comes.
        { "off neutral, outside the source's narrower range",
            [&] {
                source.setSpeedRangeIndex(range);
                source.setSpeedMultiplier(1.04, false);
            },
            [&](unsigned int deck) {
                slider(deck).setSpeedRangeIndex(3);
                slider(deck).setSpeedMultiplier(1.15, false);
            },
            true, Expected { 1, 1.04, 0.75f, 4.0f }, {} },
        // The hardware stays where it was left from here on.
        { "hardware fader waiting to be picked up", [] {}, moveHardwareFader, false, {}, kHardwareAt },
        { "hardware fader waiting to be picked up, another range", [] {},
            [&](unsigned int deck) {
                slider(deck).setSpeedRangeIndex(2);
                moveHardwareFader(deck);
            },
            true, {}, kHardwareAt },
    };
    for (const Row& row : rows) {
        row.onSource();
        for (unsigned int deck : { kCopied, kWritten })
            row.onDestination(deck);
        const SpeedView before = SpeedView::of(rig, kCopied);
        ASSERT_TRUE(before == SpeedView::of(rig, kWritten)) << row.change;
        ASSERT_FALSE(before.showsSpeedOf(SpeedView::of(rig, 0)) && before.fader.softValue == before.fader.value)
            << row.change << ": nothing to copy";

        const std::vector<int> reports
            = rig.reportsDuring(kCopied, { "SpeedRange", "Speed" }, [&] { rig.doubler->doubleDeckSlot(0, kCopied); });
        if (row.expected) {
            rig.doubler->doubleDeckSlot(0, kWritten);
        } else {
            slider(kWritten).setSpeedRangeIndex(source.speedRangeIndex());
            slider(kWritten).setSpeedMultiplier(source.speedMultiplier(), false);
        }
        EXPECT_EQ(reports[0] > 0, row.rangeWritten) << row.change;
        EXPECT_GT(reports[1], 0) << row.change;

        // Both as the source, and alike, once every report has arrived.
        const bool settled = rig.renderUntil([&] {
            const SpeedView copied = SpeedView::of(rig, kCopied);
            return copied.showsSpeedOf(SpeedView::of(rig, 0)) && copied == SpeedView::of(rig, kWritten);
        });
        const SpeedView copied = SpeedView::of(rig, kCopied);
        const SpeedView from = SpeedView::of(rig, 0);
        EXPECT_TRUE(settled) << row.change;
        expectSame(copied, SpeedView::of(rig, kWritten), row.change);
        expectPickUpAfterCopy(copied, row.hardwareAt, row.change);
        EXPECT_EQ(copied.range, from.range) << row.change;
        EXPECT_EQ(copied.multiplier, from.multiplier) << row.change;
        EXPECT_EQ(copied.fader.value, from.fader.value) << row.change;
        EXPECT_EQ(copied.currentBpm, from.currentBpm) << row.change;
        if (row.expected) {
            EXPECT_EQ(copied.range, row.expected->range) << row.change;
            EXPECT_TRUE(copied.rangeTaken) << row.change;
            EXPECT_DOUBLE_EQ(copied.multiplier, row.expected->multiplier) << row.change;
            EXPECT_NEAR(copied.fader.value, row.expected->fader, 1e-6) << row.change;
            EXPECT_NEAR(copied.speedState, row.expected->speedState, 1e-4) << row.change;
            EXPECT_FALSE(copied.neutral) << row.change;
        }
    }
}

TEST_F(DeckDouble, ADestinationHoldingAnotherTrackLoadsTheSourcesFirst)
{
    if (!haveSox())
        GTEST_SKIP() << "sox not installed";
    const QTemporaryDir otherFolder;
    const QString other = looptest::writeClickTrack(otherFolder);
    const QTemporaryDir thirdFolder;
    const QString third = looptest::writeClickTrack(thirdFolder);
    ASSERT_FALSE(other.isEmpty());
    ASSERT_FALSE(third.isEmpty());
    ASSERT_NE(other, click);

    // What happens to the destination while it loads the source's track.
    using Interference = std::function<void(DoubleRig&)>;
    struct Row {
        const char* name;
        bool sourceSynced;
        bool destinationSynced;
        // The source's track file is gone while the destination asks for it:
        // the reader fails and the destination keeps its track.
        bool readerFails;
        Interference meanwhile;
        bool copied;
    };
    const QString hidden = click + ".away";
    const std::vector<Row> rows {
        { "nothing in between", true, false, false, [](DoubleRig&) {}, true },
        { "source unsynced onto a synced destination", false, true, false, [](DoubleRig&) {}, true },
        { "source synced onto a synced destination", true, true, false, [](DoubleRig&) {}, true },
        { "the destination's reader fails", true, false, true, [](DoubleRig&) {}, false },
        { "user unload while waiting", true, false, false,
            [](DoubleRig& rig) {
                auto* unload = rig.as<ActionTriggerTranslator>(DoubleRig::path(1, "Track/Unload"));
                ASSERT_NE(unload, nullptr);
                unload->toggle(true);
                ASSERT_TRUE(rig.renderUntil([&] { return rig.track(1).trackName().isEmpty(); }));
            },
            false },
        { "another track while waiting", true, false, false, [&](DoubleRig& rig) { ASSERT_TRUE(rig.load(1, third)); },
            false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DoubleRig rig(2);
        ASSERT_TRUE(rig.load(1, other));
        ASSERT_TRUE(rig.load(0, click));
        TrackDeckControl& source = rig.track(0);
        TrackDeckControl& target = rig.track(1);
        ASSERT_TRUE(source.loopControl()->createLoop(4.0, 8.0, false));
        ASSERT_TRUE(rig.renderUntil([&] { return source.loopControl()->loopStartSet(); }));
        source.speedSliderControl()->setSpeedMultiplier(1.04, false);
        if (row.sourceSynced)
            rig.syncs[0]->enableSync(ulvo::SyncDefinitions::Tempo, false);
        if (row.destinationSynced) {
            rig.syncs[1]->enableSync(ulvo::SyncDefinitions::Bar, false);
            ASSERT_TRUE(rig.syncs[1]->syncEnabled());
        }
        rig.pressPlay(0);
        ASSERT_TRUE(rig.renderUntil([&] { return source.isPlaying(); }));
        EXPECT_EQ(target.finishedTrackPath(), other);
        EXPECT_FALSE(target.hasTrackName(click));

        if (row.readerFails) {
            ASSERT_TRUE(QFile::rename(click, hidden));
        }
        rig.doubler->doubleDeckSlot(0, 1);
        // The other track is no reason to copy at once: the source's loads first.
        EXPECT_NE(target.speedSliderControl()->speedMultiplier(), 1.04);
        EXPECT_TRUE(target.hasTrackName(click));
        if (row.readerFails) {
            ASSERT_TRUE(rig.renderUntil([&] { return target.hasTrackName(other) && !rig.isOn(1, "SongLoading"); }));
            ASSERT_TRUE(QFile::rename(hidden, click));
        }
        row.meanwhile(rig);
        if (row.copied) {
            ASSERT_TRUE(rig.renderUntil([&] {
                return target.hasFinishedLoading(click) && target.loopControl()->loopStartSet() && target.isPlaying();
            }));
        } else {
            // Loaded by hand later, the track brings no copy with it.
            ASSERT_TRUE(rig.load(1, click));
            ASSERT_TRUE(rig.renderUntil([&] { return target.hasFinishedLoading(click); }));
        }
        // The new track's grid and the events it queued arrive meanwhile.
        for (int block = 0; block < 64; ++block)
            rig.renderBlock();

        EXPECT_EQ(target.finishedTrackPath(), click);
        EXPECT_EQ(target.trackName(), source.trackName());
        if (row.copied) {
            EXPECT_NEAR(
                target.speedSliderControl()->speedMultiplier(), source.speedSliderControl()->speedMultiplier(), 1e-9);
            EXPECT_EQ(rig.syncs[1]->syncEnabled(), row.sourceSynced);
            if (row.sourceSynced) {
                EXPECT_EQ(rig.syncs[1]->syncMode(), rig.syncs[0]->syncMode()) << "the source's, which leads";
            }
            EXPECT_DOUBLE_EQ(target.loopControl()->loopIn(), source.loopControl()->loopIn());
            EXPECT_DOUBLE_EQ(target.loopControl()->loopOut(), source.loopControl()->loopOut());
            EXPECT_EQ(target.loopControl()->loopActive(), source.loopControl()->loopActive());
            EXPECT_TRUE(target.isPlaying());
            EXPECT_EQ(
                target.playCueControl()->serializeStateMachine(), source.playCueControl()->serializeStateMachine());
        } else {
            EXPECT_NE(target.speedSliderControl()->speedMultiplier(), source.speedSliderControl()->speedMultiplier());
            EXPECT_FALSE(rig.syncs[1]->syncEnabled());
            EXPECT_FALSE(target.loopControl()->loopStartSet());
            EXPECT_FALSE(target.isPlaying());
        }
    }
}

TEST_F(DeckDouble, ACopyReSendsSlipModeTheAudioSideMissedAndAlwaysRetellsTheTempo)
{
    if (!haveSox())
        GTEST_SKIP() << "sox not installed";
    DoubleRig rig(2);
    ASSERT_NO_FATAL_FAILURE(copyKeyLockedFasterDeck(rig));
    TrackDeckControl& source = rig.track(0);
    TrackDeckControl& target = rig.track(1);
    const ulvo::refptr<TrackDeck> deck = target.trackDeck();
    ASSERT_TRUE(deck);

    struct Row {
        const char* change;
        std::function<void()> apply;
        bool written;
    };
    const std::vector<Row> rows {
        { "nothing", [] {}, false },
        // The property shows Off while the audio side went on without it.
        { "audio side on", [&] { ASSERT_TRUE(deck->ulvo_setSlipMode(true)); }, true },
        { "slip mode on", [&] { target.setSlipModeTurnedOn(true); }, true },
    };
    for (const Row& row : rows) {
        row.apply();
        const bool audioOn = row.written;
        ASSERT_TRUE(rig.renderUntil([&] { return deck->slipModeOn() == audioOn; })) << row.change;
        ASSERT_TRUE(source.speedSliderControl() && target.speedSliderControl());
        ASSERT_TRUE(target.speedSliderControl()->holdsSpeed(
            source.speedSliderControl()->speedRangeIndex(), source.speedSliderControl()->speedMultiplier()))
            << row.change;
        long sent = 0;
        const std::vector<int> reports = rig.reportsDuring(1, { "Track/SlipMode", "Speed" }, [&] {
            const long queued = deck->eventManager()->counts().queued;
            rig.doubler->doubleDeckSlot(0, 1);
            sent = deck->eventManager()->counts().queued - queued;
        });
        EXPECT_EQ(reports[0] > 0, row.written) << row.change;
        // The speed holds, so the fader is left alone, but the deck is still
        // sent its tempo, besides the source's loop that is off (and the slip
        // mode when that was written).
        EXPECT_EQ(reports[1], 0) << row.change;
        EXPECT_EQ(sent, row.written ? 3 : 2) << row.change;
        EXPECT_FALSE(target.slipModeTurnedOn()) << row.change;
        EXPECT_TRUE(rig.renderUntil([&] { return !deck->slipModeOn(); })) << row.change;
        EXPECT_TRUE(target.slipModeHolds(false)) << row.change;
    }
}

TEST_F(DeckDouble, TheDestinationLoopIsOnOrOffAsOnTheSource)
{
    if (!haveSox())
        GTEST_SKIP() << "sox not installed";
    for (const bool active : { true, false }) {
        DoubleRig rig(2);
        ASSERT_TRUE(rig.load(0, click));
        LoopControl& source = *rig.track(0).loopControl();
        ASSERT_TRUE(source.createLoop(4.0, 8.0, false));
        if (!active)
            source.disableCurrentLoop();
        ASSERT_TRUE(rig.renderUntil([&] { return source.loopStartSet() && source.loopActive() == active; }));
        rig.copy(0, 1);
        LoopControl& target = *rig.track(1).loopControl();
        ASSERT_TRUE(rig.renderUntil([&] { return target.loopStartSet(); })) << active;
        // Every event the copy sent has reached the stack a few blocks on.
        for (int i = 0; i < 4; ++i)
            rig.renderBlock();
        EXPECT_EQ(target.loopActive(), active);
        EXPECT_DOUBLE_EQ(target.loopIn(), source.loopIn()) << active;
        EXPECT_DOUBLE_EQ(target.loopOut(), source.loopOut()) << active;
        // The same loop again sends the destination nothing; a moved one is sent.
        const EventManager& events = *rig.track(1).trackDeck()->eventManager();
        const long queued = events.counts().queued;
        DeckDoubleControl::copyLoopState(rig.track(0), rig.track(1));
        EXPECT_EQ(events.counts().queued, queued) << active;
        ASSERT_TRUE(source.createLoop(8.0, 12.0, false));
        if (!active)
            source.disableCurrentLoop();
        ASSERT_TRUE(rig.renderUntil([&] { return source.loopIn() == 8.0 && source.loopActive() == active; }));
        DeckDoubleControl::copyLoopState(rig.track(0), rig.track(1));
        EXPECT_GT(events.counts().queued, queued) << active;
        ASSERT_TRUE(rig.renderUntil([&] { return target.loopIn() == 8.0; })) << active;
        for (int i = 0; i < 4; ++i)
            rig.renderBlock();
        EXPECT_EQ(target.loopActive(), active);
        EXPECT_DOUBLE_EQ(target.loopOut(), 12.0) << active;
    }
}

// The copy's reads of the destination (track name, slip position, key
// lock) and its slip position write go through the translator the property
// holds now, also after a store of another type replaced the registered one.
TEST_F(DeckDouble, TheCopiedPropertiesAreReadThroughATranslatorThatReplacedTheRegisteredOne)
{
    DoubleRig rig(2);
    TrackDeckControl& target = rig.track(1);
    const bool keyLockBefore = target.keyLockState();
    struct Row {
        const char* leaf;
        State other;
        State replacement;
    };
    const std::vector<Row> rows {
        { "Track/TrackName", IntegerTranslator::createInitialState(0, 0, 1),
            StringTranslator::createInitialState("/replaced/track.wav", false) },
        { "Track/SlipModePosition", TwoStateTranslator::createInitialState(false, false, "Off", "On", false),
            IntegerTranslator::createInitialState(7, 0, INT_MAX) },
        { "Track/KeyLock", IntegerTranslator::createInitialState(0, 0, 1),
            TwoStateTranslator::createInitialState(!keyLockBefore, !keyLockBefore, "Off", "On", true) },
    };
    for (const Row& row : rows) {
        const ulvo::refptr<Property> property = rig.map->getProperty(DoubleRig::path(1, row.leaf));
        const ulvo::refptr<Translator> registered = property->translator();
        property->set(row.other, false);
        property->set(row.replacement, false);
        ASSERT_NE(property->translator().get(), registered.get()) << row.leaf;
    }
    EXPECT_TRUE(target.hasTrackName(QStringLiteral("/replaced/track.wav")));
    EXPECT_EQ(target.slipModePosition(), 7);
    EXPECT_EQ(target.keyLockState(), !keyLockBefore);
    target.setSlipModePosition(9);
    EXPECT_EQ(rig.as<IntegerTranslator>(DoubleRig::path(1, "Track/SlipModePosition"))->getUnnormalized(), 9);
}

// A copy asked for by a trigger or by the signal itself runs on the
// control's thread: at once there, through its event loop from elsewhere.
// Empty decks make every copy a refusal that flashes the source.
TEST_F(DeckDouble, TheTriggerEmitsDoubleDeckWhichCopiesOnTheControlsThread)
{
    enum How { Trigger, SignalHere, SignalElsewhere };
    const struct {
        How how;
        unsigned int from, to;
        int flashesAtOnce;
    } rows[] = {
        { Trigger, 1, 0, 1 },
        { SignalHere, 0, 1, 1 },
        { SignalElsewhere, 0, 1, 0 },
    };
    for (const auto& row : rows) {
        DoubleRig rig(2);
        std::vector<std::pair<unsigned int, unsigned int>> emitted;
        const QMetaObject::Connection seen = QObject::connect(rig.doubler.get(), &DeckDoubleControl::doubleDeck,
            [&emitted](unsigned int from, unsigned int to) { emitted.emplace_back(from, to); });
        switch (row.how) {
        case Trigger:
            rig.copy(row.from, row.to);
            break;
        case SignalHere:
            emit rig.doubler->doubleDeck(row.from, row.to);
            break;
        case SignalElsewhere: {
            std::thread elsewhere([&] { emit rig.doubler->doubleDeck(row.from, row.to); });
            elsewhere.join();
            break;
        }
        }
        const Flashes& source = *rig.flashes[row.from];
        EXPECT_EQ(source.pulses.load(), row.flashesAtOnce) << row.how;
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(source.pulses.load(), 1) << row.how;
        EXPECT_EQ(rig.flashes[row.to]->pulses.load(), 0) << row.how;
        EXPECT_EQ(emitted, (std::vector<std::pair<unsigned int, unsigned int>> { { row.from, row.to } })) << row.how;
        QObject::disconnect(seen);
    }
}

TEST_F(DeckDouble, ATriggerSetOffTheMainThreadIsCarriedOutThere)
{
    if (!haveSox())
        GTEST_SKIP() << "sox not installed";
    DoubleRig rig(2);
    ASSERT_TRUE(rig.load(0, click));
    const ulvo::refptr<Translator> trigger = rig.doubler->copyTriggers()[0]->translator();
    std::thread controller([&] { qobject_cast<ActionTriggerTranslator*>(trigger.get())->toggle(true); });
    controller.join();
    EXPECT_TRUE(rig.renderUntil([&] { return rig.track(1).hasFinishedLoading(click); }));
    EXPECT_EQ(rig.track(1).trackName(), click);
    EXPECT_FALSE(ActionTriggerTranslator::stateFromState(rig.doubler->copyTriggers()[0]->state()) == 1);
}

TEST_F(DeckDouble, RefusalsFlashTheRefusedDeck)
{
    if (!haveSox())
        GTEST_SKIP() << "sox not installed";
    DoubleRig rig(2);
    ASSERT_TRUE(rig.load(0, click));
    ASSERT_TRUE(rig.load(1, click));

    // An empty deck cannot be copied: the source flashes.
    DoubleRig empty(2);
    empty.copy(0, 1);
    EXPECT_EQ(empty.flashes[0]->pulses.load(), 1);
    EXPECT_EQ(empty.flashes[1]->pulses.load(), 0);

    // A locked playing destination flashes the destination.
    rig.as<StringListTranslator>(EnginePreference::LockPlayingDeck)->setCurrentIdx(1);
    rig.pressPlay(1);
    ASSERT_TRUE(rig.renderUntil([&] { return rig.track(1).isPlaying(); }));
    rig.copy(0, 1);
    EXPECT_EQ(rig.flashes[1]->pulses.load(), 1);
    EXPECT_EQ(rig.flashes[0]->pulses.load(), 0);
    // Unlocked, the playing destination is overwritten.
    rig.as<StringListTranslator>(EnginePreference::LockPlayingDeck)->setCurrentIdx(0);
    rig.copy(0, 1);
    EXPECT_EQ(rig.flashes[1]->pulses.load(), 1);
    EXPECT_EQ(
        rig.track(1).playCueControl()->serializeStateMachine(), rig.track(0).playCueControl()->serializeStateMachine());

    // Slip mode active on the source flashes the source.
    rig.setOn(0, "SlipModeActive", true);
    ASSERT_TRUE(rig.track(0).slipModeActive());
    rig.copy(0, 1);
    EXPECT_EQ(rig.flashes[0]->pulses.load(), 1);
    EXPECT_EQ(rig.flashes[1]->pulses.load(), 1);
}

} // namespace

namespace
{

// The destination's audio keeps running on a real-time thread while the
// main thread copies a deck onto it: the render stays clean.
TEST_F(DeckDouble, RenderThreadStaysCleanWhileADeckIsCopiedOntoIt)
{
    if (!haveSox())
        GTEST_SKIP() << "sox not installed";
    DoubleRig rig(2);
    ASSERT_TRUE(rig.load(0, click));
    ASSERT_TRUE(rig.load(1, click));
    ASSERT_TRUE(rig.track(0).loopControl()->createLoop(4.0, 8.0, false));
    for (unsigned int deck : { 0u, 1u })
        rig.pressPlay(deck);
    ASSERT_TRUE(rig.renderUntil([&] {
        return rig.track(0).isPlaying() && rig.track(1).isPlaying() && rig.track(0).loopControl()->loopStartSet();
    }));

    const ulvo::refptr<TrackDeck> target = rig.track(1).trackDeck();
    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    ulvo::RealtimeScope::Counts counts;
    std::thread render([&] {
        std::vector<float> l(kBlock), r(kBlock);
        float* out[2] = { l.data(), r.data() };
        long position = rig.position;
        const ulvo::RealtimeScope guard;
        while (!stop.load(std::memory_order_acquire)) {
            target->audio(0, nullptr, 2, out, kBlock, position, 0);
            position += kBlock;
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
        counts = guard.counts();
    });
    for (int i = 0; i < 20 || blocks.load(std::memory_order_relaxed) < 20; ++i) {
        rig.doubler->doubleDeckSlot(0, 1);
        rig.track(1).trackDeck()->eventManager()->idle();
        rig.track(1).idle();
        std::this_thread::yield();
    }
    stop.store(true, std::memory_order_release);
    render.join();
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
    // The copies were made, not refused: the destination holds the source's
    // track, loop and play state.
    EXPECT_EQ(rig.flashes[0]->pulses.load() + rig.flashes[1]->pulses.load(), 0);
    EXPECT_EQ(rig.track(1).trackName(), rig.track(0).trackName());
    EXPECT_TRUE(rig.renderUntil([&] { return rig.track(1).loopControl()->loopStartSet(); }));
    EXPECT_TRUE(rig.track(1).isPlaying());
}

} // namespace
