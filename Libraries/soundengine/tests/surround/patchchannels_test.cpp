// The patch keeps the channel contract for hosts that hand fewer than eight
// buffers or a block above the prepared maximum: a real patch with the
// surround multi-tap delay (which writes rear taps into buffers 2 and 3) is
// given an array of only two buffers with guard values around them. Its
// send reaches the stream manager's bus at the block's own place, and a
// block above the maximum (which the bus cannot hold) sends nothing; the
// instance refuses such a block.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqinstance.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqstreammanager.h"
#include "soundengine/parts/effects/surround/multitapsurround.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace patchchannelstest
{

constexpr int kBlock = 512;
constexpr int kGuard = 64;
constexpr float kGuardValue = 12345.0f;
constexpr float kRate = 44100.0f;

// A patch holding one MultiTapSurround, rendered into two guarded host buffers.
struct Rig {
    qkStreamInfo stream;
    std::unique_ptr<ZqPatch> patch;
    std::vector<std::vector<float>> channels;
    std::vector<float*> host; // exactly two pointers: reading a third is caught

    explicit Rig(long capacity, bool rearOnly)
        : channels(2, std::vector<float>(static_cast<size_t>(capacity + 2 * kGuard), kGuardValue))
        , host(2)
    {
        (void)ZqPartFactory::builtIn().rows(); // fills the registry
        stream.setSampleRate(kRate);
        stream.setMaxFrames(kBlock);
        (void)stream.setTempo(120.0);
        patch = std::make_unique<ZqPatch>(nullptr, &stream);
        EXPECT_TRUE(patch->setPartTree({ { "MultiTapSurround", "Delay", 0 } }));
        patch->setHostChannelBuffers(2);
        patch->setPartParameter(0, MultiTapSurround::kFeedback, 0.0f);
        if (rearOnly) {
            patch->setPartParameter(0, MultiTapSurround::kMix, 1.0f);
            for (int k = 0; k < 5; ++k)
                patch->setPartParameter(0, MultiTapSurround::kTap1 + 5 * k + 4, 1.0f);
        }
        patch->reset(&stream);
        for (int c = 0; c < 2; ++c)
            host[static_cast<size_t>(c)] = channels[static_cast<size_t>(c)].data() + kGuard;
    }

    // `frames` frames, an impulse on the left at the first frame when `impulse`.
    long render(long frames, bool impulse)
    {
        for (float* samples : host)
            std::fill(samples, samples + frames, 0.0f);
        if (impulse)
            host[0][0] = 1.0f;
        long flags = impulse ? qkDSP::kFlagOutputSilent : (qkDSP::kFlagInputsSilent | qkDSP::kFlagOutputSilent);
        patch->render(nullptr, host.data(), frames, flags, 0);
        return flags;
    }

    bool guardsKept(long frames) const
    {
        for (const auto& channel : channels) {
            for (int k = 0; k < kGuard; ++k) {
                if (channel[static_cast<size_t>(k)] != kGuardValue
                    || channel[static_cast<size_t>(kGuard + frames + k)] != kGuardValue)
                    return false;
            }
        }
        return true;
    }
};

TEST(PatchChannels, TwoHostBuffersGetRearTapsIntoTheStandInsAndNothingPastThem)
{
    Rig rig(kBlock, true);
    bool heard = false;
    // 0.3 s: past the first tap (0.25 s), which goes to the rear channels only.
    for (int b = 0; b * kBlock < 13230; ++b) {
        const long flags = rig.render(kBlock, b == 0);
        EXPECT_TRUE(rig.guardsKept(kBlock)) << b;
        heard = heard || !(flags & qkDSP::kFlagOutputSilent);
        for (const float* samples : rig.host) {
            for (long k = 0; k < kBlock; ++k) {
                ASSERT_NEAR(samples[k], 0.0f, 1e-6f) << b;
            }
        }
    }
    EXPECT_TRUE(heard); // the rear taps sounded, in the patch's own buffers
}

TEST(PatchChannels, ABlockAboveThePreparedMaximumIsRenderedInPiecesWithoutAllocating)
{
    // The same impulse through 512-frame blocks and through blocks of 3.5 maxima.
    constexpr long kLong = 3 * kBlock + kBlock / 2;
    constexpr long kTotal = 8 * kLong;
    Rig blocks(kBlock, false);
    Rig pieces(kLong, false);
    std::vector<float> expected[2], got[2];
    for (long at = 0; at < kTotal; at += kBlock) {
        (void)blocks.render(kBlock, at == 0);
        for (int c = 0; c < 2; ++c)
            expected[c].insert(
                expected[c].end(), blocks.host[static_cast<size_t>(c)], blocks.host[static_cast<size_t>(c)] + kBlock);
    }
    for (auto& samples : got)
        samples.reserve(kTotal);
    (void)pieces.render(kLong, true);
    for (int c = 0; c < 2; ++c)
        got[c].insert(got[c].end(), pieces.host[static_cast<size_t>(c)], pieces.host[static_cast<size_t>(c)] + kLong);
    const bool hooks = ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook);
    {
        const ulvo::RealtimeScope scope;
        for (long at = kLong; at < kTotal; at += kLong) {
            (void)pieces.render(kLong, false);
            EXPECT_TRUE(pieces.guardsKept(kLong));
            for (int c = 0; c < 2; ++c)
                got[c].insert(
                    got[c].end(), pieces.host[static_cast<size_t>(c)], pieces.host[static_cast<size_t>(c)] + kLong);
        }
        if (hooks) {
            EXPECT_TRUE(scope.counts().clean());
        }
    }
    double energy = 0.0;
    for (int c = 0; c < 2; ++c) {
        ASSERT_EQ(got[c].size(), expected[c].size());
        for (std::size_t k = 0; k < got[c].size(); ++k) {
            ASSERT_NEAR(got[c][k], expected[c][k], 1e-5f) << c << " " << k;
            energy += static_cast<double>(got[c][k]) * got[c][k];
        }
    }
    EXPECT_GT(energy, 1e-3); // the front taps reached the host's channels
}

