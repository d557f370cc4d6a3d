// The virtual-analogue voice's oscillators: the impulse table they share, the
// shapes, the increment cap, hard sync, the start phase, the noise blend and
// aliasing.
#include "dsptestsupport.h"
#include "soundengine/dsp/analoguepolyoscillators.h"
#include "soundengine/dsp/linbli.h"
#include "soundengine/dsp/oscillators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <vector>

namespace
{

std::vector<float> renderOsc1(float shape, float increment, std::size_t frames, std::vector<float>* syncs = nullptr)
{
    Osc1 osc;
    osc.init(44100.0f);
    osc.setCurrentShape(shape);
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        float sync = 0.0f;
        out[i] = osc.signal(0.0f, increment, &sync);
        if (syncs)
            syncs->push_back(sync);
    }
    return out;
}

// The amplitude of `hz` in x (a Hann-windowed DFT bin, relative to a full-scale sine).
double amplitudeAt(const std::vector<float>& x, double hz, double rate)
{
    std::complex<double> sum = 0.0;
    double windowSum = 0.0;
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / n);
        sum += w * static_cast<double>(x[i]) * std::polar(1.0, -2.0 * M_PI * hz * static_cast<double>(i) / rate);
        windowSum += w;
    }
    return 2.0 * std::abs(sum) / windowSum;
}

} // namespace

TEST(AnaloguePolyOscillators, ImpulseTableHasItsProperties)
{
    const LinBli::Table& t = LinBli::table();
    for (std::size_t n = 0; n < 1024; ++n)
        ASSERT_EQ(t[n], t[1023 - n]) << n;
    for (std::size_t n = 1024; n < t.size(); ++n)
        ASSERT_EQ(t[n], 0.0f) << n;
    const auto peak = std::max_element(t.begin(), t.end());
    const auto low = std::min_element(t.begin(), t.end());
    struct Property {
        const char* name;
        double value, expected, tolerance;
    };
    double firstZero = 0.0;
    for (std::size_t e = 512; e + 1 < 1024; ++e) {
        if (t[e] > 0.0f && t[e + 1] <= 0.0f) {
            firstZero = (static_cast<double>(e) + t[e] / (t[e] - t[e + 1]) - 511.5) / 64.0;
            break;
        }
    }
    const Property properties[] = {
        { "entry 0", t[0], 0.0, 1e-6 },
        { "peak", *peak, 0.908135, 1e-5 },
        { "peak entry", static_cast<double>(peak - t.begin()), 511.0, 0.0 },
        { "entry 512", t[512], 0.908135, 1e-5 },
        { "minimum", *low, -0.180770, 0.002 },
        { "minimum entry", static_cast<double>(low - t.begin()), 411.0, 4.0 },
        { "area", std::accumulate(t.begin(), t.end(), 0.0) / 64.0, 0.97511, 1e-5 },
        { "first zero crossing", firstZero, 1.10, 0.05 },
        { "tap 7 sub-phase 0", t[448], 0.095150, 0.03 },
        { "tap 7 sub-phase 32", t[480], 0.632411, 0.02 },
        { "tap 7 sub-phase 63", t[511], 0.908135, 1e-5 },
    };
    for (const Property& p : properties)
        EXPECT_NEAR(p.value, p.expected, p.tolerance) << p.name;
}

