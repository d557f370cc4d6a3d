// The amplifier simulator part: its chain beside a double model, mono and
// stereo feeding, Drive 0, the cabinet models and their voicing records,
// 'Zqzz', the comb delays and bad values.
#include "../effectparts1/fx1realtime.h"
#include "../effectparts1/fx1rig.h"
#include "renderwhilehostmoves.h"

#include "soundengine/parts/effects/ampsimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// A named namespace: the program is built in batches.
namespace ampsimulatortest
{

using fx1::Stereo;
using Rig = fx1::Rig<AmpSimulator>;

// The mono chain in double precision, with settled parameters (no glides
// but the bias's), written from the amplifier's description.
class MonoModel
{
public:
    MonoModel(const AmpSimulator& p, double rate)
        : R(rate)
    {
        const auto v = [&p](long i) { return static_cast<double>(p.getParameter(i)); };
        const double s = v(AmpSimulator::kSoftClip), d = v(AmpSimulator::kDrive);
        const double x = (2 * s - s * s) * d, y = (1 - 0.5 * s) * d;
        drive = 16 * x * x + 0.25;
        gain3 = 8 * y * y + 0.5;
        curve3 = 0.083333 * y;
        clip = y > 0.01;
        kD = onePole((18000 * (1 - x) * (1 - x) + 4000) / R);
        compensation = drive > 4 ? 1 : 16 / (drive * drive);
        top = 8 * v(AmpSimulator::kTopBoost) * v(AmpSimulator::kTopBoost);
        biasT = 0.9 * v(AmpSimulator::kBias) + 0.1;
        const double fbv = v(AmpSimulator::kFeedback);
        feedback = 0.01 * fbv * fbv * fbv;
        const double b = v(AmpSimulator::kBass);
        bassGain = b > 0.5 ? 4 * b * b - 1 : -1;
        kB = onePole((b > 0.5 ? 150 : 1000 * (0.5 - b) * (0.5 - b) + 20) / R);
        midGain = 4 * v(AmpSimulator::kMid) * v(AmpSimulator::kMid) - 1;
        fM = svf(250 * std::pow(16.0, v(AmpSimulator::kMidFreq)) / R, 1);
        fT = svf((5000 * v(AmpSimulator::kTreble) * v(AmpSimulator::kTreble) + 2000) / R, 1);
        out = std::exp((v(AmpSimulator::kOutput) - 0.5) * 2.7726) * v(AmpSimulator::kTrim) * 0.087;
        fLow = onePole((1000 * v(AmpSimulator::kLowF) * v(AmpSimulator::kLowF) + 20) / R);
        qLow = 2 - 1.8 * v(AmpSimulator::kLowQ);
        fMid = onePole((6000 * v(AmpSimulator::kMidF) * v(AmpSimulator::kMidF) + 100) / R);
        qMid = 2 - 1.8 * v(AmpSimulator::kMidQ);
        gMid = 8 * v(AmpSimulator::kMidG) * v(AmpSimulator::kMidG) - 2;
        gShelf = 8 * v(AmpSimulator::kMidShelf) * v(AmpSimulator::kMidShelf) - 2;
        combMix = v(AmpSimulator::kCombMix) - 0.5;
        qHigh = 1 - 0.8 * v(AmpSimulator::kHighQ);
        fHigh = svf((18000 * v(AmpSimulator::kHighF) * v(AmpSimulator::kHighF) + 2000) / R, qHigh);
        const double c1 = 1 - v(AmpSimulator::kComb1);
        const double L = 0.01 * R * c1 * c1, L2 = L * (1 - v(AmpSimulator::kComb2));
        d1 = L > 1.5 ? static_cast<int>(L + 0.5) : 1;
        d2 = L2 > 1.5 ? static_cast<int>(L2 + 0.5) : 1;
        delay = R / 220;
        k60 = onePole(60 / R);
        k5500 = onePole(5500 / R);
        dezip = 32 / R; // the rig allows blocks of 1024, which 32 / R does not overshoot
    }

