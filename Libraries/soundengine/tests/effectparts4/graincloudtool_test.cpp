// The grain cloud through enginetool part.
#include "../effectparts1/fx1tool.h"

#include <QJsonArray>

#include <gtest/gtest.h>

// A named namespace: the program is built in batches.
namespace graincloudtooltest
{

TEST(GrainCloudTool, EightPitchedGrainsStayFiniteAndRealtimeAtEveryRate)
{
    for (const char* rate : { "8000", "44100", "192000" }) {
        const QJsonObject run = fx1::runPart(
            { "GrainCloud", "--rate", rate, "--seconds", "1", "--param", "Length=1", "--param", "RandomPitch=1",
                "--param", "RandomPan=1", "--param", "Feedback=0.8", "--in", "noise:-6", "--realtime" });
        EXPECT_EQ(run.value("nonFinite").toDouble(), 0.0) << rate;
        EXPECT_GT(run.value("peak").toArray().at(0).toDouble(), 0.01) << rate;
        EXPECT_EQ(run.value("realtime").toObject().value("allocations").toDouble(), 0.0) << rate;
        EXPECT_EQ(run.value("realtime").toObject().value("lockWaits").toDouble(), 0.0) << rate;
    }
}

} // namespace graincloudtooltest
