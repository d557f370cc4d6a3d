// The stereo width through enginetool part, measured by the script.
#include "../effectparts1/fx1rig.h"
#include "../effectparts1/fx1tool.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A named namespace: the program is built in batches.
namespace stereowidthtooltest
{

TEST(StereoWidthTool, FullDelayPutsTheCrossCorrelationPeakAt352Frames)
{
    QTemporaryDir dir;
    const QString mono = dir.filePath(QStringLiteral("mono.wav"));
    fx1::Stereo noise = fx1::seededNoise(88200, 0.5f, 23);
    noise.right = noise.left;
    ASSERT_TRUE(fx1::writeFloatWav(mono, 44100, noise));
    const QString wide = dir.filePath(QStringLiteral("wide.wav"));
    const QJsonObject run = fx1::runPart({ "StereoWidth", "--rate", "44100", "--seconds", "2", "--in", mono, "--param",
        "Delay=1", "--out", wide, "--realtime" });
    for (const char* key : { "allocations", "lockWaits", "logCalls" })
        EXPECT_EQ(run.value("realtime").toObject().value(key).toInt(), 0) << key;
    // The delay glides from 0 to its 352 frames over the first second.
    const QJsonObject lag = fx1::measure({ "lag", wide, "400", "6000", "66150" });
    EXPECT_EQ(lag.value("nonFinite").toInt(), 0);
    EXPECT_EQ(lag.value("lag").toInt(), 352);
    EXPECT_GT(lag.value("correlation").toDouble(), 0.99);
}

} // namespace stereowidthtooltest
