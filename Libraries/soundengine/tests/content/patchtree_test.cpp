// The patch's tree render: fades of mute and bypass, solo, MIDI effects that
// pass their children on, send effect patches, voices and the hand-over of
// node arrays between the idle and the audio thread.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqstreammanager.h"
#include "soundengine/framework/zqvoice.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{

constexpr int kRate = 44100;
constexpr int kBlock = 256;

std::atomic<int> g_made { 0 };
std::atomic<int> g_gone { 0 };

// Adds a constant 0.25 to both channels (an instrument).
class Tone : public qkDSP
{
public:
    Tone(qkDSP_Parent* parent, qkStreamInfo* info)
        : qkDSP(parent, info)
    {
        ++g_made;
    }
    ~Tone() override { ++g_gone; }
    using qkDSP::render;
    void render(float**, float** out, long frames, long& flags, long offset) override
    {
        for (int c = 0; c < 2; ++c) {
            for (long k = 0; k < frames; ++k)
                out[c][offset + k] += 0.25f;
        }
        flags &= ~(kFlagOutputSilent | kFlagClearOutputs);
    }
};

// Halves its input (an effect) and remembers the first sample it saw.
class Half : public qkDSP
{
public:
    Half(qkDSP_Parent* parent, qkStreamInfo* info)
        : qkDSP(parent, info)
    {
        ++g_made;
    }
    ~Half() override { ++g_gone; }
    using qkDSP::render;
    void render(float**, float** out, long frames, long& flags, long offset) override
    {
        seen = out[0][offset];
        for (int c = 0; c < 2; ++c) {
            for (long k = 0; k < frames; ++k)
                out[c][offset + k] *= 0.5f;
        }
        if (!(flags & kFlagInputsSilent))
            flags &= ~kFlagOutputSilent;
    }
    float seen = 0.0f;
};

// Does nothing to the audio (a MIDI effect).
class Pass : public qkDSP
{
public:
    Pass(qkDSP_Parent* parent, qkStreamInfo* info)
        : qkDSP(parent, info)
    {
        ++g_made;
    }
    ~Pass() override { ++g_gone; }
    using qkDSP::render;
    void render(float**, float**, long, long& flags, long) override
    {
        if (!(flags & kFlagInputsSilent))
            flags &= ~kFlagOutputSilent;
    }
};

template <typename T> std::unique_ptr<qkDSP> make(qkDSP_Parent* parent, qkStreamInfo* info)
{
    return std::make_unique<T>(parent, info);
}

const ZqPartFactory& testFactory()
{
    static ZqPartFactory factory;
    static const bool filled = [] {
        factory.registerType("Tone", &make<Tone>, ZqPartChain::Instrument);
        factory.registerType("Half", &make<Half>, ZqPartChain::Effect);
        factory.registerType("MidiHalf", &make<Half>, ZqPartChain::MidiControlledEffect);
        factory.registerType("Pass", &make<Pass>, ZqPartChain::MidiEffect);
        factory.registerType("Box", &make<Pass>, ZqPartChain::Container);
        return true;
    }();
    (void)filled;
    return factory;
}

struct Rig {
    explicit Rig(std::vector<ZqPatch::PartSpec> parts)
        : patch(nullptr, &stream, nullptr, &voices, &streams, &testFactory())
    {
        stream.setSampleRate(static_cast<float>(kRate));
        stream.setMaxFrames(kBlock);
        EXPECT_TRUE(streams.reset(kBlock, 2, 0));
        EXPECT_TRUE(patch.setPartTree(parts));
        patch.reset(&stream);
        for (auto& c : buffers)
            c.assign(kBlock, 0.0f);
        for (int c = 0; c < ZqStreamManager::kSlots; ++c)
            working[c] = buffers[static_cast<size_t>(c)].data();
    }
    // One block of `input` on both channels (0: silent input); answers the left channel.
    std::vector<float> block(float input = 0.0f, long* flagsOut = nullptr)
    {
        render(input, flagsOut);
        return buffers[0];
    }
    void render(float input, long* flagsOut = nullptr)
    {
        for (auto& c : buffers)
            std::fill(c.begin(), c.end(), 0.0f);
        for (int c = 0; c < 2; ++c)
            std::fill(buffers[static_cast<size_t>(c)].begin(), buffers[static_cast<size_t>(c)].end(), input);
        long flags = input != 0.0f ? qkDSP::kFlagOutputSilent : 7;
        patch.render(nullptr, working, kBlock, flags, 0);
        if (flagsOut)
            *flagsOut = flags;
    }

