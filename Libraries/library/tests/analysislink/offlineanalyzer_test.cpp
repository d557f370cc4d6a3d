// Our analyser program under the analysis manager: real processes analysing
// audio files made by sox and ffmpeg.
#include "testsupport/besideprogram.h"
#include "trackdata/analysis/beatdetectionrunner.h"

#include "library/analysislink/analysismanager.h"

#include "trackdata/analysisprotocol/analyzerhandshake.h"
#include "trackdata/analysisprotocol/analyzerside.h"
#include "trackdata/analysisprotocol/offlineanalysisprotocol.h"
#include "trackdata/loudness/trackdatachunk.h"
#include "trackdata/readers/fileformats.h"

#include "analysislink/linktestsupport.h"
#include "readers/audiofixtures.h"

#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <memory>

#include <sys/stat.h>

using namespace analysislinktest;

namespace
{

constexpr double kRate = 44100.0;

class OfflineAnalyzerTest : public ::testing::Test
{
protected:
    std::unique_ptr<AnalysisManager> makeManager(int analyzers)
    {
        AnalysisManager::Setup setup;
        setup.discardAnalyzerOutput = true;
        setup.analyzerPath = testsupport::besideProgram(ULVO_OFFLINE_ANALYZER_PATH);
        auto manager = std::make_unique<AnalysisManager>(analyzers, setup);
        EXPECT_TRUE(pumpUntil([&]() { return manager->idleAnalyzerCount() == analyzers; }));
        return manager;
    }

    // A click (10 ms of 1 kHz) every beat at `bpm`, mono at 44100 Hz, in the
    // format of the file name's extension.
    QString clickTrack(const QString& fileName, double bpm, double seconds)
    {
        const QString wav = m_folder.file(fileName);
        const double beat = 60.0 / bpm;
        fixtures::run("/usr/bin/sox",
            { "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "0.01", "sine", "1000", "pad", "0",
                QString::number(beat - 0.01), "repeat", QString::number(static_cast<int>(seconds / beat) - 1) });
        return wav;
    }

    QPointer<AnalysisJob> analyze(AnalysisManager& manager, const QString& path, JobRecord& into)
    {
        const QPointer<AnalysisJob> job = manager.analyze(path, AnalysisPreferences());
        record(job, into, &m_context);
        return job;
    }

