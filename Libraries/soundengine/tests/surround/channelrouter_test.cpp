// The channel router's routes and layout bits (in place, swaps, a stereo
// input routed to the centre, a silenced LFE, a block far above the
// prepared maximum), and the surround tester's tone per channel per second.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/effects/surround/channelrouter.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace channelroutertest
{

struct Buffers {
    std::vector<std::vector<float>> data;
    float* ptrs[8] {};
    explicit Buffers(int frames)
        : data(8, std::vector<float>(static_cast<size_t>(frames), 0.0f))
    {
        for (int c = 0; c < 8; ++c)
            ptrs[c] = data[static_cast<size_t>(c)].data();
    }
    // Channel c carries c + 1 + i / 1000 at frame i.
    void fillRamps(int channels = 6)
    {
        for (int c = 0; c < channels; ++c)
            for (std::size_t i = 0; i < data[0].size(); ++i)
                data[static_cast<size_t>(c)][i] = static_cast<float>(c + 1) + static_cast<float>(i) / 1000.0f;
    }
};

float choiceValue(int choice)
{
    return static_cast<float>(choice) / 6.0f;
}

TEST(ChannelRouter, RoutesInPlaceAndRebuildsTheLayoutBits)
{
    qkStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.setMaxFrames(256);
    struct Case {
        const char* name;
        std::vector<std::pair<long, int>> choices;
        long flagsIn;
        int expectedSource[6]; // 0 silent, k: input buffer k - 1
        long layoutOut;
    };
    const Case cases[] = {
        { "defaults, 5.1", {}, 0x700000, { 1, 2, 3, 4, 5, 6 }, 0x700000 },
        { "front swapped", { { ChannelRouter::kOutL, 2 }, { ChannelRouter::kOutR, 1 } }, 0x700000, { 2, 1, 3, 4, 5, 6 },
            0x700000 },
        { "stereo, centre from left", { { ChannelRouter::kOutC, 1 } }, 0, { 1, 2, 3, 4, 1, 6 }, 0x200000 },
        { "stereo, centre from centre", {}, 0, { 1, 2, 3, 4, 5, 6 }, 0 },
        { "LFE off", { { ChannelRouter::kOutLFE, 0 } }, 0x700000, { 1, 2, 3, 4, 5, 0 }, 0x300000 },
    };
    for (const Case& c : cases) {
        ChannelRouter router;
        for (const auto& [index, choice] : c.choices)
            router.setParameter(index, choiceValue(choice));
        router.reset(&stream);
        // A block far above the prepared maximum: nothing is sized by it.
        for (const int frames : { 256, 4096 }) {
            Buffers b(frames);
            b.fillRamps();
            const Buffers in = b;
            long flags = c.flagsIn;
            router.render(b.ptrs, b.ptrs, frames, flags, 0);
            EXPECT_EQ(flags & 0xF00000, c.layoutOut) << c.name;
            for (int out = 0; out < 6; ++out) {
                const int src = c.expectedSource[out];
                for (const int i : { 0, 100, frames - 1 }) {
                    const float expected
                        = src == 0 ? 0.0f : in.data[static_cast<size_t>(src - 1)][static_cast<size_t>(i)];
                    EXPECT_EQ(b.data[static_cast<size_t>(out)][static_cast<size_t>(i)], expected)
                        << c.name << " output " << out << " frame " << i;
                }
            }
        }
    }
    ChannelRouter router;
    router.reset(&stream);
    Buffers b(64);
    b.fillRamps();
    long flags = ZqEffect::kInputSilent;
    router.render(b.ptrs, b.ptrs, 64, flags, 0);
    EXPECT_TRUE(flags & ZqEffect::kOutputSilent);
    EXPECT_EQ(b.data[0][10], 1.01f);
}

// The strongest of a few probe frequencies in one channel's frames.
double toneOf(const std::vector<float>& x, std::size_t from, std::size_t count, double rate)
{
    double best = 0.0, bestHz = 0.0;
    for (int k = 1; k <= 8; ++k) {
        const double hz = 250.0 * k;
        double re = 0.0, im = 0.0;
        for (std::size_t i = from; i < from + count; ++i) {
            re += x[i] * std::cos(2 * M_PI * hz * static_cast<double>(i) / rate);
            im += x[i] * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate);
        }
        const double power = re * re + im * im;
        if (power > best) {
            best = power;
            bestHz = hz;
        }
    }
    return best / static_cast<double>(count * count) > 1e-4 ? bestHz : 0.0;
}

TEST(SurroundTester, EachChannelSoundsItsToneForASecondThenSilence)
{
    constexpr int kRate = 48000, kBlock = 480;
    qkStreamInfo stream;
    stream.setSampleRate(static_cast<float>(kRate));
    stream.setMaxFrames(kBlock);
    SurroundTester tester;
    tester.reset(&stream);
    const std::size_t total = 10 * kRate;
    std::vector<std::vector<float>> out(8, std::vector<float>(total, 0.0f));
    Buffers b(kBlock);
    long flags = 0;
    for (std::size_t at = 0; at < total; at += kBlock) {
        for (auto& channel : b.data)
            std::fill(channel.begin(), channel.end(), 0.0f);
        flags = 0;
        tester.render(b.ptrs, b.ptrs, kBlock, flags, 0);
        for (int c = 0; c < 8; ++c)
            std::copy(b.data[static_cast<size_t>(c)].begin(), b.data[static_cast<size_t>(c)].end(),
                out[static_cast<size_t>(c)].begin() + static_cast<std::ptrdiff_t>(at));
    }
    EXPECT_EQ(flags & 0xF00000, 0xF00000);
    // The middle half of each second.
    for (int second = 0; second < 10; ++second) {
        const std::size_t from = static_cast<std::size_t>(second) * kRate + kRate / 4;
        for (int c = 0; c < 8; ++c) {
            const int sounding = second % 9;
            const double expected = c == sounding ? 250.0 * (c + 1) : 0.0;
            EXPECT_EQ(toneOf(out[static_cast<size_t>(c)], from, kRate / 2, kRate), expected)
                << "second " << second << " channel " << c;
        }
    }
    float peak = 0.0f;
    for (const float s : out[0])
        peak = std::max(peak, std::fabs(s));
    EXPECT_NEAR(peak, 0.1255, 2e-3);
}

} // namespace channelroutertest
