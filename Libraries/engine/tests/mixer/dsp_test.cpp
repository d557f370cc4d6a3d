#include "mixertestsupport.h"

#include "playback/dsp/audiobuffer.h"
#include "playback/dsp/audiodelegate.h"
#include "playback/dsp/dspchain.h"
#include "playback/dsp/passthroughdsp.h"
#include "playback/dsp/sidechaindsp.h"

#include "testsupport/waituntil.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <utility>

namespace
{

using namespace mixertest;
using ulvo::refptr;

TEST(Dsp, ResetTakesTheFadeLengthAndDezipStepFromTheStream)
{
    const struct {
        float rate;
        int maxFrames;
        long long fade;
        float dezip;
    } rows[] = {
        { 44100.0f, 1024, 8820, 32.0f / 44100.0f },
        { 48000.0f, 1024, 9600, 32.0f / 48000.0f },
        { 96000.0f, 1024, 19200, 32.0f / 96000.0f },
        { 44100.0f, 2048, 8820, 1.0f / 2048.0f }, // 2048 · 32 / 44100 > 1: capped
        { 96000.0f, 4096, 19200, 1.0f / 4096.0f },
    };
    for (const auto& row : rows) {
        refptr<ProbeDsp> dsp(new ProbeDsp);
        qkStreamInfo info = streamAt(row.rate, row.maxFrames);
        EXPECT_TRUE(dsp->reset(&info));
        EXPECT_EQ(dsp->fadeLength(), row.fade) << row.rate;
        EXPECT_FLOAT_EQ(dsp->dezipStep(), row.dezip) << row.rate << " " << row.maxFrames;
        EXPECT_FLOAT_EQ(dsp->sampleRate(), row.rate);
        EXPECT_FLOAT_EQ(dsp->inverseSampleRate(), 1.0f / row.rate);
        EXPECT_EQ(dsp->streamInfo(), &info);
        // A null stream keeps what the last one gave.
        EXPECT_TRUE(dsp->reset(nullptr));
        EXPECT_EQ(dsp->streamInfo(), &info);
        EXPECT_EQ(dsp->fadeLength(), row.fade);
    }
    EXPECT_EQ(ulvo::Dsp::SILENT, 1e-6f);
}

TEST(Dsp, ANewBlockIsActiveUnbypassedAndWithoutStream)
{
    refptr<ProbeDsp> dsp(new ProbeDsp);
    EXPECT_TRUE(dsp->isActive());
    EXPECT_FALSE(dsp->shouldBypass());
    EXPECT_FALSE(dsp->isBypassed());
    EXPECT_EQ(dsp->streamInfo(), nullptr);
}

TEST(Dsp, OutputIsSilentAtOrBelowTheThreshold)
{
    Stereo signal(8, 1e-6f);
    EXPECT_TRUE(ulvo::Dsp::outputIsSilent(signal.data(), 8, 0, 2));
    signal.right[5] = 2e-6f;
    EXPECT_FALSE(ulvo::Dsp::outputIsSilent(signal.data(), 8, 0, 2));
    EXPECT_TRUE(ulvo::Dsp::outputIsSilent(signal.data(), 5, 0, 2));
    EXPECT_FALSE(ulvo::Dsp::outputIsSilent(signal.data(), 3, 4, 2));
    EXPECT_TRUE(ulvo::Dsp::outputIsSilent(signal.data(), 0, 0, 2));
}

TEST(AudioBuffer, StartsAtTwoChannelsOf1024FramesAndOnlyGrows)
{
    refptr<ulvo::AudioBuffer> buffer(new ulvo::AudioBuffer);
    EXPECT_EQ(buffer->numChannels(), 2);
    EXPECT_EQ(buffer->capacity(), 1024);
    buffer->data()[0][1023] = 1.0f;
    buffer->data()[1][0] = 1.0f;
    const struct {
        int maxFrames;
        long capacity;
    } rows[] = { { 512, 1024 }, { 1024, 1024 }, { 2048, 2048 }, { 256, 2048 } };
    for (const auto& row : rows) {
        qkStreamInfo info = streamAt(44100.0f, row.maxFrames);
        EXPECT_TRUE(buffer->reset(&info));
        EXPECT_EQ(buffer->capacity(), row.capacity) << row.maxFrames;
        float** data = buffer->data();
        for (int c = 0; c < 2; ++c)
            for (long i = 0; i < buffer->capacity(); ++i)
                ASSERT_EQ(data[c][i], 0.0f) << row.maxFrames;
        data[0][buffer->capacity() - 1] = 0.5f;
    }
}

TEST(AudioBufferUtils, RampsAndFades)
{
    std::vector<float> dst(4, 1.0f);
    const std::vector<float> src(4, 2.0f);
    EXPECT_FLOAT_EQ(ulvo::AudioBufferUtils::addWithGainRamp(dst.data(), src.data(), 4, 0.0f, 0.25f), 1.0f);
    EXPECT_EQ(dst, (std::vector<float> { 1.0f, 1.5f, 2.0f, 2.5f }));
    std::vector<float> x(4, 0.0f);
    ulvo::AudioBufferUtils::xfadeWithGainRamp(x.data(), src.data(), 4, 1.0f, -0.25f);
    EXPECT_EQ(x, (std::vector<float> { 2.0f, 1.5f, 1.0f, 0.5f }));
    std::vector<float> fade(4, 1.0f);
    ulvo::AudioBufferUtils::applyFade(fade.data(), 4, 0.5f, 0.4f);
    EXPECT_EQ(fade, (std::vector<float> { 0.5f, 0.9f, 1.0f, 1.0f }));
}

TEST(AudioDelegate, AddsAtUnityAndGlidesToSilence)
{
    refptr<ulvo::AudioBuffer> buffer(new ulvo::AudioBuffer);
    for (int c = 0; c < 2; ++c)
        std::fill(buffer->data()[c], buffer->data()[c] + 1024, 1.0f);
    refptr<ulvo::AudioDelegate> tap(new ulvo::AudioDelegate(buffer.get()));
    tap->setDezipStep(32.0f / 44100.0f);
    Stereo out(256, 0.5f);
    tap->merge(2, out.data(), 256);
    EXPECT_EQ(out.left[0], 1.5f);
    EXPECT_EQ(out.right[255], 1.5f);

    tap->setGain(0.0f);
    int blocks = 0;
    float previous = 1.0f;
    while (tap->currentGain(0) != 0.0f && blocks < 1000) {
        Stereo block(256, 0.0f);
        tap->merge(2, block.data(), 256);
        // Each block covers dezip step × frames of the remaining distance.
        const float expected = previous * (1.0f - 256.0f * 32.0f / 44100.0f);
        if (tap->currentGain(0) != 0.0f) {
            EXPECT_NEAR(tap->currentGain(0), expected, 1e-4f);
        }
        EXPECT_LT(block.left[255], block.left[0] + 1e-7f);
        previous = tap->currentGain(0);
        ++blocks;
    }
    EXPECT_GT(blocks, 3);
    EXPECT_LT(blocks, 1000);
    Stereo after(256, 0.25f);
    tap->merge(2, after.data(), 256);
    EXPECT_EQ(after.left[100], 0.25f); // settled at 0: adds nothing
}

TEST(DspChain, ANewChainOnlyClearsItsBufferAndMergesItsTaps)
{
    refptr<ulvo::DspChain> chain(new ulvo::DspChain);
    EXPECT_EQ(chain->getNumSlots(), 0u);
    refptr<ulvo::AudioBuffer> own(new ulvo::AudioBuffer);
    chain->outputDelegate = refptr<ulvo::AudioDelegate>(new ulvo::AudioDelegate(own.get()));
    own->data()[0][3] = 7.0f;
    refptr<ulvo::AudioBuffer> tapped(new ulvo::AudioBuffer);
    tapped->data()[1][3] = 0.25f;
    chain->registerAudioDelegate(new ulvo::AudioDelegate(tapped.get()));
    long status = 0;
    chain->audio(2, nullptr, 2, own->data(), 16, status, 0);
    EXPECT_EQ(own->data()[0][3], 0.0f);
    EXPECT_EQ(own->data()[1][3], 0.25f);
    EXPECT_EQ(chain->numDelegates(), 1u);
    chain->removeAudioDelegate(chain->getDelegate(0));
    chain->removeAudioDelegate(nullptr); // absent: nothing
    EXPECT_EQ(chain->numDelegates(), 0u);
}

TEST(DspChain, SlotsGrowAndTheSameBlockAgainPublishesNothing)
{
    refptr<ulvo::DspChain> chain(new ulvo::DspChain);
    refptr<ProbeDsp> block(new ProbeDsp);
    const unsigned long before = chain->slotPublications();
    chain->setDspToSlot(block.get(), 5);
    EXPECT_EQ(chain->getNumSlots(), 6u);
    for (unsigned int s = 0; s < 5; ++s)
        EXPECT_EQ(chain->dspInSlot(s), nullptr) << s;
    EXPECT_EQ(chain->dspInSlot(5), block.get());
    EXPECT_EQ(chain->dspInSlot(6), nullptr);
    EXPECT_EQ(chain->slotPublications(), before + 1);
    chain->setDspToSlot(block.get(), 5);
    EXPECT_EQ(chain->slotPublications(), before + 1);
    chain->setBypassForSlot(false, 5); // unchanged
    chain->setBypassForSlot(true, 9); // beyond the end
    EXPECT_EQ(chain->slotPublications(), before + 1);
    chain->setBypassForSlot(true, 5);
    EXPECT_EQ(chain->slotPublications(), before + 2);
    EXPECT_EQ(chain->getNumSlots(), 6u);
}

TEST(DspChain, ABypassIsCrossfadedOverOneBlock)
{
    refptr<ulvo::DspChain> chain(new ulvo::DspChain);
    qkStreamInfo info = streamAt(44100.0f);
    ASSERT_TRUE(chain->reset(&info));
    refptr<ProbeDsp> wet(new ProbeDsp(1.0f));
    chain->setDspToSlot(wet.get(), 0);
    Stereo out(3, 0.0f);
    long status = 0;
    chain->audio(2, nullptr, 2, out.data(), 3, status, 0);
    EXPECT_EQ(out.left, (std::vector<float> { 1.0f, 1.0f, 1.0f }));

    wet->setBypassed(true);
    const struct {
        float dry;
        std::vector<float> expected;
        bool bypassed;
    } rows[] = {
        // dry + (wet − dry) × g, g = 1, .75, .5
        { 0.2f, { 1.0f, 0.8f, 0.6f }, true }, { 0.2f, { 0.2f, 0.2f, 0.2f }, true }, // bypassed: dry
    };
    for (const auto& row : rows) {
        Stereo block(3, row.dry);
        chain->audio(2, nullptr, 2, block.data(), 3, status, 0);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(block.left[i], row.expected[i]) << i;
            EXPECT_FLOAT_EQ(block.right[i], row.expected[i]) << i;
        }
        EXPECT_EQ(wet->isBypassed(), row.bypassed);
        EXPECT_EQ(chain->bypassBuffer()->data()[0][0], 1.0f); // the block kept running there
    }
    // Back: g = 0, .25, .5 from dry to the block's output, then in place.
    wet->setBypassed(false);
    Stereo back(3, 0.2f);
    chain->audio(2, nullptr, 2, back.data(), 3, status, 0);
    EXPECT_FALSE(wet->isBypassed());
    EXPECT_FLOAT_EQ(back.left[0], 0.2f);
    EXPECT_FLOAT_EQ(back.left[1], 0.4f);
    EXPECT_FLOAT_EQ(back.left[2], 0.6f);
    Stereo then(3, 0.2f);
    chain->audio(2, nullptr, 2, then.data(), 3, status, 0);
    EXPECT_EQ(then.left, (std::vector<float> { 1.0f, 1.0f, 1.0f }));
}

