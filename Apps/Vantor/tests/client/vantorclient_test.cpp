#include "clienttestsupport.h"

#include "devices/ulvodevicehotplugger.h"
#include "devices/ulvodevicemanager.h"
#include "engine/deck/deckcontrol.h"
#include "playback/deck/trackdeck.h"
#include "engine/timer/vantortimer.h"
#include "engine/vantoraudioinfo.h"
#include "engine/vantorengine.h"

#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/librarytrack/librariantrackdatafactory.h"

#include "app/ProgressManager.h"
#include "librarian/database.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/databaseconnectionsqlitevfs.h"
#include "librarian/facade/librarian.h"
#include "ulvo/filefactory.h"

#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/twostatetranslator.h"

#include "testsupport/logcapture.h"
#include "testsupport/waituntil.h"

#include "ulvo/ownthreaddeleter.h"
#include "ulvo/realtimescope.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRunnable>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using clienttest::ClientRun;
using clienttest::DataHome;

int integerAt(const ClientRun& run, const char* path)
{
    return IntegerTranslator::getValueFromState(run.map->findProperty(path)->state());
}

bool switchAt(const ClientRun& run, const char* path)
{
    return TwoStateTranslator::getStateFromState(run.map->findProperty(path)->state());
}

int countMessages(const testsupport::LogCapture& capture, const QString& text)
{
    int count = 0;
    for (const auto& entry : capture.entries())
        count += entry.text.contains(text) ? 1 : 0;
    return count;
}

TEST(VantorClient, OffersTheDeviceOutputsAsPairs)
{
    DataHome home;
    struct Case {
        int channels;
        QStringList list;
    };
    for (const Case& c : { Case { 6, { "Audio Output 1/2", "Audio Output 3/4", "Audio Output 5/6" } },
             Case { 5, { "Audio Output 1/2", "Audio Output 3/4" } }, Case { 1, { "Audio Output 1" } } }) {
        ClientRun run(home, {}, c.channels);
        EXPECT_EQ(run.list("/Client/MasterOutput")->getQStringList(), c.list) << c.channels;
        EXPECT_EQ(run.list("/Client/CueOutput")->getQStringList(), c.list) << c.channels;
        EXPECT_EQ(run.client->outputChannelList(), c.list);
    }
}

TEST(VantorClient, FollowsADeviceChangeAndPutsTheCueOnTheSecondPair)
{
    DataHome home;
    ClientRun run(home, { { "CueChannel", "true" } }, 2);
    run.addDevice("Six Outputs", 6);
    run.choose("/Host/AudioDevices", QStringLiteral("Six Outputs"));
    EXPECT_EQ(run.list("/Client/MasterOutput")->numStrings(), 3);
    EXPECT_EQ(run.list("/Client/CueOutput")->currentIdx(), 1);
    EXPECT_EQ(run.client->routingChoices().cuePair.load(), 1);

    // The same device again rebuilds nothing: the choice made stays.
    run.choose("/Client/MasterOutput", QStringLiteral("Audio Output 5/6"));
    EXPECT_EQ(run.client->routingChoices().masterPair.load(), 2);
    run.map->sendStateReplace(run.map->findProperty("/Host/AudioDevices").get(),
        StringListTranslator::createInitialState(0, 0, QStringList { "Six Outputs", "Null Output" }, 0, false));
    EXPECT_EQ(run.list("/Client/MasterOutput")->currentIdx(), 2);

    // A device change keeps the main choice when the new device offers it.
    run.addDevice("Eight Outputs", 8);
    run.choose("/Host/AudioDevices", QStringLiteral("Eight Outputs"));
    EXPECT_EQ(run.list("/Client/MasterOutput")->string(), QStringLiteral("Audio Output 5/6"));
    run.addDevice("No Outputs", 0);
    run.choose("/Host/AudioDevices", QStringLiteral("No Outputs"));
    EXPECT_EQ(run.list("/Client/MasterOutput")->getQStringList(), QStringList { "No Output channels available" });
    EXPECT_EQ(run.list("/Client/MasterOutput")->currentIdx(), 0);
}

