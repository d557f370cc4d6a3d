// An empty track deck at rest: when its chain may skip it, that a skipped
// block sounds like a rendered one, that a load ends the skipping, and that
// the skipped block's own steps allocate, lock and log nothing.

#include "trackdecktestsupport.h"

#include "engine/dsp/audiobuffer.h"
#include "engine/dsp/audiodelegate.h"
#include "engine/dsp/dspchain.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace trackdecktest;

namespace
{

bool allZero(const std::vector<float>& samples)
{
    return std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
}

float peakOf(const float* samples, unsigned int frames)
{
    float peak = 0.0f;
    for (unsigned int i = 0; i < frames; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

// The deck in the source slot of a chain that renders into its own buffer,
// as a mixer channel does.
struct ChainRig {
    DeckRig deck;
    ulvo::refptr<ulvo::DspChain> chain { new ulvo::DspChain };
    ulvo::refptr<ulvo::AudioBuffer> own { new ulvo::AudioBuffer };

    ChainRig()
    {
        chain->outputDelegate = ulvo::refptr<ulvo::AudioDelegate>(new ulvo::AudioDelegate(own.get()));
        chain->setDspToSlot(deck.deck.get(), 0);
        (void)chain->reset(&deck.stream);
    }
    void render()
    {
        long status = 0;
        chain->audio(0, nullptr, 2, own->data(), kBlock, status, 0);
    }
    float peak() const { return peakOf(own->data()[0], kBlock); }
};

// Before its first render, with anything queued, or moved while stopped, the
// deck renders in full; otherwise an empty deck may be skipped.
TEST(TrackDeckAtRest, AnEmptyDeckMayBeSkippedOnlyStandingStillWithNothingQueued)
{
    DeckRig rig;
    EXPECT_FALSE(rig.deck->isSilentOnSilence()) << "the first render sets the deck's format";
    rig.block();
    EXPECT_TRUE(rig.deck->isSilentOnSilence());
    ASSERT_TRUE(rig.queue(PlaybackEvents::TempoChange::create(128.0)));
    EXPECT_FALSE(rig.deck->isSilentOnSilence()) << "a queued command waits for a full render";
    rig.block();
    EXPECT_TRUE(rig.deck->isSilentOnSilence());
    // What the idle step hands the audio side is taken up by the next block.
    rig.deck->idle();
    rig.block();
    EXPECT_TRUE(rig.deck->isSilentOnSilence());
}

// The skipped block still writes the deck's per-block records: the MIDI
// record of every block and nothing more on the sample-position ring.
TEST(TrackDeckAtRest, ASkippedBlockKeepsThePerBlockRecords)
{
    DeckRig rig;
    rig.addRings(64, 64);
    const ulvo::refptr<LockFreeRingBuffer> samples = rig.ring("SamplePosition");
    const ulvo::refptr<LockFreeRingBuffer> midi = rig.ring("MidiSamplePosition");
    ASSERT_TRUE(samples && midi);
    rig.block();
    ASSERT_TRUE(rig.deck->isSilentOnSilence());
    const std::size_t sampleFill = samples->fill();
    const std::size_t midiFill = midi->fill();
    for (int b = 0; b < 5; ++b)
        rig.deck->silentStep(kBlock);
    EXPECT_EQ(midi->fill(), midiFill + 5 * TrackDeckMidiPositionRecord::kSize);
    EXPECT_EQ(samples->fill(), sampleFill) << "only the time changed";
    EXPECT_EQ(rig.deck->beatInfo().beat, 0.0);
    EXPECT_FALSE(rig.deck->isPlaying());
}

// After an unload the DC filter rings out first; from the first block the
// deck answers that it may be skipped, a full render gives exact zeros.
TEST(TrackDeckAtRest, AfterAnUnloadTheFilterTailPlaysOutBeforeAnySkip)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString path
        = makeFile(folder, "offset.wav", 2, 3.0, { "sine", "300", "sine", "300" }, { "vol", "0.2", "dcshift", "0.3" });
    ASSERT_FALSE(path.isEmpty());
    DeckRig rig;
    ASSERT_TRUE(rig.load(trackOf(path, rig.formats)));
    ASSERT_TRUE(rig.play());
    rig.blocks(40);
    EXPECT_FALSE(rig.deck->isSilentOnSilence()) << "a loaded deck";
    ASSERT_GT(peakOf(rig.left.data(), kBlock), 0.05f);
    ASSERT_TRUE(rig.deck->unloadFile());
    rig.block();
    EXPECT_FALSE(rig.deck->isSilentOnSilence()) << "the filter still holds the track's last samples";
    int rendered = 0;
    for (; rendered < 1000 && !rig.deck->isSilentOnSilence(); ++rendered)
        rig.block();
    ASSERT_LT(rendered, 1000) << "the tail dies away";
    EXPECT_GT(rendered, 0);
    for (int b = 0; b < 20; ++b) {
        ASSERT_TRUE(rig.deck->isSilentOnSilence());
        rig.block();
        ASSERT_TRUE(allZero(rig.left) && allZero(rig.right)) << "block " << b;
    }
}

// In a chain: the empty deck is skipped and its buffer known silent; a load
// and play are taken up by the next block, which renders the deck again.
TEST(TrackDeckAtRest, AChainSkipsAnEmptyDeckUntilALoadReachesIt)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString path = plainSine(folder, 3.0);
    ASSERT_FALSE(path.isEmpty());
    ChainRig rig;
    rig.render();
    rig.render();
    EXPECT_TRUE(rig.own->isKnownSilent(kBlock));
    ASSERT_TRUE(rig.deck.deck->loadFile(trackOf(path, rig.deck.formats)));
    ASSERT_TRUE(rig.deck.play());
    rig.render();
    EXPECT_FALSE(rig.own->isKnownSilent(kBlock)) << "the block with the load renders the deck";
    EXPECT_FALSE(rig.deck.deck->isSilentOnSilence());
    float peak = 0.0f;
    EXPECT_TRUE(testsupport::waitUntil([&] {
        rig.render();
        rig.deck.deck->idle();
        peak = std::max(peak, rig.peak());
        return peak > 0.1f;
    })) << "the track sounds through the chain";
}

// The skipped deck's steps, block after block, on the real-time guard.
TEST(TrackDeckAtRest, SkippedBlocksAllocateLockAndLogNothing)
{
    ChainRig rig;
    rig.deck.addRings(64, 64);
    rig.render();
    rig.render();
    ASSERT_TRUE(rig.deck.deck->isSilentOnSilence());
    ulvo::RealtimeScope::Counts counts;
    {
        ulvo::RealtimeScope scope;
        for (int b = 0; b < 1000; ++b)
            rig.render();
        counts = scope.counts();
    }
    EXPECT_TRUE(rig.own->isKnownSilent(kBlock));
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
}

} // namespace
