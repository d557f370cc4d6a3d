// The talk box through enginetool part.
#include "../effectparts1/fx1tool.h"

#include <QJsonArray>

#include <gtest/gtest.h>

// A named namespace: the program is built in batches.
namespace talkboxtooltest
{

TEST(TalkBoxTool, MovingVowelsStayFiniteAndRealtimeAtEveryRate)
{
    for (const char* rate : { "8000", "44100", "96000", "192000" }) {
        const QJsonObject run = fx1::runPart({ "TalkBox", "--rate", rate, "--seconds", "1", "--param", "LfoDepth=1",
            "--param", "LfoRate=0.9", "--param", "EnvDepth=0", "--in", "noise:-6", "--realtime" });
        EXPECT_EQ(run.value("nonFinite").toDouble(), 0.0) << rate;
        EXPECT_GT(run.value("peak").toArray().at(0).toDouble(), 0.01) << rate;
        EXPECT_EQ(run.value("realtime").toObject().value("allocations").toDouble(), 0.0) << rate;
        EXPECT_EQ(run.value("realtime").toObject().value("lockWaits").toDouble(), 0.0) << rate;
    }
}

} // namespace talkboxtooltest
