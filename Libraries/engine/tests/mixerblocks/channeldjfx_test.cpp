#include "blockstestsupport.h"

#include "playback/mixer/blocks/channeldjfx.h"
#include "playback/mixer/blocks/channelfxbank.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

using namespace blockstest;
using ulvo::refptr;

constexpr unsigned int kBlock = 256;

struct DJFxRig {
    DJFxRig()
        : events(std::make_shared<EventManager>(ChannelDJFx::kEventQueueSize))
        , fx(new ChannelDJFx(events))
    {
        info.setSampleRate(44100.0f);
        (void)fx->reset(&info);
    }
    // One block in place over a sine; returns the left channel.
    std::vector<float> block()
    {
        std::vector<float> l = sine(330.0, 0.5f, kBlock, 44100.0, position);
        std::vector<float> r = l;
        float* io[2] = { l.data(), r.data() };
        long status = 0;
        fx->audio(2, io, 2, io, kBlock, status, 0);
        position += kBlock;
        return l;
    }
    bool post(std::unique_ptr<Event> e) { return events->scheduleEventForAudio(std::move(e)); }

    std::shared_ptr<EventManager> events;
    refptr<ChannelDJFx> fx;
    qkStreamInfo info;
    std::size_t position = 0;
};

TEST(ChannelDJFx, NamesItsThreeTypesAndRefusesOthers)
{
    EXPECT_EQ(DJFxInterface::Adaptor::fxTypes(), (QStringList { "None", "Delay", "Reverb" }));
    DJFxInterface::Kernels kernels;
    DJFxInterface::Slot slot(kernels);
    EXPECT_TRUE(DJFxInterface::Adaptor::connect(DJFxInterface::Adaptor::Reverb, slot));
    EXPECT_FALSE(DJFxInterface::Adaptor::connect(3, slot));
    EXPECT_FALSE(DJFxInterface::Adaptor::connect(-1, slot));
    EXPECT_EQ(slot.type(), DJFxInterface::Adaptor::Reverb);
}

TEST(ChannelDJFx, PassesTheSignalUntilAnEffectIsChosenAndAppliesQueuedEventsInOrderNextBlock)
{
    DJFxRig rig;
    EXPECT_EQ(rig.fx->eventManager()->capacity(), 128u);
    const std::vector<float> dry = sine(330.0, 0.5f, kBlock, 44100.0);
    EXPECT_EQ(rig.block(), dry);
    ASSERT_TRUE(rig.post(std::make_unique<ChannelDJFxEvents::EffectChange>(DJFxInterface::Adaptor::Delay)));
    ASSERT_TRUE(rig.post(std::make_unique<ChannelDJFxEvents::RateChange>(120.0f, 0.5f)));
    ASSERT_TRUE(rig.post(std::make_unique<ChannelDJFxEvents::EffectChange>(DJFxInterface::Adaptor::Reverb)));
    ASSERT_TRUE(rig.post(std::make_unique<ChannelDJFxEvents::AmountChange>(1.0f)));
    // Nothing yet: the events wait for the block.
    EXPECT_EQ(rig.fx->fxType(), DJFxInterface::Adaptor::None);
    (void)rig.block();
    EXPECT_EQ(rig.fx->fxType(), DJFxInterface::Adaptor::Reverb);
    // The delay got its rate while selected (beats * 60000 / tempo ms)...
    EXPECT_FLOAT_EQ(rig.fx->kernels().delay.time(), 250.0f);
    // ...and the reverb its decay target (1.795x + 0.1).
    EXPECT_FLOAT_EQ(rig.fx->kernels().reverb.decay().getTarget(), 1.895f);
    rig.events->idle();
    EXPECT_EQ(rig.events->counts().live, 0);
}

TEST(ChannelDJFx, ARateWhileTheReverbIsSelectedChangesNothingAndBadValuesAreRefused)
{
    DJFxRig rig;
    ASSERT_TRUE(rig.post(std::make_unique<ChannelDJFxEvents::EffectChange>(DJFxInterface::Adaptor::Reverb)));
    ASSERT_TRUE(rig.post(std::make_unique<ChannelDJFxEvents::RateChange>(100.0f, 2.0f)));
    ASSERT_TRUE(rig.post(std::make_unique<ChannelDJFxEvents::AmountChange>(std::nanf(""))));
    ASSERT_TRUE(
        rig.post(std::make_unique<ChannelDJFxEvents::EffectChange>(static_cast<DJFxInterface::Adaptor::FxType>(7))));
    const float decay = rig.fx->kernels().reverb.decay().getTarget();
    (void)rig.block();
    EXPECT_EQ(rig.fx->fxType(), DJFxInterface::Adaptor::Reverb);
    EXPECT_FLOAT_EQ(rig.fx->kernels().delay.time(), 500.0f);
    EXPECT_FLOAT_EQ(rig.fx->kernels().reverb.decay().getTarget(), decay);
}

TEST(ChannelDJFx, AResetPreparesBothEffectsWhicheverIsSelected)
{
    DJFxRig rig;
    rig.info.setSampleRate(48000.0f);
    (void)rig.fx->reset(&rig.info);
    // Half a second at the new rate, with no effect selected.
    EXPECT_EQ(rig.fx->kernels().delay.targetDelay(), 24000);
    ASSERT_TRUE(rig.post(std::make_unique<ChannelDJFxEvents::EffectChange>(DJFxInterface::Adaptor::Reverb)));
    (void)rig.block();
    rig.info.setSampleRate(44100.0f);
    (void)rig.fx->reset(&rig.info);
    EXPECT_EQ(rig.fx->kernels().delay.targetDelay(), 22050);
}