TEST(VantorClient, RendersEveryBlockThroughTheEngineWithoutAllocating)
{
    DataHome home;
    ClientRun run(home, { { "NumberOfDecks", "4" }, { "ZoneOut", "true" } }, 8);
    ASSERT_TRUE(run.client->engine());
    run.device()->renderOffline(1); // the first block settles the sample rate
    const std::uint64_t before = run.client->engine()->renderedBlocks();
    ulvo::RealtimeScope scope;
    run.device()->renderOffline(4);
    const ulvo::RealtimeScope::Counts counts = scope.counts();
    EXPECT_EQ(run.client->engine()->renderedBlocks(), before + 4);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.lockWaits << " lock waits";
    }
    EXPECT_EQ(run.client->engine()->audioInfo(), run.client->audioInfo());
    EXPECT_EQ(run.client->audioInfo()->sampleRate(), 44100u);

    // The zone-output switch reaches the routing choices.
    run.map->findProperty("/Client/Librarian/ZoneOut/Active")
        ->replace(TwoStateTranslator::createInitialState(true, false, "Off", "On", false), true);
    EXPECT_TRUE(run.client->routingChoices().zoneOutActive.load());
}

TEST(VantorClient, ZeroOrNonNumericSampleRatesBecomeTheSafeRate)
{
    DataHome home;
    ClientRun run(home);
    const ulvo::refptr<Property> rates = run.map->findProperty("/Host/AudioDeviceSampleRates");
    for (const char* text : { "0", "fast", "" }) {
        run.client->audioInfo()->setSampleRate(1);
        run.map->sendStateReplace(
            rates.get(), StringListTranslator::createInitialState(0, 0, QStringList { text }, 0, false));
        EXPECT_EQ(run.client->audioInfo()->sampleRate(), VantorClient::kSafeSampleRate) << text;
    }
    run.map->sendStateReplace(
        rates.get(), StringListTranslator::createInitialState(0, 0, QStringList { "48000" }, 0, false));
    EXPECT_EQ(run.client->audioInfo()->sampleRate(), 48000u);

    EXPECT_TRUE(run.client->sampleRateChanged(0));
    EXPECT_EQ(run.client->audioInfo()->sampleRate(), VantorClient::kSafeSampleRate);
    run.client->setSafeSampleRateAndBufferSize(0, 512);
    EXPECT_EQ(run.client->audioInfo()->sampleRate(), VantorClient::kSafeSampleRate);
    EXPECT_EQ(run.client->audioInfo()->bufferSize(), 512u);
}

TEST(VantorClient, TheConfigurationChoosesTheDeviceRatesAndBlockSize)
{
    DataHome home;
    ClientRun run(home, { { "SampleRate", "48000" }, { "DefaultBufferSize", "512" }, { "UpsamplingRate", "96000" } });
    EXPECT_EQ(run.list("/Host/AudioDeviceSampleRates")->string(), QStringLiteral("48000"));
    EXPECT_EQ(run.list("/Host/AudioDeviceBufferSizes")->string(), QStringLiteral("512"));
    // The combined device offers no upsampling rate, so none is chosen.
    EXPECT_TRUE(run.list("/Host/AudioDeviceUpSampleRates")->getQStringList().isEmpty());
    EXPECT_EQ(run.list("/Host/AudioDeviceUpSampleRates")->string(), QString());
    EXPECT_EQ(run.client->audioInfo()->sampleRate(), 48000u);
    run.device()->renderOffline(1);
    EXPECT_EQ(run.device()->sampleRate(), 48000u);
    EXPECT_EQ(run.client->audioInfo()->sampleRate(), 48000u);
}

TEST(VantorClient, TakesTheHostsBufferSizeUpToItsMaximum)
{
    struct Case {
        const char* text;
        unsigned expected;
    };
    for (const Case& c : { Case { "256", 256 }, Case { "4096", ulvoHost::kMaxFrames }, Case { "lots", 1024 } }) {
        DataHome home;
        const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
        map->captureIdleThreadId();
        const ulvo::refptr<ulvoHost> host(new ulvoHost({}, map.get(), false, true));
        host->init(QStringLiteral("1.3.3"));
        map->sendStateReplace(map->findProperty("/Host/AudioDeviceBufferSizes").get(),
            StringListTranslator::createInitialState(0, 0, QStringList { c.text }, 0, false));
        const ulvo::refptr<VantorClient> client(
            new VantorClient(host.get(), map.get(), host->deviceManager(), nullptr, nullptr));
        client->init(nullptr);
        EXPECT_EQ(client->audioInfo()->bufferSize(), c.expected) << c.text;
        client->prepareExit();
    }
}

