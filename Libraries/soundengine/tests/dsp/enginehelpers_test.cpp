// The sound engine's small DSP helpers: the float buffer, the groove, the
// band-limited impulse ring, the per-object random generator and the
// reverb cores.
#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/dsp/grooveoffset.h"
#include "soundengine/dsp/linbli.h"
#include "soundengine/dsp/reverbcores.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/qkparametertype.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

TEST(FloatBuffer, SizesOnceAndZeroes)
{
    FloatBuffer buffer;
    buffer.reset(100, 1);
    EXPECT_EQ(buffer.count(), 100u);
    const float* first = buffer.data();
    buffer.data()[100] = 3.0f;
    buffer.reset(100, 1);
    EXPECT_EQ(buffer.data(), first);
    EXPECT_EQ(buffer.data()[100], 0.0f);
    buffer.reset(50, 51);
    EXPECT_EQ(buffer.data(), first);
    EXPECT_EQ(buffer.count(), 50u);
}

TEST(GrooveOffset, InterpolatesBetweenSixteenthsAndKnowsNoGrooveAsZero)
{
    GrooveOffset groove;
    EXPECT_EQ(groove.barLength(), 16);
    EXPECT_EQ(groove.at(1.3), 0.0);
    groove.setBarLength(3.0);
    EXPECT_EQ(groove.barLength(), 12);
    groove.setGroove(nullptr, 4);
    EXPECT_FALSE(groove.hasGroove());
    std::vector<float> offsets(12, 0.0f);
    offsets[1] = 0.1f;
    offsets[11] = -0.2f;
    groove.setGroove(offsets.data(), static_cast<long>(offsets.size()));
    EXPECT_NEAR(groove.at(0.25), 0.1, 1e-6);
    EXPECT_NEAR(groove.at(0.125), 0.05, 1e-6);
    // The bar wraps: before the first beat lies the last sixteenth.
    EXPECT_NEAR(groove.at(-0.25), -0.2, 1e-6);
    EXPECT_NEAR(groove.at(3.0 - 0.125), -0.1, 1e-6);
    const float bad[] = { NAN, INFINITY };
    groove.setGroove(bad, 2);
    EXPECT_EQ(groove.at(0.0), 0.0);
}

TEST(LinBli, EachPhaseSumsToAboutOneAndAnImpulseComesOutSpread)
{
    const auto& table = LinBli::table();
    ASSERT_EQ(table.size(), 1088u);
    for (int p = 0; p < LinBli::kPhases; ++p) {
        double sum = 0.0;
        for (int k = 0; k < LinBli::kTaps; ++k)
            sum += table[static_cast<std::size_t>(p + 64 * k)];
        EXPECT_NEAR(sum, 0.97511, 1e-5) << p;
    }
    LinBli ring;
    ring.init();
    ring.add(1.0f, 0.5f);
    double total = 0.0;
    float largest = 0.0f;
    for (int i = 0; i < 32; ++i) {
        const float v = ring.next();
        total += v;
        largest = std::max(largest, v);
    }
    EXPECT_NEAR(total, 0.97511, 1e-5);
    EXPECT_GT(largest, 0.3f);
    EXPECT_EQ(ring.next(), 0.0f);
}

TEST(ZqRandom, RepeatsPerSeedAndStaysInRange)
{
    ZqRandom a(7), b(7), c(8);
    bool differs = false;
    for (int i = 0; i < 1000; ++i) {
        const float x = a.bipolarRandom();
        EXPECT_EQ(x, b.bipolarRandom());
        differs = differs || x != c.bipolarRandom();
        EXPECT_GE(x, -1.0f);
        EXPECT_LE(x, 1.0f);
        const float u = a.unipolarRandom();
        (void)b.unipolarRandom();
        (void)c.unipolarRandom();
        EXPECT_GE(u, 0.0f);
        EXPECT_LE(u, 1.0f);
    }
    EXPECT_TRUE(differs);
    ZqRandom zero(0);
    EXPECT_NE(zero.next(), 0u);
}

