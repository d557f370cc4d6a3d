// The developer tool libjobs run as a program on a library in a folder.

#include "audiofiles.h"
#include "refreshfixtures.h"
#include "toolrun.h"

#include "testsupport/tempfolder.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace
{

using namespace refreshfixtures;
using libjobstest::runTool;
using libjobstest::ToolRun;

TEST(LibJobsTool, RefreshAddsAFileAsABareRecordAndRefreshesIt)
{
    const testsupport::TempFolder folder;
    const QString song = folder.file("song.mp3");
    ffmpegFile(song, taggedMp3Arguments());

    const ToolRun run = runTool(folder, { "refresh", "--options", "1", song });
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("status: Success")) << run.errors.toStdString();
    EXPECT_EQ(run.output, "") << "the standard output holds only what a command lists";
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
    EXPECT_EQ(runTool(folder, { "edit", folder.file("a.mp3"), "nonsense", "1" }).exitCode, 2);
    EXPECT_EQ(runTool(folder, { "reimport" }).exitCode, 2);
    EXPECT_EQ(runTool(folder, { "art", "extra" }).exitCode, 2);
}

// A file with tags and a cover, in the computer's library of the folder.
class TrackCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(libjobstest::makeMp3(song, { "title=Tag title", "TKEY=Am" }, true)); }
    std::string query(const std::string& sql) const
    {
        return refreshfixtures::query(folder.file("Library/m.db").toStdString(), sql);
    }

    const testsupport::TempFolder folder;
    const QString song = folder.file("song.mp3");
};

TEST_F(TrackCommandsTest, EditSetsAFieldAndFailsOnAValueOfTheWrongKind)
{
    const ToolRun rating = runTool(folder, { "edit", song, "rating", "80" });
    EXPECT_EQ(rating.exitCode, 0) << rating.errors.toStdString();
    EXPECT_TRUE(rating.errors.contains("message: Updating...")) << rating.errors.toStdString();
    EXPECT_TRUE(rating.errors.contains("status: Success")) << rating.errors.toStdString();
    EXPECT_EQ(query("SELECT value FROM MetaDataInteger WHERE type = 5"), "80");

    const ToolRun year = runTool(folder, { "edit", song, "year", "x" });
    EXPECT_EQ(year.exitCode, 1);
    EXPECT_TRUE(year.errors.contains("status: Failed")) << year.errors.toStdString();
    EXPECT_TRUE(year.errors.contains(R"(error: {"message":"Failed","title":"Metadata update"})"))
        << year.errors.toStdString();
}

TEST_F(TrackCommandsTest, EditWritesATagThatReimportReads)
{
    const ToolRun edit = runTool(folder, { "edit", "--file", song, "Title", "Edited" });
    EXPECT_EQ(edit.exitCode, 0) << edit.output.toStdString();
    const ToolRun reimport = runTool(folder, { "reimport", song });
    EXPECT_EQ(reimport.exitCode, 0) << reimport.errors.toStdString();
    EXPECT_TRUE(reimport.errors.contains("message: 1 remaining")) << reimport.errors.toStdString();
    EXPECT_EQ(query("SELECT text FROM MetaData WHERE type = 1"), "Edited");
}

TEST_F(TrackCommandsTest, ArtFillsAlbumArtAndMissingMarksMissingFiles)
{
    const char* const artBytes
        = "SELECT IFNULL(length(albumArt), 0) FROM AlbumArt a JOIN Track t ON t.idAlbumArt = a.id";
    // Entered without album art first.
    ASSERT_EQ(runTool(folder, { "reimport", song }).exitCode, 0);
    ASSERT_EQ(query(artBytes), "0");
    const ToolRun art = runTool(folder, { "art" });
    EXPECT_EQ(art.exitCode, 0) << art.output.toStdString();
    EXPECT_NE(query(artBytes), "0");

    ASSERT_TRUE(QFile::remove(song));
    const ToolRun missing = runTool(folder, { "missing" });
    EXPECT_EQ(missing.exitCode, 0) << missing.errors.toStdString();
    EXPECT_TRUE(missing.errors.contains("message: 1 file remaining")) << missing.errors.toStdString();
    EXPECT_EQ(missing.output, "missing: " + song + "\nmissing files: 1\n");
    EXPECT_EQ(query("SELECT CAST(text AS INTEGER) FROM MetaData WHERE type = 16"), "0");
}

} // namespace
