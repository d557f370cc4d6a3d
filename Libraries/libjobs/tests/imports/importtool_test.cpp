// The libjobs tool's import command on the libraries of a folder.
#include "importfixture.h"
#include "toolrun.h"

#include "testsupport/tempfolder.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace
{

using importtest::entries;

class ImportToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir(folder.path()).mkpath("Library");
        QDir(folder.path()).mkpath("Drives/Stick");
    }
    libjobstest::ToolRun tool(const QStringList& arguments) const { return libjobstest::runTool(folder, arguments); }
    const testsupport::TempFolder folder;
    const QString computer = folder.file("Library/m.db");
    const QString stick = folder.file("Drives/Stick/Korvel Library/m.db");
};

TEST_F(ImportToolTest, FilesGoIntoTheirDrivesLibrariesAndACrate)
{
    const libjobstest::ToolRun run = tool({ "import", "--crate", "Gig/Warm", folder.file("Drives/Stick/b.mp3"),
        folder.file("a.mp3"), folder.file("Drives/Stick/c.mp3") });
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("message: 1 remaining")) << run.errors.toStdString();
    EXPECT_EQ(entries(stick, 4, "Gig;Warm;"), "b.mp3,c.mp3");
    EXPECT_EQ(entries(computer, 4, "Gig;Warm;"), "a.mp3");
}

TEST_F(ImportToolTest, ADrivesCrateBecomesAPlaylistOfTheComputer)
{
    const libjobstest::ToolRun run
        = tool({ "import", "--crate", "Gig", folder.file("Drives/Stick/c.mp3"), folder.file("Drives/Stick/b.mp3") });
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();

    const libjobstest::ToolRun list = tool({ "import", "--list", "Gig", "--type", "crate", "--from",
        folder.file("Drives/Stick"), "--as", "playlist", "--into", "Imports" });
    EXPECT_EQ(list.exitCode, 0) << list.errors.toStdString();
    EXPECT_TRUE(list.errors.contains("message: 0 tracks remaining")) << list.errors.toStdString();
    EXPECT_EQ(entries(computer, 1, "Imports;Gig;"), "c.mp3,b.mp3");
}

TEST_F(ImportToolTest, WrongUsageExitsWithTwo)
{
    EXPECT_EQ(tool({ "import" }).exitCode, 2);
    EXPECT_EQ(tool({ "import", "--ids", "x" }).exitCode, 2);
    EXPECT_EQ(tool({ "import", "--list", "Nothing", "--as", "crate" }).exitCode, 2);
    EXPECT_EQ(tool({ "import", "--list", "Gig", "--as", "folder" }).exitCode, 2);
}

} // namespace
