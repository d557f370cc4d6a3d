// enginetool render over the whole engine: a paused deck scratched by a
// jog wheel whose touch and moves come from the tool's "midi" thread, and
// the script lines that write deltas and platter messages.
#include "testsupport/besideprogram.h"
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>

namespace
{

QString soxSine(const QTemporaryDir& folder, double seconds)
{
    const QString path = folder.filePath("tone.wav");
    const QStringList args { "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", QString::number(seconds),
        "sine", "440" };
    return QProcess::execute("sox", args) == 0 ? path : QString();
}

QJsonObject render(const QTemporaryDir& folder, const QString& script, double seconds)
{
    QFile file(folder.filePath("script.txt"));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(script.toUtf8());
    file.close();
    QProcess tool;
    tool.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        { "render", "--user-data", folder.filePath("user"), "--decks", "1", "--rate", "44100", "--block", "512",
            "--seconds", QString::number(seconds), "--script", file.fileName(), "--out", folder.filePath("out"),
            "--json" });
    if (!tool.waitForFinished(120000) || tool.exitCode() != 0) {
        ADD_FAILURE() << tool.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
}

TEST(EngineToolScratch, OneTurnOfTheWheelMovesAPausedDeckOnePointEightSeconds)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath("user"));
    const QString wav = soxSine(folder, 30.0);
    if (wav.isEmpty())
        GTEST_SKIP() << "sox is not installed";
    QString script = "at 0 set /Engine/Deck1/LoadToDeck " + wav + "\n"
        + "at 0 waitfor /Engine/Deck1/Track/SongLoaded Song\\ Loaded 60\n" + "at 0.5 position 1\n"
        + "at 0.5 on midi set /Engine/Deck1/ExternalScratchWheelTouch Wheel\\ Held\n";
    // 36 moves of 10 degrees, 50 ms apart, on the render's clock.
    for (int i = 0; i < 36; ++i)
        script += QStringLiteral("at %1 on midi delta /Engine/Deck1/ExternalScratchWheelMove 1000\n")
                      .arg(0.6 + 0.05 * i, 0, 'f', 3);
    script += "at 2.5 on midi set /Engine/Deck1/ExternalScratchWheelTouch Wheel\\ Released\n"
              "at 3.5 position 1\n"
              "at 3.5 get /Engine/Deck1/Track/Scratching\n";
    const QJsonObject json = render(folder, script, 4.0);
    const QJsonArray gets = json["gets"].toArray();
    ASSERT_EQ(gets.size(), 4);
    EXPECT_TRUE(gets[0].toObject()["ok"].toBool()) << "loaded";
    EXPECT_EQ(gets[1].toObject()["path"].toString(), "position1");
    const double before = gets[1].toObject()["text"].toString().toDouble();
    const double after = gets[2].toObject()["text"].toString().toDouble();
    EXPECT_NEAR(after - before, 1.8 * 44100.0, 0.01 * 1.8 * 44100.0) << "one turn is 1.8 s";
    EXPECT_FALSE(gets[3].toObject()["value"].toBool()) << "released: no longer scratching";
}

double positionAt(const QJsonArray& gets, double at)
{
    for (const QJsonValue& v : gets) {
        const QJsonObject g = v.toObject();
        if (g["path"].toString() == "position1" && std::fabs(g["at"].toDouble() - at) < 1e-6)
            return g["text"].toString().toDouble();
    }
    ADD_FAILURE() << "no position at " << at;
    return 0.0;
}

QString loadLines(const QString& wav)
{
    return "at 0 set /Engine/Deck1/LoadToDeck " + wav + "\n"
        + "at 0 waitfor /Engine/Deck1/Track/SongLoaded Song\\ Loaded 60\n";
}