TEST(VantorClient, LibraryMigrationsShowOnTheStartUpProgressUntilItIsOver)
{
    DataHome home;
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    const ulvo::refptr<ulvoHost> host(new ulvoHost({}, map.get(), false, true));
    host->init(QStringLiteral("1.3.3"));
    ProgressManager progress;
    progress.setProgress(0.5f, QStringLiteral("Initializing Client"));
    const ulvo::refptr<VantorClient> client(
        new VantorClient(host.get(), map.get(), host->deviceManager(), nullptr, nullptr));
    client->init(&progress);

    QTemporaryDir folder;
    const auto fileSystem = std::make_shared<librarian::DatabaseConnectionSqliteVFS>(
        &librarianLogCallback, std::make_shared<ulvoFileFactory>(false));
    const std::shared_ptr<librarian::Database> database
        = librarian::Database::create(&librarianLogCallback, folder.path().toStdString(), fileSystem, true,
            librarian::DatabaseConnectionInterface::kConnectionTypeSqlite, librarian::NormalDatabase);
    ASSERT_TRUE(database);
    client->librarian()->notifyMigrationOverallProgress(*database, 0.3f);
    EXPECT_EQ(progress.getStatusMsg(), "Migrating Database to latest version");
    EXPECT_EQ(progress.getProgress(), 0.5f);

    // Start-up is over: the progress display goes and so do the reports.
    progress.setStatusMsg(QStringLiteral("Complete"));
    client->detachStartupProgress();
    client->librarian()->notifyMigrationOverallProgress(*database, 0.6f);
    EXPECT_EQ(progress.getStatusMsg(), "Complete");
    client->prepareExit();
}

TEST(VantorClient, DoesItsIdleWorkOnEveryTwentySecondTick)
{
    DataHome home;
    ClientRun run(home);
    run.client->setResidentMemoryReader([] { return std::int64_t(700) << 20; });
    for (int tick = 1; tick <= 21; ++tick)
        run.client->idle();
    EXPECT_EQ(integerAt(run, "/Client/MemoryUsed"), 0);
    EXPECT_EQ(run.client->idleTicks(), 21);
    run.client->idle();
    EXPECT_EQ(integerAt(run, "/Client/MemoryUsed"), 700);
    EXPECT_EQ(integerAt(run, "/Client/MemoryPeak"), 700);
    EXPECT_EQ(run.client->idleTicks(), 0);
}

TEST(VantorClient, WarnsOfMemoryOnNewPeaksAboveTheThreshold)
{
    DataHome home;
    ClientRun run(home);
    std::int64_t mebibytes = 1400;
    run.client->setResidentMemoryReader([&] { return mebibytes << 20; });
    testsupport::LogCapture capture;
    const QString warning = QStringLiteral("MEMORY WARNING: Memory exceeded a Threshold; Current:");
    struct Step {
        std::int64_t size;
        int warnings;
        int threshold;
    };
    for (const Step& step :
        { Step { 1400, 0, 1500 }, Step { 1650, 1, 1600 }, Step { 1650, 1, 1600 }, Step { 1660, 2, 1700 } }) {
        mebibytes = step.size;
        run.client->updateMemoryMetrics();
        EXPECT_EQ(countMessages(capture, warning), step.warnings) << step.size;
        EXPECT_EQ(run.client->memoryWarningThreshold(), step.threshold) << step.size;
    }
    // A failed reading reports 0 and keeps the peak.
    run.client->setResidentMemoryReader([] { return std::int64_t(-1); });
    run.client->updateMemoryMetrics();
    EXPECT_EQ(integerAt(run, "/Client/MemoryUsed"), 0);
    EXPECT_EQ(integerAt(run, "/Client/MemoryPeak"), 1660);
}

TEST(VantorClient, ReadsItsOwnResidentMemory)
{
    const std::int64_t bytes = VantorClient::residentMemoryFromProc();
    EXPECT_GT(bytes, 1 << 20);
}

