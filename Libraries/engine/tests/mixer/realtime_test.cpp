#include "mixertestsupport.h"

#include "engine/mixer/channellayout.h"
#include "engine/mixer/mixer.h"
#include "playback/dsp/buffersourcedsp.h"
#include "playback/dsp/passthroughdsp.h"

#include "devices/ulvonullaudiodevice.h"

#include "testsupport/waituntil.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

using namespace mixertest;
using ulvo::refptr;

// Hands the null device's blocks to the mixer's main and cue pairs.
class MixerCallback : public ulvoDeviceCallback
{
public:
    explicit MixerCallback(Mixer* mixer)
        : m_mixer(mixer)
    {
    }
    void audio(ulvoAudioDevice*, int, float**, int outputs, float** buffers, int frames) override
    {
        if (outputs < 4)
            return;
        float* main[2] = { buffers[0], buffers[1] };
        float* cue[2] = { buffers[2], buffers[3] };
        m_mixer->audio(main, nullptr, cue, nullptr, nullptr, nullptr, nullptr, static_cast<unsigned int>(frames));
    }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }

private:
    Mixer* const m_mixer;
};

TEST(MixerRealtime, TenThousandBlocksAllocateLockAndLogNothingWhileTheMainThreadEditsSlots)
{
    constexpr int kBlocks = 10000;
    constexpr unsigned int kFrames = 512;
    refptr<Mixer> mixer(new Mixer(4));
    const ChannelRouting routing = setupMixerLayout(*mixer, ChannelConfiguration {});
    mixer->updateStreamInfo(44100.0f, kFrames);
    for (unsigned int c = 0; c < 4; ++c) {
        std::vector<float> s = sine(220.0 * (c + 1), 0.2f, 44100, 44100.0);
        mixer->mixerChannel(c)->setDspToSlot(new ulvo::BufferSourceDsp(s, s), MixerChannel::kSourceSlot);
    }
    routing.cueMix->setBlend(0.5f);

    MixerCallback callback(mixer.get());
    ulvoNullAudioDevice device(ulvoNullAudioDevice::kDefaultName, 4, 0, true);
    ASSERT_TRUE(device.setBufferSize(kFrames));
    device.setCallback(&callback);
    ASSERT_TRUE(device.start());
    ASSERT_TRUE(device.renderOffline(1)); // the first block

    bool rendered = false;
    std::thread render([&] { rendered = device.renderOffline(kBlocks); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return device.blocksRendered() > 1000; }));
    MixerChannel* channel = mixer->mixerChannel(1);
    channel->setDspToSlot(new ulvo::PassThroughDsp, MixerChannel::kEqualizerSlot);
    ASSERT_TRUE(testsupport::waitUntil([&] { return device.blocksRendered() > 3000; }));
    channel->dspInSlot(MixerChannel::kMeterSlot)->setBypassed(true);
    setPfl(*mixer->mixerChannel(2), true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return device.blocksRendered() > 5000; }));
    channel->setBypassForSlot(true, MixerChannel::kDJFxSlot);
    mixer->mainChannel()->setDspToSlot(new ulvo::PassThroughDsp, MainChannel::kRecorderSlot);
    render.join();

    EXPECT_TRUE(rendered);
    EXPECT_EQ(device.blocksRendered(), static_cast<std::uint64_t>(kBlocks + 1));
    device.stop();
    device.setCallback(nullptr);
    EXPECT_TRUE(channel->dspInSlot(MixerChannel::kMeterSlot)->isBypassed());
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "no allocation hooks in this build";
    const ulvo::RealtimeScope::Counts counts = device.realtimeCounts();
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
}

} // namespace
