// The tape delay through enginetool part: synced to "4" at 120 BPM, the
// first echo of an impulse comes 22048 frames on.
#include "fx1rig.h"
#include "fx1tool.h"

#include <QJsonArray>
#include <QTemporaryDir>

namespace
{

TEST(TapeDelayTool, TheEchoOfASyncedQuarterComesAfter22048Frames)
{
    QTemporaryDir dir;
    // An impulse at 1 s over a floor too quiet to hear, so that no block counts as
    // silent and the tape runs (and settles) from the start.
    fx1::Stereo click(44100 * 2, 1e-6f);
    click.left[44100] = click.right[44100] = 1.0f;
    const QString in = dir.filePath("click.wav");
    ASSERT_TRUE(fx1::writeFloatWav(in, 44100, click));
    const QString wav = dir.filePath("tape.wav");
    const QJsonObject result = fx1::runPart(
        { "TapeDelay", "--tempo", "120", "--in", in, "--seconds", "2", "--param", "Sync=1", "--param", "Time=text:4",
            "--param", "Flutter=0", "--param", "Mix=1", "--param", "Highpass=0", "--out", wav, "--get", "Time" });
    EXPECT_EQ(result.value("nonFinite").toInt(), 0);
    EXPECT_EQ(result.value("realtime").toObject().value("allocations").toInt(), 0);
    EXPECT_EQ(result.value("gets").toArray().at(0).toObject().value("text").toString(), "4");
    const QJsonArray onsets = fx1::measure({ "onsets", wav, "0.05", "sum" }).value("frames").toArray();
    ASSERT_GE(onsets.size(), 1);
    const int echo = onsets.last().toInt();
    EXPECT_GE(echo, 44100 + 22048);
    EXPECT_LE(echo, 44100 + 22048 + 8);
}

} // namespace
