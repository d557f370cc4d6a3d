// importtool's drive export commands on a folder-backed drive: the export
// printed, an import requested and started as the drives view does, the
// answer of a request afterwards, and a forced failure.
#include "drivefixture.h"

#include "testsupport/besideprogram.h"
#include "testsupport/sox.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace
{

using pdbimporttest::DriveFixture;

struct ToolRun {
    int exitCode = -1;
    QJsonObject result;
    QString errors;
};

class ImportToolDrive : public DriveFixture
{
protected:
    void SetUp() override
    {
        DriveFixture::SetUp();
        if (!testsupport::haveSox())
            GTEST_SKIP() << "sox is not installed";
        makeFiles();
        writeExport({});
        // The tool's drive: its library is made by the tool, not by this process.
        tool = tools.file("Roots/USB");
        QDir().mkpath(tool);
        ASSERT_EQ(
            QProcess::execute("cp", { "-R", drive() + "/PIONEER", drive() + "/Contents", drive() + "/Other", tool }),
            0);
    }

    ToolRun run(const QStringList& arguments) const
    {
        QStringList command;
        command << "--create"
                << "--library" << tools.file("Computer") << "--device-roots" << tools.file("Roots") << arguments;
        QProcess process;
        process.start(testsupport::besideProgram(ULVO_IMPORTTOOL_PATH), command);
        process.waitForFinished(120000);
        ToolRun result;
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.result = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
        result.errors = QString::fromUtf8(process.readAllStandardError());
        return result;
    }
    QString toolSql(const QString& statement) const
    {
        return testsupport::sqliteWaiting(
            tool + QString::fromStdString(librarian::Librarian::kLibraryDirectory) + "/m.db", statement);
    }

    testsupport::TempFolder tools;
    QString tool;
};

TEST_F(ImportToolDrive, PdbPrintsTheTablesAndEachTracksCues)
{
    const ToolRun printed = run({ "pdb", tool });
    ASSERT_EQ(printed.exitCode, 0) << printed.errors.toStdString();
    EXPECT_TRUE(printed.result.value("valid").toBool());
    EXPECT_EQ(printed.result.value("counter").toInt(), 41);
    const QJsonObject counts = printed.result.value("counts").toObject();
    EXPECT_EQ(counts.value("tracks").toInt(), 300);
    EXPECT_EQ(counts.value("playlists").toInt(), 3);
    EXPECT_EQ(counts.value("playlistItems").toInt(), 5);
    EXPECT_EQ(counts.value("artwork").toInt(), 1);
    EXPECT_EQ(printed.result.value("tracks").toArray().at(0).toObject().value("tempo").toInt(), 12850);
    EXPECT_EQ(printed.result.value("keys").toArray().at(0).toObject().value("name").toString(), "Am");
    const QJsonObject first = printed.result.value("cues").toArray().at(0).toObject();
    EXPECT_EQ(first.value("analyzePath").toString(), "/PIONEER/USBANLZ/P001/ANLZ0000.DAT");
    EXPECT_EQ(first.value("cues").toArray().at(0).toObject().value("comment").toString(), "Drop");
}

TEST_F(ImportToolDrive, DriveImportsOnceAndStoresTheCounter)
{
    const ToolRun failed = run({ "drive", tool, "--fail-in", "removal" });
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.result.value("status").toString(), "Failed");
    EXPECT_EQ(failed.result.value("stored").toInt(), 0);
    EXPECT_EQ(toolSql("SELECT COUNT(*) FROM Track"), "0");

    const ToolRun aborted = run({ "drive", tool, "--abort-in", "playlists" });
    EXPECT_EQ(aborted.exitCode, 1);
    EXPECT_EQ(aborted.result.value("status").toString(), "Aborted");
    EXPECT_EQ(toolSql("SELECT COUNT(*) FROM Track"), "0");

    const ToolRun imported = run({ "drive", tool });
    ASSERT_EQ(imported.exitCode, 0) << imported.errors.toStdString();
    EXPECT_TRUE(imported.result.value("offered").toBool());
    EXPECT_EQ(imported.result.value("status").toString(), "Success");
    EXPECT_EQ(imported.result.value("counter").toInt(), 41);
    EXPECT_EQ(imported.result.value("stored").toInt(), 41);
    EXPECT_EQ(imported.result.value("imported").toInt(), 300);
    EXPECT_EQ(imported.result.value("playlists").toInt(), 3);
    EXPECT_EQ(toolSql("SELECT COUNT(*) FROM Track"), "300");

    const ToolRun asked = run({ "drive-request", tool });
    ASSERT_EQ(asked.exitCode, 0) << asked.errors.toStdString();
    EXPECT_FALSE(asked.result.value("offered").toBool());
    EXPECT_EQ(run({ "drive", tool, "--fail-in", "nowhere" }).exitCode, 2);
}

} // namespace
