// The channel router and the surround tester: straight routing at the
// defaults, swaps and duplicates in place, the layout bits of stereo and
// 5.1 inputs, the tester's nine-second cycle of tones, and both parts kept
// inside the eight-buffer contract (guard floats around every buffer, a
// pointer array of exactly eight) for stereo streams and long blocks.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/effects/surround/channelrouter.h"
#include "soundengine/parts/effects/surround/surroundtester.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace channelroutertest
{

constexpr int kBuffers = 8;
constexpr int kGuard = 16;
constexpr float kGuardValue = 12345.0f;
constexpr long kSixChannels = 0x700000;

// Eight separately allocated buffers of `frames` floats with guard floats on
// both sides, and a pointer array of exactly eight entries.
struct Buffers {
    std::vector<std::vector<float>> storage;
    std::unique_ptr<float*[]> pointers;
    long frames;

    explicit Buffers(long n)
        : storage(kBuffers, std::vector<float>(static_cast<size_t>(n + 2 * kGuard), kGuardValue))
        , pointers(new float*[kBuffers])
        , frames(n)
    {
        for (int c = 0; c < kBuffers; ++c) {
            pointers[c] = storage[static_cast<size_t>(c)].data() + kGuard;
            for (long i = 0; i < n; ++i)
                pointers[c][i] = 0.0f;
        }
    }
    float* operator[](int c) const { return pointers[c]; }
    // A distinct ramp per channel.
    void fillSignal()
    {
        for (int c = 0; c < kBuffers; ++c)
            for (long i = 0; i < frames; ++i)
                pointers[c][i] = static_cast<float>(c + 1) + static_cast<float>(i) * 1e-4f;
    }
    bool guardsIntact() const
    {
        for (const auto& b : storage)
            for (int g = 0; g < kGuard; ++g)
                if (b[static_cast<size_t>(g)] != kGuardValue || b[b.size() - 1 - static_cast<size_t>(g)] != kGuardValue)
                    return false;
        return true;
    }
};

float signalAt(int channel, long i)
{
    return static_cast<float>(channel + 1) + static_cast<float>(i) * 1e-4f;
}

struct RouterRig {
    qkStreamInfo stream;
    std::unique_ptr<ChannelRouter> part;

    explicit RouterRig(int maxFrames = 256)
    {
        stream.setSampleRate(48000.0f);
        stream.setMaxFrames(maxFrames);
        part = std::make_unique<ChannelRouter>(nullptr, &stream);
        part->reset(&stream);
    }
    void route(ChannelRouter::Parameter output, ChannelRouter::Source source)
    {
        part->setParameter(output, ChannelRouter::sourceValue(source));
    }
};

TEST(ChannelRouter, TheDefaultsPassSixChannelsAndKeepTheLayout)
{
    RouterRig rig;
    EXPECT_EQ(rig.part->getParameterIndex("OutLFE", 0), ChannelRouter::kOutLFE);
    const ChannelRouter::Source expected[6] = { ChannelRouter::kFromL, ChannelRouter::kFromR, ChannelRouter::kFromLs,
        ChannelRouter::kFromRs, ChannelRouter::kFromC, ChannelRouter::kFromLFE };
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(rig.part->choice(static_cast<ChannelRouter::Parameter>(c)), expected[c]) << c;
    Buffers b(256);
    b.fillSignal();
    long flags = kSixChannels;
    rig.part->render(b.pointers.get(), b.pointers.get(), b.frames, flags, 0);
    EXPECT_EQ(flags, kSixChannels);
    for (int c = 0; c < kBuffers; ++c)
        for (long i = 0; i < b.frames; ++i)
            ASSERT_EQ(b[c][i], signalAt(c, i)) << c << " " << i;
    EXPECT_TRUE(b.guardsIntact());
}

TEST(ChannelRouter, SwapsAndDuplicatesInPlace)
{
    RouterRig rig;
    rig.route(ChannelRouter::kOutL, ChannelRouter::kFromR);
    rig.route(ChannelRouter::kOutR, ChannelRouter::kFromL);
    rig.route(ChannelRouter::kOutLs, ChannelRouter::kFromC);
    rig.route(ChannelRouter::kOutRs, ChannelRouter::kFromC);
    Buffers b(256);
    b.fillSignal();
    long flags = kSixChannels;
    rig.part->render(b.pointers.get(), b.pointers.get(), 200, flags, 40);
    for (long i = 40; i < 240; ++i) {
        ASSERT_EQ(b[0][i], signalAt(1, i));
        ASSERT_EQ(b[1][i], signalAt(0, i));
        ASSERT_EQ(b[2][i], signalAt(4, i));
        ASSERT_EQ(b[3][i], signalAt(4, i));
        ASSERT_EQ(b[4][i], signalAt(4, i));
    }
    // Frames outside offset .. offset + frames stay as they were.
    EXPECT_EQ(b[0][39], signalAt(0, 39));
    EXPECT_EQ(b[1][240], signalAt(1, 240));
    EXPECT_EQ(flags, kSixChannels);
}

TEST(ChannelRouter, TheLayoutBitsFollowWhatCarriesSignal)
{
    struct Case {
        const char* what;
        long flagsIn;
        ChannelRouter::Parameter output;
        ChannelRouter::Source source;
        long flagsOut;
        int bufferFrom; // -1: silent
    };
    const Case cases[] = {
        { "stereo, centre from left", 0, ChannelRouter::kOutC, ChannelRouter::kFromL, 0x200000, 0 },
        { "stereo, centre from centre", 0, ChannelRouter::kOutC, ChannelRouter::kFromC, 0, 4 },
        { "stereo, Rs from right", 0, ChannelRouter::kOutRs, ChannelRouter::kFromR, 0x100000, 1 },
        { "5.1, LFE off", kSixChannels, ChannelRouter::kOutLFE, ChannelRouter::kOff, 0x300000, -1 },
        { "5.1 with other bits, centre off", kSixChannels | 0x5, ChannelRouter::kOutC, ChannelRouter::kOff, 0x500004,
            -1 },
        { "eight channels stay six at most", 0xF00000, ChannelRouter::kOutL, ChannelRouter::kFromL, kSixChannels, 0 },
    };
    for (const Case& k : cases) {
        RouterRig rig;
        rig.route(k.output, k.source);
        Buffers b(128);
        b.fillSignal();
        long flags = k.flagsIn & ~ChannelRouter::kInputSilent;
        rig.part->render(b.pointers.get(), b.pointers.get(), b.frames, flags, 0);
        EXPECT_EQ(flags, k.flagsOut) << k.what;
        for (long i = 0; i < b.frames; ++i)
            ASSERT_EQ(b[k.output][i], k.bufferFrom < 0 ? 0.0f : signalAt(k.bufferFrom, i)) << k.what;
    }
}

TEST(ChannelRouter, SilentInputWritesNothing)
{
    RouterRig rig;
    Buffers b(64);
    b.fillSignal();
    long flags = kSixChannels | ChannelRouter::kInputSilent;
    rig.part->render(b.pointers.get(), b.pointers.get(), b.frames, flags, 0);
    EXPECT_TRUE(flags & ChannelRouter::kOutputSilent);
    EXPECT_EQ(b[0][0], signalAt(0, 0));
}

TEST(ChannelRouter, StaysInsideTheContractForStereoAndLongBlocks)
{
    // Made for 64-frame blocks, given 1000 frames to separate outputs: the
    // silent source is 64 floats, so the block is rendered in pieces.
    RouterRig rig(64);
    ASSERT_EQ(rig.part->silentFrames(), 64);
    rig.route(ChannelRouter::kOutLs, ChannelRouter::kOff);
    rig.route(ChannelRouter::kOutC, ChannelRouter::kFromR);
    Buffers in(1000), out(1000);
    in.fillSignal();
    long flags = 0;
    {
        const ulvo::RealtimeScope scope;
        rig.part->render(in.pointers.get(), out.pointers.get(), in.frames, flags, 0);
    }
    EXPECT_EQ(flags, 0x200000); // Rs names an absent input; C takes R
    for (long i = 0; i < in.frames; ++i) {
        ASSERT_EQ(out[0][i], signalAt(0, i));
        ASSERT_EQ(out[2][i], 0.0f);
        ASSERT_EQ(out[4][i], signalAt(1, i));
        ASSERT_EQ(out[6][i], 0.0f); // past the six: never written
    }
    EXPECT_TRUE(in.guardsIntact());
    EXPECT_TRUE(out.guardsIntact());
}

// --- the tester -------------------------------------------------------------

struct TesterRig {
    qkStreamInfo stream;
    SurroundTester part;

    explicit TesterRig(float rate = 48000.0f)
    {
        stream.setSampleRate(rate);
        stream.setMaxFrames(480);
        part.reset(&stream);
    }
};

// The strongest bin's frequency of `x` (a plain DFT over 1 Hz bins, the
// buffer being one second long).
double peakHz(const std::vector<float>& x, double rate, double from, double to)
{
    double best = 0.0, bestHz = 0.0;
    const double n = static_cast<double>(x.size());
    for (double hz = from; hz <= to; hz += 250.0 / 4) {
        std::complex<double> sum;
        for (size_t i = 0; i < x.size(); ++i)
            sum += static_cast<double>(x[i]) * std::polar(1.0, -2.0 * M_PI * hz * static_cast<double>(i) / rate);
        if (std::abs(sum) / n > best) {
            best = std::abs(sum) / n;
            bestHz = hz;
        }
    }
    return bestHz;
}

TEST(SurroundTester, StepsThroughEightTonesAndASecondOfSilence)
{
    TesterRig rig;
    constexpr long kBlock = 480;
    constexpr long kSecond = 48000;
    // Two cycles, one second at a time: each second's samples per channel.
    for (int second = 0; second < 18; ++second) {
        std::vector<std::vector<float>> seconds(kBuffers, std::vector<float>(kSecond, 0.0f));
        for (long done = 0; done < kSecond; done += kBlock) {
            Buffers b(kBlock);
            long flags = ChannelRouter::kInputSilent;
            rig.part.render(b.pointers.get(), b.pointers.get(), kBlock, flags, 0);
            ASSERT_EQ(flags, 0xF00001) << second;
            for (int c = 0; c < kBuffers; ++c)
                std::copy(b[c], b[c] + kBlock, seconds[static_cast<size_t>(c)].begin() + done);
            ASSERT_TRUE(b.guardsIntact());
        }
        const int step = second % SurroundTester::kSteps;
        for (int c = 0; c < kBuffers; ++c) {
            float peak = 0.0f;
            for (float s : seconds[static_cast<size_t>(c)])
                peak = std::max(peak, std::fabs(s));
            if (c == step) {
                EXPECT_NEAR(peak, 0.1255f, 0.001f) << second << " " << c;
                if (second < SurroundTester::kSteps) {
                    EXPECT_EQ(peakHz(seconds[static_cast<size_t>(c)], 48000.0, 125.0, 2250.0), 250.0 * (c + 1)) << c;
                }
            } else {
                EXPECT_EQ(peak, 0.0f) << second << " " << c;
            }
        }
    }
}

TEST(SurroundTester, AddsToWhatTheBuffersCarryAndCopiesSeparateOutputs)
{
    TesterRig rig;
    Buffers in(256), out(256);
    in.fillSignal();
    long flags = 0;
    rig.part.render(in.pointers.get(), out.pointers.get(), 200, flags, 20);
    EXPECT_EQ(flags, 0xF00000);
    double toneEnergy = 0.0;
    for (long i = 20; i < 220; ++i) {
        for (int c = 1; c < kBuffers; ++c)
            ASSERT_EQ(out[c][i], signalAt(c, i));
        toneEnergy += std::fabs(out[0][i] - signalAt(0, i));
    }
    EXPECT_GT(toneEnergy, 1.0);
    EXPECT_EQ(out[0][19], 0.0f);
    EXPECT_EQ(out[0][220], 0.0f);
    EXPECT_TRUE(in.guardsIntact());
    EXPECT_TRUE(out.guardsIntact());
}

TEST(SurroundTester, AStereoStreamAndHugeBlocksStayInsideTheContract)
{
    TesterRig rig;
    // Blocks of 100000 frames (above the prepared 480, above a period): one
    // step per block, the counter stays bounded, nothing written past the
    // eight buffers or past the block.
    Buffers b(100000);
    for (int block = 1; block <= 20; ++block) {
        long flags = 0;
        {
            const ulvo::RealtimeScope scope;
            rig.part.render(b.pointers.get(), b.pointers.get(), b.frames, flags, 0);
        }
        EXPECT_EQ(rig.part.step(), (block - 1) % SurroundTester::kSteps);
        EXPECT_LE(rig.part.counter(), 2 * 48000);
        ASSERT_TRUE(b.guardsIntact());
    }
}

} // namespace channelroutertest
