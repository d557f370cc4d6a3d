// The rotary speaker through enginetool part.
#include "../effectparts1/fx1tool.h"

#include <QJsonArray>

#include <gtest/gtest.h>

// A named namespace: the program is built in batches.
namespace rotaryspeakertooltest
{

TEST(RotarySpeakerTool, FullOverdriveOnFullScaleNoiseStaysBelowSixDecibelsForTenSeconds)
{
    const QJsonObject run
        = fx1::runPart({ "RotarySpeaker", "--seconds", "10", "--in", "noise:0", "--param", "Drive=1" });
    EXPECT_EQ(run.value("nonFinite").toDouble(), 0.0);
    for (const QJsonValue& peak : run.value("peak").toArray())
        EXPECT_LT(peak.toDouble(), 2.0);
    EXPECT_EQ(run.value("realtime").toObject().value("allocations").toDouble(), 0.0);
    EXPECT_EQ(run.value("realtime").toObject().value("lockWaits").toDouble(), 0.0);
}

} // namespace rotaryspeakertooltest