TEST(ChannelDJFx, TheDelayRepeatsTheSignalItsTimeLater)
{
    DJFxRig rig;
    ASSERT_TRUE(rig.post(std::make_unique<ChannelDJFxEvents::EffectChange>(DJFxInterface::Adaptor::Delay)));
    // A tenth of a beat at 120 BPM: 50 ms, 2205 frames.
    ASSERT_TRUE(rig.post(std::make_unique<ChannelDJFxEvents::RateChange>(120.0f, 0.1f)));
    ASSERT_TRUE(rig.post(std::make_unique<ChannelDJFxEvents::MixChange>(1.0f)));
    std::vector<float> wet;
    for (int b = 0; b < 40; ++b) {
        const std::vector<float> l = rig.block();
        wet.insert(wet.end(), l.begin(), l.end());
    }
    EXPECT_EQ(rig.fx->kernels().delay.targetDelay(), 2205);
    const std::vector<float> dry = sine(330.0, 0.5f, wet.size(), 44100.0);
    // Well after the glide to the new time the output is the input 2205 frames ago.
    for (std::size_t i = 9000; i < wet.size(); i += 97)
        EXPECT_NEAR(wet[i], dry[i - 2205], 0.02f) << i;
}

// A chain slot that doubles its input.
class Doubler : public ulvo::Dsp
{
public:
    void audio(
        unsigned int, float** in, unsigned int, float** out, unsigned int frames, long&, long offset) noexcept override
    {
        ++calls;
        for (int c = 0; c < 2; ++c)
            for (unsigned int i = 0; i < frames; ++i)
                out[c][offset + i] = 2.0f * in[c][offset + i];
    }
    void idle() override { }
    void resync(long, double) override { }
    int calls = 0;
};

struct BankRig {
    BankRig()
        : bank(new ChannelFxBank)
        , doubler(new Doubler)
    {
        bank->setDspToSlot(doubler.get(), 0);
        info.setSampleRate(44100.0f);
        (void)bank->reset(&info);
    }
    // One block from an input of 0.25 into a separate output; returns out[0][0] and out[0][last].
    std::pair<float, float> block()
    {
        std::vector<float> inL(kBlock, 0.25f), inR(kBlock, 0.25f), outL(kBlock, 0.0f), outR(kBlock, 0.0f);
        float* in[2] = { inL.data(), inR.data() };
        float* out[2] = { outL.data(), outR.data() };
        long status = 0;
        bank->audio(2, in, 2, out, kBlock, status, 0);
        return { outL.front(), outL.back() };
    }
    refptr<ChannelFxBank> bank;
    refptr<Doubler> doubler;
    qkStreamInfo info;
};

TEST(ChannelFxBank, TheMixChoosesItsPathAfterOneTransitionBlockAndTheEffectsAlwaysRun)
{
    struct Case {
        float mix;
        ChannelFxBank::Path path;
        float out;
    };
    const Case cases[] = { { 0.0f, ChannelFxBank::Path::NoFx, 0.25f }, { 1.0f, ChannelFxBank::Path::FullFx, 0.5f },
        { 0.5f, ChannelFxBank::Path::MixedFx, 0.375f } };
    for (const Case& c : cases) {
        BankRig rig;
        rig.bank->setMix(c.mix);
        EXPECT_EQ(rig.bank->path(), ChannelFxBank::Path::Dezipped);
        (void)rig.block();
        EXPECT_EQ(rig.bank->path(), c.path) << c.mix;
        const auto [first, last] = rig.block();
        EXPECT_FLOAT_EQ(first, c.out) << c.mix;
        EXPECT_FLOAT_EQ(last, c.out) << c.mix;
        EXPECT_EQ(rig.doubler->calls, 2) << c.mix;
    }
}

TEST(ChannelFxBank, AMixChangeGlidesFromTheOldAmountToTheNewOverItsBlock)
{
    BankRig rig;
    rig.bank->setMix(0.0f);
    (void)rig.block();
    (void)rig.block();
    ASSERT_EQ(rig.bank->path(), ChannelFxBank::Path::NoFx);
    rig.bank->setMix(1.0f);
    const auto [first, last] = rig.block();
    EXPECT_NEAR(first, 0.25f, 0.01f) << "starts at the dry sound it played";
    EXPECT_FLOAT_EQ(last, 0.5f) << "ends fully wet";
    EXPECT_EQ(rig.bank->path(), ChannelFxBank::Path::FullFx);
}

TEST(ChannelFxBank, TheSameMixTwiceCausesNoTransitionAndNotANumberIsRefused)
{
    BankRig rig;
    rig.bank->setMix(0.0f);
    (void)rig.block();
    ASSERT_EQ(rig.bank->path(), ChannelFxBank::Path::NoFx);
    rig.bank->setMix(0.0f);
    rig.bank->setMix(std::nanf(""));
    EXPECT_EQ(rig.bank->path(), ChannelFxBank::Path::NoFx);
    EXPECT_FLOAT_EQ(rig.bank->dryAmount(), 1.0f);
}

} // namespace
