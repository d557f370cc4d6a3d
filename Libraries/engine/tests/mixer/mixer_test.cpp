#include "mixertestsupport.h"

#include "engine/mixer/channellayout.h"
#include "engine/mixer/mixer.h"
#include "playback/dsp/buffersourcedsp.h"
#include "playback/dsp/denormalguard.h"

#include "testsupport/waituntil.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <chrono>
#include <future>
#include <typeinfo>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace
{

using namespace mixertest;
using ulvo::refptr;

constexpr double kRate = 44100.0;
constexpr unsigned int kBlock = 512;

// The layout without the limiters, whose look-ahead delays the outputs, and
// without the equalisers, which are no exact copy even at unity.
ChannelConfiguration undelayed()
{
    ChannelConfiguration config;
    config.limiter = false;
    config.equalizer = false;
    return config;
}

// A mixer with its layouts, sources playing sines in channels 1 and 2.
struct MixRig {
    explicit MixRig(unsigned int channels = 2, ChannelConfiguration config = undelayed())
        : mixer(new Mixer(channels))
        , routing(setupMixerLayout(*mixer, config))
    {
        mixer->updateStreamInfo(static_cast<float>(kRate), kBlock);
    }
    void play(unsigned int channel, double hz, size_t frames)
    {
        std::vector<float> s = sine(hz, 0.25f, frames, kRate);
        mixer->mixerChannel(channel)->setDspToSlot(new ulvo::BufferSourceDsp(s, s), MixerChannel::kSourceSlot);
    }
    // One block into fresh outputs.
    void render(unsigned int frames = kBlock)
    {
        main = Stereo(frames);
        cue = Stereo(frames);
        zone = Stereo(frames);
        mixer->audio(main.data(), nullptr, cue.data(), zone.data(), nullptr, nullptr, nullptr, frames);
    }

    refptr<Mixer> mixer;
    ChannelRouting routing;
    Stereo main, cue, zone;
};

template <class T> bool isA(ulvo::Dsp* dsp)
{
    return dsp && typeid(*dsp) == typeid(T);
}

TEST(MixerLayout, EachChannelKindHasItsSlots)
{
    MixRig rig(4, ChannelConfiguration {});
    for (unsigned int c = 0; c < 4; ++c) {
        MixerChannel* channel = rig.mixer->mixerChannel(c);
        EXPECT_EQ(channel->getNumSlots(), 12u);
        EXPECT_EQ(channel->dspInSlot(MixerChannel::kSourceSlot), nullptr);
        EXPECT_TRUE(isA<ChannelVolume>(channel->dspInSlot(1)));
        EXPECT_TRUE(isA<ChannelEqualizer>(channel->dspInSlot(2)));
        EXPECT_TRUE(isA<ChannelDualFilter>(channel->dspInSlot(3)));
        EXPECT_EQ(channel->dspInSlot(4), nullptr);
        auto* cueSend = dynamic_cast<ulvo::SideChainSenderDsp*>(channel->dspInSlot(5));
        ASSERT_NE(cueSend, nullptr);
        EXPECT_EQ(cueSend->receiver(), rig.routing.cueMix.get());
        EXPECT_FALSE(cueSend->isActive());
        EXPECT_TRUE(isA<ChannelMeter>(channel->dspInSlot(6)));
        EXPECT_TRUE(isA<RVM2000ChannelFader>(channel->dspInSlot(7)));
        EXPECT_TRUE(isA<ChannelDJFx>(channel->dspInSlot(8)));
        EXPECT_EQ(channel->dspInSlot(9), nullptr); // no effect banks
        EXPECT_TRUE(isA<ulvo::SideChainDsp>(channel->dspInSlot(10)));
        auto* sender = dynamic_cast<ChannelCrossfadeSender*>(channel->dspInSlot(11));
        ASSERT_NE(sender, nullptr);
        EXPECT_EQ(sender->receiver(), rig.routing.mainCrossfader.get());
    }
    MainChannel* main = rig.mixer->mainChannel();
    EXPECT_EQ(main->getNumSlots(), 8u);
    EXPECT_EQ(main->dspInSlot(0), nullptr);
    EXPECT_EQ(main->dspInSlot(1), rig.routing.mainCrossfader.get());
    EXPECT_EQ(main->dspInSlot(2), nullptr); // the risers are the main channel control's
    EXPECT_TRUE(isA<ChannelVolume>(main->dspInSlot(4)));
    EXPECT_TRUE(isA<ChannelLimiter>(main->dspInSlot(5)));
    EXPECT_TRUE(isA<ChannelRecorder>(main->dspInSlot(6)));
    // The session recorder writes through the program's file over its stream.
    EXPECT_TRUE(dynamic_cast<ChannelRecorder*>(main->dspInSlot(6))->writesThroughStream());
    EXPECT_TRUE(isA<ChannelMeter>(main->dspInSlot(7)));
    EXPECT_EQ(main->numDelegates(), 4u);
    CueChannel* cue = rig.mixer->cueChannel();
    EXPECT_EQ(cue->getNumSlots(), 7u);
    EXPECT_EQ(cue->dspInSlot(0), rig.routing.cueMix.get());
    EXPECT_EQ(cue->dspInSlot(1), rig.routing.cueCrossfader.get());
    EXPECT_TRUE(isA<ulvo::SideChainDsp>(cue->dspInSlot(2)));
    EXPECT_TRUE(isA<ChannelMetronome>(cue->dspInSlot(3)));
    EXPECT_TRUE(isA<ChannelVolume>(cue->dspInSlot(4)));
    EXPECT_TRUE(isA<ChannelLimiter>(cue->dspInSlot(5)));
    EXPECT_TRUE(isA<ChannelMeter>(cue->dspInSlot(6)));
    EXPECT_TRUE(isA<ZonePlayer>(rig.mixer->zoneChannel()->dspInSlot(0)));
}

TEST(MixerLayout, ALeanConfigurationLeavesOnlyTheRoutingSlots)
{
    ChannelConfiguration lean;
    lean.trim = lean.equalizer = lean.dualFilter = lean.fxBanks = lean.meter = lean.channelVolume = lean.djFx = false;
    MixRig rig(1, lean);
    MixerChannel* channel = rig.mixer->mixerChannel(0);
    for (unsigned int s = 0; s < channel->getNumSlots(); ++s)
        EXPECT_EQ(channel->dspInSlot(s) != nullptr, s == 5 || s == 11) << s;

    ChannelConfiguration banks;
    banks.fxBanks = true;
    for (const bool pre : { false, true }) {
        banks.fxPreFader = pre;
        MixRig withBanks(1, banks);
        MixerChannel* c = withBanks.mixer->mixerChannel(0);
        auto* effects = dynamic_cast<ulvo::DspChain*>(c->dspInSlot(pre ? 4 : 9));
        ASSERT_NE(effects, nullptr) << pre;
        EXPECT_FALSE(effects->crossfadeOnBypassChange);
        EXPECT_EQ(c->dspInSlot(pre ? 9 : 4), nullptr);
        // Moved to the other side of the fader and back: the same chain.
        for (const bool to : { !pre, pre }) {
            setFxPreFader(*c, to);
            EXPECT_EQ(c->dspInSlot(to ? 4 : 9), effects);
            EXPECT_EQ(c->dspInSlot(to ? 9 : 4), nullptr);
        }
    }
}

// Records whether denormals were flushed while it rendered.
class FlushProbe : public ProbeDsp
{
public:
    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override
    {
        flushed = ulvo::DenormalGuard::flushing();
        ProbeDsp::audio(numIn, in, numOut, out, frames, status, offset);
    }
    bool flushed = false;
};

TEST(Mixer, RendersWithDenormalsFlushedAndRestoresTheModeAfter)
{
#if !defined(__x86_64__) && !defined(__aarch64__)
    GTEST_SKIP() << "no flush-to-zero switch on this processor";
#endif
    MixRig rig(1);
    refptr<FlushProbe> probe(new FlushProbe);
    rig.mixer->mainChannel()->setDspToSlot(probe.get(), MainChannel::kVolumeSlot);
    const bool before = ulvo::DenormalGuard::flushing();
    rig.render();
    EXPECT_TRUE(probe->flushed);
    EXPECT_EQ(ulvo::DenormalGuard::flushing(), before);
}

TEST(Mixer, TheMainMixIsTheSumOfTheChannelsAndTheCueAtBlendOneEqualsIt)
{
    MixRig rig;
    rig.play(0, 440.0, 20 * kBlock);
    rig.play(1, 660.0, 20 * kBlock);
    rig.routing.cueMix->setBlend(1.0f);
    // A reset takes the blend at once (otherwise it glides).
    (void)rig.routing.cueMix->reset(rig.routing.cueMix->streamInfo());
    for (size_t block = 0; block < 4; ++block) {
        rig.render();
        const std::vector<float> a = sine(440.0, 0.25f, kBlock, kRate, block * kBlock);
        const std::vector<float> b = sine(660.0, 0.25f, kBlock, kRate, block * kBlock);
        for (size_t i = 0; i < kBlock; ++i) {
            ASSERT_FLOAT_EQ(rig.main.left[i], a[i] + b[i]) << block << " " << i;
            ASSERT_FLOAT_EQ(rig.main.right[i], a[i] + b[i]);
            ASSERT_FLOAT_EQ(rig.cue.left[i], rig.main.left[i]);
            ASSERT_FLOAT_EQ(rig.cue.right[i], rig.main.right[i]);
            ASSERT_EQ(rig.zone.left[i], 0.0f);
        }
    }
}

TEST(Mixer, APflPressLeavesTheMainMixAndSendsACopyToTheCue)
{
    MixRig rig;
    rig.play(0, 440.0, 200 * kBlock);
    rig.play(1, 660.0, 200 * kBlock);
    rig.render();
    setPfl(*rig.mixer->mixerChannel(0), true);
    auto* send = dynamic_cast<ulvo::SideChainSenderDsp*>(rig.mixer->mixerChannel(0)->dspInSlot(5));
    ASSERT_NE(send, nullptr);
    size_t block = 1;
    for (; block < 100; ++block) {
        rig.render();
        const std::vector<float> a = sine(440.0, 0.25f, kBlock, kRate, block * kBlock);
        const std::vector<float> b = sine(660.0, 0.25f, kBlock, kRate, block * kBlock);
        for (size_t i = 0; i < kBlock; ++i)
            ASSERT_FLOAT_EQ(rig.main.left[i], a[i] + b[i]) << block;
        if (!send->rampPending())
            break;
    }
    ASSERT_FALSE(send->rampPending());
    // Blend 0: the cue is channel 1 alone, at full level.
    rig.render();
    ++block;
    const std::vector<float> a = sine(440.0, 0.25f, kBlock, kRate, block * kBlock);
    for (size_t i = 0; i < kBlock; ++i) {
        ASSERT_FLOAT_EQ(rig.cue.left[i], a[i]) << i;
        ASSERT_FLOAT_EQ(rig.cue.right[i], a[i]) << i;
    }
    setPfl(*rig.mixer->mixerChannel(0), false);
    rig.render();
    rig.render();
    for (size_t i = 0; i < kBlock; ++i)
        ASSERT_EQ(rig.cue.left[i], 0.0f);
}

TEST(Mixer, AMonoMainOutputGetsHalfOfLeftPlusRight)
{
    MixRig rig(1);
    std::vector<float> left(kBlock, 0.5f);
    std::vector<float> right(kBlock, 0.25f);
    rig.mixer->mixerChannel(0)->setDspToSlot(new ulvo::BufferSourceDsp(left, right), 0);
    std::vector<float> mono(kBlock, 0.0f);
    float* pair[2] = { mono.data(), mono.data() };
    rig.mixer->audio(pair, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, kBlock);
    EXPECT_FLOAT_EQ(mono[0], 0.375f);
    EXPECT_FLOAT_EQ(mono[kBlock - 1], 0.375f);
}

TEST(Mixer, ExternalModeRendersEachChannelToItsOwnPairAndSkipsAnIncompleteOne)
{
    MixRig rig(3);
    rig.play(0, 440.0, 20 * kBlock);
    rig.play(1, 660.0, 20 * kBlock);
    rig.play(2, 550.0, 20 * kBlock);
    rig.mixer->setInternalMixerMode(Mixer::External);
    Stereo ch1(kBlock), ch2(kBlock), ch3(kBlock), main(kBlock);
    float* outs[6] = { ch1.left.data(), ch1.right.data(), ch2.left.data(), ch2.right.data(), ch3.left.data(), nullptr };
    for (size_t block = 0; block < 3; ++block) {
        std::fill(ch1.left.begin(), ch1.left.end(), 0.0f);
        std::fill(ch2.left.begin(), ch2.left.end(), 0.0f);
        rig.mixer->audio(main.data(), outs, nullptr, nullptr, nullptr, nullptr, nullptr, kBlock);
        const std::vector<float> a = sine(440.0, 0.25f, kBlock, kRate, block * kBlock);
        const std::vector<float> b = sine(660.0, 0.25f, kBlock, kRate, block * kBlock);
        for (size_t i = 0; i < kBlock; ++i) {
            ASSERT_FLOAT_EQ(ch1.left[i], a[i]);
            ASSERT_FLOAT_EQ(ch1.right[i], a[i]);
            ASSERT_FLOAT_EQ(ch2.left[i], b[i]);
            ASSERT_EQ(ch3.left[i], 0.0f);
            ASSERT_EQ(main.left[i], 0.0f); // the main output is not used
        }
    }
    // The incomplete pair's source did not advance.
    auto* third = dynamic_cast<ulvo::BufferSourceDsp*>(rig.mixer->mixerChannel(2)->dspInSlot(0));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->position(), 0u);
    auto* first = dynamic_cast<ulvo::BufferSourceDsp*>(rig.mixer->mixerChannel(0)->dspInSlot(0));
    EXPECT_EQ(first->position(), 3 * kBlock);
}

