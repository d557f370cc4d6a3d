// The drum deck's sequencer played by the null audio device while a control
// thread sends it pad messages and lane blocks: every message plays or is
// counted as dropped by a full queue, and the device's render cycles
// allocate, wait and log nothing.
#include "devices/ulvonullaudiodevice.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqpart.h"
#include "soundengine/parts/sequencers/zirsequencer.h"

#include "testsupport/waituntil.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

// Counts the sequencer's at-once hits (event records) it hands on.
class HitCounter : public qkDSP
{
public:
    HitCounter()
        : qkDSP(nullptr, nullptr)
    {
    }
    using qkDSP::midi;
    long midi(const unsigned char* message) override
    {
        hits += message[0] == 0x10;
        return 1;
    }
    long hits = 0;
};

class DrumDeckCallback : public ulvoDeviceCallback
{
public:
    DrumDeckCallback(ZIRSequencer& sequencer, qkStreamInfo& stream)
        : m_sequencer(sequencer)
        , m_stream(stream)
    {
    }
    void audio(ulvoAudioDevice*, int, float**, int outputs, float** buffers, int frames) override
    {
        if (outputs < 2)
            return;
        long flags = 0;
        m_sequencer.render(buffers, buffers, frames, flags, 0);
        (void)m_stream.updateCurrentBeat(frames);
    }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }

private:
    ZIRSequencer& m_sequencer;
    qkStreamInfo& m_stream;
};

TEST(DrumDeckNullDevice, PadMessagesAndLaneBlocksWhileTheDeviceRenders)
{
    qkStreamInfo stream;
    stream.setSampleRate(44100.0f);
    (void)stream.setTempo(120.0);
    stream.setMaxFrames(512);
    std::vector<ZqPartChainNode> nodes(2);
    nodes[0].chain = new ZqPartChain;
    nodes[0].chain->part = std::make_unique<ZIRSequencer>(nullptr, &stream);
    nodes[0].children = 1;
    nodes[1].chain = new ZqPartChain;
    nodes[1].chain->part = std::make_unique<HitCounter>();
    nodes[1].chain->receivesMidi = true;
    nodes[1].chain->category = ZqPartChain::Instrument;
    auto& sequencer = static_cast<ZIRSequencer&>(*nodes[0].chain->part);
    auto& counter = static_cast<HitCounter&>(*nodes[1].chain->part);
    ASSERT_TRUE(sequencer.setData(ZqMidiPart::kNodeData, nodes.data(), 0));
    sequencer.reset(&stream);
    sequencer.setParameter(ZIRSequencer::kQuantizedOneShots, 0.0f);
    sequencer.setParameter(ZIRSequencer::kPlay, 1.0f);

    DrumDeckCallback callback(sequencer, stream);
    ulvoNullAudioDevice device(ulvoNullAudioDevice::kDefaultName, 2, 0, true);
    ASSERT_TRUE(device.setBufferSize(512));
    device.setCallback(&callback);
    ASSERT_TRUE(device.start());
    ASSERT_TRUE(device.renderOffline(1));

    constexpr int kMessages = 10000;
    std::atomic<bool> sending { true };
    std::thread render([&] {
        while (sending.load())
            (void)device.renderOffline(16);
        (void)device.renderOffline(16);
    });
    ZIRSequencer::ZIRPattLane lane;
    for (int i = 0; i < kMessages; ++i) {
        const unsigned char pad[4] = { 0x90, static_cast<unsigned char>(ZIRSequencer::kPadNoteBase + i % 8),
            static_cast<unsigned char>(1 + i % 127), 0 };
        (void)sequencer.midi(pad);
        if (i % 100 == 0) {
            for (int k = 0; k < ZIRSequencer::kSteps; ++k)
                lane.steps[static_cast<std::size_t>(k)] = { static_cast<std::uint32_t>(k % 4 == 0), i % 128 };
            ASSERT_TRUE(sequencer.setData(ZIRSequencer::kLaneData + 2, &lane, sizeof lane));
        }
        if (i % 8 == 7)
            std::this_thread::yield();
    }
    sending.store(false);
    render.join();
    device.stop();
    device.setCallback(nullptr);

    EXPECT_EQ(counter.hits + sequencer.droppedControlMessages(), kMessages);
    EXPECT_GT(counter.hits, 0);
    long size = 0;
    ZIRSequencer::ZIRPattLane read;
    std::memcpy(&read, sequencer.getData(ZIRSequencer::kLaneData + 2, size), sizeof read);
    EXPECT_EQ(read.steps[0].velocity, (kMessages - 100) % 128) << "the last lane block written";
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "no allocation hooks in this build";
    const ulvo::RealtimeScope::Counts counts = device.realtimeCounts();
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
}

} // namespace
