// The surround multi-tap delay through enginetool part --channels 6: an
// impulse on every channel at 120 BPM echoes at 0.25, 0.375, 0.625, 0.75 and
// 1 s of the two-beat master delay (feedback off), the left taps on L, the
// right on R, none on the centre.
#include "../parttooltest.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace multitapsurroundtooltest
{

TEST(MultiTapSurroundTool, AnImpulseEchoesAtTheDefaultTapTimes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath("out.wav");
    const QJsonObject run
        = parttool::runPartJson({ "MultiTapSurround", "--channels", "6", "--tempo", "120", "--seconds", "1.3", "--in",
            "impulse:0.1", "--param", "Feedback=0", "--param", "Mix=1", "--out", out, "--json" });
    EXPECT_EQ(run.value("channels").toInt(), 6);
    parttool::expectCleanRealtime(run);
    // The six-channel layout on every block, silent input or not.
    const QJsonArray formats = run.value("formats").toArray();
    EXPECT_GT(formats.size(), 100);
    for (const QJsonValue f : formats)
        EXPECT_EQ(f.toInt(), 7);
    const double frame = 1.0 / 44100.0;
    // Tap 3 is panned hard left, tap 4 hard right.
    EXPECT_LT(parttool::python("taptimes.py", { out, "0", "0.5", "0.35", "0.475", "0.725", "1.1" }), 1.5 * frame);
    EXPECT_LT(parttool::python("taptimes.py", { out, "1", "0.5", "0.35", "0.475", "0.85", "1.1" }), 1.5 * frame);
    EXPECT_EQ(parttool::python("taptimes.py", { out, "4", "1e-6" }), 0.0); // the centre: no onset at all
}

} // namespace multitapsurroundtooltest