    // One frame of the summed input: the output of both channels.
    double frame(double u)
    {
        bias += (biasT - bias) * dezip * 0.1;
        const double fb = pastOutput(delay) * feedback;
        u += fb;
        double a = u * drive - bias * (s1 + 2) + s1;
        double c = std::clamp(a, -2.0, 2.0);
        const double y1 = c - 0.083333 * c * c * c - s1;
        s1 += k60 * y1;
        lp1 += (y1 - lp1) * kD;
        svfStep(lp1, k5500, 1, presence);
        a = (presence[0] * top + lp1) * drive - 0.5;
        c = std::clamp(a, -2.0, 2.0);
        const double y2 = c - 0.083333 * c * c * c - s2;
        s2 += k60 * y2;
        lp2 += (y2 - lp2) * kD;
        a = compensation * gain3 * lp2;
        c = clip ? std::clamp(a, -2.0, 2.0) : a;
        const double z = c - curve3 * c * c * c;
        dc += (z - dc) * k60;
        const double t = z - dc + 1e-8;
        bassLow += (t - bassLow) * kB;
        svfStep(t, fM, 1, toneMid);
        svfStep(t + bassGain * bassLow + midGain * toneMid[0], fT, 1, treble);
        const double o = treble[1];
        const double h = svfStep(o, fMid, qMid, cabMid);
        combs.push_back(h);
        const double x = o + gMid * cabMid[0] + gShelf * h + combMix * (pastComb(d1) + pastComb(d2));
        svfStep(x + previousX, fHigh, qHigh, highCut);
        previousX = x;
        const double w = svfStep(highCut[1], fLow, qLow, lowCut);
        outputs.push_back(w);
        return out * w;
    }

private:
    static double onePole(double f) { return ((f * f - f) * 17.7 + 2 * M_PI) * f; }
    static double svf(double f, double q)
    {
        const double k = 1 - std::cos(2 * M_PI * f), h = 0.5 * k * q;
        return std::sqrt(h * h + 2 * k) - h;
    }
    // state {band, low}; answers the high output.
    static double svfStep(double i, double f, double q, double* state)
    {
        const double high = i - q * state[0] - state[1];
        state[0] += f * high;
        state[1] += f * state[0];
        return high;
    }
    double pastComb(int d) const
    {
        const auto n = static_cast<long>(combs.size()) - 1 - d;
        return n >= 0 ? combs[static_cast<std::size_t>(n)] : 0.0;
    }
    // The chain output `d` frames ago (fractional, linear).
    double pastOutput(double d) const
    {
        const auto whole = static_cast<long>(d);
        const double f = d - static_cast<double>(whole);
        const auto at = [&](long k) {
            const long n = static_cast<long>(outputs.size()) - k;
            return n >= 0 ? outputs[static_cast<std::size_t>(n)] : 0.0;
        };
        return at(whole) + (at(whole + 1) - at(whole)) * f;
    }

