// devicetool's drive commands in processes of their own: the drive list of a
// fixture mount table, and (in a user and mount namespace that `unshare -rm`
// makes) the notices of a real mount and an unmount's outcome.
#include "devicetoolrun.h"

#include "testsupport/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace
{

// Runs a shell script in a new user and mount namespace; exit code -2 when
// namespaces are not there.
ToolRun inNamespace(const QString& script)
{
    ToolRun run;
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty() || QProcess::execute(unshare, { "-rm", "true" }) != 0) {
        run.exitCode = -2;
        return run;
    }
    QProcess process;
    process.start(unshare, { "-rm", "sh", "-c", script });
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QString tool()
{
    return testsupport::besideProgram(ULVO_DEVICETOOL_PATH);
}

TEST(DevicetoolDrives, ListsTheFixtureTablesDrivesAsTheFileBrowserNamesThem)
{
    testsupport::TempFolder roots;
    testsupport::TempFolder files;
    const QString media = roots.path();
    // U+F022 stands for ":" on FAT and exFAT drives only.
    const QString fatName = QString::fromUtf8("Live\xef\x80\xa2"
                                              "Set");
    const QString extName = QString::fromUtf8("Mac\xef\x80\xa2"
                                              "Disk");
    {
        QFile table(files.file(QStringLiteral("mountinfo")));
        ASSERT_TRUE(table.open(QIODevice::WriteOnly));
        table.write("25 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                    "40 25 8:33 / "
            + (media + "/" + fatName).toUtf8()
            + " rw,nosuid - vfat /dev/nonexistent-a rw\n"
              "41 25 8:49 / "
            + (media + "/" + extName).toUtf8()
            + " ro - hfsplus /dev/nonexistent-b rw\n"
              "42 25 0:60 / "
            + media.toUtf8() + "/Share rw - cifs //host/share rw\n");
    }
    const ToolRun run = devicetool({ "drives", "--mount-table", files.file(QStringLiteral("mountinfo")), "--media-root",
        media, "--classify", media + "/" + fatName + "=usb,vfat", "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonArray drives = QJsonDocument::fromJson(run.out).array();
    ASSERT_EQ(drives.size(), 2) << run.out.toStdString();
    const QJsonObject fat = drives[0].toObject();
    EXPECT_EQ(fat["root"].toString(), media + "/" + fatName);
    EXPECT_EQ(fat["name"].toString(), fatName);
    EXPECT_EQ(fat["displayName"].toString(), "Live:Set");
    EXPECT_EQ(fat["deviceType"].toInt(), 1);
    EXPECT_EQ(fat["fileSystemType"].toInt(), 2);
    EXPECT_TRUE(fat["ejectable"].toBool());
    EXPECT_FALSE(fat["readOnly"].toBool());
    EXPECT_EQ(fat["fileSizeLimit"].toString(), "4294967295");
    EXPECT_TRUE(fat["supported"].toBool());
    const QJsonObject mac = drives[1].toObject();
    EXPECT_EQ(mac["displayName"].toString(), extName);
    EXPECT_EQ(mac["deviceType"].toInt(), 0);
    EXPECT_EQ(mac["fileSystemType"].toInt(), 16);
    EXPECT_FALSE(mac["ejectable"].toBool());
    EXPECT_TRUE(mac["readOnly"].toBool());
    EXPECT_EQ(mac["fileSizeLimit"].toString(), "9223372036854775807");
    EXPECT_FALSE(mac["supported"].toBool());

    const ToolRun text = devicetool({ "drives", "--mount-table", files.file(QStringLiteral("mountinfo")),
        "--media-root", media, "--supported", "0" });
    ASSERT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.out.count('\n'), 2);
    EXPECT_FALSE(text.out.contains("unsupported"));
    EXPECT_EQ(devicetool({ "drives", "--classify", "nonsense" }).exitCode, 2);
}

TEST(DevicetoolDrives, WatchTellsOfARealMountAndItsUnmount)
{
    testsupport::TempFolder roots;
    testsupport::TempFolder files;
    const QString stick = roots.path() + "/Stick";
    const QString stage = files.file(QStringLiteral("stage"));
    ASSERT_TRUE(QDir().mkpath(stick));
    ASSERT_TRUE(QDir().mkpath(stage));
    const ToolRun run
        = inNamespace(QStringLiteral("mount -t tmpfs stick '%2' || exit 3\n"
                                     "'%1' watch --seconds 3 --media-root '%3' --classify '%2=usb,exfat' &\n"
                                     "sleep 1; mount --move '%2' '%4'; sleep 1; umount '%4'; wait $!")
                          .arg(tool(), stage, roots.path(), stick));
    if (run.exitCode == -2)
        GTEST_SKIP() << "needs unshare -rm (user and mount namespaces)";
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts);
    QStringList storage;
    for (const QString& line : lines)
        if (!line.startsWith(QLatin1String("notify 0 ")))
            storage << line.section(' ', 0, 2);
    EXPECT_EQ(storage, (QStringList { "notify 6 " + stick, "notify 7 " + stick })) << run.out.toStdString();
    const QRegularExpression added("^notify 6 .* ([0-9]+)$", QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = added.match(QString::fromUtf8(run.out));
    ASSERT_TRUE(match.hasMatch());
    EXPECT_GE(match.captured(1).toInt(), 300);
    EXPECT_LT(match.captured(1).toInt(), 2000);
    EXPECT_TRUE(run.err.contains("Storage Device Added: \"" + stick.toUtf8() + "\""));
    EXPECT_TRUE(run.err.contains("Storage Device Removed: \"" + stick.toUtf8() + "\""));
}

TEST(DevicetoolDrives, UnmountTellsTheOutcome)
{
    testsupport::TempFolder roots;
    const ToolRun none = devicetool({ "unmount", roots.path() + "/Nothing", "--seconds", "5" });
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.out.startsWith("ejectionFailed " + roots.path().toUtf8() + "/Nothing ")) << none.out.toStdString();

    // A tmpfs has no disk under it: the request fails, and says so at once.
    const QString stick = roots.path() + "/Stick";
    ASSERT_TRUE(QDir().mkpath(stick));
    const ToolRun run = inNamespace(
        QStringLiteral("mount -t tmpfs stick '%2' || exit 3\n'%1' unmount '%2' --media-root '%3' --seconds 10")
            .arg(tool(), stick, roots.path()));
    if (run.exitCode == -2)
        GTEST_SKIP() << "needs unshare -rm (user and mount namespaces)";
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    const QStringList parts = QString::fromUtf8(run.out).trimmed().split(' ');
    ASSERT_EQ(parts.size(), 3) << run.out.toStdString();
    EXPECT_EQ(parts[0], "ejectionFailed");
    EXPECT_EQ(parts[1], stick);
    EXPECT_LT(parts[2].toInt(), 1000);
    EXPECT_TRUE(run.err.contains("Failed to unmount device (" + stick.toUtf8() + ")"));
}

} // namespace
