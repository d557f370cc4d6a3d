// The time display's rules (warning, bars, song position, time parts) and
// its properties on a built deck.

#include "tempoengine.h"

#include "engine/deck/timedisplaycontrol.h"
#include "engine/deck/trackdeckcontrol.h"

#include <gtest/gtest.h>

#include <limits>

using ulvoDj::PlayDirection;

TEST(TimeDisplay, TrackEndWarningTable)
{
    const struct {
        const char* name;
        int w;
        bool playing;
        double e, t;
        PlayDirection direction;
        bool on;
    } table[] = {
        { "inside the window", 10, true, 295.0, 300.0, PlayDirection::Forward, true },
        { "before the window", 10, true, 289.0, 300.0, PlayDirection::Forward, false },
        { "exactly at the window's edge", 10, true, 290.0, 300.0, PlayDirection::Forward, false },
        { "at the end", 10, true, 300.0, 300.0, PlayDirection::Forward, false },
        { "warning off", 0, true, 295.0, 300.0, PlayDirection::Forward, false },
        { "paused", 10, false, 295.0, 300.0, PlayDirection::Forward, false },
        { "track not longer than twice the warning", 10, true, 15.0, 20.0, PlayDirection::Forward, false },
        { "just longer than twice", 10, true, 15.0, 20.5, PlayDirection::Forward, true },
        { "backward near the start", 10, true, 5.0, 300.0, PlayDirection::Backward, true },
        { "backward near the end", 10, true, 295.0, 300.0, PlayDirection::Backward, false },
        { "backward at the start", 10, true, 0.0, 300.0, PlayDirection::Backward, false },
        { "not a number", 10, true, std::numeric_limits<double>::quiet_NaN(), 300.0, PlayDirection::Forward, false },
    };
    for (const auto& c : table)
        EXPECT_EQ(TimeDisplayControl::trackEndWarning(c.w, c.playing, c.e, c.t, c.direction), c.on) << c.name;
}

TEST(TimeDisplay, BarsTable)
{
    const struct {
        double position, cue;
        int elapsed;
    } elapsed[] = {
        { 0.0, 0.0, 1 }, // no cue, no grid: bars count from beat 0
        { 3.99, 0.0, 1 },
        { 4.0, 0.0, 2 },
        { -0.01, 0.0, -1 }, // the beat before the cue's bar: no bar 0
        { -4.0, 0.0, -2 }, // the bar before runs from just after -4 to 0
        { -4.01, 0.0, -2 },
        { 8.0, 8.0, 1 }, // the cue's bar starts bar 1
        { 7.9, 8.0, -1 },
        { 10.0, 9.0, 1 }, // the cue inside a bar: its bar's start counts
        { 7.9, 9.0, -1 },
    };
    for (const auto& c : elapsed)
        EXPECT_EQ(TimeDisplayControl::barsElapsed(c.position, c.cue), c.elapsed) << c.position << " cue " << c.cue;

    const struct {
        double length, position;
        int remaining;
    } remaining[] = {
        { 64.0, 0.0, 17 },
        { 64.0, 63.0, 1 },
        { 64.0, 64.0, 1 },
        { 64.0, 70.0, -0 },
        { 0.0, 0.0, 1 }, // a zero-length track
        { 64.0, std::numeric_limits<double>::quiet_NaN(), 0 },
    };
    for (const auto& c : remaining)
        EXPECT_EQ(TimeDisplayControl::barsRemaining(c.length, c.position), c.remaining)
            << c.length << " at " << c.position;
}

TEST(TimeDisplay, SongPositionWarningSecondsAndTimeParts)
{
    EXPECT_DOUBLE_EQ(TimeDisplayControl::songPosition(30.0, 120.0), 0.25);
    EXPECT_EQ(TimeDisplayControl::songPosition(30.0, 0.0), 0.0) << "a zero-length track";
    EXPECT_EQ(TimeDisplayControl::songPosition(30.0, -1.0), 0.0);
    EXPECT_EQ(TimeDisplayControl::songPosition(std::numeric_limits<double>::quiet_NaN(), 10.0), 0.0);

    EXPECT_EQ(TimeDisplayControl::warningSecondsFromPreference(30.0f), 30);
    EXPECT_EQ(TimeDisplayControl::warningSecondsFromPreference(29.9999999f), 30);
    EXPECT_EQ(TimeDisplayControl::warningSecondsFromPreference(29.6f), 29);
    EXPECT_EQ(TimeDisplayControl::warningSecondsFromPreference(0.0f), 0);
    EXPECT_EQ(TimeDisplayControl::warningSecondsFromPreference(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(TimeDisplayControl::warningSecondsFromPreference(std::numeric_limits<float>::infinity()), 0);
    EXPECT_EQ(TimeDisplayControl::warningSecondsFromPreference(1e30f), 0);

    const auto parts = TimeDisplayControl::timeParts(3725.5);
    EXPECT_EQ(parts.hours, 1);
    EXPECT_EQ(parts.minutes, 2);
    EXPECT_EQ(parts.seconds, 5);
    EXPECT_EQ(parts.hundredths, 50);
    const auto negative = TimeDisplayControl::timeParts(-65.5);
    EXPECT_EQ(negative.hours, 0);
    EXPECT_EQ(negative.minutes, -1);
    EXPECT_EQ(negative.seconds, -5);
    EXPECT_EQ(negative.hundredths, -50);
}

TEST_F(TempoEngine, TimeDisplayPublishesBarsWithoutATrackOnTwoOfThreeIdleCalls)
{
    build();
    for (const char* name : { "SongPosition", "ElapsedTime", "RemainingTime", "BarsElapsed", "BarsRemaining" })
        EXPECT_TRUE(translator(std::string("/Engine/Deck1/Track/") + name)) << name;
    const ulvo::refptr<TrackDeckControl> deck = engine->deckControl(0)->trackDeckControl();
    ASSERT_TRUE(deck);
    TimeDisplayControl* display = deck->timeDisplayControl().get();
    ASSERT_TRUE(display);
    const auto publishedAt = [&](double beat, int bars) {
        display->beatChanged(beat);
        display->idle();
        return integer("/Engine/Deck1/Track/BarsElapsed") == bars;
    };
    // Of three calls in a row, each at a new position, exactly two publish.
    const bool first = publishedAt(-0.5, -1);
    const bool second = publishedAt(4.0, 2);
    const bool third = publishedAt(8.0, 3);
    EXPECT_EQ(int(first) + int(second) + int(third), 2);
    for (int i = 0; i < 2; ++i)
        display->idle();
    EXPECT_EQ(integer("/Engine/Deck1/Track/BarsElapsed"), 3);
    EXPECT_EQ(integer("/Engine/Deck1/Track/BarsRemaining"), 0) << "no track: trunc((0 - 8) / 4 + 1)";
}
