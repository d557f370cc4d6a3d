// Instant doubling over real track decks in one state map: the node and
// its triggers, the registration of hosts with their mirrors, a local
// double of a playing sox click track, key sync through the deck's events,
// the refusals of a load and the picker's answers, and the audio step under
// the real-time guard.
#include "../loops/looprig.h"

#include "engine/clientpaths.h"
#include "engine/deck/deckcontrol.h"
#include "engine/deck/instantdoublecontrol.h"
#include "engine/deck/instantdoubling.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/mixer/deckaudibletimecalculator.h"
#include "engine/mixer/mixercontrol.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/synccontrol.h"
#include "engine/sync/syncupdater.h"
#include "engine/timer/vantortimer.h"
#include "playback/deck/events/eventmanager.h"
#include "playback/deck/trackdeck.h"

#include "devices/ulvodevicehotplugger.h"
#include "devices/ulvodevicemanager.h"

#include "state/propertyvalues.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using deckcontroltest::haveSox;
using looptest::kBlock;

const QString kHost = QStringLiteral("{6b1e2c3d-4a5f-4e6d-8c7b-9a0f1e2d3c4b}");

// Every text written into a string property, in order.
class Writes : public Property::Observer, public ulvo::refcounted
{
public:
    void stateChanged(Property* property) override
    {
        const QString text = PropertyValues::text(ulvo::refptr<Property>(property));
        if (!text.isEmpty())
            texts << text;
    }
    QStringList texts;
};

