#include "scriptroot/ScriptFileAccess.h"

#include "VantorResources.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using scriptroot::ScriptFileAccess;

namespace
{

// "data" may be changed, "skin" read, "outside" neither.
class ScriptFileAccessTest : public ::testing::Test
{
protected:
    ScriptFileAccessTest()
    {
        for (const char* folder : { "data/sub", "skin", "outside" })
            QDir().mkpath(temp.file(folder));
        outsideFile = temp.write("outside/secret.txt", "secret");
        QFile::link(temp.file("outside"), temp.file("data/linkToOutside"));
        QFile::link(outsideFile, temp.file("data/secretLink.txt"));
        QFile::link(temp.file("outside/missing.txt"), temp.file("data/dangling.txt"));
    }

    QUrl url(const QString& name) const { return QUrl::fromLocalFile(temp.file(name)); }
    QByteArray contents(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    testsupport::TempFolder temp;
    QString outsideFile;
    ScriptFileAccess access { { { temp.file("data") }, { temp.file("skin") } } };
};

} // namespace

TEST_F(ScriptFileAccessTest, WritesAndAppendsInsideTheWritableFolders)
{
    EXPECT_EQ(access.writeText(url("data/sub/a.txt"), "Deck \u00e9", false), "");
    EXPECT_EQ(access.writeText(url("data/sub/a.txt"), "!", true), "");
    EXPECT_EQ(contents(temp.file("data/sub/a.txt")), QString("Deck \u00e9!").toUtf8());
    EXPECT_EQ(access.readText(url("data/sub/a.txt")), "Deck \u00e9!");
    EXPECT_EQ(access.writeText(url("data/sub/a.txt"), "new", false), "");
    EXPECT_EQ(access.readText(url("data/sub/a.txt")), "new");
}

TEST_F(ScriptFileAccessTest, RefusesEveryWayOutOfTheWritableFolders)
{
    const char* const escapes[] = {
        "outside/new.txt",
        "outside/secret.txt",
        "data/../outside/secret.txt",
        "data/linkToOutside/secret.txt",
        "data/linkToOutside/new.txt",
        "data/secretLink.txt",
        "data/dangling.txt",
        "skin/theme.txt", // readable only
        "data/missingFolder/a.txt",
    };
    for (const char* escape : escapes) {
        const QString answer = access.writeText(url(escape), "overwritten", false);
        EXPECT_TRUE(answer.startsWith("Unable to write text to file: ")) << escape << ": " << answer.toStdString();
    }
    EXPECT_EQ(contents(outsideFile), "secret");
    EXPECT_FALSE(QFileInfo::exists(temp.file("outside/new.txt")));
    EXPECT_FALSE(QFileInfo::exists(temp.file("outside/missing.txt")));
    EXPECT_FALSE(QFileInfo::exists(temp.file("skin/theme.txt")));
}

TEST_F(ScriptFileAccessTest, OnlyFileUrlsAreWrittenOrRemoved)
{
    EXPECT_EQ(access.writeText(QUrl("qrc:/Configuration.txt"), "x", false),
        "Unable to write to file: qrc:/Configuration.txt does not match file scheme");
    EXPECT_EQ(access.remove(QUrl("qrc:/Configuration.txt")),
        "Unable to remove file: qrc:/Configuration.txt does not match file scheme");
    EXPECT_EQ(access.writeText(QUrl("vfs:/a.txt"), "x", false),
        "Unable to write to file: vfs:/a.txt does not match file scheme");
}

TEST_F(ScriptFileAccessTest, AFailedWriteIsReported)
{
    if (!QFileInfo::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full to write to";
    const ScriptFileAccess devices({ { "/dev" }, {} });
    const QString answer = devices.writeText(QUrl::fromLocalFile("/dev/full"), QString(70000, 'x'), false);
    EXPECT_TRUE(answer.startsWith("Unable to write text to file: ")) << answer.toStdString();
    EXPECT_GT(answer.size(), QString("Unable to write text to file: ").size());
}

TEST_F(ScriptFileAccessTest, ReadsFromTheSkinAndTheResourcesButNothingElse)
{
    initVantorResources();
    temp.write("skin/theme.txt", QByteArray("dark\0hidden", 11));
    EXPECT_EQ(access.readText(url("skin/theme.txt")), "dark"); // up to the first zero byte
    EXPECT_FALSE(access.readText(QUrl("qrc:/Configuration.txt")).startsWith("Couldn't find"));

    EXPECT_EQ(access.readText(url("outside/secret.txt")), "Couldn't find " + outsideFile);
    EXPECT_EQ(access.readText(url("data/secretLink.txt")), "Couldn't find " + temp.file("data/secretLink.txt"));
    EXPECT_EQ(
        access.readText(url("data/../outside/secret.txt")), "Couldn't find " + temp.file("data/../outside/secret.txt"));
    EXPECT_EQ(access.readText(url("data/none.txt")), "Couldn't find " + temp.file("data/none.txt"));
    EXPECT_EQ(access.readText(url("data/sub")), "Couldn't find " + temp.file("data/sub"));
    EXPECT_EQ(access.readText(QUrl("qrc:/none.txt")), "Couldn't find :/none.txt");
    EXPECT_EQ(access.readText(QUrl("vfs:/../../etc/passwd")), "Couldn't find vfs:/../../etc/passwd");
    EXPECT_EQ(access.readText(QUrl("https://example.org/a.txt")), "Couldn't find https://example.org/a.txt");
}

TEST_F(ScriptFileAccessTest, RemovesInsideOnlyAndNeverThroughALink)
{
    temp.write("data/old.txt", "old");
    EXPECT_EQ(access.remove(url("data/old.txt")), "");
    EXPECT_FALSE(QFileInfo::exists(temp.file("data/old.txt")));

    EXPECT_EQ(
        access.remove(url("data/old.txt")), "Unable to remove file: " + temp.file("data/old.txt") + " does not exist");
    EXPECT_TRUE(access.remove(url("outside/secret.txt")).startsWith("Unable to remove file: "));
    EXPECT_TRUE(access.remove(url("data/linkToOutside/secret.txt")).startsWith("Unable to remove file: "));
    EXPECT_TRUE(access.remove(url("data/../outside/secret.txt")).startsWith("Unable to remove file: "));
    EXPECT_EQ(contents(outsideFile), "secret");

    // The link goes, what it points to stays.
    EXPECT_EQ(access.remove(url("data/secretLink.txt")), "");
    EXPECT_FALSE(QFileInfo(temp.file("data/secretLink.txt")).isSymLink());
    EXPECT_EQ(contents(outsideFile), "secret");
}
