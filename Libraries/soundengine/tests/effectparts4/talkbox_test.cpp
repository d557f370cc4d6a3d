// The talk box part: the default vowel and its dither, the loop's wrap, the
// LFO's two directions, the rate families, the vowel texts and position
// block, the synced LFO, the vowel table, bad values and the audio thread.
#include "../effectparts1/fx1realtime.h"
#include "../effectparts1/fx1rig.h"

#include "soundengine/parts/effects/talkbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

// A named namespace: the program is built in batches.
namespace talkboxtest
{

using fx1::Stereo;
using Rig = fx1::Rig<TalkBox>;

TEST(TalkBoxPart, DefaultsHoldFrameTwelveOrThirteenAndPublishAboutPointThree)
{
    Rig rig;
    EXPECT_EQ(rig.part.tickLength(), 32);
    EXPECT_EQ(rig.part.latticeDelay(), 3);
    std::set<int> frames;
    const Stereo in = fx1::seededNoise(32 * 400, 0.1f, 1);
    for (std::size_t at = 0; at < in.left.size(); at += 32) {
        Stereo block(32);
        std::copy(
            in.left.begin() + static_cast<long>(at), in.left.begin() + static_cast<long>(at) + 32, block.left.begin());
        block.right = block.left;
        (void)rig.render(block, 32);
        frames.insert(rig.part.currentFrame());
        EXPECT_NEAR(rig.part.publishedVowel(), 0.3f, 0.01f);
    }
    EXPECT_EQ(frames, (std::set<int> { 12, 13 }));
    long size = 0;
    const char* data = rig.part.getData(TalkBox::kVowelPosition, size);
    ASSERT_EQ(size, 4);
    float position = 0.0f;
    std::memcpy(&position, data, 4);
    EXPECT_NEAR(position, 0.3f, 0.01f);
    EXPECT_EQ(rig.part.getData(13, size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(TalkBoxPart, VowelOneIsVowelZero)
{
    Rig zero, one;
    zero.set(TalkBox::kVowel, 0.0f);
    one.set(TalkBox::kVowel, 1.0f);
    zero.part.reset(&zero.stream);
    one.part.reset(&one.stream);
    EXPECT_EQ(one.part.currentFrame(), 0);
    const Stereo in = fx1::seededNoise(8192, 0.3f, 2);
    const Stereo a = zero.render(in);
    const Stereo b = one.render(in);
    EXPECT_EQ(one.part.currentFrame(), 0);
    for (std::size_t i = 0; i < a.left.size(); ++i)
        ASSERT_EQ(a.left[i], b.left[i]) << i;
    EXPECT_EQ(zero.text(TalkBox::kVowel), "OO");
    EXPECT_EQ(one.text(TalkBox::kVowel), "OO");
    zero.set(TalkBox::kVowel, 0.3f);
    EXPECT_EQ(zero.text(TalkBox::kVowel), "AH");
    zero.set(TalkBox::kVowel, 0.5f);
    EXPECT_EQ(zero.text(TalkBox::kVowel), "EA");
}

TEST(TalkBoxPart, LfoDepthBelowHalfMovesTheOtherWay)
{
    auto moved = [](float depth) {
        Rig rig;
        rig.set(TalkBox::kLfoWave, 0.4f); // Saw: the LFO value is its phase
        rig.set(TalkBox::kLfoRate, 0.9f);
        rig.set(TalkBox::kLfoDepth, depth);
        (void)rig.render(fx1::seededNoise(2048, 0.1f, 3));
        return rig.part.publishedVowel() - 0.3f;
    };
    EXPECT_EQ(Rig().text(TalkBox::kLfoWave), "Sine");
    const float up = moved(0.8f), down = moved(0.2f), still = moved(0.5f);
    EXPECT_GT(up, 0.005f);
    EXPECT_LT(down, -0.005f);
    EXPECT_NEAR(up, -down, 1e-5f);
    EXPECT_NEAR(still, 0.0f, 1e-5f);
}

TEST(TalkBoxPart, RateFamiliesSetTheDelayAndTheStretch)
{
    const struct {
        float rate;
        int delay;
        float stretch;
    } rows[] = { { 44100.0f, 3, 1.0f }, { 48000.0f, 3, 0.91875f }, { 88200.0f, 6, 1.0f }, { 96000.0f, 6, 0.91875f },
        { 192000.0f, 12, 0.91875f }, { 8000.0f, 3, 1.0f } };
    for (const auto& r : rows) {
        Rig rig(r.rate);
        EXPECT_EQ(rig.part.latticeDelay(), r.delay) << r.rate;
        EXPECT_FLOAT_EQ(rig.part.formantStretch(), r.stretch) << r.rate;
        EXPECT_EQ(rig.part.tickLength(), static_cast<int>(r.rate * 0.00073f)) << r.rate;
    }
}

TEST(TalkBoxPart, SyncedLfoFollowsTheSongPositionButNotTheRandomShape)
{
    Rig rig(44100.0f, 120.0, 1.25);
    rig.set(TalkBox::kLfoSync, 1.0f);
    rig.set(TalkBox::kLfoRate, 0.6f); // "4": one cycle per beat
    EXPECT_EQ(rig.text(TalkBox::kLfoRate), "4");
    (void)rig.render(Stereo(1, 0.1f), 1);
    // The first tick runs after the jam: 0.25 plus one tick's increment.
    const float perTick = 32.0f / (44100.0f * 0.5f);
    EXPECT_NEAR(rig.part.lfo().phase, 0.25f + perTick, 1e-4f);
    rig.stream.setCurrentBeat(3.5);
    (void)rig.render(Stereo(1, 0.1f), 1);
    EXPECT_NEAR(rig.part.lfo().phase, 0.5f, 1e-4f);
    rig.set(TalkBox::kLfoWave, 1.0f);
    rig.stream.setCurrentBeat(3.9);
    (void)rig.render(Stereo(1, 0.1f), 1);
    EXPECT_NEAR(rig.part.lfo().phase, 0.5f, 1e-4f);
    rig.set(TalkBox::kLfoSync, 0.0f);
    EXPECT_EQ(rig.text(TalkBox::kLfoRate), "1.26"); // the Hz type again
}

TEST(TalkBoxPart, TheVowelFramesAreStableAndMoveSmoothly)
{
    EXPECT_FLOAT_EQ(TalkBox::coeffs[0][0], 0.101588f);
    EXPECT_FLOAT_EQ(TalkBox::coeffs[0][20], -0.058245f);
    EXPECT_FLOAT_EQ(TalkBox::coeffs[21][0], 0.563122f);
    EXPECT_FLOAT_EQ(TalkBox::coeffs[21][1], -0.382736f);
    for (int f = 0; f < TalkBox::kFrames; ++f) {
        const int next = (f + 1) % TalkBox::kFrames;
        EXPECT_GT(TalkBox::coeffs[f][0], 0.0f) << f;
        float step = 0.0f;
        for (int j = 1; j <= TalkBox::kOrder; ++j) {
            EXPECT_LT(std::fabs(TalkBox::coeffs[f][j]), 1.0f) << f << " " << j;
            step = std::max(step, std::fabs(TalkBox::coeffs[next][j] - TalkBox::coeffs[f][j]));
        }
        EXPECT_LT(step, 0.6f) << f;
    }
    // Every frame filters noise to a finite, audible result.
    for (int f = 0; f < TalkBox::kFrames; ++f) {
        Rig rig;
        rig.set(TalkBox::kVowel, (static_cast<float>(f) + 0.01f) / TalkBox::kFrames);
        rig.part.reset(&rig.stream);
        const Stereo out = rig.render(fx1::seededNoise(8192, 0.3f, 4));
        ASSERT_TRUE(fx1::allFinite(out)) << f;
        float peak = 0.0f;
        for (const float v : out.left)
            peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.01f) << f;
        EXPECT_LT(peak, 30.0f) << f;
    }
}

TEST(TalkBoxPart, BadValuesAndRatesStayFinite)
{
    for (const float rate : { 8000.0f, 44100.0f, 192000.0f }) {
        Rig rig(rate);
        for (long p = 0; p < TalkBox::kParameters; ++p)
            rig.set(p, 1.0f);
        rig.set(TalkBox::kFormant, std::numeric_limits<float>::quiet_NaN());
        Stereo in = fx1::seededNoise(static_cast<std::size_t>(rate), 0.9f, 5);
        in.left[10] = std::numeric_limits<float>::infinity();
        in.right[20] = std::numeric_limits<float>::quiet_NaN();
        ASSERT_TRUE(fx1::allFinite(rig.render(in))) << rate;
    }
}

TEST(TalkBoxPart, RendersWithoutAllocationLockOrLog)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    Rig rig;
    rig.set(TalkBox::kLfoDepth, 1.0f);
    rig.set(TalkBox::kEnvDepth, 1.0f);
    Stereo io = fx1::seededNoise(512, 0.5f, 6);
    const ulvo::RealtimeScope::Counts counts = fx1::countSilentTailBlocks(rig, io, [&rig](int block) {
        if (block == 50)
            rig.part.setParameter(TalkBox::kLfoSync, 1.0f);
        if (block == 70)
            rig.part.setParameter(TalkBox::kLfoWave, 1.0f);
    });
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(counts.logCalls, 0u);
}

} // namespace talkboxtest
