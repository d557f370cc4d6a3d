// The render tool's transport lines over two track decks holding a sox
// click track: the beat after two seconds of play, the state text, a deck
// double, and refused texts leaving the target deck as it was.

#include "../deck/enginetoolrun.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

TEST(TransportTool, BeatStateTextAndDoubleLines)
{
    if (QStandardPaths::findExecutable("sox").isEmpty())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString beat = dir.filePath("beat.wav");
    const QString click = dir.filePath("click.wav");
    ASSERT_EQ(QProcess::execute("sox",
                  { "-n", "-r", "44100", "-c", "2", "-b", "16", beat, "synth", "0.02", "square", "1000", "pad", "0",
                      "0.48" }),
        0);
    ASSERT_EQ(QProcess::execute("sox", { beat, click, "repeat", "239" }), 0);
    QFile script(dir.filePath("script.txt"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("at 0.1 set /Engine/Deck1/Track/PlayPause Up\n"
                 "at 2.1 beat 1\n"
                 "at 2.2 set /Engine/Deck1/Track/PlayPause Up\n"
                 "at 2.3 serialize 1\n"
                 "at 2.4 double 1 2\n"
                 "at 2.5 serialize 2\n"
                 "at 2.6 deserialize 2 garbage\n"
                 "at 2.7 deserialize 2 22 serialization::archive 17 0 1 0 0 1 9 0 0 1 0 0 0\n"
                 "at 2.8 deserialize 2 22 serialization::archive 17 0 1 0 0 1 4 0 0 1 0 1 0\n"
                 "at 2.9 serialize 2\n");
    script.close();
    ASSERT_TRUE(QDir(dir.path()).mkpath("ud"));
    const decktest::ToolRun run = decktest::tool({ "render", "--user-data", dir.filePath("ud"), "--decks", "2",
        "--rate", "44100", "--block", "512", "--seconds", "3", "--deck", "1=" + click + ",120", "--deck",
        "2=" + click + ",120", "--script", script.fileName(), "--out", dir.filePath("out"), "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonArray gets = run.json["gets"].toArray();
    ASSERT_EQ(gets.size(), 8) << run.errors.toStdString();
    EXPECT_EQ(gets[0]["path"].toString(), "beat1");
    EXPECT_NEAR(gets[0]["value"].toDouble(), 4.0, 0.25);
    const QString paused = "22 serialization::archive 17 0 1 0 0 1 2 0 0 1 0 0 0";
    EXPECT_EQ(gets[1]["text"].toString(), paused);
    EXPECT_EQ(gets[1]["text"].toString().split(' ').size(), 15);
    EXPECT_TRUE(gets[2]["ok"].toBool());
    EXPECT_EQ(gets[3]["text"].toString(), paused) << "the double took the state";
    for (int i = 4; i < 7; ++i)
        EXPECT_FALSE(gets[i]["ok"].toBool()) << i;
    EXPECT_EQ(gets[7]["text"].toString(), paused) << "refused texts leave the deck as it was";
}

} // namespace
