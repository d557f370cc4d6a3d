// The riser's oscillator, ladder filter, distortion and LFO: their
// reference values, the oscillator's aliasing and bounded outputs.
#include "soundengine/parts/riser/riser.h"
#include "soundengine/parts/riser/vafilter.h"
#include "soundengine/parts/riser/vaoscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{

constexpr double kPi = 3.14159265358979323846;

// Magnitude of the component at `hz` (Hann window, single-bin DFT).
double componentLevel(const std::vector<double>& x, double hz, double rate)
{
    std::complex<double> sum;
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * i / n);
        sum += x[i] * w * std::polar(1.0, -2.0 * kPi * hz * i / rate);
    }
    return std::abs(sum);
}

} // namespace

TEST(VAOscillator, StepTableHasTheCharacteristicShape)
{
    const auto& t = VAOscillator::linBLstep();
    EXPECT_DOUBLE_EQ(t[0], -1.0);
    EXPECT_NEAR(t[511], -0.5, 1e-12);
    for (int j = 0; j <= 511; ++j)
        ASSERT_NEAR(t[static_cast<std::size_t>(511 - j)] + t[static_cast<std::size_t>(511 + j)], -1.0, 1e-9) << j;
    EXPECT_EQ(t[1022], 0.0);
    EXPECT_EQ(t[1023], 0.0);
    EXPECT_EQ(t[1024], 0.0);
}

TEST(VAOscillator, ControlLimits)
{
    struct Case {
        std::int64_t type;
        double frequency, shape;
        double increment0, pulseWidth;
    };
    const Case cases[] = {
        { VAOscillator::SquarePWM, 0.01, 0.0, 0.01, 0.0 },
        { VAOscillator::SquarePWM, 0.01, 0.5, 0.01, 0.494 },
        { VAOscillator::SquarePWM, 0.01, 1.0, 0.01, 0.494 },
        { VAOscillator::SawSync, 0.0, 0.0, 2e-6, 0.0 },
        { VAOscillator::SawSync, 0.9, 0.0, 0.498, 0.0 },
        { VAOscillator::SquareMulti, 0.3, 0.0, 0.498, 0.0 },
    };
    for (const Case& c : cases) {
        VAOscillator osc(c.frequency, c.type, c.shape, 0.0);
        (void)osc.render();
        EXPECT_DOUBLE_EQ(osc.increment(0), c.increment0) << c.type;
        EXPECT_NEAR(osc.pulseWidth(), c.pulseWidth, 1e-12) << c.type;
    }
}

TEST(VAOscillator, SawAliasesStayFiftyDecibelsDown)
{
    constexpr double rate = 44100.0;
    VAOscillator osc(1000.0 / rate, VAOscillator::SawSync, 0.0, 0.0);
    std::vector<double> x(44100);
    for (double& v : x)
        v = osc.render();
    const double fundamental = componentLevel(x, 1000.0, rate);
    for (double hz = 100.0; hz < 20000.0; hz += 1000.0)
        EXPECT_LT(20.0 * std::log10(componentLevel(x, hz, rate) / fundamental), -50.0) << hz;
}

TEST(VAOscillator, EveryTypeStaysBoundedAndStartsAtRandomPhases)
{
    for (std::int64_t type = 0; type < VAOscillator::kTypes; ++type) {
        // A slow plain wave stays near ±1; fast masters or slaves (the sync
        // and modulation shapes push the slave towards 0.5 cycles per
        // sample, 0.7 becomes 0.498) overlap their steps, but nothing runs away.
        for (const double f : { 0.0, 0.001, 0.02, 0.2, 0.7 }) {
            for (const double shape : { 0.0, 0.5, 1.0 }) {
                VAOscillator osc(f, type, shape, 0.0);
                double peak = 0.0;
                for (int i = 0; i < 4000; ++i) {
                    const double v = osc.render();
                    ASSERT_TRUE(std::isfinite(v));
                    peak = std::max(peak, std::fabs(v));
                }
                EXPECT_LT(peak, f <= 0.02 && shape == 0.0 ? 1.5 : 40.0) << type << " " << f << " " << shape;
            }
        }
    }
    VAOscillator a(0.01, 0, 0.0, 0.0), b(0.01, 0, 0.0, 0.0);
    (void)a.render();
    (void)b.render();
    EXPECT_NE(a.phase(0), b.phase(0));
    VAOscillator bad(0.01, 7, 0.0, 0.0);
    EXPECT_EQ(bad.render(), 0.0);
}