    double R;
    double drive, gain3, curve3, kD, compensation, top, biasT, feedback, bassGain, kB, midGain, fM, fT, out;
    double fLow, qLow, fMid, qMid, gMid, gShelf, combMix, qHigh, fHigh, delay, k60, k5500, dezip;
    int d1, d2;
    bool clip;
    double bias = 0.1, s1 = -0.97014, s2 = -0.48958, lp1 = 0, lp2 = 0, dc = 0, bassLow = 0, previousX = 0;
    double presence[2] {}, toneMid[2] {}, treble[2] {}, cabMid[2] {}, highCut[2] {}, lowCut[2] {};
    std::vector<double> combs, outputs;
};

float peak(const std::vector<float>& v, std::size_t from = 0)
{
    float p = 0.0f;
    for (std::size_t i = from; i < v.size(); ++i)
        p = std::max(p, std::fabs(v[i]));
    return p;
}

TEST(AmpSimulatorPart, MonoChainFollowsTheDoubleModel)
{
    struct Setting {
        float drive, softClip, feedback, model, bass;
    };
    for (const Setting& set : { Setting { 0.0f, 0.0f, 0.0f, 0.1f, 0.5f }, Setting { 0.4f, 0.3f, 0.6f, 0.3f, 0.8f },
             Setting { 0.9f, 1.0f, 1.0f, 0.8f, 0.2f }, Setting { 0.6f, 0.5f, 0.0f, 1.0f, 0.5f } }) {
        Rig rig;
        rig.set(AmpSimulator::kDrive, set.drive);
        rig.set(AmpSimulator::kSoftClip, set.softClip);
        rig.set(AmpSimulator::kFeedback, set.feedback);
        rig.set(AmpSimulator::kCabModel, set.model);
        rig.set(AmpSimulator::kBass, set.bass);
        rig.set(AmpSimulator::kTopBoost, 0.5f);
        rig.set(AmpSimulator::kBias, 0.4f);
        rig.part.reset(&rig.stream);
        MonoModel model(rig.part, 44100.0);
        const Stereo in = fx1::seededNoise(8192, 0.4f, 11);
        const Stereo out = rig.render(in);
        double worst = 0.0, largest = 0.0;
        for (std::size_t i = 0; i < in.left.size(); ++i) {
            const double expected = model.frame(static_cast<double>(in.left[i]) + in.right[i]);
            worst = std::max(worst, std::fabs(expected - out.left[i]));
            largest = std::max(largest, std::fabs(expected));
            ASSERT_EQ(out.left[i], out.right[i]);
        }
        EXPECT_GT(largest, 0.01) << set.drive;
        EXPECT_LT(worst, 1e-4 * largest) << set.drive << " " << set.model;
    }
}

TEST(AmpSimulatorPart, MonoSumsBothInputsAndStereoFeedsEachChainTwice)
{
    const Stereo noise = fx1::seededNoise(4096, 0.3f, 12);
    Stereo leftOnly = noise, rightOnly = noise, both = noise;
    std::fill(leftOnly.right.begin(), leftOnly.right.end(), 0.0f);
    std::fill(rightOnly.left.begin(), rightOnly.left.end(), 0.0f);
    for (std::size_t i = 0; i < both.left.size(); ++i) {
        both.right[i] = both.left[i] = 0.5f * noise.left[i];
        rightOnly.right[i] = noise.left[i];
    }
    const auto mono = [](const Stereo& in) {
        Rig rig;
        rig.set(AmpSimulator::kDrive, 0.5f);
        return rig.render(in);
    };
    const Stereo a = mono(leftOnly), b = mono(rightOnly), c = mono(both);
    for (std::size_t i = 0; i < a.left.size(); ++i) {
        ASSERT_EQ(a.left[i], a.right[i]);
        ASSERT_NEAR(a.left[i], b.left[i], 1e-6f);
        ASSERT_NEAR(a.left[i], c.left[i], 1e-6f);
    }
    // Stereo: each chain is fed twice its own input, and the two stay apart.
    Rig stereo;
    stereo.set(AmpSimulator::kDrive, 0.5f);
    stereo.set(AmpSimulator::kStereo, 1.0f);
    const Stereo s = stereo.render(both);
    const Stereo apart = [&] {
        Rig r;
        r.set(AmpSimulator::kDrive, 0.5f);
        r.set(AmpSimulator::kStereo, 1.0f);
        return r.render(leftOnly);
    }();
    for (std::size_t i = 0; i < s.left.size(); ++i) {
        ASSERT_NEAR(s.left[i], c.left[i], 1e-6f); // 2 x half = the mono sum
        ASSERT_NEAR(s.right[i], c.right[i], 1e-6f);
    }
    EXPECT_GT(peak(apart.left, 2048), 10.0f * peak(apart.right, 2048));
}

TEST(AmpSimulatorPart, DriveZeroRunsNearlyLinear)
{
    Rig rig;
    EXPECT_FALSE(rig.part.clipMask());
    EXPECT_FLOAT_EQ(rig.part.compensation(), 256.0f);
    // Twice the input gives about twice the output.
    const Stereo small = fx1::seededNoise(8192, 0.01f, 13);
    Stereo twice = small;
    for (std::size_t i = 0; i < twice.left.size(); ++i) {
        twice.left[i] *= 2.0f;
        twice.right[i] *= 2.0f;
    }
    const Stereo a = rig.render(small);
    Rig other;
    const Stereo b = other.render(twice);
    const float ratio = peak(b.left, 4096) / peak(a.left, 4096);
    EXPECT_NEAR(ratio, 2.0f, 0.1f);
    rig.set(AmpSimulator::kDrive, 0.5f);
    EXPECT_TRUE(rig.part.clipMask());
}

TEST(AmpSimulatorPart, CabinetModelsWriteTheirVoicingAndEditsStand)
{
    Rig rig;
    rig.set(AmpSimulator::kCabModel, 1.0f); // Radio
    EXPECT_EQ(rig.text(AmpSimulator::kCabModel), "Radio");
    EXPECT_FLOAT_EQ(rig.part.getParameter(AmpSimulator::kLowF), 0.947f);
    // 1000 v^2 + 20: about 917 Hz, the highest low cut of all models.
    EXPECT_NEAR(rig.part.lowCutCoefficient(), ZqEffect::onePoleCoeff(916.8f / 44100.0f), 1e-5f);
    for (int m = 0; m < AmpSimulator::kModels - 1; ++m)
        EXPECT_LT(AmpSimulator::kModelRows[m][0], 0.947f);
    const float radioOut = rig.part.outputGainTarget();
    // An edited record after the model keeps its value, also through a reset.
    rig.set(AmpSimulator::kLowQ, 0.1f);
    rig.part.reset(&rig.stream);
    EXPECT_FLOAT_EQ(rig.part.getParameter(AmpSimulator::kLowQ), 0.1f);
    EXPECT_FLOAT_EQ(rig.part.getParameter(AmpSimulator::kLowF), 0.947f);
    // A later model overwrites all twelve, and the output gain jumps to it.
    rig.set(AmpSimulator::kCabModel, 0.8f); // 1x15" Bass
    EXPECT_EQ(rig.text(AmpSimulator::kCabModel), "1x15\" Bass");
    for (int j = 0; j < AmpSimulator::kVoicings; ++j)
        EXPECT_FLOAT_EQ(rig.part.getParameter(AmpSimulator::kPublicParameters + j), AmpSimulator::kModelRows[8][j]);
    EXPECT_NEAR(rig.part.outputGainTarget(), 2.0f * radioOut, 1e-6f); // Trim 1 against 0.5
    (void)rig.render(Stereo(16));
    EXPECT_FLOAT_EQ(rig.part.outputGain(), rig.part.outputGainTarget());
}

TEST(AmpSimulatorPart, ZqzzRemovesTheFeedbackUntilItIsSetAgain)
{
    Rig rig;
    rig.set(AmpSimulator::kFeedback, 1.0f);
    EXPECT_FLOAT_EQ(rig.part.feedbackGain(), 0.01f);
    EXPECT_FALSE(rig.part.setData(0x44564343, nullptr, 0)); // 'DVCC'
    EXPECT_FALSE(rig.part.setData(0, nullptr, 0));
    EXPECT_FLOAT_EQ(rig.part.feedbackGain(), 0.01f);
    EXPECT_TRUE(rig.part.setData(0x5A717A7A, nullptr, 0)); // 'Zqzz'
    EXPECT_EQ(rig.part.feedbackGain(), 0.0f);
    rig.set(AmpSimulator::kDrive, 0.7f);
    EXPECT_EQ(rig.part.feedbackGain(), 0.0f);
    rig.set(AmpSimulator::kFeedback, 0.5f);
    EXPECT_FLOAT_EQ(rig.part.feedbackGain(), 0.01f * 0.125f);
    EXPECT_EQ(rig.part.midi(nullptr), 0);
}

TEST(AmpSimulatorPart, CombDelaysNeverFallBelowOneSample)
{
    for (const float rate : { 8000.0f, 44100.0f, 44150.0f, 192000.0f }) {
        Rig rig(rate);
        EXPECT_EQ(rig.part.combDelay1(), 1) << rate; // Comb1 = 1
        EXPECT_EQ(rig.part.combDelay2(), 1) << rate;
        rig.set(AmpSimulator::kComb1, 0.0f);
        rig.set(AmpSimulator::kComb2, 0.0f);
        EXPECT_EQ(rig.part.combDelay1(), rig.part.combDelay2()) << rate;
        EXPECT_LT(rig.part.combDelay1(), rig.part.combLength()) << rate;
        EXPECT_NEAR(rig.part.combDelay1(), 0.01f * rate, 1.0f) << rate;
        rig.set(AmpSimulator::kComb2, 1.0f);
        EXPECT_EQ(rig.part.combDelay2(), 1) << rate;
        for (float c = 0.0f; c <= 1.0f; c += 0.01f) {
            rig.set(AmpSimulator::kComb1, c);
            rig.set(AmpSimulator::kComb2, 1.0f - c);
            ASSERT_GE(rig.part.combDelay1(), 1);
            ASSERT_GE(rig.part.combDelay2(), 1);
        }
    }
}

TEST(AmpSimulatorPart, BadValuesAndRatesStayFinite)
{
    for (const float rate : { 8000.0f, 16000.0f, 192000.0f }) {
        for (const float stereo : { 0.0f, 1.0f }) {
            Rig rig(rate);
            rig.set(AmpSimulator::kStereo, stereo);
            rig.set(AmpSimulator::kDrive, 1.0f);
            rig.set(AmpSimulator::kFeedback, 1.0f);
            rig.set(AmpSimulator::kTopBoost, std::numeric_limits<float>::quiet_NaN());
            rig.set(AmpSimulator::kOutput, std::numeric_limits<float>::infinity());
            EXPECT_EQ(rig.part.getParameter(AmpSimulator::kTopBoost), 0.0f);
            Stereo in = fx1::seededNoise(16384, 4.0f, 14);
            in.left[100] = std::numeric_limits<float>::infinity();
            in.right[200] = std::numeric_limits<float>::quiet_NaN();
            in.left[300] = -1e30f;
            const Stereo out = rig.render(in);
            EXPECT_TRUE(fx1::allFinite(out)) << rate;
            EXPECT_LT(peak(out.left), 10.0f) << rate;
        }
    }
}

// At low rates the drive's low-pass, the mid filter and the high cut ask for
// frequencies at or above half the rate: each is held where it stays stable.
TEST(AmpSimulatorPart, LowRatesKeepEveryFilterStable)
{
    for (const float rate : { 8000.0f, 16000.0f, 22050.0f }) {
        for (const float model : { 0.0f, 0.5f, 1.0f }) {
            Rig rig(rate);
            rig.set(AmpSimulator::kCabModel, model); // D.I.: Mid Freq 100 %
            rig.set(AmpSimulator::kHighF, 1.0f);
            rig.set(AmpSimulator::kHighQ, 1.0f);
            rig.set(AmpSimulator::kTreble, 1.0f);
            const Stereo out = rig.render(fx1::seededNoise(static_cast<std::size_t>(2 * rate), 0.5f, 17));
            ASSERT_TRUE(fx1::allFinite(out)) << rate << " " << model;
            EXPECT_LT(peak(out.left, out.left.size() / 2), 10.0f) << rate << " " << model;
        }
    }
}

TEST(AmpSimulatorPart, SilentInputStopsAfterTheTailUnlessAChangeGlides)
{
    Rig rig;
    rig.set(AmpSimulator::kDrive, 0.5f);
    (void)rig.render(fx1::seededNoise(4096, 0.3f, 15));
    (void)rig.render(Stereo(44100 / 4), 512, ZqEffect::kInputSilent);
    EXPECT_NE(rig.lastFlags & ZqEffect::kOutputSilent, 0);
    // A drive change glides on through silent blocks.
    rig.set(AmpSimulator::kDrive, 1.0f);
    Stereo marker(512, 7.0f);
    float* io[2] = { marker.left.data(), marker.right.data() };
    long flags = ZqEffect::kInputSilent;
    rig.part.render(io, io, 512, flags, 0);
    EXPECT_NE(marker.left[0], 7.0f); // written while the glide runs
    for (int b = 0; b < 400; ++b) {
        flags = ZqEffect::kInputSilent;
        std::fill(marker.left.begin(), marker.left.end(), 7.0f);
        rig.part.render(io, io, 512, flags, 0);
    }
    EXPECT_EQ(marker.left[0], 7.0f); // the glide ended: untouched
}

TEST(AmpSimulatorPart, RendersWithoutAllocationLockOrLog)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    Rig rig;
    rig.set(AmpSimulator::kDrive, 0.6f);
    rig.set(AmpSimulator::kFeedback, 0.5f);
    Stereo io = fx1::seededNoise(512, 0.5f, 16);
    const ulvo::RealtimeScope::Counts counts = fx1::countSilentTailBlocks(rig, io, [&rig](int block) {
        if (block == 40)
            rig.part.setParameter(AmpSimulator::kStereo, 1.0f);
        if (block == 60)
            (void)rig.part.setData(0x5A717A7A, nullptr, 0);
        if (block == 80)
            rig.part.setParameter(AmpSimulator::kDrive, 0.9f);
    });
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(counts.logCalls, 0u);
}

TEST(AmpSimulatorPart, RendersCleanlyWhileAHostMovesItsParameters)
{
    fx3::renderWhileAHostMovesParameters<AmpSimulator>();
}

} // namespace ampsimulatortest
