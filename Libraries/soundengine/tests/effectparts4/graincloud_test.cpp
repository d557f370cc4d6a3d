// The grain cloud part: grain onsets and overlap, the eight slots,
// probability, quantised pitch, alternating direction, the mix ends, the
// 16-second tail, bad values and the audio thread.
#include "../effectparts1/fx1realtime.h"
#include "../effectparts1/fx1rig.h"

#include "soundengine/parts/effects/graincloud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

// A named namespace: the program is built in batches.
namespace graincloudtest
{

using fx1::Stereo;
using Rig = fx1::Rig<GrainCloud>;

// The frames at which grains start, the block one frame long.
std::vector<long> onsets(Rig& rig, long frames, int* mostSounding = nullptr)
{
    std::vector<long> at;
    Stereo one(1, 0.25f);
    std::int64_t started = rig.part.grainsStarted();
    for (long k = 0; k < frames; ++k) {
        (void)rig.render(one, 1);
        if (rig.part.grainsStarted() != started)
            at.push_back(k);
        started = rig.part.grainsStarted();
        if (mostSounding)
            *mostSounding = std::max(*mostSounding, rig.part.soundingGrains());
    }
    return at;
}

TEST(GrainCloudPart, TenHertzAtTwoHundredPercentOverlapsTwoGrainsOfAFifthOfASecond)
{
    Rig rig;
    EXPECT_EQ(rig.text(GrainCloud::kRate), "10.0");
    rig.set(GrainCloud::kLength, 0.5f);
    EXPECT_NEAR(rig.part.grainLength(), 8820.0f, 1.0f);
    int most = 0;
    const std::vector<long> at = onsets(rig, 44100, &most);
    ASSERT_GE(at.size(), 9u);
    for (std::size_t i = 1; i < at.size(); ++i)
        EXPECT_NEAR(at[i] - at[i - 1], 4410, 1) << i;
    EXPECT_GE(most, 2);
    EXPECT_LE(most, 3); // a grain ending on the frame the next starts
    Stereo one(1, 0.25f);
    int two = 0;
    for (int k = 0; k < 4410; ++k) {
        (void)rig.render(one, 1);
        two += rig.part.soundingGrains() == 2;
    }
    EXPECT_GT(two, 4400);
    EXPECT_EQ(rig.part.ringLength(), 44100 * 16 * 2);
}

TEST(GrainCloudPart, GrainOnsetsShowInTheOutputEnvelope)
{
    // 2 Hz ticks of 25 % grains: a burst of 0.125 s every 0.5 s, silence between.
    Rig rig;
    rig.set(GrainCloud::kRate, 0.150515f); // 100^v Hz
    rig.set(GrainCloud::kLength, std::sqrt(25.0f / 800.0f));
    const float hz
        = rig.part.getParameterInfo(GrainCloud::kRate)->type->value2float(rig.part.getParameter(GrainCloud::kRate));
    ASSERT_NEAR(hz, 2.0f, 0.01f);
    ASSERT_NEAR(rig.part.grainLength(), 5512.5f, 5.0f);
    Stereo in(88200);
    for (std::size_t k = 0; k < in.left.size(); ++k)
        in.left[k] = in.right[k]
            = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(k) / 44100.0));
    const Stereo out = rig.render(in);
    const auto window = [&out](std::size_t from, std::size_t to) {
        double sum = 0.0;
        for (std::size_t i = from; i < to; ++i)
            sum += static_cast<double>(out.left[i]) * out.left[i];
        return std::sqrt(sum / static_cast<double>(to - from));
    };
    const auto period = static_cast<std::size_t>(44100.0f / hz);
    const auto grain = static_cast<std::size_t>(rig.part.grainLength());
    for (std::size_t onset = 0; onset + period < out.left.size(); onset += period) {
        EXPECT_GT(window(onset + grain / 4, onset + 3 * grain / 4), 0.1) << onset;
        EXPECT_LT(window(onset + grain + 200, onset + period - 200), 1e-3) << onset;
    }
}

TEST(GrainCloudPart, AtMostEightGrainsAndABusySlotDropsTheTick)
{
    Rig rig;
    rig.set(GrainCloud::kRate, 1.0f); // 100 Hz
    rig.set(GrainCloud::kLength, 1.0f); // 800 %: each grain lasts eight ticks
    int most = 0;
    (void)onsets(rig, 22050, &most);
    EXPECT_EQ(most, 8);
    // Every tick either starts a grain or, its slot still sounding, is dropped.
    EXPECT_EQ(rig.part.grainsStarted() + rig.part.ticksDropped(), 51); // 50 ticks of 441 frames and the first
}