struct Rig {
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    EnginePreferences preferences { map.get() };
    ulvo::refptr<deckcontroltest::PathTrackDataFactory> factory
        = looptest::withTrackData<looptest::AnalysedTrackData>().factory;
    ulvo::refptr<RefcountedStateNode> engine;
    std::unique_ptr<VantorTimer> timer;
    ulvo::refptr<SyncControl> sync;
    std::vector<ulvo::refptr<DeckControl>> decks;
    qkStreamInfo stream;
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);
    long position = 0;
    // Whether each block starts with the decks' instant doubling steps.
    bool doubling = true;

    explicit Rig(unsigned int n, const QString& currentDevice = QString(), ulvoDeviceManager* devices = nullptr)
    {
        map->captureIdleThreadId();
        map->registerProperty("/Client/SupportedFileTypes",
            StringListTranslator::createInitialState(0, 0, QStringList { ".wav" }, 0, false), true);
        map->registerProperty("/Configuration/NumberOfDecks",
            StringTranslator::createInitialState(std::to_string(n).c_str(), false), true);
        map->registerProperty("/Client/Librarian/DevicesController/CurrentDevice",
            StringTranslator::createInitialState(currentDevice.toStdString(), false), true);
        map->registerProperty("/Client/Librarian/DevicesController/RemoteDeckPickerInformation",
            StringTranslator::createInitialState(std::string(), false), true);
        map->registerProperty("/Client/Librarian/DevicesController/RemoteDeckPickerContext",
            IntegerTranslator::createInitialState(0, 0, 2), true);
        map->registerProperty("/GUI/ShowRemoteDeckPicker", ActionTriggerTranslator::createInitialState(), true);
        map->registerProperty("/GUI/Decks/Deck/ActiveDeck", StringTranslator::createInitialState("1", false), true);
        preferences.property(EnginePreference::SyncMode)
            ->replace(
                StringListTranslator::createInitialState(0, 0, QStringList { "Bar", "Beat", "Tempo" }, 0, false), true);
        preferences.property(EnginePreference::LockPlayingDeck)
            ->replace(StringListTranslator::createInitialState(0, 0, QStringList { "Off", "On" }, 0, false), true);
        timer = std::make_unique<VantorTimer>(map.get());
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
                ulvo::refptr<MixerChannelControl>(), ulvo::refptr<AutoPlayControl>(), devices);
            const ulvo::refptr<TrackDeckControl> control = deck->trackDeckControl();
            control->stateChanged(map->getProperty("/Client/SupportedFileTypes").get());
            EXPECT_TRUE(control->trackDeck()->reset(&stream));
            // "PlayState" follows the track deck's play light once the deck
            // is told where that is, as the engine's build-up has it told
            // (this rig builds its decks by hand).
            const ulvo::refptr<Property> playStatePath = map->getProperty(path(i, "PlayStatePath"));
            const QString light = PropertyValues::text(playStatePath);
            PropertyValues::setText(playStatePath, QString());
            PropertyValues::setText(playStatePath, light);
            decks.push_back(deck);
        }
        DeckControl::connectTrackDecks(decks);
        sync = ulvo::refptr<SyncControl>(new SyncControl(engine.get(), map.get(), preferences,
            std::vector<ulvo::refptr<SyncDeck>>(decks.begin(), decks.end()),
            std::vector<ulvo::refptr<DeckAudibleTimeCalculator>>()));
        engine->addChildNode(sync.get());
        sync->initialize(
            ulvo::refptr<ulvo::SyncUpdater>(new ulvo::SyncUpdater), timer.get(), ulvo::refptr<MixerControl>());
        InstantDoubleControl::Services services;
        services.registered = std::make_shared<InstantDoubleControl::RegisteredHosts>();
        services.devices = devices;
        const std::vector<ulvo::refptr<NetworkService::BeatInfoInterface>> sources(decks.begin(), decks.end());
        for (const ulvo::refptr<DeckControl>& deck : decks) {
            deck->setupInstantDoubleControl(services);
            deck->instantDoubleControl()->registerBeatInfoSenders(sources);
        }
    }
    ~Rig()
    {
        for (const ulvo::refptr<DeckControl>& deck : decks)
            deck->prepareExit();
        sync->onQuit();
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    static std::string path(unsigned int deck, const std::string& leaf)
    {
        return "/Engine/Deck" + std::to_string(deck + 1) + "/" + leaf;
    }
    InstantDoubleControl& doubler(unsigned int deck) const { return *decks[deck]->instantDoubleControl(); }
    TrackDeckControl& track(unsigned int deck) const { return *decks[deck]->trackDeckControl(); }
    ulvo::refptr<Property> property(const std::string& p) const { return map->getProperty(p); }
    double samplePosition(unsigned int deck) const { return decks[deck]->beatInfo().positionInSamples; }
    bool playing(unsigned int deck) const { return decks[deck]->trackDeckIsPlaying(); }

    void renderBlock()
    {
        float* out[2] = { left.data(), right.data() };
        for (const ulvo::refptr<DeckControl>& deck : decks) {
            if (doubling)
                deck->instantDouble()->audio(position);
            const ulvo::refptr<TrackDeckControl> control = deck->trackDeckControl();
            control->trackDeck()->audio(0, nullptr, 2, out, kBlock, position, 0);
        }
        for (const ulvo::refptr<DeckControl>& deck : decks) {
            deck->trackDeckControl()->trackDeck()->eventManager()->idle();
            deck->idle();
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
        PropertyValues::setText(property(path(deck, "Track/TrackName")), file);
        return renderUntil([&] {
            return PropertyValues::isOn(property(path(deck, "Track/SongLoaded"))) && track(deck).isTrackLoaded()
                && !PropertyValues::isOn(property(path(deck, "Track/SongLoading")));
        });
    }
    // A host's mirrored property, as the state mirror keeps it.
    void mirror(const QString& host, const QString& hostPath, const QJsonObject& value) const
    {
        const std::string local = ("/RemoteState/" + host + "/RemoteProperties" + hostPath).toStdString();
        const QString text = QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact));
        map->registerProperty(local, StringTranslator::createInitialState(text.toStdString(), false), true);
    }
};

class ClickTrack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveSox())
            GTEST_SKIP() << "sox is not installed";
        ASSERT_TRUE(folder.isValid());
        click = looptest::writeClickTrack(folder);
        ASSERT_FALSE(click.isEmpty());
        click = QFileInfo(click).canonicalFilePath();
    }
    QTemporaryDir folder;
    QString click;
};

TEST(InstantDoubleControl, EveryDeckHasItsNodeWithTwoTriggers)
{
    Rig rig(2);
    for (unsigned int d = 0; d < 2; ++d) {
        for (const char* leaf : { "InstantDouble/Sync", "InstantDouble/KeySync" }) {
            const auto trigger
                = PropertyValues::translatorAs<ActionTriggerTranslator>(rig.property(Rig::path(d, leaf)));
            ASSERT_TRUE(trigger) << leaf;
            EXPECT_FALSE(trigger->state());
        }
        EXPECT_EQ(rig.doubler(d).suggestedBpm(), 0.0);
        EXPECT_EQ(rig.doubler(d).followMode(), 0);
    }
}