TEST(EngineToolScratch, TheConnectedJogLocksTheMouseOutUntilItTimesOutAndTheMouseScratchesWithTheShippedPreferences)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath("user"));
    const QString wav = soxSine(folder, 30.0);
    if (wav.isEmpty())
        GTEST_SKIP() << "sox is not installed";
    // A wheel move without touch on the paused deck holds the connection for
    // 300 ms: the mouse's touch and move in that time are dropped.
    const QString lockedOut = "at 0.65 on gui set /Engine/Deck1/MouseScratchTouch Mouse\\ Held\n"
                              "at 0.66 on gui delta /Engine/Deck1/MouseScratchOrNudge 20\n"
                              "at 0.7 on gui set /Engine/Deck1/MouseScratchTouch Mouse\\ Released\n";
    const QString common = loadLines(wav) + "at 0 get /Client/Preferences/Scratching/MouseAnglePerMillimeter\n"
        + "at 0 get /Client/Preferences/Scratching/NudgeStartWaitTime\n"
        + "at 0 get /Client/Preferences/NudgeSensitivity\n" + "at 0.5 position 1\n"
        + "at 0.6 on midi delta /Engine/Deck1/ExternalScratchWheelMove 1000\n";
    // Well after the timeout the mouse is given the connection: 20 mm.
    const QString later = "at 1.2 position 1\n"
                          "at 1.3 on gui set /Engine/Deck1/MouseScratchTouch Mouse\\ Held\n"
                          "at 1.35 on gui delta /Engine/Deck1/MouseScratchOrNudge 20\n"
                          "at 1.8 on gui set /Engine/Deck1/MouseScratchTouch Mouse\\ Released\n"
                          "at 2.5 position 1\n";
    const QJsonArray with = render(folder, common + lockedOut + later, 3.0)["gets"].toArray();
    const QJsonArray without = render(folder, common + later, 3.0)["gets"].toArray();
    ASSERT_EQ(with.size(), 7);
    EXPECT_NEAR(with[1].toObject()["value"].toDouble(), 2.5075, 1e-3) << "degrees per mm";
    EXPECT_NEAR(with[2].toObject()["value"].toDouble(), 0.2006, 1e-4) << "nudge wait, s";
    EXPECT_EQ(with[3].toObject()["text"].toString(), "Norm");
    const double jogOnly = positionAt(without, 1.2) - positionAt(without, 0.5);
    EXPECT_GT(jogOnly, 0.5 * 10.0 / 360.0 * 1.8 * 44100.0) << "the wheel's 10 degrees";
    EXPECT_NEAR(positionAt(with, 1.2) - positionAt(with, 0.5), jogOnly, 1.0) << "the mouse was locked out";
    // 20 mm of 2.5075 degrees: about 50 degrees, a quarter second of track.
    const double mouse = positionAt(with, 2.5) - positionAt(with, 1.2);
    EXPECT_GT(mouse, 0.7 * 50.0 / 360.0 * 1.8 * 44100.0);
    EXPECT_LT(mouse, 1.1 * 50.0 / 360.0 * 1.8 * 44100.0);
}

TEST(EngineToolScratch, AMouseReleasedWhileMovingSpinsAPlayingDeckOnAndRampsDownToPlaySpeed)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath("user"));
    const QString wav = soxSine(folder, 30.0);
    if (wav.isEmpty())
        GTEST_SKIP() << "sox is not installed";
    QString script = loadLines(wav) + "at 0.5 set /Engine/Deck1/Play Play\n"
        + "at 1.0 on gui set /Engine/Deck1/MouseScratchTouch Mouse\\ Held\n";
    // 10 mm every 20 ms, released while moving (far above play speed).
    for (int i = 0; i < 15; ++i)
        script += QStringLiteral("at %1 on gui delta /Engine/Deck1/MouseScratchOrNudge 10\n")
                      .arg(1.0 + 0.02 * i, 0, 'f', 3);
    script += "at 1.29 on gui set /Engine/Deck1/MouseScratchTouch Mouse\\ Released\n"
              "at 1.3 position 1\n"
              "at 1.3 get /Engine/Deck1/Track/Scratching\n"
              "at 1.5 position 1\n"
              "at 3.0 position 1\n"
              "at 3.0 get /Engine/Deck1/Track/Scratching\n"
              "at 3.5 position 1\n";
    const QJsonArray gets = render(folder, script, 4.0)["gets"].toArray();
    ASSERT_EQ(gets.size(), 7);
    EXPECT_TRUE(gets[2].toObject()["value"].toBool()) << "spinning on after the release";
    EXPECT_GT(positionAt(gets, 1.5) - positionAt(gets, 1.3), 1.5 * 0.2 * 44100.0) << "faster than play speed";
    EXPECT_FALSE(gets[5].toObject()["value"].toBool()) << "the spin has ramped down";
    EXPECT_NEAR(positionAt(gets, 3.5) - positionAt(gets, 3.0), 0.5 * 44100.0, 0.01 * 0.5 * 44100.0)
        << "playing at play speed again";
}

TEST(EngineToolScratch, DeltaAndPlatterLinesAreCheckedWhenRead)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath("user"));
    const QString bad[] = {
        "at 0 delta /Engine/Deck1/ExternalScratchWheelMove nan\n",
        "at 0 delta /Engine/Deck1/ExternalScratchWheelMove 10 inf\n",
        "at 0 platter /Engine/Deck1/MotorizedPlatterMove 1 2\n",
        "at 0 position 7\n",
        // A stamped delta on a property that is no delta action fails the render.
        "at 0 delta /Engine/Deck1/Play 1 0.5\n",
    };
    for (const QString& line : bad) {
        QFile file(folder.filePath("bad.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(line.toUtf8());
        file.close();
        QProcess tool;
        tool.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
            { "render", "--user-data", folder.filePath("user"), "--decks", "1", "--seconds", "0.1", "--script",
                file.fileName(), "--out", folder.filePath("out") });
        ASSERT_TRUE(tool.waitForFinished(60000));
        EXPECT_NE(tool.exitCode(), 0) << line.toStdString();
    }
}

} // namespace
