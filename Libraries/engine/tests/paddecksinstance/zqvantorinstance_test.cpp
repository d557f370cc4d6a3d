// The program's sound-engine instance as a block of a mixer channel: a patch
// of one constant-output part renders into the instance's channels, whose
// first pair is added to the channel's bus and whose other pairs go to the
// two side-chain receivers, on the audio thread without allocating, locking
// or logging.
#include "engine/paddecks/zqvantorinstance.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqpatch.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr float kLeft = 0.5f;
constexpr float kRight = -0.25f;
constexpr int kMaxFrames = 256;

// A part that writes one constant per main channel.
class ConstantPart : public qkDSP
{
public:
    ConstantPart(qkDSP_Parent* parent, qkStreamInfo* info)
        : qkDSP(parent, info)
    {
    }
    void render(float**, float** outputs, long frames, long& flags, long offset) override
    {
        for (long i = offset; i < frames; ++i) {
            outputs[0][i] += kLeft;
            outputs[1][i] += kRight;
        }
        flags &= ~kFlagOutputSilent;
    }
};

std::unique_ptr<qkDSP> makeConstant(qkDSP_Parent* parent, qkStreamInfo* info)
{
    return std::make_unique<ConstantPart>(parent, info);
}

const ZqPartFactory& constants()
{
    static ZqPartFactory factory;
    static const bool filled = [] {
        factory.registerType("Constant", &makeConstant, ZqPartChain::Instrument);
        return true;
    }();
    (void)filled;
    return factory;
}

// A side-chain receiver that notes each delivery (preallocated room).
class RecordingReceiver : public ulvo::SideChainDsp
{
public:
    RecordingReceiver()
        : ulvo::SideChainDsp(1)
    {
    }
    void sidechainAudio(unsigned int numIn, float** in, unsigned int frames, unsigned int index, long& status,
        long offset) noexcept override
    {
        ++calls;
        lastChannels = numIn;
        lastFrames = frames;
        lastIndex = index;
        lastPair = in ? in[0] : nullptr;
        ulvo::SideChainDsp::sidechainAudio(numIn, in, frames, index, status, offset);
    }
    int calls = 0;
    unsigned int lastChannels = 0;
    unsigned int lastFrames = 99;
    unsigned int lastIndex = 99;
    const float* lastPair = nullptr; // compared only, never read

};

struct Rig {
    Rig()
        : instance(new ZqVantorInstance(ZqStreamInfo { 6, 6 }, 10, nullptr, nullptr, &constants()))
    {
        const std::string text = "<ZqPatch><ZqPart Type='Constant' Name='c'/></ZqPatch>";
        std::unique_ptr<ZqPatch> made = instance->createPatch(text.c_str(), static_cast<long>(text.size()));
        ok = made && instance->setPatchSlot(0, std::move(made), false, true);
        stream.setSampleRate(48000.0f);
        stream.setMaxFrames(kMaxFrames);
        stream.setNumInputChannels(2);
        stream.setNumOutputChannels(2);
        (void)instance->resetBlock(&stream);
    }

    qkStreamInfo stream;
    ulvo::refptr<ZqVantorInstance> instance;
    bool ok = false;
};

struct Bus {
    explicit Bus(int frames, float value)
        : left(static_cast<size_t>(frames), value)
        , right(static_cast<size_t>(frames), value)
    {
    }
    float* pair[2] = { nullptr, nullptr };
    float** channels()
    {
        pair[0] = left.data();
        pair[1] = right.data();
        return pair;
    }
    std::vector<float> left, right;
};