    testsupport::TempFolder m_folder;
    QObject m_context;
};

TEST_F(OfflineAnalyzerTest, AClickTrackGivesItsTempoAndTheRunnersExactChunks)
{
    const QString path = clickTrack("click.wav", 120.0, 60.0);
    auto manager = makeManager(1);
    JobRecord job;
    analyze(*manager, path, job);
    ASSERT_TRUE(pumpUntil([&]() { return job.ended(); }, std::chrono::seconds(120)));
    ASSERT_EQ(job.events, (QStringList { "started", "finished" })) << qPrintable(job.errorText);
    EXPECT_NEAR(job.bpm, 120.0, 0.5);
    ASSERT_FALSE(job.progress.isEmpty());
    for (int i = 1; i < job.progress.size(); ++i)
        EXPECT_GE(job.progress[i], job.progress[i - 1]) << i;
    EXPECT_NEAR(job.progress.last(), 1.0, 1e-6);
    ASSERT_EQ(job.trackChunks.size(), 2);
    const TrackDataChunk first(job.trackChunks.first());
    EXPECT_EQ(first.sampleRate(), kRate);
    EXPECT_EQ(first.trackLengthInSamples(), 2646000u);
    EXPECT_EQ(first.detectedKey(), -1);

    // The same track in this process.
    BeatDetectionRunner runner(std::make_shared<ulvoFileFormats>(std::make_shared<ulvoFileFactory>(false)), nullptr);
    JobRecord local;
    QObject::connect(&runner, &BeatDetectionRunner::detectionProgress, [&](double p) { local.progress << p; });
    QObject::connect(
        &runner, &BeatDetectionRunner::beatDataChunkProcessed, [&](const QByteArray& c) { local.beatChunks << c; });
    QObject::connect(
        &runner, &BeatDetectionRunner::trackDataChunkProcessed, [&](const QByteArray& c) { local.trackChunks << c; });
    QObject::connect(&runner, &BeatDetectionRunner::overviewWaveChunkProcessed,
        [&](const QByteArray& c) { local.overviewChunks << c; });
    QObject::connect(&runner, &BeatDetectionRunner::highResolutionWaveChunkProcessed,
        [&](const QByteArray& c) { local.highResolutionChunks << c; });
    QObject::connect(&runner, &BeatDetectionRunner::detectionFinished, [&](double bpm) { local.bpm = bpm; });
    runner.process(path, AnalysisPreferences(), analyzerside::kOverviewPoints);
    EXPECT_EQ(job.beatChunks, local.beatChunks);
    EXPECT_EQ(job.trackChunks, local.trackChunks);
    EXPECT_EQ(job.overviewChunks, local.overviewChunks);
    EXPECT_EQ(job.highResolutionChunks, local.highResolutionChunks);
    EXPECT_EQ(job.bpm, local.bpm);
    ASSERT_EQ(job.progress.size(), local.progress.size());
    for (int i = 0; i < job.progress.size(); ++i)
        EXPECT_FLOAT_EQ(static_cast<float>(job.progress[i]), static_cast<float>(local.progress[i])) << i;
}

TEST_F(OfflineAnalyzerTest, AStopEndsALongAnalysisAndTheSameAnalyserTakesTheNextFile)
{
    const QString longTrack = clickTrack("long.flac", 125.0, 600.0);
    const QString shortTrack = clickTrack("short.wav", 120.0, 20.0);
    auto manager = makeManager(1);
    const QList<qint64> analyzers = manager->analyzerProcessIds();
    JobRecord stopped;
    analyze(*manager, longTrack, stopped);
    ASSERT_TRUE(pumpUntil([&]() { return stopped.events.contains("started"); }));
    pumpFor(std::chrono::milliseconds(200));
    QElapsedTimer sinceStop;
    sinceStop.start();
    manager->stopAnalysis(longTrack);
    ASSERT_TRUE(pumpUntil([&]() { return stopped.ended(); }));
    const qint64 stopMs = sinceStop.elapsed();
    EXPECT_EQ(stopped.events, (QStringList { "started", "stopped" }));
    RecordProperty("stopMs", static_cast<int>(stopMs));
    std::printf("stop answered after %lld ms\n", static_cast<long long>(stopMs));

    JobRecord next;
    analyze(*manager, shortTrack, next);
    ASSERT_TRUE(pumpUntil([&]() { return next.ended(); }));
    EXPECT_EQ(next.events, (QStringList { "started", "finished" })) << qPrintable(next.errorText);
    EXPECT_NEAR(next.bpm, 120.0, 0.5);
    EXPECT_EQ(manager->analyzerProcessIds(), analyzers);
    EXPECT_EQ(manager->startedProcessCount(), 1);
}

TEST_F(OfflineAnalyzerTest, AKilledBusyAnalyserFailsItsJobAndTheQueueDrains)
{
    const QString longTrack = clickTrack("long.wav", 125.0, 300.0);
    const QString shortTrack = clickTrack("short.wav", 120.0, 20.0);
    auto manager = makeManager(1);
    const qint64 busy = manager->analyzerProcessIds().value(0, -1);
    ASSERT_GT(busy, 0);
    JobRecord killed;
    JobRecord first;
    JobRecord second;
    analyze(*manager, longTrack, killed);
    analyze(*manager, shortTrack, first);
    analyze(*manager, shortTrack, second);
    ASSERT_TRUE(pumpUntil([&]() { return killed.events.contains("started"); }));
    ASSERT_EQ(::kill(static_cast<pid_t>(busy), SIGKILL), 0);
    ASSERT_TRUE(
        pumpUntil([&]() { return killed.ended() && first.ended() && second.ended(); }, std::chrono::seconds(60)));
    EXPECT_EQ(killed.events, (QStringList { "started", "error" }));
    EXPECT_EQ(killed.error, AnalysisJob::SocketError);
    EXPECT_EQ(first.events, (QStringList { "started", "finished" }));
    EXPECT_EQ(second.events, (QStringList { "started", "finished" }));
    EXPECT_EQ(manager->startedProcessCount(), 2);
    EXPECT_FALSE(manager->analyzerProcessIds().contains(busy));
}

TEST_F(OfflineAnalyzerTest, FilesThatCannotBeAnalysedEndWithAnError)
{
    const QString mp3 = fixtures::encode(clickTrack("song.wav", 120.0, 20.0), m_folder.file("song.mp3"), {});
    QFile whole(mp3);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QString truncated = m_folder.write("truncated.mp3", whole.read(1500));
    const QString tenMilliseconds = m_folder.file("ten.wav");
    fixtures::run("/usr/bin/sox", { "-n", "-r", "44100", "-c", "1", tenMilliseconds, "synth", "0.01", "sine", "1000" });
    const QString fifo = m_folder.file("fifo.wav");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = m_folder.file("folder.wav");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString missing = m_folder.file("missing.wav");
    const struct {
        QString path;
        bool noReader;
    } cases[]
        = { { truncated, false }, { tenMilliseconds, false }, { fifo, true }, { folder, true }, { missing, true } };

    auto manager = makeManager(2);
    std::vector<JobRecord> jobs(std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        analyze(*manager, cases[i].path, jobs[i]);
    ASSERT_TRUE(pumpUntil(
        [&]() { return std::all_of(jobs.begin(), jobs.end(), [](const JobRecord& job) { return job.ended(); }); }));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(jobs[i].events, (QStringList { "started", "error" })) << qPrintable(cases[i].path);
        EXPECT_EQ(jobs[i].error, AnalysisJob::AnalyzerError) << qPrintable(cases[i].path);
        if (cases[i].noReader) {
            EXPECT_EQ(jobs[i].errorText, "Failed to create a reader for file at: " + cases[i].path);
        }
    }
    EXPECT_EQ(manager->startedProcessCount(), 2) << "the analysers survive bad files";
}

} // namespace