// A patch on a stream manager of kBlock frames with its first send at full
// level, fed a constant on a host's `host` buffers of `capacity` frames.
struct SendRig {
    qkStreamInfo stream;
    ZqStreamManager streams;
    std::unique_ptr<ZqPatch> patch;
    std::vector<std::vector<float>> channels;
    std::vector<float*> host;

    SendRig(int hostBuffers, long capacity)
        : channels(static_cast<size_t>(hostBuffers), std::vector<float>(static_cast<size_t>(capacity), 0.0f))
    {
        (void)ZqPartFactory::builtIn().rows();
        stream.setSampleRate(kRate);
        stream.setMaxFrames(kBlock);
        (void)stream.setTempo(120.0);
        EXPECT_TRUE(streams.reset(kBlock, 2, 0));
        patch = std::make_unique<ZqPatch>(nullptr, &stream, nullptr, nullptr, &streams);
        EXPECT_TRUE(patch->setPartTree({ { "MultiTapSurround", "Delay", 0 } }));
        patch->setHostChannelBuffers(hostBuffers);
        patch->setParameter(patch->getParameterIndex("Send1Level", 0), 1.0f);
        patch->reset(&stream);
        for (auto& c : channels)
            host.push_back(c.data());
    }
    // One block of `frames` at `offset` with 0.5 on every host buffer; the flags.
    long render(long frames, long offset)
    {
        for (auto& c : channels)
            std::fill(c.begin(), c.end(), 0.5f);
        float** bus = streams.getSendBuffers(0, 2);
        for (int c = 0; c < 2; ++c)
            std::fill(bus[c], bus[c] + kBlock, 0.0f);
        long flags = qkDSP::kFlagOutputSilent;
        patch->render(nullptr, host.data(), frames, flags, offset);
        return flags;
    }
    // The frames of the send bus's left channel that are not zero, as [first, last + 1).
    std::pair<long, long> sentSpan()
    {
        const float* left = streams.getSendBuffers(0, 2)[0];
        long first = -1, last = -1;
        for (long k = 0; k < kBlock; ++k) {
            if (left[k] != 0.0f) {
                first = first < 0 ? k : first;
                last = k;
            }
        }
        return { first, last + 1 };
    }
};

TEST(PatchChannels, TheSendKeepsTheBlocksPlaceOnTheBusAndABlockPastTheMaximumSendsNothing)
{
    struct Row {
        int hostBuffers;
        long frames, offset;
        long first, end; // the send bus's span; -1, 0 for none
    };
    const Row rows[] = {
        { 8, kBlock, 0, 0, kBlock },
        { 2, kBlock, 0, 0, kBlock },
        { 8, 200, 100, 100, 300 },
        { 2, 200, 100, 100, 300 },
        { 8, 3 * kBlock + 7, 0, -1, 0 },
        { 2, 3 * kBlock + 7, 0, -1, 0 },
        { 8, 200, kBlock - 100, -1, 0 },
    };
    for (const Row& row : rows) {
        SendRig rig(row.hostBuffers, row.offset + row.frames);
        const long flags = rig.render(row.frames, row.offset);
        EXPECT_EQ(flags & qkDSP::kFlagOutputSilent, 0) << row.hostBuffers << " " << row.frames;
        const auto [first, end] = rig.sentSpan();
        EXPECT_EQ(first, row.first) << row.hostBuffers << " " << row.frames << " at " << row.offset;
        EXPECT_EQ(end, row.end) << row.hostBuffers << " " << row.frames << " at " << row.offset;
        // The host's own channels hold the block either way.
        EXPECT_NE(rig.channels[0][static_cast<size_t>(row.offset + row.frames - 1)], 0.5f);
    }
}

TEST(PatchChannels, AnInstanceRefusesABlockPastItsMaximumAndClearsTheHostsChannels)
{
    ZqInstance instance(ZqStreamInfo { 2, 2 });
    qkStreamInfo stream;
    stream.setSampleRate(kRate);
    stream.setMaxFrames(kBlock);
    stream.setNumInputChannels(2);
    stream.setNumOutputChannels(2);
    instance.reset(&stream);
    std::vector<float> left(2 * kBlock, 0.25f), right(2 * kBlock, 0.25f);
    float* outputs[2] = { left.data(), right.data() };
    float* inputs[2] = { nullptr, nullptr };
    long flags = 0;
    instance.render(inputs, outputs, kBlock + 1, flags, 0);
    EXPECT_NE(flags & qkDSP::kFlagOutputSilent, 0);
    EXPECT_EQ(instance.refusedBlocks(), 1u);
    EXPECT_EQ(left[kBlock], 0.0f);
    EXPECT_EQ(left[kBlock + 1], 0.25f);
    flags = 0;
    instance.render(inputs, outputs, 100, flags, kBlock - 50);
    EXPECT_EQ(instance.refusedBlocks(), 2u);
    flags = 0;
    instance.render(inputs, outputs, kBlock, flags, 0);
    EXPECT_EQ(instance.refusedBlocks(), 2u);
}

} // namespace patchchannelstest