TEST(VantorClient, DateFormatsFollowTheLocalesOrderOfDayAndMonth)
{
    EXPECT_EQ(VantorClient::dateFormatForShortFormat(QStringLiteral("M/d/yy")), "%m/%d/%Y");
    EXPECT_EQ(VantorClient::dateFormatForShortFormat(QStringLiteral("dd.MM.yy")), "%d/%m/%Y");
    EXPECT_EQ(VantorClient::dateFormatForShortFormat(QStringLiteral("yyyy-MM")), "%d/%m/%Y");
    EXPECT_EQ(VantorClient::dateFormatForShortFormat(QStringLiteral("yy/M/D")), "%d/%m/%Y");

    DataHome home;
    ClientRun run(home);
    const std::string date = run.client->librarian()->getDateFormatString();
    EXPECT_TRUE(date == "%d/%m/%Y" || date == "%m/%d/%Y") << date;
    EXPECT_EQ(run.client->librarian()->getTimeAndDateFormatString(), date + " %H:%M:%S");
}

TEST(VantorClient, PageCacheSizeFromTheArguments)
{
    struct Case {
        QStringList arguments;
        std::uint64_t size;
    };
    for (const Case& c : { Case { { "Solvane", "-pagecachesize", "1048576" }, 1048576 },
             Case { { "Solvane", "-pagecachesize", "0" }, VantorClient::kDefaultPageCacheSize },
             Case { { "Solvane", "-pagecachesize", "big" }, VantorClient::kDefaultPageCacheSize },
             Case { { "Solvane", "-pagecachesize" }, VantorClient::kDefaultPageCacheSize },
             Case { { "Solvane", "-PageCacheSize", "4096" }, VantorClient::kDefaultPageCacheSize } })
        EXPECT_EQ(VantorClient::pageCacheSize(c.arguments), c.size) << qPrintable(c.arguments.join(' '));
}

TEST(VantorClient, SwitchesFromTheArguments)
{
    const VantorClientSwitches none = VantorClientSwitches::fromArguments({ "Solvane" });
    EXPECT_TRUE(none.trackDecks.stretchingAllowed);
    EXPECT_FALSE(none.analysis.onlyOneAnalyzer);
    EXPECT_FALSE(none.analysis.discardAnalyzerOutput);
    EXPECT_FALSE(none.analysis.discoveryPort);
    EXPECT_TRUE(none.analysis.analyzerPath.isEmpty()) << "the analyser program is looked up";

    const VantorClientSwitches all = VantorClientSwitches::fromArguments({ "Solvane", "-disableElastiqueOnTrackDeck",
        "-onlyOneAnalyzer", "-noAnalyzerOutput", "-discoPort", "7777", "-discoPort", "8888" });
    EXPECT_FALSE(all.trackDecks.stretchingAllowed);
    EXPECT_TRUE(all.analysis.onlyOneAnalyzer);
    EXPECT_TRUE(all.analysis.discardAnalyzerOutput);
    EXPECT_EQ(all.analysis.discoveryPort, QStringLiteral("7777"));
    EXPECT_EQ(VantorClientSwitches::fromArguments({ "Solvane", "-discoPort", "many" }).analysis.discoveryPort,
        QStringLiteral("many"))
        << "handed on as given";

    const VantorClientSwitches near = VantorClientSwitches::fromArguments(
        { "Solvane", "-disableElastiqueOnTrackDeckX", "-OnlyOneAnalyzer", "-noAnalyzerOutput=1", "-x", "-discoPort" });
    EXPECT_TRUE(near.trackDecks.stretchingAllowed) << "a whole argument only";
    EXPECT_FALSE(near.analysis.onlyOneAnalyzer);
    EXPECT_FALSE(near.analysis.discardAnalyzerOutput);
    EXPECT_FALSE(near.analysis.discoveryPort) << "without a value nothing is handed on";
}

