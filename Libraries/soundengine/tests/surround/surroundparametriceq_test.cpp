// The surround equaliser beside a double model of its biquads: the defaults
// pass the five main channels bit for bit and never write the LFE buffer,
// gains within 0.05 dB of zero stay inactive, the "18 dB" low cut is a
// first- plus a second-order high-pass, the display block's size and
// refusals, the 20 ms glide and the silence after it.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/effects/surround/surroundparametriceq.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace surroundparametriceqtest
{

constexpr int kBlock = 512;
constexpr int kBuffers = 8;
constexpr float kRate = 44100.0f;
constexpr float kLfeMark = 12345.0f;

struct Rig {
    qkStreamInfo stream;
    SurroundParametricEQ part;
    std::vector<std::vector<float>> in, out;
    float* inputs[kBuffers] {};
    float* outputs[kBuffers] {};

    Rig()
        : in(kBuffers, std::vector<float>(kBlock, 0.0f))
        , out(kBuffers, std::vector<float>(kBlock, kLfeMark))
    {
        stream.setSampleRate(kRate);
        stream.setMaxFrames(kBlock);
        part.reset(&stream);
        for (int c = 0; c < kBuffers; ++c) {
            inputs[c] = in[static_cast<size_t>(c)].data();
            outputs[c] = out[static_cast<size_t>(c)].data();
        }
    }

    void fillNoise(unsigned seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        for (int c = 0; c < 6; ++c)
            for (float& s : in[static_cast<size_t>(c)])
                s = uniform(random);
    }

    long render(long flags = 0x700000)
    {
        part.render(inputs, outputs, kBlock, flags, 0);
        return flags;
    }

    // The normalised value of `text` in the units of parameter `index`.
    void set(long index, const char* text)
    {
        const qkParameterInfo* info = part.getParameterInfo(index);
        part.setParameter(index, info->type->string2value(text, part.getParameter(index)));
    }
};

// y = b0 x + s1; s1 = b1 x + f1 y + s2; s2 = b2 x + f2 y, in double.
struct Biquad {
    EqualizerFilter::Coefficients c {};
    double s1 = 0, s2 = 0;
    double operator()(double x)
    {
        const double y = c[0] * x + s1;
        s1 = c[1] * x + c[3] * y + s2;
        s2 = c[2] * x + c[4] * y;
        return y;
    }
};

TEST(SurroundParametricEQ, DefaultsPassTheFiveMainChannelsAndNeverWriteTheLfe)
{
    Rig rig;
    for (long i = 0; i < SurroundParametricEQ::kSections; ++i)
        EXPECT_FALSE(rig.part.section(static_cast<int>(i)).isOn()) << i;
    EXPECT_FALSE(rig.part.gainStage().isOn());
    for (unsigned seed = 1; seed <= 3; ++seed) {
        rig.fillNoise(seed);
        (void)rig.render();
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(0,
                std::memcmp(rig.in[static_cast<size_t>(c)].data(), rig.out[static_cast<size_t>(c)].data(),
                    kBlock * sizeof(float)))
                << c;
        for (int c = 5; c < kBuffers; ++c)
            for (float s : rig.out[static_cast<size_t>(c)])
                ASSERT_EQ(s, kLfeMark) << c;
    }
}

TEST(SurroundParametricEQ, GainsWithinAFiftiethOfADecibelOfZeroStayInactive)
{
    for (long index :
        { ParametricEQ::kLowGain, ParametricEQ::kLowMidGain, ParametricEQ::kHighMidGain, ParametricEQ::kHighGain }) {
        for (const char* text : { "0.05", "-0.05" }) {
            Rig rig;
            rig.set(index, text);
            rig.fillNoise(7);
            for (int b = 0; b < 4; ++b)
                (void)rig.render();
            for (int s = 0; s < SurroundParametricEQ::kSections; ++s)
                EXPECT_FALSE(rig.part.section(s).isOn()) << index << " " << text;
            for (int c = 0; c < 5; ++c)
                EXPECT_EQ(rig.in[static_cast<size_t>(c)], rig.out[static_cast<size_t>(c)]) << index << " " << text;
        }
    }
    // A tenth of a decibel does count.
    Rig rig;
    rig.set(ParametricEQ::kLowMidGain, "0.2");
    rig.part.reset(&rig.stream);
    EXPECT_TRUE(rig.part.section(3).isOn());
}

TEST(SurroundParametricEQ, ABandTypeSwitchReadsTheStoredGainAndQOnTheBellScales)
{
    Rig rig;
    rig.part.setParameter(ParametricEQ::kLowGain, 0.75f);
    rig.part.setParameter(ParametricEQ::kLowQ, 1.0f);
    EXPECT_NEAR(rig.part.section(2).gainDb(), 6.0f, 1e-4f);
    EXPECT_NEAR(rig.part.section(2).width(), 1.0f / 2.0f, 1e-5f);
    rig.part.setParameter(ParametricEQ::kLowType, 1.0f);
    EXPECT_EQ(rig.part.getParameter(ParametricEQ::kLowGain), 0.75f);
    EXPECT_NEAR(rig.part.section(2).gainDb(), 9.0f, 1e-4f);
    EXPECT_NEAR(rig.part.section(2).width(), 1.0f / 10.0f, 1e-5f);
    char text[64] {};
    rig.part.getParameterInfo(ParametricEQ::kLowGain)->type->value2string(text, 0.75f);
    EXPECT_STREQ(text, "+9.0");
}

TEST(SurroundParametricEQ, TheEighteenDecibelLowCutIsAFirstAndASecondOrderHighPass)
{
    Rig rig;
    rig.set(ParametricEQ::kLowCutFreq, "100");
    rig.part.setParameter(ParametricEQ::kLowCutType, 2.0f / 3.0f);
    rig.part.setParameter(ParametricEQ::kLowCutIn, 1.0f);
    rig.part.reset(&rig.stream); // takes the settings at once
    const float g = 2.0f * 100.0f / kRate;
    ASSERT_NEAR(rig.part.section(0).frequency(), g, 1e-4f * g);

    Biquad a, b;
    ASSERT_TRUE(EqualizerFilter::design(g, 1.414f, 0.0f, EqualizerFilter::HighPass1, true, a.c));
    ASSERT_TRUE(EqualizerFilter::design(g, 1.111f, 0.0f, EqualizerFilter::HighPass2, true, b.c));
    EXPECT_EQ(rig.part.section(0).coefficients(), a.c);
    EXPECT_EQ(rig.part.section(1).coefficients(), b.c);
    for (int s = 2; s < SurroundParametricEQ::kSections; ++s)
        EXPECT_FALSE(rig.part.section(s).isOn()) << s;

    // Every main channel runs its own pair of sections; the LFE stays untouched.
    std::vector<Biquad> models(10);
    for (int c = 0; c < 5; ++c) {
        models[static_cast<size_t>(2 * c)].c = a.c;
        models[static_cast<size_t>(2 * c + 1)].c = b.c;
    }
    double worst = 0;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        rig.fillNoise(seed);
        (void)rig.render();
        for (int c = 0; c < 5; ++c)
            for (int i = 0; i < kBlock; ++i) {
                const double y = models[static_cast<size_t>(2 * c + 1)](
                    models[static_cast<size_t>(2 * c)](rig.in[static_cast<size_t>(c)][static_cast<size_t>(i)]));
                worst = std::max(worst, std::abs(y - rig.out[static_cast<size_t>(c)][static_cast<size_t>(i)]));
            }
        for (float s : rig.out[5])
            ASSERT_EQ(s, kLfeMark);
    }
    EXPECT_LT(worst, 1e-5);

    // At the corner: -3 dB of the first order, 20 log10(1 / 1.111) of the second.
    float curve[11] {};
    rig.part.calcDisplayData(curve, 100.0f, 200.0f, 10);
    EXPECT_NEAR(curve[0], -3.0103f + 20.0f * std::log10(1.0f / 1.111f), 0.05f);
}