TEST(InstantDoubleControl, AHostIsRegisteredOnceForAllDecksAndAPassThatSeesItGoAndComeDoesNothing)
{
    Rig rig(2);
    const ulvo::refptr<Writes> registered(new Writes);
    const ulvo::refptr<Writes> unregistered(new Writes);
    const std::string node = "/RemoteState/" + kHost.toStdString();
    rig.map->registerProperty(node + "/Register", StringTranslator::createInitialState(std::string(), false), true);
    rig.map->registerProperty(node + "/Unregister", StringTranslator::createInitialState(std::string(), false), true);
    rig.property(node + "/Register")->addObserver(registered.get());
    rig.property(node + "/Unregister")->addObserver(unregistered.get());
    for (unsigned int d = 0; d < 2; ++d) {
        rig.doubler(d).setRegistrationDelayMs(0);
        rig.doubler(d).noteHostAdded(kHost);
    }
    ASSERT_TRUE(testsupport::pumpUntil([&] { return registered->texts.size() >= 52; }));
    testsupport::pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(registered->texts, InstantDoubling::mirrorPaths()) << "once, in order";

    // Gone and back before the next pass: neither unregistered nor registered again.
    rig.doubler(0).noteHostRemoved(kHost);
    rig.doubler(0).noteHostAdded(kHost);
    testsupport::pumpFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(unregistered->texts.isEmpty());
    EXPECT_EQ(registered->texts.size(), 52);

    rig.doubler(1).noteHostRemoved(kHost);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return unregistered->texts.size() >= 52; }));
    EXPECT_EQ(unregistered->texts, InstantDoubling::mirrorPaths());
    rig.property(node + "/Register")->removeObserver(registered.get());
    rig.property(node + "/Unregister")->removeObserver(unregistered.get());
}

TEST(InstantDoubleControl, AHostWhoseMirrorIsNotReadyIsRegisteredOnceItIs)
{
    Rig rig(1);
    rig.doubler(0).setRegistrationDelayMs(20);
    rig.doubler(0).noteHostAdded(kHost);
    testsupport::pumpFor(std::chrono::milliseconds(100));
    const ulvo::refptr<Writes> registered(new Writes);
    const std::string node = "/RemoteState/" + kHost.toStdString();
    rig.map->registerProperty(node + "/Register", StringTranslator::createInitialState(std::string(), false), true);
    rig.property(node + "/Register")->addObserver(registered.get());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return registered->texts.size() >= 52; }));
    rig.property(node + "/Register")->removeObserver(registered.get());

    // A host that leaves before its mirror is ready is not tried any more.
    const QString gone = QStringLiteral("{11111111-2222-4333-8444-555555555555}");
    rig.doubler(0).noteHostAdded(gone);
    testsupport::pumpFor(std::chrono::milliseconds(60));
    rig.doubler(0).noteHostRemoved(gone);
    testsupport::pumpFor(std::chrono::milliseconds(60));
    const ulvo::refptr<Writes> late(new Writes);
    const std::string goneNode = "/RemoteState/" + gone.toStdString();
    rig.map->registerProperty(goneNode + "/Register", StringTranslator::createInitialState(std::string(), false), true);
    rig.property(goneNode + "/Register")->addObserver(late.get());
    testsupport::pumpFor(std::chrono::milliseconds(150));
    EXPECT_TRUE(late->texts.isEmpty());
    rig.property(goneNode + "/Register")->removeObserver(late.get());
}

TEST_F(ClickTrack, ALocalDoubleLandsOnTheSourceAndStaysWithinABlock)
{
    Rig rig(2, folder.path());
    ASSERT_TRUE(rig.load(0, click));
    PropertyValues::setOn(rig.property(Rig::path(0, "Play")), true);
    ASSERT_TRUE(rig.renderUntil([&] { return rig.playing(0) && rig.samplePosition(0) > 44100.0; }));

    ASSERT_TRUE(rig.doubler(1).doubleDeck(QString(), 1));
    ASSERT_TRUE(rig.renderUntil([&] { return rig.doubler(1).followMode() == 0 && rig.playing(1); }));
    EXPECT_EQ(PropertyValues::text(rig.property(Rig::path(1, "Track/TrackName"))), click);
    EXPECT_EQ(PropertyValues::integer(rig.property(Rig::path(1, "Track/TrackLoadSource"))), 3);
    EXPECT_EQ(rig.doubler(1).suggestedBpm(), 0.0) << "positioned";
    EXPECT_NEAR(rig.samplePosition(1), rig.samplePosition(0), 512.0);
    for (int b = 0; b < 40; ++b) {
        rig.renderBlock();
        ASSERT_NEAR(rig.samplePosition(1), rig.samplePosition(0), static_cast<double>(kBlock)) << "block " << b;
    }
}

