#include "playback/mixer/crossfader.h"
#include "playback/mixer/fadercurves.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <complex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr float kRate = 48000.0f;
constexpr int kBlock = 512;
// 0.2 s: both test frequencies make whole cycles in it.
constexpr int kWindow = 9600;
constexpr double kFreqA = 500.0;
constexpr double kFreqB = 2000.0;
constexpr double kPi = 3.14159265358979323846;

struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(int n)
        : l(static_cast<std::size_t>(n))
        , r(static_cast<std::size_t>(n))
    {
    }
};

// A block of a sine at `freq` from frame `start`; `sign` flips the right channel.
void sine(Stereo& s, double freq, long start, float gain = 0.5f, float rightSign = 1.0f)
{
    for (std::size_t i = 0; i < s.l.size(); ++i) {
        const float v = gain
            * static_cast<float>(
                std::sin(2.0 * kPi * freq * static_cast<double>(start + static_cast<long>(i)) / kRate));
        s.l[i] = v;
        s.r[i] = rightSign * v;
    }
}

// The magnitude of one frequency in the window (a single DFT bin).
double magnitude(const std::vector<float>& x, double freq)
{
    std::complex<double> sum;
    for (std::size_t i = 0; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * std::polar(1.0, -2.0 * kPi * freq * static_cast<double>(i) / kRate);
    return std::abs(sum) / static_cast<double>(x.size());
}

struct Render {
    std::vector<float> left;
    std::vector<float> right;
    bool finite = true;
};

// Renders A (kFreqA) and B (kFreqB) through the crossfader for a second and
// keeps the last window.
Render render(Crossfader& xf, int blocks = 94, float rightSignA = 1.0f, bool antiPhaseB = false, float gainA = 0.5f,
    float gainB = 0.5f)
{
    Stereo a(kBlock), b(kBlock), out(kBlock);
    Render result;
    for (int n = 0; n < blocks; ++n) {
        const long start = static_cast<long>(n) * kBlock;
        sine(a, kFreqA, start, gainA, rightSignA);
        if (antiPhaseB) {
            sine(b, kFreqA, start, -gainA, -rightSignA);
        } else {
            sine(b, kFreqB, start, gainB);
        }
        std::fill(out.l.begin(), out.l.end(), 0.0f);
        std::fill(out.r.begin(), out.r.end(), 0.0f);
        float* pa[2] = { a.l.data(), a.r.data() };
        float* pb[2] = { b.l.data(), b.r.data() };
        float* po[2] = { out.l.data(), out.r.data() };
        xf.process(pa, pb, po, kBlock, -1.0f, 1.0f / 24000.0f, false);
        for (int i = 0; i < kBlock; ++i) {
            if (!std::isfinite(out.l[static_cast<std::size_t>(i)])
                || !std::isfinite(out.r[static_cast<std::size_t>(i)]))
                result.finite = false;
        }
        result.left.insert(result.left.end(), out.l.begin(), out.l.end());
        result.right.insert(result.right.end(), out.r.begin(), out.r.end());
    }
    result.left.erase(result.left.begin(), result.left.end() - kWindow);
    result.right.erase(result.right.begin(), result.right.end() - kWindow);
    return result;
}

std::unique_ptr<Crossfader> fader(int algorithm, float a, bool inverted = false)
{
    auto xf = std::make_unique<Crossfader>();
    xf->init(kRate, kBlock);
    xf->setCrossfaderAlgorithmInverted(inverted);
    xf->setCrossfade(a, 1.0f - a);
    xf->setAlgorithm(algorithm);
    return xf;
}

const char* const kNames[] = { "standard", "high/low", "band-pass", "strong morph", "gentle morph", "cut slow",
    "cut syncopated", "cut fast", "duck", "band duck", "halo", "fast bass", "hardware table" };

TEST(Crossfader, EachCurveGivesTheExpectedSideAtBothEndsAndBothInTheMiddle)
{
    struct Row {
        float a;
        bool inverted;
        // 'A', 'B' or 'both'
        char side;
    };
    const Row rows[] = { { 1.0f, false, 'A' }, { 0.0f, false, 'B' }, { 0.5f, false, '2' }, { 1.0f, true, 'B' },
        { 0.0f, true, 'A' } };
    for (int algorithm = 0; algorithm < Crossfader::kAlgorithmCount; ++algorithm) {
        // The standard, fast-bass and hardware-table curves ignore inversion.
        const bool ignoresInversion = algorithm == 0 || algorithm == 11 || algorithm == 12;
        for (const Row& row : rows) {
            SCOPED_TRACE(
                std::string(kNames[algorithm]) + " at a=" + std::to_string(row.a) + (row.inverted ? " inverted" : ""));
            auto xf = fader(algorithm, row.a, row.inverted);
            const Render r = render(*xf);
            ASSERT_TRUE(r.finite);
            const double atA = magnitude(r.left, kFreqA);
            const double atB = magnitude(r.left, kFreqB);
            char expected = row.side;
            if (row.inverted && ignoresInversion)
                expected = expected == 'A' ? 'B' : 'A';
            if (expected == 'A') {
                EXPECT_GT(atA, 10.0 * atB) << atA << " " << atB;
            } else if (expected == 'B') {
                EXPECT_GT(atB, 10.0 * atA) << atA << " " << atB;
            } else {
                EXPECT_GT(atA + atB, 0.01) << atA << " " << atB;
            }
        }
    }
}

TEST(Crossfader, SilenceAndAntiPhaseInputNeverGiveNaN)
{
    for (int algorithm = 0; algorithm < Crossfader::kAlgorithmCount; ++algorithm) {
        for (const float a : { 0.0f, 0.3f, 0.5f, 1.0f }) {
            SCOPED_TRACE(std::string(kNames[algorithm]) + " at a=" + std::to_string(a));
            auto silent = fader(algorithm, a);
            EXPECT_TRUE(render(*silent, 20, 1.0f, false, 0.0f, 0.0f).finite);
            auto antiPhase = fader(algorithm, a);
            EXPECT_TRUE(render(*antiPhase, 20, -1.0f, true).finite);
        }
    }
}

TEST(Crossfader, HighLowAndBandPassPassASideUnchangedOnceSettled)
{
    for (const int algorithm : { 1, 2 }) {
        SCOPED_TRACE(kNames[algorithm]);
        auto xf = fader(algorithm, 1.0f);
        xf->setCrossfade(1.0f, 0.0f);
        Stereo a(kBlock), b(kBlock), out(kBlock);
        float worst = 0.0f;
        for (int n = 0; n < 40; ++n) {
            sine(a, kFreqA, static_cast<long>(n) * kBlock);
            sine(b, kFreqB, static_cast<long>(n) * kBlock);
            std::fill(out.l.begin(), out.l.end(), 0.0f);
            std::fill(out.r.begin(), out.r.end(), 0.0f);
            float* pa[2] = { a.l.data(), a.r.data() };
            float* pb[2] = { b.l.data(), b.r.data() };
            float* po[2] = { out.l.data(), out.r.data() };
            xf->process(pa, pb, po, kBlock, -1.0f, 0.0f, false);
            if (n >= 30) {
                for (int i = 0; i < kBlock; ++i)
                    worst = std::max(
                        worst, std::fabs(out.l[static_cast<std::size_t>(i)] - a.l[static_cast<std::size_t>(i)]));
            }
        }
        EXPECT_LT(worst, 1e-5f);
    }
}

TEST(Crossfader, Setters)
{
    struct Row {
        const char* what;
        int algorithm;
        float curve; // < 0: not set
        float a;
        float left;
    };
    const Row rows[] = {
        { "standard at the default end, a = 0.5", 0, -1.0f, 0.5f, 1.0f },
        { "standard at the default end, a = 0.26", 0, -1.0f, 0.26f, 0.5f },
        { "standard at the default end, a = 0.02", 0, -1.0f, 0.02f, 0.0f },
        { "standard at the default end, a = 0", 0, -1.0f, 0.0f, 0.0f },
        { "standard cut, a = 0.0201", 0, 1.0f, 0.0201f, 1.0f },
        { "standard cut, a = 0.02", 0, 1.0f, 0.02f, 0.0f },
        { "standard cut, a = 0.5", 0, 1.0f, 0.5f, 1.0f },
        { "duck reports the fade", 8, -1.0f, 0.3f, 0.3f },
        { "halo reports the fade", 10, 1.0f, 0.7f, 0.7f },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Crossfader xf;
        xf.init(kRate, kBlock);
        xf.setAlgorithm(row.algorithm);
        if (row.curve >= 0.0f)
            xf.setCurve(row.curve);
        xf.setCrossfade(row.a, 1.0f - row.a);
        EXPECT_NEAR(xf.getVolumeLeft(), row.left, 1e-3f);
        EXPECT_FLOAT_EQ(xf.getFadeA(), row.a);
    }

    Crossfader xf;
    for (const int index : { 13, -1, 0 }) {
        xf.setAlgorithm(index);
        EXPECT_EQ(xf.algorithm(), 0) << index;
    }
    xf.setAlgorithm(5);
    EXPECT_EQ(xf.algorithm(), 5);
    xf.setAlgorithm(12);
    EXPECT_EQ(xf.algorithm(), 12);
}

TEST(Crossfader, WithNoChannelAssignedItAddsNothingAndItsInputsAreConsumed)
{
    Crossfader xf;
    xf.init(kRate, kBlock);
    xf.setCrossfade(0.5f, 0.5f);
    Stereo channel(kBlock), side(kBlock);
    sine(channel, kFreqA, 0);
    sine(side, kFreqB, 0);
    const std::vector<float> before = channel.l;
    float* pc[2] = { channel.l.data(), channel.r.data() };
    long status = 0;
    {
        ulvo::RealtimeScope scope;
        xf.audio(2, pc, 2, pc, kBlock, status, 0);
        EXPECT_TRUE(scope.counts().clean());
    }
    EXPECT_EQ(channel.l, before);

    // A delivery to the left side is added once, then consumed.
    float* ps[2] = { side.l.data(), side.r.data() };
    xf.sidechainAudio(2, ps, kBlock, 0, status, 0);
    for (int n = 0; n < 3; ++n)
        xf.audio(2, pc, 2, pc, kBlock, status, 0);
    EXPECT_GT(magnitude(channel.l, kFreqB), 0.05);
    EXPECT_FALSE(xf.received(0));
}

} // namespace

