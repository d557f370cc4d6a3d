// An empty track deck at rest: when its chain may skip it, that a skipped
// block sounds like a rendered one, that a load ends the skipping, and that
// the skipped block's own steps allocate, lock and log nothing.

#include "trackdecktestsupport.h"

#include "playback/dsp/audiobuffer.h"
#include "playback/dsp/audiodelegate.h"
#include "playback/dsp/dspchain.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <future>
#include <thread>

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

    explicit ChainRig(VantorTimer* timer = nullptr)
        : deck(0, 1, timer)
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

// Everything the ring holds, record by record, taken out.
std::vector<unsigned char> drain(LockFreeRingBuffer& ring, std::size_t recordSize)
{
    std::vector<unsigned char> all;
    std::vector<unsigned char> record(recordSize);
    while (ring.read(record.data(), recordSize))
        all.insert(all.end(), record.begin(), record.end());
    return all;
}

// The host's clock as the engine sets it at each block's start: 512 frames
// at 44.1 kHz on from the last.
struct BlockClock {
    VantorTimer timer;
    std::int64_t ns = 1'000'000'000;
    double next()
    {
        timer.setAbsoluteTimeAtRenderStartInNanoSeconds(ns);
        const double seconds = static_cast<double>(ns) * 1e-9;
        ns += static_cast<std::int64_t>(1e9 * kBlock / kRate);
        return seconds;
    }
};