TEST(DspChain, ABypassedBlockStaysOutWhenTheSlotsArePublishedAgain)
{
    refptr<ulvo::DspChain> chain(new ulvo::DspChain);
    refptr<ProbeDsp> wet(new ProbeDsp(1.0f));
    chain->setDspToSlot(wet.get(), 0);
    wet->setBypassed(true);
    long status = 0;
    Stereo fade(3, 0.2f);
    chain->audio(2, nullptr, 2, fade.data(), 3, status, 0);
    ASSERT_TRUE(wet->isBypassed());
    refptr<ProbeDsp> other(new ProbeDsp(0.0f, true));
    chain->setDspToSlot(other.get(), 4); // an unrelated publication
    Stereo block(3, 0.2f);
    chain->audio(2, nullptr, 2, block.data(), 3, status, 0);
    EXPECT_EQ(block.left, (std::vector<float> { 0.2f, 0.2f, 0.2f })); // no second fade from the block's output
    EXPECT_EQ(wet->calls.load(), 2);
}

TEST(DspChain, WithoutCrossfadeABypassIsAbrupt)
{
    refptr<ulvo::DspChain> chain(new ulvo::DspChain);
    chain->crossfadeOnBypassChange = false;
    refptr<ProbeDsp> wet(new ProbeDsp(1.0f));
    chain->setDspToSlot(wet.get(), 0);
    wet->setBypassed(true);
    Stereo block(3, 0.2f);
    long status = 0;
    chain->audio(2, nullptr, 2, block.data(), 3, status, 0);
    EXPECT_EQ(block.left, (std::vector<float> { 0.2f, 0.2f, 0.2f }));
    EXPECT_FALSE(wet->isBypassed());
}