TEST(Mixer, TheStreamUpdateResetsTheChainsOnlyOnARateChange)
{
    refptr<Mixer> mixer(new Mixer(2));
    refptr<ProbeDsp> probes[4] = { new ProbeDsp, new ProbeDsp, new ProbeDsp, new ProbeDsp };
    mixer->mixerChannel(0)->setDspToSlot(probes[0].get(), 0);
    mixer->mainChannel()->setDspToSlot(probes[1].get(), 3);
    mixer->cueChannel()->setDspToSlot(probes[2].get(), 3);
    mixer->zoneChannel()->setDspToSlot(probes[3].get(), 0);
    const struct {
        float rate;
        int resets;
    } rows[] = { { 44100.0f, 1 }, { 44100.0f, 1 }, { 48000.0f, 2 }, { 48000.0f, 2 }, { 96000.0f, 3 } };
    for (const auto& row : rows) {
        mixer->updateStreamInfo(row.rate, 512);
        for (const refptr<ProbeDsp>& probe : probes) {
            EXPECT_EQ(probe->resets.load(), row.resets) << row.rate;
            EXPECT_FLOAT_EQ(probe->sampleRate(), row.rate);
        }
        for (int s = 0; s < Mixer::kStreamInfos; ++s) {
            qkStreamInfo* info = mixer->streamInfo(static_cast<Mixer::Channel>(s));
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->getMaxFrames(), 1024);
            EXPECT_EQ(info->getNumInputChannels(), 6);
            EXPECT_EQ(info->getNumOutputChannels(), 6);
        }
    }
    EXPECT_FLOAT_EQ(mixer->streamInfo(Mixer::Zone)->getSampleRate(), 96000.0f);
    EXPECT_EQ(mixer->streamInfo(static_cast<Mixer::Channel>(7)), nullptr);
}

