// The spectral gate through enginetool part, measured by the script.
#include "../effectparts1/fx1tool.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

// A named namespace: the program is built in batches.
namespace spectraltooltest
{

TEST(SpectralTool, DefaultsPassOneKilohertzWithinATenthOfADecibel)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath("out.wav");
    const QJsonObject run = fx1::runPart(
        { "Spectral", "--rate", "44100", "--seconds", "2", "--in", "sine:1000:-30", "--out", out, "--realtime" });
    EXPECT_EQ(run.value("realtime").toObject().value("allocations").toDouble(), 0.0);
    const QJsonArray rms = fx1::measure({ "rms", out, "22050", "88200" }).value("rms").toArray();
    const double expected = std::pow(10.0, -30.0 / 20.0) / std::sqrt(2.0);
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR(20.0 * std::log10(rms.at(c).toDouble() / expected), 0.0, 0.1) << c;
}

} // namespace spectraltooltest
