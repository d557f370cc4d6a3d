// The key display's arithmetic: pitch positions, the published key for key
// lock on and off, the original key's mode, and KeyResetDecimal.

#include "engine/deck/trackdeckkey.h"

#include "ulvo/key.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using namespace TrackDeckKey;

// The stored key number whose tonic is `semitone` in the given mode.
int storedKey(int semitone, bool major)
{
    for (int k = 0; k < 24; ++k) {
        if (Key::translateIndex(k, Key::Alphabetical, Key::Normalized) % 12 == semitone
            && Key::isMajor(k, Key::Alphabetical) == major)
            return k;
    }
    return -1;
}

DisplayUpdate firstPass(int trackKey, float tune, bool keyLock = true, double tempo = 120.0, double trackTempo = 120.0)
{
    DisplayState state;
    state.refreshKey = true;
    state.keyOffset = tune;
    const auto update = computeDisplay(state, { trackKey, keyLock, tempo, trackTempo });
    EXPECT_TRUE(update.has_value());
    return update.value_or(DisplayUpdate {});
}

TEST(TrackDeckKey, PitchPositionsRoundAHalfDown)
{
    struct Row {
        double semitones;
        int semitone;
        double cents;
    };
    const Row rows[] = {
        { 0.0, 0, 0.0 },
        { 3.25, 3, 25.0 },
        { 3.75, 4, -25.0 },
        { 3.5, 3, 50.0 },
        { 11.6, 0, -40.0 },
        { -1.0, 11, 0.0 },
        { -24.0, 0, 0.0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.semitones);
        const PitchPosition p = pitchPosition(semitonesToRatio(row.semitones));
        EXPECT_EQ(p.semitone, row.semitone);
        EXPECT_NEAR(p.cents, row.cents, 1e-4);
    }
    for (const double none : { 0.0, -1.0, std::nan(""), HUGE_VAL }) {
        EXPECT_EQ(pitchPosition(none).semitone, -1);
        EXPECT_EQ(displayIndex(pitchPosition(none), kMajorMode), -1);
    }
}

TEST(TrackDeckKey, KeyLockOnFollowsTune)
{
    const int cMajor = storedKey(0, true);
    ASSERT_GE(cMajor, 0);
    struct Row {
        float tune;
        int index;
        double cents;
        int offset;
        int previous;
        int next;
    };
    const Row rows[] = {
        { 3.25f, 3, 25.0, 3, 2, 4 },
        { 3.75f, 4, -25.0, 3, 3, 5 },
        { 3.5f, 3, 50.0, 3, 2, 4 },
        { 0.0f, 0, 0.0, 0, 11, 1 },
        { -2.4f, 10, -40.0, -2, 9, 11 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tune);
        const DisplayUpdate u = firstPass(cMajor, row.tune);
        EXPECT_EQ(u.currentIndex, row.index);
        EXPECT_NEAR(u.current.cents, row.cents, 1e-3);
        EXPECT_EQ(u.keyOffset, row.offset);
        ASSERT_TRUE(u.previousRatio && u.nextRatio);
        EXPECT_EQ(displayIndex(pitchPosition(*u.previousRatio), kMajorMode), row.previous);
        EXPECT_EQ(displayIndex(pitchPosition(*u.nextRatio), kMajorMode), row.next);
    }
}

TEST(TrackDeckKey, KeyLockOffFollowsTheTempo)
{
    const DisplayUpdate u = firstPass(storedKey(0, true), 0.0f, false, 126.0, 120.0);
    EXPECT_NEAR(u.pitchRatio, 1.05, 1e-12);
    EXPECT_EQ(u.currentIndex, 1);
    EXPECT_NEAR(u.current.cents, -15.53, 0.005);
    // No tempo: no position, no key.
    const DisplayUpdate stopped = firstPass(storedKey(0, true), 0.0f, false, 0.0, 120.0);
    EXPECT_EQ(stopped.currentIndex, -1);
}

TEST(TrackDeckKey, MinorKeysCountFromTwelve)
{
    const int aMinor = storedKey(9, false);
    ASSERT_GE(aMinor, 0);
    EXPECT_EQ(firstPass(aMinor, 0.0f).currentIndex, 21);
    EXPECT_EQ(baseKeyOf(aMinor).number, 10);
    EXPECT_EQ(baseKeyOf(aMinor).mode, kMinorMode);
}

