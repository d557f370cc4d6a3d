// The amplifier simulator through enginetool part, measured by the script.
#include "../effectparts1/fx1tool.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A named namespace: the program is built in batches.
namespace ampsimulatortooltest
{

TEST(AmpSimulatorTool, MonoWritesOneSignalStereoTwoAndEveryRateStaysFinite)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath("out.wav");
    for (const char* mode : { "Mono", "Stereo" }) {
        const QJsonObject run = fx1::runPart({ "AmpSimulator", "--rate", "44100", "--seconds", "1", "--param",
            "Drive=0.7", "--param", "Feedback=0.5", "--param", "CabModel=text:4x12\"", "--param",
            QStringLiteral("Stereo=text:%1").arg(mode), "--in", "noise:-6", "--out", out });
        EXPECT_EQ(run.value("nonFinite").toDouble(), 0.0) << mode;
        const QJsonObject channels = fx1::measure({ "channels", out });
        EXPECT_GT(channels.value("peak").toDouble(), 0.01) << mode;
        if (QLatin1String(mode) == QLatin1String("Mono"))
            EXPECT_EQ(channels.value("maxDiff").toDouble(), 0.0) << mode;
        else
            EXPECT_GT(channels.value("maxDiff").toDouble(), 0.001) << mode;
    }
    for (const char* rate : { "8000", "16000", "192000" }) {
        const QJsonObject run = fx1::runPart({ "AmpSimulator", "--rate", rate, "--seconds", "0.5", "--param", "Drive=1",
            "--param", "Feedback=1", "--param", "Stereo=1", "--in", "noise:6", "--realtime" });
        EXPECT_EQ(run.value("nonFinite").toDouble(), 0.0) << rate;
        EXPECT_EQ(run.value("realtime").toObject().value("allocations").toDouble(), 0.0) << rate;
        EXPECT_EQ(run.value("realtime").toObject().value("lockWaits").toDouble(), 0.0) << rate;
    }
}

} // namespace ampsimulatortooltest