TEST(Mixer, OneChannelStartsNoThreadAndItsThreadedModeRendersOnTheCaller)
{
    MixRig rig(1);
    EXPECT_EQ(rig.mixer->threadCount(), 0);
    rig.play(0, 440.0, 4 * kBlock);
    rig.mixer->setInternalMixerMode(Mixer::InternalThreaded);
    rig.render();
    const std::vector<float> a = sine(440.0, 0.25f, kBlock, kRate);
    EXPECT_FLOAT_EQ(rig.main.left[100], a[100]);
}

TEST(Mixer, ThreadedModeRendersTheSameMix)
{
    MixRig rig(4);
    EXPECT_EQ(rig.mixer->threadCount(), 3);
    EXPECT_TRUE(testsupport::waitUntil([&] { return rig.mixer->channelThread(2)->isThreadRunning(); }));
    rig.play(0, 440.0, 8 * kBlock);
    rig.play(3, 660.0, 8 * kBlock);
    rig.mixer->setInternalMixerMode(Mixer::InternalThreaded);
    for (size_t block = 0; block < 4; ++block) {
        rig.render();
        const std::vector<float> a = sine(440.0, 0.25f, kBlock, kRate, block * kBlock);
        const std::vector<float> b = sine(660.0, 0.25f, kBlock, kRate, block * kBlock);
        for (size_t i = 0; i < kBlock; ++i)
            ASSERT_FLOAT_EQ(rig.main.left[i], a[i] + b[i]);
    }
}

