#include "corefxrig.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/effects/parametriceq.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

using corefx::Rig;

namespace
{

float unitsOf(ParametricEQ& eq, long index)
{
    return eq.getParameterInfo(index)->type->value2float(eq.getParameter(index));
}

bool acceptsResolution(ParametricEQ& eq, const void* data, long size)
{
    return eq.setData(ParametricEQ::kResolutionId, data, size);
}

} // namespace

TEST(ParametricEQ, HasItsTwentyFiveParametersWithTheirDefaults)
{
    Rig<ParametricEQ> rig;
    ParametricEQ& eq = rig.part;
    EXPECT_EQ(eq.getNumParameters(false), 25);
    struct Row {
        long index;
        const char* name;
        float units;
    };
    const Row rows[] = {
        { ParametricEQ::kLowCutFreq, "LowCutFreq", 20.0f },
        { ParametricEQ::kLowFreq, "LowFreq", 100.0f },
        { ParametricEQ::kLowQ, "LowQ", 1.0f },
        { ParametricEQ::kLowMidFreq, "LowMidFreq", 200.0f },
        { ParametricEQ::kLowMidQ, "LowMidQ", 1.0f },
        { ParametricEQ::kHighMidFreq, "HighMidFreq", 2000.0f },
        { ParametricEQ::kHighMidQ, "HighMidQ", 1.0f },
        { ParametricEQ::kHighFreq, "HighFreq", 6000.0f },
        { ParametricEQ::kHighQ, "HighQ", 1.0f },
        { ParametricEQ::kHighCutFreq, "HighCutFreq", 20000.0f },
        { ParametricEQ::kGain, "Gain", 0.0f },
        { ParametricEQ::kLowGain, "LowGain", 0.0f },
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(eq.getParameterInfo(row.index)->name, row.name);
        EXPECT_NEAR(unitsOf(eq, row.index), row.units, 0.01f * row.units + 0.01f) << row.name;
    }
    EXPECT_EQ(rig.text(ParametricEQ::kLowCutType), "12 dB");
    EXPECT_EQ(rig.text(ParametricEQ::kLowCutIn), "Out");
    EXPECT_EQ(rig.text(ParametricEQ::kLowType), "Shelf");
    EXPECT_STREQ(eq.getParameterInfo(ParametricEQ::kGain)->displayName, "Output");

    qkStreamInfo stream;
    EXPECT_NE(ZqPartFactory::builtIn().create("ParametricEQ", nullptr, &stream), nullptr);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("ParametricEQ"), 4);
}

TEST(ParametricEQ, ShelfAndBellShareTheStoredValue)
{
    Rig<ParametricEQ> rig;
    rig.set(ParametricEQ::kLowGain, 0.75f);
    EXPECT_EQ(rig.text(ParametricEQ::kLowGain), "+6.0");
    rig.set(ParametricEQ::kLowType, 1.0f);
    EXPECT_EQ(rig.part.getParameter(ParametricEQ::kLowGain), 0.75f);
    EXPECT_EQ(rig.text(ParametricEQ::kLowGain), "+9.0");
    EXPECT_NEAR(unitsOf(rig.part, ParametricEQ::kLowQ), std::pow(25.0f, 0.57f) * 0.4f, 1e-3f);
    rig.set(ParametricEQ::kLowType, 0.0f);
    EXPECT_EQ(rig.text(ParametricEQ::kLowGain), "+6.0");
}

TEST(ParametricEQ, AllFlatWithBothCutsOutIsBitIdentical)
{
    Rig<ParametricEQ> rig;
    for (int i = 0; i < ParametricEQ::kSections; ++i)
        EXPECT_FALSE(rig.part.section(i).isOn()) << i;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> l(20000), r(20000);
    for (std::size_t i = 0; i < l.size(); ++i) {
        l[i] = uniform(random);
        r[i] = uniform(random);
    }
    const std::vector<float> dl = l, dr = r;
    rig.render(l, r);
    EXPECT_EQ(l, dl);
    EXPECT_EQ(r, dr);

    // A gain within 0.1 dB disables its section.
    rig.set(ParametricEQ::kLowMidGain, 0.5f + 0.05f / 36.0f);
    EXPECT_FALSE(rig.part.section(3).isOn());
    rig.part.reset(&rig.stream);
    EXPECT_FALSE(rig.part.section(3).isOn());
    rig.set(ParametricEQ::kLowMidGain, 0.5f + 0.5f / 36.0f);
    rig.part.reset(&rig.stream);
    EXPECT_TRUE(rig.part.section(3).isOn());
}

