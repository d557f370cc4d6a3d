// The engine's build-up and the order of its audio block, over a real state
// map in a temporary user folder.
#include "enginehostsupport.h"

#include "engine/deck/deckcontrol.h"
#include "engine/deck/mastercontrol.h"
#include "engine/deck/trackdeckcontrolloadworker.h"
#include "engine/mixer/deckaudibletimecalculator.h"
#include "engine/preferences/locationcontrol.h"
#include "engine/sync/beatkeepercontrol.h"
#include "engine/sync/globalsynccontrol.h"
#include "engine/sync/silencecontrol.h"
#include "engine/sync/synccontrol.h"
#include "engine/timer/vantortimer.h"
#include "engine/vantoraudioinfo.h"
#include "engine/vantorengine.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"
#include "testsupport/threadnames.h"
#include "testsupport/waituntil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

class Host
{
public:
    Host(const QString& userData, const char* config, int decks, bool fxBanks = false)
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        enginetest::registerBasics(*map, config, std::to_string(decks));
        if (fxBanks)
            enginetest::configure(*map, "FxBanks", "True");
        map->registerProperty("/Client/SupportedFileTypes",
            StringListTranslator::createInitialStateCStr(0, 0, { ".mp3", ".wav" }, 0, false), true);
        enginetest::buildEngine(*this, userData);
    }
    ~Host()
    {
        if (engine)
            engine->setAudioInfo(nullptr);
        enginetest::shutDown(engine);
    }
    QString text(const std::string& path)
    {
        const ulvo::refptr<Property> p = map->findProperty(path);
        const ulvo::refptr<Translator> t = p ? p->translator() : ulvo::refptr<Translator>();
        return t ? t->string() : QStringLiteral("<none>");
    }
    QStringList list(const std::string& path)
    {
        const ulvo::refptr<Property> p = map->findProperty(path);
        const ulvo::refptr<Translator> t = p ? p->translator() : ulvo::refptr<Translator>();
        const auto* l = qobject_cast<StringListTranslator*>(t.get());
        return l ? l->getQStringList() : QStringList();
    }
    void block(int frames, bool inputOnly = false)
    {
        left.assign(static_cast<size_t>(frames), 0.0f);
        right.assign(static_cast<size_t>(frames), 0.0f);
        float* pair[2] = { left.data(), right.data() };
        float* none[2] = { nullptr, nullptr };
        float* channels[8] = {};
        engine->audio(inputOnly ? nullptr : pair, inputOnly ? nullptr : channels, none, none,
            inputOnly ? pair : nullptr, none, nullptr, frames);
    }

    ulvo::refptr<StateMap> map;
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<LocationControl> locations;
    std::unique_ptr<VantorTimer> timer;
    ulvo::refptr<VantorEngine> engine;
    std::vector<float> left, right;
};

// The configuration's name is read once a process, so each row runs in a
// process of its own.
bool hasFileTypes(const char* config, const QStringList& types)
{
    const QTemporaryDir folder;
    Host host(folder.path(), config, 2);
    host.engine->initEngine(nullptr, nullptr, nullptr, nullptr);
    std::fprintf(stderr, "%s\n", host.list("/Client/SupportedFileTypes").join(' ').toUtf8().constData());
    return host.list("/Client/SupportedFileTypes") == types;
}

// std::exit skips the destructors of locals: the folder goes before it.
void expectFileTypes(const char* config, const QStringList& types)
{
    std::exit(hasFileTypes(config, types) ? 0 : 1);
}

TEST(EngineBuildUp, PadSetFileTypesAreAddedOnlyForTheDjConfiguration)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row {
        const char* config;
        QStringList types;
    };
    const Row rows[] = {
        { "ULVODJ", { ".mp3", ".wav", ".jclipset", ".clipset", ".jdrumset", ".drumset" } },
        { "desktop", { ".mp3", ".wav" } },
        { "KS05", { ".mp3", ".wav" } },
    };
    for (const Row& row : rows)
        EXPECT_EXIT(expectFileTypes(row.config, row.types), testing::ExitedWithCode(0), "") << row.config;
}

