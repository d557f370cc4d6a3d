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
    tool.start(QStringLiteral(ULVO_ENGINETOOL_PATH), QStringList { QStringLiteral("clock") } + args);
    EXPECT_TRUE(tool.waitForFinished(60000));
    if (exitCode)
        *exitCode = tool.exitCode();
    return QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
}

TEST(EngineToolClock, PrintsEngineTimeTakeoversRepeatsAndTheGroupBeat)
{
    const QJsonObject r = runClock({ "--rate", "48000", "--block", "480", "--blocks", "300", "--long-block", "0.5@100",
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

TEST(EngineToolClock, RefusesAGroupOutsideTheSixteen)
{
    int code = 0;
    (void)runClock({ "--rate", "48000", "--block", "480", "--blocks", "3", "--group", "16" }, &code);
    EXPECT_EQ(code, 2);
}

} // namespace