TEST(DspChain, TheFirstBlockTakesTheInputByItsChannelCount)
{
    const struct {
        unsigned int numIn;
        int firstCalls;
        bool duplicated;
    } rows[] = { { 2, 1, false }, { 1, 1, true }, { 3, 0, false } };
    for (const auto& row : rows) {
        refptr<ulvo::DspChain> chain(new ulvo::DspChain);
        refptr<ProbeDsp> first(new ProbeDsp(0.0f, true));
        refptr<ProbeDsp> second(new ProbeDsp(0.0f, true));
        chain->setDspToSlot(first.get(), 0);
        chain->setDspToSlot(second.get(), 2);
        Stereo in(16, 0.5f);
        Stereo out(16, 0.0f);
        long status = 0;
        chain->audio(row.numIn, in.data(), 2, out.data(), 16, status, 0);
        EXPECT_EQ(first->calls.load(), row.firstCalls) << row.numIn;
        EXPECT_EQ(second->calls.load(), row.firstCalls) << row.numIn;
        if (row.firstCalls) {
            EXPECT_EQ(first->lastIn0, in.left.data());
            EXPECT_EQ(first->lastIn1, row.duplicated ? in.left.data() : in.right.data()) << row.numIn;
            EXPECT_EQ(second->lastIn0, out.left.data()); // later blocks work in place
        }
    }
}