TEST_F(ClickTrack, ALaterDoubleWinsOverAnEarlierOnesPendingPositionStep)
{
    Rig rig(3, folder.path());
    ASSERT_TRUE(rig.load(0, click));
    ASSERT_TRUE(rig.load(2, click));
    PropertyValues::setOn(rig.property(Rig::path(0, "Play")), true);
    ASSERT_TRUE(rig.renderUntil([&] { return rig.playing(0) && rig.samplePosition(0) > 3.0 * 44100.0; }));
    PropertyValues::setOn(rig.property(Rig::path(2, "Play")), true);
    ASSERT_TRUE(rig.renderUntil([&] { return rig.playing(2) && rig.samplePosition(2) > 44100.0; }));

    // Both position steps are pending; only the second load's may act.
    ASSERT_TRUE(rig.doubler(1).doubleDeck(QString(), 1));
    ASSERT_TRUE(rig.doubler(1).doubleDeck(QString(), 3));
    ASSERT_TRUE(rig.renderUntil([&] { return rig.doubler(1).followMode() == 0 && rig.playing(1); }));
    for (int b = 0; b < 20; ++b)
        rig.renderBlock();
    EXPECT_EQ(rig.doubler(1).sourceDeck(), 3);
    EXPECT_NEAR(rig.samplePosition(1), rig.samplePosition(2), static_cast<double>(kBlock));
    EXPECT_GT(std::fabs(rig.samplePosition(1) - rig.samplePosition(0)), 44100.0);
}

// The doubled track's take-over, when it is still queued for the deck as the
// step arms (a slow load), restarts the deck: a jump made ahead of it is
// undone. A queued jump to the track's start stands for it here.
TEST_F(ClickTrack, TheAudioStepJumpsOnlyAfterWhatWasQueuedForTheDeckBeforeIt)
{
    Rig rig(2, folder.path());
    ASSERT_TRUE(rig.load(0, click));
    ASSERT_TRUE(rig.load(1, click));
    PropertyValues::setOn(rig.property(Rig::path(0, "Play")), true);
    ASSERT_TRUE(rig.renderUntil([&] { return rig.playing(0) && rig.samplePosition(0) > 44100.0; }));

    ASSERT_TRUE(
        rig.track(1).trackDeck()->eventManager()->scheduleEventForAudio(std::make_unique<JumpEvents::Jump>(0.0)));
    rig.doubler(1).followLocalDeck(1);
    rig.renderBlock();
    EXPECT_EQ(rig.doubler(1).followMode(), 2) << "armed until the queued jump is in";
    rig.renderBlock();
    EXPECT_EQ(rig.doubler(1).followMode(), 0) << "jumped";
    EXPECT_NEAR(rig.samplePosition(1), rig.samplePosition(0), static_cast<double>(kBlock));
}