TEST(ParametricEQ, TheDisplayResolutionAndCurveIds)
{
    Rig<ParametricEQ> rig;
    const std::int32_t zero = 0, over = 513, n = 64;
    const std::int16_t shortValue = 64;
    EXPECT_FALSE(acceptsResolution(rig.part, &zero, 4));
    EXPECT_FALSE(acceptsResolution(rig.part, &over, 4));
    EXPECT_FALSE(acceptsResolution(rig.part, &shortValue, 2));
    EXPECT_FALSE(acceptsResolution(rig.part, nullptr, 4));
    EXPECT_EQ(rig.part.resolution(), 512);
    EXPECT_EQ(rig.data(ParametricEQ::kCurveId).size(), 511u);
    EXPECT_TRUE(acceptsResolution(rig.part, &n, 4));
    const std::vector<float> flat = rig.data(ParametricEQ::kCurveId);
    ASSERT_EQ(flat.size(), 63u);
    for (float v : flat)
        EXPECT_NEAR(v, 0.0f, 1e-4f);
    long size = 0;
    const char* bytes = rig.part.getData(ParametricEQ::kResolutionId, size);
    ASSERT_EQ(size, 4);
    std::int32_t back = 0;
    std::memcpy(&back, bytes, 4);
    EXPECT_EQ(back, 64);
    // Without a patch as parent there is no display copy.
    EXPECT_EQ(rig.data(ParametricEQ::kCopyCurveId).size(), 0u);
}

TEST(ParametricEQ, TheDisplayCurveMatchesMeasuredSines)
{
    constexpr double rate = 44100.0;
    Rig<ParametricEQ> rig;
    rig.set(ParametricEQ::kLowCutIn, 1.0f);
    rig.set(ParametricEQ::kLowCutFreq, 0.3f);
    rig.set(ParametricEQ::kLowCutType, 1.0f); // 24 dB
    rig.set(ParametricEQ::kLowGain, 0.8f);
    rig.set(ParametricEQ::kLowMidGain, 0.2f);
    rig.set(ParametricEQ::kHighMidGain, 0.9f);
    rig.set(ParametricEQ::kHighType, 1.0f);
    rig.set(ParametricEQ::kHighGain, 0.3f);
    rig.set(ParametricEQ::kHighCutIn, 1.0f);
    rig.set(ParametricEQ::kHighCutFreq, 0.8f);
    rig.set(ParametricEQ::kHighCutType, 0.0f); // 6 dB
    rig.part.reset(&rig.stream);
    const std::int32_t n = 64;
    ASSERT_TRUE(acceptsResolution(rig.part, &n, 4));
    const std::vector<float> curve = rig.data(ParametricEQ::kCurveId);
    ASSERT_EQ(curve.size(), 63u);
    // The display designs its sections at twice the rate (less warping near
    // the top), so it is compared up to 5 kHz and above -30 dB.
    const double ratio = std::pow(1000.0, 1.0 / 63.0);
    int compared = 0;
    for (std::size_t k = 2; k < curve.size(); k += 3) {
        const double hz = 20.0 * std::pow(ratio, static_cast<double>(k));
        if (hz > 5000.0 || curve[k] < -30.0f)
            continue;
        ++compared;
        rig.part.reset(&rig.stream);
        const std::size_t frames = 44100;
        std::vector<float> l = corefx::sine(frames, hz, 0.25, rate), r = l;
        rig.render(l, r);
        const double measured = corefx::dB(corefx::goertzel(l, frames / 2, frames, hz, rate) / 0.25);
        EXPECT_NEAR(measured, curve[k], 0.2) << hz << " Hz";
    }
    EXPECT_GE(compared, 12);
}