TEST(DspChain, BlocksAreResetWhenTheirStreamDoesNotMatch)
{
    refptr<ulvo::DspChain> chain(new ulvo::DspChain);
    qkStreamInfo chainInfo = streamAt(48000.0f);
    ASSERT_TRUE(chain->reset(&chainInfo));

    // Put into a slot with another rate: reset at once.
    refptr<ProbeDsp> other(new ProbeDsp);
    qkStreamInfo otherInfo = streamAt(44100.0f);
    ASSERT_TRUE(other->reset(&otherInfo));
    other->resets = 0;
    chain->setDspToSlot(other.get(), 0);
    EXPECT_EQ(other->resets.load(), 1);
    EXPECT_EQ(other->streamInfo(), &chainInfo);

    // Without a stream: reset on the next block.
    refptr<ProbeDsp> fresh(new ProbeDsp);
    refptr<ulvo::DspChain> unset(new ulvo::DspChain);
    unset->setDspToSlot(fresh.get(), 0);
    EXPECT_EQ(fresh->resets.load(), 0);
    Stereo out(8);
    long status = 0;
    unset->audio(2, nullptr, 2, out.data(), 8, status, 0);
    EXPECT_EQ(fresh->resets.load(), 1);

    // Switched active after a reset on another stream: reset again.
    chain->audio(2, nullptr, 2, out.data(), 8, status, 0);
    other->setActive(false);
    chain->audio(2, nullptr, 2, out.data(), 8, status, 0);
    const int calls = other->calls.load();
    ASSERT_TRUE(other->reset(&otherInfo));
    other->resets = 0;
    other->setActive(true);
    chain->audio(2, nullptr, 2, out.data(), 8, status, 0);
    EXPECT_EQ(other->resets.load(), 1);
    EXPECT_EQ(other->calls.load(), calls + 1);
}

TEST(DspChain, InactiveBlocksAreSkippedAndIdleAndResyncReachEveryBlock)
{
    refptr<ulvo::DspChain> chain(new ulvo::DspChain);
    refptr<ProbeDsp> a(new ProbeDsp);
    refptr<ProbeDsp> b(new ProbeDsp);
    chain->setDspToSlot(a.get(), 1);
    chain->setDspToSlot(b.get(), 3);
    b->setActive(false);
    Stereo out(8);
    long status = 0;
    chain->audio(2, nullptr, 2, out.data(), 8, status, 0);
    EXPECT_EQ(a->calls.load(), 1);
    EXPECT_EQ(b->calls.load(), 0);
    chain->idle();
    chain->resync(0, 0.0);
    EXPECT_EQ(a->idles.load() + b->idles.load(), 2);
    EXPECT_EQ(a->resyncs.load() + b->resyncs.load(), 2);
}

// A block that says its idle() has nothing to do.
class IdleFreeProbe : public ProbeDsp
{
public:
    bool hasIdleWork() const noexcept override { return false; }
};

