// The tempo tap over an injected clock: series, pauses, limits and factors.

#include "engine/sync/tempotap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
struct TapStep {
    std::int64_t afterMs; // since the previous tap
    bool accepted;
    double bpm; // the value written (NaN-free; checked when written)
};

struct TapSeries {
    const char* name;
    double factor;
    std::vector<TapStep> steps;
};

class ScriptedClock
{
public:
    TempoTap::Clock clock()
    {
        return [this] { return m_now; };
    }
    void advance(std::int64_t ms) { m_now += ms; }

private:
    std::int64_t m_now = 1000;
};

constexpr double kUntouched = -1.0;
} // namespace

TEST(TempoTap, SeriesTable)
{
    const std::vector<TapSeries> table = {
        { "every 500 ms", 1.0, { { 0, false, kUntouched }, { 500, true, 120.0 }, { 500, true, 120.0 } } },
        { "500 then 600 ms", 1.0, { { 0, false, kUntouched }, { 500, true, 120.0 }, { 600, true, 60.0 / 0.55 } } },
        { "a 2.5 s pause starts a new series", 1.0,
            { { 0, false, kUntouched }, { 500, true, 120.0 }, { 2500, false, 120.0 }, { 500, true, 120.0 } } },
        { "exactly 2 s still counts", 1.0, { { 0, false, kUntouched }, { 2000, true, 30.0 } } },
        { "too fast: written, refused", 1.0, { { 0, false, kUntouched }, { 200, false, 300.0 } } },
        { "factor 1.08", 1.08, { { 0, false, kUntouched }, { 500, true, 60.0 / 0.54 } } },
        { "factor 0 changes nothing", 0.0, { { 0, false, kUntouched }, { 500, false, kUntouched } } },
        { "negative factor changes nothing", -1.0, { { 0, false, kUntouched }, { 500, false, kUntouched } } },
    };
    for (const TapSeries& series : table) {
        SCOPED_TRACE(series.name);
        ScriptedClock clock;
        TempoTap tap({ 30.0, 250.0 }, clock.clock());
        double bpm = kUntouched;
        for (const TapStep& step : series.steps) {
            clock.advance(step.afterMs);
            EXPECT_EQ(tap.tapNewBpmValue(bpm, series.factor), step.accepted);
            EXPECT_NEAR(bpm, step.bpm, 1e-9);
        }
    }
}

TEST(TempoTap, MeanRunsOverTheWholeSeries)
{
    ScriptedClock clock;
    TempoTap tap({ 30.0, 250.0 }, clock.clock());
    double bpm = 0.0;
    EXPECT_FALSE(tap.tapNewBpmValue(bpm, 1.0));
    EXPECT_EQ(tap.tapCount(), 1u);
    for (const std::int64_t ms : { 400, 500, 600, 500 }) {
        clock.advance(ms);
        EXPECT_TRUE(tap.tapNewBpmValue(bpm, 1.0));
    }
    EXPECT_EQ(tap.tapCount(), 5u);
    EXPECT_NEAR(bpm, 120.0, 1e-9);
}

TEST(TempoTap, AZeroFactorKeepsTheTimerRunningFromThePreviousTap)
{
    ScriptedClock clock;
    TempoTap tap({ 30.0, 250.0 }, clock.clock());
    double bpm = 0.0;
    EXPECT_FALSE(tap.tapNewBpmValue(bpm, 1.0));
    clock.advance(250);
    EXPECT_FALSE(tap.tapNewBpmValue(bpm, 0.0));
    clock.advance(250);
    // The interval is measured from the first tap: 500 ms.
    EXPECT_TRUE(tap.tapNewBpmValue(bpm, 1.0));
    EXPECT_NEAR(bpm, 120.0, 1e-9);
}

TEST(TempoTap, TheRealTimerStartsOnTheFirstTap)
{
    TempoTap tap({ 30.0, 250.0 });
    double bpm = 7.0;
    EXPECT_FALSE(tap.tapNewBpmValue(bpm, 1.0));
    EXPECT_EQ(bpm, 7.0);
    EXPECT_EQ(tap.tapCount(), 1u);
    EXPECT_DOUBLE_EQ(TempoTap::secondsPerBeatToBpm(0.5), 120.0);
}
