// enginetool render --library: a folder's files played as a list on the zone
// output by the zone controller, through the whole engine headless.
#include "testsupport/besideprogram.h"
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace
{

constexpr int kLongWaitMs = 120000;

bool sox(const QString& path, const char* seconds, const char* frequency)
{
    QProcess run;
    run.start(QStringLiteral("sox"),
        { QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
            QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), path, QStringLiteral("synth"),
            QString::fromLatin1(seconds), QStringLiteral("sine"), QString::fromLatin1(frequency) });
    return run.waitForFinished(kLongWaitMs) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}

struct ToolRun {
    int exitCode = -1;
    QJsonObject json;
    QString errors;
};

ToolRun render(const QTemporaryDir& folder, const QStringList& extra)
{
    QProcess tool;
    tool.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        QStringList { "render", "--user-data", folder.filePath("user"), "--decks", "4", "--rate", "44100", "--block",
            "512", "--seconds", "3", "--library", folder.filePath("tracks"), "--out", folder.filePath("out"), "--json" }
            + extra);
    ToolRun run;
    if (!tool.waitForFinished(kLongWaitMs))
        return run;
    run.exitCode = tool.exitCode();
    run.json = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
    run.errors = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

TEST(EngineToolZone, TheLibraryFolderPlaysOnTheZoneOutput)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath("user"));
    ASSERT_TRUE(QDir(folder.path()).mkpath("tracks"));
    ASSERT_TRUE(sox(folder.filePath("tracks/a.wav"), "1", "220"));
    ASSERT_TRUE(sox(folder.filePath("tracks/b.wav"), "1", "440"));
    // Sets are no tracks of the zone's list.
    for (const char* set : { "tracks/kit.drumset", "tracks/loops.clipset" }) {
        QFile file(folder.filePath(QString::fromLatin1(set)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    const ToolRun played = render(folder, { "--set-config", "ZoneOut=true" });
    ASSERT_EQ(played.exitCode, 0) << played.errors.toStdString();
    const QJsonObject zone = played.json["zone"].toObject();
    EXPECT_EQ(zone["tracks"].toInt(), 2);
    EXPECT_EQ(zone["playState"].toString(), QStringLiteral("Playing"));
    EXPECT_TRUE(zone["track"].toString().startsWith(folder.filePath("tracks/")));
    EXPECT_GT(played.json["outputs"].toObject()["zone.wav"].toObject()["peak"].toDouble(), 0.1);
    EXPECT_EQ(played.json["realtime"].toObject()["allocations"].toInt(), 0);

    // Without the zone output there is nothing to play the list on.
    const ToolRun refused = render(folder, {});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.errors.contains(QStringLiteral("ZoneOut"))) << refused.errors.toStdString();

    // A folder of sets only holds nothing the zone can play.
    ASSERT_TRUE(QFile::remove(folder.filePath("tracks/a.wav")));
    ASSERT_TRUE(QFile::remove(folder.filePath("tracks/b.wav")));
    const ToolRun setsOnly = render(folder, { "--set-config", "ZoneOut=true" });
    EXPECT_EQ(setsOnly.exitCode, 1);
    EXPECT_TRUE(setsOnly.errors.contains(QStringLiteral("no audio file in"))) << setsOnly.errors.toStdString();
}

// The library's own folder is emptied before each render: a track folder
// that is it, lies in it or holds it is refused, and its files stay.
TEST(EngineToolZone, ATrackFolderOverlappingTheLibrarysOwnFolderIsRefused)
{
    struct Case {
        const char* option;
        const char* tracks; // below the render's out folder
        QStringList extra;
    };
    const Case cases[] = {
        { "--library", "ZoneLibrary", { "--set-config", "ZoneOut=true" } },
        { "--library", "ZoneLibrary/inner", { "--set-config", "ZoneOut=true" } },
        { "--library", "", { "--set-config", "ZoneOut=true" } },
        { "--autoplay-library", "AutoPlayLibrary", {} },
        { "--autoplay-library", "AutoPlayLibrary/inner", {} },
        { "--autoplay-library", "", {} },
        // Each library's folder is emptied before the other's tracks are read.
        { "--library", "AutoPlayLibrary", { "--set-config", "ZoneOut=true" } },
        { "--autoplay-library", "ZoneLibrary/inner", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " out/" + c.tracks);
        const QTemporaryDir folder;
        ASSERT_TRUE(QDir(folder.path()).mkpath("user"));
        const QString tracks = QDir(folder.filePath("out")).filePath(QString::fromLatin1(c.tracks));
        ASSERT_TRUE(QDir().mkpath(tracks));
        const QString track = QDir(tracks).filePath("a.wav");
        ASSERT_TRUE(sox(track, "1", "220"));
        QProcess tool;
        tool.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
            QStringList { "render", "--user-data", folder.filePath("user"), "--decks", "1", "--rate", "44100",
                "--block", "512", "--seconds", "0.5", QString::fromLatin1(c.option), tracks, "--out",
                folder.filePath("out") }
                + c.extra);
        ASSERT_TRUE(tool.waitForFinished(kLongWaitMs));
        EXPECT_EQ(tool.exitCode(), 1);
        EXPECT_TRUE(QString::fromUtf8(tool.readAllStandardError()).contains(QStringLiteral("must lie apart")));
        EXPECT_TRUE(QFile::exists(track)) << "the user's tracks stay";
    }
}

// A library folder that is a link is refused: emptying it would empty the
// folder it points at.
TEST(EngineToolZone, ALibraryFolderThatIsALinkIsRefusedAndWhatItPointsAtStays)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath("user"));
    ASSERT_TRUE(QDir(folder.path()).mkpath("out"));
    ASSERT_TRUE(QDir(folder.path()).mkpath("elsewhere"));
    ASSERT_TRUE(QDir(folder.path()).mkpath("tracks"));
    const QString kept = folder.filePath("elsewhere/kept.txt");
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write("x"), 1);
    file.close();
    ASSERT_TRUE(QFile::link(folder.filePath("elsewhere"), folder.filePath("out/ZoneLibrary")));
    ASSERT_TRUE(sox(folder.filePath("tracks/a.wav"), "1", "220"));
    QProcess tool;
    tool.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        QStringList { "render", "--user-data", folder.filePath("user"), "--decks", "1", "--rate", "44100", "--block",
            "512", "--seconds", "0.5", "--library", folder.filePath("tracks"), "--out", folder.filePath("out"),
            "--set-config", "ZoneOut=true" });
    ASSERT_TRUE(tool.waitForFinished(kLongWaitMs));
    EXPECT_EQ(tool.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(tool.readAllStandardError()).contains(QStringLiteral("is a link")));
    EXPECT_TRUE(QFile::exists(kept));
}

} // namespace