TEST(VAFilter, DcGainIsTheSumOfTheResponseWeights)
{
    for (int type = 0; type < VAFilter::kResponses; ++type) {
        VAFilter filter(type, 0.02, 0.0);
        filter.reset(44100.0);
        double out = 0.0;
        for (int i = 0; i < 44100; ++i)
            filter.render(0.5, out);
        double sum = 0.0;
        for (const double w : VAFilter::responses()[static_cast<std::size_t>(type)])
            sum += w;
        EXPECT_NEAR(out, 0.5 * sum, 0.01) << VAFilter::responseName(type);
    }
}

TEST(VAFilter, FeedbackStaysBoundedAtFullResonance)
{
    VAFilter filter(0, 0.1, 1.0);
    filter.reset(48000.0);
    for (int i = 0; i < 48000; ++i) {
        const double in = (i % 200 < 100 ? 1.0 : -1.0) * 100.0;
        const double out = filter.render(in);
        ASSERT_TRUE(std::isfinite(out));
        ASSERT_LE(std::fabs(filter.lastFeedback()), 4.0 + 1e-12);
    }
    VAFilter silent(23, 0.1, 0.0);
    silent.reset(44100.0);
    EXPECT_EQ(silent.render(1.0), 0.0);
}

TEST(VADist, ModesFollowTheirReferences)
{
    // Rectify at drive 0 and resample at drive 0 give 0.8 × the input highpass once settled.
    for (const int mode : { 3, 5 }) {
        VADist<float> dist(mode, 0.0f);
        dist.reset(44100.0f);
        VAFirstOrder<float> reference;
        reference.set(80.0f / 44100.0f, true);
        float out = 0.0f;
        float expected = 0.0f;
        for (int i = 0; i < 44100; ++i) {
            const float in = std::sin(2.0f * 3.14159265f * 1000.0f * i / 44100.0f);
            dist.render(in, out);
            expected = 0.8f * reference.highpass(in);
        }
        EXPECT_NEAR(out, expected, 0.02f) << mode;
    }
    // Resample: drive 0 holds at 64000 Hz (every sample), 0.5 at 4000 Hz, 1 at 250 Hz.
    const struct {
        float drive, hz;
    } holds[] = { { 0.0f, 64000.0f }, { 0.5f, 4000.0f }, { 1.0f, 250.0f } };
    for (const auto& h : holds) {
        VADist<float> dist(5, h.drive);
        dist.reset(44100.0f);
        float out = 0.0f;
        dist.render(0.0f, out);
        EXPECT_NEAR(dist.holdIncrement(), std::min(1.0f, h.hz / 44100.0f), 1e-4f) << h.drive;
    }
}

TEST(CheapLFO, ShapesStartAndFollowTheBeat)
{
    CheapLFO<double> sine(0.0, 0, 0.1);
    sine.hold = 1;
    sine.lfoPhase = 1.0;
    EXPECT_DOUBLE_EQ(sine.render(), 1.0);
    sine.lfoPhase = -1.0;
    EXPECT_DOUBLE_EQ(sine.render(), -1.0);

    CheapLFO<double> tri(0.001, 1, 0.1);
    EXPECT_NEAR(tri.render(), -1.0, 0.01); // start phase 2 wraps to -2: the minimum

    CheapLFO<double> saw(0.01, 2, 0.0);
    EXPECT_NEAR(saw.render(), 0.98, 1e-9); // the start phase -1 wraps: it falls from +1 towards -1

    for (short shape = 0; shape < 5; ++shape) {
        CheapLFO<double> lfo(2.0, shape, 0.25);
        lfo.setBeat(6.0);
        const double expected[] = { -2.0, -2.0, 1.25, -1.0, -2.0 };
        EXPECT_DOUBLE_EQ(lfo.lfoPhase, expected[shape]) << shape;
    }
    const auto& pump = cheapLfoPumpTable();
    EXPECT_EQ(pump.size(), 500u);
    EXPECT_FLOAT_EQ(pump[0], 0.026254f);
    EXPECT_FLOAT_EQ(pump[12], 0.010343f);
    EXPECT_FLOAT_EQ(pump[498], 0.129715f);
    EXPECT_FLOAT_EQ(pump[499], 0.026254f);
}
