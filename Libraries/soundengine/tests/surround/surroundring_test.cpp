// The surround ring: the pan law against its polynomial, position wrapping,
// the centre law, the control interval in single precision and the
// auto-rotation's free and tempo-synced turn times.
#include "soundengine/parts/effects/surround/surroundring.h"

#include <gtest/gtest.h>

#include <cmath>

namespace surroundringtest
{

using namespace surround;

TEST(SurroundRing, HalfwayBetweenTwoSpeakersFeedsBothAtTheLawsMidpoint)
{
    const std::array<float, 5> p = pan5(0.1f, 1.0f);
    EXPECT_NEAR(p[0], 0.7078125, 1e-6);
    EXPECT_NEAR(p[1], 0.7078125, 1e-6);
    for (int k = 2; k < 5; ++k)
        EXPECT_LT(p[static_cast<size_t>(k)], 1e-14f) << k;
    EXPECT_FLOAT_EQ(ringGain(0.5f), 0.7078125f);
    EXPECT_FLOAT_EQ(ringGain(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(ringGain(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(ringGain(-1.5f), 0.0f);
}

TEST(SurroundRing, PositionsWrapByWholeTurns)
{
    for (const float whole : { 0.0f, 1.0f, -1.0f, 3.0f }) {
        const std::array<float, 5> p = pan5(whole, 0.5f);
        EXPECT_NEAR(p[0], 0.5, 1e-6) << whole;
        for (int k = 1; k < 5; ++k)
            EXPECT_LT(p[static_cast<size_t>(k)], 1e-6f) << whole << " slot " << k;
    }
    const std::array<float, 5> a = pan5(-0.3f, 1.0f), b = pan5(0.7f, 1.0f);
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(a[static_cast<size_t>(k)], b[static_cast<size_t>(k)], 1e-6) << k;
    // Non-finite and far-off positions stay on the ring.
    for (const float odd : { NAN, INFINITY, 1e30f }) {
        float sum = 0.0f;
        for (const float g : pan5(odd, 1.0f)) {
            EXPECT_TRUE(std::isfinite(g));
            sum += g;
        }
        EXPECT_GT(sum, 0.9f);
    }
}

TEST(SurroundRing, CentreLawMovesTheCentreIntoTheSides)
{
    const CentreLaw full = CentreLaw::of(1.0f), none = CentreLaw::of(0.0f);
    EXPECT_FLOAT_EQ(full.centre, 1.0f);
    EXPECT_FLOAT_EQ(full.sides, 0.0f);
    EXPECT_FLOAT_EQ(none.centre, 0.0f);
    EXPECT_NEAR(none.sides, 0.7087, 1e-4);
}

TEST(SurroundRing, ControlIntervalIsTakenInSinglePrecision)
{
    EXPECT_EQ(controlInterval(44100.0f), 64);
    EXPECT_EQ(controlInterval(48000.0f), 69);
    // The same product in double precision falls just short.
    EXPECT_EQ(static_cast<int>(44100.0 * 0.0014512471), 63);
    EXPECT_EQ(controlInterval(0.0f), 1);
}

// Frames until the phase has advanced by one whole cycle (2).
long framesPerTurn(AutoRotation& r, long limit)
{
    double travelled = 0.0;
    float last = r.phase();
    for (long frame = 1; frame <= limit; ++frame) {
        if (!r.tick())
            continue;
        float step = r.phase() - last;
        if (step < 0.0f)
            step += 2.0f;
        travelled += step;
        last = r.phase();
        if (travelled >= 2.0 - 1e-4)
            return frame;
    }
    return -1;
}

TEST(SurroundRing, FreeRotationTurnsOncePerCycleOfItsRate)
{
    AutoRotation r;
    r.reset(44100.0f);
    r.runFree(1.0f, 44100.0f);
    EXPECT_FLOAT_EQ(r.increment(), 2.0f * 64.0f / 44100.0f);
    const long frames = framesPerTurn(r, 3 * 44100);
    EXPECT_NEAR(static_cast<double>(frames), 44100.0, 64.0);
}

TEST(SurroundRing, SyncedFourFourTurnsOncePerFourBeats)
{
    AutoRotation r;
    r.reset(48000.0f);
    const double beatsPerFrame = 120.0 / 60.0 / 48000.0;
    r.runSynced(3, beatsPerFrame);
    EXPECT_FLOAT_EQ(rotationsPerBeat(3), 0.25f);
    const long frames = framesPerTurn(r, 5 * 96000);
    EXPECT_NEAR(static_cast<double>(frames), 4.0 / beatsPerFrame, 69.0);
    // The song position sets the phase: beat 0 and four beats later agree.
    r.followSong(0.0);
    EXPECT_NEAR(r.phase(), 0.0f, 1e-6);
    r.followSong(4.0);
    EXPECT_NEAR(r.phase(), 0.0f, 1e-6);
    // Half a turn on, the phase stands at the top of its range.
    r.followSong(2.0);
    EXPECT_FLOAT_EQ(r.phase(), 1.0f);
    r.followSong(-2.0);
    EXPECT_GT(r.phase(), -1.0f);
    EXPECT_LE(r.phase(), 1.0f);
}

TEST(SurroundRing, SilentSkipAdvancesOnlyWhenFree)
{
    AutoRotation r;
    r.reset(44100.0f);
    r.runFree(1.0f, 44100.0f);
    const float before = r.phase();
    r.skip(22050);
    // Half a second is half a turn: one unit of the (-1, 1] phase.
    float moved = r.phase() - before;
    moved += moved < 0.0f ? 2.0f : 0.0f;
    EXPECT_NEAR(moved, 1.0f, 1e-3);
    r.runSynced(3, 1e-5);
    const float synced = r.phase();
    r.skip(22050);
    EXPECT_EQ(r.phase(), synced);
}

} // namespace surroundringtest
