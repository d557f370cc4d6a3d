#include "testsupport/besideprogram.h"
#include "enginehostsupport.h"
#include "transportstatetexts.h"

#include "engine/deck/autoplaycontrol.h"
#include "engine/deck/deckcontrol.h"
#include "engine/preferences/locationcontrol.h"
#include "engine/mixer/deckaudibletimecalculator.h"
#include "engine/timer/vantortimer.h"
#include "engine/transport/playcuecontrol.h"
#include "engine/vantoraudioinfo.h"
#include "engine/vantorengine.h"

#include "state/files/stateserializer.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Puts the deck's transport in its playing or paused state, as a press on a
// loaded deck would.
void setTransportPlaying(VantorEngine& engine, unsigned deck, bool on)
{
    const ulvo::refptr<TrackDeckControl> track = engine.deckControl(deck)->trackDeckControl();
    ASSERT_TRUE(track && track->playCueControl()) << "deck " << deck + 1;
    ASSERT_TRUE(track->playCueControl()->deserializeStateMachine(
        on ? deckcontroltest::kTransportPlayingText : deckcontroltest::kTransportPausedText));
}

// A state map with a configuration, the client's locations in a user data
// folder and the engine root over them.
class Root
{
public:
    Root(const QString& userData, const char* config, int decks)
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        enginetest::registerBasics(*map, config, std::to_string(decks));
        enginetest::buildEngine(*this, userData);
    }
    ~Root() { enginetest::shutDown(engine); }

    Translator* translator(const std::string& path)
    {
        const ulvo::refptr<Property> p = map->findProperty(path);
        keep = p ? p->translator() : ulvo::refptr<Translator>();
        return keep.get();
    }
    QString text(const std::string& path)
    {
        Translator* t = translator(path);
        return t ? t->string() : QStringLiteral("<none>");
    }
    void toggle(const std::string& path, bool on)
    {
        auto* t = qobject_cast<TwoStateTranslator*>(translator(path));
        ASSERT_NE(t, nullptr) << path;
        t->toggle(on);
    }

    ulvo::refptr<StateMap> map;
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<LocationControl> locations;
    std::unique_ptr<VantorTimer> timer;
    ulvo::refptr<VantorEngine> engine;
    ulvo::refptr<Translator> keep;
};

TEST(EngineRoot, PublishesItsOwnPropertiesUnderEngine)
{
    const QTemporaryDir folder;
    Root root(folder.path(), "desktop", 2);
    EXPECT_EQ(root.engine->path(), "/Engine");
    EXPECT_EQ(root.text("/Engine/Configuration"), "desktop");
    for (const char* name : { "/Engine/VantorInitialized", "/Engine/MidiPanic", "/Engine/BlockEffectUpdates" })
        EXPECT_EQ(root.text(name), "Yes") << name << " (the off text)";
    EXPECT_FALSE(root.engine->isStateFileAttached()) << "a fresh folder has no state file";
}

TEST(EngineRoot, DeckControlAnswersOnlyForTheFirstFourBuiltDecks)
{
    struct Row {
        int decks;
        int index;
        bool found;
    };
    const Row rows[] = { { 1, 0, true }, { 1, 1, false }, { 6, 3, true }, { 6, 4, false }, { 6, 5, false },
        { 4, -1, false }, { 0, 0, false } };
    for (const Row& row : rows) {
        const QTemporaryDir folder;
        Root root(folder.path(), "desktop", row.decks);
        EXPECT_EQ(root.engine->deckControl(row.index), nullptr) << "before the build-up";
        root.engine->initEngine(nullptr, nullptr, nullptr, nullptr);
        const ulvo::refptr<DeckControl> deck = root.engine->deckControl(row.index);
        EXPECT_EQ(deck != nullptr, row.found) << row.decks << " decks, index " << row.index;
        if (deck) {
            EXPECT_EQ(deck->path(), "/Engine/Deck" + std::to_string(row.index + 1));
        }
    }
}

// Auto play is the node "AutoPlayControl" under the engine (not in its child
// list): the engine's end lets go of it, whoever still holds it.
TEST(EngineRoot, AutoPlayIsANodeUnderTheEngine)
{
    const QTemporaryDir folder;
    ulvo::refptr<AutoPlayControl> autoPlay;
    {
        Root root(folder.path(), "desktop", 2);
        root.engine->initEngine(nullptr, nullptr, nullptr, nullptr);
        autoPlay = root.engine->autoPlayControl();
        ASSERT_TRUE(autoPlay);
        EXPECT_EQ(autoPlay->parentNode(), root.engine.get());
        EXPECT_EQ(autoPlay->path(), "/Engine/AutoPlayControl");
        EXPECT_TRUE(root.map->findProperty("/Engine/AutoPlayControl/AdvanceProgress2"));
    }
    EXPECT_EQ(autoPlay->parentNode(), nullptr) << "the engine is gone";
}

