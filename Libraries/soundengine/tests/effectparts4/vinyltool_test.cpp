// The vinyl part through enginetool part.
#include "../effectparts1/fx1tool.h"

#include <QJsonArray>

#include <gtest/gtest.h>

// A named namespace: the program is built in batches.
namespace vinyltooltest
{

TEST(VinylTool, SilenceStaysSilentAndNoisyRunsStayFiniteAndRealtime)
{
    const QJsonObject quiet = fx1::runPart({ "Vinyl", "--rate", "44100", "--seconds", "1", "--in", "silence" });
    EXPECT_LT(quiet.value("peak").toArray().at(0).toDouble(), 1e-6);
    for (const char* rate : { "8000", "44100", "192000" }) {
        const QJsonObject run = fx1::runPart({ "Vinyl", "--rate", rate, "--seconds", "1", "--param", "Drive=1",
            "--param", "Density=1", "--param", "Noise=1", "--in", "noise:6", "--realtime" });
        EXPECT_EQ(run.value("nonFinite").toDouble(), 0.0) << rate;
        EXPECT_GT(run.value("peak").toArray().at(0).toDouble(), 0.05) << rate;
        EXPECT_EQ(run.value("realtime").toObject().value("allocations").toDouble(), 0.0) << rate;
        EXPECT_EQ(run.value("realtime").toObject().value("lockWaits").toDouble(), 0.0) << rate;
    }
}

} // namespace vinyltooltest
