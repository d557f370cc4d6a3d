// The deck container over a real state map and a real track deck: its
// properties, the locked deck type, loading through the track deck's queue,
// play routing and mirroring, remote start and stop, and the deck colour.
#include "deckcontroltestsupport.h"

#include "../propertyat.h"

#include "engine/deck/deckcontrol.h"
#include "engine/deck/padsetfiletypes.h"
#include "playback/deck/trackdeck.h"
#include "engine/sync/decksynccontrol.h"

#include "state/translators/actiontranslators.h"
#include "state/translators/colortranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"

#include "testsupport/pumpuntil.h"

#include "ulvo/realtimescope.h"

#include "state/translatorof.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <string>
#include <thread>

namespace
{

using deckcontroltest::DeckHostRig;

template <class T> ulvo::refptr<T> at(StateMap* map, const std::string& path)
{
    return translatorOf<T>(map->findProperty(path));
}

// Counts the announcements of one property.
class Count : public Property::Observer, public ulvo::refcounted
{
public:
    explicit Count(ulvo::refptr<Property> property)
        : m_property(std::move(property))
    {
        m_property->addObserver(this);
    }
    ~Count() override { m_property->removeObserver(this); }
    void stateChanged(Property*) override { ++count; }
    std::atomic<int> count { 0 };

private:
    const ulvo::refptr<Property> m_property;
};

// The preferences the container reads, the transport's play properties, and
// the deck over them. `locked` is the desktop configuration's deck-type lock.
struct Host {
    explicit Host(bool locked)
        : rig(false)
    {
        StateMap* map = rig.map.get();
        if (locked)
            map->registerProperty(
                "/Configuration/LockDeckType", StringTranslator::createInitialState("True", false), true);
        // A saved deck type that the lock must override.
        map->registerProperty("/Engine/Deck1/Type",
            StringListTranslator::createInitialStateCStr(2, 0, { "Track Deck", "Clip Deck", "ZIR Deck" }, 0, false),
            true);
        rig.preferences.property(EnginePreference::LockPlayingDeck)
            ->replace(StringListTranslator::createInitialStateCStr(0, 0, { "Off", "On" }, 0, false), true);
        rig.preferences.property(EnginePreference::EnableAutoPflSelect)
            ->replace(TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
        rig.preferences.property(EnginePreference::RemoteStartStop)
            ->replace(TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
        rig.preferences.property(EnginePreference::OnAirMode)
            ->replace(TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
        map->registerProperty("/Engine/Mixer/AutoPFLDeckIndex", IntegerTranslator::createInitialState(-1, -1, 3), true);
        map->registerProperty("/Engine/Deck1/Track/PlayPause",
            ActionHoldTranslator::createInitialState(false, false, "Off", "On", false), true);
        map->registerProperty("/Engine/Deck1/Track/PlayPauseLEDState",
            TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
        rig.buildDeck();
        deck = rig.deck;
        // The engine's delivery of every state after the build-up.
        map->updateObservers(rig.preferences.freeStanding());
        presses = ulvo::refptr<Count>(new Count(map->findProperty("/Engine/Deck1/Track/PlayPause")));
    }
    ~Host()
    {
        presses.reset();
        if (deck)
            deck->prepareExit();
    }

    StateMap* map() const { return rig.map.get(); }
    ulvo::refptr<TwoStateTranslator> twoState(const enginetest::At& path) const
    {
        return translatorOf<TwoStateTranslator>(path.find(*map(), rig.preferences));
    }
    bool on(const char* name) const { return twoState(std::string("/Engine/Deck1/") + name)->state(); }
    void set(const enginetest::At& path, bool on) const { twoState(path)->toggle(on); }
    void setText(const char* name, const QString& text) const
    {
        at<StringTranslator>(map(), std::string("/Engine/Deck1/") + name)->setString(text);
    }
    QString typeText() const { return at<StringListTranslator>(map(), "/Engine/Deck1/Type")->string(); }
    QColor jogColor() const { return at<ColorTranslator>(map(), "/Engine/Deck1/JogColor")->color(); }
    int integer(const std::string& path) const
    {
        return IntegerTranslator::getValueFromState(map()->findProperty(path)->state());
    }

    DeckHostRig rig;
    ulvo::refptr<DeckControl> deck;
    ulvo::refptr<Count> presses;
};

TEST(DeckHost, PropertiesAtTheirPathsWithTheirInitialValues)
{
    Host host(false);
    for (const char* name : { "Sync", "UnSync", "SyncMode", "SyncLEDState", "DeckIsMaster", "SetDeckToSyncMaster",
             "SupportedFileTypes", "DeckFaderVolume", "ExternalMixerVolume", "Color", "JogColor", "Type", "LoadToDeck",
             "Unload", "AlbumArt", "Play", "PlayState", "RemoteStart", "RemoteStop", "RejectedContentFlash",
             "PlayStatePath", "BeatNumber", "OnBeatWithOtherDecks" }) {
        const ulvo::refptr<Property> property = host.map()->findProperty(std::string("/Engine/Deck1/") + name);
        EXPECT_TRUE(property && property->translator()) << name;
    }
    EXPECT_EQ(StringTranslator::stringFromState(host.map()->findProperty("/Engine/Deck1/PlayStatePath")->state()),
        "/Engine/Deck1/Track/PlayPauseLEDState");
    EXPECT_EQ(host.integer("/Engine/Deck1/BeatNumber"), -1);
    EXPECT_EQ(host.jogColor(), QColor(Qt::white));
    // Unlocked, the pad-set types follow the client's audio types.
    const QStringList types
        = at<StringListTranslator>(host.map(), "/Engine/Deck1/SupportedFileTypes")->getQStringList();
    EXPECT_TRUE(types.contains(".wav"));
    EXPECT_TRUE(types.contains(".drumset"));
}

TEST(DeckHost, ALockedDeckTypeStaysATrackDeck)
{
    Host host(true);
    EXPECT_EQ(host.typeText(), DeckControl::kDeckTypeTrackString) << "whatever was saved";
    at<StringListTranslator>(host.map(), "/Engine/Deck1/Type")->setCurrentIdx(2);
    EXPECT_EQ(host.typeText(), DeckControl::kDeckTypeTrackString);
    EXPECT_EQ(host.deck->activeDeckType(), MixerChannelControl::Track);
    const QStringList types
        = at<StringListTranslator>(host.map(), "/Engine/Deck1/SupportedFileTypes")->getQStringList();
    EXPECT_TRUE(types.contains(".wav"));
    EXPECT_FALSE(types.contains(".drumset"));
    EXPECT_FALSE(types.contains(".jclipset"));
}

TEST(DeckHost, WithoutPadDecksATypeTheConfigurationLacksIsRefused)
{
    Host host(false);
    EXPECT_EQ(host.typeText(), DeckControl::kDeckTypeTrackString) << "the saved drum deck does not exist here";
    at<StringListTranslator>(host.map(), "/Engine/Deck1/Type")->setCurrentIdx(1);
    at<StringListTranslator>(host.map(), "/Engine/Deck1/Type")->setCurrentIdx(7);
    EXPECT_EQ(host.typeText(), DeckControl::kDeckTypeTrackString);
    EXPECT_EQ(host.deck->activeDeckType(), MixerChannelControl::Track);
}

TEST(DeckHost, PadSetSuffixesAreTakenFromTheFileName)
{
    struct Case {
        const char* path;
        bool drum;
        bool clip;
    };
    const Case cases[] = {
        { "/sets/kit.drumset", true, false },
        { "/sets/kit.jdrumset", true, false },
        { "/sets/loops.jclipset", false, true },
        { "/sets/loops.clipset", false, true },
        { "/sets/kit", false, false },
        { "x.t", false, false },
        { "x.set", false, false },
        { "/my.drumset/track", false, false },
        { "/sets/kit.DRUMSET", false, false },
        { "/sets/track.mp3", false, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PadSetFileTypes::isDrumSet(QString::fromUtf8(c.path)), c.drum) << c.path;
        EXPECT_EQ(PadSetFileTypes::isClipSet(QString::fromUtf8(c.path)), c.clip) << c.path;
    }
}

class DeckHostLoad : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (!deckcontroltest::haveSox())
            GTEST_SKIP() << "sox is not installed";
        wav = deckcontroltest::soxSine(folder, "tone.wav", 2.0);
        ASSERT_FALSE(wav.isEmpty());
    }
    QTemporaryDir folder;
    QString wav;
};

TEST_P(DeckHostLoad, LoadToDeckLoadsThroughTheTrackDecksQueue)
{
    Host host(GetParam());
    host.set(EnginePreference::EnableAutoPflSelect, true);
    host.setText("LoadToDeck", wav);
    ASSERT_TRUE(host.rig.pumpUntil([&] { return host.rig.on("SongLoaded"); }));
    EXPECT_EQ(host.rig.text("TrackName"), wav);
    EXPECT_EQ(host.integer("/Engine/Deck1/Track/TrackLoadSource"), 1);
    EXPECT_EQ(host.integer("/Engine/Mixer/AutoPFLDeckIndex"), 0);
    EXPECT_EQ(host.deck->activeDeckType(), MixerChannelControl::Track);
    EXPECT_EQ(StringTranslator::stringFromState(host.map()->findProperty("/Engine/Deck1/LoadToDeck")->state()), wav)
        << "the request keeps its text";

    // Another track loaded past the host, then the first asked for again: it loads again.
    const QString other = deckcontroltest::soxSine(folder, "other.wav", 1.0);
    host.rig.setText("TrackName", other);
    ASSERT_TRUE(host.rig.pumpUntil([&] { return host.rig.control->loadedTrackPath() == other; }));
    host.setText("LoadToDeck", wav);
    ASSERT_TRUE(host.rig.pumpUntil([&] { return host.rig.control->loadedTrackPath() == wav; }));
    EXPECT_EQ(host.rig.text("TrackName"), wav);
}

TEST_P(DeckHostLoad, RemoteStopLeavesAPlayingTrackPausedAtItsCue)
{
    Host host(GetParam());
    host.set(EnginePreference::RemoteStartStop, true);
    host.setText("LoadToDeck", wav);
    ASSERT_TRUE(host.rig.pumpUntil([&] { return host.rig.on("SongLoaded"); }));
    const ulvo::refptr<PlayCueControl> transport = host.rig.control->playCueControl();
    ASSERT_TRUE(host.rig.pumpUntil([&] { return !transport->isLoading(); }));
    const double cue = transport->cuePosition();
    host.set("/Engine/Deck1/Play", true);
    ASSERT_TRUE(host.rig.pumpUntil([&] { return transport->isPlaying() && host.on("PlayState"); }));

    at<ActionTriggerTranslator>(host.map(), "/Engine/Deck1/RemoteStop")->toggle(true);
    ASSERT_TRUE(host.rig.pumpUntil(
        [&] { return transport->currentState() == PlayPauseCueStutterMachine::StateId::PausedOnCuePoint; }));
    EXPECT_FALSE(transport->isPlaying());
    EXPECT_FALSE(host.on("Play"));
    EXPECT_FALSE(host.on("PlayState"));
    EXPECT_FALSE(host.on("RemoteStop"));
    EXPECT_EQ(transport->lastPlayState(), static_cast<int>(TransportPlayState::Stopped));
    EXPECT_DOUBLE_EQ(transport->cuePosition(), cue) << "the cue point stays where it was";
}

TEST_P(DeckHostLoad, RequestsThatLoadNothing)
{
    Host host(GetParam());
    const ulvo::refptr<Count> flashes(new Count(host.map()->findProperty("/Engine/Deck1/RejectedContentFlash")));
    // A playing deck under "LockPlayingDeck" "On" refuses the request.
    translatorOf<StringListTranslator>(host.rig.preferences.property(EnginePreference::LockPlayingDeck))
        ->setCurrentIdx(1);
    host.set("/Engine/Deck1/Track/PlayPauseLEDState", true);
    ASSERT_TRUE(host.on("PlayState"));
    host.setText("LoadToDeck", wav);
    host.set("/Engine/Deck1/Track/PlayPauseLEDState", false);
    struct Bad {
        QString path;
        bool flashes;
    };
    for (const Bad& bad : { Bad { QString(), false }, Bad { folder.filePath("missing.wav"), true },
             Bad { folder.path(), true }, Bad { QStringLiteral("x.t"), true } }) {
        const int before = flashes->count.load();
        at<IntegerTranslator>(host.map(), "/Engine/Deck1/Track/ShowFileLoadError")->setUnnormalized(0);
        host.setText("LoadToDeck", bad.path);
        EXPECT_EQ(flashes->count.load() > before, bad.flashes) << bad.path.toStdString();
        // A refused file is told as the track deck tells one it cannot find.
        EXPECT_EQ(host.integer("/Engine/Deck1/Track/ShowFileLoadError"), bad.flashes ? 3 : 0) << bad.path.toStdString();
    }
    // Nothing was queued for the refused requests: the deck's task queue is
    // empty once every posted step has run.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return host.rig.control->taskQueue().pendingCount() == 0; }));
    EXPECT_TRUE(host.rig.text("TrackName").isEmpty());
    EXPECT_EQ(host.integer("/Engine/Deck1/Track/TrackLoadSource"), 0);
    EXPECT_EQ(host.typeText(), DeckControl::kDeckTypeTrackString);
}

INSTANTIATE_TEST_SUITE_P(LockedAndUnlocked, DeckHostLoad, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "KS05" : "Unlocked"; });

TEST(DeckHost, ALoadQueuedBehindAnotherOutlivesTheDecksRelease)
{
    QTemporaryDir folder;
    QFile file(folder.filePath("a.wav"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not audio");
    file.close();
    auto host = std::make_unique<Host>(false);
    // Hold the queue with a task of its own, queue a load behind it, then let the deck go.
    std::atomic<bool> started { false };
    std::atomic<bool> release { false };
    std::thread holder([&] {
        host->rig.control->taskQueue().push({ nullptr, [&] {
                                                 started = true;
                                                 while (!release.load())
                                                     std::this_thread::yield();
                                             } });
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return started.load(); }));
    host->setText("LoadToDeck", file.fileName());
    const ulvo::refptr<TrackDeckControl> control = host->rig.control;
    const ulvo::refptr<StateMap> map = host->rig.map;
    EXPECT_EQ(
        IntegerTranslator::getValueFromState(map->findProperty("/Engine/Deck1/Track/TrackLoadSource")->state()), 0)
        << "queued, not run";
    host.reset();
    release = true;
    holder.join();
    // The queued load ran on the released deck, which it kept alive.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return IntegerTranslator::getValueFromState(map->findProperty("/Engine/Deck1/Track/TrackLoadSource")->state())
            == 1;
    }));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return control->taskQueue().pendingCount() == 0; }));
    testsupport::pumpFor(std::chrono::milliseconds(20));
}