TEST(SurroundParametricEQ, TheResponseBlockAndItsPointCount)
{
    Rig rig;
    long size = 0;
    const char* count = rig.part.getData(ParametricEQ::kResolutionId, size);
    ASSERT_EQ(size, 4);
    std::int32_t n = 0;
    std::memcpy(&n, count, sizeof n);
    EXPECT_EQ(n, 512);

    rig.set(ParametricEQ::kLowCutFreq, "200");
    rig.part.setParameter(ParametricEQ::kLowCutIn, 1.0f);
    const auto* curve = reinterpret_cast<const float*>(rig.part.getData(ParametricEQ::kCurveId, size));
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(size, 2044);
    // 512 points from 20 Hz to 20 kHz: deep below the cut, flat at the top.
    float values[512] {};
    rig.part.calcDisplayData(values, 20.0f, 20000.0f, 511);
    EXPECT_LT(values[0], -30.0f);
    EXPECT_NEAR(values[511], 0.0f, 0.01f);
    EXPECT_EQ(curve[0], values[0]);

    for (std::int32_t bad : { 0, 513, -1 }) {
        EXPECT_FALSE(rig.part.setData(ParametricEQ::kResolutionId, &bad, sizeof bad)) << bad;
    }
    const std::int32_t one = 1;
    EXPECT_FALSE(rig.part.setData(ParametricEQ::kResolutionId, &one, 2));
    (void)rig.part.getData(ParametricEQ::kCurveId, size);
    EXPECT_EQ(size, 2044);
    const std::int32_t hundred = 100;
    EXPECT_TRUE(rig.part.setData(ParametricEQ::kResolutionId, &hundred, sizeof hundred));
    (void)rig.part.getData(ParametricEQ::kCurveId, size);
    EXPECT_EQ(size, 396);
    // No display copy in the surround part.
    EXPECT_EQ(rig.part.getData(ParametricEQ::kCopyCurveId, size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(SurroundParametricEQ, ANewGainGlidesOverAboutTwentyMilliseconds)
{
    Rig rig;
    for (int c = 0; c < 5; ++c)
        std::fill(rig.in[static_cast<size_t>(c)].begin(), rig.in[static_cast<size_t>(c)].end(), 1.0f);
    rig.set(ParametricEQ::kGain, "6");
    const float target = std::pow(10.0f, 6.0f / 20.0f);
    // The block after the change still plays the old gain; the glide starts at its end.
    (void)rig.render();
    EXPECT_EQ(rig.out[0][kBlock - 1], 1.0f);
    std::vector<float> left;
    for (int b = 0; b < 4; ++b) {
        (void)rig.render();
        left.insert(left.end(), rig.out[0].begin(), rig.out[0].end());
        EXPECT_EQ(rig.out[4], rig.out[0]);
        for (float s : rig.out[5])
            ASSERT_EQ(s, kLfeMark);
    }
    size_t reached = left.size();
    for (size_t i = 0; i < left.size(); ++i)
        if (std::abs(left[i] - target) < 1e-6f) {
            reached = i;
            break;
        }
    EXPECT_GT(left[200], 1.0f);
    EXPECT_LT(left[200], target);
    EXPECT_GE(reached, static_cast<size_t>(0.015f * kRate));
    EXPECT_LE(reached, static_cast<size_t>(0.025f * kRate));
    EXPECT_TRUE(rig.part.settled());
}

TEST(SurroundParametricEQ, AChangeAfterTheTailRendersUntilItsGlideEndsThenFallsSilent)
{
    Rig rig;
    long flags = 0;
    for (int b = 0; b < 40 && !(flags & ZqEffect::kOutputSilent); ++b)
        flags = rig.render(ZqEffect::kInputSilent);
    ASSERT_TRUE(flags & ZqEffect::kOutputSilent);

    rig.set(ParametricEQ::kLowMidGain, "9");
    int rendered = 0;
    flags = rig.render(ZqEffect::kInputSilent);
    EXPECT_FALSE(flags & ZqEffect::kOutputSilent);
    EXPECT_EQ(flags & SurroundParametricEQ::kFiveChannelLayout, SurroundParametricEQ::kFiveChannelLayout);
    while (!(flags & ZqEffect::kOutputSilent) && rendered < 20) {
        flags = rig.render(ZqEffect::kInputSilent);
        ++rendered;
    }
    EXPECT_TRUE(flags & ZqEffect::kOutputSilent);
    EXPECT_GE(rendered, 1);
    EXPECT_LE(rendered, 4);
    EXPECT_TRUE(rig.part.section(3).isOn());
}

TEST(SurroundParametricEQ, RenderAllocatesNothingWhileEveryStageGlides)
{
    Rig rig;
    rig.fillNoise(5);
    (void)rig.render();
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "no allocation hooks";
    const ulvo::RealtimeScope scope;
    for (int b = 0; b < 12; ++b) {
        rig.part.setParameter(b % SurroundParametricEQ::kParameters, (b % 4) * 0.25f + 0.1f);
        (void)rig.render(b % 3 ? 0x700000 : (0x700000 | ZqEffect::kInputSilent));
    }
    EXPECT_TRUE(scope.counts().clean());
}

} // namespace surroundparametriceqtest