namespace
{

// The analyser program alone, spoken to by the test as the manager would.
class AnalyzerConnection
{
public:
    AnalyzerConnection()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(analyzerhandshake::kTokenVariable, QString::fromLatin1(m_token.toHex()));
        m_process.setProcessEnvironment(environment);
        m_process.start(
            testsupport::besideProgram(ULVO_OFFLINE_ANALYZER_PATH), { QString::number(m_server.serverPort()) });
        EXPECT_TRUE(m_server.waitForNewConnection(30000));
        m_socket.reset(m_server.nextPendingConnection());
        const ulvoOfflineAnalysisProtocol::Command hello = next();
        EXPECT_EQ(hello.command, ulvoOfflineAnalysisProtocol::kHello);
        EXPECT_EQ(hello.payload, m_token);
    }

    ~AnalyzerConnection()
    {
        m_process.kill();
        m_process.waitForFinished(30000);
    }

    QTcpSocket& socket() { return *m_socket; }
    QProcess& process() { return m_process; }

    // The next message; kNoCommand when none came within 30 s.
    ulvoOfflineAnalysisProtocol::Command next()
    {
        for (;;) {
            const ulvoOfflineAnalysisProtocol::Command command
                = ulvoOfflineAnalysisProtocol::nextCommand(m_socket.get());
            if (command.command != ulvoOfflineAnalysisProtocol::kNoCommand || !m_socket->waitForReadyRead(30000))
                return command;
        }
    }

    // The commands up to and including the outcome (finished, stopped or error).
    QList<int> untilOutcome(QByteArray* errorText = nullptr)
    {
        namespace protocol = ulvoOfflineAnalysisProtocol;
        QList<int> commands;
        for (;;) {
            const protocol::Command command = next();
            if (command.command == protocol::kNoCommand)
                return commands;
            if (command.command == protocol::kProgress || command.command == protocol::kBeatDataChunk
                || command.command == protocol::kOverviewWaveChunk
                || command.command == protocol::kHighResolutionWaveChunk)
                continue;
            commands << command.command;
            if (command.command == protocol::kAnalysisError && errorText)
                *errorText = command.payload;
            if (command.command == protocol::kAnalysisFinished || command.command == protocol::kAnalysisStopped
                || command.command == protocol::kAnalysisError)
                return commands;
        }
    }

private:
    QTcpServer m_server;
    QProcess m_process;
    std::unique_ptr<QTcpSocket> m_socket;
    const QByteArray m_token = analyzerhandshake::newToken();
};