TEST(DspChain, IdleSkipsBlocksWithoutIdleWorkAndFollowsSlotChanges)
{
    refptr<ulvo::DspChain> chain(new ulvo::DspChain);
    refptr<ProbeDsp> working(new ProbeDsp);
    refptr<IdleFreeProbe> idleFree(new IdleFreeProbe);
    chain->setDspToSlot(idleFree.get(), 1);
    chain->setDspToSlot(working.get(), 2);
    chain->idle();
    EXPECT_EQ(idleFree->idles.load(), 0);
    EXPECT_EQ(working->idles.load(), 1);
    // Swapping the blocks over moves the flag with them; an emptied slot is skipped.
    chain->setDspToSlot(working.get(), 1);
    chain->setDspToSlot(idleFree.get(), 2);
    chain->idle();
    chain->setDspToSlot(nullptr, 1);
    chain->idle();
    EXPECT_EQ(idleFree->idles.load(), 0);
    EXPECT_EQ(working->idles.load(), 2);
}

// A block whose first idle step takes itself out of its slot and puts
// another block there; the chain holds its only reference in the slot.
class ChainEditingProbe : public ProbeDsp
{
public:
    ChainEditingProbe(ulvo::DspChain& chain, unsigned int slot, ulvo::Dsp* replacement)
        : m_chain(&chain)
        , m_slot(slot)
        , m_replacement(replacement)
    {
    }
    void idle() override
    {
        ProbeDsp::idle();
        if (ulvo::DspChain* chain = std::exchange(m_chain, nullptr))
            chain->setDspToSlot(m_replacement, m_slot);
        // Still alive here: the chain holds the block for its own call.
        lastIdles = idles.load();
    }
    int lastIdles = 0;

private:
    ulvo::DspChain* m_chain;
    const unsigned int m_slot;
    ulvo::Dsp* const m_replacement;
};

TEST(DspChain, AnIdleStepThatEditsTheChainRunsNoBlockTwiceAndFreesNothingInUse)
{
    refptr<ulvo::DspChain> chain(new ulvo::DspChain);
    refptr<ProbeDsp> first(new ProbeDsp);
    refptr<ProbeDsp> last(new ProbeDsp);
    refptr<ProbeDsp> replacement(new ProbeDsp);
    chain->setDspToSlot(first.get(), 0);
    chain->setDspToSlot(new ChainEditingProbe(*chain, 1, replacement.get()), 1);
    chain->setDspToSlot(last.get(), 2);
    // The edit ends the walk; the editor outlives its own call.
    chain->idle();
    EXPECT_EQ(first->idles.load(), 1);
    EXPECT_EQ(last->idles.load(), 0);
    EXPECT_EQ(replacement->idles.load(), 0);
    // The next tick walks the new chain once.
    chain->idle();
    EXPECT_EQ(first->idles.load(), 2);
    EXPECT_EQ(replacement->idles.load(), 1);
    EXPECT_EQ(last->idles.load(), 1);
}

// The side-chain blocks' idle steps, counted: the chain never calls them.
template <class Block> class CountedIdle : public Block
{
public:
    using Block::Block;
    void idle() override
    {
        ++idles;
        Block::idle();
    }
    int idles = 0;
};

TEST(SideChainDsp, ReceiverAndSenderHaveNoIdleWorkSoTheirChainSkipsThem)
{
    const refptr<CountedIdle<ulvo::SideChainDsp>> receiver(new CountedIdle<ulvo::SideChainDsp>(1));
    const refptr<CountedIdle<ulvo::SideChainSenderDsp>> sender(new CountedIdle<ulvo::SideChainSenderDsp>(true));
    refptr<ProbeDsp> working(new ProbeDsp);
    refptr<ulvo::DspChain> chain(new ulvo::DspChain);
    chain->setDspToSlot(receiver.get(), 0);
    chain->setDspToSlot(working.get(), 1);
    chain->setDspToSlot(sender.get(), 2);
    chain->idle();
    chain->idle();
    EXPECT_EQ(receiver->idles, 0);
    EXPECT_EQ(sender->idles, 0);
    EXPECT_EQ(working->idles.load(), 2);
}

TEST(SideChainDsp, TwoRemoveSenderCallsLeaveNoSenderAndRequestBypass)
{
    refptr<ulvo::SideChainDsp> receiver(new ulvo::SideChainDsp(1));
    receiver->addSender();
    receiver->addSender();
    EXPECT_EQ(receiver->receiveMode(), ulvo::SideChainDsp::ReceiveMode::FadeIn);
    const struct {
        int count;
        bool bypass;
    } rows[] = { { 1, false }, { 0, true }, { 0, true } };
    for (const auto& row : rows) {
        receiver->removeSender();
        EXPECT_EQ(receiver->senderCount(), row.count);
        EXPECT_EQ(receiver->shouldBypass(), row.bypass);
    }
    EXPECT_EQ(receiver->receiveMode(), ulvo::SideChainDsp::ReceiveMode::FadeOut);
    receiver->addSender();
    EXPECT_FALSE(receiver->shouldBypass());
}