TEST(AnaloguePolyOscillators, ShapesGiveSawSquareNarrowPulseAndTriangle)
{
    constexpr float inc = 0.005f; // 200 samples a period
    constexpr std::size_t frames = 4000;
    // Shape 0: a falling saw of peak-to-peak 1: every sample but the one at each reset falls.
    {
        const std::vector<float> saw = renderOsc1(0.0f, inc, frames);
        int rising = 0;
        for (std::size_t i = 2001; i < frames; ++i)
            rising += saw[i] > saw[i - 1] ? 1 : 0;
        EXPECT_LE(rising, 10 * 16); // the band-limited reset spans a few samples per period
        const auto [lo, hi] = std::minmax_element(saw.begin() + 2000, saw.end());
        EXPECT_NEAR(*hi - *lo, 1.0, 0.2);
    }
    // Shape 1: a square, high and low for half a period each.
    {
        const std::vector<float> square = renderOsc1(1.0f, inc, frames);
        const double mean = std::accumulate(square.begin() + 2000, square.end(), 0.0) / 2000.0;
        int highs = 0;
        for (std::size_t i = 2000; i < frames; ++i)
            highs += square[i] > mean ? 1 : 0;
        EXPECT_NEAR(highs, 1000, 40);
        double high = 0.0, low = 0.0;
        for (std::size_t i = 2000; i < frames; ++i)
            (square[i] > mean ? high : low) += square[i];
        EXPECT_NEAR(high / highs - low / (2000 - highs), 1.0, 0.1);
    }
    // Shape 1.99: low for 0.5 % of the period (1 sample of 200 → check at 1000 a period).
    {
        const std::vector<float> pulse = renderOsc1(1.99f, 0.001f, 20000);
        const auto [lo, hi] = std::minmax_element(pulse.begin() + 10000, pulse.end());
        const float middle = 0.5f * (*lo + *hi);
        int lows = 0;
        for (std::size_t i = 10000; i < 20000; ++i)
            lows += pulse[i] < middle ? 1 : 0;
        EXPECT_NEAR(lows / 10.0, 5.0, 2.0); // per period of 1000 samples
    }
    // Shape −1: a triangle: straight lines, rising and falling for half a period each.
    {
        const std::vector<float> tri = renderOsc1(-1.0f, inc, frames);
        int rising = 0;
        double bend = 0.0;
        for (std::size_t i = 2002; i < frames; ++i) {
            rising += tri[i] > tri[i - 1] ? 1 : 0;
            bend = std::max(bend, std::fabs(static_cast<double>(tri[i] - 2 * tri[i - 1] + tri[i - 2])));
        }
        EXPECT_NEAR(rising, 1000, 40);
        const auto [lo, hi] = std::minmax_element(tri.begin() + 2000, tri.end());
        EXPECT_GT(*hi - *lo, 0.5f);
        EXPECT_LT(bend, 0.05 * (*hi - *lo));
    }
}

TEST(AnaloguePolyOscillators, CappedIncrementStillWrapsOncePerPeriod)
{
    std::vector<float> syncs;
    const std::vector<float> out = renderOsc1(0.0f, 0.15f, 1990, &syncs);
    const auto wraps = std::count_if(syncs.begin(), syncs.end(), [](float s) { return s >= 0.0f; });
    EXPECT_EQ(wraps, 298); // 1990 × 0.15
    for (const float s : syncs)
        ASSERT_TRUE(s == -1.0f || (s >= 0.0f && s <= 1.0f)) << s;
    // One reset per wrap: the saw settles where it settles at a low increment
    // (the leak balances the impulses' area against the ramp), no drift.
    const std::vector<float> slow = renderOsc1(0.0f, 0.01f, 4000);
    const double mean = std::accumulate(out.begin() + 990, out.end(), 0.0) / 1000.0;
    const double slowMean = std::accumulate(slow.begin() + 3000, slow.end(), 0.0) / 1000.0;
    EXPECT_NEAR(mean, slowMean, 0.03);
    for (const float v : out)
        ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 2.0f);
}

TEST(AnaloguePolyOscillators, PulseWidthMovedAboveThePhaseRisesAgain)
{
    Osc1 osc;
    osc.init(44100.0f);
    osc.setCurrentShape(1.0f); // pulse width 0.5
    float sync = 0.0f;
    for (int i = 0; i < 70; ++i) // phase 0.7: past the falling edge
        (void)osc.signal(0.0f, 0.01f, &sync);
    EXPECT_FALSE(osc.voice().high);
    osc.setCurrentShape(1.8f); // width 0.9, above the phase
    (void)osc.signal(0.0f, 0.01f, &sync);
    EXPECT_TRUE(osc.voice().high);
}

