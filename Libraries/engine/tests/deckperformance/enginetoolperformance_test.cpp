#include "../deck/positionfilerender.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

using decktest::tool;
using decktest::ToolRun;

class EngineToolPerformance : public decktest::PositionFileRenderTest
{
};

TEST_F(EngineToolPerformance, AOneSecondBrakeAt120BpmMovesOneBeat)
{
    const ToolRun r = render("at 0 event 1 beat 4\nat 0 event 1 play force\nat 0 event 1 rampdown 1\n"
                             "at 1 event 1 stop\n");
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QJsonArray changes = deck(r, 1)["inRampDown"].toArray();
    ASSERT_EQ(changes.size(), 2);
    const QJsonObject on = changes[0].toObject();
    const QJsonObject off = changes[1].toObject();
    EXPECT_TRUE(on["value"].toBool());
    EXPECT_FALSE(off["value"].toBool());
    EXPECT_NEAR(on["seconds"].toDouble(), 1.0, 0.05);
    EXPECT_NEAR(off["seconds"].toDouble() - on["seconds"].toDouble(), 1.0, 0.01);
    // The first braking frame has moved once already: add its step back.
    const double moved = off["beat"].toDouble() - on["beat"].toDouble() + 1.0 / 22050.0;
    EXPECT_NEAR(moved, 1.0, 0.05);
    EXPECT_NEAR(deck(r, 1)["beat"].toDouble(), off["beat"].toDouble(), 1e-9);
}

TEST_F(EngineToolPerformance, ABrakeTimeSetWithTheStopIsUsed)
{
    // 512 frames at 44.1 kHz: one block before the stop.
    const struct {
        const char* what;
        const char* lines;
    } rows[] = {
        { "set just before the stop", "at 1 event 1 rampdown 1\nat 1 event 1 stop\n" },
        { "set just after the stop", "at 1 event 1 stop\nat 1 event 1 rampdown 1\n" },
        { "set a block earlier", "at 0.9884 event 1 rampdown 1\nat 1 event 1 stop\n" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const ToolRun r = render(QByteArray("at 0 event 1 beat 4\nat 0 event 1 play force\n") + row.lines);
        ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
        const QJsonArray changes = deck(r, 1)["inRampDown"].toArray();
        EXPECT_EQ(changes.size(), 2);
        if (changes.size() != 2)
            continue;
        const double moved = changes[1].toObject()["beat"].toDouble() - changes[0].toObject()["beat"].toDouble();
        EXPECT_NEAR(moved, 1.0, 0.05);
        EXPECT_NEAR(changes[0].toObject()["seconds"].toDouble(), 1.0, 0.05);
    }
}

TEST_F(EngineToolPerformance, SlipScratchAndSlicerOnFourDecksRenderWithoutRealtimeFaults)
{
    // Deck 1: slip mode and a scratch that turns the platter; deck 2: the
    // slicer with a held pad; deck 3: a slip pause; deck 4: a brake.
    const QByteArray script = "at 0 event 1 beat 8\nat 0 event 1 slip on\nat 0 event 1 play force\n"
                              "at 0.5 event 1 scratch start\nat 0.5 event 1 angle -2 1\nat 1.5 event 1 scratch stop\n"
                              "at 0 event 2 beat 13\nat 0 event 2 play force\nat 0.1 event 2 slicer on\n"
                              "at 0.6 event 2 slice 5\nat 2 event 2 slice release\n"
                              "at 0 event 3 beat 20\nat 0 event 3 slip on\nat 0 event 3 play force\n"
                              "at 1 event 3 stop\nat 2 event 3 play force\n"
                              "at 0 event 4 play force\nat 0 event 4 rampdown 0.5\nat 1 event 4 stop\n";
    const ToolRun r = render(script, 4);
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    for (const char* count : { "allocations", "frees", "lockWaits", "logCalls" })
        EXPECT_EQ(r.json["realtime"].toObject()[count].toInt(), 0) << count;
    // Deck 1 returned to where four seconds of play from beat 8 lead.
    EXPECT_NEAR(deck(r, 1)["beat"].toDouble(), 16.0, 0.05);
    // Deck 3 too, over its pause.
    EXPECT_NEAR(deck(r, 3)["beat"].toDouble(), 28.0, 0.05);
    EXPECT_EQ(deck(r, 4)["inRampDown"].toArray().size(), 2);
    for (int d = 1; d <= 4; ++d)
        EXPECT_EQ(deck(r, d)["faults"].toInt(), 0) << d;
}

TEST_F(EngineToolPerformance, BadPerformanceEventsAreRefusedWithTheLine)
{
    const char* lines[] = { "at 0 event 1 slice 8\n", "at 0 event 1 slice -1\n", "at 0 event 1 angle nan 1\n",
        "at 0 event 1 angle 1 61\n", "at 0 event 1 rampdown -1\n", "at 0 event 1 slicer off fixed\n",
        "at 0 event 1 slip maybe\n", "at 0 event 1 scratch\n" };
    for (const char* line : lines) {
        const ToolRun r = render(line);
        EXPECT_EQ(r.exitCode, 2) << line;
        EXPECT_TRUE(r.errors.contains(QStringLiteral("line 1"))) << line << r.errors.toStdString();
    }
}

} // namespace
