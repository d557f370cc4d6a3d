#include "testsupport/besideprogram.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace
{

QJsonObject runClock(const QStringList& args, int* exitCode = nullptr)
{
    QProcess tool;
    tool.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), QStringList { QStringLiteral("clock") } + args);
    EXPECT_TRUE(tool.waitForFinished(60000));
    if (exitCode)
        *exitCode = tool.exitCode();
    return QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
}

TEST(EngineToolClock, PrintsEngineTimeTakeoversRepeatsAndTheGroupBeat)
{
    const QJsonObject r = runClock({ "--rate", "48000", "--block", "512", "--blocks", "300", "--long-block", "0.5@100",
        "--repeater", "1,0.05", "--deck-tempo", "1=120", "--group", "0", "--master", "1", "--member", "2",
        "--stop-master-at", "200", "--json" });
    EXPECT_EQ(r["timerTakeovers"].toInt(), 1);
    const QJsonArray calls = r["repeaterCalls"].toArray();
    ASSERT_GE(calls.size(), 3);
    EXPECT_DOUBLE_EQ(calls[0].toDouble(), 0.0);
    EXPECT_GE(calls[1].toDouble(), 1.0);
    for (int i = 2; i < calls.size(); ++i)
        EXPECT_GE(calls[i].toDouble() - calls[i - 1].toDouble(), 0.05 - 1e-9);
    EXPECT_GT(r["engineTime"].toDouble(), 3.0);
    EXPECT_DOUBLE_EQ(r["groups"].toObject()["0"].toObject()["tempo"].toDouble(), 120.0);
    EXPECT_GT(r["groups"].toObject()["0"].toObject()["beat"].toDouble(), 5.0);
}

// 3.2 s of 512-frame blocks: an analysed deck at 120 BPM flashes twice per
// beat by its own count; the engine at the master's 120 BPM too, its fast
// state twice as often; unanalysed decks follow the engine.
TEST(EngineToolClock, CountsTheFlashToggles)
{
    const QJsonObject r = runClock({ "--rate", "48000", "--block", "512", "--blocks", "300", "--deck-tempo",
        "1=120,analysed", "--deck-tempo", "2=60", "--group", "0", "--master", "1", "--member", "2", "--json" });
    const QJsonObject toggles = r["flashToggles"].toObject();
    const int beats = static_cast<int>(3.2 * 120 / 60);
    EXPECT_NEAR(toggles["/Engine/Deck1/Track/ButtonFlashState"].toInt(), 2 * beats, 1);
    EXPECT_NEAR(toggles["/Engine/Master/GlobalButtonFlashState"].toInt(), 2 * beats, 1);
    EXPECT_NEAR(toggles["/Engine/Master/GlobalButtonFlashStateFast"].toInt(), 4 * beats, 1);
    EXPECT_EQ(toggles["/Engine/Deck2/Track/ButtonFlashState"].toInt(),
        toggles["/Engine/Master/GlobalButtonFlashState"].toInt())
        << "an unanalysed deck flashes with the engine";
}

TEST(EngineToolClock, RefusesAGroupOutsideTheSixteen)
{
    int code = 0;
    (void)runClock({ "--rate", "48000", "--block", "512", "--blocks", "3", "--group", "16" }, &code);
    EXPECT_EQ(code, 2);
}

} // namespace