TEST_F(ClickTrack, ALoadIsRefusedForABleepingOrSlicingSourceAndForAnotherDevice)
{
    Rig rig(2, folder.path());
    ASSERT_TRUE(rig.load(0, click));
    PropertyValues::setOn(rig.property(Rig::path(0, "Track/Bleep")), true);
    EXPECT_FALSE(rig.doubler(1).doubleDeck(QString(), 1)) << "bleep";
    PropertyValues::setOn(rig.property(Rig::path(0, "Track/Bleep")), false);
    EXPECT_FALSE(rig.doubler(1).doubleDeck(QString(), 3)) << "no such deck";
    EXPECT_FALSE(rig.doubler(1).doubleDeck(QString(), 0));
    EXPECT_FALSE(rig.doubler(1).doubleDeck(QString(), 2)) << "itself";
    const ulvo::refptr<Property> type = rig.property(Rig::path(0, "Type"));
    ASSERT_TRUE(PropertyValues::translatorAs<StringListTranslator>(type));
    PropertyValues::setListIndex(type, 1);
    if (PropertyValues::listIndex(type) == 1) {
        EXPECT_FALSE(rig.doubler(1).doubleDeck(QString(), 1)) << "a clip deck";
        PropertyValues::setListIndex(type, 0);
    }

    // A remote source: its Bleep, its pad view, a missing property.
    const QString remoteTrack = "net://6b1e2c3d-4a5f-4e6d-8c7b-9a0f1e2d3c4b/USB/a.wav";
    const auto mirrorDeck = [&](bool bleep, const QString& pads) {
        // The peer's sync mode, where the peer keeps it.
        rig.mirror(kHost, EngineClientPaths::kPeerSyncMode, { { "string", "Tempo" } });
        rig.mirror(kHost, "/Engine/Deck1/SyncMode", { { "string", "TempoSync" } });
        rig.mirror(kHost, "/Engine/Deck1/Track/TrackNetworkPath", { { "string", remoteTrack } });
        rig.mirror(kHost, "/Engine/Deck1/Track/KeyLock", { { "state", true } });
        rig.mirror(kHost, "/Engine/Deck1/Track/Bleep", { { "state", bleep } });
        rig.mirror(kHost, "/Engine/Deck1/Pads/View", { { "string", pads } });
        rig.mirror(kHost, "/Engine/Deck1/CurrentBPM", { { "value", 124.0 } });
    };
    mirrorDeck(true, "HOTCUE");
    EXPECT_FALSE(rig.doubler(1).doubleDeck(kHost, 1)) << "bleep";
    mirrorDeck(false, "SLICER");
    EXPECT_FALSE(rig.doubler(1).doubleDeck(kHost, 1)) << "slicer";
    mirrorDeck(false, "FIXED");
    EXPECT_FALSE(rig.doubler(1).doubleDeck(kHost, 1)) << "fixed slicer";
    mirrorDeck(false, "HOTCUE");
    EXPECT_FALSE(rig.doubler(1).doubleDeck(kHost, 2)) << "deck 2 is not mirrored";
    EXPECT_FALSE(rig.doubler(1).doubleDeck(kHost, 1)) << "the browser shows another device";
    PropertyValues::setText(rig.property("/Client/Librarian/DevicesController/CurrentDevice"),
        "net://6b1e2c3d-4a5f-4e6d-8c7b-9a0f1e2d3c4b/USB");
    EXPECT_TRUE(rig.doubler(1).doubleDeck(kHost, 1));
    EXPECT_EQ(PropertyValues::text(rig.property(Rig::path(1, "Track/TrackName"))), remoteTrack) << "over net://";
    EXPECT_TRUE(PropertyValues::isOn(rig.property(Rig::path(1, "Track/KeyLock")))) << "the source's key lock";
    EXPECT_EQ(rig.doubler(1).suggestedBpm(), 124.0);
    EXPECT_EQ(rig.doubler(1).deckCountOfRemote(kHost), 4);
    rig.mirror(kHost, "/Engine/DeckCount", { { "value", 2 } });
    EXPECT_EQ(rig.doubler(1).deckCountOfRemote(kHost), 2);
}

TEST_F(ClickTrack, KeySyncTunesTheDeckThroughItsAudioEvents)
{
    Rig rig(2, folder.path());
    ASSERT_TRUE(rig.load(0, click));
    ASSERT_TRUE(rig.load(1, click));
    const auto key = [&](unsigned int d) {
        return PropertyValues::translatorAs<IntegerTranslator>(rig.property(Rig::path(d, "Track/CurrentKeyIndex")));
    };
    ASSERT_TRUE(key(0) && key(1));
    PropertyValues::setOn(rig.property(Rig::path(1, "Track/KeyLock")), true);
    ASSERT_TRUE(rig.renderUntil([&] { return PropertyValues::isOn(rig.property(Rig::path(1, "Track/KeyLock"))); }));
    key(0)->setUnnormalized(21);
    key(1)->setUnnormalized(3);
    const float before = PropertyValues::unnormalized(rig.property(Rig::path(1, "Track/Tune")));
    rig.doubler(1).doKeySync(QString(), 1, 2);
    ASSERT_TRUE(rig.renderUntil([&] {
        return std::fabs(PropertyValues::unnormalized(rig.property(Rig::path(1, "Track/Tune"))) - (before - 3.0f))
            < 0.01f;
    }));

    // A key outside 0..23 changes nothing.
    key(0)->setUnnormalized(24);
    const float tuned = PropertyValues::unnormalized(rig.property(Rig::path(1, "Track/Tune")));
    rig.doubler(1).doKeySync(QString(), 1, 2);
    for (int b = 0; b < 10; ++b)
        rig.renderBlock();
    EXPECT_EQ(PropertyValues::unnormalized(rig.property(Rig::path(1, "Track/Tune"))), tuned);
}

