// The FFT and its overlapped frames, and the chromagram's classes and key.

#include "analysissignals.h"

#include "soundengine/dsp/analysis/chromagram.h"
#include "soundengine/dsp/analysis/fft.h"
#include "soundengine/dsp/analysis/smallfilters.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace
{

TEST(SpectralFft, ImpulseRoundTripAndRefusedSizes)
{
    for (const int n : { 1, 2, 8, 64, 2048 }) {
        std::vector<float> data(2 * static_cast<std::size_t>(n), 0.0f);
        data[0] = 1.0f;
        ASSERT_TRUE(FFT(data.data(), n, false));
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(data[2 * k], 1.0f, 1e-5f) << n << " bin " << k;
            EXPECT_NEAR(data[2 * k + 1], 0.0f, 1e-5f);
        }
        std::vector<float> x(2 * static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)) + 0.1 * static_cast<double>(i % 5));
        std::vector<float> y = x;
        ASSERT_TRUE(FFT(y.data(), n, false));
        ASSERT_TRUE(FFT(y.data(), n, true));
        for (std::size_t i = 0; i < x.size(); ++i)
            EXPECT_NEAR(y[i], x[i] * static_cast<float>(n), 1e-3f * static_cast<float>(n)) << n;
    }
    // A sine lands in its bin (forward: e^−iωt).
    std::vector<float> tone(2 * 64, 0.0f);
    for (int i = 0; i < 64; ++i) {
        tone[2 * i] = static_cast<float>(std::cos(2.0 * M_PI * 5.0 * i / 64.0));
        tone[2 * i + 1] = static_cast<float>(std::sin(2.0 * M_PI * 5.0 * i / 64.0));
    }
    ASSERT_TRUE(FFT(tone.data(), 64, false));
    EXPECT_NEAR(tone[2 * 5], 64.0f, 1e-3f);

    std::vector<float> data(2 * 12, 1.0f);
    EXPECT_FALSE(FFT(data.data(), 12, false));
    EXPECT_EQ(data[3], 1.0f);
    EXPECT_TRUE(FFT(data.data(), 0, false));
}

// Passes the spectrum through unchanged.
class PassingOverlap : public OverlapFFT
{
protected:
    void processSpectrum(float*, int) noexcept override { }
};

TEST(SpectralFft, OverlapGainLatencyAndRefusals)
{
    PassingOverlap overlap;
    EXPECT_FALSE(overlap.reset(1000, 4));
    EXPECT_FALSE(overlap.reset(1024, 5));
    EXPECT_FALSE(overlap.reset(1024, 0));
    ASSERT_TRUE(overlap.reset(256, 4));
    EXPECT_EQ(overlap.window()[0], 0.0f);
    EXPECT_NEAR(overlap.window()[128], 2.0f * 0.7071f / 16.0f, 1e-6f);

    const std::vector<float> in = analysistest::sine(1000.0, 44100.0, 0.1);
    std::vector<float> left(in.size()), right(in.size());
    float* inputs[] = { const_cast<float*>(in.data()) };
    float* outputs[] = { left.data(), right.data() };
    overlap.render(inputs, outputs, static_cast<long>(in.size()), 0);
    for (std::size_t i = 1024; i < in.size(); ++i) {
        ASSERT_NEAR(left[i], 2.99994f * in[i - 256], 2e-4f) << i;
        ASSERT_EQ(right[i], left[i]);
    }
    // Only the overlap changed: the window stays and the frames start again from silence.
    ASSERT_TRUE(overlap.reset(256, 2));
    EXPECT_NEAR(overlap.window()[128], 2.0f * 0.7071f / 16.0f, 1e-6f);
    overlap.render(inputs, outputs, 256, 0);
    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR(left[static_cast<std::size_t>(i)], 0.0f, 1e-6f);
}