TEST(AnaloguePolyOscillators, HardSyncRestartsTheSlaveAtEveryMasterWrap)
{
    for (const bool syncOn : { true, false }) {
        Osc1 master;
        Osc2 slave;
        master.init(44100.0f);
        slave.init(44100.0f);
        master.setCurrentShape(0.0f);
        slave.setCurrentShape(0.0f);
        std::vector<float> out;
        for (int i = 0; i < 4000; ++i) {
            float sync = -1.0f;
            (void)master.signal(0.0f, 0.01f, &sync);
            out.push_back(slave.signal(0.0f, 0.0037f, 0.0f, syncOn ? sync : -1.0f));
        }
        // Synced, the slave repeats with the master's period of 100 samples.
        double difference = 0.0;
        for (std::size_t i = 3000; i < 3900; ++i)
            difference = std::max(difference, std::fabs(static_cast<double>(out[i] - out[i + 100])));
        if (syncOn) {
            EXPECT_LT(difference, 0.02);
            // The restart cancels the jump back to +0.5: the slave stays within its saw's range.
            const auto [lo, hi] = std::minmax_element(out.begin() + 1000, out.end());
            EXPECT_GT(*lo, -0.5f);
            EXPECT_LT(*hi, 1.0f);
        } else {
            EXPECT_GT(difference, 0.1);
        }
    }
}

TEST(AnaloguePolyOscillators, SetPhaseOnASquareStartsLowWithHighStillSet)
{
    Osc2 osc;
    osc.init(44100.0f);
    osc.setCurrentShape(1.0f);
    osc.setPhase(0.75f);
    EXPECT_FLOAT_EQ(osc.voice().out, -0.5f);
    EXPECT_FLOAT_EQ(osc.voice().saw, -0.5f);
    EXPECT_TRUE(osc.voice().high);
    // The next sample inserts the falling edge as well.
    (void)osc.signal(0.0f, 0.01f, 0.0f, -1.0f);
    EXPECT_FALSE(osc.voice().high);
}

TEST(AnaloguePolyOscillators, NegativeShapeOnTheSlaveIsHeldInterpolatedNoise)
{
    Osc2 single;
    QuadOsc2 quad;
    single.init(44100.0f);
    quad.init(44100.0f);
    single.setCurrentShape(-1.0f);
    quad.setCurrentShape(-1.0f);
    single.setCurrentFBOState(0.01f, 0.25f, 64);
    quad.setCurrentFBOState(0.01f, 0.011f, 0.012f, 0.013f, 0.25f, 64);
    AnalogueNoiseHold reference;
    reference.holdRate = 0.25f;
    ZqRandom random(7);
    for (int i = 0; i < 400; ++i) {
        const float noise = ulvoRandom::unipolar(random) - 0.5f;
        const float n = reference.next(noise);
        EXPECT_NEAR(single.signal(0.0f, 0.01f, noise, -1.0f), n, 1e-6f) << i;
        EXPECT_NEAR(quad.signal(0.01f, 0.011f, 0.012f, 0.013f, noise, -1.0f, -1.0f, -1.0f, -1.0f), 4.0f * n, 1e-5f)
            << i;
    }
}

TEST(AnaloguePolyOscillators, QuadMasterSumsFourCopiesAndRendersWithoutAllocating)
{
    QuadOsc1 quad;
    Osc1 single;
    quad.init(44100.0f);
    single.init(44100.0f);
    quad.setCurrentShape(0.3f);
    single.setCurrentShape(0.3f);
    double largest = 0.0;
    const auto counts = dsptest::realtimeCounts([&] {
        for (int i = 0; i < 2000; ++i) {
            float s1, s2, s3, s4, s;
            const float q = quad.signal(0.01f, 0.01f, 0.01f, 0.01f, &s1, &s2, &s3, &s4);
            const float one = single.signal(0.0f, 0.01f, &s);
            largest = std::max(largest, std::fabs(static_cast<double>(q - 4.0f * one)));
        }
    });
    EXPECT_LT(largest, 1e-4);
    EXPECT_TRUE(counts.clean());
}

TEST(AnaloguePolyOscillators, SawAt1kHzAliasesBelow60dB)
{
    constexpr double rate = 44100.0;
    const std::vector<float> saw = renderOsc1(0.0f, static_cast<float>(1000.0 / rate), 44100);
    const std::vector<float> steady(saw.begin() + 4410, saw.end());
    const double fundamental = amplitudeAt(steady, 1000.0, rate);
    // Harmonics above the Nyquist frequency fold back between the harmonics
    // (at 44.1 kHz − k kHz); the strongest of those below 18 kHz.
    double worst = 0.0;
    for (int k = 23; k <= 43; ++k) {
        const double alias = rate - 1000.0 * k;
        if (alias < 18000.0)
            worst = std::max(worst, amplitudeAt(steady, alias, rate));
    }
    EXPECT_LT(20.0 * std::log10(worst / fundamental), -60.0);
}