TEST(InstantDoubleControl, SyncWithoutCandidatesOpensThePickerAndOnlyAWellFormedAnswerActs)
{
    Rig rig(2);
    const ulvo::refptr<Property> answer
        = rig.property("/Client/Librarian/DevicesController/RemoteDeckPickerInformation");
    const ulvo::refptr<Property> show = rig.property("/GUI/ShowRemoteDeckPicker");
    const auto trigger
        = PropertyValues::translatorAs<ActionTriggerTranslator>(rig.property(Rig::path(0, "InstantDouble/Sync")));
    ASSERT_TRUE(trigger);
    trigger->toggle(true);
    EXPECT_TRUE(PropertyValues::isOn(show));
    EXPECT_EQ(PropertyValues::integer(rig.property("/Client/Librarian/DevicesController/RemoteDeckPickerContext")), 1);
    for (const char* refused : { R"({"uuid":"{x}","deckIndex":"2"})", R"({"deckIndex":2})", "[]", "nonsense" }) {
        PropertyValues::setText(answer, refused);
        EXPECT_EQ(PropertyValues::text(answer), QString()) << "emptied: " << refused;
        EXPECT_TRUE(PropertyValues::isOn(show)) << "the picker stays open: " << refused;
    }
    // A well-formed answer for a deck that cannot be doubled still closes the picker.
    PropertyValues::setText(answer, R"({"uuid":"{6b1e2c3d-4a5f-4e6d-8c7b-9a0f1e2d3c4b}","deckIndex":1})");
    EXPECT_FALSE(PropertyValues::isOn(show));
    EXPECT_EQ(rig.doubler(0).sourceDeck(), 1);
}

// Two folder-backed drives of this computer, "USB" and "USB2", each with
// the click track, and the network id the decks name their tracks with.
class OwnDrives : public ClickTrack
{
protected:
    void SetUp() override
    {
        ClickTrack::SetUp();
        if (IsSkipped())
            return;
        for (const char* name : { "USB", "USB2" }) {
            const QString drive = QDir(folder.path()).filePath(QLatin1String(name));
            ASSERT_TRUE(QDir().mkpath(drive));
            ASSERT_TRUE(QFile::copy(click, drive + "/click.wav"));
            ASSERT_TRUE(devices->hotPlugger()->addFolderDrive(drive));
            drives << drive;
        }
    }
    // What the devices controller publishes when the browser shows `drive`.
    void show(Rig& rig, int drive) const
    {
        PropertyValues::setText(rig.property("/Client/Librarian/DevicesController/CurrentDevice"), drives[drive]);
        PropertyValues::setText(rig.property("/Client/Librarian/DevicesController/CurrentDeviceNetworkPath"),
            "net://" + kHost.mid(1, 36) + "/" + QFileInfo(drives[drive]).fileName());
    }
    static void registerNetworkId(Rig& rig)
    {
        rig.map->registerProperty(
            "/Network/NetworkId", StringTranslator::createInitialState(kHost.toStdString(), false), true);
        rig.map->registerProperty("/Client/Librarian/DevicesController/CurrentDeviceNetworkPath",
            StringTranslator::createInitialState(std::string(), false), true);
    }
    [[nodiscard]] static bool play(Rig& rig, unsigned int deck)
    {
        PropertyValues::setOn(rig.property(Rig::path(deck, "Play")), true);
        return rig.renderUntil([&] { return rig.playing(deck) && rig.samplePosition(deck) > 44100.0; });
    }
    const ulvo::refptr<ulvoDeviceManager> devices { new ulvoDeviceManager(nullptr, true) };
    QStringList drives;
};

