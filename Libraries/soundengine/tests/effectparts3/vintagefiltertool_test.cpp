// The vintage filter through enginetool part, measured by the script.
#include "../effectparts1/fx1tool.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A named namespace: the program is built in batches.
namespace vintagefiltertooltest
{

TEST(VintageFilterTool, HighResonanceOscillatesFromSilenceSteadily)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath("out.wav");
    const QJsonObject run = fx1::runPart({ "VintageFilter", "--rate", "44100", "--seconds", "3", "--param",
        "Resonance=0.95", "--in", "silence", "--out", out });
    EXPECT_EQ(run.value("nonFinite").toDouble(), 0.0);
    const double second = fx1::measure({ "rms", out, "44100", "88200" }).value("rms").toArray().at(0).toDouble();
    const double third = fx1::measure({ "rms", out, "88200", "132300" }).value("rms").toArray().at(0).toDouble();
    EXPECT_GT(second, 0.01);
    EXPECT_NEAR(third / second, 1.0, 0.1);
    for (const char* rate : { "8000", "16000", "192000" }) {
        const QJsonObject r = fx1::runPart({ "VintageFilter", "--rate", rate, "--seconds", "1", "--param",
            "Resonance=1", "--param", "EnvDepth=1", "--param", "LfoDepth=1", "--in", "noise:6" });
        EXPECT_EQ(r.value("nonFinite").toDouble(), 0.0) << rate;
    }
}

} // namespace vintagefiltertooltest