TEST(EngineRoot, QuitPreparesEveryDeck)
{
    const QTemporaryDir folder;
    Root root(folder.path(), "desktop", 2);
    root.engine->initEngine(nullptr, nullptr, nullptr, nullptr);
    root.toggle("/Client/Quit", true);
    EXPECT_TRUE(root.engine->deckControl(0)->isExitPrepared());
    EXPECT_TRUE(root.engine->deckControl(1)->isExitPrepared());
}

TEST(EngineRoot, TheEnginesExitPreparesEveryDeckWithoutAQuit)
{
    const QTemporaryDir folder;
    Root root(folder.path(), "desktop", 2);
    root.engine->initEngine(nullptr, nullptr, nullptr, nullptr);
    root.engine->prepareExit();
    EXPECT_TRUE(root.engine->deckControl(0)->isExitPrepared());
    EXPECT_TRUE(root.engine->deckControl(1)->isExitPrepared());
}

TEST(EngineRoot, MidiPanicFollowsTheSmoothedTimerStep)
{
    // Each row: the elapsed steps given, then the state of "MidiPanic".
    struct Row {
        const char* name;
        std::vector<double> steps;
        const char* text; // "No" is the on text
    };
    const Row rows[] = {
        { "short steps keep it off", std::vector<double>(200, 0.035), "Yes" },
        { "one 13 s step turns it on", { 0.035, 13.0 }, "No" },
        { "12 s is not enough from rest", { 12.0 }, "Yes" },
        { "one short step after 13 s brings it below 5", { 13.0, 0.035 }, "Yes" },
        { "three 6 s steps average below 5", { 6.0, 6.0, 6.0 }, "Yes" },
        { "the fourth reaches it", { 6.0, 6.0, 6.0, 6.0 }, "No" },
        { "a broken step changes nothing", { 13.0, std::nan("") }, "No" },
    };
    for (const Row& row : rows) {
        const QTemporaryDir folder;
        Root root(folder.path(), "desktop", 1);
        for (const double step : row.steps)
            root.engine->timeUpdate(0.0, step, nullptr);
        EXPECT_EQ(root.text("/Engine/MidiPanic"), row.text) << row.name;
    }
}

// Records, on the audio side of a deck's events, the engine's block count.
class BlockRecorder
{
public:
    explicit BlockRecorder(const VantorEngine* engine)
        : m_engine(engine)
    {
    }
    void onJump(JumpEvents::Jump* e)
    {
        blocks.push_back(m_engine->renderedBlocks());
        values.push_back(e->value);
    }
    std::vector<std::uint64_t> blocks;
    std::vector<double> values;

private:
    const VantorEngine* m_engine;
};

struct Block {
    explicit Block(int frames)
        : left(static_cast<size_t>(frames))
        , right(static_cast<size_t>(frames))
    {
    }
    float** pair()
    {
        ptrs[0] = left.data();
        ptrs[1] = right.data();
        return ptrs;
    }
    std::vector<float> left, right;
    float* ptrs[2] = {};
};

