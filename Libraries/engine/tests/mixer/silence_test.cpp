// Silence in, silence out: chains and the mixer skip the work that silence
// needs none of, and never take sound for silence.
#include "mixertestsupport.h"

#include "engine/mixer/channellayout.h"
#include "engine/mixer/mixer.h"
#include "playback/dsp/audiobuffer.h"
#include "playback/dsp/audiodelegate.h"
#include "playback/dsp/buffersourcedsp.h"
#include "playback/dsp/dspchain.h"
#include "playback/dsp/passthroughdsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using namespace mixertest;
using ulvo::refptr;

// A pass-through block that counts its runs and its silent steps.
class QuietProbe : public ulvo::PassThroughDsp
{
public:
    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override
    {
        ++runs;
        PassThroughDsp::audio(numIn, in, numOut, out, frames, status, offset);
    }
    void silentStep(unsigned int frames) noexcept override { silentFrames += frames; }
    int runs = 0;
    unsigned long silentFrames = 0;
};

struct Chain {
    Chain()
        : chain(new ulvo::DspChain)
        , own(new ulvo::AudioBuffer)
        , info(streamAt(48000.0f))
    {
        chain->outputDelegate = refptr<ulvo::AudioDelegate>(new ulvo::AudioDelegate(own.get()));
        chain->setDspToSlot(probe.get(), 2);
        (void)chain->reset(&info);
    }
    void render(unsigned int frames, float** in = nullptr, long status = 0)
    {
        chain->audio(in ? 2 : 0, in, 2, own->data(), frames, status, 0);
    }
    refptr<QuietProbe> probe { new QuietProbe };
    refptr<ulvo::DspChain> chain;
    refptr<ulvo::AudioBuffer> own;
    qkStreamInfo info;
};

TEST(SilentChain, SkipsItsBlocksWhichStillTakeTheirStep)
{
    Chain c;
    c.own->data()[0][10] = 5.0f; // stale samples from before
    c.render(256);
    EXPECT_EQ(c.probe->runs, 0);
    EXPECT_EQ(c.probe->silentFrames, 256u);
    EXPECT_EQ(c.own->data()[0][10], 0.0f) << "the skipped block still leaves the buffer silent";
    EXPECT_TRUE(c.own->isKnownSilent(256));
    c.render(512);
    EXPECT_EQ(c.own->knownSilentFrames(), 512) << "a longer block clears the rest";
    c.render(512);
    EXPECT_EQ(c.probe->silentFrames, 1280u);
}

TEST(SilentChain, RendersWheneverSoundCanReachIt)
{
    struct Row {
        const char* name;
        bool sourceInSlot0;
        bool loudInput;
        bool inputSaidSilent;
        float tapTarget; // the tap's gain target (its current gain is 1)
        bool bypassChange;
        int runs;
    };
    const Row rows[] = {
        { "nothing", false, false, false, 1.0f, false, 0 },
        { "a source", true, false, false, 1.0f, false, 1 },
        { "an input", false, true, false, 1.0f, false, 1 },
        { "an input said to be silent", false, true, true, 1.0f, false, 0 },
        { "a gliding tap", false, false, false, 0.5f, false, 1 },
        { "a bypass switch to carry out", false, false, false, 1.0f, true, 1 },
    };
    for (const Row& row : rows) {
        Chain c;
        refptr<ulvo::AudioBuffer> tapped(new ulvo::AudioBuffer);
        tapped->markSilent(1024); // as the chain rendering into it marks it
        refptr<ulvo::AudioDelegate> tap(new ulvo::AudioDelegate(tapped.get()));
        tap->setGain(row.tapTarget);
        c.chain->registerAudioDelegate(tap.get());
        if (row.sourceInSlot0) {
            refptr<ulvo::BufferSourceDsp> source(
                new ulvo::BufferSourceDsp(std::vector<float>(64, 0.5f), std::vector<float>(64, 0.5f)));
            c.chain->setDspToSlot(source.get(), 0);
        }
        if (row.bypassChange)
            c.probe->setBypassed(true);
        Stereo input(64, row.loudInput ? 0.25f : 0.0f);
        c.render(64, row.loudInput ? input.data() : nullptr, row.inputSaidSilent ? ulvo::Dsp::kInputSilent : 0);
        EXPECT_EQ(c.probe->runs, row.runs) << row.name;
        EXPECT_EQ(c.own->isKnownSilent(64), row.runs == 0) << row.name;
        if (row.sourceInSlot0) {
            EXPECT_EQ(c.own->data()[1][63], 0.5f) << row.name;
        }
    }
}

TEST(SilentChain, ABufferNobodyMarkedIsNeverTakenForSilent)
{
    refptr<ulvo::AudioBuffer> written(new ulvo::AudioBuffer);
    written->data()[0][0] = 1.0f;
    EXPECT_FALSE(written->isKnownSilent(1));
    refptr<ulvo::AudioDelegate> tap(new ulvo::AudioDelegate(written.get()));
    EXPECT_FALSE(tap->addsNothing(16));
    tap->setGain(0.0f);
    tap->updateGain();
    EXPECT_TRUE(tap->addsNothing(16)) << "a settled gain of 0 adds nothing";
}

TEST(SilentMixer, AddsNothingToItsOutputsUntilAChannelPlays)
{
    refptr<Mixer> mixer(new Mixer(4));
    (void)setupMixerLayout(*mixer, ChannelConfiguration {});
    mixer->updateStreamInfo(48000.0f, 512);
    Stereo main(512, 0.125f), cue(512, 0.125f); // what the host left there
    mixer->audio(main.data(), nullptr, cue.data(), nullptr, nullptr, nullptr, nullptr, 512);
    mixer->audio(main.data(), nullptr, cue.data(), nullptr, nullptr, nullptr, nullptr, 512);
    EXPECT_FALSE(mixer->wroteMainOutput());
    EXPECT_EQ(main.left[300], 0.125f);
    EXPECT_EQ(cue.right[300], 0.125f);
    refptr<ulvo::BufferSourceDsp> source(
        new ulvo::BufferSourceDsp(std::vector<float>(512, 0.5f), std::vector<float>(512, 0.25f)));
    mixer->mixerChannel(2)->setDspToSlot(source.get(), MixerChannel::kSourceSlot);
    Stereo out(512);
    mixer->audio(out.data(), nullptr, cue.data(), nullptr, nullptr, nullptr, nullptr, 512);
    EXPECT_TRUE(mixer->wroteMainOutput());
    EXPECT_GT(std::fabs(out.left[511]), 0.0f) << "the first block with sound carries it";
}

TEST(Dsp, OutputIsSilentLooksAtEverySampleOfLongBlocks)
{
    const float loud[]
        = { 2e-6f, -2e-6f, 1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
    for (const long at : { 0L, 63L, 64L, 200L, 1023L }) {
        for (const float value : loud) {
            Stereo signal(1024, -1e-6f);
            signal.right[static_cast<size_t>(at)] = value;
            EXPECT_FALSE(ulvo::Dsp::outputIsSilent(signal.data(), 1024, 0, 2)) << at << " " << value;
            EXPECT_TRUE(ulvo::Dsp::outputIsSilent(signal.data(), 1024, 0, 1)) << "the left alone";
            EXPECT_EQ(ulvo::Dsp::outputIsSilent(signal.data(), at, 0, 2), true) << "before it";
        }
    }
}

} // namespace
