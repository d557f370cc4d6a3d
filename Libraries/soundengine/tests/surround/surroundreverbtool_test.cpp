// The surround reverb through enginetool part --channels 6: the five main
// channels carry the reverb, the LFE passes as it came, the layout stays
// six channels and render stays clean.
#include "../parttooltest.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>

namespace surroundreverbtooltest
{

TEST(SurroundReverbTool, RendersSixChannelsAndLeavesTheLfeAsItCame)
{
    const QJsonObject run = parttool::runPartJson(
        { "SurroundReverb", "--channels", "6", "--seconds", "1", "--in", "sine:1000:-6", "--json" });
    EXPECT_EQ(run.value("channels").toInt(), 6);
    parttool::expectCleanRealtime(run);
    const QJsonArray formats = run.value("formats").toArray();
    ASSERT_FALSE(formats.isEmpty());
    for (const QJsonValue f : formats)
        EXPECT_EQ(f.toInt(), 7);
    const QJsonArray peak = run.value("peak").toArray();
    ASSERT_EQ(peak.size(), 6);
    const double in = std::pow(10.0, -6.0 / 20.0);
    for (int c = 0; c < 5; ++c) {
        // Dry at g(0.5) plus the reverb: neither lost nor running away.
        EXPECT_GT(peak.at(c).toDouble(), 0.70625 * in * 0.9) << c;
        EXPECT_LT(peak.at(c).toDouble(), 4.0 * in) << c;
    }
    EXPECT_NEAR(peak.at(5).toDouble(), in, 1e-4);
}

} // namespace surroundreverbtooltest