TEST(TrackDeckKey, TheEndsOfTuneHaveNoNeighbour)
{
    const int cMajor = storedKey(0, true);
    const DisplayUpdate top = firstPass(cMajor, 12.0f);
    EXPECT_TRUE(top.previousRatio.has_value());
    EXPECT_FALSE(top.nextRatio.has_value());
    const DisplayUpdate bottom = firstPass(cMajor, -12.0f);
    EXPECT_FALSE(bottom.previousRatio.has_value());
    EXPECT_TRUE(bottom.nextRatio.has_value());
}

TEST(TrackDeckKey, PublishesOnlyWhatChanged)
{
    DisplayState state;
    state.refreshKey = true;
    const DisplayInputs inputs { storedKey(0, true), true, 120.0, 120.0 };
    ASSERT_TRUE(computeDisplay(state, inputs));
    EXPECT_FALSE(computeDisplay(state, inputs));
    state.keyOffset = 1.0f;
    EXPECT_TRUE(computeDisplay(state, inputs));
    EXPECT_FALSE(computeDisplay(state, inputs));
    // A forced pass publishes the same ratio again.
    state.lastKeyPitchRatio = -99.0;
    EXPECT_TRUE(computeDisplay(state, inputs));
}

TEST(TrackDeckKey, AClearedKeyIsNoKey)
{
    DisplayState state;
    state.refreshKey = true;
    const int cMajor = storedKey(0, true);
    ASSERT_TRUE(computeDisplay(state, { cMajor, true, 120.0, 120.0 }));
    EXPECT_EQ(state.keyMode, kMajorMode);
    state.refreshKey = true;
    const auto cleared = computeDisplay(state, { -1, true, 120.0, 120.0 });
    ASSERT_TRUE(cleared);
    EXPECT_EQ(state.baseKeyNumber, 0);
    EXPECT_EQ(state.keyMode, kNoKeyMode);
    EXPECT_EQ(cleared->currentIndex, -1);
    // Cents still follow the pitch.
    state.keyOffset = 0.3f;
    const auto shifted = computeDisplay(state, { -1, true, 120.0, 120.0 });
    ASSERT_TRUE(shifted);
    EXPECT_NEAR(shifted->current.cents, 30.0, 1e-3);
}

TEST(TrackDeckKey, TheKeyIsReadOnlyWhenAskedAndChanged)
{
    DisplayState state;
    const int cMajor = storedKey(0, true);
    // Without the refresh flag the track's key is not taken over.
    ASSERT_TRUE(computeDisplay(state, { cMajor, true, 120.0, 120.0 }));
    EXPECT_EQ(state.keyMode, kNoKeyMode);
    state.refreshKey = true;
    ASSERT_TRUE(computeDisplay(state, { cMajor, true, 120.0, 120.0 }));
    EXPECT_FALSE(state.refreshKey);
    // The same key again leaves the flag set.
    state.refreshKey = true;
    EXPECT_FALSE(computeDisplay(state, { cMajor, true, 120.0, 120.0 }));
    EXPECT_TRUE(state.refreshKey);
}

TEST(TrackDeckKey, KeyResetDecimalKeepsTheDeviation)
{
    struct Row {
        float tune;
        float kept;
    };
    const Row rows[] = {
        { 3.27f, 0.27f },
        { -3.75f, -0.75f },
        { -3.25f, -0.25f },
        { 3.005f, 0.0f },
        { 3.0f, 0.0f },
        { 3.75f, -0.25f },
        { 0.0f, 0.0f },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tune);
        EXPECT_NEAR(keyResetDecimal(row.tune), row.kept, 1e-5);
    }
}

TEST(TrackDeckKey, TheResetKeepsTheOffset)
{
    DisplayState state;
    state.keyOffset = 2.0f;
    state.baseKeyNumber = 3;
    state.keyMode = kMinorMode;
    state.cachedKeyIndex = 5;
    state.lastKeyPitchRatio = 1.5;
    state.resetKeepingOffset();
    EXPECT_EQ(state.keyOffset, 2.0f);
    EXPECT_EQ(state.baseKeyNumber, 0);
    EXPECT_EQ(state.keyMode, kNoKeyMode);
    EXPECT_EQ(state.cachedKeyIndex, -1);
    EXPECT_EQ(state.lastKeyPitchRatio, -99.0);
}

} // namespace