struct PlayCase {
    const char* name;
    bool remotePreference;
    const char* action; // "remoteStart", "remoteStop", "playOn", "playOff", "unload"
    bool playing; // the transport's play state before
    bool expectPlay;
    int expectPresses; // of the track's "PlayPause"
    bool primed = false; // the transport waits for a load to start
};

// The transport's state text with the machine primed (pressed during a load).
constexpr const char* kPrimedState = "22 serialization::archive 17 0 1 0 0 1 1 0 0 1 0 0 0";

TEST(DeckHost, PlayRemoteAndUnloadTable)
{
    const PlayCase cases[] = {
        { "remote start refused while the preference is off", false, "remoteStart", false, false, 0 },
        { "remote start plays a paused deck", true, "remoteStart", false, true, 1 },
        { "remote start on a playing deck only returns to off", true, "remoteStart", true, true, 0 },
        // The play state says playing while the transport has nothing loaded:
        // the container presses once to bring the deck in line with it.
        { "remote stop pauses a playing deck", true, "remoteStop", true, false, 1 },
        { "setting the state it has presses nothing", false, "playOff", false, false, 0 },
        { "unload fires once and returns to off", false, "unload", false, false, 0 },
        { "play on presses once", false, "playOn", false, true, 1 },
        { "play on while primed presses nothing", false, "playOn", false, true, 0, true },
        { "play off while primed presses nothing", false, "playOff", true, false, 0, true },
    };
    for (const PlayCase& c : cases) {
        Host host(false);
        const ulvo::refptr<Count> unloads(new Count(host.map()->findProperty("/Engine/Deck1/Track/Unload")));
        host.set(EnginePreference::RemoteStartStop, c.remotePreference);
        if (c.playing) {
            host.set("/Engine/Deck1/Track/PlayPauseLEDState", true);
            ASSERT_TRUE(host.on("Play")) << c.name << ": the play state is mirrored";
        }
        if (c.primed) {
            ASSERT_TRUE(host.rig.control->playCueControl()->deserializeStateMachine(kPrimedState)) << c.name;
            ASSERT_TRUE(host.rig.control->playCueControl()->isPrimed()) << c.name;
        }
        host.presses->count = 0;
        unloads->count = 0;
        const std::string action = c.action;
        if (action == "remoteStart")
            at<ActionTriggerTranslator>(host.map(), "/Engine/Deck1/RemoteStart")->toggle(true);
        else if (action == "remoteStop")
            at<ActionTriggerTranslator>(host.map(), "/Engine/Deck1/RemoteStop")->toggle(true);
        else if (action == "playOn")
            host.set("/Engine/Deck1/Play", true);
        else if (action == "playOff")
            host.set("/Engine/Deck1/Play", false);
        else if (action == "unload")
            at<ActionTriggerTranslator>(host.map(), "/Engine/Deck1/Unload")->toggle(true);
        EXPECT_EQ(host.on("Play"), c.expectPlay) << c.name;
        EXPECT_FALSE(host.on("RemoteStart")) << c.name;
        EXPECT_FALSE(host.on("RemoteStop")) << c.name;
        EXPECT_FALSE(host.on("Unload")) << c.name;
        EXPECT_EQ(unloads->count.load() > 0, action == "unload") << c.name;
        EXPECT_EQ(host.presses->count.load(), 2 * c.expectPresses) << c.name << " (down and up)";
    }
}

