// One analysis job over a loopback connection whose other end the test plays.
#include "library/analysislink/analysisjob.h"

#include "trackdata/analysisprotocol/offlineanalysisprotocol.h"

#include "analysislink/linktestsupport.h"
#include "analysislink/loopbackpair.h"

#include <gtest/gtest.h>

using namespace analysislinktest;
namespace protocol = ulvoOfflineAnalysisProtocol;

namespace
{

// Every message that reached the analyser's end.
QList<protocol::Command> received(QTcpSocket& analyzer)
{
    QList<protocol::Command> commands;
    protocol::readAvailableCommands(&analyzer, [&](const protocol::Command& command) {
        commands.append(command);
        return true;
    });
    return commands;
}

} // namespace

TEST(AnalysisJobTest, StartAndStopAreEachSentOnce)
{
    // The job talks through the pair's writer; the test answers as the analyser on its reader.
    LoopbackPair pair;
    QTcpSocket& analyzer = pair.reader();
    QObject context;
    AnalysisJob job("/music/a.flac", AnalysisPreferences());
    JobRecord events;
    record(&job, events, &context);
    job.assignSocket(&pair.writer());
    job.start();
    analyzer.write(protocol::frame(0, protocol::kAnalysisStarted, {}));
    ASSERT_TRUE(pumpUntil([&]() { return job.isStarted(); }));
    job.stop();
    job.stop();
    job.start();
    analyzer.write(
        protocol::frame(0, protocol::kAnalysisStopped, {}) + protocol::frame(0, protocol::kProgress, "abcd"));
    ASSERT_TRUE(pumpUntil([&]() { return events.ended(); }));
    pumpFor(std::chrono::milliseconds(50));

    const QList<protocol::Command> commands = received(analyzer);
    ASSERT_EQ(commands.size(), 2);
    EXPECT_EQ(commands[0].command, protocol::kStartAnalysis);
    EXPECT_EQ(protocol::startRequestFrom(commands[0].payload)->filePath, "/music/a.flac");
    EXPECT_EQ(commands[1].command, protocol::kStopAnalysis);
    EXPECT_EQ(events.events, QStringList({ "started", "stopped" }));
    EXPECT_TRUE(events.progress.isEmpty());
}

TEST(AnalysisJobTest, AClosedConnectionEndsTheJobOnce)
{
    LoopbackPair pair;
    QObject context;
    AnalysisJob job("/music/b.mp3", AnalysisPreferences());
    JobRecord events;
    record(&job, events, &context);
    job.assignSocket(&pair.writer());
    job.start();
    pair.reader().write(protocol::frame(0, protocol::kAnalysisStarted, {}));
    ASSERT_TRUE(pumpUntil([&]() { return job.isStarted(); }));
    pair.reader().abort();
    ASSERT_TRUE(pumpUntil([&]() { return events.ended(); }));
    pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(events.events, QStringList({ "started", "error" }));
    EXPECT_EQ(events.error, AnalysisJob::SocketError);
    EXPECT_TRUE(job.hasEnded());
}
