// The developer tool libjobs run as a program on a library in a folder.

#include "refreshfixtures.h"

#include "testsupport/tempfolder.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace
{

using namespace refreshfixtures;

struct ToolRun {
    int exitCode;
    QString output;
};

ToolRun runTool(const testsupport::TempFolder& folder, const QStringList& arguments)
{
    QDir(folder.path()).mkpath("Library");
    QDir(folder.path()).mkpath("Drives");
    QProcess tool;
    tool.start(QStringLiteral(ULVO_LIBJOBS_TOOL_PATH),
        QStringList { "--library", folder.file("Library"), "--device-roots", folder.file("Drives") } + arguments);
    EXPECT_TRUE(tool.waitForFinished(120000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    return { tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()) };
}

TEST(LibJobsTool, RefreshAddsAFileAsABareRecordAndRefreshesIt)
{
    const testsupport::TempFolder folder;
    const QString song = folder.file("song.mp3");
    ffmpegFile(song, taggedMp3Arguments());

    const ToolRun run = runTool(folder, { "refresh", "--options", "1", song });
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("status: Success")) << run.output.toStdString();
    const std::string metaData = folder.file("Library/m.db").toStdString();
    EXPECT_EQ(query(metaData, "SELECT bpm || '/' || bpmAnalyzed FROM Track"), "128/127.6");

    const ToolRun full = runTool(folder, { "refresh", song });
    EXPECT_EQ(full.exitCode, 0) << full.output.toStdString();
    EXPECT_EQ(query(metaData, "SELECT COUNT(*) FROM Track"), "1") << "the stored track is refreshed";
    EXPECT_EQ(query(metaData, "SELECT value FROM MetaDataInteger WHERE type = 12"), "1");
}

TEST(LibJobsTool, WrongUsageExitsWithTwo)
{
    const testsupport::TempFolder folder;
    EXPECT_EQ(runTool(folder, { "refresh" }).exitCode, 2);
    EXPECT_EQ(runTool(folder, { "refresh", "--options", "x", folder.file("a.mp3") }).exitCode, 2);
    EXPECT_EQ(runTool(folder, { "unknown" }).exitCode, 2);
}

} // namespace
