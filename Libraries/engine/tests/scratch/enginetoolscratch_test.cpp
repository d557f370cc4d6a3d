// enginetool render over the whole engine: a paused deck scratched by a
// jog wheel whose touch and moves come from the tool's "midi" thread, and
// the script lines that write deltas and platter messages.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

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
    tool.start(QStringLiteral(ULVO_ENGINETOOL_PATH),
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
        tool.start(QStringLiteral(ULVO_ENGINETOOL_PATH),
            { "render", "--user-data", folder.filePath("user"), "--decks", "1", "--seconds", "0.1", "--script",
                file.fileName(), "--out", folder.filePath("out") });
        ASSERT_TRUE(tool.waitForFinished(60000));
        EXPECT_NE(tool.exitCode(), 0) << line.toStdString();
    }
}

} // namespace
