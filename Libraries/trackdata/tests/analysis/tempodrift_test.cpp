// The mean tempo of a drifting beat, and steady beats left alone.
#include "trackdata/analysis/beatcandidates.h"
#include "trackdata/analysis/tempodrift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{

constexpr float kRate = 44100.0f;

// One hit a beat, each beat's tempo given by `tempoOf(beat)`; `kept(beat)`
// leaves hits out, `late(beat)` moves them (seconds).
struct Beats {
    std::vector<double> times;
    double meanPeriod = 0.0;
};

Beats beats(int count, const std::function<double(int)>& tempoOf, const std::function<bool(int)>& kept,
    const std::function<double(int)>& late)
{
    Beats result;
    double t = 0.25;
    for (int beat = 0; beat < count; ++beat) {
        if (kept(beat))
            result.times.push_back(t + late(beat));
        const double period = 60.0 / tempoOf(beat);
        if (beat + 1 < count)
            result.meanPeriod += period / (count - 1);
        t += period;
    }
    return result;
}

BeatCandidates candidates(const std::vector<double>& times, float rate)
{
    RmsEventCollection events;
    for (const double t : times)
        events.insert(RmsEvent { static_cast<std::uint64_t>(std::llround(t * rate)), 1, 1.0f, 120.0f, 0 });
    return BeatCandidates(events, rate);
}

} // namespace

TEST(TempoDrift, ReportsTheMeanOfADriftingBeatAndLeavesSteadyBeatsAlone)
{
    const auto always = [](int) { return true; };
    const auto onTime = [](int) { return 0.0; };
    const struct {
        const char* name;
        std::function<double(int)> tempo;
        std::function<bool(int)> kept;
        std::function<double(int)> late;
        float estimate; // the tempo the beats are followed from
        bool drifts;
    } cases[] = {
        { "steady", [](int) { return 124.0; }, always, onTime, 124.0f, false },
        { "steady, played loosely", [](int) { return 96.0; }, always,
            [](int beat) { return 0.006 * std::sin(beat * 2.3); }, 96.0f, false },
        { "speeding up", [](int beat) { return 120.0 + 8.0 * beat / 111.0; }, always, onTime, 124.0f, true },
        { "slowing down, followed from its start", [](int beat) { return 132.0 - 6.0 * beat / 111.0; }, always, onTime,
            132.0f, true },
        { "one change of tempo after a steady part that moves a little",
            [](int beat) { return beat < 84 ? 124.0 + 0.2 * beat / 111.0 : 126.5; }, always, onTime, 124.0f, false },
        { "a drift whose beats are mostly not played", [](int beat) { return 120.0 + 8.0 * beat / 111.0; },
            [](int beat) { return beat % 2 == 0; }, onTime, 124.0f, false },
        { "a drift followed from an estimate far from its mean", [](int beat) { return 120.0 + 8.0 * beat / 111.0; },
            always, onTime, 108.0f, false },
        { "a ramp moving further than one tempo can be followed", [](int beat) { return 108.0 + 36.0 * beat / 111.0; },
            always, onTime, 126.0f, false },
        { "steps of a quarter of a percent each quarter, under a percent in all",
            [](int beat) { return 124.0 * (1.0 + 0.0026 * (beat / 28)); }, always, onTime, 124.0f, false },
    };
    for (const auto& c : cases) {
        const Beats b = beats(112, c.tempo, c.kept, c.late);
        std::vector<float> means;
        for (const float rate : { kRate, 48000.0f }) {
            const std::optional<float> mean
                = TempoDrift::meanOfDrifting(candidates(b.times, rate), c.estimate, 0.25 * rate, {});
            ASSERT_EQ(mean.has_value(), c.drifts) << c.name << " at " << rate;
            if (mean) {
                // The straight line through the beats: within the width copies must agree in.
                EXPECT_NEAR(*mean, 60.0 / b.meanPeriod, 0.05) << c.name << " at " << rate;
                means.push_back(*mean);
            }
        }
        if (means.size() == 2) {
            EXPECT_NEAR(means[0], means[1], 0.005) << c.name << ": the rate changes nothing";
        }
    }
}

