// The analysis manager with real analyser processes: a scripted analyser
// plays, for each request, the script in the file it is asked to analyse.
#include "testsupport/besideprogram.h"
#include "library/analysislink/analysismanager.h"

#include "trackdata/analysisprotocol/offlineanalysisprotocol.h"

#include "analysislink/linktestsupport.h"

#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"

#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

#include <sys/types.h>

using namespace analysislinktest;
namespace protocol = ulvoOfflineAnalysisProtocol;

namespace
{

class AnalysisManagerTest : public ::testing::Test
{
protected:
    std::unique_ptr<AnalysisManager> makeManager(int analyzers, AnalysisManager::Setup setup = {},
        int restartsPerMinute = AnalysisManager::kRestartsPerMinute,
        const QString& program = testsupport::besideProgram(ULVO_SCRIPTED_ANALYZER_PATH))
    {
        setup.analyzerPath = program;
        setup.restartsPerMinute = restartsPerMinute;
        return std::make_unique<AnalysisManager>(analyzers, setup);
    }

    // Waits until `count` analysers said hello and wait for work.
    static void awaitIdle(const AnalysisManager& manager, int count)
    {
        ASSERT_TRUE(pumpUntil([&]() { return manager.idleAnalyzerCount() == count; }))
            << manager.idleAnalyzerCount() << " idle";
    }

    // A script file; its path is what the analyser is asked to analyse.
    QString script(const QString& name, const QStringList& lines)
    {
        return m_folder.write(name, lines.join('\n').toUtf8());
    }

    QPointer<AnalysisJob> analyze(AnalysisManager& manager, const QString& path, JobRecord& into)
    {
        const QPointer<AnalysisJob> job = manager.analyze(path, AnalysisPreferences());
        record(job, into, &m_context);
        return job;
    }

    static qint64 readPid(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : -1;
    }

    // Runs the rogue client script against the manager; returns what it printed.
    QByteArray runRogue(const AnalysisManager& manager, const QString& mode)
    {
        const QString code = QStringLiteral(R"(
import socket, struct, sys, zlib
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
if sys.argv[2] == "hello":
    token = bytes(range(16))
    s.sendall(struct.pack("<iiqII", 0, 13, 16, zlib.crc32(token), 0) + token)
elif sys.argv[2] == "garbage":
    s.sendall(b"GET / HTTP/1.0\r\n\r\n" * 4)
s.settimeout(60)
received = b""
while True:
    try:
        data = s.recv(4096)
    except (ConnectionResetError, socket.timeout):
        break
    if not data:
        break
    received += data
print(len(received))
)");
        QProcess rogue;
        rogue.start("/usr/bin/python3", { "-c", code, QString::number(manager.serverPort()), mode });
        EXPECT_TRUE(rogue.waitForStarted(30000));
        EXPECT_TRUE(pumpUntil([&]() { return rogue.state() == QProcess::NotRunning; }));
        return rogue.readAllStandardOutput().trimmed();
    }

    testsupport::TempFolder m_folder;
    QObject m_context;
};

} // namespace

TEST_F(AnalysisManagerTest, AFinishedAnalysisReportsItsMessagesInOrder)
{
    const auto manager = makeManager(1);
    JobRecord job;
    analyze(*manager,
        script("a",
            { "progress 0.3", "started", "progress 0.5", "message 4 aa01", "message 5 bb", "message 6 cc",
                "message 7 dd", "progress 1", "finished 120.5" }),
        job);
    ASSERT_TRUE(pumpUntil([&]() { return job.ended(); }));
    EXPECT_EQ(job.events, QStringList({ "started", "finished" }));
    EXPECT_EQ(job.progress, QList<double>({ 0.5, 1.0 }));
    EXPECT_EQ(job.beatChunks, QByteArrayList({ QByteArray::fromHex("aa01") }));
    EXPECT_EQ(job.trackChunks, QByteArrayList({ QByteArray::fromHex("bb") }));
    EXPECT_EQ(job.overviewChunks, QByteArrayList({ QByteArray::fromHex("cc") }));
    EXPECT_EQ(job.highResolutionChunks, QByteArrayList({ QByteArray::fromHex("dd") }));
    EXPECT_EQ(job.bpm, 120.5);
    EXPECT_TRUE(pumpUntil([&]() { return manager->idleAnalyzerCount() == 1 && manager->activeJobCount() == 0; }));
}