TEST(DeckHost, JogColorIsGreyOnAirWithTheExternalVolumeDown)
{
    struct ColorCase {
        bool onAir;
        float volume;
        QColor expected;
    };
    const QColor deckColor(200, 30, 40);
    const ColorCase cases[] = {
        { true, 0.05f, QColor(215, 215, 215) },
        { true, 0.1f, deckColor },
        { false, 0.05f, deckColor },
        { true, 1.0f, deckColor },
    };
    for (const ColorCase& c : cases) {
        Host host(false);
        host.set(EnginePreference::OnAirMode, c.onAir);
        at<ColorTranslator>(host.map(), "/Engine/Deck1/Color")->setColor(deckColor);
        at<NormalizedFloatTranslator>(host.map(), "/Engine/Deck1/ExternalMixerVolume")->setValue(c.volume);
        EXPECT_EQ(host.jogColor(), c.expected) << c.onAir << " " << c.volume;
        host.deck->resetExternalVolume();
        EXPECT_FLOAT_EQ(
            at<NormalizedFloatTranslator>(host.map(), "/Engine/Deck1/ExternalMixerVolume")->unnormalized(), 1.0f);
        EXPECT_EQ(host.jogColor(), deckColor);
    }
}

TEST(DeckHost, BeatInfoOnTheRenderThreadIsRealtimeSafeWhileTheTypeIsSwitched)
{
    Host host(false);
    ASSERT_EQ(host.deck->activeDeck(), static_cast<Deck*>(host.rig.control.get()));
    std::atomic<bool> stop { false };
    std::atomic<long> reads { 0 };
    ulvo::RealtimeScope::Counts counts;
    std::thread render([&] {
        ulvo::RealtimeScope scope;
        double sum = 0.0;
        while (!stop.load(std::memory_order_acquire)) {
            const DeckBeatInfo info = host.deck->beatInfo();
            sum += info.beat + info.tempo;
            reads.fetch_add(1, std::memory_order_relaxed);
        }
        counts = scope.counts();
        EXPECT_TRUE(std::isfinite(sum));
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return reads.load() > 0; }));
    for (int i = 0; i < 1000; ++i)
        host.deck->onDeckTypeIndexChanged(i % 3);
    stop.store(true, std::memory_order_release);
    render.join();
    EXPECT_EQ(host.deck->activeDeckType(), MixerChannelControl::Track);
    EXPECT_EQ(host.typeText(), DeckControl::kDeckTypeTrackString);
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.lockWaits << " lock waits, "
                                << counts.logCalls << " log calls";
}

} // namespace

TEST(DeckHost, WithoutASyncRootTheFaderStillTellsTheTrackDeck)
{
    Host host(false);
    EXPECT_FALSE(host.deck->activeDeckSyncControl()) << "no sync root has handed one out";
    const ulvo::refptr<TrackDeck> track = host.rig.control->trackDeck();
    ASSERT_TRUE(track);
    const long before = track->eventManager()->counts().queued;
    at<NormalizedFloatTranslator>(host.map(), "/Engine/Deck1/Speed")->setValue(0.75f, TakeOver::kNone, 0);
    EXPECT_NEAR(host.deck->speedSliderControl()->currentBPM(), 124.8, 1e-6);
    EXPECT_EQ(track->eventManager()->counts().queued, before + 1) << "the new tempo is queued for the deck";
}