TEST(ZqRandom, RestartRepeatsTheSequenceAndSeedsDifferPerNameAndIndex)
{
    ZqRandom random(ZqRandom::seedFor("/Slot1/DSP", 0));
    const std::uint32_t first = random.next();
    (void)random.next();
    random.restart();
    EXPECT_EQ(random.next(), first);

    EXPECT_EQ(ZqRandom::seedFor("/Slot1/DSP", 0), ZqRandom::seedFor("/Slot1/DSP", 0));
    const std::uint32_t seeds[] = { ZqRandom::seedFor("/Slot1/DSP", 0), ZqRandom::seedFor("/Slot1/DSP", 1),
        ZqRandom::seedFor("/Slot2/DSP", 0), ZqRandom::seedFor("", 0) };
    for (std::size_t a = 0; a < std::size(seeds); ++a) {
        EXPECT_NE(seeds[a], 0u);
        for (std::size_t b = a + 1; b < std::size(seeds); ++b)
            EXPECT_NE(seeds[a], seeds[b]) << a << " " << b;
    }
}

TEST(ReverbCores, DelaysFollowTheirSettingsThroughACrossfade)
{
    ReverbERdelayW2 er;
    er.reset(44100.0f);
    er.setPredelay(0.5f);
    er.setReverbDelay(0.0f);
    EXPECT_TRUE(er.changePending());
    // The change fades the old delay out and the new one in, block by block.
    std::vector<float> l(512, 0.0f), r(512, 0.0f), el(512), erR(512);
    for (int block = 0; block < 8 && er.changePending(); ++block)
        er.render(l.data(), r.data(), el.data(), erR.data(), 512);
    EXPECT_FALSE(er.changePending());
    EXPECT_FALSE(er.erActive());
    const int expected = static_cast<int>(44100.0f * 0.249f * 0.5f);
    EXPECT_EQ(er.feedOffset(0), expected);
    std::vector<float> a(static_cast<std::size_t>(expected) + 10, 0.0f), b(a.size(), 0.0f);
    a[0] = 1.0f;
    std::vector<float> ea(a.size(), -1.0f), eb(a.size(), -1.0f);
    er.render(a.data(), b.data(), ea.data(), eb.data(), static_cast<long>(a.size()));
    EXPECT_EQ(a[static_cast<std::size_t>(expected)], 1.0f);
    EXPECT_EQ(ea[100], -1.0f) << "no reflections written without a room";

    ReverbAlgoW2eco late;
    late.reset(48000.0f);
    std::vector<float> x(48000, 0.0f), y(48000, 0.0f);
    x[0] = 1.0f;
    y[0] = 1.0f;
    late.render(x.data(), y.data(), 48000);
    double early = 0.0, later = 0.0;
    for (std::size_t i = 0; i < 12000; ++i)
        early += static_cast<double>(x[i]) * x[i];
    for (std::size_t i = 36000; i < 48000; ++i)
        later += static_cast<double>(x[i]) * x[i];
    EXPECT_GT(early, later * 10.0);
    EXPECT_GT(later, 0.0);
}

TEST(ParameterTypes, SquaredAndExponentialDisplayValues)
{
    const qkParameterTypeSquared delay(0.0f, 250.0f, "%.0f", "ms");
    EXPECT_FLOAT_EQ(delay.value2float(0.5f), 62.5f);
    const qkParameterTypeExp frequency(20.0f, 2000.0f, "%.0f", "Hz");
    EXPECT_NEAR(frequency.value2float(0.5f), 200.0f, 1e-3f);
    char text[kParameterTextSize];
    frequency.value2string(text, 1.0f);
    EXPECT_STREQ(text, "2000");
    delay.value2string(text, 2.0f);
    EXPECT_STREQ(text, "250");
}
