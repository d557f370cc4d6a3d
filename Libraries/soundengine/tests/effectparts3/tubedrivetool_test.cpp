// The tube drive through enginetool part.
#include "../effectparts1/fx1tool.h"

#include <QJsonArray>

#include <gtest/gtest.h>

// A named namespace: the program is built in batches.
namespace tubedrivetooltest
{

TEST(TubeDriveTool, SilenceIsExactlySilentAndDrivenNoiseStaysFinite)
{
    const QJsonObject quiet = fx1::runPart(
        { "TubeDrive", "--rate", "44100", "--seconds", "1", "--param", "Drive=1", "--in", "silence", "--realtime" });
    EXPECT_EQ(quiet.value("peak").toArray().at(0).toDouble(), 0.0);
    EXPECT_EQ(quiet.value("peak").toArray().at(1).toDouble(), 0.0);
    for (const char* rate : { "8000", "44100", "192000" }) {
        const QJsonObject run = fx1::runPart({ "TubeDrive", "--rate", rate, "--seconds", "1", "--param", "Drive=1",
            "--param", "Saturation=0", "--in", "noise:6", "--realtime" });
        EXPECT_EQ(run.value("nonFinite").toDouble(), 0.0) << rate;
        const double peak = run.value("peak").toArray().at(0).toDouble();
        EXPECT_GT(peak, 0.05) << rate;
        EXPECT_LT(peak, 4.0) << rate;
        EXPECT_EQ(run.value("realtime").toObject().value("allocations").toDouble(), 0.0) << rate;
        EXPECT_EQ(run.value("realtime").toObject().value("lockWaits").toDouble(), 0.0) << rate;
    }
}

} // namespace tubedrivetooltest