TEST(SideChainDsp, AddsItsInputOnceInPlaceOrBesideTheInput)
{
    refptr<ulvo::SideChainDsp> receiver(new ulvo::SideChainDsp(1));
    Stereo send(4, 0.25f);
    long status = 0;
    for (const bool inPlace : { true, false }) {
        receiver->sidechainAudio(2, send.data(), 4, 0, status, 0);
        Stereo in(4, 0.5f);
        Stereo out(4, 9.0f);
        float** o = inPlace ? in.data() : out.data();
        receiver->audio(2, in.data(), 2, o, 4, status, 0);
        EXPECT_EQ(o[0][0], 0.75f) << inPlace; // the signal plus the side chain, not twice the signal
        EXPECT_EQ(o[1][3], 0.75f) << inPlace;
        EXPECT_EQ(receiver->sidechainBuffer(0)->data()[0][0], 0.0f);
    }
}

TEST(SideChainDsp, FadesTheFirstDeliveryInAndOut)
{
    refptr<ulvo::SideChainDsp> receiver(new ulvo::SideChainDsp(1));
    Stereo send(3, 1.0f);
    long status = 0;
    receiver->addSender();
    receiver->sidechainAudio(2, send.data(), 3, 0, status, 0);
    float* side = receiver->sidechainBuffer(0)->data()[0];
    EXPECT_FLOAT_EQ(side[0], 0.0f);
    EXPECT_FLOAT_EQ(side[1], 0.25f);
    EXPECT_FLOAT_EQ(side[2], 0.5f);
    EXPECT_EQ(receiver->receiveMode(), ulvo::SideChainDsp::ReceiveMode::Normal);
}

TEST(SideChainSenderDsp, AtGainZeroItScalesToSilenceOrSendsASilentCopy)
{
    for (const bool copy : { false, true }) {
        refptr<ulvo::SideChainDsp> receiver(new ulvo::SideChainDsp(1));
        refptr<ulvo::SideChainSenderDsp> sender(new ulvo::SideChainSenderDsp(copy));
        sender->setReceiver(receiver.get());
        Stereo in(8, 0.5f);
        long status = 0;
        sender->audio(2, in.data(), 2, in.data(), 8, status, 0);
        EXPECT_EQ(in.left[3], copy ? 0.5f : 0.0f) << copy;
        EXPECT_EQ(receiver->sidechainBuffer(0)->data()[0][3], 0.0f);
    }
}

TEST(SideChainSenderDsp, EnableGlidesTheCopyToFullLevel)
{
    refptr<ulvo::SideChainDsp> receiver(new ulvo::SideChainDsp(1));
    refptr<ulvo::SideChainSenderDsp> sender(new ulvo::SideChainSenderDsp(true));
    sender->setReceiver(receiver.get());
    qkStreamInfo info = streamAt(44100.0f);
    ASSERT_TRUE(sender->reset(&info));
    sender->enable(true);
    EXPECT_EQ(receiver->senderCount(), 1);
    long status = 0;
    float last = 0.0f;
    for (int block = 0; block < 200 && sender->rampPending(); ++block) {
        Stereo in(512, 1.0f);
        sender->audio(2, in.data(), 2, in.data(), 512, status, 0);
        EXPECT_EQ(in.left[511], 1.0f);
        EXPECT_GE(sender->currentGain(), last);
        last = sender->currentGain();
        receiver->sidechainBuffer(0)->clear();
    }
    EXPECT_FALSE(sender->rampPending());
    EXPECT_EQ(sender->currentGain(), 1.0f);
    sender->enable(false);
    EXPECT_EQ(receiver->senderCount(), 0);
    EXPECT_TRUE(sender->shouldBypass());
}

