#include "playback/mixer/blocks/channelmetronome.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using ulvo::refptr;

constexpr float kRate = 44100.0f;

struct PitchCase {
    float pitch;
    float hz;
};

class ChannelMetronomePitch : public ::testing::TestWithParam<PitchCase>
{
};

TEST_P(ChannelMetronomePitch, TheClickHasItsFundamentalAndTheAccentIsFourToTheXHigher)
{
    const refptr<ChannelMetronome> m(new ChannelMetronome);
    qkStreamInfo info;
    info.setSampleRate(kRate);
    (void)m->reset(&info);
    m->setPitch(GetParam().pitch);
    // One period is two half periods.
    EXPECT_NEAR(kRate / (2.0f * m->halfPeriod()), GetParam().hz, GetParam().hz * 1e-4f);
    m->setAccentPitch(0.5f);
    EXPECT_NEAR(m->halfPeriod() / m->accentHalfPeriod(), 2.0f, 1e-3f);
    m->setAccentPitch(1.0f);
    EXPECT_NEAR(m->halfPeriod() / m->accentHalfPeriod(), 4.0f, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Settings, ChannelMetronomePitch,
    ::testing::Values(PitchCase { 0.0f, 125.0f }, PitchCase { 0.5f, 500.0f }, PitchCase { 1.0f, 2000.0f }));

TEST(ChannelMetronome, DecayLevelAndAccentFollowTheirSettings)
{
    const refptr<ChannelMetronome> m(new ChannelMetronome);
    qkStreamInfo info;
    info.setSampleRate(kRate);
    (void)m->reset(&info);
    const struct {
        float setting;
        double perSecond;
    } decays[] = { { 0.0f, std::exp(7.0) }, { 1.0f, std::exp(2.5) }, { 0.5f, std::exp(4.75) } };
    for (const auto& d : decays) {
        m->setDecay(d.setting);
        EXPECT_NEAR(-std::log(static_cast<double>(m->decayFactor())) * kRate, d.perSecond, d.perSecond * 1e-3);
    }
    m->setLevel(0.5f);
    EXPECT_FLOAT_EQ(m->level(), 0.25f);
    m->setAccent(1.0f);
    EXPECT_FLOAT_EQ(m->accent(), 0.7f);
    m->setLevel(std::nanf(""));
    m->setDecay(std::nanf(""));
    EXPECT_FLOAT_EQ(m->level(), 0.25f);
    EXPECT_TRUE(std::isfinite(m->decayFactor()));
}

// Renders `seconds` in blocks with the stream's beat advanced as the sync group does.
struct Click {
    long frame;
    float amplitude;
    float halfPeriod;
};
std::vector<Click> render(ChannelMetronome& m, double seconds, unsigned int block, std::vector<float>* left = nullptr)
{
    qkStreamInfo* stream = m.ownStreamInfo();
    std::vector<Click> clicks;
    std::vector<float> l(block), r(block);
    const long total = static_cast<long>(seconds * kRate);
    float previous = 0.0f;
    for (long start = 0; start < total; start += block) {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        float* out[2] = { l.data(), r.data() };
        long status = 0;
        stream->setCurrentBeat(static_cast<double>(start) * stream->getBeatsPerFrame());
        m.audio(2, out, 2, out, block, status, 0);
        for (unsigned int i = 0; i < block; ++i) {
            const float v = l[i];
            // A click starts where the magnitude jumps up.
            if (std::fabs(v) > std::fabs(previous) * 1.5f + 1e-3f)
                clicks.push_back({ start + static_cast<long>(i), std::fabs(v), m.currentHalfPeriod() });
            previous = v;
            EXPECT_EQ(l[i], r[i]);
        }
        if (left)
            left->insert(left->end(), l.begin(), l.end());
    }
    return clicks;
}

TEST(ChannelMetronome, In44ClicksFallOnEveryBeatWithTheAccentOnEveryFourth)
{
    const refptr<ChannelMetronome> m(new ChannelMetronome);
    qkStreamInfo device;
    device.setSampleRate(kRate);
    (void)m->reset(&device);
    m->ownStreamInfo()->setTempo(120.0);
    m->setLevel(1.0f);
    m->setAccent(0.5f);
    const std::vector<Click> clicks = render(*m, 4.2, 256);
    // Beats 0 to 8.
    ASSERT_EQ(clicks.size(), 9u);
    for (std::size_t k = 0; k < clicks.size(); ++k) {
        const long beatFrame = static_cast<long>(k) * 22050;
        EXPECT_NEAR(clicks[k].frame, beatFrame, 1) << k;
        const bool accent = k % 4 == 0;
        EXPECT_NEAR(clicks[k].amplitude, accent ? 1.35f : 0.65f, 0.02f) << k;
        EXPECT_FLOAT_EQ(clicks[k].halfPeriod, accent ? m->accentHalfPeriod() : m->halfPeriod()) << k;
    }
}

TEST(ChannelMetronome, In68ClicksFallOnEveryHalfBeatWithTheAccentOnEverySixth)
{
    const refptr<ChannelMetronome> m(new ChannelMetronome);
    qkStreamInfo device;
    device.setSampleRate(kRate);
    (void)m->reset(&device);
    m->ownStreamInfo()->setTempo(120.0);
    m->ownStreamInfo()->setSignature(6.0, 8.0);
    m->setLevel(1.0f);
    m->setAccent(0.5f);
    m->setDecay(0.0f);
    const std::vector<Click> clicks = render(*m, 3.1, 128);
    // Half beats 0 to 12.
    ASSERT_EQ(clicks.size(), 13u);
    for (std::size_t k = 0; k < clicks.size(); ++k) {
        EXPECT_NEAR(clicks[k].frame, static_cast<long>(k) * 11025, 1) << k;
        EXPECT_EQ(clicks[k].amplitude > 1.0f, k % 6 == 0) << k;
    }
}

TEST(ChannelMetronome, LevelZeroStopsAClickAndDisablingFreezesIt)
{
    const refptr<ChannelMetronome> m(new ChannelMetronome);
    qkStreamInfo device;
    device.setSampleRate(kRate);
    (void)m->reset(&device);
    m->setLevel(1.0f);
    m->setDecay(1.0f);
    std::vector<float> left;
    (void)render(*m, 0.55, 512, &left);
    const float running = m->value();
    ASSERT_GT(std::fabs(running), 1e-3f);
    // Disabled: nothing is added and the click waits where it was.
    m->setEnabled(false);
    std::vector<float> l(512, 0.0f), r(512, 0.0f);
    float* out[2] = { l.data(), r.data() };
    long status = 0;
    m->audio(2, out, 2, out, 512, status, 0);
    EXPECT_EQ(m->value(), running);
    EXPECT_EQ(*std::max_element(l.begin(), l.end()), 0.0f);
    m->setEnabled(true);
    m->audio(2, out, 2, out, 1, status, 0);
    EXPECT_NEAR(std::fabs(l[0]), std::fabs(running), std::fabs(running) * 0.01f);
    // Level 0 (a setting below 0.01): the click ends at once.
    m->setLevel(0.005f);
    std::fill(l.begin(), l.end(), 0.0f);
    m->audio(2, out, 2, out, 512, status, 0);
    EXPECT_EQ(m->value(), 0.0f);
    EXPECT_EQ(*std::max_element(l.begin(), l.end()), 0.0f);
}

} // namespace