    qkStreamInfo stream;
    ZqStreamManager streams;
    ZqVoiceManager voices;
    ZqPatch patch;
    std::vector<float> buffers[ZqStreamManager::kSlots];
    float* working[ZqStreamManager::kSlots] {};
};

ZqPatch::PartSpec spec(const char* type, int children = 0)
{
    return ZqPatch::PartSpec { type, type, children };
}

TEST(PatchTree, MutingAnInstrumentFadesToDryOverARateThirtySecondThenSkipsIt)
{
    Rig rig({ spec("Tone") });
    EXPECT_EQ(rig.patch.getNumActiveParts(), 0); // nothing rendered since the reset
    EXPECT_FLOAT_EQ(rig.block()[10], 0.25f);
    EXPECT_EQ(rig.patch.getNumActiveParts(), 1);
    rig.patch.setPartParameter(0, ZqPatch::kPartMute, 1.0f);
    // The fade: 32 / rate per frame, so it ends after about rate / 32 = 1378 frames.
    std::vector<float> out;
    for (int b = 0; b < 8; ++b) {
        const std::vector<float> block = rig.block();
        out.insert(out.end(), block.begin(), block.end());
    }
    EXPECT_NEAR(out[0], 0.25f, 1e-6);
    EXPECT_LT(out[689], 0.2f);
    EXPECT_GT(out[689], 0.05f);
    const auto firstDry = std::find_if(out.begin(), out.end(), [](float s) { return s < 1e-3f; }) - out.begin();
    // A fade that would pass the end within a block ends with that block.
    EXPECT_GE(static_cast<double>(firstDry), kRate / 32.0 - 8.0);
    EXPECT_LE(static_cast<double>(firstDry), kRate / 32.0 + kBlock);
    EXPECT_EQ(rig.patch.getPartChain(0)->renderState, ZqPatch::Bypassed);
    long flags = 0;
    EXPECT_FLOAT_EQ(rig.block(0.0f, &flags)[0], 0.0f);
    EXPECT_TRUE(flags & qkDSP::kFlagOutputSilent);
    // Idle resets the bypassed part; unmuted, it fades back in from dry.
    rig.patch.idle();
    EXPECT_EQ(rig.patch.getPartChain(0)->renderState, ZqPatch::BypassedAndReset);
    rig.patch.setPartParameter(0, ZqPatch::kPartMute, 0.0f);
    const std::vector<float> back = rig.block();
    EXPECT_LT(back[0], 0.01f);
    EXPECT_GT(back[kBlock - 1], back[0]);
    for (int b = 0; b < 8; ++b)
        rig.block();
    EXPECT_FLOAT_EQ(rig.block()[5], 0.25f);
    EXPECT_EQ(rig.patch.getPartChain(0)->renderState, ZqPatch::Active);
}