TEST(SpectralChromagram, ClassesAndKeys)
{
    const struct {
        double hz;
        int cls;
    } classes[] = { { 440.0, 9 }, { 261.63, 0 }, { 16.35, 0 }, { 8.0, 0 }, { 7.0, -1 }, { 0.0, -1 } };
    for (const auto& c : classes)
        EXPECT_EQ(Chromagram::classOf(c.hz), c.cls) << c.hz;

    const struct {
        const char* what;
        float values[12];
        int key;
        bool minor;
    } keys[] = {
        { "C E G", { 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0 }, 0, false },
        { "A C E", { 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0 }, 9, true },
        { "C=1 E=2 G=1", { 1, 0, 0, 0, 2, 0, 0, 1, 0, 0, 0, 0 }, 0, false },
        { "G B D", { 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1 }, 7, false },
    };
    for (const auto& k : keys) {
        Chromagram chroma;
        for (int i = 0; i < 12; ++i)
            chroma[i] = k.values[i];
        bool minor = !k.minor;
        EXPECT_EQ(chroma.key(&minor), k.key) << k.what;
        EXPECT_EQ(minor, k.minor) << k.what;
        EXPECT_EQ(chroma.key(nullptr), (k.key + 3) % 12) << k.what;
    }

    Chromagram flat;
    for (int i = 0; i < 12; ++i)
        flat[i] = 1.0f;
    flat.keepPeaksOnly();
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(flat[i], 0.0f);
    flat.normalize();
    EXPECT_EQ(flat[0], 0.0f);
}

TEST(SpectralChromagram, ATriadFromItsSpectrum)
{
    // C6 E6 G6 through a 2048-point spectrum (high enough for 47 Hz bins at 96 kHz), at three rates.
    for (const double rate : { 44100.0, 48000.0, 96000.0 }) {
        const std::vector<float> x = analysistest::chord({ 84, 88, 91 }, rate, 2048);
        std::vector<float> data(4096);
        for (int i = 0; i < 2048; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / 2048.0);
            data[2 * static_cast<std::size_t>(i)] = static_cast<float>(x[static_cast<std::size_t>(i)] * w);
            data[2 * static_cast<std::size_t>(i) + 1] = 0.0f;
        }
        ASSERT_TRUE(FFT(data.data(), 2048, false));
        std::vector<float> magnitudes(1024);
        for (std::size_t k = 0; k < magnitudes.size(); ++k)
            magnitudes[k] = std::hypot(data[2 * k], data[2 * k + 1]);
        Chromagram chroma;
        // From bin 0: the bins below 7.94 Hz are skipped.
        chroma.fromFFT(magnitudes.data(), 0, 819, static_cast<float>(rate / 2048.0));
        bool minor = true;
        EXPECT_EQ(chroma.key(&minor), 0) << rate;
        EXPECT_FALSE(minor) << rate;
        chroma.fromFFTwithHPS(magnitudes.data(), 1, 819, static_cast<float>(rate / 2048.0));
    }
}

// What the spectral parts and the synthesizers run on the audio thread
// allocates, locks and logs nothing: the transforms, the overlapped frames'
// render and the small filters' processing.
TEST(SpectralFft, AudioThreadPathsAreClean)
{
    PassingOverlap overlap;
    ASSERT_TRUE(overlap.reset(1024, 4));
    std::vector<float> k { 0.3f, -0.2f, 0.1f };
    float gain = 1.0f;
    LatticeFilter lattice;
    lattice.setCoeffs(k.data(), 3, &gain, 2);
    std::vector<float> in = analysistest::sine(440.0, 44100.0, 0.2), left(in.size()), right(in.size());
    std::vector<float> spectrum(2 * 2048, 0.5f);
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        float* inputs[] = { in.data() };
        float* outputs[] = { left.data(), right.data() };
        for (std::size_t at = 0; at + 512 <= in.size(); at += 512)
            overlap.render(inputs, outputs, 512, static_cast<long>(at));
        bool transformed = FFT(spectrum.data(), 2048, false);
        transformed = FFT(spectrum.data(), 2048, true) && transformed;
        EXPECT_TRUE(transformed);
        HalfBand5pole half;
        WarpedLowpass5pole warped;
        HilbertFilter hilbert;
        for (std::size_t i = 0; i + 1 < in.size(); i += 2) {
            left[i] = half.decimate(in[i], in[i + 1]);
            right[i] = static_cast<float>(warped.process(in[i]));
            hilbert.process(in[i]);
        }
        lattice.renderInverse(in.data(), static_cast<long>(in.size()), 1);
        lattice.render(in.data(), static_cast<long>(in.size()), 1);
        float coefficients[8];
        EXPECT_GT(lattice.audio2coeffs(coefficients, 8, in.data(), 1024), 0.0f);
        counts = scope.counts();
    });
    audio.join();
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.lockWaits << " lock waits, "
                                << counts.logCalls << " log calls";
}

} // namespace