TEST_F(OwnDrives, SyncDoublesTheOnlyLocalDeckPlayingFromTheShownDriveAndAsksWhenThereAreMore)
{
    Rig rig(4, QString(), devices.get());
    registerNetworkId(rig);
    const QString usb = drives[0] + "/click.wav";
    const QString usb2 = drives[1] + "/click.wav";
    ASSERT_TRUE(rig.load(0, usb));
    ASSERT_TRUE(rig.load(2, usb));
    ASSERT_TRUE(rig.load(3, usb2));
    EXPECT_EQ(PropertyValues::text(rig.property(Rig::path(3, "Track/TrackNetworkPath"))),
        "net://" + kHost.mid(1, 36) + "/USB2/click.wav");
    ASSERT_TRUE(play(rig, 0));
    ASSERT_TRUE(play(rig, 3));

    // Deck 3 is loaded but stopped: "USB" has one candidate, and "USB2" is not "USB".
    using Candidates = QVector<QPair<QString, int>>;
    show(rig, 0);
    EXPECT_EQ(rig.doubler(1).decksPlayingOurSource(false), (Candidates { { kHost, 1 } }));
    EXPECT_EQ(rig.doubler(0).decksPlayingOurSource(false), Candidates()) << "its own deck is left out";
    EXPECT_EQ(rig.doubler(0).decksPlayingOurSource(true), (Candidates { { kHost, 1 } }));
    show(rig, 1);
    EXPECT_EQ(rig.doubler(1).decksPlayingOurSource(false), (Candidates { { kHost, 4 } }));

    const ulvo::refptr<Property> picker = rig.property("/GUI/ShowRemoteDeckPicker");
    const auto sync = [&](unsigned int deck) {
        const auto trigger = PropertyValues::translatorAs<ActionTriggerTranslator>(
            rig.property(Rig::path(deck, "InstantDouble/Sync")));
        ASSERT_TRUE(trigger);
        trigger->toggle(true);
        trigger->toggle(false);
    };
    sync(1);
    EXPECT_FALSE(PropertyValues::isOn(picker)) << "one candidate: no picker";
    ASSERT_TRUE(rig.renderUntil([&] { return rig.doubler(1).followMode() == 0 && rig.playing(1); }));
    EXPECT_EQ(rig.doubler(1).sourceDeck(), 4);
    EXPECT_EQ(PropertyValues::text(rig.property(Rig::path(1, "Track/TrackName"))), QFileInfo(usb2).canonicalFilePath());
    EXPECT_NEAR(rig.samplePosition(1), rig.samplePosition(3), 512.0);

    // Two decks play from "USB": the picker is asked, and its answer doubles the deck picked.
    ASSERT_TRUE(play(rig, 2));
    show(rig, 0);
    sync(1);
    EXPECT_TRUE(PropertyValues::isOn(picker));
    EXPECT_EQ(PropertyValues::integer(rig.property("/Client/Librarian/DevicesController/RemoteDeckPickerContext")), 1);
    EXPECT_EQ(rig.doubler(1).sourceDeck(), -1) << "waits for the answer";
    PropertyValues::setText(rig.property("/GUI/Decks/Deck/ActiveDeck"), "2");
    PropertyValues::setText(rig.property("/Client/Librarian/DevicesController/RemoteDeckPickerInformation"),
        QString(R"({"uuid":"%1","deckIndex":3})").arg(kHost));
    EXPECT_FALSE(PropertyValues::isOn(picker));
    ASSERT_TRUE(rig.renderUntil([&] {
        return rig.doubler(1).followMode() == 0 && rig.playing(1)
            && PropertyValues::text(rig.property(Rig::path(1, "Track/TrackName"))) == QFileInfo(usb).canonicalFilePath()
            && std::fabs(rig.samplePosition(1) - rig.samplePosition(2)) <= 512.0;
    }));
    EXPECT_EQ(rig.doubler(1).sourceDeck(), 3);
}

TEST_F(ClickTrack, TheArmedAudioStepNeitherAllocatesNorLocksAndExitDisarmsIt)
{
    Rig rig(2, folder.path());
    ASSERT_TRUE(rig.load(0, click));
    PropertyValues::setOn(rig.property(Rig::path(0, "Play")), true);
    ASSERT_TRUE(rig.renderUntil([&] { return rig.playing(0) && rig.samplePosition(0) > 4096.0; }));
    rig.doubling = false;
    ASSERT_TRUE(rig.doubler(1).doubleDeck(QString(), 1));
    ASSERT_TRUE(rig.renderUntil([&] { return rig.doubler(1).followMode() == 2; }));
    {
        ulvo::RealtimeScope scope;
        rig.doubler(0).audio(0);
        rig.doubler(1).audio(0);
        EXPECT_TRUE(scope.counts().clean());
    }
    EXPECT_EQ(rig.doubler(1).followMode(), 0) << "jumped";
    rig.doubler(1).prepareExit();
    EXPECT_EQ(rig.doubler(1).followMode(), 0);
    rig.doubler(1).audio(0);
}

} // namespace
