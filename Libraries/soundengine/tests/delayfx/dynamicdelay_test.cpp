// The ducking echo: its table, the follower's laws and time constants, the
// 0 % setting against Delay, ducking at the defaults and the opposite at
// +100 %, 'DVCC', and bad input.
#include "corefxrig.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/effects/delay.h"
#include "soundengine/parts/effects/dynamicdelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{

using DynamicDelayRig = corefx::Rig<DynamicDelay>;
using DelayRig = corefx::Rig<Delay>;

std::vector<float> noise(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> x(n);
    for (float& v : x)
        v = u(random);
    return x;
}

// The largest magnitude of either channel in [from, to).
float loudest(const std::vector<float>& l, const std::vector<float>& r, std::size_t from, std::size_t to)
{
    float m = 0.0f;
    for (std::size_t i = from; i < to; ++i)
        m = std::max({ m, std::fabs(l[i]), std::fabs(r[i]) });
    return m;
}

TEST(DynamicDelay, HasItsTwelveParametersAndIsMadeByTheFactory)
{
    DynamicDelayRig rig;
    ASSERT_EQ(rig.part.numParameters(), 12);
    struct Row {
        const char* name;
        const char* display;
        float value;
    };
    const Row rows[] = { { "Mode", "Mode", 0.0f }, { "Sync", "Sync", 1.0f }, { "Time", "Delay", 0.3532f },
        { "Feedback", "Feedback", 0.5f }, { "Ratio", "Ratio", 0.5f }, { "Width", "Width", 1.0f },
        { "LowCut", "Low Cut", 0.0f }, { "HighCut", "High Cut", 1.0f }, { "EnvFbk", "Env > Fbk", 0.25f },
        { "EnvMix", "Env > Mix", 0.0f }, { "EnvRate", "Env Rate", 0.5f }, { "Mix", "Mix", 0.5f } };
    for (long i = 0; i < 12; ++i) {
        const Row& row = rows[i];
        EXPECT_STREQ(rig.part.getParameterInfo(i)->name, row.name);
        EXPECT_STREQ(rig.part.getParameterInfo(i)->displayName, row.display);
        EXPECT_FLOAT_EQ(rig.part.getParameter(i), row.value) << row.name;
    }
    EXPECT_EQ(rig.text(DynamicDelay::kTime), "4");
    // EnvRate shows 0.01 × 100^v seconds, in engineering units: 0.1 s at the default.
    const qkParameterType* rate = rig.part.getParameterInfo(DynamicDelay::kEnvRate)->type;
    EXPECT_NEAR(rate->value2float(0.5f), 0.1f, 1e-6f);
    EXPECT_EQ(rig.text(DynamicDelay::kEnvRate), "100");
    EXPECT_FLOAT_EQ(rig.part.dryTarget(), 0.75f);
    EXPECT_FLOAT_EQ(rig.part.wetTarget(), 0.75f);
    EXPECT_NE(ZqPartFactory::builtIn().create("DynamicDelay", nullptr, &rig.stream), nullptr);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("DynamicDelay"), 4);
}

TEST(DynamicDelay, TheEnvelopeRateGivesItsTimeConstants)
{
    struct Row {
        float v;
        float ms;
    };
    for (const Row& row : { Row { 0.0f, 6.7f }, Row { 0.5f, 49.8f }, Row { 1.0f, 368.0f } })
        EXPECT_NEAR(1000.0f * DynamicDelay::envelopeSeconds(row.v), row.ms, 0.15f) << row.v;
}

TEST(DynamicDelay, AtZeroPercentItIsTheDelay)
{
    struct Row {
        float mode, sync, feedback, ratio;
    };
    const std::vector<float> x = noise(44100, 7);
    for (const Row& row :
        { Row { 0.0f, 1.0f, 0.5f, 0.5f }, Row { 0.5f, 0.0f, 0.8f, 0.2f }, Row { 1.0f, 1.0f, 0.3f, 0.9f } }) {
        DelayRig delay;
        DynamicDelayRig dynamic;
        const std::pair<long, long> shared[]
            = { { Delay::kMode, DynamicDelay::kMode }, { Delay::kSync, DynamicDelay::kSync },
                  { Delay::kFeedback, DynamicDelay::kFeedback }, { Delay::kRatio, DynamicDelay::kRatio } };
        const float values[] = { row.mode, row.sync, row.feedback, row.ratio };
        for (int i = 0; i < 4; ++i) {
            delay.set(shared[i].first, values[i]);
            dynamic.set(shared[i].second, values[i]);
        }
        dynamic.set(DynamicDelay::kEnvMix, 0.5f);
        dynamic.set(DynamicDelay::kEnvFbk, 0.5f);
        delay.part.reset(&delay.stream);
        dynamic.part.reset(&dynamic.stream);
        std::vector<float> l1 = x, r1 = noise(x.size(), 8), l2 = l1, r2 = r1;
        delay.render(l1, r1);
        dynamic.render(l2, r2);
        EXPECT_EQ(l1, l2) << row.mode;
        EXPECT_EQ(r1, r2) << row.mode;
    }
}

