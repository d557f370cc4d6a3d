// The developer tool that drives the analyser pool from the command line.
#include "testsupport/besideprogram.h"
#include "trackdata/analysisprotocol/offlineanalysisprotocol.h"

#include "readers/audiofixtures.h"

#include "testsupport/tempfolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace
{

namespace protocol = ulvoOfflineAnalysisProtocol;

struct ToolRun {
    int status = -1;
    QByteArray output;
};

ToolRun analysisctl(const QStringList& arguments)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_ANALYSISCTL_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    return { process.exitCode(), process.readAllStandardOutput() };
}

TEST(AnalysisctlTest, EncodeStartWritesTheFramedStartMessage)
{
    const ToolRun run = analysisctl({ "encode-start", "/music/a.mp3" });
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.output,
        protocol::frame(
            0, protocol::kStartAnalysis, protocol::startAnalysisPayload("/music/a.mp3", AnalysisPreferences())));
    EXPECT_EQ(run.output.size(), 24 + 24);
}

TEST(AnalysisctlTest, AnalyzeReportsEachFileAndFailsWhenOneFails)
{
    testsupport::TempFolder folder;
    const QString click = folder.file("click.wav");
    fixtures::run("/usr/bin/sox",
        { "-n", "-r", "44100", "-c", "1", "-b", "16", click, "synth", "0.01", "sine", "1000", "pad", "0", "0.49",
            "repeat", "39" });
    const QString missing = folder.file("missing.wav");
    const ToolRun run = analysisctl({ "analyze", "--json", "--processes", "2", "--min-tempo", "70", click, missing });
    EXPECT_EQ(run.status, 2);
    const QJsonArray results = QJsonDocument::fromJson(run.output).array();
    ASSERT_EQ(results.size(), 2) << run.output.constData();
    const QJsonObject finished = results[0].toObject();
    EXPECT_EQ(finished["file"].toString(), click);
    EXPECT_EQ(finished["result"].toString(), "finished");
    EXPECT_NEAR(finished["bpm"].toDouble(), 120.0, 0.5);
    EXPECT_EQ(finished["sampleRate"].toDouble(), 44100.0);
    EXPECT_EQ(finished["frames"].toDouble(), 882000.0);
    EXPECT_NEAR(finished["progress"].toDouble(), 1.0, 1e-6);
    const QJsonObject failed = results[1].toObject();
    EXPECT_EQ(failed["result"].toString(), "error");
    EXPECT_EQ(failed["error"].toString(), "Failed to create a reader for file at: " + missing);

    EXPECT_EQ(analysisctl({ "analyze" }).status, 1);
    EXPECT_EQ(analysisctl({ "analyze", "--processes", "0", click }).status, 1);
}

} // namespace