TEST(EngineRoot, EventsQueuedBeforeABlockApplyInItAndAreDeletedByTheIdleTick)
{
    const QTemporaryDir folder;
    Root root(folder.path(), "desktop", 4);
    Block main(512);
    root.engine->audio(main.pair(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 512);
    EXPECT_EQ(root.engine->renderedBlocks(), 0u) << "nothing before the build-up";
    root.engine->initEngine(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(root.engine->numberOfDecks(), 4u);
    std::vector<std::unique_ptr<BlockRecorder>> recorders;
    for (int d = 0; d < 4; ++d) {
        recorders.push_back(std::make_unique<BlockRecorder>(root.engine.get()));
        root.engine->deckControl(d)->eventManager().subscribe(
            recorders.back().get(), &BlockRecorder::onJump, EventManager::Side::Audio);
    }
    for (int block = 0; block < 3; ++block) {
        for (int d = 0; d < 4; d += 1 + block) // block 0: every deck; 1: decks 1, 3; 2: decks 1, 4
            ASSERT_TRUE(root.engine->deckControl(d)->eventManager().scheduleEventForAudio(
                std::make_unique<JumpEvents::Jump>(block * 10.0 + d)));
        root.engine->audio(main.pair(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 512);
    }
    const std::vector<std::uint64_t> deck1 = { 0, 1, 2 };
    EXPECT_EQ(recorders[0]->blocks, deck1);
    EXPECT_EQ(recorders[1]->blocks, std::vector<std::uint64_t>({ 0 }));
    EXPECT_EQ(recorders[2]->blocks, std::vector<std::uint64_t>({ 0, 1 }));
    EXPECT_EQ(recorders[3]->values, std::vector<double>({ 3.0, 23.0 }));
    long live = 0;
    for (int d = 0; d < 4; ++d)
        live += root.engine->deckControl(d)->eventManager().counts().live;
    EXPECT_EQ(live, 8) << "delivered to the audio side, not yet deleted";
    root.engine->idle();
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(root.engine->deckControl(d)->eventManager().counts().live, 0) << d;
        root.engine->deckControl(d)->eventManager().unsubscribe(
            recorders[static_cast<size_t>(d)].get(), &BlockRecorder::onJump, EventManager::Side::Audio);
    }
}

TEST(EngineRoot, AudibleTimeFollowsThePlayingDeck)
{
    const QTemporaryDir folder;
    Root root(folder.path(), "desktop", 2);
    root.engine->initEngine(nullptr, nullptr, nullptr, nullptr);
    VantorAudioInfo info;
    info.setSampleRate(48000);
    root.engine->setAudioInfo(&info);
    root.engine->idle(); // the new rate reaches the mixer and the calculators
    ASSERT_NE(root.engine->audibleTimeCalculator(1), nullptr);
    EXPECT_EQ(root.engine->audibleTimeCalculator(2), nullptr);
    setTransportPlaying(*root.engine, 0, true);
    Block main(512);
    for (int b = 0; b < 100; ++b) {
        root.engine->audio(main.pair(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 512);
        ASSERT_NEAR(root.engine->audibleTimeCalculator(0)->audibleTime(), (b + 1) * 512.0 / 48000.0, 1e-9)
            << "block " << b;
    }
    EXPECT_NEAR(root.engine->audibleTimeCalculator(0)->audibleTime(), 100.0 * 512.0 / 48000.0, 1e-9);
    EXPECT_EQ(root.engine->audibleTimeCalculator(1)->audibleTime(), 0.0);
    root.engine->setAudioInfo(nullptr);
}

TEST(EngineRoot, TheWholeBlockAllocatesLocksAndLogsNothing)
{
    const QTemporaryDir folder;
    Root root(folder.path(), "desktop", 4);
    root.engine->initEngine(nullptr, nullptr, nullptr, nullptr);
    VantorAudioInfo info;
    info.setSampleRate(48000);
    root.engine->setAudioInfo(&info);
    root.engine->idle();
    for (int d = 0; d < 4; ++d)
        setTransportPlaying(*root.engine, d, d % 2 == 0);
    Block main(512);
    Block cue(512);
    root.engine->audio(main.pair(), nullptr, cue.pair(), nullptr, nullptr, nullptr, nullptr, 512); // first block
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        for (int b = 0; b < 10000; ++b)
            root.engine->audio(main.pair(), nullptr, cue.pair(), nullptr, nullptr, nullptr, nullptr, 512);
        counts = scope.counts();
    });
    audio.join();
    EXPECT_EQ(root.engine->renderedBlocks(), 10001u);
    root.engine->setAudioInfo(nullptr);
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "no allocation hooks in this build";
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
}

TEST(EngineRoot, AChangedMidiDeviceListSetsAndClearsThePendingRefresh)
{
    const QTemporaryDir folder;
    Root root(folder.path(), "desktop", 1);
    const ulvoDeviceListObserverEventType ignored[]
        = { kAudioDevicesChanged, kMidiDeviceChanged, kMidiDeviceListWillChange, kDefaultOutputDeviceChanged };
    for (ulvoDeviceListObserverEventType event : ignored)
        root.engine->notifyObserver(event, nullptr);
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(root.engine->controllerRefreshes(), 0);
    root.engine->notifyObserver(kMidiDeviceListChanged, nullptr);
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(root.engine->controllerRefreshes(), 1);
    EXPECT_EQ(root.engine->pendingControllerRefresh(), 0);
}

// Saves the engine subtree with "VantorInitialized" on under `config`.
void saveState(const QString& userData, const char* config)
{
    Root root(userData, config, 1);
    root.toggle("/Engine/VantorInitialized", true);
    QDir().mkpath(userData + "/State");
    ulvo::refptr<StateSerializer> serializer(new StateSerializer(root.map.get()));
    ASSERT_TRUE(serializer->saveToFile(
        userData + "/State/" + VantorEngine::kStateFileName, { QStringLiteral("/Engine/") }, QString()));
}

TEST(EngineRoot, StateSavedUnderAnotherConfigurationIsNotRestored)
{
    struct Row {
        const char* savedUnder;
        const char* startedAs;
        const char* initialized;
        bool dropped;
    };
    const Row rows[] = { { "desktop", "desktop", "No", false }, { "desktop", "ULVODJ", "Yes", true } };
    for (const Row& row : rows) {
        const QTemporaryDir folder;
        saveState(folder.path(), row.savedUnder);
        Root root(folder.path(), row.startedAs, 1);
        EXPECT_TRUE(root.engine->isStateFileAttached());
        EXPECT_EQ(root.engine->wasStateFileDropped(), row.dropped) << row.startedAs;
        EXPECT_EQ(root.text("/Engine/VantorInitialized"), row.initialized) << row.startedAs;
        EXPECT_EQ(root.text("/Engine/Configuration"), row.startedAs);
        root.engine->initEngine(nullptr, nullptr, nullptr, nullptr);
        EXPECT_FALSE(root.engine->isStateFileAttached()) << "the build-up detaches it";
    }
}

TEST(EngineRoot, QuitAndRestartKeepsTheMixerModeUnderTheSameConfiguration)
{
    struct Row {
        const char* restartedAs;
        const char* mixerMode;
    };
    const Row rows[] = { { "desktop", "External" }, { "ULVODJ", "Internal" } };
    for (const Row& row : rows) {
        const QTemporaryDir folder;
        {
            Root first(folder.path(), "desktop", 4);
            first.engine->initEngine(nullptr, nullptr, nullptr, nullptr);
            EXPECT_EQ(first.text("/Engine/MixerMode"), "Internal") << "on by default";
            EXPECT_EQ(first.text("/Engine/NumQuickCues"), "8");
            EXPECT_EQ(first.text("/Engine/DeckCount"), "4");
            first.toggle("/Engine/MixerMode", false);
            EXPECT_EQ(first.engine->stateSaves(), 0) << "nothing is written before the exit";
            first.engine->prepareExit();
            first.engine->prepareExit();
            EXPECT_EQ(first.engine->stateSaves(), 1) << "written once";
        }
        ASSERT_TRUE(QFile::exists(folder.path() + "/State/" + VantorEngine::kStateFileName));
        Root second(folder.path(), row.restartedAs, 4);
        second.engine->initEngine(nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(second.text("/Engine/MixerMode"), row.mixerMode) << row.restartedAs;
    }
}

TEST(EngineRoot, AnUnreadableStateFileRestoresNothing)
{
    const QTemporaryDir folder;
    QDir().mkpath(folder.path() + "/State");
    QFile file(folder.path() + "/State/" + VantorEngine::kStateFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{ not json");
    file.close();
    Root root(folder.path(), "desktop", 1);
    EXPECT_FALSE(root.engine->isStateFileAttached());
    EXPECT_EQ(root.text("/Engine/VantorInitialized"), "Yes");
}

QJsonObject runRoot(const QString& userData)
{
    QProcess tool;
    tool.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), { "root", "--user-data", userData, "--json" });
    EXPECT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
}

TEST(EngineToolRoot, AFreshFolderLoadsNoConstants)
{
    const QTemporaryDir folder;
    const QJsonObject r = runRoot(folder.path());
    const QJsonArray log = r["log"].toArray();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].toString(),
        "No constants file was loaded from " + QDir(folder.path()).absolutePath() + "/Constants.txt");
    EXPECT_EQ(r["properties"].toObject()["/Engine/VantorInitialized"].toString(), "Yes");
    EXPECT_TRUE(r["constants"].toObject().isEmpty());
}

TEST(EngineToolRoot, AConstantsFileIsReadIntoTheStateTree)
{
    const QTemporaryDir folder;
    QFile file(folder.path() + "/Constants.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# tuning\n/Constants/Sync/Step 0.25\n/Constants/Name  two words \n");
    file.close();
    const QJsonObject r = runRoot(folder.path());
    const QJsonArray log = r["log"].toArray();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].toString().startsWith("Constants file loaded from ")) << log[0].toString().toStdString();
    EXPECT_EQ(r["constants"].toObject()["/Constants/Sync/Step"].toString(), "0.25");
    EXPECT_EQ(r["constants"].toObject()["/Constants/Name"].toString(), "two words");
}

} // namespace
