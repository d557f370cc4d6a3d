// The vintage phaser through enginetool part into WAV files, measured by the script.
#include "../effectparts1/fx1rig.h"
#include "../effectparts1/fx1tool.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

// A named namespace: the program is built in batches.
namespace vintagephasertooltest
{

TEST(VintagePhaserTool, HalfMixHasADryShareOfThreeQuarters)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath("in.wav"), half = dir.filePath("half.wav"), full = dir.filePath("full.wav");
    fx1::Stereo sine(44100);
    for (std::size_t k = 0; k < sine.left.size(); ++k)
        sine.left[k] = sine.right[k] = 0.5f * std::sin(2.0f * 3.14159265f * 3000.0f * static_cast<float>(k) / 44100.0f);
    ASSERT_TRUE(fx1::writeFloatWav(in, 44100, sine));
    (void)fx1::runPart({ "VintagePhaser", "--seconds", "1", "--in", in, "--out", half });
    (void)fx1::runPart({ "VintagePhaser", "--seconds", "1", "--in", in, "--param", "Mix=1", "--out", full });
    // From 0.5 s on: the full mix has glided from its default by then.
    const QJsonObject share = fx1::measure({ "share", half, full, in, "22050" });
    EXPECT_EQ(share.value("nonFinite").toInt(), 0);
    EXPECT_NEAR(share.value("share").toDouble(), 0.75, 1e-3);
}

} // namespace vintagephasertooltest