TEST(EngineBuildUp, BuildsEveryControlAndStartsTheIdleTimerLast)
{
    struct Row {
        int decks;
        bool fxBanks;
        const char* deckCount;
    };
    const Row rows[] = { { 1, false, "1" }, { 4, false, "4" }, { 2, true, "2" } };
    for (const Row& row : rows) {
        const QTemporaryDir folder;
        Host host(folder.path(), "desktop", row.decks, row.fxBanks);
        EXPECT_EQ(host.engine->syncControl(), nullptr);
        EXPECT_FALSE(host.engine->isIdleTimerRunning());
        host.engine->initEngine(nullptr, nullptr, nullptr, nullptr);
        EXPECT_TRUE(host.engine->isInitialised());
        EXPECT_TRUE(host.engine->isIdleTimerRunning()) << "every 35 ms";
        EXPECT_EQ(host.text("/Engine/DeckCount"), row.deckCount);
        EXPECT_EQ(host.text("/Engine/NumQuickCues"), "8");
        EXPECT_EQ(host.engine->rack(0) != nullptr, row.fxBanks) << "racks only with effect banks";
        EXPECT_EQ(host.engine->rack(1) != nullptr, row.fxBanks);
        ASSERT_NE(host.engine->syncControl(), nullptr);
        EXPECT_TRUE(host.engine->syncControl()->isInitialized());
        EXPECT_EQ(host.engine->syncControl()->calculators().size(), static_cast<size_t>(row.decks));
        EXPECT_NE(host.engine->masterControl(), nullptr);
        EXPECT_NE(host.engine->beatKeeper(), nullptr);
        EXPECT_NE(host.engine->silenceControl(), nullptr);
        EXPECT_NE(host.engine->gigTimer(), nullptr);
        for (int d = 0; d < row.decks; ++d) {
            const ulvo::refptr<DeckControl> deck = host.engine->deckControl(d);
            ASSERT_NE(deck, nullptr);
            EXPECT_TRUE(deck->propertyFilterState());
            EXPECT_NE(deck->instantDoubleControl(), nullptr);
            EXPECT_EQ(deck->samplerate(), 44100.0f);
        }
        host.engine->stopIdleTimer();
        EXPECT_FALSE(host.engine->isIdleTimerRunning());
    }
}

TEST(EngineBuildUp, TheMasterTempoComesBackAfterARestartAndIsAppliedAgain)
{
    const QTemporaryDir folder;
    {
        Host first(folder.path(), "desktop", 2);
        first.engine->initEngine(nullptr, nullptr, nullptr, nullptr);
        EXPECT_DOUBLE_EQ(first.engine->masterControl()->masterTempo(), MasterControl::kDefaultTempo);
        first.engine->masterControl()->setMasterTempo(128.0);
        // The tempo reaches the property at the next engine tick.
        first.engine->idle();
    }
    Host second(folder.path(), "desktop", 2);
    second.engine->initEngine(nullptr, nullptr, nullptr, nullptr);
    EXPECT_NEAR(second.engine->masterControl()->masterTempo(), 128.0, 1e-3);
    EXPECT_EQ(second.text("/Engine/Master/MasterTempo"), "128.00");
    EXPECT_EQ(second.text("/Engine/Master/MasterTempoProxy"), "128.00");
    const ulvo::refptr<SyncControl> sync = second.engine->syncControl();
    EXPECT_NEAR(sync->globalSyncControl()->masterTempo(), 128.0, 1e-3);
    EXPECT_NEAR(sync->masterTempo(), 128.0, 1e-3) << "the clock runs at the saved tempo";
    // The hand-over at the next tick applies the same tempo again.
    second.engine->idle();
    EXPECT_EQ(second.text("/Engine/Master/MasterTempo"), "128.00");
    EXPECT_NEAR(sync->masterTempo(), 128.0, 1e-3);
}

TEST(EngineBuildUp, QuitPreparesTheDecksThenSync)
{
    const QTemporaryDir folder;
    Host host(folder.path(), "desktop", 2);
    host.engine->initEngine(nullptr, nullptr, nullptr, nullptr);
    auto* quit = qobject_cast<TwoStateTranslator*>(host.map->findProperty("/Client/Quit")->translator().get());
    ASSERT_NE(quit, nullptr);
    quit->toggle(true);
    EXPECT_TRUE(host.engine->deckControl(1)->isExitPrepared());
    EXPECT_TRUE(host.engine->syncControl()->hasQuit());
}

