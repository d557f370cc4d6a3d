// The three-band equaliser through enginetool part into WAV files, measured by the script.
#include "../effectparts1/fx1rig.h"
#include "../effectparts1/fx1tool.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A named namespace: the program is built in batches.
namespace threebandeqtooltest
{

TEST(ThreeBandEQTool, DefaultsAreBitIdenticalAndCutsStayFinite)
{
    QTemporaryDir dir;
    const QString noise = dir.filePath(QStringLiteral("noise.wav"));
    ASSERT_TRUE(fx1::writeFloatWav(noise, 44100, fx1::seededNoise(44100, 0.8f, 17)));
    const QString flat = dir.filePath(QStringLiteral("flat.wav"));
    const QJsonObject run = fx1::runPart({ "ThreeBandEQ", "--rate", "44100", "--block", "512", "--seconds", "1", "--in",
        noise, "--out", flat, "--realtime" });
    for (const char* key : { "allocations", "lockWaits", "logCalls" })
        EXPECT_EQ(run.value("realtime").toObject().value(key).toInt(), 0) << key;
    const QJsonObject same = fx1::measure({ "diff", flat, noise });
    EXPECT_EQ(same.value("nonFinite").toInt(), 0);
    EXPECT_TRUE(same.value("identical").toBool()) << same.value("maxDiff").toDouble();

    for (const char* rate : { "8000", "192000" }) {
        const QJsonObject cut = fx1::runPart({ "ThreeBandEQ", "--rate", rate, "--seconds", "1", "--in", "noise:-6",
            "--param", "LowGain=0", "--param", "MidGain=0", "--param", "MidQ=0", "--param", "HighGain=1", "--param",
            "HighFreq=1", "--param", "Output=text:+20", "--realtime" });
        EXPECT_EQ(cut.value("nonFinite").toDouble(), 0.0) << rate;
    }
}

} // namespace threebandeqtooltest
