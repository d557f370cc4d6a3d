// exporttool drives: the drive list as the devices view holds it, for the
// folder drives below the device roots.
#include "testsupport/besideprogram.h"
#include "testsupport/tempfolder.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace
{

struct ToolRun {
    int exitCode = -1;
    QByteArray output;
};

ToolRun runDrives(const testsupport::TempFolder& folder, const QStringList& arguments)
{
    QProcess tool;
    tool.start(testsupport::besideProgram(ULVO_EXPORTTOOL_PATH),
        QStringList {
            "--create", "--library", folder.file("Library"), "--device-roots", folder.file("Drives"), "drives" }
            + arguments);
    EXPECT_TRUE(tool.waitForFinished(120000));
    return { tool.exitCode(), tool.readAllStandardOutput() };
}

} // namespace

TEST(DrivesToolTest, ListsTheDrivesByNameWithEveryRole)
{
    testsupport::TempFolder folder;
    for (const char* name : { "usb", "Backup", "archive" })
        ASSERT_TRUE(QDir().mkpath(folder.file(QStringLiteral("Drives/") + name)));
    const ToolRun run = runDrives(folder, { "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(run.output).object().value("rows").toArray();
    QStringList drives;
    for (const QJsonValue& value : rows) {
        const QJsonObject row = value.toObject();
        EXPECT_EQ(row.size(), 18) << QJsonDocument(row).toJson().toStdString();
        for (const char* role : { "shortName", "path", "type", "identifier", "FileSizeLimit", "isEjectable", "isLocal",
                 "migrationProgress", "isCorrupted" })
            EXPECT_TRUE(row.contains(role)) << role;
        // The computer's own volume is listed too; only the drive folders
        // are this test's.
        if (row.value("path").toString().startsWith(folder.file("Drives/"))) {
            drives << row.value("shortName").toString();
            EXPECT_TRUE(row.value("isEjectable").toBool());
            EXPECT_EQ(row.value("migrationProgress").toInt(), -1);
            EXPECT_EQ(row.value("identifier").toString(), "unknown");
        }
    }
    EXPECT_EQ(drives, (QStringList { "archive", "Backup", "usb" }));

    const ToolRun lines = runDrives(folder, {});
    EXPECT_EQ(lines.exitCode, 0);
    EXPECT_TRUE(lines.output.contains("shortName: archive\n"));
    EXPECT_TRUE(lines.output.contains("FileSizeLimit: "));

    EXPECT_EQ(runDrives(folder, { "--bogus" }).exitCode, 2);
}