TEST(TempoDrift, NoTempoOrTooFewBeatsTellNothing)
{
    const std::vector<double> few { 0.5, 1.0, 1.5, 2.0 };
    EXPECT_FALSE(TempoDrift::meanOfDrifting(candidates(few, kRate), 120.0f, 0.25 * kRate, {}));
    EXPECT_FALSE(TempoDrift::meanOfDrifting(candidates({}, kRate), 120.0f, 0.25 * kRate, {}));
    std::vector<double> many;
    for (int i = 0; i < 100; ++i)
        many.push_back(0.5 * i);
    EXPECT_FALSE(TempoDrift::meanOfDrifting(candidates(many, kRate), 0.0f, 0.0, {}));
    EXPECT_FALSE(TempoDrift::meanOfDrifting(candidates(many, kRate), NAN, 0.0, {}));
    // A period under a sample, or no rate: nothing to follow (and no end to it).
    EXPECT_FALSE(TempoDrift::meanOfDrifting(candidates(many, kRate), 1.0e9f, 0.0, {}));
    EXPECT_FALSE(TempoDrift::meanOfDrifting(candidates(many, kRate), INFINITY, 0.0, {}));
    EXPECT_FALSE(TempoDrift::meanOfDrifting(candidates(many, 0.0f), 120.0f, 0.0, {}));
    EXPECT_FALSE(TempoDrift::meanOfDrifting(candidates(many, kRate), 120.0f, NAN, {}));
}

TEST(TempoDrift, StartsOnTheBeatsWhereTheLineHasDriftedOffThem)
{
    // Kicks on a ramp's beats, softer hats halfway between. Where the tempo
    // has drifted from the line's, the line passes between kick and hat:
    // the beats are still followed from the kick, not from the hat.
    const Beats kicks = beats(
        112, [](int beat) { return 120.0 + 8.0 * beat / 111.0; }, [](int) { return true; }, [](int) { return 0.0; });
    RmsEventCollection events;
    for (std::size_t i = 0; i < kicks.times.size(); ++i) {
        events.insert(
            RmsEvent { static_cast<std::uint64_t>(std::llround(kicks.times[i] * kRate)), 1, 1.0f, 120.0f, 0 });
        if (i + 1 < kicks.times.size()) {
            const double hat = (kicks.times[i] + kicks.times[i + 1]) / 2.0;
            events.insert(RmsEvent { static_cast<std::uint64_t>(std::llround(hat * kRate)), 1, 0.3f, 120.0f, 0 });
        }
    }
    const BeatCandidates hits(events, kRate);
    const double beat = 60.0 * kRate / 124.0;
    // The beat is judged from the start in two parts; the first one is short.
    const std::vector<PulseSpan> spans { { 0, static_cast<std::uint64_t>(2.0 * kRate) },
        { static_cast<std::uint64_t>(2.0 * kRate), static_cast<std::uint64_t>(kicks.times.back() * kRate) } };
    const std::optional<float> onTheBeat = TempoDrift::meanOfDrifting(hits, 124.0f, 0.25 * kRate, spans);
    ASSERT_TRUE(onTheBeat);
    EXPECT_NEAR(*onTheBeat, 60.0 / kicks.meanPeriod, 0.05);
    // Where the line passes changes from copy to copy of a recording. Up to
    // half a beat off, nearer the hat than the kick, the kicks still start
    // the beats: a bar from a kick holds more than one from a hat.
    for (const double off : { 0.3, 0.4, 0.45, -0.4, -0.45 }) {
        const std::optional<float> betweenBeats
            = TempoDrift::meanOfDrifting(hits, 124.0f, 0.25 * kRate + off * beat, spans);
        ASSERT_TRUE(betweenBeats) << "a line " << off << " beat off";
        EXPECT_FLOAT_EQ(*betweenBeats, *onTheBeat) << "a line " << off << " beat off";
    }
    // Louder offbeats (a broken beat's snares), left out every fourth beat:
    // a bar from one of them weighs more, but the beats followed from it lose
    // their hits, while the kicks' line holds them all.
    RmsEventCollection broken;
    for (std::size_t i = 0; i < kicks.times.size(); ++i) {
        broken.insert(
            RmsEvent { static_cast<std::uint64_t>(std::llround(kicks.times[i] * kRate)), 1, 1.0f, 120.0f, 0 });
        if (i + 1 < kicks.times.size() && i % 4 != 3) {
            const double snare = (kicks.times[i] + kicks.times[i + 1]) / 2.0;
            broken.insert(RmsEvent { static_cast<std::uint64_t>(std::llround(snare * kRate)), 1, 2.0f, 120.0f, 0 });
        }
    }
    const BeatCandidates brokenHits(broken, kRate);
    for (const double off : { 0.0, 0.3, 0.4 }) {
        const std::optional<float> mean
            = TempoDrift::meanOfDrifting(brokenHits, 124.0f, 0.25 * kRate + off * beat, spans);
        ASSERT_TRUE(mean) << "louder offbeats, a line " << off << " beat off";
        EXPECT_NEAR(*mean, 60.0 / kicks.meanPeriod, 0.05) << "louder offbeats, a line " << off << " beat off";
    }
}

