// The engine's render thread stays real-time clean while a controller's MIDI
// thread writes the channels' equaliser, crossfader side and effect sends.
#include "masterhost.h"

#include "engine/mixer/equalizercontrol.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "engine/mixer/mixercontrol.h"

#include "testsupport/waituntil.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using mastertest::EngineHost;

TEST(ChannelControlsRealtime, MidiThreadWritesLeaveTheRenderThreadClean)
{
    const QTemporaryDir folder;
    EngineHost host(folder.path(),
        { { "CrossFader", "True" }, { "Equalizer", "True" }, { "FxBanks", "True" }, { "ChannelVolumeControl", "True" },
            { "NumberOfDecks", "4" } });
    host.init();
    constexpr int kFrames = 512;
    std::vector<float> left(kFrames), right(kFrames);
    float* pair[2] = { left.data(), right.data() };
    float* none[2] = { nullptr, nullptr };
    float* channels[8] = {};
    auto block = [&] { host.engine->audio(pair, channels, none, none, nullptr, none, nullptr, kFrames); };
    block(); // the first block prepares what it needs

    // The writes start once the render thread runs and go on until enough
    // blocks were rendered while they were being made.
    constexpr int kBlocksWhileWriting = 200;
    std::atomic<bool> writing { false };
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int> blocksWhileWriting { 0 };
    ulvo::RealtimeScope::Counts counts;
    std::thread render([&] {
        const ulvo::RealtimeScope scope;
        while (!stop.load()) {
            const bool during = writing.load();
            block();
            if (during && writing.load())
                blocksWhileWriting.fetch_add(1);
            blocks.fetch_add(1);
        }
        counts = scope.counts();
    });
    std::atomic<int> writes { 0 };
    std::atomic<bool> midiDone { false };
    std::thread midi([&] {
        if (testsupport::waitUntil([&] { return blocks.load() > 0; })) {
            writing.store(true);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (int i = 0;
                 blocksWhileWriting.load() < kBlocksWhileWriting && std::chrono::steady_clock::now() < deadline; ++i) {
                const std::string channel = "/Engine/Mixer/Channel" + std::to_string(i % MixerControl::kChannels + 1);
                const float knob = static_cast<float>(i % 11) / 10.0f;
                host.setValue(channel + "/Equalizer/EqHigh", knob, 1);
                host.setValue(channel + "/Equalizer/EqMid", 1.0f - knob, 1);
                host.setValue(channel + "/Equalizer/EqLow", knob, 1);
                host.setValue(channel + (i % 2 ? "/Crossfader/SendLeft" : "/Crossfader/SendRight"), 1.0f, 1);
                host.setValue(channel + "/FxSend1", static_cast<float>(i % 2), 1);
                host.setValue(channel + "/FxSend2", static_cast<float>((i / 2) % 2), 1);
                writes.fetch_add(1);
            }
            writing.store(false);
        }
        midiDone.store(true);
    });
    // Meanwhile the main thread reads what the knobs last sent.
    std::vector<EqualizerControl*> equalizers;
    for (int c = 0; c < MixerControl::kChannels; ++c)
        equalizers.push_back(host.engine->mixer()->channel(c)->equalizerControl());
    int outOfRange = 0;
    while (!midiDone.load()) {
        for (const EqualizerControl* eq : equalizers) {
            for (const float gain : { eq->lastHighGain(), eq->lastMidGain(), eq->lastLowGain() })
                outOfRange += !(gain >= 0.0f && gain <= 1.0f);
        }
        std::this_thread::yield();
    }
    midi.join();
    stop.store(true);
    render.join();
    EXPECT_GT(writes.load(), 0);
    EXPECT_GE(blocksWhileWriting.load(), kBlocksWhileWriting) << "the writes overlapped the render blocks";
    EXPECT_EQ(outOfRange, 0);
    for (float v : left)
        ASSERT_TRUE(std::isfinite(v));
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "no allocation hooks in this build";
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
}