// The switches reach what the client builds: every track deck of the engine
// is built not to stretch, and the analysis manager starts one analyser.
TEST(VantorClient, BuildsTheTrackDecksAndTheAnalysersWithItsSwitches)
{
    DataHome home;
    ClientRun run(home, { { "NumberOfDecks", "4" } }, 2,
        VantorClientSwitches::fromArguments({ "Solvane", "-disableElastiqueOnTrackDeck", "-onlyOneAnalyzer" }));
    ASSERT_TRUE(run.client->engine());
    for (int d = 0; d < VantorEngine::kReachableDecks; ++d) {
        const ulvo::refptr<DeckControl> deck = run.client->engine()->deckControl(d);
        ASSERT_TRUE(deck && deck->trackDeckControl()) << d;
        EXPECT_FALSE(deck->trackDeckControl()->trackDeck()->stretchingAllowed()) << d;
    }
    const auto analysisOf = [](const ClientRun& client) {
        const auto* factory
            = dynamic_cast<LibrarianTrackDataFactory*>(client.client->engine()->trackDataFactory().get());
        return factory ? factory->analysisManager() : nullptr;
    };
    ASSERT_TRUE(analysisOf(run));
    const bool analyzerBuilt = !analysisOf(run)->analyzerApplicationPath().isEmpty();
    const int started = analysisOf(run)->startedProcessCount();
    run.end();

    ClientRun usual(home, { { "NumberOfDecks", "4" } });
    const ulvo::refptr<DeckControl> deck = usual.client->engine()->deckControl(0);
    ASSERT_TRUE(deck && deck->trackDeckControl());
    EXPECT_TRUE(deck->trackDeckControl()->trackDeck()->stretchingAllowed());
    ASSERT_TRUE(analysisOf(usual));
    if (!analyzerBuilt)
        GTEST_SKIP() << "the analyser program is not built";
    EXPECT_EQ(started, 1);
    EXPECT_GT(analysisOf(usual)->startedProcessCount(), 1);
}

TEST(VantorClient, RegistersItsPropertiesUnderClient)
{
    DataHome home;
    ClientRun run(home);
    for (const char* path : { "/Client/Quit", "/Client/MasterOutput", "/Client/CueOutput", "/Client/MemoryUsed",
             "/Client/MemoryPeak", "/Client/Shift", "/Client/SupportedFileTypes", "/Client/EnablePageCacheStatistics",
             "/Client/PageCacheStatistics", "/Client/Preferences/TempoMinLimit", "/Client/Preferences/TempoMaxLimit",
             "/Client/Locations/StatePath" })
        EXPECT_TRUE(run.map->findProperty(path)) << path;
    EXPECT_TRUE(run.list("/Client/SupportedFileTypes")->getQStringList().contains(QStringLiteral(".mp3")));
    EXPECT_EQ(
        QDir::cleanPath(locationDirectory(run.map.get(), QStringLiteral("StatePath")).path()), home.stateFolder());
    EXPECT_TRUE(locationDirectory(run.map.get(), QStringLiteral("Nowhere")).path().isEmpty()
        || locationDirectory(run.map.get(), QStringLiteral("Nowhere")).path() == QLatin1String("."));
    EXPECT_FALSE(switchAt(run, "/Client/Quit"));
    EXPECT_NE(run.client->librarian()->getCurrentPlayedIndicator(), 0);
}

TEST(VantorClient, SavesItsStateAtExitAndRestoresIt)
{
    DataHome home;
    {
        ClientRun run(home, {}, 4);
        run.choose("/Client/MasterOutput", QStringLiteral("Audio Output 3/4"));
        run.map->findProperty("/Client/EnablePageCacheStatistics")
            ->replace(TwoStateTranslator::createInitialState(true, false, "OFF", "ON", false), true);
        run.map->findProperty("/Client/Shift")
            ->replace(TwoStateTranslator::createInitialState(true, false, "NotPressed", "Pressed", false), true);
    }
    ASSERT_TRUE(QFile::exists(home.stateFile()));
    ClientRun restored(home, {}, 4);
    EXPECT_EQ(restored.list("/Client/MasterOutput")->string(), QStringLiteral("Audio Output 3/4"));
    EXPECT_EQ(restored.client->routingChoices().masterPair.load(), 1);
    EXPECT_TRUE(switchAt(restored, "/Client/EnablePageCacheStatistics"));
    EXPECT_FALSE(switchAt(restored, "/Client/Shift"));
    EXPECT_EQ(integerAt(restored, "/Client/MemoryUsed"), 0);
}

TEST(VantorClient, ACorruptStateFileGivesTheInitialValuesAndAWarning)
{
    DataHome home;
    QDir().mkpath(home.stateFolder());
    QFile file(home.stateFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"info\": {\"version\": \"1.3.3\"}, \"data\": {\"Client\": [");
    file.close();
    testsupport::LogCapture capture;
    ClientRun run(home, {}, 4);
    EXPECT_EQ(run.list("/Client/MasterOutput")->currentIdx(), 0);
    EXPECT_FALSE(switchAt(run, "/Client/EnablePageCacheStatistics"));
    EXPECT_GE(countMessages(capture, QStringLiteral("client state could not be read")), 1);
}

