// The three-band equaliser beside the transfer functions of its sections,
// its texts, its curve data and the render path.
#include "../effectparts1/fx1realtime.h"
#include "../effectparts1/fx1rig.h"

#include "soundengine/parts/effects/threebandeq.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>

// A named namespace: the program is built in batches.
namespace threebandeqtest
{

using fx1::Stereo;
using Rig = fx1::Rig<ThreeBandEQ>;
using Complex = std::complex<double>;

struct Settings {
    float lowGain, lowFreq, midGain, midFreq, midQ, highGain, highFreq, output;
};

void apply(Rig& rig, const Settings& s)
{
    const float values[] = { s.lowGain, s.lowFreq, s.midGain, s.midFreq, s.midQ, s.highGain, s.highFreq, s.output };
    for (long i = 0; i < ThreeBandEQ::kParameters; ++i)
        rig.set(i, values[i]);
    rig.part.reset(&rig.stream);
}

// The equaliser's response at `hz`: the state-variable mid band (band +=
// c (D ((x1 + x) a - band) - low), low += c band, y = x + band) and the two
// one-pole shelves on y, each as its rational function of z^-1, in double
// precision from the parameter laws.
Complex modelResponse(const Settings& s, double rate, double hz)
{
    const double pi = 3.14159265358979323846;
    const Complex q = std::polar(1.0, -2.0 * pi * hz / rate);
    Complex mid = 1.0;
    const double a = (std::exp((s.midGain - 0.5) * 15.0 * 0.23) - 1.0) / 2.0;
    if (std::fabs(a) > 0.01) {
        const double damping = (1.75 - 1.7 * s.midQ) * (a >= 0.0 ? 1.0 : 2.0);
        const double f = 40.0 * std::pow(400.0, s.midFreq) / rate;
        const double cosw = std::cos(2.0 * pi * f);
        const double d = 0.5 * (1.0 - cosw) * damping;
        const double c = std::sqrt(d * d + 2.0 * (1.0 - cosw)) - d;
        const Complex band = c * damping * a * (1.0 + q) / ((1.0 - q) + c * damping * q + c * c * q / (1.0 - q));
        mid = 1.0 + band;
    }
    const double betaLow = std::exp((s.lowGain - 0.5) * 15.0 * 0.115);
    const double lowHz = 20.0 * std::pow(50.0, s.lowFreq);
    const double lc = std::min(1.0, 13.0 * lowHz / rate / betaLow);
    const double lg = (betaLow * betaLow - 1.0) / 2.0;
    const double betaHigh = std::exp((s.highGain - 0.5) * 15.0 * 0.115);
    double x = 2000.0 * std::pow(10.0, s.highFreq) / rate;
    x = -2.0 * x * x + 3.14 * x;
    const double hc = std::min(1.0, ((1.0 - betaHigh) * 0.7 * x + betaHigh) * x);
    const double hg = (betaHigh * betaHigh - 1.0) / 2.0;
    const Complex low = lc * lg * (1.0 + q) / (1.0 - (1.0 - lc) * q);
    const Complex high = hc * (1.0 + q) / (1.0 - (1.0 - hc) * q);
    const double output = std::pow(10.0, 2.0 * s.output - 1.0);
    return output * mid * (1.0 + low + hg * (2.0 - high));
}

double modelDb(const Settings& s, double rate, double hz)
{
    return 20.0 * std::log10(std::abs(modelResponse(s, rate, hz)));
}

// The part's gain at `hz`: a sine through it, fitted by least squares over the second half.
double measuredDb(const Settings& s, float rate, double hz)
{
    Rig rig(rate);
    apply(rig, s);
    const std::size_t frames = static_cast<std::size_t>(rate);
    Stereo in(frames);
    const double w = 2.0 * 3.14159265358979323846 * hz / rate;
    for (std::size_t k = 0; k < frames; ++k)
        in.left[k] = in.right[k] = static_cast<float>(0.25 * std::sin(w * static_cast<double>(k)));
    const Stereo out = rig.render(in);
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (std::size_t k = frames / 2; k < frames; ++k) {
        const double sn = std::sin(w * static_cast<double>(k)), cs = std::cos(w * static_cast<double>(k));
        ss += sn * sn;
        cc += cs * cs;
        sc += sn * cs;
        ys += out.left[k] * sn;
        yc += out.left[k] * cs;
        EXPECT_EQ(out.left[k], out.right[k]);
    }
    const double det = ss * cc - sc * sc;
    const double A = (ys * cc - yc * sc) / det, B = (yc * ss - ys * sc) / det;
    return 20.0 * std::log10(std::sqrt(A * A + B * B) / 0.25);
}

TEST(ThreeBandEQPart, DefaultsPassTheInputBitForBit)
{
    Rig rig;
    const Stereo in = fx1::seededNoise(44100, 0.9f, 21);
    const Stereo out = rig.render(in, 333);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
    EXPECT_EQ(rig.part.target(ThreeBandEQ::kOutputGain), 1.0f);
    EXPECT_EQ(rig.part.target(ThreeBandEQ::kMidAmount), 0.0f);
}

TEST(ThreeBandEQPart, MagnitudeAtTwentyProbesFollowsTheSectionFormulas)
{
    const Settings cases[] = {
        { 0.8f, 0.4f, 0.0f, 0.5f, 0.7f, 0.75f, 0.3f, 0.55f }, // low boost, -15 dB mid cut, high boost
        { 0.1f, 0.7f, 1.0f, 0.3f, 0.2f, 0.2f, 0.6f, 0.45f }, // low cut, +15 dB wide mid boost, high cut
        { 0.5f, 0.5f, 0.85f, 0.8f, 1.0f, 1.0f, 1.0f, 0.5f }, // narrow mid, full high shelf at its cap
    };
    for (const Settings& s : cases) {
        for (int p = 0; p < 20; ++p) {
            const double hz = 30.0 * std::pow(600.0, p / 19.0); // 30 Hz .. 18 kHz
            const double model = modelDb(s, 44100.0, hz);
            EXPECT_NEAR(measuredDb(s, 44100.0f, hz), model, 0.05) << hz << " Hz, mid " << s.midGain;
        }
    }
}

TEST(ThreeBandEQPart, CutsAreTwiceAsWideAndTheHighShelfIsCapped)
{
    Rig rig;
    rig.set(ThreeBandEQ::kMidQ, 0.6f);
    rig.set(ThreeBandEQ::kMidGain, 1.0f);
    const float boost = rig.part.target(ThreeBandEQ::kMidDamping);
    rig.set(ThreeBandEQ::kMidGain, 0.0f);
    EXPECT_FLOAT_EQ(rig.part.target(ThreeBandEQ::kMidDamping), 2.0f * boost);
    // The band's own contribution (the response less the dry 1, shelves
    // flat) falls to half its centre value about twice as far out for the cut
    // (the coefficient's own damping term and the warp take a little off).
    const auto halfWidth = [](float midGain) {
        const Settings s { 0.5f, 0.5f, midGain, 0.5f, 0.6f, 0.5f, 0.5f, 0.5f };
        const double centre = 40.0 * std::pow(400.0, 0.5);
        const double top = std::abs(modelResponse(s, 44100.0, centre) - 1.0);
        double ratio = 1.0;
        while (std::abs(modelResponse(s, 44100.0, centre * ratio) - 1.0) > top / 2.0)
            ratio *= 1.0005;
        return std::log(ratio);
    };
    const double widthRatio = halfWidth(0.0f) / halfWidth(1.0f);
    EXPECT_GT(widthRatio, 1.7);
    EXPECT_LT(widthRatio, 2.2);

    rig.set(ThreeBandEQ::kHighFreq, 1.0f); // 20 kHz at 44.1 kHz
    EXPECT_EQ(rig.part.target(ThreeBandEQ::kHighCoeff), 1.0f);
    rig.set(ThreeBandEQ::kHighFreq, 0.3f);
    EXPECT_LT(rig.part.target(ThreeBandEQ::kHighCoeff), 1.0f);
}

TEST(ThreeBandEQPart, MidQTexts)
{
    Rig rig;
    const qkParameterType* q = rig.part.getParameterInfo(ThreeBandEQ::kMidQ)->type;
    char text[kParameterTextSize] = {};
    const std::pair<float, const char*> shown[] = { { 0.0f, "0.50" }, { 0.5f, "0.95" }, { 1.0f, "10.00" } };
    for (const auto& [value, expected] : shown) {
        q->value2string(text, value);
        EXPECT_STREQ(text, expected) << value;
    }
    EXPECT_EQ(q->string2value("0.2", 0.3f), 0.0f);
    EXPECT_EQ(q->string2value("25", 0.3f), 1.0f);
    EXPECT_NEAR(q->string2value("2", 0.3f), 1.5f / 1.9f, 1e-6f);
    EXPECT_EQ(q->string2value("wide", 0.3f), 0.3f);
    EXPECT_EQ(rig.text(ThreeBandEQ::kLowGain), "0.0");
    rig.set(ThreeBandEQ::kMidGain, 0.0f);
    EXPECT_EQ(rig.text(ThreeBandEQ::kMidGain), "-15.0");
}

std::int32_t countOf(Rig& rig)
{
    const std::vector<char> bytes = rig.data(ThreeBandEQ::kPointCountId);
    std::int32_t n = -1;
    if (bytes.size() == sizeof n)
        std::memcpy(&n, bytes.data(), sizeof n);
    return n;
}

TEST(ThreeBandEQPart, CurveDataCountsAreBoundedAndAnswersAreTheCallersOwn)
{
    Rig rig;
    EXPECT_EQ(countOf(rig), 512);
    for (const std::int32_t bad : { 0, 1, 513, 1000000, -5 }) {
        EXPECT_FALSE(rig.part.setData(ThreeBandEQ::kPointCountId, &bad, sizeof bad)) << bad;
        EXPECT_EQ(countOf(rig), 512) << bad;
    }
    const std::int32_t two = 2;
    EXPECT_FALSE(rig.part.setData(ThreeBandEQ::kPointCountId, &two, 2)); // short block
    EXPECT_FALSE(rig.part.setData(ThreeBandEQ::kPointCountId, nullptr, 4));
    EXPECT_FALSE(rig.part.setData(ThreeBandEQ::kCurveId, &two, sizeof two));
    EXPECT_TRUE(rig.part.setData(ThreeBandEQ::kPointCountId, &two, sizeof two));
    EXPECT_EQ(rig.data(ThreeBandEQ::kCurveId).size(), 4u);

    const std::int32_t n = 101;
    ASSERT_TRUE(rig.part.setData(ThreeBandEQ::kPointCountId, &n, sizeof n));
    EXPECT_EQ(rig.data(ThreeBandEQ::kCurveId).size(), 400u);
    // The defaults draw a flat curve.
    long size = 0;
    const float* flat = reinterpret_cast<const float*>(rig.part.getData(ThreeBandEQ::kCurveId, size));
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(flat[i], 0.0f) << i;
    // The shelves add twice their half gains beyond their transitions; a mid cut dips near its centre.
    rig.set(ThreeBandEQ::kLowGain, 1.0f);
    rig.set(ThreeBandEQ::kHighGain, 0.0f);
    const float* curve = reinterpret_cast<const float*>(rig.part.getData(ThreeBandEQ::kCurveId, size));
    EXPECT_EQ(curve[0], 15.0f);
    // Point 100 is the 27th step of the high transition at 73: s = 1 - 81/100.
    EXPECT_NEAR(curve[100], (2.0f - 0.19f * 0.19f) * -7.5f, 1e-4f);
    rig.set(ThreeBandEQ::kMidGain, 0.0f);
    curve = reinterpret_cast<const float*>(rig.part.getData(ThreeBandEQ::kCurveId, size));
    const int centre = static_cast<int>((0.867f * 0.5f + 0.1f) * 100.0f);
    EXPECT_LT(curve[centre], -10.0f);
    EXPECT_LT(curve[0], 15.0f);
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(std::isfinite(curve[i])) << i;

    const std::vector<char> marks = rig.data(ThreeBandEQ::kMarksId);
    ASSERT_EQ(marks.size(), 24u);
    float m[6];
    std::memcpy(m, marks.data(), sizeof m);
    const float expected[6] = { 0.0f, 57.0f, 10.0f, 97.0f, 67.0f, 100.0f };
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(m[k], expected[k]) << k;
    EXPECT_TRUE(rig.data(99).empty());

    // Another thread's curve lands in its own buffer, never in the one this thread read.
    const float before = curve[centre];
    const char* theirs = nullptr;
    std::thread editor([&] {
        long s = 0;
        rig.set(ThreeBandEQ::kMidGain, 1.0f);
        theirs = rig.part.getData(ThreeBandEQ::kCurveId, s);
    });
    editor.join();
    EXPECT_NE(theirs, reinterpret_cast<const char*>(curve));
    EXPECT_EQ(curve[centre], before);
}

TEST(ThreeBandEQPart, ChangesGlideAndEveryRateStaysFinite)
{
    Rig rig;
    Stereo in(44100, 0.5f);
    (void)rig.render(Stereo(4096, 0.5f));
    rig.set(ThreeBandEQ::kOutput, 1.0f); // +20 dB
    const Stereo out = rig.render(in);
    EXPECT_GT(out.left[1], 0.5f);
    EXPECT_LT(out.left[1], 1.0f); // not a jump
    EXPECT_NEAR(out.left.back(), 5.0f, 1e-3f);
    EXPECT_FALSE(rig.part.gliding());

    const Settings extreme { 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f };
    for (const float rate : { 8000.0f, 192000.0f }) {
        Rig r(rate);
        apply(r, extreme);
        Stereo o = r.render(fx1::seededNoise(static_cast<std::size_t>(rate), 1.0f, 3), 1024);
        EXPECT_TRUE(fx1::allFinite(o)) << rate;
        // Swept back and forth while rendering: every value glides, nothing runs away.
        for (int sweep = 0; sweep < 20; ++sweep) {
            for (long i = 0; i < ThreeBandEQ::kParameters; ++i)
                r.set(i, sweep % 2 ? 0.0f : 1.0f);
            o = r.render(fx1::seededNoise(4096, 1.0f, static_cast<std::uint32_t>(sweep)), 2048);
            ASSERT_TRUE(fx1::allFinite(o)) << rate << " " << sweep;
        }
        float peak = 0.0f;
        for (const float v : o.left)
            peak = std::max(peak, std::fabs(v));
        EXPECT_LT(peak, 1000.0f) << rate; // +35 dB at most on full-scale noise
    }
    // At 8 kHz a -15 dB low shelf at 1 kHz would take its one-pole to 3.9
    // (unstable) and a 20 kHz high corner lies above the Nyquist frequency:
    // both are held in range, and the mid band below 0.45 of the rate.
    {
        Rig low(8000.0f);
        apply(low, Settings { 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.5f });
        EXPECT_EQ(low.part.target(ThreeBandEQ::kLowCoeff), 1.0f);
        EXPECT_GT(low.part.target(ThreeBandEQ::kHighCoeff), 0.0f);
        EXPECT_LE(low.part.target(ThreeBandEQ::kHighCoeff), 1.0f);
        const Stereo o = low.render(fx1::seededNoise(16000, 1.0f, 12));
        float peak = 0.0f;
        for (const float v : o.left)
            peak = std::max(peak, std::fabs(v));
        EXPECT_TRUE(fx1::allFinite(o));
        EXPECT_LT(peak, 100.0f);
    }
    rig.set(ThreeBandEQ::kLowGain, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(rig.part.getParameter(ThreeBandEQ::kLowGain), 0.5f);

    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    Stereo io = fx1::seededNoise(512, 0.5f, 9);
    const ulvo::RealtimeScope::Counts counts = fx1::countSilentTailBlocks(rig, io, [&rig](int block) {
        if (block == 50)
            rig.part.setParameter(ThreeBandEQ::kMidGain, 0.9f);
        if (block == 160)
            rig.part.setParameter(ThreeBandEQ::kHighGain, 0.1f);
    });
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(counts.logCalls, 0u);
}

} // namespace threebandeqtest