TEST(Mixer, DestroyingItWhileItsThreadsWaitEndsThemPromptly)
{
    for (int round = 0; round < 5; ++round) {
        refptr<Mixer> mixer(new Mixer(4));
        ASSERT_TRUE(testsupport::waitUntil([&] {
            for (int t = 0; t < 3; ++t)
                if (!mixer->channelThread(t)->isThreadRunning())
                    return false;
            return true;
        }));
        auto done = std::async(std::launch::async, [m = std::move(mixer)]() mutable { m = nullptr; });
        EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
}

TEST(Mixer, ChannelCountsAreClampedToOneToFour)
{
    const struct {
        unsigned int asked;
        unsigned int made;
    } rows[] = { { 0, 1 }, { 1, 1 }, { 4, 4 }, { 9, 4 } };
    for (const auto& row : rows) {
        refptr<Mixer> mixer(new Mixer(row.asked));
        EXPECT_EQ(mixer->channelCount(), row.made);
        EXPECT_EQ(mixer->mixerChannel(row.made), nullptr);
    }
}

TEST(MixerDeathTest, AnInvalidModeIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            refptr<Mixer> mixer(new Mixer(1));
            mixer->setInternalMixerMode(static_cast<Mixer::MixerMode>(3));
        },
        "Invalid mixermode selected!");
}