TEST(VantorClient, AStateFolderThatCannotBeWrittenWarnsAndLosesNothingElse)
{
    DataHome home;
    // A file where the state folder belongs: nothing can be written there,
    // whoever runs the test.
    QDir().mkpath(home.userDataFolder());
    QFile blocker(home.stateFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    testsupport::LogCapture capture;
    {
        ClientRun run(home);
        EXPECT_EQ(run.list("/Client/MasterOutput")->currentIdx(), 0);
    }
    EXPECT_FALSE(QFileInfo(home.stateFolder()).isDir());
    EXPECT_GE(countMessages(capture, QStringLiteral("Could not save the client state")), 1);
}

TEST(VantorClient, ShutDownRunsQueuedLibrarySavesBeforeSavingItsState)
{
    DataHome home;
    std::atomic<int> saves { 0 };
    {
        ClientRun run(home);
        QThreadPool* pool = AsynchronousLibrarianRunner::getSavePool();
        for (int i = 0; i < 8; ++i)
            pool->start(QRunnable::create([&saves] {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                saves.fetch_add(1);
            }));
    }
    EXPECT_EQ(saves.load(), 8);
    EXPECT_TRUE(QFile::exists(home.stateFile()));
}

// After the main loop has ended, an object whose last reference a pool
// thread lets go still dies on the main thread, before the client is gone.
TEST(VantorClient, ShutDownDeletesWhatThePoolsLetGoOnTheMainThread)
{
    DataHome home;
    std::atomic<bool> started { false };
    std::atomic<QThread*> diedOn { nullptr };
    {
        ClientRun run(home);
        std::shared_ptr<QObject> shared = ulvo::makeOwnThreadShared<QObject>();
        QObject::connect(
            shared.get(), &QObject::destroyed, shared.get(), [&] { diedOn = QThread::currentThread(); },
            Qt::DirectConnection);
        AsynchronousLibrarianRunner::getSavePool()->start(
            QRunnable::create([&started, held = std::move(shared)]() mutable {
                started = true;
                held.reset();
            }));
        // The last reference goes on the pool thread, not with a dropped task.
        ASSERT_TRUE(testsupport::waitUntil([&] { return started.load(); }));
        run.end();
        EXPECT_EQ(diedOn.load(), QThread::currentThread());
    }
}

TEST(VantorClient, StartsWithTheTempoLimitsOfThePreferences)
{
    DataHome home;
    ClientRun run(home);
    for (const auto& [path, bpm] : { std::pair<const char*, float> { "/Client/Preferences/TempoMinLimit", 30.0f },
             std::pair<const char*, float> { "/Client/Preferences/TempoMaxLimit", 250.0f } }) {
        const ulvo::refptr<Translator> translator = run.map->findProperty(path)->translator();
        ASSERT_TRUE(translator) << path;
        const auto* limit = qobject_cast<NormalizedFloatTranslator*>(translator.get());
        ASSERT_TRUE(limit) << path;
        EXPECT_NEAR(limit->unnormalized(), bpm, 0.01f) << path;
    }
}

TEST(VantorClient, LogsTheLibrariansMessagesInItsCategory)
{
    testsupport::LogCapture capture;
    librarianLogCallback(librarian::LoggingObject::Warning, "Database", "locked");
    librarianLogCallback(librarian::LoggingObject::Debug, "Database", "quiet"); // debug is off by default
    librarianLogCallback(static_cast<librarian::LoggingObject::Level>(9), "Database", "ignored");
    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, QtWarningMsg);
    EXPECT_EQ(entries[0].category, QStringLiteral("ulvo.vantor.librarian"));
    EXPECT_EQ(entries[0].text, QStringLiteral("( Database ) locked"));
}

// Console and player configurations (and the shipped desktop one) take FAT32
// and exFAT drives only; other desktop configurations take every drive.
TEST(VantorClient, EmbeddedConfigurationsTakeOnlyFatAndExFatDrives)
{
    {
        DataHome home;
        ClientRun desktop(home);
        EXPECT_EQ(desktop.host->deviceManager()->hotPlugger()->supportedFileSystemTypes(), 0u);
    }
    DataHome home;
    ClientRun console(home, { { "Console", "true" } });
    EXPECT_EQ(console.host->deviceManager()->hotPlugger()->supportedFileSystemTypes(),
        unsigned(ulvoDeviceHotPlugger::kFat32AndExFat));
}

} // namespace