TEST_F(AnalysisManagerTest, QueuedJobsStartOnTheTickInQueueOrderAsAnalysersFree)
{
    const auto manager = makeManager(2);
    awaitIdle(*manager, 2);
    JobRecord first, second, third;
    const QPointer<AnalysisJob> firstJob
        = analyze(*manager, script("1", { "started", "await-stop", "stopped" }), first);
    analyze(*manager, script("2", { "started", "await-stop", "stopped" }), second);
    analyze(*manager, script("3", { "started", "finished 90" }), third);
    // The queue is filled by a queued call; dispatch waits for the timer.
    QCoreApplication::sendPostedEvents(manager.get(), QEvent::MetaCall);
    EXPECT_EQ(manager->queuedJobCount(), 3);
    EXPECT_EQ(manager->activeJobCount(), 0);

    ASSERT_TRUE(pumpUntil([&]() { return first.events.contains("started") && second.events.contains("started"); }));
    EXPECT_EQ(manager->queuedJobCount(), 1);
    EXPECT_TRUE(third.events.isEmpty());
    ASSERT_TRUE(firstJob);
    EXPECT_EQ(firstJob->filePath(), m_folder.file("1"));

    manager->stopAnalysis(m_folder.file("1"));
    ASSERT_TRUE(pumpUntil([&]() { return third.ended(); }));
    EXPECT_EQ(first.events, QStringList({ "started", "stopped" }));
    EXPECT_EQ(third.events, QStringList({ "started", "finished" }));
    EXPECT_TRUE(second.events == QStringList({ "started" }));
}

TEST_F(AnalysisManagerTest, StoppingAQueuedJobEndsItWithoutAnAnalyser)
{
    const auto manager = makeManager(1);
    JobRecord job;
    analyze(*manager, script("q", { "started", "finished 1" }), job);
    QCoreApplication::sendPostedEvents(manager.get(), QEvent::MetaCall);
    manager->stopAnalysis(m_folder.file("q"));
    EXPECT_EQ(job.events, QStringList({ "stopped" }));
    EXPECT_EQ(manager->queuedJobCount(), 0);
}

TEST_F(AnalysisManagerTest, EachStopOfAPathStopsTheNextRunningJobForIt)
{
    const auto manager = makeManager(2);
    awaitIdle(*manager, 2);
    const QString path = script("same", { "started", "await-stop", "stopped" });
    JobRecord first, second;
    const QPointer<AnalysisJob> firstJob = analyze(*manager, path, first);
    const QPointer<AnalysisJob> secondJob = analyze(*manager, path, second);
    ASSERT_TRUE(pumpUntil([&]() { return first.events.contains("started") && second.events.contains("started"); }));

    manager->stopAnalysis(path);
    EXPECT_TRUE(firstJob->isStopping());
    EXPECT_FALSE(secondJob->isStopping());
    manager->stopAnalysis(path);
    EXPECT_TRUE(secondJob->isStopping());
    ASSERT_TRUE(pumpUntil([&]() { return first.ended() && second.ended(); }));
    EXPECT_EQ(first.events.last(), "stopped");
    EXPECT_EQ(second.events.last(), "stopped");
}

TEST_F(AnalysisManagerTest, AStopFromAnotherThreadArrivesQueued)
{
    const auto manager = makeManager(1);
    awaitIdle(*manager, 1);
    JobRecord job;
    analyze(*manager, script("t", { "started", "await-stop", "stopped" }), job);
    ASSERT_TRUE(pumpUntil([&]() { return job.events.contains("started"); }));
    std::thread([&]() { manager->stopAnalysis(m_folder.file("t")); }).join();
    ASSERT_TRUE(pumpUntil([&]() { return job.ended(); }));
    EXPECT_EQ(job.events, QStringList({ "started", "stopped" }));
}

