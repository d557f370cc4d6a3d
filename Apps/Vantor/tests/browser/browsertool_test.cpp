// The developer tool browsertool in a process of its own: a headless
// browser tree on a library of the test's own, driven by standard input.

#include "testsupport/tempfolder.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace
{

struct ToolRun {
    int exitCode = -1;
    QString output;
    QString errors;
};

class BrowserToolTest : public ::testing::Test
{
protected:
    BrowserToolTest() { QDir().mkpath(folder.file(QStringLiteral("roots/Drive1"))); }

    ToolRun run(const QString& input, const QStringList& extra = {}) const
    {
        QProcess process;
        process.setProgram(QStringLiteral(BROWSERTOOL_PATH));
        process.setArguments(QStringList { "--create", "--library", folder.file("library"), "--device-roots",
                                 folder.file("roots"), "--state", folder.file("state.json") }
            + extra + QStringList { "session" });
        process.start();
        process.write(input.toUtf8());
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(60000));
        return { process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError()) };
    }

    testsupport::TempFolder folder;
};

TEST_F(BrowserToolTest, ASessionReadsAndSetsTheTreeAndKeepsItsState)
{
    const ToolRun first = run("echo start\n"
                              "get /Client/Librarian/Collections\n"
                              "set /Client/Librarian/LibraryPath /music/here\n"
                              "set /Client/Librarian/Collections Files\n"
                              "call librarian.sourceViewIndex\n"
                              "wait 5000\n");
    EXPECT_EQ(first.exitCode, 0) << first.errors.toStdString();
    EXPECT_EQ(first.output, "start\n0 Crates|Playlists|iTunes|Serato|Traktor|RekordBox|Files\n0\n");
    const ToolRun second = run("get /Client/Librarian/LibraryPath\ntree /Client/Librarian/SearchController\n");
    EXPECT_EQ(second.exitCode, 0) << second.errors.toStdString();
    EXPECT_EQ(second.output,
        "/music/here\n/Client/Librarian/SearchController/CurrentContentOffset \n"
        "/Client/Librarian/SearchController/CurrentItemIndex 0\n"
        "/Client/Librarian/SearchController/FocusAreaControlAction false\n"
        "/Client/Librarian/SearchController/children \n");
}

TEST_F(BrowserToolTest, AFailedCommandIsToldAndFailsTheRun)
{
    const ToolRun result = run("get /Client/Librarian/Nothing\necho after\n", { "--config", "Player", "--decks", "2" });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.errors.contains("error: no property /Client/Librarian/Nothing")) << result.errors.toStdString();
    EXPECT_EQ(result.output, "after\n");
}

TEST_F(BrowserToolTest, WrongUsageExitsWithTwo)
{
    EXPECT_EQ(run("", { "--config", "Nowhere" }).exitCode, 2);
}

} // namespace
