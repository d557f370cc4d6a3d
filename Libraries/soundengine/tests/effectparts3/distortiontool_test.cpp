// The distortion through enginetool part, measured by the script.
#include "../effectparts1/fx1tool.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A named namespace: the program is built in batches.
namespace distortiontooltest
{

TEST(DistortionTool, MonoWritesOneSignalAndEveryRateStaysFinite)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath("out.wav");
    for (const char* mode : { "0", "0.5", "1" }) {
        const QJsonObject run = fx1::runPart({ "Distortion", "--rate", "44100", "--seconds", "1", "--param", "Drive=1",
            "--param", QStringLiteral("Mode=%1").arg(mode), "--in", "noise:-6", "--out", out, "--realtime" });
        EXPECT_EQ(run.value("nonFinite").toDouble(), 0.0) << mode;
        EXPECT_EQ(run.value("realtime").toObject().value("allocations").toDouble(), 0.0) << mode;
        EXPECT_EQ(run.value("realtime").toObject().value("lockWaits").toDouble(), 0.0) << mode;
        // Fully wet in mono: both outputs are the one processed signal.
        const QJsonObject channels = fx1::measure({ "channels", out });
        EXPECT_LT(channels.value("maxDiff").toDouble(), 1e-6) << mode;
        EXPECT_GT(channels.value("peak").toDouble(), 0.05) << mode;
    }
    for (const char* rate : { "8000", "16000", "192000" }) {
        const QJsonObject run = fx1::runPart({ "Distortion", "--rate", rate, "--seconds", "1", "--param", "Stereo=1",
            "--param", "Drive=1", "--in", "noise:6", "--realtime" });
        EXPECT_EQ(run.value("nonFinite").toDouble(), 0.0) << rate;
    }
}

} // namespace distortiontooltest
