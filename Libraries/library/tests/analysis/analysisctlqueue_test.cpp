// "analysisctl queue" end to end: files added by the library tool, analysed
// by the real controller, queue, jobs and analyser processes, results read
// back from the library file.
#include "analysisqueuetestsupport.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>

namespace
{

using namespace analysistest;

struct ToolRun {
    int status = -1;
    QList<QJsonObject> lines;
    QString errors;
    QJsonObject summary() const { return lines.isEmpty() ? QJsonObject() : lines.last()["summary"].toObject(); }
    QJsonObject lastStatus() const { return lines.size() < 2 ? QJsonObject() : lines[lines.size() - 2]; }
};

class AnalysisCtlQueueTest : public ::testing::Test
{
protected:
    QStringList libraryOptions() const
    {
        return { "--library", computer.path() + "/Library", "--device-roots", roots.path() };
    }

    // `count` click tracks added by the library tool.
    QStringList addTracks(int count, double seconds)
    {
        QStringList files;
        for (int i = 0; i < count; ++i)
            files << writeClickTrack(computer.path() + QStringLiteral("/Music/click%1.wav").arg(i), seconds);
        QProcess tool;
        tool.start(QStringLiteral(ULVO_LIBRARIAN_TOOL_PATH),
            QStringList { "--create" } + libraryOptions() + QStringList { "add" } + files);
        EXPECT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        return files;
    }

    ToolRun queue(const QStringList& arguments)
    {
        QProcess tool;
        tool.start(QStringLiteral(ULVO_ANALYSISCTL_PATH), QStringList { "queue" } + libraryOptions() + arguments);
        ToolRun run;
        EXPECT_TRUE(tool.waitForFinished(180000));
        run.status = tool.exitCode();
        run.errors = QString::fromUtf8(tool.readAllStandardError());
        for (const QByteArray& line : tool.readAllStandardOutput().split('\n'))
            if (!line.trimmed().isEmpty())
                run.lines.append(QJsonDocument::fromJson(line).object());
        return run;
    }

    QString performanceData(const QString& sql) const
    {
        const QString name = QString::fromStdString(librarian::Database::kDatabaseNamePerformanceData);
        QDirIterator files(computer.path(), { name }, QDir::Files, QDirIterator::Subdirectories);
        return files.hasNext() ? sqliteWaiting(files.next(), sql) : QString();
    }

    QTemporaryDir roots;
    QTemporaryDir computer;
};

TEST_F(AnalysisCtlQueueTest, TwelveTracksAreAnalysedAtMostFiveAtATimeAndStored)
{
    addTracks(12, 2.0);
    const ToolRun run = queue({ "--unanalyzed", "--range", "78-155" });
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    EXPECT_EQ(run.summary()["analyzed"].toInt(), 12);
    EXPECT_EQ(run.summary()["failed"].toInt(), 0);
    EXPECT_LE(run.summary()["maxInProgress"].toInt(), 5);
    EXPECT_GE(run.summary()["maxInProgress"].toInt(), 1);
    EXPECT_EQ(run.lastStatus()["AnalyzedTracksCount"].toString(), "12");
    EXPECT_EQ(run.lastStatus()["AnalysisRangeMaxTempo"].toString().toDouble(), 155.0);

    // Saves queued at the end reached the file.
    EXPECT_EQ(performanceData("SELECT count(*) FROM PerformanceData WHERE isAnalyzed = 1"), "12");
    const QStringList rows = performanceData("SELECT hex(beatData) || '|' || hex(trackData) FROM PerformanceData")
                                 .split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 12);
    for (const QString& row : rows) {
        const QStringList blobs = row.split('|');
        ASSERT_EQ(blobs.size(), 2);
        EXPECT_EQ(
            PerformanceDataColumns::unwrap(PerformanceDataColumn::BeatData, QByteArray::fromHex(blobs[0].toLatin1()))
                .size(),
            129);
        EXPECT_EQ(
            PerformanceDataColumns::unwrap(PerformanceDataColumn::TrackData, QByteArray::fromHex(blobs[1].toLatin1()))
                .size(),
            28);
    }

    // Nothing is left to analyse: the run ends at once.
    const ToolRun again = queue({ "--unanalyzed" });
    ASSERT_EQ(again.status, 0) << again.errors.toStdString();
    EXPECT_EQ(again.summary()["analyzed"].toInt(), 0);
}

TEST_F(AnalysisCtlQueueTest, IdsThatCannotBeAnalysedEndTheRunWithWarnings)
{
    addTracks(1, 1.0);
    const ToolRun run = queue({ "--ids", "-1,999999" });
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    EXPECT_EQ(run.summary()["analyzed"].toInt(), 0);
    EXPECT_TRUE(run.errors.contains("Failed to get track from librarian by universal id 999999"))
        << run.errors.toStdString();
}

TEST_F(AnalysisCtlQueueTest, AStopSetsEveryCountToZero)
{
    // Long tracks: the stop comes as soon as the first one starts.
    addTracks(3, 300.0);
    const ToolRun run = queue({ "--unanalyzed", "--stop-after", "0" });
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    for (const char* name : { "TracksToAnalyze", "AnalyzedTracksCount", "TracksInProgress" })
        EXPECT_EQ(run.lastStatus()[name].toString(), "0") << name;
}

} // namespace
