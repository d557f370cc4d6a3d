// The stereo reverb cores: their tables per rate, the crossfade that keeps a
// change from clicking, tap positions in rendered impulse responses and clean
// tails under a real-time scope.
#include "soundengine/dsp/reverbcores.h"

#include "dsptestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

struct Block {
    std::vector<float> left, right, erLeft, erRight;
    explicit Block(std::size_t frames)
        : left(frames, 0.0f)
        , right(frames, 0.0f)
        , erLeft(frames, 0.0f)
        , erRight(frames, 0.0f)
    {
    }
};

void settle(ReverbERdelayW2& er)
{
    Block block(256);
    for (int i = 0; i < 64 && er.changePending(); ++i)
        er.render(block.left.data(), block.right.data(), block.erLeft.data(), block.erRight.data(), 256);
}

bool clean(float x)
{
    return std::isfinite(x) && std::fpclassify(x) != FP_SUBNORMAL;
}

} // namespace

TEST(LateReverbTables, LineLengthsPerRate)
{
    struct Case {
        float rate;
        std::array<int, 4> lengths;
    };
    const Case cases[] = {
        { 48000.0f, { 3409, 3609, 4605, 5181 } },
        { 44100.0f, { 3132, 3315, 4231, 4760 } },
        { 32000.0f, { 2273, 2406, 3070, 3454 } },
        { 22050.0f, { 2273, 2406, 3070, 3454 } },
        { 8000.0f, { 2273, 2406, 3070, 3454 } },
        { 192000.0f, { 13630, 14430, 18414, 20718 } },
    };
    ReverbAlgoW2eco late;
    for (const Case& c : cases) {
        late.reset(c.rate);
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ(late.lineLength(n), c.lengths[static_cast<std::size_t>(n)]) << c.rate << " line " << n;
    }
    // Above the capacity the lines are shortened, never grown.
    late.reset(384000.0f);
    EXPECT_EQ(late.lineLength(3), 20718);
    EXPECT_EQ(late.delay(3, 5), 20717);
}

