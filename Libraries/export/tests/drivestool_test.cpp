// exporttool drives: the drive list as the devices view holds it, for the
// computer's own volume and the folder drives below the device roots; and the
// tool's usage, which names every command.
#include "testsupport/besideprogram.h"
#include "testsupport/tempfolder.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>

#include <gtest/gtest.h>

namespace
{

struct ToolRun {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

ToolRun runTool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(testsupport::besideProgram(ULVO_EXPORTTOOL_PATH), arguments);
    EXPECT_TRUE(tool.waitForFinished(120000));
    return { tool.exitCode(), tool.readAllStandardOutput(), tool.readAllStandardError() };
}

ToolRun runDrives(const testsupport::TempFolder& folder, const QStringList& arguments)
{
    return runTool(QStringList { "--create", "--library", folder.file("Library"), "--device-roots",
                       folder.file("Drives"), "drives" }
        + arguments);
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
    int computers = 0;
    for (const QJsonValue& value : rows) {
        const QJsonObject row = value.toObject();
        EXPECT_EQ(row.size(), 18) << QJsonDocument(row).toJson().toStdString();
        for (const char* role : { "shortName", "path", "type", "identifier", "FileSizeLimit", "isEjectable", "isLocal",
                 "migrationProgress", "isCorrupted" })
            EXPECT_TRUE(row.contains(role)) << role;
        // The computer's own volume is listed too, by the host's name, as the
        // program's drive list names it.
        if (row.value("path").toString() == "/") {
            ++computers;
            EXPECT_EQ(row.value("shortName").toString(), QSysInfo::machineHostName());
            EXPECT_TRUE(row.value("isLocal").toBool());
            EXPECT_FALSE(row.value("isEjectable").toBool());
        }
        if (row.value("path").toString().startsWith(folder.file("Drives/"))) {
            drives << row.value("shortName").toString();
            EXPECT_TRUE(row.value("isEjectable").toBool());
            EXPECT_EQ(row.value("migrationProgress").toInt(), -1);
            EXPECT_EQ(row.value("identifier").toString(), "unknown");
        }
    }
    EXPECT_EQ(drives, (QStringList { "archive", "Backup", "usb" }));
    EXPECT_EQ(computers, 1) << run.output.toStdString();

    const ToolRun lines = runDrives(folder, {});
    EXPECT_EQ(lines.exitCode, 0);
    EXPECT_TRUE(lines.output.contains("shortName: archive\n"));
    EXPECT_TRUE(lines.output.contains("FileSizeLimit: "));

    EXPECT_EQ(runDrives(folder, { "--bogus" }).exitCode, 2);
}

TEST(ExportToolUsageTest, AWrongCallOfAnyCommandNamesEveryCommand)
{
    testsupport::TempFolder folder;
    ASSERT_TRUE(QDir().mkpath(folder.file("Drives")));
    const QStringList common { "--create", "--library", folder.file("Library"), "--device-roots",
        folder.file("Drives") };
    const QList<QStringList> wrongCalls { {}, common + QStringList { "nonsense" }, common + QStringList { "pack" },
        common + QStringList { "pack-list", "--bogus" }, common + QStringList { "drop", "--drive" },
        common + QStringList { "drives", "--bogus" } };
    for (const QStringList& call : wrongCalls) {
        const ToolRun run = runTool(call);
        EXPECT_EQ(run.exitCode, 2) << call.join(' ').toStdString();
        for (const char* command : { " pack --drive", " pack-list --drive", " drop --drive", " drives [--json]",
                 " zvx-convert --drive", " zvx-check --drive" })
            EXPECT_TRUE(run.errors.contains(command)) << call.join(' ').toStdString() << ": no" << command << " in\n"
                                                      << run.errors.toStdString();
    }
}
