#include "../deck/decktestsupport.h"
#include "../deck/positionfilerender.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

using decktest::tool;
using decktest::ToolRun;

class EngineToolDeckLoops : public decktest::PositionFileRenderTest
{
protected:
    static void clean(const ToolRun& r)
    {
        for (const char* count : { "allocations", "frees", "lockWaits", "logCalls" })
            EXPECT_EQ(r.json["realtime"].toObject()[count].toInt(), 0) << count;
    }
};

TEST_F(EngineToolDeckLoops, RollsAndSeeksFollowTheScript)
{
    const struct {
        const char* script;
        double low, high; // where the deck stands at the end
    } rows[] = {
        // A one-beat roll held for the rest of the render, made at about beat 10.3
        // (the nearest quarter, 10.25, starts it).
        { "at 0 event 1 beat 10.1\nat 0 event 1 quantize 1\nat 0 event 1 play force\nat 0.1 event 1 roll 4\n", 10.25,
            11.25 },
        // Ended after 2 s: the deck returns to where it would be had it played on
        // (10.1 + 2 beats a second for 4 s).
        { "at 0 event 1 beat 10.1\nat 0 event 1 quantize 1\nat 0 event 1 play force\nat 0.1 event 1 roll 4\n"
          "at 2 event 1 rollend\n",
            17.9, 18.3 },
        // A search forward on a paused deck, held one second: about 21 jumps.
        { "at 0 event 1 seek forward\nat 1 event 1 seek end\n", 22.5, 23.5 },
    };
    for (const auto& row : rows) {
        const ToolRun r = render(row.script);
        ASSERT_EQ(r.exitCode, 0) << row.script << r.errors.toStdString();
        const double beat = deck(r, 1)["beat"].toDouble();
        EXPECT_GE(beat, row.low) << row.script;
        EXPECT_LE(beat, row.high) << row.script;
        clean(r);
    }
}

TEST_F(EngineToolDeckLoops, GridCueAndDoubleFollowTheScript)
{
    // A cue set at 10.4 on a one-beat quantisation is beat 10; the preview returns there.
    ToolRun r = render("at 0 event 1 beat 10.4\nat 0 event 1 quantize 1\nat 0.1 event 1 cueset\n"
                       "at 0.5 event 1 cuedown\nat 1.5 event 1 cueup\n");
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(deck(r, 1)["cue"].toDouble(), 10.0);
    EXPECT_EQ(deck(r, 1)["beat"].toDouble(), 10.0);
    EXPECT_FALSE(deck(r, 1)["playing"].toBool());
    clean(r);

    // A new grid of 60 BPM keeps the audio position: beat 8 at 120 becomes beat 4.
    r = render("at 0 event 1 beat 8\nat 0.5 event 1 grid 60 0\n");
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_NEAR(deck(r, 1)["beat"].toDouble(), 4.0, 1e-9);
    clean(r);

    // Deck 2 takes deck 1's position and play state.
    r = render("at 0 event 1 beat 6\nat 0 event 1 play force\nat 1 event 2 doublefrom 1\n", 2);
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_TRUE(deck(r, 2)["playing"].toBool());
    EXPECT_NEAR(deck(r, 2)["beat"].toDouble(), deck(r, 1)["beat"].toDouble(), 0.1);
    clean(r);

    // A hot cue pressed on a stopped deck previews from it while held and returns there after the release.
    r = render("at 0 event 1 beat 40\nat 0 event 1 hotcue 3 16\nat 0.1 event 1 hotcuedown 3\n"
               "at 1.1 event 1 hotcueup 3\n");
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(deck(r, 1)["beat"].toDouble(), 16.0);
    clean(r);
    // Held to the end: it plays on from the cue.
    r = render("at 0 event 1 beat 40\nat 0 event 1 hotcue 3 16\nat 0.1 event 1 hotcuedown 3\n");
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_GT(deck(r, 1)["beat"].toDouble(), 16.0 + 7.0);
    EXPECT_LT(deck(r, 1)["beat"].toDouble(), 16.0 + 8.0);

    // The loop is reported.
    r = render("at 0 event 1 play force\nat 0 event 1 loop 4 8\n");
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QJsonObject loop = deck(r, 1)["loop"].toObject();
    EXPECT_EQ(loop["start"].toDouble(), 4.0);
    EXPECT_EQ(loop["end"].toDouble(), 8.0);
    EXPECT_TRUE(loop["active"].toBool());
}

