// The surround downmix beside a double model of its fold: the defaults fold
// everything into L and R and leave a two-channel layout, the widths, the
// rear kept apart, the output trim, the glide after the input stops, and a
// block longer than the glide that must not overshoot.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/effects/surround/surrounddownmix.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace surrounddownmixtest
{

constexpr int kBlock = 512;
constexpr int kBuffers = 8;
constexpr long kSixChannels = 0x700000;

struct Rig {
    qkStreamInfo stream;
    SurroundDownmix part;
    std::vector<std::vector<float>> buffers;
    float* pointers[kBuffers] {};

    explicit Rig(int block = kBlock)
        : buffers(kBuffers, std::vector<float>(static_cast<size_t>(block), 0.0f))
    {
        stream.setSampleRate(44100.0f);
        stream.setMaxFrames(block);
        part.reset(&stream);
        for (int c = 0; c < kBuffers; ++c)
            pointers[c] = buffers[static_cast<size_t>(c)].data();
    }

    void fillNoise(unsigned seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        for (int c = 0; c < 6; ++c)
            for (float& s : buffers[static_cast<size_t>(c)])
                s = uniform(random);
    }

    long render(long flags = kSixChannels)
    {
        part.render(pointers, pointers, static_cast<long>(buffers[0].size()), flags, 0);
        return flags;
    }
};

// Gains of the model: front L/R, rear L/R, centre, LFE, widths, folds.
struct Model {
    double fl = 1, fr = 1, rl = 1, rr = 1, c = 0.708 * 0.708, lfe = 0.316 * 0.316, fw = 0, rw = 0;
    bool foldRear = true, foldC = true, foldLfe = true;

    std::array<double, 6> operator()(const double* x) const
    {
        std::array<double, 6> o {};
        const double cc = x[4] * c, e = x[5] * lfe;
        const double m = (foldC ? cc : 0) + (foldLfe ? e : 0);
        const double d = (x[1] - x[0]) * fw, f = (x[3] - x[2]) * rw;
        o[0] = (x[0] + d) * fl + m;
        o[1] = (x[1] - d) * fr + m;
        const double ls = (x[2] + f) * rl, rs = (x[3] - f) * rr;
        if (foldRear) {
            o[0] += ls;
            o[1] += rs;
        } else {
            o[2] = ls;
            o[3] = rs;
        }
        o[4] = foldC ? 0 : cc;
        o[5] = foldLfe ? 0 : e;
        return o;
    }
};

// Settles the parameters, renders noise and gives the largest difference
// from the model and the flags word.
double worstError(const std::vector<std::pair<long, float>>& params, const Model& model, long& flags)
{
    Rig rig;
    for (const auto& [index, value] : params)
        rig.part.setParameter(index, value);
    rig.part.reset(&rig.stream);
    rig.fillNoise(9);
    const std::vector<std::vector<float>> in = rig.buffers;
    flags = rig.render();
    double worst = 0.0;
    for (int i = 0; i < kBlock; ++i) {
        double x[6];
        for (int c = 0; c < 6; ++c)
            x[c] = in[static_cast<size_t>(c)][static_cast<size_t>(i)];
        const std::array<double, 6> o = model(x);
        for (int c = 0; c < 6; ++c)
            worst = std::max(worst,
                std::fabs(o[static_cast<size_t>(c)] - rig.buffers[static_cast<size_t>(c)][static_cast<size_t>(i)]));
    }
    return worst;
}

TEST(SurroundDownmix, FoldsMatchTheDoubleModelAndTheLayoutLosesTheFoldedGroups)
{
    using P = SurroundDownmix;
    Model narrow;
    narrow.fw = 0.5;
    Model wide;
    wide.fw = -0.5;
    wide.rw = -0.5;
    Model rearKept;
    rearKept.foldRear = false;
    Model nothingFolded;
    nothingFolded.foldRear = nothingFolded.foldC = nothingFolded.foldLfe = false;
    Model louder;
    const double boost = std::exp((0.75 - 0.5) * 4.605);
    louder.fl = louder.fr = louder.rl = louder.rr = boost;
    louder.c *= boost;
    louder.lfe *= boost;
    struct Case {
        const char* name;
        std::vector<std::pair<long, float>> params;
        Model model;
        long layout;
    };
    const Case cases[] = {
        { "defaults", {}, Model {}, 0 },
        { "front width 0 %", { { P::kWidthLR, 0.0f } }, narrow, 0 },
        { "widths 200 %", { { P::kWidthLR, 1.0f }, { P::kWidthLsRs, 1.0f } }, wide, 0 },
        { "rear kept", { { P::kDownmixLsRs, 0.0f } }, rearKept, 0x100000 },
        { "nothing folded", { { P::kDownmixLsRs, 0.0f }, { P::kDownmixC, 0.0f }, { P::kDownmixLFE, 0.0f } },
            nothingFolded, kSixChannels },
        { "output +10 dB or so", { { P::kOutput, 0.75f } }, louder, 0 },
    };
    for (const Case& c : cases) {
        long flags = 0;
        EXPECT_LT(worstError(c.params, c.model, flags), 1e-5) << c.name;
        EXPECT_EQ(flags & kSixChannels, c.layout) << c.name;
    }
    SurroundDownmix part;
    EXPECT_NEAR(part.target(P::kCentre), 0.501, 1e-3);
    EXPECT_NEAR(part.target(P::kLfe), 0.0999, 1e-4);
    EXPECT_STREQ(part.getParameterInfo(P::kDownmixC)->displayName, "Center Downmix ");
}

TEST(SurroundDownmix, AChangeAfterTheInputStoppedStillGlidesMarkedSilent)
{
    Rig rig;
    rig.fillNoise(1);
    (void)rig.render();
    // Use up the tail on silent input.
    long flags = 0;
    for (int b = 0; b < 40 && !(flags & ZqEffect::kOutputSilent); ++b)
        flags = rig.render(kSixChannels | ZqEffect::kInputSilent);
    ASSERT_TRUE(flags & ZqEffect::kOutputSilent);
    rig.part.setParameter(SurroundDownmix::kLevelL, 0.5f);
    rig.fillNoise(2);
    const float before = rig.part.current(SurroundDownmix::kFrontLeft);
    flags = rig.render(kSixChannels | ZqEffect::kInputSilent);
    EXPECT_TRUE(flags & ZqEffect::kOutputSilent);
    const float after = rig.part.current(SurroundDownmix::kFrontLeft);
    EXPECT_LT(after, before);
    EXPECT_GT(after, 0.25f);
    // Settled, the silent path writes nothing.
    for (int b = 0; b < 400; ++b)
        (void)rig.render(kSixChannels | ZqEffect::kInputSilent);
    EXPECT_FLOAT_EQ(rig.part.current(SurroundDownmix::kFrontLeft), 0.25f);
    rig.fillNoise(3);
    const std::vector<std::vector<float>> kept = rig.buffers;
    (void)rig.render(kSixChannels | ZqEffect::kInputSilent);
    EXPECT_EQ(rig.buffers, kept);
}

TEST(SurroundDownmix, ALongBlockNeverOvershootsAndRendersWithoutAllocating)
{
    Rig rig(8192);
    rig.part.setParameter(SurroundDownmix::kLevelL, 0.0f);
    rig.fillNoise(4);
    (void)rig.render();
    const float g = rig.part.current(SurroundDownmix::kFrontLeft);
    EXPECT_GE(g, -1e-6f);
    EXPECT_LE(g, 1.0f);
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "no allocation hooks";
    const ulvo::RealtimeScope scope;
    for (int b = 0; b < 10; ++b)
        (void)rig.render(b % 3 ? kSixChannels : (kSixChannels | ZqEffect::kInputSilent));
    EXPECT_TRUE(scope.counts().clean());
}

} // namespace surrounddownmixtest