TEST_F(OfflineAnalyzerTest, AStopThatArrivesWithItsStartStopsAtTheFirstBlock)
{
    namespace protocol = ulvoOfflineAnalysisProtocol;
    const QString path = clickTrack("click.wav", 120.0, 20.0);
    AnalyzerConnection analyzer;
    // Both in one write: the analyser reads the stop before it begins.
    analyzer.socket().write(
        protocol::frame(0, protocol::kStartAnalysis, protocol::startAnalysisPayload(path, AnalysisPreferences()))
        + protocol::frame(0, protocol::kStopAnalysis, {}));
    EXPECT_EQ(analyzer.untilOutcome(),
        (QList<int> { protocol::kAnalysisStarted, protocol::kTrackDataChunk, protocol::kAnalysisStopped }));
    // The next request on the same connection goes through.
    protocol::sendStartAnalysisMessage(&analyzer.socket(), 0, path, AnalysisPreferences());
    EXPECT_EQ(analyzer.untilOutcome(),
        (QList<int> { protocol::kAnalysisStarted, protocol::kTrackDataChunk, protocol::kTrackDataChunk,
            protocol::kAnalysisFinished }));
}

TEST_F(OfflineAnalyzerTest, AMalformedStartIsAnsweredWithAnErrorAndQuitEndsTheProgram)
{
    namespace protocol = ulvoOfflineAnalysisProtocol;
    AnalyzerConnection analyzer;
    protocol::sendMessage(&analyzer.socket(), 0, protocol::kStartAnalysis, QByteArray(5, '\x01'));
    QByteArray text;
    EXPECT_EQ(analyzer.untilOutcome(&text), (QList<int> { protocol::kAnalysisStarted, protocol::kAnalysisError }));
    EXPECT_EQ(text, "Malformed start message");
    protocol::sendQuitMessage(&analyzer.socket(), 0);
    analyzer.socket().flush();
    EXPECT_TRUE(analyzer.process().waitForFinished(30000));
    EXPECT_EQ(analyzer.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(analyzer.process().exitCode(), 0);
}

TEST_F(OfflineAnalyzerTest, ALengthOutOfRangeMakesTheAnalyserCloseTheConnectionAndEnd)
{
    namespace protocol = ulvoOfflineAnalysisProtocol;
    AnalyzerConnection analyzer;
    protocol::MessageHeader header;
    header.command = protocol::kStartAnalysis;
    header.payloadLength = protocol::kMaxPayloadLength + 1;
    analyzer.socket().write(reinterpret_cast<const char*>(&header), sizeof header);
    EXPECT_TRUE(
        analyzer.socket().waitForDisconnected(30000) || analyzer.socket().state() == QAbstractSocket::UnconnectedState);
    EXPECT_TRUE(analyzer.process().waitForFinished(30000));
    EXPECT_EQ(analyzer.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(analyzer.process().exitCode(), 0);
}

TEST_F(OfflineAnalyzerTest, AClosedConnectionEndsTheProgramEvenMidAnalysis)
{
    namespace protocol = ulvoOfflineAnalysisProtocol;
    const QString path = clickTrack("long.wav", 120.0, 300.0);
    AnalyzerConnection analyzer;
    protocol::sendStartAnalysisMessage(&analyzer.socket(), 0, path, AnalysisPreferences());
    EXPECT_EQ(analyzer.next().command, protocol::kAnalysisStarted);
    analyzer.socket().abort();
    EXPECT_TRUE(analyzer.process().waitForFinished(30000));
    EXPECT_EQ(analyzer.process().exitStatus(), QProcess::NormalExit);
}

} // namespace