TEST_F(EngineToolDeckLoops, LoopEventsSetTheReportedLoop)
{
    const struct {
        const char* script;
        double start, end;
        bool active;
    } rows[] = {
        // Quantised to a beat at about 10.3: behind the position, 7 to 11; from the start 10 to 14.
        { "at 0 event 1 quantize 1\nat 0 event 1 beat 10.3\nat 0.1 event 1 autoloop 7\n", 7.0, 11.0, true },
        { "at 0 event 1 quantize 1\nat 0 event 1 beat 10.3\nat 0.1 event 1 autoloop 7 fromstart\n", 10.0, 14.0, true },
        // Halved and doubled.
        { "at 0 event 1 quantize 1\nat 0 event 1 beat 10.3\nat 0.1 event 1 autoloop 7 fromstart\n"
          "at 0.2 event 1 halve\n",
            10.0, 12.0, true },
        { "at 0 event 1 quantize 1\nat 0 event 1 beat 10.3\nat 0.1 event 1 autoloop 7 fromstart\n"
          "at 0.2 event 1 doubleloop\n",
            10.0, 18.0, true },
        // Shifted by its length, and re-entered after a jump out.
        { "at 0 event 1 loop 4 8\nat 0.1 event 1 shift 1\n", 8.0, 12.0, true },
        { "at 0 event 1 loop 4 8\nat 0.1 event 1 jumpto 20\nat 0.2 event 1 reloop\n", 4.0, 8.0, true },
        // Loop in at 2, out 3 beats later: smart makes it 2 beats (a stopped deck moved by beat events).
        { "at 0 event 1 beat 2\nat 0.1 event 1 loopin\nat 0.2 event 1 beat 5\nat 0.3 event 1 loopout smart\n", 2.0, 4.0,
            true },
        { "at 0 event 1 beat 2\nat 0.1 event 1 loopin\nat 0.2 event 1 beat 5\nat 0.3 event 1 loopout\n", 2.0, 5.0,
            true },
    };
    for (const auto& row : rows) {
        const ToolRun r = render(row.script, 1, "1");
        ASSERT_EQ(r.exitCode, 0) << row.script << r.errors.toStdString();
        const QJsonObject loop = deck(r, 1)["loop"].toObject();
        EXPECT_DOUBLE_EQ(loop["start"].toDouble(), row.start) << row.script;
        EXPECT_DOUBLE_EQ(loop["end"].toDouble(), row.end) << row.script;
        EXPECT_EQ(loop["active"].toBool(), row.active) << row.script;
        clean(r);
    }
}

TEST_F(EngineToolDeckLoops, RefusesEventsThatDoNotFit)
{
    const struct {
        const char* script;
        int exitCode;
    } rows[] = {
        { "at 0 event 1 roll 2.5\n", 2 },
        { "at 0 event 1 roll -4\n", 1 },
        { "at 0 event 1 seek sideways\n", 2 },
        { "at 0 event 1 grid 120\n", 2 },
        { "at 0 event 1 grid 120 0 9\n", 2 },
        { "at 0 event 1 doublefrom 1\n", 2 },
        { "at 0 event 1 cueset now\n", 2 },
        { "at 0 event 1 autoloop 12\n", 1 },
        { "at 0 event 1 autoloop 3 backwards\n", 2 },
        { "at 0 event 1 loopout clever\n", 2 },
        { "at 0 event 1 shift 0\n", 2 },
        { "at 0 event 1 hotcue 9 4\n", 2 },
        { "at 0 event 1 hotcue 1\n", 2 },
        { "at 0 event 1 hotcuedown 2\n", 1 },
    };
    for (const auto& row : rows)
        EXPECT_EQ(render(row.script).exitCode, row.exitCode) << row.script;
}

TEST_F(EngineToolDeckLoops, AnUnknownEventIsAnsweredWithTheEventsAndTheirArguments)
{
    const ToolRun r = render("at 0 event 1 bogus\n");
    EXPECT_EQ(r.exitCode, 2);
    for (const char* listed : { "(jump BEAT, jumpbybeats BEATS, play [force], stop, ", "loopexit, ",
             "grid BPM OFFSET [BITS], ", "hotcuedown N, hotcueup N)" })
        EXPECT_TRUE(r.errors.contains(QLatin1String(listed))) << listed << "\n" << r.errors.toStdString();
}

} // namespace