TEST(PatchTree, ASoloedInstrumentBypassesTheOthersAndBypassAllSparesMidiControlledEffects)
{
    Rig rig({ spec("Tone"), spec("Tone"), spec("Half"), spec("MidiHalf") });
    EXPECT_FLOAT_EQ(rig.block()[0], 0.125f); // (0.25 + 0.25) / 2 / 2
    rig.patch.setPartParameter(1, ZqPatch::kPartSolo, 1.0f);
    for (int b = 0; b < 10; ++b)
        rig.block();
    EXPECT_FLOAT_EQ(rig.block()[0], 0.0625f); // one tone left
    EXPECT_EQ(rig.patch.getPartChain(0)->renderState, ZqPatch::Bypassed);
    rig.patch.setBypassAllEffects(true);
    for (int b = 0; b < 10; ++b)
        rig.block();
    EXPECT_FLOAT_EQ(rig.block()[0], 0.125f); // the effect bypassed, the MIDI-controlled one not
    EXPECT_EQ(rig.patch.getPartChain(2)->renderState, ZqPatch::Bypassed);
    EXPECT_EQ(rig.patch.getPartChain(3)->renderState, ZqPatch::Active);
}

TEST(PatchTree, AMutedMidiEffectJumpsToBypassAndStillRendersItsChildren)
{
    Rig rig({ spec("Pass", 1), spec("Tone"), spec("Half") });
    rig.patch.setPartParameter(0, ZqPatch::kPartMute, 1.0f);
    EXPECT_FLOAT_EQ(rig.block()[kBlock - 1], 0.0f);
    EXPECT_EQ(rig.patch.getPartChain(0)->renderState, ZqPatch::Bypassed); // no fade
    EXPECT_FLOAT_EQ(rig.block()[0], 0.125f); // the child tone, halved by the effect after it
}

TEST(PatchTree, ASendEffectPatchProcessesItsBusInPlaceAndRampsItsInputGain)
{
    Rig rig({ spec("Half") });
    rig.patch.setRoutingMode(ZqPatch::Send1 + 1);
    float** send = rig.streams.getSendBuffers(1, 2);
    ASSERT_NE(send, nullptr);
    for (int c = 0; c < 2; ++c)
        std::fill(send[c], send[c] + kBlock, 1.0f);
    long flags = 7;
    rig.patch.setSendInputGain(1.0f); // the default master send level is 2 x 0.7072^2
    rig.patch.render(nullptr, rig.working, kBlock, flags, 0);
    auto* half = dynamic_cast<Half*>(rig.patch.getPartPointer(0));
    ASSERT_NE(half, nullptr);
    EXPECT_FLOAT_EQ(half->seen, 1.0f);
    EXPECT_FALSE(flags & qkDSP::kFlagOutputSilent);
    EXPECT_FLOAT_EQ(send[0][7], 0.0f); // the bus is consumed
    rig.patch.setSendInputGain(0.5f);
    for (int c = 0; c < 2; ++c)
        std::fill(send[c], send[c] + kBlock, 1.0f);
    rig.patch.render(nullptr, rig.working, kBlock, flags, 0);
    EXPECT_FLOAT_EQ(half->seen, 1.0f); // the ramp starts at the current gain
    EXPECT_LT(rig.patch.currentSendInputGain(), 1.0f);
    EXPECT_GT(rig.patch.currentSendInputGain(), 0.5f);
    for (int b = 0; b < 200 && rig.patch.currentSendInputGain() != 0.5f; ++b)
        rig.patch.render(nullptr, rig.working, kBlock, flags, 0);
    EXPECT_EQ(rig.patch.currentSendInputGain(), 0.5f); // snapped within 0.001
}

class Killer : public ZqVoiceUser
{
public:
    void killVoice(ZqVoice* voice, float*) noexcept override
    {
        killed.push_back(voice);
        patch->detachVoice(voice);
    }
    ZqPatch* patch = nullptr;
    std::vector<ZqVoice*> killed;
};

