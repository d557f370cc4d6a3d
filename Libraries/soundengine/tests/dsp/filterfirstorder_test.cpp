// The first-order high-pass: DC goes, a tone well above the cut-off stays,
// unusable settings pass the input unchanged, channels beyond its own are
// left alone.

#include "soundengine/dsp/filterfirstorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

TEST(FilterFirstOrder, RemovesDcAndKeepsATone)
{
    constexpr float kRate = 44100.0f;
    ulvoFilter::FilterFirstOrder filter(10.0f, 2, kRate);
    const unsigned int n = 44100;
    std::vector<float> dc(n, 0.5f);
    std::vector<float> tone(n);
    for (unsigned int i = 0; i < n; ++i)
        tone[i] = 0.5f * std::sin(2.0f * static_cast<float>(M_PI) * 1000.0f * static_cast<float>(i) / kRate);
    const std::vector<float> original = tone;
    float* channels[2] = { dc.data(), tone.data() };
    // In blocks, as the deck runs it: the state carries over.
    for (unsigned int at = 0; at < n; at += 512) {
        float* block[2] = { channels[0] + at, channels[1] + at };
        filter.render(block, 2, std::min(512u, n - at));
    }
    EXPECT_LT(std::fabs(dc[n - 1]), 1e-3f);
    double err = 0.0;
    for (unsigned int i = n / 2; i < n; ++i)
        err = std::max(err, static_cast<double>(std::fabs(tone[i] - original[i])));
    EXPECT_LT(err, 0.01);
}

// At rest only while silence in gives silence out: a held input level or an
// output still decaying keeps it busy until both have died away to zero.
TEST(FilterFirstOrder, IsAtRestOnlyOnceSilenceInGivesSilenceOut)
{
    ulvoFilter::FilterFirstOrder filter(10.0f, 2, 44100.0f);
    EXPECT_TRUE(filter.atRest()) << "a new filter";
    std::vector<float> left(512, 0.5f), right(512, 0.0f);
    float* ch[2] = { left.data(), right.data() };
    filter.render(ch, 2, 512);
    EXPECT_FALSE(filter.atRest());
    int blocks = 0;
    for (; blocks < 1000 && !filter.atRest(); ++blocks) {
        std::fill(left.begin(), left.end(), 0.0f);
        filter.render(ch, 2, 512);
    }
    ASSERT_LT(blocks, 1000);
    std::fill(left.begin(), left.end(), 0.0f);
    filter.render(ch, 2, 512);
    for (float v : left)
        ASSERT_EQ(v, 0.0f);
    EXPECT_TRUE(ulvoFilter::FilterFirstOrder(0.0f, 2, 44100.0f).atRest()) << "a pass-through";
}

TEST(FilterFirstOrder, UnusableSettingsPassTheInputUnchanged)
{
    struct Row {
        float cutoff;
        float rate;
    };
    for (const Row& r : { Row { 0.0f, 44100.0f }, Row { 10.0f, 0.0f }, Row { NAN, 44100.0f },
             Row { 30000.0f, 44100.0f }, Row { 10.0f, INFINITY } }) {
        ulvoFilter::FilterFirstOrder filter(r.cutoff, 2, r.rate);
        std::vector<float> x(64, 0.25f);
        float* ch[1] = { x.data() };
        filter.render(ch, 1, 64);
        for (float v : x)
            ASSERT_EQ(v, 0.25f) << r.cutoff << " Hz at " << r.rate;
    }
}

TEST(FilterFirstOrder, ChannelsBeyondItsOwnAreLeftAlone)
{
    ulvoFilter::FilterFirstOrder filter(10.0f, 12, 44100.0f);
    EXPECT_EQ(filter.channels(), ulvoFilter::FilterFirstOrder::kMaxChannels);
    std::vector<std::vector<float>> data(10, std::vector<float>(32, 1.0f));
    std::vector<float*> ch;
    for (auto& d : data)
        ch.push_back(d.data());
    filter.render(ch.data(), 10, 32);
    EXPECT_LT(data[7][31], 1.0f);
    EXPECT_EQ(data[8][31], 1.0f);
    EXPECT_EQ(data[9][31], 1.0f);
}

} // namespace