TEST_F(AnalysisManagerTest, AnAnalyserErrorFreesTheAnalyserForTheNextJob)
{
    const auto manager = makeManager(1);
    JobRecord failing, next;
    analyze(*manager, script("bad", { "started", "error cannot read it" }), failing);
    analyze(*manager, script("good", { "started", "finished 99" }), next);
    ASSERT_TRUE(pumpUntil([&]() { return next.ended(); }));
    EXPECT_EQ(failing.events, QStringList({ "started", "error" }));
    EXPECT_EQ(failing.error, AnalysisJob::AnalyzerError);
    EXPECT_EQ(failing.errorText, "cannot read it");
    EXPECT_EQ(next.bpm, 99.0);
    EXPECT_EQ(manager->startedProcessCount(), 1);
}

TEST_F(AnalysisManagerTest, ShortPayloadsAreDroppedAndAFinishWithoutTempoFails)
{
    const auto manager = makeManager(1);
    JobRecord job;
    testsupport::LogCapture log;
    analyze(*manager, script("short", { "started", "message 3 0000", "progress 0.5", "message 10 00000000" }), job);
    ASSERT_TRUE(pumpUntil([&]() { return job.ended(); }));
    EXPECT_EQ(job.progress, QList<double>({ 0.5 }));
    EXPECT_EQ(job.events, QStringList({ "started", "error" }));
    EXPECT_EQ(job.error, AnalysisJob::AnalyzerError);
    EXPECT_TRUE(log.contains("progress message of 2 bytes dropped"));
    EXPECT_TRUE(log.contains("finished message of 4 bytes dropped"));
    EXPECT_TRUE(pumpUntil([&]() { return manager->idleAnalyzerCount() == 1; }));
}

TEST_F(AnalysisManagerTest, AnImpossibleLengthClosesTheConnectionAndTheAnalyserIsReplaced)
{
    const auto manager = makeManager(1);
    JobRecord job, next;
    protocol::MessageHeader header;
    header.command = protocol::kBeatDataChunk;
    header.payloadLength = -5;
    const QByteArray bytes(reinterpret_cast<const char*>(&header), sizeof header);
    analyze(*manager, script("negative", { "started", "raw " + QString::fromLatin1(bytes.toHex()), "hang" }), job);
    analyze(*manager, script("after", { "started", "finished 100" }), next);
    ASSERT_TRUE(pumpUntil([&]() { return next.ended(); }));
    EXPECT_EQ(job.events, QStringList({ "started", "error" }));
    EXPECT_EQ(job.error, AnalysisJob::SocketError);
    EXPECT_EQ(next.events, QStringList({ "started", "finished" }));
    EXPECT_EQ(manager->startedProcessCount(), 2);
}

TEST_F(AnalysisManagerTest, AKilledBusyAnalyserFailsItsJobAndIsReplaced)
{
    const auto manager = makeManager(1);
    const QString pidFile = m_folder.file("pid");
    JobRecord busy, queued;
    analyze(*manager, script("busy", { "pid " + pidFile, "started", "hang" }), busy);
    analyze(*manager, script("queued", { "started", "finished 128" }), queued);
    ASSERT_TRUE(pumpUntil([&]() { return busy.events.contains("started"); }));
    const qint64 pid = readPid(pidFile);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);

    ASSERT_TRUE(pumpUntil([&]() { return queued.ended(); }));
    EXPECT_EQ(busy.events, QStringList({ "started", "error" }));
    EXPECT_EQ(busy.error, AnalysisJob::SocketError);
    EXPECT_EQ(queued.bpm, 128.0);
    EXPECT_EQ(manager->startedProcessCount(), 2);
    EXPECT_FALSE(manager->analyzerProcessIds().contains(pid));
}

TEST_F(AnalysisManagerTest, ALostIdleAnalyserIsReplaced)
{
    const auto manager = makeManager(1);
    awaitIdle(*manager, 1);
    const QList<qint64> before = manager->analyzerProcessIds();
    ASSERT_EQ(before.size(), 1);
    ASSERT_EQ(::kill(static_cast<pid_t>(before.first()), SIGKILL), 0);
    ASSERT_TRUE(pumpUntil([&]() { return manager->startedProcessCount() == 2; }));
    awaitIdle(*manager, 1);
    EXPECT_NE(manager->analyzerProcessIds(), before);
}