TEST(DenormalGuard, FlushesWhileItLivesAndRestoresAfter)
{
    const bool before = ulvo::DenormalGuard::flushing();
    {
        const ulvo::DenormalGuard guard;
#if defined(__x86_64__) || defined(__aarch64__)
        EXPECT_TRUE(ulvo::DenormalGuard::flushing());
#endif
    }
    EXPECT_EQ(ulvo::DenormalGuard::flushing(), before);
}

// The thread's float mode without the sticky exception flags.
unsigned controlMode()
{
#if defined(__x86_64__) || defined(__i386__)
    return _mm_getcsr() & ~0x3Fu;
#else
    return static_cast<unsigned>(std::fegetround()) | (ulvo::DenormalGuard::flushing() ? 1u << 31 : 0u);
#endif
}

void raiseInexact()
{
    volatile float third = 1.0f;
    third = third / 3.0f;
}

// Audio raises inexact all the time. A guard inside another writes nothing
// back for it (a write would clear the flag again); the guard that set the
// mode restores the saved mode as it was, flags included.
TEST(DenormalGuard, AGuardInsideAnotherLeavesTheModeAloneAfterInexactFloatWork)
{
    std::feclearexcept(FE_ALL_EXCEPT);
    const unsigned before = controlMode();
    const bool wasFlushing = ulvo::DenormalGuard::flushing();
    {
        const ulvo::DenormalGuard outer;
        const unsigned flushingMode = controlMode();
        {
            const ulvo::DenormalGuard inner;
            std::feclearexcept(FE_ALL_EXCEPT);
            raiseInexact();
            ASSERT_TRUE(std::fetestexcept(FE_INEXACT));
        }
        EXPECT_EQ(controlMode(), flushingMode);
        EXPECT_TRUE(std::fetestexcept(FE_INEXACT)) << "the inner guard wrote the mode";
        raiseInexact();
    }
    EXPECT_EQ(controlMode(), before);
    if (!wasFlushing) {
        EXPECT_FALSE(std::fetestexcept(FE_INEXACT)) << "the outer guard put the saved flags back";
    }
}

} // namespace