TEST(GrainCloudPart, ProbabilityZeroStartsNothingAndOneEveryTick)
{
    Rig none;
    none.set(GrainCloud::kProbability, 0.0f);
    EXPECT_TRUE(onsets(none, 44100).empty());
    const Stereo out = none.render(fx1::seededNoise(4096, 0.5f, 1));
    for (const float v : out.left)
        ASSERT_LT(std::fabs(v), 1e-6f); // Mix 1: the grains only
    Rig all;
    EXPECT_EQ(onsets(all, 44100).size(), 10u);
    EXPECT_EQ(all.part.ticksDropped(), 0);
}

TEST(GrainCloudPart, OctavesWithFullRandomPitchGiveThreeSpeedsOnly)
{
    Rig rig;
    rig.set(GrainCloud::kRate, 1.0f);
    rig.set(GrainCloud::kLength, 0.1f);
    rig.set(GrainCloud::kRandomPitch, 1.0f);
    rig.set(GrainCloud::kPitchQuantize, 1.0f);
    EXPECT_EQ(rig.text(GrainCloud::kPitchQuantize), "Octaves");
    std::set<float> speeds;
    Stereo one(1, 0.25f);
    std::int64_t started = 0;
    for (long k = 0; k < 44100; ++k) {
        (void)rig.render(one, 1);
        if (rig.part.grainsStarted() != started) {
            started = rig.part.grainsStarted();
            for (int s = 0; s < GrainCloud::kGrains; ++s)
                if (rig.part.grain(s).sounding())
                    speeds.insert(std::fabs(rig.part.grain(s).speed));
        }
    }
    EXPECT_EQ(speeds, (std::set<float> { 0.25f, 0.5f, 1.0f }));
    // The tables at their ends and middle.
    for (int mode = GrainCloud::kSemi1; mode <= GrainCloud::kOctaves; ++mode) {
        EXPECT_EQ(GrainCloud::quantized(mode, -12.0f), -12.0f) << mode;
        EXPECT_EQ(GrainCloud::quantized(mode, 0.0f), 0.0f) << mode;
        EXPECT_EQ(GrainCloud::quantized(mode, 12.0f), 12.0f) << mode;
    }
    EXPECT_EQ(GrainCloud::quantized(GrainCloud::kMajor, 4.6f), 5.0f);
    EXPECT_EQ(GrainCloud::quantized(GrainCloud::kFifths, -8.0f), -5.0f);
    EXPECT_EQ(GrainCloud::quantized(GrainCloud::kOff, 3.3f), 3.3f);
}

TEST(GrainCloudPart, AlternatingDirectionAlternatesTheReadDirection)
{
    Rig rig;
    rig.set(GrainCloud::kDirection, 0.67f);
    EXPECT_EQ(rig.text(GrainCloud::kDirection), "Alternating");
    std::vector<float> signs;
    Stereo one(1, 0.25f);
    std::int64_t started = 0;
    int slot = 0;
    for (long k = 0; k < 44100; ++k) {
        (void)rig.render(one, 1);
        if (rig.part.grainsStarted() != started) {
            started = rig.part.grainsStarted();
            signs.push_back(rig.part.grain(slot).speed);
            slot = (slot + 1) % GrainCloud::kGrains;
        }
    }
    ASSERT_GE(signs.size(), 8u);
    for (std::size_t i = 1; i < signs.size(); ++i)
        EXPECT_LT(signs[i] * signs[i - 1], 0.0f) << i;
    // Forwards reads towards newer frames (negative), Reverse away from them.
    Rig forwards;
    (void)onsets(forwards, 5000);
    EXPECT_LT(forwards.part.grain(0).speed, 0.0f);
    Rig reverse;
    reverse.set(GrainCloud::kDirection, 0.34f);
    (void)onsets(reverse, 5000);
    EXPECT_GT(reverse.part.grain(0).speed, 0.0f);
}

TEST(GrainCloudPart, OnlyTheReversedAlternatingGrainsTakeTheAlternatingDelay)
{
    Rig rig;
    rig.set(GrainCloud::kDirection, 0.67f); // Alternating
    rig.set(GrainCloud::kAltDelay, 0.5f); // 500 ms
    const std::int32_t alt = static_cast<std::int32_t>(500.0f * 0.001f * 44100.0f);
    Stereo one(1, 0.25f);
    std::int64_t started = 0;
    int slot = 0, reversed = 0, forwards = 0;
    for (long k = 0; k < 44100; ++k) {
        (void)rig.render(one, 1);
        if (rig.part.grainsStarted() == started)
            continue;
        started = rig.part.grainsStarted();
        const GrainCloud::Grain& g = rig.part.grain(slot);
        slot = (slot + 1) % GrainCloud::kGrains;
        // The start offset behind the write position, in frames (the grain has read one frame).
        std::int32_t behind = (g.index - rig.part.writePosition()) % rig.part.ringLength();
        if (behind < 0)
            behind += rig.part.ringLength();
        behind /= 2;
        if (g.speed > 0.0f) {
            EXPECT_NEAR(behind, 1 + alt, 2) << k;
            ++reversed;
        } else {
            EXPECT_NEAR(behind, 1, 2) << k;
            ++forwards;
        }
    }
    EXPECT_GE(reversed, 4);
    EXPECT_GE(forwards, 4);
}

