// The decimator through enginetool part, measured by the script.
#include "../effectparts1/fx1rig.h"
#include "../effectparts1/fx1tool.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

// A named namespace: the program is built in batches.
namespace decimatortooltest
{

double rmsDb(const QJsonObject& run, const QJsonObject& reference, int channel)
{
    return 20.0
        * std::log10(run.value("rms").toArray().at(channel).toDouble()
            / reference.value("rms").toArray().at(channel).toDouble());
}

TEST(DecimatorTool, TheDefaultsKeepASineAndRectifyDoublesItsMagnitude)
{
    // Mix 0 gives the input itself: the reference of the same run.
    const QStringList sine { "Decimator", "--rate", "44100", "--seconds", "1", "--in", "sine:1000:-6" };
    const QJsonObject dry = fx1::runPart(sine + QStringList { "--param", "Mix=0" });
    const QJsonObject wet = fx1::runPart(sine + QStringList { "--realtime" });
    EXPECT_EQ(wet.value("nonFinite").toDouble(), 0.0);
    EXPECT_EQ(wet.value("realtime").toObject().value("allocations").toDouble(), 0.0);
    EXPECT_EQ(wet.value("realtime").toObject().value("lockWaits").toDouble(), 0.0);
    for (const int channel : { 0, 1 })
        EXPECT_NEAR(rmsDb(wet, dry, channel), 0.0, 0.05) << channel;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath("in.wav"), out = dir.filePath("out.wav");
    ASSERT_TRUE(fx1::writeFloatWav(in, 44100, fx1::seededNoise(2 * 44100, 0.8f, 21)));
    const QJsonObject rectified
        = fx1::runPart({ "Decimator", "--seconds", "2", "--param", "Rectify=1", "--in", in, "--out", out });
    EXPECT_EQ(rectified.value("nonFinite").toDouble(), 0.0);
    // Once the rectify ramp has settled (it starts from 0 as the tool sets the value after
    // the reset): 2 |x| through the DC follower (the one-pole high-pass at 100 / R).
    const QJsonObject reference = fx1::measure({ "rectified", out, in, "44100" });
    EXPECT_EQ(reference.value("nonFinite").toInt(), 0);
    EXPECT_LT(reference.value("maxDiff").toDouble(), 1e-5);
}

TEST(DecimatorTool, EveryRateAndModeStaysFinite)
{
    for (const char* rate : { "8000", "16000", "192000" }) {
        for (const char* antiAlias : { "0", "1" }) {
            const QJsonObject run = fx1::runPart({ "Decimator", "--rate", rate, "--seconds", "1", "--param",
                QStringLiteral("AntiAlias=%1").arg(antiAlias), "--param", "SampleRate=0.3", "--param", "Clip=1",
                "--param", "Noise=1", "--param", "LfoDepth=1", "--in", "noise:6" });
            EXPECT_EQ(run.value("nonFinite").toDouble(), 0.0) << rate;
            const double peak = run.value("peak").toArray().at(0).toDouble();
            EXPECT_GT(peak, 0.01) << rate;
            EXPECT_LT(peak, 4.0) << rate;
        }
    }
}

TEST(DecimatorTool, TheSeedMakesTheNoiseRepeatable)
{
    const auto rms = [](const char* seed) {
        const QJsonObject run
            = fx1::runPart({ "Decimator", "--seconds", "1", "--param", "Noise=1", "--param", "SampleRate=0.4",
                "--param", "LfoWave=text:S&H", "--param", "LfoDepth=1", "--in", "noise:-6", "--seed", seed });
        return run.value("rms").toArray().at(0).toDouble();
    };
    const double first = rms("5");
    EXPECT_GT(first, 0.01);
    EXPECT_EQ(rms("5"), first);
    EXPECT_NE(rms("6"), first);
}

} // namespace decimatortooltest
