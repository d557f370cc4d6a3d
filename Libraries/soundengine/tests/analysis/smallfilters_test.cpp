// The small fixed filters: their reference gains and coefficients, the
// quadrature pair, and the lattice's identity and state sizing.

#include "analysissignals.h"

#include "soundengine/dsp/analysis/smallfilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

TEST(SmallFilters, HalfBandAndWarpedLowpassGainsAtDc)
{
    HalfBand5pole half;
    half.init();
    EXPECT_EQ(half.coefA, 0.155f);
    EXPECT_EQ(half.coefB, 0.6092f);
    float out = 0.0f;
    for (int i = 0; i < 200; ++i)
        out = half.decimate(1.0f, 1.0f);
    EXPECT_NEAR(out, 2.0f, 1e-5f);

    WarpedLowpass5pole warped;
    EXPECT_NEAR(warped.warp, -2.19e-8, 0.01e-8);
    EXPECT_NEAR(warped.branch1c1, -5.02e-8, 0.01e-8);
    EXPECT_NEAR(warped.branch1c2, -0.1489, 1e-12);
    EXPECT_NEAR(warped.branch2c1, -7.00e-8, 0.01e-8);
    EXPECT_NEAR(warped.branch2c2, -0.6017, 1e-12);
    double low = 0.0, high = 0.0;
    for (int i = 0; i < 400; ++i)
        low = warped.process(1.0, &high);
    EXPECT_NEAR(low, 1.0, 1e-6);
    EXPECT_NEAR(high, 0.0, 1e-6);
    // A low crossover passes a low tone and stops a high one.
    const auto levelThrough = [](float crossover, double hz) {
        WarpedLowpass5pole f;
        f.setFrequency(crossover);
        const std::vector<float> x = analysistest::sine(hz, 44100.0, 0.5);
        double sum = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double y = f.process(x[i]);
            if (i >= x.size() / 2)
                sum += y * y;
        }
        return std::sqrt(sum / static_cast<double>(x.size() / 2)) / (0.5 / std::sqrt(2.0));
    };
    EXPECT_NEAR(levelThrough(1.0f / 6.0f, 200.0), 1.0, 0.02);
    EXPECT_LT(levelThrough(1.0f / 6.0f, 8000.0), 0.05);
}

TEST(SmallFilters, HilbertPairIsInQuadrature)
{
    HilbertFilter hilbert;
    hilbert.init();
    const float a[] = { 0.063835949f, 0.42210123f, 0.73875016f, 0.89827627f, 0.96340972f, 0.98931813f };
    const float b[] = { 0.22562177f, 0.60083312f, 0.83503032f, 0.93838328f, 0.97909510f, 0.99672395f };
    for (int i = 0; i < HilbertFilter::kSections; ++i) {
        EXPECT_EQ(hilbert.coefficientsA[i], a[i]);
        EXPECT_EQ(hilbert.coefficientsB[i], b[i]);
    }
    EXPECT_EQ(hilbert.signPattern[0], 1.0f);
    EXPECT_EQ(hilbert.signPattern[1], -1.0f);
    EXPECT_EQ(hilbert.antiDenormal, -1e-10f);
    // Over the band the pair keeps a steady envelope: sqrt(A² + B²) ≈ the amplitude.
    for (const double hz : { 1000.0, 5000.0, 12000.0 }) {
        HilbertFilter h;
        const std::vector<float> x = analysistest::sine(hz, 44100.0, 0.2);
        double lowest = 1e9, highest = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            h.process(x[i]);
            if (i < 2000)
                continue;
            const double envelope = std::hypot(h.outA, h.outB);
            lowest = std::min(lowest, envelope);
            highest = std::max(highest, envelope);
        }
        EXPECT_NEAR(lowest, 0.5, 0.03) << hz;
        EXPECT_NEAR(highest, 0.5, 0.03) << hz;
    }
}

TEST(SmallFilters, LatticeInverseThenForwardIsTheIdentity)
{
    std::vector<float> k { 0.5f, -0.3f, 0.2f, 0.1f, -0.05f };
    float gain = 1.0f;
    LatticeFilter analysis, synthesis;
    analysis.setCoeffs(k.data(), 5, &gain, 1);
    synthesis.setCoeffs(k.data(), 5, &gain, 1);
    std::vector<float> x = analysistest::sine(300.0, 44100.0, 0.05);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += 0.2f * static_cast<float>(std::sin(0.9 * static_cast<double>(i)));
    std::vector<float> y = x;
    analysis.renderInverse(y.data(), static_cast<long>(y.size()), 1);
    synthesis.render(y.data(), static_cast<long>(y.size()), 1);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(y[i], x[i], 1e-5f) << i;

    // Zero coefficients pass the samples through times the gain.
    std::vector<float> zeros(3, 0.0f);
    float half = 0.5f;
    LatticeFilter plain;
    plain.setCoeffs(zeros.data(), 3, &half, 1);
    float samples[] = { 1.0f, -2.0f };
    plain.render(samples, 2, 1);
    plain.renderInverse(samples, 2, 1);
    EXPECT_EQ(samples[0], 0.25f);
    EXPECT_EQ(samples[1], -0.5f);

    // Silence has no prediction error; the coefficients of a sine predict it.
    std::vector<float> silence(256, 0.0f), out(4, 1.0f);
    EXPECT_EQ(plain.audio2coeffs(out.data(), 4, silence.data(), 256), 0.0f);
    const std::vector<float> tone = analysistest::sine(1000.0, 44100.0, 0.02);
    std::vector<float> coefficients(8, 0.0f);
    const float error = plain.audio2coeffs(coefficients.data(), 8, tone.data(), static_cast<long>(tone.size()));
    EXPECT_GT(error, 0.0f);
    EXPECT_LT(error, 0.1f * std::sqrt(static_cast<float>(tone.size()) * 0.125f));
    EXPECT_EQ(plain.audio2coeffs(coefficients.data(), LatticeFilter::kMaxAnalysisOrder + 1, tone.data(), 10), 0.0f);
}

TEST(SmallFilters, LatticeStateGrowsWithItsChannels)
{
    // Interleaved stereo after mono at the same order: the state is
    // reallocated for both channels instead of being overrun.
    std::vector<float> k { 0.3f, -0.2f };
    float gain = 1.0f;
    LatticeFilter f;
    f.setCoeffs(k.data(), 2, &gain, 1);
    f.setCoeffs(k.data(), 2, &gain, 4);
    std::vector<float> frames(4 * 64, 0.5f);
    f.render(frames.data(), 64 * 4, 1);
    EXPECT_EQ(f.channels(), 4);
    f.reset();
    for (const float v : frames)
        ASSERT_TRUE(std::isfinite(v));
}

} // namespace
