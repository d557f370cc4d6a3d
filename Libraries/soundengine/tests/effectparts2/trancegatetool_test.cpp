// The trance gate through enginetool part into WAV files, measured by the script.
#include "../effectparts1/fx1rig.h"
#include "../effectparts1/fx1tool.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

// A named namespace: the program is built in batches.
namespace trancegatetooltest
{

TEST(TranceGateTool, StraightOpensSixteenPlateausPerFourBeatsAtUnity)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath("in.wav"), out = dir.filePath("out.wav");
    ASSERT_TRUE(fx1::writeFloatWav(in, 44100, fx1::Stereo(88200, 0.5f)));
    const QJsonObject run = fx1::runPart({ "TranceGate", "--tempo", "120", "--seconds", "2", "--in", in, "--data",
        "DVCC=00", "--param", "FilterMode=0", "--out", out });
    EXPECT_EQ(run.value("dataAccepted").toArray().at(0).toBool(), true);
    EXPECT_EQ(run.value("realtime").toObject().value("allocations").toDouble(), 0.0);
    EXPECT_EQ(run.value("realtime").toObject().value("lockWaits").toDouble(), 0.0);
    EXPECT_EQ(run.value("realtime").toObject().value("logCalls").toDouble(), 0.0);

    // The step starts the part reported: every 5512.5 frames.
    const QJsonArray steps = run.value("steps").toArray();
    ASSERT_GE(steps.size(), 16);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(steps.at(k).toDouble(), 5512.5 * k, 1.0) << k;

    // The open part of each step passes the input at unity.
    const QJsonObject plateaus = fx1::measure({ "plateaus", out, in, "0.02", "500" });
    EXPECT_EQ(plateaus.value("nonFinite").toInt(), 0);
    const QJsonArray starts = plateaus.value("starts").toArray();
    ASSERT_EQ(starts.size(), 16);
    for (int k = 1; k < 16; ++k) {
        const double spacing = starts.at(k).toDouble() - starts.at(k - 1).toDouble();
        EXPECT_NEAR(spacing, 5512.5, 1.0) << k;
    }
    EXPECT_LT(plateaus.value("worst").toDouble(), 0.02);
}

TEST(TranceGateTool, AGrooveFromThePatchMovesTheStepsAndAShortOneIsIgnored)
{
    // A late second sixteenth of every beat: the first step of a beat ends 0.1 beat late.
    const QString late = "grve=f32:0,0.1,0,0,0,0.1,0,0,0,0.1,0,0,0,0.1,0,0";
    const QString shortGroove = "grve=f32:0,0.1,0,0,0,0.1,0,0,0,0.1,0,0,0,0.1,0";
    const QJsonObject grooved
        = fx1::runPart({ "TranceGate", "--tempo", "120", "--seconds", "1", "--patch-data", late, "--in", "noise:-6" });
    const QJsonObject ignored = fx1::runPart(
        { "TranceGate", "--tempo", "120", "--seconds", "1", "--patch-data", shortGroove, "--in", "noise:-6" });
    const QJsonArray a = grooved.value("steps").toArray(), b = ignored.value("steps").toArray();
    ASSERT_GE(a.size(), 6);
    ASSERT_GE(b.size(), 6);
    // The groove is taken at the first idle pass: from the second beat on.
    EXPECT_NEAR(a.at(5).toDouble(), 5512.5 * 5 + 0.1 * 22050, 1.0);
    EXPECT_NEAR(b.at(5).toDouble(), 5512.5 * 5, 1.0);
}

} // namespace trancegatetooltest