TEST_F(AnalysisManagerTest, WhenRestartsAreSpentWaitingAndNewJobsFail)
{
    const auto manager = makeManager(1, {}, 0);
    JobRecord dying, waiting, later;
    analyze(*manager, script("dies", { "started", "exit 3" }), dying);
    analyze(*manager, script("waits", { "started", "finished 1" }), waiting);
    ASSERT_TRUE(pumpUntil([&]() { return dying.ended() && waiting.ended(); }));
    EXPECT_EQ(dying.error, AnalysisJob::SocketError);
    EXPECT_EQ(waiting.events, QStringList({ "error" }));
    EXPECT_EQ(waiting.error, AnalysisJob::AnalyzerUnavailable);

    analyze(*manager, script("later", { "started", "finished 1" }), later);
    ASSERT_TRUE(pumpUntil([&]() { return later.ended(); }));
    EXPECT_EQ(later.error, AnalysisJob::AnalyzerUnavailable);
    EXPECT_EQ(manager->startedProcessCount(), 1);
}

TEST_F(AnalysisManagerTest, WithoutTheProgramJobsFailAtOnce)
{
    testsupport::LogCapture log;
    const auto manager = makeManager(2, {}, AnalysisManager::kRestartsPerMinute, m_folder.file("missing"));
    EXPECT_TRUE(log.contains("OfflineAnalyzer not available!"));
    EXPECT_TRUE(manager->analyzerApplicationPath().isEmpty());
    JobRecord job;
    analyze(*manager, m_folder.file("track.mp3"), job);
    ASSERT_TRUE(pumpUntil([&]() { return job.ended(); }));
    EXPECT_EQ(job.events, QStringList({ "error" }));
    EXPECT_EQ(job.error, AnalysisJob::AnalyzerUnavailable);
    EXPECT_EQ(manager->startedProcessCount(), 0);
}

TEST_F(AnalysisManagerTest, OnlyOneAnalyzerStartsOneProcess)
{
    AnalysisManager::Setup setup;
    setup.onlyOneAnalyzer = true;
    const auto manager = makeManager(3, setup);
    awaitIdle(*manager, 1);
    EXPECT_EQ(manager->startedProcessCount(), 1);
}

TEST_F(AnalysisManagerTest, TheAnalyserGetsThePortAndTheDiscoveryPortButNoToken)
{
    struct Case {
        std::optional<QString> discoveryPort;
        QStringList expectedAfterPort;
    };
    const Case cases[] = {
        { QStringLiteral("7777"), { "-discoPort", "7777" } },
        { std::nullopt, {} },
    };
    int n = 0;
    for (const Case& c : cases) {
        AnalysisManager::Setup setup;
        setup.discoveryPort = c.discoveryPort;
        const auto manager = makeManager(1, setup);
        const QString file = m_folder.file(QStringLiteral("arguments%1").arg(n));
        JobRecord job;
        analyze(
            *manager, script(QStringLiteral("args%1").arg(n++), { "arguments " + file, "started", "finished 1" }), job);
        ASSERT_TRUE(pumpUntil([&]() { return job.ended(); }));
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(written.readAll()).trimmed().split('\n'),
            QStringList { QString::number(manager->serverPort()) } + c.expectedAfterPort);
    }
}

TEST_F(AnalysisManagerTest, AnalyserOutputIsLoggedLineByLine)
{
    testsupport::LogCapture log;
    const auto manager = makeManager(1);
    JobRecord job;
    analyze(*manager, script("say", { "say first line\\n\\n   second line   \\n", "started", "finished 1" }), job);
    const auto said = [&]() {
        // The analyser's own start-up lines name logging categories; the rest is what the script said.
        QStringList lines;
        for (const QString& line : log.captured())
            if (line.startsWith("default: OfflineAnalyzer (0): ") && !line.contains("ulvo.vantor"))
                lines << line.mid(QStringLiteral("default: OfflineAnalyzer (0): ").size());
        return lines;
    };
    ASSERT_TRUE(pumpUntil([&]() { return job.ended() && said().size() >= 2; }));
    EXPECT_EQ(said(), QStringList({ "first line", "second line" }));
}