TEST(TempoDrift, OneHitOutsideTheReachNearAnEndKeepsTheBeatsBeyondIt)
{
    // A lossy copy smears an attack: one hit near either end of a ramp comes
    // early, outside the reach of the line through the last beats found. The
    // beats are followed both ways from the part judged (from 20 s on), and
    // those beyond that hit still count: the copy's mean stays within the
    // width copies must agree in.
    const auto ramp = [](int beat) { return 120.0 + 8.0 * beat / 111.0; };
    const auto always = [](int) { return true; };
    const Beats clean = beats(112, ramp, always, [](int) { return 0.0; });
    const std::vector<PulseSpan> judged { { static_cast<std::uint64_t>(20.0 * kRate),
        static_cast<std::uint64_t>(clean.times.back() * kRate) } };
    const std::optional<float> original
        = TempoDrift::meanOfDrifting(candidates(clean.times, kRate), 124.0f, 0.25 * kRate, judged);
    ASSERT_TRUE(original);
    for (const int smeared : { 1, 2, 108, 109 }) {
        const Beats copy = beats(112, ramp, always, [smeared](int beat) { return beat == smeared ? -0.035 : 0.0; });
        const std::optional<float> mean
            = TempoDrift::meanOfDrifting(candidates(copy.times, kRate), 124.0f, 0.25 * kRate, judged);
        ASSERT_TRUE(mean) << "beat " << smeared << " early";
        EXPECT_NEAR(*mean, *original, 0.05) << "beat " << smeared << " early";
    }
}

TEST(TempoDrift, ARollAroundTheFirstBeatStillStartsOnTheKick)
{
    // A snare roll of soft hits, a 32nd apart, over the first two beats of a
    // ramp: only the heaviest hits near the first beat are followed, and the
    // kick is among them, so the roll changes nothing.
    const Beats kicks = beats(
        112, [](int beat) { return 120.0 + 8.0 * beat / 111.0; }, [](int) { return true; }, [](int) { return 0.0; });
    const std::optional<float> clean
        = TempoDrift::meanOfDrifting(candidates(kicks.times, kRate), 124.0f, 0.25 * kRate, {});
    ASSERT_TRUE(clean);
    RmsEventCollection events;
    for (const double t : kicks.times)
        events.insert(RmsEvent { static_cast<std::uint64_t>(std::llround(t * kRate)), 1, 1.0f, 120.0f, 0 });
    const double thirtySecond = (kicks.times[1] - kicks.times[0]) / 8.0;
    for (int i = -3; i < 16; ++i)
        if (i % 8 != 0)
            events.insert(
                RmsEvent { static_cast<std::uint64_t>(std::llround((kicks.times[0] + i * thirtySecond) * kRate)), 1,
                    0.2f, 120.0f, 0 });
    const std::optional<float> rolled
        = TempoDrift::meanOfDrifting(BeatCandidates(events, kRate), 124.0f, 0.25 * kRate, {});
    ASSERT_TRUE(rolled);
    EXPECT_NEAR(*rolled, *clean, 0.005);
}