TEST(PatchTree, MuteGroupsAndThePolyphonyLimitKillTheOldestAndLowestVoices)
{
    Rig rig({ spec("Tone") });
    Killer owner;
    owner.patch = &rig.patch;
    std::vector<ZqVoice> voices(40);
    for (std::size_t i = 0; i < voices.size(); ++i) {
        voices[i].owner = &owner;
        voices[i].priority = 10.0f + static_cast<float>(i);
    }
    EXPECT_EQ(rig.patch.attachVoice(&voices[0], 3), 1);
    rig.patch.attachVoice(&voices[1], 3);
    ASSERT_EQ(owner.killed.size(), 1u); // group 3 keeps one voice
    EXPECT_EQ(owner.killed[0], &voices[0]);
    owner.killed.clear();
    for (std::size_t i = 2; i < 33; ++i)
        rig.patch.attachVoice(&voices[i], 0);
    EXPECT_TRUE(owner.killed.empty());
    EXPECT_EQ(rig.patch.numVoices(), 32);
    rig.patch.attachVoice(&voices[33], 0);
    ASSERT_EQ(owner.killed.size(), 1u); // the 33rd voice takes the lowest-priority one
    EXPECT_EQ(owner.killed[0], &voices[1]);
    EXPECT_EQ(rig.patch.numVoices(), 32);
    rig.patch.detachVoice(&voices[39]); // never attached: nothing changes
    EXPECT_EQ(rig.patch.numVoices(), 32);
}

TEST(PatchTree, ChildrenCountsAreClampedToTheArrayAndTheirParent)
{
    Rig rig({ spec("Pass", 9), spec("Box", 5), spec("Tone"), spec("Half", 3) });
    EXPECT_EQ(rig.patch.getPartChildren(0), 3);
    EXPECT_EQ(rig.patch.getPartChildren(1), 2);
    EXPECT_EQ(rig.patch.getPartChildren(3), 0);
    rig.patch.setPartChildren(0, 1);
    rig.patch.setPartChildren(0, 1);
    EXPECT_EQ(rig.patch.getPartChildren(1), 0); // a child no longer than its parent
    rig.patch.setPartChildren(2, -4);
    EXPECT_EQ(rig.patch.getPartChildren(2), 0);
    rig.block(); // the walk stays inside the array
}

TEST(PatchTree, TheRenderAllocatesLocksAndLogsNothing)
{
    Rig rig({ spec("Pass", 1), spec("Tone"), spec("Half"), spec("MidiHalf") });
    rig.block(0.5f);
    const ulvo::RealtimeScope scope;
    for (int b = 0; b < 20; ++b) {
        rig.patch.setPartParameter(b % 4, ZqPatch::kPartMute, (b / 4) % 2 ? 1.0f : 0.0f);
        rig.render(b % 3 ? 0.5f : 0.0f);
    }
    const ulvo::RealtimeScope::Counts counts = scope.counts();
    EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.frees << " " << counts.lockWaits << " "
                                << counts.logCalls;
}

TEST(PatchTree, TreesRepublishedDuringRendersAreInstalledAndFreedOnce)
{
    const int madeBefore = g_made.load();
    const int goneBefore = g_gone.load();
    {
        Rig rig({ spec("Tone") });
        std::atomic<bool> stop { false };
        std::thread audio([&] {
            std::vector<float> left(kBlock), right(kBlock);
            float* out[ZqStreamManager::kSlots] = { left.data(), right.data() };
            while (!stop.load(std::memory_order_acquire)) {
                long flags = 7;
                std::fill(left.begin(), left.end(), 0.0f);
                std::fill(right.begin(), right.end(), 0.0f);
                rig.patch.render(nullptr, out, kBlock, flags, 0);
            }
        });
        for (int i = 0; i < 10000; ++i) {
            std::vector<ZqPatch::PartSpec> parts { spec("Tone") };
            if (i % 2)
                parts.push_back(spec("Half"));
            ASSERT_TRUE(rig.patch.setPartTree(parts));
            if (i % 3 == 0)
                rig.patch.idle();
        }
        stop.store(true, std::memory_order_release);
        audio.join();
    }
    EXPECT_EQ(g_made.load() - madeBefore, g_gone.load() - goneBefore);
}

} // namespace
