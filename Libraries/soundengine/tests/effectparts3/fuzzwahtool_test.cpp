// The fuzz and wah through enginetool part, measured by the script.
#include "../effectparts1/fx1rig.h"
#include "../effectparts1/fx1tool.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A named namespace: the program is built in batches.
namespace fuzzwahtooltest
{

TEST(FuzzWahTool, BothStagesOffPassTheInputAndEveryRateStaysFinite)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath("in.wav"), out = dir.filePath("out.wav");
    ASSERT_TRUE(fx1::writeFloatWav(in, 44100, fx1::seededNoise(44100, 0.8f, 41)));
    const QJsonObject run = fx1::runPart(
        { "FuzzWah", "--seconds", "1", "--param", "Wah=0", "--param", "Fuzz=0", "--in", in, "--out", out });
    EXPECT_EQ(run.value("nonFinite").toDouble(), 0.0);
    // The tool switches the wah off after the reset: it fades out within a quarter second.
    const QJsonObject same = fx1::measure({ "left", out, in, "11025" });
    EXPECT_LT(same.value("maxDiff").toDouble(), 1e-6);
    EXPECT_LT(same.value("maxDiffRight").toDouble(), 1e-6);

    for (const char* rate : { "8000", "16000", "192000" }) {
        const QJsonObject wild = fx1::runPart({ "FuzzWah", "--rate", rate, "--seconds", "1", "--param", "Fuzz=1",
            "--param", "Drive=1", "--param", "MaxFreq=1", "--param", "ModDepth=1", "--in", "noise:6" });
        EXPECT_EQ(wild.value("nonFinite").toDouble(), 0.0) << rate;
        EXPECT_LT(wild.value("peak").toArray().at(0).toDouble(), 8.0) << rate;
    }
}

} // namespace fuzzwahtooltest