TEST(ParametricEQ, ChangesFadeInAndASilentTailStillRendersAPendingFade)
{
    Rig<ParametricEQ> rig;
    std::vector<float> quiet(8820 + 1024, 0.0f), quietR = quiet;
    long flags = rig.render(quiet, quietR, ZqEffect::kInputSilent);
    EXPECT_NE(flags & ZqEffect::kOutputSilent, 0);

    rig.set(ParametricEQ::kGain, 1.0f); // +20 dB
    EXPECT_FALSE(rig.part.settled());
    std::vector<float> block(corefx::kBlock, 0.0f), blockR = block;
    flags = rig.render(block, blockR, ZqEffect::kInputSilent);
    EXPECT_EQ(flags & ZqEffect::kOutputSilent, 0);
    // About 0.02 s of fade, then silence again.
    std::vector<float> rest(2048, 0.0f), restR = rest;
    flags = rig.render(rest, restR, ZqEffect::kInputSilent);
    EXPECT_TRUE(rig.part.settled());
    EXPECT_NE(flags & ZqEffect::kOutputSilent, 0);

    // A gain step on a steady sine moves over tens of samples, never in one jump.
    Rig<ParametricEQ> fade;
    std::vector<float> dc(2048, 0.1f), dcR = dc;
    fade.render(dc, dcR);
    fade.set(ParametricEQ::kGain, 1.0f);
    std::vector<float> step(2048, 0.1f), stepR = step;
    fade.render(step, stepR);
    EXPECT_LT(step[0], 0.15f);
    EXPECT_NEAR(step[2047], 1.0f, 0.01f);
    for (std::size_t i = 1; i < step.size(); ++i)
        ASSERT_LT(step[i] - step[i - 1], 0.05f) << i;
}

TEST(ParametricEQ, RenderAllocatesLocksAndLogsNothingWithAllSectionsActive)
{
    Rig<ParametricEQ> rig;
    for (long i :
        { ParametricEQ::kLowGain, ParametricEQ::kLowMidGain, ParametricEQ::kHighMidGain, ParametricEQ::kHighGain })
        rig.set(i, 0.7f);
    rig.set(ParametricEQ::kLowCutIn, 1.0f);
    rig.set(ParametricEQ::kHighCutIn, 1.0f);
    std::vector<float> l = corefx::sine(corefx::kBlock, 440.0, 0.5, 44100.0), r = l;
    ulvo::RealtimeScope::Counts counts;
    {
        ulvo::RealtimeScope scope;
        for (int i = 0; i < 100; ++i) {
            float* io[2] = { l.data(), r.data() };
            long flags = 0;
            rig.part.render(io, io, corefx::kBlock, flags, 0);
        }
        counts = scope.counts();
    }
    EXPECT_TRUE(counts.clean());
}

TEST(ParametricEQ, NaNAndOutsideValuesKeepTheSectionsFinite)
{
    Rig<ParametricEQ> rig;
    const float before = rig.part.getParameter(ParametricEQ::kHighMidGain);
    rig.set(ParametricEQ::kHighMidGain, std::nanf(""));
    EXPECT_EQ(rig.part.getParameter(ParametricEQ::kHighMidGain), before);
    rig.set(ParametricEQ::kLowMidFreq, 40.0f);
    EXPECT_EQ(rig.part.getParameter(ParametricEQ::kLowMidFreq), 1.0f);
    rig.set(ParametricEQ::kLowMidGain, -1.0f);
    rig.set(ParametricEQ::kHighCutIn, 1.0f);
    rig.set(ParametricEQ::kHighCutFreq, 2.0f);
    std::vector<float> l = corefx::sine(8192, 1000.0, 0.5, 44100.0), r = l;
    rig.render(l, r);
    for (float s : l)
        ASSERT_TRUE(std::isfinite(s));
    for (float v : rig.data(ParametricEQ::kCurveId))
        ASSERT_TRUE(std::isfinite(v));
}