// A send pressed on while it has no receiver, or while its receiver is taken
// away, sends again as soon as it has one; switched off, it is counted off once.
TEST(SideChainSenderDsp, ASendThatIsOnSendsAgainOnceItHasAReceiver)
{
    refptr<ulvo::SideChainDsp> first(new ulvo::SideChainDsp(1));
    refptr<ulvo::SideChainDsp> second(new ulvo::SideChainDsp(1));
    refptr<ulvo::SideChainSenderDsp> sender(new ulvo::SideChainSenderDsp(true));
    sender->enable(true);
    EXPECT_TRUE(sender->isEnabled());
    sender->setReceiver(first.get());
    EXPECT_EQ(first->senderCount(), 1);
    EXPECT_EQ(sender->targetGain(), 1.0f);
    EXPECT_FALSE(sender->shouldBypass());
    sender->setReceiver(nullptr);
    EXPECT_EQ(first->senderCount(), 0);
    EXPECT_EQ(sender->targetGain(), 0.0f);
    EXPECT_TRUE(sender->isEnabled());
    sender->setReceiver(second.get());
    EXPECT_EQ(second->senderCount(), 1);
    EXPECT_EQ(sender->targetGain(), 1.0f);
    sender->enable(true); // said twice, counted once
    EXPECT_EQ(second->senderCount(), 1);
    sender->enable(false);
    sender->enable(false);
    EXPECT_EQ(second->senderCount(), 0);
    EXPECT_FALSE(sender->isEnabled());
    // Another sender's place is never taken by a sender that is off.
    second->addSender();
    sender->enable(false);
    EXPECT_EQ(second->senderCount(), 1);
}

// A send that moves to another receiver fades itself in there; the other
// senders of either receiver keep their level (the receive modes stay).
TEST(SideChainSenderDsp, AMovingSendFadesItselfAndLeavesTheReceiveModesAlone)
{
    refptr<ulvo::SideChainDsp> first(new ulvo::SideChainDsp(1));
    refptr<ulvo::SideChainDsp> second(new ulvo::SideChainDsp(1));
    refptr<ulvo::SideChainSenderDsp> moving(new ulvo::SideChainSenderDsp(true));
    refptr<ulvo::SideChainSenderDsp> staying(new ulvo::SideChainSenderDsp(true));
    refptr<ulvo::SideChainSenderDsp> other(new ulvo::SideChainSenderDsp(true));
    qkStreamInfo info = streamAt(44100.0f);
    long status = 0;
    auto render = [&](ulvo::SideChainSenderDsp& sender) {
        Stereo in(64, 1.0f);
        sender.audio(2, in.data(), 2, in.data(), 64, status, 0);
    };
    for (const auto& [sender, receiver] :
        { std::pair { moving, first }, std::pair { staying, first }, std::pair { other, second } }) {
        ASSERT_TRUE(sender->reset(&info));
        sender->setReceiver(receiver.get());
        sender->enable(true);
    }
    // Settled: every sender at full level, both receivers in normal mode.
    for (int block = 0; block < 400; ++block) {
        for (ulvo::SideChainSenderDsp* sender : { moving.get(), staying.get(), other.get() })
            render(*sender);
        first->consume(0, 64);
        second->consume(0, 64);
    }
    ASSERT_EQ(moving->currentGain(), 1.0f);
    ASSERT_EQ(first->receiveMode(), ulvo::SideChainDsp::ReceiveMode::Normal);
    ASSERT_EQ(second->receiveMode(), ulvo::SideChainDsp::ReceiveMode::Normal);

    moving->setReceiver(second.get());
    EXPECT_EQ(first->senderCount(), 1);
    EXPECT_EQ(second->senderCount(), 2);
    EXPECT_EQ(first->receiveMode(), ulvo::SideChainDsp::ReceiveMode::Normal);
    EXPECT_EQ(second->receiveMode(), ulvo::SideChainDsp::ReceiveMode::Normal);
    render(*other);
    render(*moving);
    const float* heard = second->sidechainBuffer(0)->data()[0];
    EXPECT_NEAR(heard[0], 1.0f, 0.05f) << "the other sender keeps its level, the moving one starts from silence";
    EXPECT_GT(heard[63], heard[0]);
    EXPECT_LT(heard[63], 2.0f);
    EXPECT_LT(moving->currentGain(), 1.0f);
}

// A copy sender whose gain rests at zero sends nothing, so its receiver
// keeps its silent path.
TEST(SideChainSenderDsp, ACopyAtRestAtZeroDeliversNothing)
{
    refptr<ulvo::SideChainDsp> receiver(new ulvo::SideChainDsp(1));
    refptr<ulvo::SideChainSenderDsp> sender(new ulvo::SideChainSenderDsp(true));
    qkStreamInfo info = streamAt(44100.0f);
    ASSERT_TRUE(sender->reset(&info));
    sender->setReceiver(receiver.get());
    Stereo in(64, 0.5f);
    long status = 0;
    sender->audio(2, in.data(), 2, in.data(), 64, status, 0);
    EXPECT_FALSE(receiver->received(0));
    EXPECT_TRUE(receiver->isSilentOnSilence());
    sender->enable(true);
    sender->audio(2, in.data(), 2, in.data(), 64, status, 0);
    EXPECT_TRUE(receiver->received(0));
}