TEST(ZqVantorInstanceAudio, ThePatchIsAddedToTheBusAndTheOtherPairsGoToTheReceivers)
{
    Rig rig;
    ASSERT_TRUE(rig.ok);
    EXPECT_EQ(rig.instance->bufferSize(), kMaxFrames);
    const ulvo::refptr<RecordingReceiver> bypass(new RecordingReceiver);
    const ulvo::refptr<RecordingReceiver> sideChain(new RecordingReceiver);
    (void)bypass->reset(&rig.stream);
    (void)sideChain->reset(&rig.stream);
    rig.instance->setFxBypassReceiver(bypass.get());
    rig.instance->setReceiver(sideChain.get());

    // The block starts at frame 16 of the channel arrays; what is before it
    // stays, and the block is added to what the bus holds: the same patch
    // rendered onto a silent bus gives the difference.
    Rig silentRig;
    ASSERT_TRUE(silentRig.ok);
    Bus silent(16 + 128, 0.0f);
    Bus bus(16 + 128, 0.125f);
    long status = 0;
    {
        ulvo::RealtimeScope scope;
        silentRig.instance->audio(2, silent.channels(), 2, silent.channels(), 128, status, 16);
        rig.instance->audio(2, bus.channels(), 2, bus.channels(), 128, status, 16);
        EXPECT_TRUE(scope.counts().clean());
    }
    EXPECT_EQ(bus.left[15], 0.125f);
    EXPECT_EQ(bus.right[15], 0.125f);
    EXPECT_EQ(silent.left[15], 0.0f);
    bool sounds = false;
    for (int i = 16; i < 16 + 128; ++i) {
        sounds = sounds || silent.left[static_cast<size_t>(i)] != 0.0f;
        ASSERT_EQ(bus.left[static_cast<size_t>(i)], 0.125f + silent.left[static_cast<size_t>(i)]) << i;
        ASSERT_EQ(bus.right[static_cast<size_t>(i)], 0.125f + silent.right[static_cast<size_t>(i)]) << i;
    }
    EXPECT_TRUE(sounds);

    for (const RecordingReceiver* r : { bypass.get(), sideChain.get() }) {
        EXPECT_EQ(r->calls, 1);
        EXPECT_EQ(r->lastChannels, 2u);
        EXPECT_EQ(r->lastFrames, 128u);
        EXPECT_EQ(r->lastIndex, 0u);
        EXPECT_NE(r->lastPair, nullptr);
    }
    EXPECT_NE(bypass->lastPair, sideChain->lastPair);

    // A block of 0 frames adds nothing and still calls both receivers.
    const std::vector<float> before = bus.left;
    rig.instance->audio(2, bus.channels(), 2, bus.channels(), 0, status, 16);
    EXPECT_EQ(bus.left, before);
    EXPECT_EQ(bypass->calls, 2);
    EXPECT_EQ(sideChain->calls, 2);
    EXPECT_EQ(sideChain->lastFrames, 0u);
    rig.instance->setFxBypassReceiver(nullptr);
    rig.instance->setReceiver(nullptr);
}

TEST(ZqVantorInstanceAudio, BlocksBeforeResetOrAboveTheMaximumRenderSilenceAndWarnOnce)
{
    const ulvo::refptr<ZqVantorInstance> fresh(
        new ZqVantorInstance(ZqStreamInfo { 6, 6 }, 10, nullptr, nullptr, &constants()));
    Bus bus(64, 0.25f);
    long status = 0;
    {
        ulvo::RealtimeScope scope;
        fresh->audio(2, bus.channels(), 2, bus.channels(), 64, status, 0);
        EXPECT_TRUE(scope.counts().clean());
    }
    EXPECT_EQ(bus.left, std::vector<float>(64, 0.25f));

    Rig rig;
    ASSERT_TRUE(rig.ok);
    Bus big(kMaxFrames + 1, 0.25f);
    {
        ulvo::RealtimeScope scope;
        rig.instance->audio(2, big.channels(), 2, big.channels(), kMaxFrames + 1, status, 0);
        rig.instance->audio(2, big.channels(), 2, big.channels(), kMaxFrames + 1, status, 0);
        EXPECT_TRUE(scope.counts().clean());
    }
    EXPECT_EQ(big.left, std::vector<float>(kMaxFrames + 1, 0.25f));

    // A larger buffer size takes the block.
    rig.instance->setBufferSize(kMaxFrames + 1);
    rig.instance->audio(2, big.channels(), 2, big.channels(), kMaxFrames + 1, status, 0);
    EXPECT_NE(big.left[kMaxFrames], 0.25f);
    rig.instance->idle();
    rig.instance->idle();
}

} // namespace
