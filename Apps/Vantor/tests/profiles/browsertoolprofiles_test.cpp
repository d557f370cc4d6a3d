// The profiles through browsertool's session on a fresh home with a folder drive.

#include "preferencetestsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace
{

QString browsertool()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(BROWSERTOOL_PATH));
}

} // namespace

TEST(BrowsertoolProfiles, NewTwiceTheApplicationProfileOnTheDriveAndARefusedRename)
{
    const QTemporaryDir dir;
    const QString home = dir.filePath("home");
    const QString drive = dir.filePath("roots/USB");
    ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(drive) && QDir().mkpath(dir.filePath("library")));
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_DATA_HOME", home + "/.local/share");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    tool.setProcessEnvironment(environment);
    tool.start(browsertool(),
        { "--library", dir.filePath("library"), "--device-roots", dir.filePath("roots"), "--create", "session" });
    ASSERT_TRUE(tool.waitForStarted(30000));
    const QString profile = "/Client/Preferences/Profile/";
    const QStringList lines { "current " + drive, "set " + profile + "New Trigger", "set " + profile + "New Trigger",
        "set " + profile + "SaveApplicationProfile Trigger", "set " + profile + "ProfileList 1",
        "set " + profile + "EditProfileName ../x", "get " + profile + "ProfileList",
        "get /Client/Preferences/Scratching/SpinStopSpeedWhenPlaying" };
    tool.write((lines.join('\n') + '\n').toUtf8());
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(120000));
    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("current " + drive)) << out.toStdString();
    EXPECT_TRUE(out.contains("5.00 RPM")) << out.toStdString();
    EXPECT_TRUE(out.contains("* My Profile 1 (USB)")) << out.toStdString();

    const QString profiles = home + "/.local/share/Trelmark/Solvane/UserProfiles";
    const QStringList files = QDir(profiles).entryList({ "*.profile" }, QDir::Files, QDir::Name);
    EXPECT_EQ(files, QStringList({ "My Profile 1.profile", "My Profile.profile" }));
    for (const QString& file : files + QStringList { drive + "/Korvel Library/user.profile" }) {
        QFile in(file.startsWith('/') ? file : profiles + "/" + file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
        EXPECT_EQ(
            QJsonDocument::fromJson(in.readAll()).object().value("data").toObject().keys(), QStringList({ "User" }))
            << file.toStdString();
    }
    EXPECT_FALSE(QFile::exists(profiles + "/../x.profile"));
}
