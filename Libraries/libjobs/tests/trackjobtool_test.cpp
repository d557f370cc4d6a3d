// The libjobs tool's track commands, run as a program on a library it opens
// itself: files made by ffmpeg, results read back with sqlite3.

#include "audiofiles.h"

#include "librarian/facade/librarian.h"

#include "testsupport/tempfolder.h"

#include <QDir>
#include <QProcess>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace
{

class TrackJobToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir(m_folder.path()).mkpath(QStringLiteral("Library"));
        QDir(m_folder.path()).mkpath(QStringLiteral("Roots/Drive"));
        m_file = m_folder.path() + QStringLiteral("/Roots/Drive/a.mp3");
        ASSERT_TRUE(libjobstest::makeMp3(m_file, { "title=Tag title", "TKEY=Am" }, true));
    }

    // Runs the tool; its exit code, with what it printed in m_output.
    int tool(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral(ULVO_LIBJOBS_TOOL_PATH),
            QStringList { "--library", m_folder.path() + "/Library", "--device-roots", m_folder.path() + "/Roots" }
                + arguments);
        EXPECT_TRUE(process.waitForFinished(120000));
        m_output = QString::fromUtf8(process.readAllStandardOutput());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    std::string query(const std::string& sql) const
    {
        const std::string path
            = m_folder.path().toStdString() + "/Roots/Drive" + librarian::Librarian::kLibraryDirectory + "/m.db";
        sqlite3* db = nullptr;
        std::string out;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK
                && sqlite3_step(statement) == SQLITE_ROW) {
                const auto* text = sqlite3_column_text(statement, 0);
                out = text ? reinterpret_cast<const char*>(text) : "NULL";
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return out;
    }

    testsupport::TempFolder m_folder;
    QString m_file;
    QString m_output;
};

TEST_F(TrackJobToolTest, EditsAFieldAndFailsOnAKeyThatIsNoNumber)
{
    EXPECT_EQ(tool({ "edit", m_file, "rating", "80" }), 0) << m_output.toStdString();
    EXPECT_TRUE(m_output.contains("message: Updating...")) << m_output.toStdString();
    EXPECT_TRUE(m_output.endsWith("status: Success\n")) << m_output.toStdString();
    EXPECT_EQ(query("SELECT value FROM MetaDataInteger WHERE type = 5"), "80");

    EXPECT_EQ(tool({ "edit", m_file, "key", "x" }), 1);
    EXPECT_TRUE(m_output.contains(R"(error: {"message":"Failed","title":"Metadata update"})"))
        << m_output.toStdString();
    EXPECT_TRUE(m_output.endsWith("status: Failed\n")) << m_output.toStdString();
}

TEST_F(TrackJobToolTest, WritesATagIntoTheFile)
{
    EXPECT_EQ(tool({ "edit", "--file", m_file, "Title", "Edited" }), 0) << m_output.toStdString();
    EXPECT_EQ(tool({ "reimport", m_file }), 0) << m_output.toStdString();
    EXPECT_TRUE(m_output.contains("message: 1 remaining")) << m_output.toStdString();
    EXPECT_EQ(query("SELECT text FROM MetaData WHERE type = 1"), "Edited");
}

TEST_F(TrackJobToolTest, FillsAlbumArtAndMarksMissingFiles)
{
    // Entered without album art first.
    ASSERT_EQ(tool({ "reimport", m_file }), 0) << m_output.toStdString();
    ASSERT_EQ(query("SELECT IFNULL(length(albumArt), 0) FROM AlbumArt a JOIN Track t ON t.idAlbumArt = a.id"), "0");
    EXPECT_EQ(tool({ "art" }), 0) << m_output.toStdString();
    EXPECT_NE(query("SELECT IFNULL(length(albumArt), 0) FROM AlbumArt a JOIN Track t ON t.idAlbumArt = a.id"), "0");
    ASSERT_TRUE(QFile::remove(m_file));
    EXPECT_EQ(tool({ "missing" }), 0) << m_output.toStdString();
    EXPECT_TRUE(m_output.contains("message: 1 files remaining")) << m_output.toStdString();
    EXPECT_EQ(query("SELECT CAST(text AS INTEGER) FROM MetaData WHERE type = 16"), "0");
}

TEST_F(TrackJobToolTest, RefusesWrongUse)
{
    EXPECT_NE(tool({ "edit", m_file, "nonsense", "1" }), 0);
    EXPECT_NE(tool({ "reimport" }), 0);
}

} // namespace