TEST(LateReverbTables, DelaysCoefficientsFiltersAndWeights)
{
    ReverbAlgoW2eco late;
    late.reset(48000.0f);
    EXPECT_EQ(late.delay(0, 5), 3408) << "room 1: the longest delay is the last index";
    late.setDezipEnabled(false);
    late.setroomsize(0.0f);
    const int room0[] = { 5, 8, 11, 16, 24, 35 };
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ(late.delay(0, s), room0[s]) << s;
    late.setdensity(0.5f);
    EXPECT_FLOAT_EQ(late.coefficient(2, 0), 0.35f);
    EXPECT_FLOAT_EQ(late.coefficient(2, 5), 0.1f);

    const auto lp = ReverbAlgoW2eco::lowPass(0.01f);
    EXPECT_NEAR(lp.a, 0.969067f, 1e-6f);
    EXPECT_NEAR(lp.b, 0.015466f, 1e-6f);
    const auto hp = ReverbAlgoW2eco::highPass(0.9f);
    EXPECT_NEAR(hp.a, -0.726543f, 1e-6f);
    EXPECT_NEAR(hp.b, 0.136729f, 1e-6f);
    // A crossover of 0 is raised to 0.0004; above 0.999 it stays just below Nyquist.
    EXPECT_FLOAT_EQ(ReverbAlgoW2eco::lowPass(0.0f).a, ReverbAlgoW2eco::lowPass(0.0004f).a);
    EXPECT_FLOAT_EQ(ReverbAlgoW2eco::lowPass(1.5f).a, ReverbAlgoW2eco::lowPass(0.9995f).a);
    EXPECT_TRUE(std::isfinite(ReverbAlgoW2eco::highPass(1.0f).a));

    EXPECT_NEAR(ReverbAlgoW2eco::tapWeight(0.5f), 0.70625f, 1e-6f);
    EXPECT_NEAR(ReverbAlgoW2eco::lineWeight(0.5f), 0.70625f, 1e-6f);
    EXPECT_NEAR(ReverbAlgoW2eco::tapWeight(1.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(ReverbAlgoW2eco::lineWeight(0.0f), 0.0f, 1e-6f);
}

TEST(ReverbDezip, HalfLengthsPerRate)
{
    EXPECT_EQ(ReverbDezip::halfLength(48000.0f), 962);
    EXPECT_EQ(ReverbDezip::halfLength(44100.0f), 884);
    EXPECT_EQ(ReverbDezip::halfLength(8000.0f), ReverbDezip::halfLength(32000.0f));
}

TEST(EarlyReflectionTables, LinesOffsetsAndRooms)
{
    ReverbERdelayW2 er;
    er.reset(48000.0f);
    EXPECT_EQ(er.lineLength(), 24002);
    EXPECT_TRUE(er.erActive()) << "active after reset, with all gains 0";
    EXPECT_EQ(er.tapGain(0, 0), 0.0f);
    er.reset(44100.0f);
    EXPECT_EQ(er.lineLength(), 22052);
    er.reset(8000.0f);
    EXPECT_EQ(er.lineLength(), 16002);

    er.reset(48000.0f);
    er.setDezipEnabled(false);
    er.setReverbDelay(1.0f);
    EXPECT_EQ(er.feedOffset(0), 11952);
    er.setPredelay(1.0f);
    EXPECT_EQ(er.feedOffset(1), 23904);
    er.setPredelay(0.0f);
    er.setERType(1);
    er.setERSpread(0.0f);
    EXPECT_EQ(er.tapOffset(0, 0), 5);
    EXPECT_TRUE(er.erActive()) << "immediate changes leave the flag alone";
    er.setERSpread(1.0f);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(er.tapOffset(0, k), static_cast<int>(ReverbERdelayW2::room(1, 0).time[k] * 48000.0f * 1.0f));
        EXPECT_FLOAT_EQ(er.tapGain(1, k), ReverbERdelayW2::room(1, 1).gain[k]);
    }
    er.setERType(14);
    EXPECT_EQ(er.tapGain(0, 5), 0.0f) << "five taps only";
    EXPECT_NE(er.tapGain(0, 4), 0.0f);

    // Through the crossfade, type 0 and type 99 switch the reflections off.
    for (int type : { 0, 99 }) {
        er.reset(48000.0f);
        er.setERType(3);
        er.resetDezip();
        EXPECT_TRUE(er.erActive());
        er.setERType(type);
        EXPECT_TRUE(er.changePending());
        settle(er);
        EXPECT_FALSE(er.erActive()) << type;
        EXPECT_EQ(er.tapGain(0, 0), 0.0f);
    }
}

TEST(EarlyReflections, ImpulseTapsLandWhereTheTablesSay)
{
    for (float rate : { 44100.0f, 48000.0f }) {
        for (int type : { 1, 7, 13, 15 }) {
            ReverbERdelayW2 er;
            er.reset(rate);
            er.setDezipEnabled(false);
            er.setPredelay(0.1f);
            er.setERType(type);
            const auto frames = static_cast<std::size_t>(rate * 0.5f);
            Block block(frames);
            block.left[0] = 1.0f;
            block.right[0] = 1.0f;
            er.render(block.left.data(), block.right.data(), block.erLeft.data(), block.erRight.data(),
                static_cast<long>(frames));
            const int predelay = static_cast<int>(rate * 0.249f * 0.1f);
            for (int c = 0; c < 2; ++c) {
                const auto& table = ReverbERdelayW2::room(type, c);
                std::vector<float> expected(frames, 0.0f);
                for (std::size_t k = 0; k < 8; ++k)
                    expected[static_cast<std::size_t>(predelay + static_cast<int>(table.time[k] * rate * 1.0f))]
                        += table.gain[k];
                const std::vector<float>& got = c == 0 ? block.erLeft : block.erRight;
                for (std::size_t i = 0; i < frames; ++i)
                    ASSERT_NEAR(got[i], expected[i], 1e-6f) << rate << " type " << type << " ch " << c << " at " << i;
            }
            // The feed with no reverb delay is the predelayed input.
            EXPECT_EQ(block.left[static_cast<std::size_t>(predelay)], 1.0f);
        }
    }
}

TEST(EarlyReflections, NoDelayPassesTheInputUnchanged)
{
    ReverbERdelayW2 er;
    er.reset(44100.0f);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    Block block(1000);
    for (float& x : block.left)
        x = noise(random);
    const std::vector<float> in = block.left;
    er.render(block.left.data(), block.right.data(), block.erLeft.data(), block.erRight.data(), 1000);
    EXPECT_EQ(block.left, in);
}

// A room-size change while a tone plays: the lines fade out, switch and fade
// in, so the output's second difference (what a click shows in) stays below
// -60 dBFS; switched at once, the same change steps far above it.
TEST(LateReverb, ARoomSizeChangeNeverClicks)
{
    const auto maxStepDb = [](bool faded) {
        const float rate = 44100.0f;
        ReverbAlgoW2eco late;
        late.reset(rate);
        const std::vector<float> tone = dsptest::sine(60.0, rate, 4 * 44100, 0.25f);
        std::vector<float> left = tone, right = tone;
        const std::size_t change = 2 * 44100 / 512 * 512;
        for (std::size_t at = 0; at < tone.size(); at += 512) {
            if (at == change) {
                late.setDezipEnabled(faded);
                late.setroomsize(0.3f);
            }
            late.render(
                left.data() + at, right.data() + at, static_cast<long>(std::min<std::size_t>(512, tone.size() - at)));
        }
        double step = 0.0;
        for (std::size_t i = change - 4410; i < change + 8820; ++i)
            step = std::max(step, std::fabs(static_cast<double>(left[i]) - 2.0 * left[i - 1] + left[i - 2]));
        return 20.0 * std::log10(step + 1e-30);
    };
    EXPECT_LT(maxStepDb(true), -60.0);
    EXPECT_GT(maxStepDb(false), -40.0);
}

TEST(LateReverb, ChangesWaitForTheCrossfadeSwitch)
{
    ReverbAlgoW2eco late;
    late.reset(48000.0f);
    late.setroomsize(0.0f);
    EXPECT_EQ(late.delay(0, 0), 488) << "nothing changes before the block ends";
    std::vector<float> l(256, 0.0f), r(256, 0.0f);
    late.render(l.data(), r.data(), 0);
    EXPECT_TRUE(late.dezipRunning());
    int blocks = 0;
    while (late.changePending() && blocks < 64) {
        late.render(l.data(), r.data(), 256);
        ++blocks;
    }
    EXPECT_EQ(late.delay(0, 0), 5);
    EXPECT_EQ(blocks, 8) << "two halves of 962 samples, each to the end of its block";
}

TEST(ReverbCores, RealtimeRenderAndCleanTails)
{
    ReverbERdelayW2 er;
    ReverbAlgoW2eco late;
    er.reset(44100.0f);
    late.reset(44100.0f);
    er.setERType(12);
    late.setrtimemain(1.0f);
    late.setrtimelow(1.0f);
    late.setrtimehigh(0.0f);
    Block block(512);
    bool allClean = true;
    const auto counts = dsptest::realtimeCounts([&] {
        er.reset(48000.0f);
        late.reset(48000.0f);
        er.setERType(12);
        late.setrtimemain(0.9f);
        for (int n = 0; n < 30 * 48000 / 512; ++n) {
            if (n == 0)
                block.left[0] = block.right[0] = 1.0f;
            if (n == 100)
                late.setroomsize(0.2f);
            er.render(block.left.data(), block.right.data(), block.erLeft.data(), block.erRight.data(), 512);
            late.render(block.left.data(), block.right.data(), 512);
            for (std::size_t i = 0; i < 512; ++i)
                allClean = allClean && clean(block.left[i]) && clean(block.right[i]) && clean(block.erLeft[i]);
            std::fill(block.left.begin(), block.left.end(), 0.0f);
            std::fill(block.right.begin(), block.right.end(), 0.0f);
        }
    });
    EXPECT_TRUE(counts.clean());
    EXPECT_TRUE(allClean);
}