// The copy buffer follows the stream's largest block.
TEST(SideChainSenderDsp, ResetMakesRoomForTheStreamsLargestBlock)
{
    constexpr int kLarge = 4096;
    refptr<ulvo::SideChainDsp> receiver(new ulvo::SideChainDsp(1));
    refptr<ulvo::SideChainSenderDsp> sender(new ulvo::SideChainSenderDsp(true));
    qkStreamInfo info = streamAt(44100.0f, kLarge);
    ASSERT_TRUE(receiver->reset(&info));
    ASSERT_TRUE(sender->reset(&info));
    sender->setReceiver(receiver.get());
    sender->enable(true);
    Stereo in(kLarge, 0.5f);
    long status = 0;
    sender->audio(2, in.data(), 2, in.data(), kLarge, status, 0);
    EXPECT_TRUE(receiver->received(0));
    EXPECT_GT(receiver->sidechainBuffer(0)->data()[0][kLarge - 1], 0.0f);
    EXPECT_EQ(in.left[kLarge - 1], 0.5f);
}

// A controller thread switching the send while another moves it between
// receivers and a third renders it. Each round starts from a settled gain
// (off in every other round), both threads run a short burst at once and end
// with the send on, at a receiver; then the counts match where the send is
// and its gain gets back to full level there.
TEST(SideChainSenderDsp, EnableAndReceiverMovesWhileRenderingKeepTheCountsAndTheLevel)
{
    refptr<ulvo::SideChainDsp> first(new ulvo::SideChainDsp(1));
    refptr<ulvo::SideChainDsp> second(new ulvo::SideChainDsp(1));
    refptr<ulvo::SideChainSenderDsp> sender(new ulvo::SideChainSenderDsp(true));
    qkStreamInfo info = streamAt(44100.0f, 64);
    ASSERT_TRUE(sender->reset(&info));
    constexpr int kRounds = 1000;
    std::atomic<int> round { 0 };
    std::atomic<int> finished { 0 };
    std::atomic<bool> stop { false };
    // Each worker waits for the round to open, then runs its burst at once
    // with the other.
    auto worker = [&](auto burst) {
        return std::thread([&, burst] {
            for (int r = 1; r <= kRounds; ++r) {
                while (round.load() < r && !stop.load())
                    std::this_thread::yield();
                if (stop.load())
                    return;
                burst(r);
                finished.fetch_add(1);
            }
        });
    };
    std::thread controller = worker([&](int r) {
        for (int i = 0; i < r % 4; ++i)
            sender->enable(i % 2 == 1);
        sender->enable(true);
    });
    ulvo::SideChainDsp* const receivers[] = { first.get(), second.get(), nullptr };
    std::thread mover = worker([&](int r) {
        for (int i = 0; i < r % 3; ++i)
            sender->setReceiver(receivers[(i + r) % 3]);
        sender->setReceiver(receivers[r % 2]);
    });
    std::thread renderer([&] {
        Stereo in(64, 1.0f);
        long status = 0;
        while (!stop.load()) {
            sender->audio(2, in.data(), 2, in.data(), 64, status, 0);
            first->consume(0, 64);
            second->consume(0, 64);
        }
    });
    auto settled = [&] { return sender->currentGain() == sender->targetGain(); };
    for (int r = 1; r <= kRounds; ++r) {
        if (r % 2 == 1)
            sender->enable(false);
        // Failures end the loop instead of returning: the threads must be
        // joined below, or the whole test program would terminate.
        if (!testsupport::waitUntil(settled)) {
            ADD_FAILURE() << "round " << r << ": the gain never settled";
            break;
        }
        round.store(r);
        if (!testsupport::waitUntil([&] { return finished.load() == 2 * r; })) {
            ADD_FAILURE() << "round " << r << ": the threads never finished it";
            break;
        }
        ulvo::SideChainDsp* const holder = receivers[r % 2];
        if (sender->receiver() != holder || !sender->isEnabled()) {
            ADD_FAILURE() << "round " << r << ": not sending to its last receiver";
            break;
        }
        EXPECT_EQ(holder->senderCount(), 1) << r;
        EXPECT_EQ((holder == first.get() ? second : first)->senderCount(), 0) << r;
        if (!testsupport::waitUntil([&] { return sender->currentGain() == 1.0f; })) {
            ADD_FAILURE() << "round " << r << ": the gain rests at " << sender->currentGain();
            break;
        }
    }
    stop.store(true);
    controller.join();
    mover.join();
    renderer.join();
    sender->enable(false);
    EXPECT_EQ(first->senderCount() + second->senderCount(), 0);
}

} // namespace