TEST(DynamicDelay, AtTheDefaultsTheEchoesDuckWhileTheInputPlaysAndComeUpAfter)
{
    DynamicDelayRig rig;
    // One beat at 120 BPM is 22050 frames: the sine plays for a second, then silence.
    std::vector<float> l = corefx::sine(44100, 997.0, 0.5, 44100.0), r = l;
    const std::vector<float> x = l;
    l.resize(88200, 0.0f);
    r.resize(88200, 0.0f);
    rig.render(l, r);
    // While the envelope is 0.1 or more the wet path is muted: only the dry 0.75 is heard.
    float worst = 0.0f;
    for (std::size_t i = 4410; i < 44100; ++i)
        worst = std::max({ worst, std::fabs(l[i] - 0.75f * x[i]), std::fabs(r[i] - 0.75f * x[i]) });
    EXPECT_LT(worst, 1e-6f);
    // Once the input has stopped and the envelope has fallen, the echoes of its end come up.
    EXPECT_GT(loudest(l, r, 44100 + 11025, 88200), 0.05f);
}

TEST(DynamicDelay, AtPlusHundredPercentOnlyALoudInputLetsTheEchoesThrough)
{
    struct Row {
        float amplitude;
        bool echoes;
    };
    for (const Row& row : { Row { 0.005f, false }, Row { 0.5f, true } }) {
        DynamicDelayRig rig;
        rig.set(DynamicDelay::kEnvMix, 1.0f);
        rig.set(DynamicDelay::kMix, 1.0f); // wet only
        std::vector<float> l = corefx::sine(66150, 997.0, row.amplitude, 44100.0), r = l;
        rig.render(l, r);
        // The echo of the first beat plays in the second and third half-beats.
        const float wet = loudest(l, r, 22050 + 2205, 66150);
        if (row.echoes)
            EXPECT_GT(wet, 0.2f * row.amplitude);
        else
            EXPECT_LT(wet, 1e-6f);
    }
}

TEST(DynamicDelay, TheFollowerAttacksAtOnceAndDecaysAtItsRate)
{
    for (const float rate : { 0.0f, 0.5f, 1.0f }) {
        DynamicDelayRig rig;
        rig.set(DynamicDelay::kEnvRate, rate);
        std::vector<float> l(corefx::kBlock, 0.0f), r = l;
        r[0] = 0.8f; // the louder channel counts
        l[0] = 0.1f;
        rig.render(l, r);
        const float k = 1.0f - std::exp(-1.0f / (DynamicDelay::envelopeSeconds(rate) * 44100.0f));
        // a1 = 0.8 at once, then a2 follows it through the second one-pole.
        double a1 = 0.8, a2 = 0.8 * k;
        for (long n = 1; n < corefx::kBlock; ++n) {
            a1 += (1e-8 - a1) * k;
            a2 += (a1 - a2) * k;
        }
        EXPECT_NEAR(rig.part.envelopeLevel(), a2, 1e-4 * 0.8) << rate;
    }
}

TEST(DynamicDelay, DvccTurnsSyncOffAndOtherIdsChangeNothing)
{
    DynamicDelayRig rig;
    const int synced = rig.part.leftOffset();
    EXPECT_EQ(synced, 2 * 22050);
    EXPECT_FALSE(rig.part.setData(qkFourCC("DVCD"), nullptr, 0));
    EXPECT_FALSE(rig.part.setData(5, nullptr, 0));
    EXPECT_FLOAT_EQ(rig.part.getParameter(DynamicDelay::kSync), 1.0f);
    EXPECT_EQ(rig.part.leftOffset(), synced);
    EXPECT_TRUE(rig.part.setData(DynamicDelay::kSyncOffId, nullptr, 0));
    EXPECT_FLOAT_EQ(rig.part.getParameter(DynamicDelay::kSync), 0.0f);
    EXPECT_FALSE(rig.part.synced());
    // The millisecond Time at 0.3532: 1 + 3999 v^2, about 500 ms.
    const float ms = 1.0f + 3999.0f * 0.3532f * 0.3532f;
    EXPECT_EQ(rig.part.leftOffset(), 2 * static_cast<int>(ms * 0.001f * 44100.0f));
    EXPECT_EQ(rig.part.getParameterInfo(DynamicDelay::kTime)->type, &StereoEcho::millisecondType());
}

TEST(DynamicDelay, BadInputStaysFiniteAndABigBlockRenders)
{
    DynamicDelayRig rig;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (long i = 0; i < DynamicDelay::kParameters; ++i)
        rig.set(i, nan);
    for (long i = 0; i < DynamicDelay::kParameters; ++i)
        EXPECT_TRUE(std::isfinite(rig.part.getParameter(i))) << i;
    // Synced 8/4 at 20 BPM is 24 s: halved until it fits the 4 s line.
    corefx::Rig<DynamicDelay> slow(44100.0f, 20.0);
    slow.set(DynamicDelay::kTime, 1.0f);
    EXPECT_LE(slow.part.leftOffset(), slow.part.lineFloats());
    // A 4096-frame block after the rig prepared 512 frames, with a NaN sample in it.
    std::vector<float> l = noise(4096, 3), r = l;
    l[100] = nan;
    float* io[2] = { l.data(), r.data() };
    long flags = 0;
    slow.part.render(io, io, 4096, flags, 0);
    std::vector<float> l2 = noise(4096, 4), r2 = l2;
    float* io2[2] = { l2.data(), r2.data() };
    slow.part.render(io2, io2, 4096, flags, 0);
    EXPECT_TRUE(std::isfinite(slow.part.envelopeLevel()));
}

} // namespace