// An audio-side listener that keeps the manager's lock (its delivery runs
// under it) until the test lets go.
class HeldEvent : public TemplateEvent<int>
{
public:
    using TemplateEvent<int>::TemplateEvent;
};
class LockHolder
{
public:
    void onHeld(HeldEvent*)
    {
        holding.store(true);
        release.get_future().wait();
    }
    std::atomic<bool> holding { false };
    std::promise<void> release;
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

// Rows that must render in full: the empty deck's beat moved (a jump taken
// up before the mixer, as the engine does; an empty deck's jump lands on its
// start, so it moves only from where an unloaded track left it), and a
// command sent while another thread holds the manager's lock, which the
// block then cannot take up.
TEST(TrackDeckAtRest, AMovedBeatOrABusyLockEndsTheSkipping)
{
    {
        SCOPED_TRACE("a jump on the empty deck");
        DeckRig rig;
        rig.block();
        ASSERT_TRUE(rig.deck->isSilentOnSilence());
        ASSERT_TRUE(rig.queue(std::make_unique<JumpEvents::Jump>(8.0)));
        EXPECT_FALSE(rig.deck->isSilentOnSilence()) << "the jump waits for a full render";
        rig.block();
        EXPECT_EQ(rig.deck->beatInfo().beat, 0.0) << "an empty deck's beat stays at its start";
        EXPECT_TRUE(rig.deck->isSilentOnSilence());
    }
    if (haveSox()) {
        SCOPED_TRACE("an unload far into a silent track");
        const QTemporaryDir folder;
        const QString path = makeFile(folder, "quiet.wav", 2, 8.0, { "sine", "300", "sine", "300" }, { "vol", "0" });
        ASSERT_FALSE(path.isEmpty());
        DeckRig rig;
        ASSERT_TRUE(rig.load(trackOf(path, rig.formats)));
        ASSERT_TRUE(rig.queue(std::make_unique<JumpEvents::Jump>(8.0)));
        rig.blocks(8);
        ASSERT_GT(rig.deck->beatInfo().beat, 4.0);
        ASSERT_TRUE(rig.deck->unloadFile());
        ASSERT_TRUE(testsupport::waitUntil([&] {
            rig.block();
            rig.deck->idle();
            return rig.deck->isSilentOnSilence();
        })) << "empty, standing where the track was left";
        const double left = rig.deck->beatInfo().beat;
        ASSERT_GT(left, 4.0);
        // The engine takes queued commands up before the mixer asks.
        ASSERT_TRUE(rig.queue(std::make_unique<JumpEvents::Jump>(2.0)));
        rig.deck->applyQueuedEvents();
        EXPECT_FALSE(rig.deck->isSilentOnSilence()) << "the beat moved since the last block";
        rig.block();
        EXPECT_NE(rig.deck->beatInfo().beat, left);
        EXPECT_TRUE(rig.deck->isSilentOnSilence()) << "standing at the new beat";
    }
    {
        SCOPED_TRACE("a send while another thread holds the lock");
        LockHolder holder;
        DeckRig rig;
        EventManager& manager = *rig.deck->eventManager();
        manager.subscribe(&holder, &LockHolder::onHeld, EventManager::Side::Audio);
        rig.block();
        ASSERT_TRUE(rig.deck->isSilentOnSilence());
        ASSERT_TRUE(rig.queue(std::make_unique<HeldEvent>(1)));
        ASSERT_TRUE(rig.queue(PlaybackEvents::TempoChange::create(128.0)));
        std::thread other([&manager] { manager.processAudioEvents(); });
        ASSERT_TRUE(testsupport::waitUntil([&] { return holder.holding.load(); }));
        EXPECT_FALSE(rig.deck->isSilentOnSilence());
        rig.block();
        EXPECT_TRUE(manager.audioEventsPending()) << "the busy lock left the batch for the next block";
        EXPECT_FALSE(rig.deck->isSilentOnSilence()) << "so the next block renders in full too";
        holder.release.set_value();
        other.join();
        rig.block();
        EXPECT_TRUE(rig.deck->isSilentOnSilence());
        manager.unsubscribe(&holder, &LockHolder::onHeld, EventManager::Side::Audio);
    }
}

// The skipped block still writes the deck's per-block records: the MIDI
// record of every block, with the block's time, and nothing more on the
// sample-position ring, where only the time changed.
TEST(TrackDeckAtRest, ASkippedBlockKeepsThePerBlockRecords)
{
    BlockClock clock;
    DeckRig rig(0, 1, &clock.timer);
    rig.addRings(64, 64);
    const ulvo::refptr<LockFreeRingBuffer> samples = rig.ring("SamplePosition");
    const ulvo::refptr<LockFreeRingBuffer> midi = rig.ring("MidiSamplePosition");
    ASSERT_TRUE(samples && midi);
    (void)clock.next();
    rig.block();
    ASSERT_TRUE(rig.deck->isSilentOnSilence());
    const std::size_t sampleFill = samples->fill();
    (void)drain(*midi, TrackDeckMidiPositionRecord::kSize);
    for (int b = 0; b < 5; ++b) {
        const double at = clock.next();
        rig.deck->silentStep(kBlock);
        const std::vector<unsigned char> records = drain(*midi, TrackDeckMidiPositionRecord::kSize);
        ASSERT_EQ(records.size(), TrackDeckMidiPositionRecord::kSize) << "block " << b;
        EXPECT_EQ(TrackDeckMidiPositionRecord::fromBytes(records.data()).time, at) << "block " << b;
    }
    EXPECT_EQ(samples->fill(), sampleFill) << "only the time changed";
    EXPECT_EQ(rig.deck->beatInfo().beat, 0.0);
    EXPECT_FALSE(rig.deck->isPlaying());
}

// A deck its chain skips writes, block by block, the bytes its twin writes
// when rendered in full, on both rings, as the clock moves on.
TEST(TrackDeckAtRest, ASkippedDeckWritesTheRecordsOfItsTwinRenderedInFull)
{
    BlockClock clock;
    ChainRig skipped(&clock.timer);
    DeckRig rendered(0, 1, &clock.timer);
    skipped.deck.addRings(64, 64);
    rendered.addRings(64, 64);
    const ulvo::refptr<LockFreeRingBuffer> rings[2][2] = {
        { skipped.deck.ring("SamplePosition"), skipped.deck.ring("MidiSamplePosition") },
        { rendered.ring("SamplePosition"), rendered.ring("MidiSamplePosition") },
    };
    for (const auto& deck : rings)
        ASSERT_TRUE(deck[0] && deck[1]);
    for (int b = 0; b < 12; ++b) {
        (void)clock.next();
        skipped.render();
        rendered.block();
        if (b > 0) {
            ASSERT_TRUE(skipped.own->isKnownSilent(kBlock)) << "block " << b << " was skipped";
        }
        const auto sampleBytes = drain(*rings[0][0], TrackDeckPositionRecord::kSize);
        EXPECT_EQ(sampleBytes, drain(*rings[1][0], TrackDeckPositionRecord::kSize)) << "block " << b;
        EXPECT_EQ(sampleBytes.size(), b == 0 ? TrackDeckPositionRecord::kSize : 0u) << "block " << b;
        const auto midiBytes = drain(*rings[0][1], TrackDeckMidiPositionRecord::kSize);
        EXPECT_EQ(midiBytes, drain(*rings[1][1], TrackDeckMidiPositionRecord::kSize)) << "block " << b;
        EXPECT_EQ(midiBytes.size(), TrackDeckMidiPositionRecord::kSize) << "block " << b;
    }
}

// Two records compare equal exactly when their bytes do but for the time:
// every byte of the layout is changed in turn, through the bytes themselves,
// so a field added to the layout cannot be left out of the comparison.
TEST(TrackDeckPositionRecord, ComparesEveryFieldButTheTime)
{
    TrackDeckPositionRecord base;
    base.previousPosition = 1.5;
    base.currentPosition = 2.5;
    base.blockSeconds = 512.0 / 44100.0;
    base.previousSlipPosition = 3.5;
    base.currentSlipPosition = 4.5;
    base.loopRollStart = 5.5;
    base.loopRollEnd = 6.5;
    base.slipActive = true;
    base.time = 7.5;
    const auto baseBytes = base.bytes();
    ASSERT_TRUE(base.sameButTime(TrackDeckPositionRecord::fromBytes(baseBytes.data())));
    constexpr std::size_t timeAt = 64;
    for (std::size_t at = 0; at < TrackDeckPositionRecord::kSize; ++at) {
        auto changed = baseBytes;
        changed[at] ^= 0x01;
        const TrackDeckPositionRecord other = TrackDeckPositionRecord::fromBytes(changed.data());
        const auto otherBytes = other.bytes();
        const bool sameOutsideTime = std::equal(baseBytes.begin(), baseBytes.begin() + timeAt, otherBytes.begin());
        EXPECT_EQ(base.sameButTime(other), sameOutsideTime) << "byte " << at;
        EXPECT_EQ(other.sameButTime(base), sameOutsideTime) << "byte " << at;
        if (at >= timeAt) {
            EXPECT_TRUE(base.sameButTime(other)) << "the time, byte " << at;
        } else if (at <= 58) {
            EXPECT_FALSE(base.sameButTime(other)) << "byte " << at << " is part of a field";
        }
    }
}

// Loads a track with a DC offset into the rig, plays it, unloads it and
// renders until the DC filter's tail has died away, each of those blocks in
// full (the deck never answers that it may be skipped before).
void playAndRingOut(DeckRig& rig, const QTemporaryDir& folder)
{
    const QString path
        = makeFile(folder, "offset.wav", 2, 3.0, { "sine", "300", "sine", "300" }, { "vol", "0.2", "dcshift", "0.3" });
    ASSERT_FALSE(path.isEmpty());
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
}

// After an unload the DC filter rings out first; from the first block the
// deck answers that it may be skipped, a full render gives exact zeros.
TEST(TrackDeckAtRest, AfterAnUnloadTheFilterTailPlaysOutBeforeAnySkip)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    DeckRig rig;
    ASSERT_NO_FATAL_FAILURE(playAndRingOut(rig, folder));
    for (int b = 0; b < 20; ++b) {
        ASSERT_TRUE(rig.deck->isSilentOnSilence());
        rig.block();
        ASSERT_TRUE(allZero(rig.left) && allZero(rig.right)) << "block " << b;
    }
}

// A rest once found is kept only while the deck stays skipped: a deck found
// at rest, then loaded, played and unloaded, rings out its filter tail again
// before it may be skipped, and each of those blocks renders in full.
TEST(TrackDeckAtRest, ARestFoundBeforeALoadIsNotKeptThroughIt)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    DeckRig rig;
    rig.block();
    ASSERT_TRUE(rig.deck->isSilentOnSilence());
    ASSERT_TRUE(rig.deck->isSilentOnSilence()) << "asked again, the same answer";
    ASSERT_NO_FATAL_FAILURE(playAndRingOut(rig, folder));
    rig.block();
    EXPECT_TRUE(allZero(rig.left) && allZero(rig.right));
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
    ASSERT_TRUE(loadTrackFile(*rig.deck.deck, trackOf(path, rig.deck.formats)));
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