namespace
{

double decibels(float gain)
{
    return 20.0 * std::log10(static_cast<double>(gain));
}

TEST(FaderCurveTable, TheCrossfaderCurvesHaveTheirFixedShape)
{
    const djfx::FaderCurveTable& table = djfx::FaderCurveTable::crossfader();
    struct Row {
        int curve;
        double at3, at16, at32, at64, at96;
        int firstUnity;
    };
    const Row rows[] = {
        { 0, -80.0, -39.3, -19.6, -5.9, -2.0, 127 },
        { 1, -78.1, -36.2, -17.3, -4.6, -1.1, 117 },
        { 4, -74.4, -28.7, -12.1, -2.4, -0.4, 109 },
        { 8, -69.4, -18.6, -5.3, 0.0, 0.0, 60 },
        { 12, -34.4, -9.0, -2.3, 0.0, 0.0, 54 },
        { 15, -8.1, -1.8, -0.1, 0.0, 0.0, 37 },
        { 16, 0.0, 0.0, 0.0, 0.0, 0.0, 3 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.curve);
        const int points[] = { 3, 16, 32, 64, 96 };
        const double expected[] = { row.at3, row.at16, row.at32, row.at64, row.at96 };
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(decibels(table.point(row.curve, points[i])), expected[i], 0.05) << points[i];
        EXPECT_EQ(table.point(row.curve, row.firstUnity), 1.0f);
        EXPECT_LT(table.point(row.curve, row.firstUnity - 1), 1.0f);
    }
    for (int c = 0; c < djfx::FaderCurveTable::kCurves; ++c) {
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(table.point(c, p), 0.0f) << c;
        for (int p = 1; p < djfx::FaderCurveTable::kPoints; ++p)
            EXPECT_GE(table.point(c, p), table.point(c, p - 1)) << c << " " << p;
        EXPECT_EQ(table.point(c, 127), 1.0f) << c;
    }
    EXPECT_NEAR(decibels(table.point(0, 5)), -62.5, 0.01);
    // Curve 16 (curve position 1) cuts: silent below 2.5/127, unity above.
    EXPECT_EQ(table.lookup(1.0f, 2.4f / 127.0f), 0.0f);
    EXPECT_EQ(table.lookup(1.0f, 2.6f / 127.0f), 1.0f);
}

TEST(FaderCurveTable, TheKernelGlidesEachSideToItsTableGainAndAdds)
{
    djfx::Crossfader kernel;
    kernel.setSampleRate(48000.0f);
    kernel.setFaderPosition(0.0f);
    EXPECT_EQ(kernel.getVolumeTargetLeft(), 0.0f);
    EXPECT_EQ(kernel.getVolumeTargetRight(), 1.0f);
    kernel.setFaderPosition(0.5f);
    EXPECT_NEAR(decibels(kernel.getVolumeTargetLeft()), -5.9, 0.05) << "curve 0, point 64";
    EXPECT_EQ(kernel.getVolumeTargetLeft(), kernel.getVolumeTargetRight());
    std::vector<float> a(4096, 1.0f), b(4096, 0.5f), l(4096, 0.25f), r(4096, 0.25f);
    float* pa[2] = { a.data(), a.data() };
    float* pb[2] = { b.data(), b.data() };
    float* out[2] = { l.data(), r.data() };
    kernel.process(pa, pb, out, 4096);
    const float gain = kernel.getVolumeTargetLeft();
    EXPECT_NEAR(l[4095], 0.25f + gain * 1.5f, 1e-4f) << "glided there, added to what was in the output";
    EXPECT_LT(l[0], l[100]) << "it glides from silence";
    kernel.process(pa, pb, out, 0);
}

// The rate given by init on a control thread reaches the hardware table's
// glide at the next block: at twice the rate the glide takes twice the frames.
TEST(Crossfader, TheHardwareTableGlidesAtTheRateItWasGiven)
{
    const auto framesToNinetyPercent = [](float rate) {
        auto xf = std::make_unique<Crossfader>();
        std::thread control([&] {
            xf->init(rate, kBlock);
            xf->setCrossfade(0.5f, 0.5f);
            xf->setAlgorithm(12);
        });
        control.join();
        std::vector<float> one(kBlock, 1.0f), l(kBlock), r(kBlock);
        float* pa[2] = { one.data(), one.data() };
        float* po[2] = { l.data(), r.data() };
        std::vector<float> trace;
        for (int n = 0; n < 200; ++n) {
            std::fill(l.begin(), l.end(), 0.0f);
            std::fill(r.begin(), r.end(), 0.0f);
            xf->process(pa, pa, po, kBlock, -1.0f, 1.0f / 24000.0f, false);
            trace.insert(trace.end(), l.begin(), l.end());
        }
        const float settled = trace.back();
        const auto at = std::find_if(trace.begin(), trace.end(), [&](float v) { return v >= 0.9f * settled; });
        return static_cast<double>(at - trace.begin());
    };
    const double at48 = framesToNinetyPercent(48000.0f);
    const double at96 = framesToNinetyPercent(96000.0f);
    EXPECT_GT(at48, 10.0);
    EXPECT_NEAR(at96 / at48, 2.0, 0.2) << at48 << " " << at96;
}

TEST(FaderCurveTable, TheSmootherStopsWithinItsThreshold)
{
    djfx::ValueSmoother s;
    EXPECT_TRUE(s.isAtTarget());
    s.setSampleRate(48000.0f);
    s.setTarget(1.0f);
    EXPECT_FALSE(s.isAtTarget());
    int steps = 0;
    while (!s.isAtTarget() && steps < 100000) {
        s.smooth();
        ++steps;
    }
    EXPECT_EQ(s.getValue(), 1.0f);
    // 2 ms at 48 kHz is 96 steps of time constant; 1 % is left after about 4.6 of them.
    EXPECT_NEAR(steps, 96.0 * std::log(100.0), 10.0);
    s.setTarget(1.0f + 1e-9f);
    EXPECT_TRUE(s.isAtTarget()) << "within twice the float spacing";
    s.reset(0.25f);
    EXPECT_EQ(s.getValue(), 0.25f);
    EXPECT_TRUE(s.isAtTarget());
}

} // namespace
