// The beat cutter through enginetool part into WAV files, measured by the script.
#include "../effectparts1/fx1rig.h"
#include "../effectparts1/fx1tool.h"

#include "soundengine/dsp/zqrandom.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A named namespace: the program is built in batches.
namespace beatcuttertooltest
{

TEST(BeatCutterTool, WithoutEventsItPassesNoiseThroughItsHighPass)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath("in.wav"), out = dir.filePath("out.wav");
    fx1::Stereo noise(3 * 44100);
    ZqRandom random(9);
    for (std::size_t k = 0; k < noise.left.size(); ++k) {
        noise.left[k] = random.bipolarRandom();
        noise.right[k] = random.bipolarRandom();
    }
    ASSERT_TRUE(fx1::writeFloatWav(in, 44100, noise));
    const QJsonObject run
        = fx1::runPart({ "BeatCutter", "--tempo", "120", "--seconds", "3", "--in", in, "--out", out, "--seed", "4" });
    EXPECT_EQ(run.value("nonFinite").toDouble(), 0.0);
    EXPECT_EQ(run.value("realtime").toObject().value("allocations").toDouble(), 0.0);
    EXPECT_EQ(run.value("realtime").toObject().value("lockWaits").toDouble(), 0.0);
    // A trigger 1 ms ahead of every sixteenth: the crossfade ends on the grid.
    const QJsonArray steps = run.value("steps").toArray();
    ASSERT_GE(steps.size(), 20);
    for (int k = 1; k < 20; ++k)
        EXPECT_NEAR(steps.at(k).toDouble(), 5512.5 * k - 44.0, 1.0) << k;
    // After the first millisecond's fade-in: the input through the one-pole high-pass.
    const QJsonObject reference = fx1::measure({ "reference", out, in, "45" });
    EXPECT_EQ(reference.value("nonFinite").toInt(), 0);
    EXPECT_LT(reference.value("maxDiff").toDouble(), 1e-5);
}

TEST(BeatCutterTool, AShortGrooveAndABadStepBlockChangeNothing)
{
    const QJsonObject run = fx1::runPart({ "BeatCutter", "--tempo", "120", "--seconds", "1", "--in", "noise:-6",
        "--patch-data", "grve=f32:0.2,0.2,0.2,0.2,0.2,0.2,0.2,0.2,0.2,0.2,0.2,0.2,0.2,0.2,0.2", "--data",
        "18=F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0", "--get", "18" });
    EXPECT_EQ(run.value("dataAccepted").toArray().at(0).toBool(), false);
    EXPECT_EQ(run.value("gets").toArray().at(0).toObject().value("hex").toString(), QStringLiteral("f0").repeated(16));
    const QJsonArray steps = run.value("steps").toArray();
    ASSERT_GE(steps.size(), 6);
    EXPECT_NEAR(steps.at(5).toDouble(), 5512.5 * 5 - 44.0, 1.0);
}

} // namespace beatcuttertooltest
