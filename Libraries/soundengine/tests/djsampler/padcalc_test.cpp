#include "soundengine/parts/dj/padcalc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace DJPad;

TEST(PadCalc, PitchKnobMapsToSignedSquaredSemitones)
{
    const struct {
        float value;
        float semitones;
    } cases[] = { { 0.5f, 0.0f }, { 0.75f, 6.0f }, { 1.0f, 24.0f }, { 0.0f, -24.0f }, { 0.25f, -6.0f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(pitchSemitones(c.value), c.semitones) << c.value;
}

TEST(PadCalc, RootKeysFoldIntoThePlayedRange)
{
    const int cases[][2] = { { 48, 60 }, { 40, 64 }, { 53, 53 }, { 72, 60 }, { 80, 56 }, { 0, 60 }, { -3, 60 },
        { 52, 52 }, { 67, 67 }, { 68, 56 }, { 1, 61 }, { 51, 63 }, { 127, 67 } };
    for (const auto& c : cases)
        EXPECT_EQ(foldRootKey(c[0]), c[1]) << c[0];
}

TEST(PadCalc, TempoAndBarLengthFollowEachOther)
{
    // One bar (four beats) on a two-second sample at 44.1 kHz is 120 BPM.
    EXPECT_DOUBLE_EQ(tempoOfLoop(256.0 * 0.015625, 88200, 44100.0f), 120.0);
    EXPECT_DOUBLE_EQ(loopBeatsAtTempo(88200, 44100.0f, 120.0), 4.0);
    // Three decimals: 1 s at 100 BPM is 1.6667 beats → 1.667.
    EXPECT_DOUBLE_EQ(loopBeatsAtTempo(44100, 44100.0f, 100.0), 1.667);
    EXPECT_DOUBLE_EQ(loopBeatsAtTempo(44100, 0.0f, 100.0), 0.0);
}

TEST(PadCalc, ChecksumKeysTheAudioBytes)
{
    // Reference: the key rule written out step by step over the first 1000 bytes plus the size.
    std::vector<unsigned char> data(4000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>((i * 37 + 11) & 0xFF);
    std::uint64_t h = 0xF2345678ull;
    for (std::size_t i = 0; i < 1000; ++i) {
        const unsigned c = data[i];
        const std::int64_t shifted = static_cast<std::int32_t>(static_cast<std::uint32_t>(c) << (c % 32));
        const std::uint64_t t = h + static_cast<std::uint64_t>(shifted);
        h = t + (t << 56);
    }
    const auto key = audioCheckSum(data.data(), static_cast<std::int64_t>(data.size()), 32);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, h + 4000u);
    EXPECT_EQ(cacheFilePath(*key), "$SampleMetaData/" + std::to_string(h + 4000u) + ".bin");

    // Leading silence is skipped: the key starts at the first value with no zero byte.
    std::vector<unsigned char> padded(4000 + 8, 0);
    std::copy(data.begin(), data.end(), padded.begin() + 8);
    std::vector<unsigned char> shifted(padded.begin() + 8, padded.end());
    const auto paddedKey = audioCheckSum(padded.data(), static_cast<std::int64_t>(padded.size()), 32);
    ASSERT_TRUE(paddedKey.has_value());
    EXPECT_EQ(*paddedKey - padded.size(), *audioCheckSum(shifted.data(), 4000, 32) - 4000u);

    // Too short for a key: n − b − e ≤ 0.
    EXPECT_FALSE(audioCheckSum(data.data(), 1004, 32).has_value());
    EXPECT_FALSE(audioCheckSum(data.data(), 500, 16).has_value());
    EXPECT_TRUE(audioCheckSum(data.data(), 1005, 32).has_value());
    EXPECT_FALSE(audioCheckSum(nullptr, 4000, 32).has_value());
}

TEST(PadCalc, RegionBlocksAreSanitized)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(sanitizedRegion(nan, 1.0, 0.0, 1.0).has_value());
    EXPECT_FALSE(sanitizedRegion(0.0, 1.0, 0.0, nan).has_value());
    const auto r = sanitizedRegion(-0.5, 2.0, 3.0, -1.0);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->start, 0.0);
    EXPECT_EQ(r->end, 1.0);
    EXPECT_EQ(r->loopLength, 1.0);
    EXPECT_EQ(r->loopEnd, 0.0);
    const auto swapped = sanitizedRegion(0.8, 0.2, 0.5, 0.5);
    ASSERT_TRUE(swapped.has_value());
    EXPECT_LE(swapped->start, swapped->end);
}

TEST(PadCalc, SchedulingGridsAndCases)
{
    const double expectedGrid[] = { 0.25, 0.5, 1, 4, 8, 16, 32, 64 };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(beatGrid(i), expectedGrid[i]);
    EXPECT_EQ(beatGrid(-1), 1.0);
    EXPECT_EQ(beatGrid(8), 1.0);
    EXPECT_EQ(stopGrid(3), 4.0);
    EXPECT_EQ(stopGrid(4), 1.0);

    const double fpb = 22050.0; // 120 BPM at 44.1 kHz
    // "From Start" at beat 2.25 on a one-beat grid waits 0.75 beat; "Jump In" starts 0.25 beat in.
    EXPECT_EQ(framesToGrid(2.25, 1.0, fpb), std::trunc(0.75 * fpb));
    EXPECT_DOUBLE_EQ(syncedStartBeat(2.25, 1.0, 4.0, false), 0.25);
    // A Bar stop at beat 5 lands 3 beats later.
    EXPECT_EQ(framesToGrid(5.0, stopGrid(3), fpb), 3 * fpb);
    // Beat 0 starts at once.
    EXPECT_EQ(framesToGrid(0.0, 4.0, fpb), 0.0);
    // One-shot quantisation: 0.005 beat past a beat starts at once, 0.5 past waits 0.5.
    EXPECT_EQ(framesToQuantPoint(1.005, 1.0, fpb), 0.0);
    EXPECT_EQ(framesToQuantPoint(1.5, 1.0, fpb), 0.5 * fpb);
}

TEST(PadCalc, SoftSyncGridFollowsTheLoopLength)
{
    EXPECT_EQ(softSyncGrid(4.0, 4.0), 4.0);
    EXPECT_EQ(softSyncGrid(3.5, 4.0), 0.25);
    EXPECT_EQ(softSyncGrid(2.0, 4.0), 1.0);
    EXPECT_FALSE(softSyncGrid(3.3, 4.0).has_value());
}

TEST(PadCalc, KitFactorsAndBeatCorrection)
{
    // −24 semitones (0.25) at speed 2 sends 0.4, not 0.25.
    EXPECT_DOUBLE_EQ(kitPitchFactor(0.25, 2.0), 0.4);
    EXPECT_DOUBLE_EQ(kitPitchFactor(1.0, 1.0), 1.0);
    EXPECT_NEAR(correctionScale(0.1, 100.0, 44100.0f), 1.0227, 0.0001);
    EXPECT_EQ(correctionScale(0.1, 1e9, 44100.0f), 2.0);
    EXPECT_EQ(correctionScale(0.1, -1e9, 44100.0f), 0.5);
    const std::pair<float, int> sizes[] = { { 22050.0f, 10340 }, { 44100.0f, 20580 }, { 96000.0f, 41060 },
        { 192000.0f, 82020 }, { 384000.0f, 163940 } };
    for (const auto& s : sizes)
        EXPECT_EQ(outputBufferSize(s.first), s.second) << s.first;
}