TEST_F(AnalysisManagerTest, AJobStartsOnlyOnceItsCallerConnected)
{
    const auto manager = makeManager(1);
    awaitIdle(*manager, 1);
    QPointer<AnalysisJob> job;
    const QString path = script("late", { "started", "finished 77" });
    std::thread([&]() { job = manager->analyze(path, AnalysisPreferences()); }).join();
    ASSERT_TRUE(pumpUntil([&]() { return manager->queuedJobCount() == 1; }));
    pumpFor(std::chrono::milliseconds(3 * AnalysisManager::kDispatchIntervalMs));
    EXPECT_EQ(manager->queuedJobCount(), 1);
    EXPECT_EQ(manager->activeJobCount(), 0);

    JobRecord record;
    analysislinktest::record(job, record, &m_context);
    ASSERT_TRUE(pumpUntil([&]() { return record.ended(); }));
    EXPECT_EQ(record.events, QStringList({ "started", "finished" }));
    EXPECT_EQ(record.bpm, 77.0);
}

// A caller on another thread that connects one signal, is held up, and only
// then connects the job's end still hears the end: nothing runs before all
// its receivers are connected.
TEST_F(AnalysisManagerTest, AJobQueuedFromAnotherThreadRunsOnlyAfterAllItsReceiversAreConnected)
{
    const auto manager = makeManager(1);
    awaitIdle(*manager, 1);
    const QString path = script("quick", { "started", "finished 91" });
    JobRecord record;
    std::atomic<bool> heldUp { false };
    std::atomic<bool> goOn { false };
    QPointer<AnalysisJob> job;
    std::thread caller([&]() {
        job = manager->analyze(path, AnalysisPreferences(), [&](AnalysisJob* created) {
            QObject::connect(created, &AnalysisJob::started, &m_context, [&record]() { record.events << "started"; });
            heldUp = true;
            while (!goOn)
                std::this_thread::yield();
            QObject::connect(created, &AnalysisJob::finished, &m_context, [&record](double bpm) {
                record.events << "finished";
                record.bpm = bpm;
            });
        });
    });
    ASSERT_TRUE(pumpUntil([&]() { return heldUp.load(); }));
    // Dispatch rounds pass while the caller is held up: the job is not queued yet.
    pumpFor(std::chrono::milliseconds(3 * AnalysisManager::kDispatchIntervalMs));
    EXPECT_EQ(manager->queuedJobCount() + manager->activeJobCount(), 0);
    goOn = true;
    caller.join();
    ASSERT_TRUE(pumpUntil([&]() { return record.events.contains("finished"); }));
    EXPECT_EQ(record.events, QStringList({ "started", "finished" }));
    EXPECT_EQ(record.bpm, 91.0);
}

TEST_F(AnalysisManagerTest, RogueClientsReceiveNothingAndAreClosed)
{
    // Every analyser is connected: a further connection is refused at once.
    const auto manager = makeManager(1);
    awaitIdle(*manager, 1);
    for (const QString mode : { "silent", "hello", "garbage" })
        EXPECT_EQ(runRogue(*manager, mode), "0") << qPrintable(mode);
    awaitIdle(*manager, 1);
}

TEST_F(AnalysisManagerTest, AConnectionThatDoesNotSayHelloIsClosedAfterFiveSeconds)
{
    // The "analyser" never connects, so one connection is awaited.
    const auto manager = makeManager(1, {}, 0, "/bin/sleep");
    testsupport::LogCapture log;
    EXPECT_EQ(runRogue(*manager, "silent"), "0");
    EXPECT_EQ(runRogue(*manager, "hello"), "0");
    EXPECT_TRUE(log.contains("no analyser of ours"));
}

TEST_F(AnalysisManagerTest, DestructionTellsAnalysersToQuit)
{
    const QString logFile = m_folder.file("commands");
    qint64 pid = -1;
    {
        const auto manager = makeManager(1);
        JobRecord job;
        analyze(*manager, script("log", { "log " + logFile, "started", "finished 1" }), job);
        ASSERT_TRUE(pumpUntil([&]() { return job.ended(); }));
        pid = manager->analyzerProcessIds().value(0, -1);
    }
    QFile file(logFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("12\n"));
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
}