TEST(GrainCloudPart, MixZeroIsTheDryInputAndOneTheGrainsOnly)
{
    Rig dry;
    dry.set(GrainCloud::kMix, 0.0f);
    const Stereo in = fx1::seededNoise(44100, 0.5f, 2);
    const Stereo out = dry.render(in);
    for (std::size_t i = 0; i < in.left.size(); ++i) {
        ASSERT_EQ(out.left[i], in.left[i]);
        ASSERT_EQ(out.right[i], in.right[i]);
    }
    // Fully wet: a grain reads a frame behind the input, at half speed twice a frame.
    Rig wet;
    wet.set(GrainCloud::kDelay, 0.1f); // 40 ms behind
    const Stereo grains = wet.render(in);
    double energy = 0.0, difference = 0.0;
    for (std::size_t i = 22050; i < in.left.size(); ++i) {
        energy += static_cast<double>(grains.left[i]) * grains.left[i];
        difference += std::fabs(grains.left[i] - in.left[i]);
    }
    EXPECT_GT(energy, 100.0);
    EXPECT_GT(difference, 1000.0);
}

TEST(GrainCloudPart, SilentAfterSixteenSecondsOfSilenceWithStartedGrainsFinishing)
{
    Rig rig;
    rig.set(GrainCloud::kRate, 0.0f); // 1 Hz
    rig.set(GrainCloud::kLength, 0.5f); // two-second grains
    (void)rig.render(fx1::seededNoise(44100, 0.5f, 3));
    Stereo quiet(44100 * 15);
    const Stereo tail = rig.render(quiet, 512, GrainCloud::kInputSilent);
    EXPECT_EQ(rig.lastFlags & GrainCloud::kOutputSilent, 0);
    double early = 0.0;
    for (std::size_t i = 0; i < 44100; ++i)
        early += std::fabs(tail.left[i]);
    EXPECT_GT(early, 1.0); // the grains over the last second of input still sound
    EXPECT_GT(rig.part.soundingGrains(), 0);
    (void)rig.render(Stereo(44100 + 1024), 512, GrainCloud::kInputSilent);
    EXPECT_NE(rig.lastFlags & GrainCloud::kOutputSilent, 0);
    EXPECT_EQ(rig.part.soundingGrains(), 0);
}

TEST(GrainCloudPart, FeedbackAndBadValuesStayFiniteAtEveryRate)
{
    for (const float rate : { 8000.0f, 44100.0f, 192000.0f }) {
        Rig rig(rate);
        for (long p = 0; p < GrainCloud::kParameters; ++p)
            rig.set(p, 1.0f);
        rig.set(GrainCloud::kFeedbackDelay, 0.0f);
        rig.set(GrainCloud::kDelay, 0.0f);
        rig.set(GrainCloud::kRate, std::numeric_limits<float>::quiet_NaN());
        Stereo in = fx1::seededNoise(static_cast<std::size_t>(rate), 0.9f, 4);
        in.left[10] = std::numeric_limits<float>::infinity();
        in.right[20] = std::numeric_limits<float>::quiet_NaN();
        const Stereo out = rig.render(in);
        ASSERT_TRUE(fx1::allFinite(out)) << rate;
        float peak = 0.0f;
        for (const float v : out.left)
            peak = std::max(peak, std::fabs(v));
        EXPECT_LT(peak, 50.0f) << rate;
    }
}

TEST(GrainCloudPart, RendersWithoutAllocationLockOrLog)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    Rig rig;
    rig.set(GrainCloud::kLength, 1.0f);
    rig.set(GrainCloud::kRandomPan, 1.0f);
    rig.set(GrainCloud::kRandomPitch, 1.0f);
    Stereo io = fx1::seededNoise(512, 0.5f, 5);
    const ulvo::RealtimeScope::Counts counts = fx1::countSilentTailBlocks(rig, io, [&rig](int block) {
        if (block == 50)
            rig.part.setParameter(GrainCloud::kDirection, 1.0f);
    });
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(counts.logCalls, 0u);
}

} // namespace graincloudtest
