// The engine's render thread stays real-time clean while a controller's MIDI
// thread writes the channels' equaliser, crossfader side and effect sends.
#include "masterhost.h"

#include "engine/mixer/mixercontrol.h"

#include "testsupport/waituntil.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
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

    std::atomic<bool> writing { true };
    std::atomic<int> blocks { 0 };
    ulvo::RealtimeScope::Counts counts;
    std::thread render([&] {
        const ulvo::RealtimeScope scope;
        while (writing.load() || blocks.load() < 200) {
            block();
            blocks.fetch_add(1);
        }
        counts = scope.counts();
    });
    std::atomic<int> writes { 0 };
    std::thread midi([&] {
        for (int i = 0; i < 400; ++i) {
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
    });
    midi.join();
    writing.store(false);
    render.join();
    EXPECT_EQ(writes.load(), 400);
    EXPECT_GE(blocks.load(), 200);
    for (float v : left)
        ASSERT_TRUE(std::isfinite(v));
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "no allocation hooks in this build";
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
}