// A test or a tool may let the engine go without preparing its exit: its
// decks go with it, and so do their load threads, which would otherwise run
// on into the process's exit and now and then crash it there.
TEST(EngineBuildUp, AnEngineReleasedWithoutPreparingItsExitTakesItsDecksAndTheirThreadsWithIt)
{
    const std::string loadThread(TrackDeckControlLoadWorker::kThreadName);
    const int before = testsupport::threadsNamed(loadThread);
    const QTemporaryDir folder;
    Host host(folder.path(), "desktop", 4);
    host.engine->initEngine(nullptr, nullptr, nullptr, nullptr);
    std::vector<ulvo::weakptr<DeckControl>> decks;
    for (int d = 0; d < 4; ++d)
        decks.emplace_back(host.engine->deckControl(d));
    // A started thread takes its name on its own, a moment later.
    EXPECT_TRUE(testsupport::waitUntil([&] { return testsupport::threadsNamed(loadThread) >= before + 4; }))
        << "a load thread a deck";
    host.engine->setAudioInfo(nullptr);
    host.engine.reset();
    for (int d = 0; d < 4; ++d)
        ASSERT_TRUE(decks[static_cast<size_t>(d)].expired()) << "deck " << d + 1;
    // A joined thread may stay listed a moment longer.
    EXPECT_TRUE(testsupport::waitUntil([&] { return testsupport::threadsNamed(loadThread) == before; }))
        << testsupport::threadsNamed(loadThread) << " load threads left";
}

// Counts the audio-side deliveries of a deck's jumps.
struct JumpCounter {
    void onJump(JumpEvents::Jump*) { ++count; }
    int count = 0;
};

TEST(EngineBlock, AnInputOnlyBlockRunsOnlyTheMixer)
{
    const QTemporaryDir folder;
    Host host(folder.path(), "desktop", 2);
    host.engine->initEngine(nullptr, nullptr, nullptr, nullptr);
    JumpCounter counter;
    EventManager& events = host.engine->deckControl(0)->eventManager();
    events.subscribe(&counter, &JumpCounter::onJump, EventManager::Side::Audio);
    ASSERT_TRUE(events.scheduleEventForAudio(std::make_unique<JumpEvents::Jump>(4.0)));
    host.block(512, true);
    EXPECT_EQ(counter.count, 0) << "deck events stay queued";
    EXPECT_EQ(host.timer->engineTime(), 0.0) << "engine time does not move";
    EXPECT_EQ(host.engine->beatKeeper()->blockSteps(), 0u);
    EXPECT_EQ(host.engine->renderedBlocks(), 0u);
    host.block(512);
    EXPECT_EQ(counter.count, 1);
    EXPECT_NEAR(host.timer->engineTime(), 512.0 / 44100.0, 1e-12);
    EXPECT_EQ(host.engine->beatKeeper()->blockSteps(), 1u);
    EXPECT_EQ(host.engine->silenceControl()->silentFrames(), 512u) << "nothing plays";
    EXPECT_NEAR(host.engine->syncControl()->globalSyncControl()->globalSyncable()->time(), 512.0 / 44100.0, 1e-12);
    events.unsubscribe(&counter, &JumpCounter::onJump, EventManager::Side::Audio);
    host.engine->idle();
}

TEST(EngineBlock, TheLargestBlockOnlyGrows)
{
    const QTemporaryDir folder;
    Host host(folder.path(), "desktop", 1);
    host.engine->initEngine(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(host.engine->largestBlock(), VantorEngine::kInitialLargestBlock);
    VantorAudioInfo info;
    info.setSampleRate(48000);
    info.setBufferSize(256);
    host.engine->setAudioInfo(&info);
    host.engine->idle();
    EXPECT_EQ(host.engine->largestBlock(), 256u);
    EXPECT_EQ(host.engine->deckControl(0)->samplerate(), 48000.0f) << "the rate reaches the decks";
    host.block(512);
    EXPECT_EQ(host.engine->largestBlock(), 512u) << "a larger block prepares the mixer for it";
    host.engine->idle();
    EXPECT_EQ(host.engine->largestBlock(), 512u) << "a later 256 keeps 512";
    host.block(128);
    EXPECT_EQ(host.engine->largestBlock(), 512u);
    EXPECT_NEAR(host.timer->engineTime(), 640.0 / 48000.0, 1e-12);
}

TEST(EngineBlock, NothingRunsBeforeTheBuildUp)
{
    const QTemporaryDir folder;
    Host host(folder.path(), "desktop", 1);
    host.block(512);
    EXPECT_EQ(host.engine->renderedBlocks(), 0u);
    EXPECT_EQ(host.timer->engineTime(), 0.0);
    EXPECT_EQ(host.engine->largestBlock(), VantorEngine::kInitialLargestBlock);
}

} // namespace
