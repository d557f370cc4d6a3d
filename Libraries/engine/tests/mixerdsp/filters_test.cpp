#include "dsptest.h"

#include "playback/djfx/dualfilter.h"
#include "playback/djfx/equalizers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace
{

using namespace dsptest;

constexpr double kRate = 44100.0;

// The steady-state gain at hz of a block set up by `setup`, after a second.
template <typename Block, typename Setup> double blockGainDb(double hz, Setup setup, double rate = kRate)
{
    Block block;
    block.reset(static_cast<float>(rate));
    setup(block);
    const std::size_t count = window(hz, rate);
    const Stereo in = sine(hz, 0.25, static_cast<std::size_t>(rate) + count, rate);
    const Stereo out = render(in, 512, [&](float** i, float** o, std::size_t n) { block.process(i, o, n); });
    return gainDb(in, out, hz, rate, count);
}

TEST(DualFilter, TheCentreIsAnExactCopy)
{
    for (const float x : { 0.5f, 0.495f, 0.505f }) {
        djfx::DualFilter filter;
        filter.setResonance(1.0f);
        filter.setFreq(x);
        const Stereo in = noise(4096, 3);
        const Stereo out = render(in, 333, [&](float** i, float** o, std::size_t n) { filter.process(i, o, n); });
        EXPECT_TRUE(in == out) << x;
        EXPECT_TRUE(filter.isNeutral());
    }
    djfx::DualFilter filter;
    filter.setFreq(0.494f);
    const Stereo in = noise(64, 3);
    render(in, 64, [&](float** i, float** o, std::size_t n) { filter.process(i, o, n); });
    EXPECT_FALSE(filter.isNeutral());
    EXPECT_TRUE(filter.isLowPass());
}

TEST(DualFilter, KnobAndResonanceTables)
{
    struct Row {
        float x;
        bool lowPass;
        unsigned hz;
    };
    const Row rows[] = { { 0.25f, true, 1094 }, { 0.0f, true, 60 }, { 0.4949f, true, 18222 }, { 0.494f, true, 17414 },
        { 1.0f, false, 20000 }, { 0.75f, false, 1094 }, { -1.0f, true, 60 }, { 2.0f, false, 20000 } };
    for (const Row& row : rows) {
        djfx::DualFilter filter;
        filter.setExtremeType(1);
        filter.setFreq(row.x);
        filter.setFreq(std::nanf("")); // refused
        const Stereo in(16);
        render(in, 16, [&](float** i, float** o, std::size_t n) { filter.process(i, o, n); });
        EXPECT_EQ(filter.isLowPass(), row.lowPass) << row.x;
        EXPECT_EQ(row.lowPass ? filter.lowPassCutoff() : filter.highPassCutoff(), row.hz) << row.x;
    }
    EXPECT_NEAR(djfx::DualFilter::resonanceLookup(1.0f), 3.0f, 1e-6f);
    EXPECT_NEAR(djfx::DualFilter::resonanceLookup(0.0f), 0.7f, 1e-6f);
    EXPECT_NEAR(djfx::DualFilter::dualFilterResTable[1], 0.8533333f, 1e-6f);
}

TEST(DualFilter, TheLowPassAtAQuarterHasItsResponse)
{
    struct Row {
        double hz;
        float resonance;
        double db, tolerance;
    };
    const Row rows[] = {
        { 1094, 0.0f, -3.10, 0.05 },
        { 2188, 0.0f, -12.4, 0.05 },
        { 10940, 0.0f, -44.1, 0.5 },
        { 1094, 1.0f, 9.54, 0.05 },
    };
    for (const Row& row : rows) {
        const double gain = blockGainDb<djfx::DualFilter>(row.hz, [&](djfx::DualFilter& f) {
            f.setResonance(row.resonance);
            f.setFreq(0.25f);
        });
        EXPECT_NEAR(gain, row.db, row.tolerance) << row.hz << " Q index " << row.resonance;
    }
}

TEST(DualFilter, AnEndPositionFadesToSilence)
{
    for (const float end : { 0.0f, 1.0f }) {
        djfx::DualFilter filter;
        filter.setFreq(end);
        const Stereo in = sine(440, 0.5, 44100, kRate);
        const Stereo out = render(in, 512, [&](float** i, float** o, std::size_t n) { filter.process(i, o, n); });
        EXPECT_EQ(filter.gainTarget(), 0.0f);
        // 12 ms of time constant: a third of the level is left after 529 frames.
        double peakAfter12ms = 0;
        for (std::size_t i = 529; i < 529 + 100; ++i)
            peakAfter12ms = std::max(peakAfter12ms, std::fabs(static_cast<double>(out.left[i])));
        EXPECT_LT(peakAfter12ms, 0.5 * 0.37 * 1.2) << end;
        for (std::size_t i = 4000; i < out.frames(); ++i)
            ASSERT_EQ(out.left[i], 0.0f) << end << " " << i;
    }
    djfx::DualFilter filter;
    filter.setExtremeType(1);
    filter.setFreq(0.0f);
    const Stereo in = sine(40, 0.5, 44100, kRate);
    const Stereo out = render(in, 512, [&](float** i, float** o, std::size_t n) { filter.process(i, o, n); });
    EXPECT_NEAR(gainDb(in, out, 40, kRate, window(40, kRate)), 0.0, 1.0) << "the 60 Hz low-pass at full level";
}

TEST(DualFilter, FromASilencedEndToTheCentreTheDrySignalReturnsWhole)
{
    djfx::DualFilter filter;
    filter.setFreq(0.0f);
    const Stereo in = sine(440, 0.5, 22050, kRate);
    render(in, 512, [&](float** i, float** o, std::size_t n) { filter.process(i, o, n); });
    filter.setFreq(0.5f);
    const Stereo out = render(in, 512, [&](float** i, float** o, std::size_t n) { filter.process(i, o, n); });
    EXPECT_EQ(filter.gainTarget(), 0.0f) << "the centre leaves the gain where it was";
    EXPECT_EQ(out.left[100], 0.0f) << "silent while the wet glide runs";
    EXPECT_EQ(out.left[20000], in.left[20000]) << "then the bypass copy";
}

TEST(DualFilter, CrossingTheCentreEndsOnTheOtherFilter)
{
    djfx::DualFilter filter;
    filter.setFreq(0.2f);
    const Stereo in = noise(8192, 5);
    render(in, 256, [&](float** i, float** o, std::size_t n) { filter.process(i, o, n); });
    filter.setFreq(0.8f);
    const Stereo out = render(in, 256, [&](float** i, float** o, std::size_t n) { filter.process(i, o, n); });
    EXPECT_FALSE(filter.isLowPass());
    EXPECT_TRUE(allFinite(out));
    // Afterwards only the high-pass runs: the low-pass histories stand still.
    const djfx::Filter before = filter.lowPass();
    render(in, 256, [&](float** i, float** o, std::size_t n) { filter.process(i, o, n); });
    EXPECT_EQ(before.y1[0], filter.lowPass().y1[0]);
}

TEST(DualFilter, ATransitionGivesBothChannelsTheSameMix)
{
    const float rows[][2] = { { 0.25f, 0.75f }, { 0.8f, 0.1f } };
    for (const auto& row : rows) {
        djfx::DualFilter filter;
        filter.setResonance(1.0f);
        filter.setFreq(row[0]);
        Stereo in = noise(22050, 9);
        in.right = in.left;
        render(in, 512, [&](float** i, float** o, std::size_t n) { filter.process(i, o, n); });
        filter.setFreq(row[1]);
        const Stereo out = render(in, 64, [&](float** i, float** o, std::size_t n) { filter.process(i, o, n); });
        EXPECT_EQ(out.left, out.right) << row[0] << " to " << row[1];
    }
}

// A filter left with a loud signal's state and used again much later starts
// afresh: stepping to it gives no burst above the new, quiet signal.
TEST(DualFilter, AFilterComingBackIntoUseGivesNoBurst)
{
    struct Row {
        const char* name;
        float first, between, step;
    };
    // Low cutoffs, where a resonant filter rings longest.
    const Row rows[] = {
        { "high-pass, centre, high-pass", 0.55f, 0.5f, 0.55f },
        { "low-pass, centre, low-pass", 0.05f, 0.5f, 0.05f },
        { "high-pass, low-pass, high-pass", 0.55f, 0.45f, 0.55f },
        { "low-pass, high-pass, low-pass", 0.05f, 0.95f, 0.05f },
    };
    for (const Row& row : rows) {
        djfx::DualFilter filter;
        filter.setResonance(1.0f);
        filter.setFreq(row.first);
        const Stereo silence(64);
        render(silence, 64, [&](float** i, float** o, std::size_t n) { filter.process(i, o, n); });
        // Loud at the resonance, so the histories are large when it stops.
        const double cutoff = filter.isLowPass() ? filter.lowPassCutoff() : filter.highPassCutoff();
        const Stereo loud = sine(cutoff, 1.0, 44100, kRate);
        render(loud, 512, [&](float** i, float** o, std::size_t n) { filter.process(i, o, n); });
        filter.setFreq(row.between);
        const Stereo quiet = sine(1000.0, 0.05, 4 * 44100, kRate);
        render(quiet, 512, [&](float** i, float** o, std::size_t n) { filter.process(i, o, n); });
        filter.setFreq(row.step);
        const Stereo out = render(quiet, 512, [&](float** i, float** o, std::size_t n) { filter.process(i, o, n); });
        float peak = 0.0f;
        for (std::size_t i = 0; i < 22050; ++i)
            peak = std::max({ peak, std::fabs(out.left[i]), std::fabs(out.right[i]) });
        EXPECT_LT(peak, 0.1f) << row.name;
    }
}

TEST(Eq, ShelvesAndMidHaveTheirResponses)
{
    struct Row {
        double hz;
        float low, mid, high;
        double db;
    };
    const Row rows[] = {
        { 1000, 0.5f, 0.5f, 0.5f, 0.0 },
        { 360, 0.5f, 1.0f, 0.5f, 2.05 },
        { 850, 0.5f, 1.0f, 0.5f, 5.47 },
        { 2000, 0.5f, 1.0f, 0.5f, 3.93 },
        { 15000, 0.5f, 0.5f, 1.0f, 6.0 },
        { 40, 0.0f, 0.5f, 0.5f, -14.97 },
        { 40, 1.0f, 0.5f, 0.5f, 6.0 },
    };
    for (const Row& row : rows) {
        const double gain = blockGainDb<djfx::Eq>(row.hz, [&](djfx::Eq& eq) {
            eq.setLowGain(row.low);
            eq.setMidGain(row.mid);
            eq.setHighGain(row.high);
        });
        EXPECT_NEAR(gain, row.db, 0.05) << row.hz << " " << row.low << "/" << row.mid << "/" << row.high;
    }
}

TEST(Eq, IsUnityAfterResetAndReadsItsKnobTables)
{
    djfx::Eq eq;
    eq.reset(44100);
    const Stereo in = noise(4096, 4);
    const Stereo out = render(in, 100, [&](float** i, float** o, std::size_t n) { eq.process(i, o, n); });
    for (std::size_t i = 0; i < in.frames(); ++i)
        ASSERT_NEAR(out.left[i], in.left[i], 1e-5f) << i;
    EXPECT_EQ(djfx::Eq::gainLookup(0.5f), 0.0f);
    EXPECT_EQ(djfx::Eq::gainLookup(0.0f), -15.0f);
    EXPECT_EQ(djfx::Eq::gainLookup(1.0f), 6.0f);
    EXPECT_EQ(djfx::Eq::gainLookup(2.0f), 6.0f);
    EXPECT_EQ(djfx::Eq::freqLookup(0.0f), 100.0f);
    EXPECT_EQ(djfx::Eq::freqLookup(1.0f), 800.0f);
    EXPECT_EQ(djfx::Eq::freqLookup(std::nanf("")), 100.0f);
}

TEST(Eq, TheHighCrossoverSpansOneToEightKilohertz)
{
    const float rows[][2] = { { 0.0f, 1000.0f }, { 8.0f / 18.0f, 2500.0f }, { 1.0f, 8000.0f }, { 2.0f, 8000.0f } };
    for (const auto& row : rows) {
        djfx::Eq eq;
        eq.reset(44100);
        eq.setHighCrossoverFreq(row[0]);
        const Stereo in = noise(64, 3);
        render(in, 64, [&](float** i, float** o, std::size_t n) { eq.process(i, o, n); });
        EXPECT_EQ(eq.bandFrequency(djfx::Band3), row[1]) << row[0];
    }
    // Moved up, the cut high shelf leaves 2 kHz nearly alone.
    const auto cutAt2k = [](float crossover) {
        return blockGainDb<djfx::Eq>(2000.0, [&](djfx::Eq& eq) {
            eq.setHighGain(0.0f);
            eq.setHighCrossoverFreq(crossover);
        });
    };
    EXPECT_LT(cutAt2k(0.0f), -10.0);
    EXPECT_GT(cutAt2k(1.0f), -3.0);
}

TEST(EqISO, IsFlatAtUnitGainsAndTheMidSignMatters)
{
    djfx::EqISO silent;
    silent.reset(44100);
    const Stereo in = noise(2048, 9);
    const Stereo quiet = render(in, 512, [&](float** i, float** o, std::size_t n) { silent.process(i, o, n); });
    EXPECT_EQ(firstNonZero(quiet), -1) << "silent after reset until the gains are set";

    const auto unit = [](djfx::EqISO& eq) {
        eq.setLowGain(0.5f);
        eq.setMidGain(0.5f);
        eq.setHighGain(0.5f);
    };
    // The knobs' centre is flat whatever the crossovers, the closest pair
    // (800 Hz and 1 kHz) too, and at 48 kHz.
    const struct {
        float lowCrossover, highCrossover;
        double rate;
    } crossovers[] = { { 8.0f / 18.0f, 8.0f / 18.0f, 44100.0 }, { 0.0f, 0.0f, 44100.0 }, { 1.0f, 1.0f, 44100.0 },
        { 1.0f, 0.0f, 44100.0 }, { 8.0f / 18.0f, 8.0f / 18.0f, 48000.0 } };
    for (const auto& c : crossovers) {
        for (double hz = 20; hz < 20000; hz *= 1.1) {
            const double gain = blockGainDb<djfx::EqISO>(
                hz,
                [&](djfx::EqISO& eq) {
                    unit(eq);
                    eq.setLowCrossoverFreq(c.lowCrossover);
                    eq.setHighCrossoverFreq(c.highCrossover);
                },
                c.rate);
            EXPECT_NEAR(gain, 0.0, 0.01) << hz << " Hz, crossovers " << c.lowCrossover << "/" << c.highCrossover
                                         << " at " << c.rate;
        }
    }
    for (const double hz : { 250.0, 2500.0 }) {
        const double gain = blockGainDb<djfx::EqISO>(hz, [&](djfx::EqISO& eq) {
            unit(eq);
            eq.setMidAdded(true);
        });
        EXPECT_NEAR(gain, -40.3, 1.5) << "the notch of the added mid at " << hz;
    }
}

// With the gains settled the block runs its sections over both channels at
// once; the output must be the sections' own sample-by-sample arithmetic.
TEST(EqISO, SettledBlocksAreItsSectionsSampleBySample)
{
    for (const std::size_t block : { std::size_t { 1 }, std::size_t { 7 }, std::size_t { 512 } }) {
        for (const bool midAdded : { false, true }) {
            djfx::EqISO eq;
            eq.reset(48000);
            eq.setLowGain(0.3f);
            eq.setMidGain(0.6f);
            eq.setHighGain(0.8f);
            eq.setMidAdded(midAdded);
            const Stereo warm = noise(4096, 5);
            render(warm, 512, [&](float** i, float** o, std::size_t n) { eq.process(i, o, n); });
            ASSERT_TRUE(eq.bandGain(djfx::Band0).isAtTarget());

            std::array<djfx::Filter, 4> f { eq.bandFilter(djfx::Band0), eq.bandFilter(djfx::Band1),
                eq.bandFilter(djfx::Band2), eq.bandFilter(djfx::Band3) };
            djfx::Filter phase = eq.lowPhaseFilter();
            const float gLow = eq.bandGain(djfx::Band0).getValue();
            const float gMid = eq.bandGain(djfx::Band2).getValue() * (midAdded ? 1.0f : -1.0f);
            const float gHigh = eq.bandGain(djfx::Band3).getValue();
            const Stereo in = noise(2000, 6);
            const Stereo out = render(in, block, [&](float** i, float** o, std::size_t n) { eq.process(i, o, n); });
            for (std::size_t k = 0; k < in.left.size(); ++k) {
                for (const djfx::Channel ch : { djfx::Left, djfx::Right }) {
                    const float x = ch == djfx::Left ? in.left[k] : in.right[k];
                    const float low = f[0].processSample(phase.processSample(x, ch), ch);
                    const float upper = f[1].processSample(x, ch);
                    const float mid = f[2].processSample(upper, ch);
                    const float high = f[3].processSample(upper, ch);
                    const float expected = gHigh * high + gMid * mid + gLow * low;
                    const float actual = ch == djfx::Left ? out.left[k] : out.right[k];
                    ASSERT_EQ(actual, expected) << "block " << block << " frame " << k << " channel " << ch;
                }
            }
        }
    }
}

TEST(EqISO, TablesAndKnobs)
{
    const auto& low100 = djfx::EqISO::kLowTable.at(100);
    EXPECT_NEAR(low100[0], 0.0000500347f, 1e-10f);
    EXPECT_NEAR(low100[1], 0.000100069f, 1e-9f);
    EXPECT_NEAR(low100[3], 1.971706f, 1e-6f);
    EXPECT_NEAR(low100[4], -0.9719061f, 1e-6f);
    const auto& high8000 = djfx::EqISO::kHighTable.at(8000);
    EXPECT_NEAR(high8000[0], 0.3714254f, 1e-6f);
    EXPECT_NEAR(high8000[1], -0.7428508f, 1e-6f);
    EXPECT_NEAR(high8000[3], 0.4377872f, 1e-6f);
    EXPECT_NEAR(high8000[4], -0.04791441f, 1e-7f);
    EXPECT_EQ(djfx::EqISO::kISOgainTable[0], 0.0f);
    for (std::size_t i = 124; i <= 131; ++i)
        EXPECT_EQ(djfx::EqISO::kISOgainTable[i], 1.0f) << i;
    EXPECT_NEAR(20 * std::log10(djfx::EqISO::kISOgainTable[255]), 10.0, 0.001);
    EXPECT_NEAR(20 * std::log10(djfx::EqISO::kISOgainTable[1]), -90.0, 0.001);

    struct Row {
        float low, high;
        unsigned lowHz, highHz;
    };
    const Row rows[] = { { 0.0f, 1.0f, 100, 8000 }, { 0.5f, 0.5f, 280, 2800 }, { 250.0f, -3.0f, 800, 1000 },
        { std::nanf(""), std::nanf(""), 250, 2500 } };
    for (const Row& row : rows) {
        djfx::EqISO eq;
        eq.reset(48000);
        eq.setLowCrossoverFreq(row.low);
        eq.setHighCrossoverFreq(row.high);
        eq.setLowGain(0.0f);
        const Stereo in = noise(512, 1);
        render(in, 512, [&](float** i, float** o, std::size_t n) { eq.process(i, o, n); });
        EXPECT_EQ(eq.lowCrossover(), row.lowHz);
        EXPECT_EQ(eq.highCrossover(), row.highHz);
        EXPECT_EQ(eq.bandGain(djfx::Band0).getValue(), 0.0f) << "a kill";
    }
}

} // namespace
