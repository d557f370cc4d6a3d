// The surround reverb: its spread and output width beside a double model
// (V = 1.0602 and the near-identity matrix at the width defaults), a centre
// input reaching every core and the centre output without width, silence
// judged on L and R only, its own room names, 'Zqzz', the oversize block,
// the untouched LFE buffer and a render that allocates nothing.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/effects/surround/surroundreverb.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace surroundreverbtest
{

constexpr int kBlock = 512;
constexpr int kBuffers = 8;
constexpr float kLfeMark = 12345.0f;

struct Rig {
    qkStreamInfo stream;
    SurroundReverb part;
    std::vector<std::vector<float>> in, out;
    float* inputs[kBuffers] {};
    float* outputs[kBuffers] {};

    explicit Rig(std::vector<std::pair<long, float>> settings = {}, long maxFrames = kBlock)
        : in(kBuffers, std::vector<float>(static_cast<size_t>(2 * maxFrames), 0.0f))
        , out(kBuffers, std::vector<float>(static_cast<size_t>(2 * maxFrames), kLfeMark))
    {
        for (const auto& s : settings)
            part.setParameter(s.first, s.second);
        stream.setSampleRate(44100.0f);
        stream.setMaxFrames(static_cast<int>(maxFrames));
        part.reset(&stream);
        for (int c = 0; c < kBuffers; ++c) {
            inputs[c] = in[static_cast<size_t>(c)].data();
            outputs[c] = out[static_cast<size_t>(c)].data();
        }
    }

    long render(long flags = 0x700000, long frames = kBlock)
    {
        part.render(inputs, outputs, frames, flags, 0);
        return flags;
    }

    double energy(int channel) const
    {
        double e = 0.0;
        for (int n = 0; n < kBlock; ++n)
            e += static_cast<double>(out[static_cast<size_t>(channel)][static_cast<size_t>(n)])
                * out[static_cast<size_t>(channel)][static_cast<size_t>(n)];
        return e;
    }
};

double curve(double s)
{
    return std::max(0.0, 1.0 - 1.35 * s * s + 0.35 * s * s * s);
}

TEST(SurroundReverb, WidthDefaultsGiveTheIdentitySpreadAndTheCompensatedNearIdentityMatrix)
{
    SurroundReverb part;
    EXPECT_NEAR(part.outputLevel(), 1.0602f, 1e-6f);
    const SurroundReverb::Spread s = part.spread();
    EXPECT_FLOAT_EQ(s.own, 1.0f);
    EXPECT_FLOAT_EQ(s.neighbours, 0.0f);
    EXPECT_FLOAT_EQ(s.common, 0.0f);
    // The matrix against a double model.
    for (double x : { 0.0, 0.25, 0.5, 0.8, 1.0 }) {
        part.setParameter(SurroundReverb::kOutWidth, static_cast<float>(x));
        const double xp = x - 0.49558 * (x - x * x * x);
        const double a = (1.460112 * xp + 0.539888) * 0.5;
        const double b = curve(a), d = curve(1.0 - a), k = 1.0 - 0.40440202 * xp;
        const StereoReverb::WidthMatrix m = part.outputMatrix();
        EXPECT_NEAR(m.m00, (1.0 - b + d) * k, 1e-5) << x;
        EXPECT_NEAR(m.m01, (b - d) * k, 1e-5) << x;
        EXPECT_FLOAT_EQ(m.m11, m.m00);
        EXPECT_FLOAT_EQ(m.m10, m.m01);
        EXPECT_NEAR(part.outputLevel(), 1.4125 - 0.7046 * x, 1e-6) << x;
        if (x == 0.5) {
            EXPECT_NEAR(m.m00, 0.873, 0.002);
            EXPECT_NEAR(m.m01, 0.0, 0.002);
        }
    }
}

TEST(SurroundReverb, SpreadFollowsTheRingAgainstADoubleModel)
{
    // Engine order L, R, Ls, Rs, C and each one's ring neighbours.
    const int neighbours[5][2] = { { 4, 2 }, { 4, 3 }, { 0, 3 }, { 1, 2 }, { 0, 1 } };
    const float x[5] = { 0.3f, -0.7f, 0.11f, 0.5f, -0.2f };
    for (float width : { 0.0f, 0.2f, 0.5f, 0.75f, 1.0f }) {
        SurroundReverb part;
        part.setParameter(SurroundReverb::kInWidth, width);
        const SurroundReverb::Spread s = part.spread();
        double own, nb, common;
        if (width < 0.5f) {
            own = 2.0 * width, nb = 0.0, common = 0.2 * (1.0 - 2.0 * width);
        } else {
            own = 2.0 - 2.0 * width, nb = (2.0 * width - 1.0) * 0.5, common = 0.0;
        }
        EXPECT_NEAR(s.own, own, 1e-6);
        EXPECT_NEAR(s.neighbours, nb, 1e-6);
        EXPECT_NEAR(s.common, common, 1e-6);
        double sum = 0.0, y[5], ySum = 0.0;
        for (float v : x)
            sum += v;
        for (int k = 0; k < 5; ++k) {
            y[k] = own * x[k] + nb * (x[neighbours[k][0]] + x[neighbours[k][1]]) + common * sum;
            ySum += y[k];
        }
        float w[5];
        SurroundReverb::spreadFrame(x, s, w);
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(w[k], 0.5 * y[k] + 0.5 * ySum, 1e-6) << width << " channel " << k;
    }
    // A centre-only frame reaches every core input through the sum.
    const float centre[5] = { 0.0f, 0.0f, 0.0f, 0.0f, 1.0f };
    float w[5];
    SurroundReverb::spreadFrame(centre, SurroundReverb::spreadFor(0.5f), w);
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(w[k], 0.5f);
    EXPECT_FLOAT_EQ(w[4], 1.0f);
}

TEST(SurroundReverb, CentreInputReachesEveryOutputAndTheCentreSkipsTheWidth)
{
    std::vector<std::vector<float>> centreOut;
    for (float outWidth : { 0.5f, 1.0f }) {
        Rig rig({ { SurroundReverb::kMix, 1.0f }, { SurroundReverb::kOutWidth, outWidth } });
        rig.in[4][0] = 1.0f;
        long flags = rig.render();
        EXPECT_EQ(flags & SurroundReverb::kFiveChannelLayout, SurroundReverb::kFiveChannelLayout);
        std::fill(rig.in[4].begin(), rig.in[4].end(), 0.0f);
        double e[5] {};
        for (int b = 0; b < 16; ++b) {
            (void)rig.render();
            for (int c = 0; c < 5; ++c)
                e[c] += rig.energy(c);
        }
        for (int c = 0; c < 5; ++c)
            EXPECT_GT(e[c], 1e-8) << "channel " << c << " width " << outWidth;
        // The LFE and the two spare buffers are never written.
        for (int c = 5; c < kBuffers; ++c)
            EXPECT_EQ(rig.out[static_cast<size_t>(c)][0], kLfeMark);
        centreOut.push_back(std::vector<float>(rig.out[4].begin(), rig.out[4].begin() + kBlock));
    }
    EXPECT_EQ(centreOut[0], centreOut[1]);
}

TEST(SurroundReverb, SilenceIsJudgedOnLeftAndRightOnly)
{
    // Dry only, the input flagged silent: a signal on channels 0 or 1 keeps
    // the tail running, one on the rear pair or the centre does not.
    for (int channel = 0; channel < 5; ++channel) {
        Rig rig({ { SurroundReverb::kMix, 0.0f } });
        for (int n = 0; n < kBlock; ++n)
            rig.in[static_cast<size_t>(channel)][static_cast<size_t>(n)] = 0.25f * std::sin(0.05f * n);
        // One block of flagged input arms the tail counter.
        (void)rig.render();
        bool silent = false;
        for (int b = 0; b < 200 && !silent; ++b)
            silent = (rig.render(0x700000 | ZqEffect::kInputSilent) & ZqEffect::kOutputSilent) != 0;
        EXPECT_EQ(silent, channel >= 2) << "channel " << channel;
    }
}

TEST(SurroundReverb, RoomNamesAreItsOwn)
{
    SurroundReverb surround;
    StereoReverb stereo;
    char text[kParameterTextSize] {};
    const auto name = [&](ZqEffect& part, long index, int choice) {
        part.getParameterInfo(index)->type->value2string(text, static_cast<float>(choice) / 15.0f);
        return std::string(text);
    };
    EXPECT_EQ(name(surround, SurroundReverb::kERType, 12), "Large Church");
    EXPECT_EQ(name(stereo, StereoReverb::kERType, 12), "Church");
    EXPECT_EQ(name(surround, SurroundReverb::kERType, 0), "Off");
    EXPECT_EQ(name(surround, SurroundReverb::kERType, 13), "Opera");
    EXPECT_EQ(name(surround, SurroundReverb::kERType, 15), "Small Church");
    EXPECT_EQ(std::string(surround.getParameterInfo(SurroundReverb::kERType)->displayName), "ER Type");
    EXPECT_EQ(surround.getNumParameters(false), 8);
    EXPECT_EQ(surround.getNumParameters(true), 17);
    surround.getParameterInfo(SurroundReverb::kRTimeMain)->type->value2string(text, 0.5f);
    EXPECT_EQ(std::string(text), "1.9");
}

TEST(SurroundReverb, OnlyTheDisableIdIsHandledAndKeepsTheStoredValues)
{
    Rig rig({ { SurroundReverb::kRTimeMain, 0.9f } });
    EXPECT_TRUE(rig.part.setData(SurroundReverb::kDisableId, nullptr, 0));
    EXPECT_FLOAT_EQ(rig.part.getParameter(SurroundReverb::kRTimeMain), 0.9f);
    EXPECT_FALSE(rig.part.setData(0x72736574, nullptr, 0));
    EXPECT_FALSE(rig.part.setData(0, nullptr, 0));
}

TEST(SurroundReverb, ABlockAboveThePreparedMaximumComesOutSilent)
{
    Rig rig({}, kBlock);
    for (int c = 0; c < 5; ++c)
        std::fill(rig.in[static_cast<size_t>(c)].begin(), rig.in[static_cast<size_t>(c)].end(), 0.5f);
    (void)rig.render(0x700000, 2 * kBlock);
    for (int c = 0; c < 5; ++c)
        for (float v : rig.out[static_cast<size_t>(c)])
            ASSERT_EQ(v, 0.0f) << c;
    EXPECT_EQ(rig.out[5][0], kLfeMark);
}

TEST(SurroundReverb, RenderAllocatesLocksAndLogsNothingAfterTheFirstBlock)
{
    Rig rig;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    for (int c = 0; c < 6; ++c)
        for (float& s : rig.in[static_cast<size_t>(c)])
            s = uniform(random);
    (void)rig.render();
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "no allocation hooks";
    const ulvo::RealtimeScope scope;
    for (int b = 0; b < 12; ++b) {
        rig.part.setParameter(b % SurroundReverb::kParameters, (b % 4) * 0.25f + 0.1f);
        (void)rig.part.setData(SurroundReverb::kDisableId, nullptr, 0);
        (void)rig.render(b % 3 ? 0x700000 : (0x700000 | ZqEffect::kInputSilent));
    }
    EXPECT_TRUE(scope.counts().clean());
}

} // namespace surroundreverbtest
