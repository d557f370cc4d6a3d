// The stream manager's buses and folds, and the send and output router, on
// generated 6- and 8-channel blocks.
#include "soundengine/framework/zqsendandoutput.h"
#include "soundengine/framework/zqstreammanager.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{

constexpr int kFrames = 64;
constexpr float kC = ZqStreamManager::C_MIXDOWN_COEFF;

// Host output channels (up to 8) of kFrames frames each.
struct Host {
    explicit Host(int channels, int frames = kFrames)
        : data(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames), 9.0f))
    {
        for (auto& channel : data)
            pointers.push_back(channel.data());
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

// A block whose slot s holds the value values[s] in every frame.
struct Block {
    explicit Block(const std::vector<float>& values, int frames = kFrames)
    {
        for (float v : values)
            data.emplace_back(static_cast<size_t>(frames), v);
        for (auto& channel : data)
            pointers.push_back(channel.data());
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

// One block written to output bus `bus` and folded, on a host of `channels`.
std::vector<float> foldOnHost(int channels, const std::vector<float>& values, int bus = 0)
{
    ZqStreamManager manager;
    EXPECT_TRUE(manager.reset(kFrames, channels, 0));
    Host host(channels);
    manager.preRender(nullptr, host.pointers.data(), kFrames, 0);
    float** busSlots = manager.getOutputBuffers(bus, static_cast<int>(values.size()));
    for (size_t s = 0; s < values.size(); ++s) {
        for (int i = 0; i < kFrames; ++i)
            busSlots[s][i] += values[s];
    }
    manager.postRender(nullptr, host.pointers.data(), kFrames, 0);
    std::vector<float> out;
    for (const auto& channel : host.data) {
        EXPECT_EQ(channel.front(), channel.back());
        out.push_back(channel[kFrames / 2]);
    }
    return out;
}

TEST(StreamManager, FoldsCentreAndLfeWhereTheHostHasNoRoom)
{
    const std::vector<float> six = { 1.0f, 2.0f, 0.5f, 0.25f, 0.125f, 1.0f };
    const std::vector<float> eight = { 1.0f, 2.0f, 0.5f, 0.25f, 0.125f, 1.0f, 4.0f, 8.0f };
    struct Row {
        int host;
        std::vector<float> bus;
        std::vector<float> out;
    };
    const Row rows[] = {
        { 2, six, { 1.0f + 0.5f + kC * 0.125f + 0.1f, 2.0f + 0.25f + kC * 0.125f + 0.1f } },
        { 2, { 1.0f, 2.0f }, { 1.0f, 2.0f } },
        { 2, eight, { 1.0f + 0.5f + 4.0f + kC * 0.125f + 0.1f, 2.0f + 0.25f + 8.0f + kC * 0.125f + 0.1f } },
        // L R Ls Rs: C and LFE both folded into 0 and 1.
        { 4, six, { 1.0f + kC * 0.125f + 0.1f, 2.0f + kC * 0.125f + 0.1f, 0.5f, 0.25f } },
        // L C R Ls Rs: only LFE is folded, into L and R (0 and 2).
        { 5, six, { 1.0f + 0.1f, 0.125f, 2.0f + 0.1f, 0.5f, 0.25f } },
        { 6, six, { 1.0f, 0.125f, 2.0f, 0.5f, 0.25f, 1.0f } },
        { 8, eight, { 1.0f, 4.0f, 0.125f, 8.0f, 2.0f, 0.5f, 0.25f, 1.0f } },
    };
    for (const Row& row : rows) {
        const std::vector<float> out = foldOnHost(row.host, row.bus);
        ASSERT_EQ(out.size(), row.out.size());
        for (size_t c = 0; c < out.size(); ++c)
            EXPECT_NEAR(out[c], row.out[c], 1e-6) << "host " << row.host << " channel " << c;
    }
}

TEST(StreamManager, AnUnconnectedAuxBusBorrowsTheMainOutputsAndIsFolded)
{
    const std::vector<float> out = foldOnHost(2, { 1.0f, 2.0f, 0.0f, 0.0f, 1.0f, 0.0f }, 2);
    EXPECT_NEAR(out[0], 1.0f + kC, 1e-6);
    EXPECT_NEAR(out[1], 2.0f + kC, 1e-6);

    ZqStreamManager manager;
    manager.setHostOutputCount(6);
    ASSERT_TRUE(manager.reset(kFrames, 2, 0));
    ASSERT_TRUE(manager.outputChannelConnected(5, true)); // host 4 and 5: aux bus 2
    Host host(6);
    manager.preRender(nullptr, host.pointers.data(), kFrames, 0);
    float** busSlots = manager.getOutputBuffers(2, 2);
    busSlots[0][0] += 3.0f;
    manager.postRender(nullptr, host.pointers.data(), kFrames, 0);
    EXPECT_EQ(host.data[4][0], 3.0f);
    EXPECT_EQ(host.data[0][0], 0.0f);
    // Host 6 and 7 do not exist: refused.
    EXPECT_FALSE(manager.outputChannelConnected(6, true));
}

TEST(StreamManager, RefusesLayoutsBeyondItsSlots)
{
    ZqStreamManager manager;
    EXPECT_FALSE(manager.reset(512, 9, 0));
    EXPECT_FALSE(manager.reset(512, 2, 12));
    EXPECT_FALSE(manager.reset(0, 2, 0));
    EXPECT_TRUE(manager.reset(512, 8, 0));
    EXPECT_EQ(manager.getTempBuffers(3), nullptr);
    EXPECT_EQ(manager.getOutputBuffers(ZqStreamManager::kOutputBuses, 2), nullptr);
    EXPECT_FALSE(manager.outputChannelConnected(8 + 2 * 31, true));
}

TEST(StreamManager, TheProgramManagedLayoutGivesEveryMainSlotABuffer)
{
    ZqStreamManager manager;
    manager.setVantorStreamManaging();
    ASSERT_TRUE(manager.reset(kFrames, 6, 0));
    Host host(6);
    manager.preRender(nullptr, host.pointers.data(), kFrames, 0);
    float** busSlots = manager.getOutputBuffers(0, 8);
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ(busSlots[s], host.pointers[static_cast<size_t>(s)]) << s;
    ASSERT_NE(busSlots[ZqStreamManager::Lc], nullptr);
    ASSERT_NE(busSlots[ZqStreamManager::Rc], nullptr);
    busSlots[ZqStreamManager::Lc][0] = 1.0f;
    manager.postRender(nullptr, host.pointers.data(), kFrames, 0);
    EXPECT_EQ(host.data[0][0], 0.0f);
}

TEST(StreamManager, InputMapOfThreeHostChannels)
{
    ZqStreamManager manager;
    ASSERT_TRUE(manager.reset(kFrames, 3, 0));
    Host inputs(3);
    Host outputs(3);
    manager.preRender(inputs.pointers.data(), outputs.pointers.data(), kFrames, 0);
    int count = 0;
    float** busSlots = manager.getInputBuffers(count);
    ASSERT_EQ(count, 5);
    EXPECT_EQ(busSlots[ZqStreamManager::C], inputs.pointers[1]);
    EXPECT_EQ(busSlots[ZqStreamManager::R], inputs.pointers[2]);
    EXPECT_EQ(busSlots[ZqStreamManager::Ls][0], 0.0f);
}

TEST(SendAndOutput, PanLawAndLinearDecibels)
{
    char text[kParameterTextSize];
    ZqSendAndOutput::P_PatchOutputBusses().value2string(text, 1.0f);
    EXPECT_STREQ(text, "Out 32");
    ZqSendAndOutput::P_PartOutputBusses().value2string(text, 0.0f);
    EXPECT_STREQ(text, "Patch");
    ZqSendAndOutput router;
    EXPECT_NEAR(router.gainLeft(), 1.0f, 1e-4);
    EXPECT_NEAR(router.gainRight(), 1.0f, 1e-4);
    EXPECT_FLOAT_EQ(router.gainCentre(), 1.0f);
    router.setParameter(1, 0.0f);
    EXPECT_FLOAT_EQ(router.gainLeft(), 1.4142137f);
    EXPECT_FLOAT_EQ(router.gainRight(), 0.0f);
    router.setParameter(1, 1.0f);
    EXPECT_FLOAT_EQ(router.gainLeft(), 0.0f);
    EXPECT_FLOAT_EQ(router.gainRight(), 1.4142137f);

    const qkParameterTypeLin_dB& level = ZqSendAndOutput::P_SendLevel();
    EXPECT_FLOAT_EQ(level.value2float(1.0f), 0.0f);
    EXPECT_NEAR(level.string2value("-6", 1.0f), 0.501f, 1e-3);
    EXPECT_FLOAT_EQ(level.string2value("-120", 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(level.string2value("+3", 0.5f), 1.0f);

    float peak = 0.0f;
    const float samples[10] = { 9, 9, 1, 9, 2, 9, 9, 9, 3, 9 };
    ZqSendAndOutput::approxPeakLevel(samples, 10, peak);
    EXPECT_FLOAT_EQ(peak, 3.0f);
}

TEST(SendAndOutput, GainsRampHalfTheDifferencePerBlockAndSnap)
{
    ZqStreamManager manager;
    ASSERT_TRUE(manager.reset(256, 2, 0));
    ZqSendAndOutput router;
    router.setParameter(2, ZqSendAndOutput::P_PartOutputBusses().int2value(1)); // Out 1
    router.reset(&manager, 1.0f / 512.0f, nullptr);
    Host host(2, 256);
    Block block({ 1.0f, 1.0f }, 256);
    router.setParameter(0, 0.0f);
    const float expected[] = { 0.5f, 0.25f };
    for (float gain : expected) {
        manager.preRender(nullptr, host.pointers.data(), 256, 0);
        router.render(block.pointers.data(), 256, 0, 2, nullptr);
        manager.postRender(nullptr, host.pointers.data(), 256, 0);
        EXPECT_NEAR(router.lastGainLeft(), gain, 1e-5);
        EXPECT_NEAR(router.lastGainCentre(), gain, 1e-5);
    }
    for (int i = 0; i < 40; ++i)
        router.render(block.pointers.data(), 256, 0, 2, nullptr);
    EXPECT_EQ(router.lastGainLeft(), 0.0f);
}

TEST(SendAndOutput, SixChannelsToAnOutputAndMasterInserts)
{
    ZqStreamManager manager;
    ASSERT_TRUE(manager.reset(kFrames, 2, 0));
    ZqSendAndOutput router;
    router.setParameter(1, 0.0f); // hard left: centre and LFE stay at the unpanned gain
    router.setParameter(2, ZqSendAndOutput::P_PartOutputBusses().int2value(1));
    router.setParameter(3, 1.0f); // send 1 on, post-fader at 0 dB
    router.setParameter(5, 1.0f);
    router.reset(&manager, 1.0f / 512.0f, nullptr);
    Host host(2);
    Block block({ 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f });
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        manager.preRender(nullptr, host.pointers.data(), kFrames, 0);
        router.render(block.pointers.data(), kFrames, 0, 6, nullptr);
        manager.postRender(nullptr, host.pointers.data(), kFrames, 0);
        counts = scope.counts();
    });
    audio.join();
    EXPECT_TRUE(counts.clean());
    EXPECT_NEAR(host.data[0][3], 1.4142137f + kC + 0.1f, 1e-5);
    EXPECT_NEAR(host.data[1][3], kC + 0.1f, 1e-5);
    EXPECT_EQ(manager.getOutputNumActiveChannels(0), 6);
    EXPECT_EQ(manager.getSendBuffers(0, 0)[0][3], 1.0f);

    // With master inserts the main output fills the inserts' input; past them the main bus itself.
    manager.masterInsertsExist(true);
    ZqSendAndOutput insert;
    insert.setParameter(2, ZqSendAndOutput::P_PartOutputBusses().int2value(1));
    insert.reset(&manager, 1.0f / 512.0f, nullptr);
    manager.preRender(nullptr, host.pointers.data(), kFrames, 0);
    insert.render(block.pointers.data(), kFrames, 0, 2, nullptr);
    EXPECT_EQ(manager.getMasterInsertActiveChannels(), 2);
    EXPECT_EQ(host.data[0][0], 0.0f);
    insert.skipMasterInserts();
    insert.setParameter(2, ZqSendAndOutput::P_PartOutputBusses().int2value(5));
    EXPECT_EQ(insert.outputBus(), ZqSendAndOutput::kPastMasterInserts);
    insert.render(block.pointers.data(), kFrames, 0, 2, nullptr);
    EXPECT_NEAR(host.data[0][0], 1.0f, 1e-4);
}

TEST(SendAndOutput, NoOutputStillFeedsTheSends)
{
    ZqStreamManager manager;
    ASSERT_TRUE(manager.reset(kFrames, 2, 0));
    ZqSendAndOutput router; // output "None"
    router.setParameter(3, 1.0f);
    router.setParameter(4, 1.0f); // pre-fader
    router.setParameter(5, 0.5f);
    router.setParameter(0, 0.0f);
    router.reset(&manager, 1.0f / 512.0f, nullptr);
    Host host(2);
    Block block({ 1.0f, 1.0f });
    manager.preRender(nullptr, host.pointers.data(), kFrames, 0);
    router.render(block.pointers.data(), kFrames, 0, 2, nullptr);
    EXPECT_EQ(host.data[0][0], 0.0f);
    EXPECT_FLOAT_EQ(manager.getSendBuffers(0, 0)[1][0], 0.5f);
}

} // namespace
