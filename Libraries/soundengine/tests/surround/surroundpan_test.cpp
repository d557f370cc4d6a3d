// The surround panner beside a double-precision model of its matrix stages:
// the defaults pass each channel, the divergences, LRC mix, centre level,
// rotation, rear order and LFE feed give the mixes they name, parameter
// changes glide over one control interval, silence ends the output, and the
// render path allocates nothing.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/effects/surround/surroundpan.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace surroundpantest
{

constexpr int kBlock = 512;
constexpr int kBuffers = 8;

// The matrix stages in double precision; row k is input buffer k (L, R, Ls,
// Rs, C), the columns the outputs L, R, C, Ls, Rs.
struct Model {
    double lrc = 1, fd = 1, rd = 1, frd = 1, md = 1, centre = 1, offset = 0;
    bool swapRear = false;

    static double law(double t) { return t * t < 1 ? 1 - 1.225 * t * t + 0.225 * t * t * t * t : 0.0; }

    std::array<double, 5> pan() const
    {
        double p = offset - (std::floor(offset));
        if (p <= 0)
            p += 1;
        std::array<double, 5> gains {};
        const int s = std::min(4, static_cast<int>(p / 0.2 + 1e-9));
        const double x = (p - 0.2 * s) * 5;
        gains[static_cast<size_t>(s)] += law(x);
        gains[static_cast<size_t>((s + 1) % 5)] += law(x - 1);
        return gains;
    }

    std::array<std::array<double, 5>, 5> matrix() const
    {
        std::array<std::array<double, 5>, 5> m {};
        const int slotOf[5] = { 1, 3, 2, 0, 4 };
        const std::array<double, 5> p = pan();
        for (int k = 0; k < 5; ++k) {
            double in[5] = {};
            in[k] = 1;
            const double l = in[0], r = in[1], ls = in[2], rs = in[3], c = in[4];
            const double x = 1 - lrc;
            const double l1 = law(x) * l, r1 = law(x) * r, c1 = law(1 - 0.333332 * x) * (l + r) + c;
            const double f = (l1 + r1 + c1) * (1 - fd) / 3;
            const double l2 = f + fd * l1, r2 = f + fd * r1, c2 = f + fd * c1;
            const double s = (ls + rs) * (1 - rd) / 2;
            const double ls2 = s + rd * ls, rs2 = s + rd * rs;
            const double sl = (l2 + ls2) * (1 - frd) / 2, sr = (r2 + rs2) * (1 - frd) / 2;
            const double v[5] = { sl + frd * l2, sr + frd * r2, c2, sl + frd * ls2, sr + frd * rs2 };
            double o[5] = {};
            for (int sp = 0; sp < 5; ++sp)
                for (int j = 0; j < 5; ++j)
                    o[sp] += v[j] * p[static_cast<size_t>((slotOf[sp] - slotOf[j] + 5) % 5)];
            const double w = 1 - centre;
            o[0] += law(1 - 0.5008 * w) * o[2];
            o[1] += law(1 - 0.5008 * w) * o[2];
            o[2] *= law(w);
            for (double& g : o)
                g = g * md + (1 - md) * 0.2;
            if (swapRear)
                std::swap(o[3], o[4]);
            for (int j = 0; j < 5; ++j)
                m[static_cast<size_t>(k)][static_cast<size_t>(j)] = o[j];
        }
        return m;
    }
};

struct Rig {
    qkStreamInfo stream;
    SurroundPan part;
    std::vector<std::vector<float>> buffers;
    float* pointers[kBuffers] {};

    Rig()
        : part(nullptr, nullptr)
        , buffers(kBuffers, std::vector<float>(kBlock, 0.0f))
    {
        stream.setSampleRate(44100.0f);
        stream.setMaxFrames(kBlock);
        (void)stream.setTempo(120.0);
        part.reset(&stream);
        for (int c = 0; c < kBuffers; ++c)
            pointers[c] = buffers[static_cast<size_t>(c)].data();
    }

    void fillNoise(unsigned seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        for (int c = 0; c < surround::kChannels; ++c)
            for (float& s : buffers[static_cast<size_t>(c)])
                s = uniform(random);
    }

    long render(long flags = 0)
    {
        part.render(pointers, pointers, kBlock, flags, 0);
        return flags;
    }
};

// Buffer of each model column (L, R, C, Ls, Rs).
constexpr int kBufferOfColumn[5] = { 0, 1, 4, 2, 3 };

// Renders noise with the parameters until the glide has settled, then one
// more block compared with the model (and the LFE with `lfe` x (L + R)).
double worstError(const std::vector<std::pair<long, float>>& params, const Model& model, double lfe = 0.0)
{
    Rig rig;
    for (const auto& [index, value] : params)
        rig.part.setParameter(index, value);
    for (int b = 0; b < 3; ++b) {
        rig.fillNoise(static_cast<unsigned>(b + 1));
        (void)rig.render();
    }
    rig.fillNoise(7);
    const std::vector<std::vector<float>> in = rig.buffers;
    const long flags = rig.render();
    EXPECT_EQ(flags & 0xF00000, 0x700000);
    const auto m = model.matrix();
    double worst = 0.0;
    for (int i = 0; i < kBlock; ++i) {
        for (int j = 0; j < 5; ++j) {
            double expected = 0.0;
            for (int k = 0; k < 5; ++k)
                expected += m[static_cast<size_t>(k)][static_cast<size_t>(j)] * in[static_cast<size_t>(k)][i];
            worst = std::max(worst, std::fabs(expected - rig.buffers[static_cast<size_t>(kBufferOfColumn[j])][i]));
        }
        const double expectedLfe = in[5][i] + lfe * (in[0][i] + in[1][i]);
        worst = std::max(worst, std::fabs(expectedLfe - rig.buffers[5][i]));
    }
    return worst;
}

TEST(SurroundPan, EverySettingMatchesTheDoubleModel)
{
    using P = SurroundPan;
    struct Case {
        const char* name;
        std::vector<std::pair<long, float>> params;
        Model model;
        double lfe;
    };
    Model rotated;
    rotated.offset = 0.2;
    Model swapped;
    swapped.swapRear = true;
    Model mixed;
    mixed.lrc = 0.3;
    mixed.fd = 0.6;
    mixed.rd = 0.2;
    mixed.frd = 0.7;
    mixed.md = 0.8;
    mixed.centre = 0.4;
    mixed.offset = -0.13;
    const Case cases[] = {
        { "defaults", {}, Model {}, 0.0 },
        { "master divergence 0", { { P::kMasterDivergence, 0.0f } }, Model { 1, 1, 1, 1, 0 }, 0.0 },
        { "LRC mix 0", { { P::kLRCmix, 0.0f } }, Model { 0 }, 0.0 },
        { "centre 0", { { P::kCenter, 0.0f } }, Model { 1, 1, 1, 1, 1, 0 }, 0.0 },
        { "front divergence 0", { { P::kFrontDivergence, 0.0f } }, Model { 1, 0 }, 0.0 },
        { "rear divergence 0", { { P::kRearDivergence, 0.0f } }, Model { 1, 1, 0 }, 0.0 },
        { "front-rear divergence 0", { { P::kFrontRearDivergence, 0.0f } }, Model { 1, 1, 1, 0 }, 0.0 },
        { "rotate +20 %", { { P::kRotate, 0.6f } }, rotated, 0.0 },
        { "rear order RL", { { P::kRearOrder, 1.0f } }, swapped, 0.0 },
        { "LFE level 0.5", { { P::kLFELevel, 0.5f } }, Model {}, 0.5 },
        { "everything at once",
            { { P::kLRCmix, 0.3f }, { P::kFrontDivergence, 0.6f }, { P::kRearDivergence, 0.2f },
                { P::kFrontRearDivergence, 0.7f }, { P::kMasterDivergence, 0.8f }, { P::kCenter, 0.4f },
                { P::kRotate, 0.5f - 0.13f / 2.0f } },
            mixed, 0.0 },
    };
    for (const Case& c : cases)
        EXPECT_LT(worstError(c.params, c.model, c.lfe), 2e-6) << c.name;
}

TEST(SurroundPan, NamedMixesComeOutWhereTheyShould)
{
    using P = SurroundPan;
    auto row = [](const std::vector<std::pair<long, float>>& params) {
        SurroundPan::Settings s;
        float rotate = 0.0f;
        for (const auto& [index, value] : params) {
            if (index == P::kLRCmix)
                s.lrcMix = value;
            if (index == P::kCenter)
                s.centre = value * 100.0f;
            if (index == P::kFrontDivergence)
                s.frontDivergence = value;
            if (index == P::kMasterDivergence)
                s.masterDivergence = value;
            if (index == P::kRotate)
                rotate = (value - 0.5f) * 2.0f;
        }
        return SurroundPan::gainMatrix(s, rotate);
    };
    // Rows: inputs L, R, Ls, Rs, C; columns: outputs L, R, C, Ls, Rs.
    const auto defaults = row({});
    for (int k = 0; k < 5; ++k)
        for (int j = 0; j < 5; ++j) {
            const bool own = (k == 0 && j == 0) || (k == 1 && j == 1) || (k == 2 && j == 3) || (k == 3 && j == 4)
                || (k == 4 && j == 2);
            EXPECT_NEAR(defaults[k][j], own ? 1.0 : 0.0, 1e-6) << k << "," << j;
        }
    const auto master = row({ { P::kMasterDivergence, 0.0f } });
    for (const auto& r : master)
        for (const float g : r)
            EXPECT_NEAR(g, 0.2, 1e-6);
    const auto lrc = row({ { P::kLRCmix, 0.0f } });
    EXPECT_NEAR(lrc[0][0], 0.0, 1e-6);
    EXPECT_NEAR(lrc[1][1], 0.0, 1e-6);
    EXPECT_NEAR(lrc[0][2], 0.5, 1e-5);
    EXPECT_NEAR(lrc[1][2], 0.5, 1e-5);
    EXPECT_NEAR(lrc[4][2], 1.0, 1e-6);
    const auto centre = row({ { P::kCenter, 0.0f } });
    EXPECT_NEAR(centre[4][2], 0.0, 1e-6);
    EXPECT_NEAR(centre[4][0], 0.7087, 1e-4);
    EXPECT_NEAR(centre[4][1], 0.7087, 1e-4);
    const auto front = row({ { P::kFrontDivergence, 0.0f } });
    for (const int k : { 0, 1, 4 })
        for (const int j : { 0, 1, 2 })
            EXPECT_NEAR(front[k][j], 1.0 / 3.0, 1e-6) << k << "," << j;
    // +20 %: L comes out of C, C out of R, R out of Rs, Rs out of Ls, Ls out of L.
    const auto turned = row({ { P::kRotate, 0.6f } });
    EXPECT_NEAR(turned[0][2], 1.0, 1e-5);
    EXPECT_NEAR(turned[4][1], 1.0, 1e-5);
    EXPECT_NEAR(turned[1][4], 1.0, 1e-5);
    EXPECT_NEAR(turned[3][3], 1.0, 1e-5);
    EXPECT_NEAR(turned[2][0], 1.0, 1e-5);
}

TEST(SurroundPan, ChangesGlideOverOneControlInterval)
{
    Rig rig;
    rig.fillNoise(3);
    (void)rig.render();
    rig.part.setParameter(SurroundPan::kMasterDivergence, 0.0f);
    for (auto& b : rig.buffers)
        std::fill(b.begin(), b.end(), 0.0f);
    std::fill(rig.buffers[0].begin(), rig.buffers[0].end(), 1.0f);
    (void)rig.render();
    // The first block's countdown ends on its last frame (512 = 8 x 64), so
    // the change starts at frame 0 of this block and is complete by frame 63.
    EXPECT_GT(rig.buffers[0][0], 0.9f);
    EXPECT_LT(rig.buffers[1][0], 0.1f);
    EXPECT_NEAR(rig.buffers[1][63], 0.2f, 1e-5);
    EXPECT_NEAR(rig.buffers[0][200], 0.2f, 1e-5);
    EXPECT_EQ(rig.part.rotation().interval(), 64);
}

TEST(SurroundPan, SilentInputEndsAfterTheTailAndWritesNothing)
{
    Rig rig;
    long flags = 0;
    int blocks = 0;
    for (auto& b : rig.buffers)
        std::fill(b.begin(), b.end(), 0.25f);
    (void)rig.render();
    while (blocks < 100) {
        flags = rig.render(ZqEffect::kInputSilent);
        ++blocks;
        if (flags & ZqEffect::kOutputSilent)
            break;
    }
    // 0.2 s of tail at 44.1 kHz is 8820 frames, about 17 blocks of 512.
    EXPECT_GE(blocks, 17);
    EXPECT_LE(blocks, 19);
    for (auto& b : rig.buffers)
        std::fill(b.begin(), b.end(), 0.5f);
    flags = rig.render(ZqEffect::kInputSilent);
    EXPECT_TRUE(flags & ZqEffect::kOutputSilent);
    for (int c = 0; c < kBuffers; ++c)
        EXPECT_EQ(rig.buffers[static_cast<size_t>(c)][100], 0.5f) << c;
}

TEST(SurroundPan, SyncSwapsTheRateRecordAndRenderAllocatesNothing)
{
    Rig rig;
    const qkParameterInfo* hz = rig.part.getParameterInfo(SurroundPan::kRate);
    rig.part.setParameter(SurroundPan::kSync, 1.0f);
    const qkParameterInfo* notes = rig.part.getParameterInfo(SurroundPan::kRate);
    EXPECT_NE(hz, notes);
    EXPECT_NE(hz->type, notes->type);
    rig.part.setParameter(SurroundPan::kAuto, 1.0f);
    rig.fillNoise(5);
    (void)rig.render();
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "no allocation hooks";
    const ulvo::RealtimeScope scope;
    for (int b = 0; b < 20; ++b) {
        rig.stream.setCurrentBeat(b * 0.1);
        (void)rig.render(b % 5 == 4 ? ZqEffect::kInputSilent : 0);
    }
    const ulvo::RealtimeScope::Counts counts = scope.counts();
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
    for (int c = 0; c < surround::kChannels; ++c)
        for (const float s : rig.buffers[static_cast<size_t>(c)])
            ASSERT_TRUE(std::isfinite(s));
}

} // namespace surroundpantest
