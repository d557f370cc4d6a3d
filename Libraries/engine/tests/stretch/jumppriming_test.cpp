// Jumps primed ahead on the stretch reader's twin: a loop's wrap foreseen
// plays what an unforeseen wrap plays and costs no priming in its block; an
// unforeseen jump still lands where asked; decks sharing a gate prime one
// stretcher per block, the others playing on and jumping a block later.
// Real Rubber Band instances over a generated track, under the real-time
// guard.

#include "playback/deck/source/memorysampleprovider.h"
#include "playback/deck/stretch/elastiquestreamer.h"
#include "playback/deck/stretch/primegate.h"

#include "testsupport/tonemusic.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{

constexpr double kRate = 44100.0;
constexpr long kBlock = 512;
// Exact in binary, so a loop of kLoopFrames input frames wraps exactly onto its start.
constexpr double kSpeed = 0.75;
constexpr double kLoopStart = 88200.0;
constexpr double kLoopFrames = 22050.0;

std::shared_ptr<MemorySampleProvider> track()
{
    const long frames = static_cast<long>(kRate * 12);
    return std::make_shared<MemorySampleProvider>(
        testsupport::toneMusic(frames, 1u, kRate, true), testsupport::toneMusic(frames, 2u, kRate, true), kRate);
}

// A streamer of its own, and the left channel of what it played.
struct Played {
    explicit Played(const std::shared_ptr<MemorySampleProvider>& t)
        : streamer(t, 1)
    {
    }
    ElastiqueStreamer streamer;
    std::vector<float> left;
    ulvo::RealtimeScope::Counts counts;
};

double rms(const std::vector<float>& v, std::size_t from, std::size_t count)
{
    double e = 0.0;
    for (std::size_t i = from; i < from + count; ++i)
        e += static_cast<double>(v[i]) * v[i];
    return std::sqrt(e / static_cast<double>(count));
}

double differenceRms(const std::vector<float>& a, const std::vector<float>& b, std::size_t from, std::size_t count)
{
    double e = 0.0;
    for (std::size_t i = from; i < from + count; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        e += d * d;
    }
    return std::sqrt(e / static_cast<double>(count));
}

// Plays `frames` frames through the loop from its start at kSpeed, the gate
// (when given) opening every block; the frames where each wrap came.
std::vector<std::size_t> playLoop(Played& p, PrimeGate* gate, long frames, bool foresee)
{
    p.streamer.setPrimeGate(gate);
    p.streamer.setSpeed(kSpeed);
    if (foresee) {
        p.streamer.foreseeJump(kLoopStart);
        // The idle side's part, before the deck plays.
        EXPECT_TRUE(p.streamer.prepareTwin());
    }
    p.left.assign(static_cast<std::size_t>(frames), 0.0f);
    std::vector<std::size_t> wraps;
    wraps.reserve(64);
    double position = kLoopStart;
    float frame[2];
    {
        ulvo::RealtimeScope scope;
        for (long i = 0; i < frames; ++i) {
            if (gate && i % kBlock == 0)
                gate->enterBlock(static_cast<double>(i / kBlock));
            p.streamer.readOneSample(position, 2, frame);
            p.left[static_cast<std::size_t>(i)] = frame[0];
            position += kSpeed;
            if (position >= kLoopStart + kLoopFrames) {
                position -= kLoopFrames;
                wraps.push_back(static_cast<std::size_t>(i + 1));
            }
        }
        p.counts = scope.counts();
    }
    return wraps;
}

void expectClean(const ulvo::RealtimeScope::Counts& c)
{
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
        EXPECT_EQ(c.allocations, 0);
        EXPECT_EQ(c.frees, 0);
    }
    EXPECT_EQ(c.lockWaits, 0);
    EXPECT_EQ(c.logCalls, 0);
}

// A wrap foreseen takes the twin primed at the loop's start in the blocks
// before it, and the loop plays the frames an unforeseen wrap plays: the
// difference after each wrap stays far below the music (the engines' own
// noise: a reset engine, a new one), and nothing clicks at the wrap. The
// swapped-out instance is primed again, so every later wrap is primed too.
TEST(JumpPriming, APrimedLoopWrapPlaysWhatAnUnprimedWrapPlays)
{
    const auto t = track();
    constexpr std::size_t kSpan = 8192;
    constexpr long kFrames = static_cast<long>(kLoopFrames / kSpeed) * 4 + static_cast<long>(kSpan) + 1;
    PrimeGate unforeseenGate;
    PrimeGate primedGate;
    Played unforeseen(t);
    Played primed(t);
    ASSERT_TRUE(unforeseen.streamer.setSystemSampleRate(kRate));
    ASSERT_TRUE(primed.streamer.setSystemSampleRate(kRate));
    const std::vector<std::size_t> wraps = playLoop(unforeseen, &unforeseenGate, kFrames, false);
    ASSERT_EQ(playLoop(primed, &primedGate, kFrames, true), wraps);
    ASSERT_EQ(wraps.size(), 4u);
    expectClean(unforeseen.counts);
    expectClean(primed.counts);

    EXPECT_EQ(unforeseen.streamer.primedRestarts(), 0);
    EXPECT_EQ(primed.streamer.primedRestarts(), 4) << "every wrap took the twin";
    EXPECT_EQ(primed.streamer.restarts(), unforeseen.streamer.restarts());
    for (const std::size_t w : wraps) {
        SCOPED_TRACE(w);
        const double level = rms(unforeseen.left, w, kSpan);
        ASSERT_GT(level, 0.1) << "the loop sounds after its wrap";
        const double difference = differenceRms(unforeseen.left, primed.left, w, kSpan);
        EXPECT_LT(difference, 0.01 * level) << "under -40 dB of the music";
        std::printf(
            "wrap at frame %zu: primed and unprimed differ by %.3g rms (the music %.3g)\n", w, difference, level);
        // No click: around the wrap the primed loop steps from frame to
        // frame no more than the unprimed one does (the loop starts on a beat).
        const auto largestStep = [w](const std::vector<float>& v) {
            double step = 0.0;
            for (std::size_t i = w - 256; i < w + 256; ++i)
                step = std::max(step, static_cast<double>(std::fabs(v[i + 1] - v[i])));
            return step;
        };
        EXPECT_LT(largestStep(primed.left), 1.05 * largestStep(unforeseen.left) + 0.01);
    }
}

// A jump the deck did not foresee (a seek by hand) primes the reader as
// before and lands where asked: after it the primed streamer plays what a
// streamer that foresaw nothing plays, and its twin stays primed for the
// loop's start.
TEST(JumpPriming, AnUnforeseenJumpLandsWhereAsked)
{
    const auto t = track();
    const auto play = [&](bool foresee, std::vector<float>& left) {
        ElastiqueStreamer s(t, 1);
        EXPECT_TRUE(s.setSystemSampleRate(kRate));
        s.setSpeed(kSpeed);
        if (foresee) {
            s.foreseeJump(kLoopStart);
            EXPECT_TRUE(s.prepareTwin());
        }
        float frame[2];
        double position = kLoopStart;
        left.clear();
        for (long i = 0; i < 16384; ++i, position += kSpeed) {
            s.readOneSample(position, 2, frame);
            left.push_back(frame[0]);
        }
        // Elsewhere in the track.
        position = 300000.0;
        for (long i = 0; i < 16384; ++i, position += kSpeed) {
            s.readOneSample(position, 2, frame);
            left.push_back(frame[0]);
        }
        return std::make_pair(s.restarts(), s.primedRestarts());
    };
    std::vector<float> plain;
    std::vector<float> foreseen;
    const auto plainCounts = play(false, plain);
    const auto foreseenCounts = play(true, foreseen);
    EXPECT_EQ(foreseenCounts.second, 0) << "the seek is not the foreseen wrap";
    EXPECT_EQ(foreseenCounts.first, plainCounts.first);
    ASSERT_EQ(plain.size(), foreseen.size());
    const double level = rms(plain, 16384 + 1024, 8192);
    ASSERT_GT(level, 0.1);
    EXPECT_LT(differenceRms(plain, foreseen, 16384, 16384), 0.01 * level);
}

// Two decks sharing a gate jump in the same block: one primes, the other
// plays on from where it was and jumps in the next block, fading in from
// what it would have played; one priming per block, and the waiting deck
// then plays what a deck that jumped there at once plays.
TEST(JumpPriming, DecksSharingAGatePrimeOneStretcherPerBlock)
{
    const auto t = track();
    PrimeGate gate;
    ElastiqueStreamer first(t, 1);
    ElastiqueStreamer second(t, 1);
    ElastiqueStreamer alone(t, 1);
    // Unprimed: their first reads prime whatever the gate says.
    for (ElastiqueStreamer* s : { &first, &second, &alone }) {
        ASSERT_TRUE(s->setSystemSampleRate(kRate, false));
        s->setSpeed(kSpeed);
    }
    first.setPrimeGate(&gate);
    second.setPrimeGate(&gate);
    float frame[2];
    std::vector<float> waited;
    std::vector<float> direct;
    waited.reserve(8 * kBlock);
    direct.reserve(8 * kBlock);
    ulvo::RealtimeScope::Counts counts;
    std::uint64_t primingsInJumpBlock = 0;
    {
        ulvo::RealtimeScope scope;
        double position = 44100.0;
        for (long i = 0; i < 8 * kBlock; ++i, position += kSpeed) {
            if (i % kBlock == 0)
                gate.enterBlock(static_cast<double>(i / kBlock));
            // Both jump at the start of block 4 (by 100 000 frames).
            const double at = i >= 4 * kBlock ? position + 100000.0 : position;
            const std::uint64_t before = gate.taken();
            first.readOneSample(at, 2, frame);
            second.readOneSample(at, 2, frame);
            if (i >= 4 * kBlock && i < 5 * kBlock)
                primingsInJumpBlock += gate.taken() - before;
            if (i >= 5 * kBlock)
                waited.push_back(frame[0]);
        }
        counts = scope.counts();
    }
    expectClean(counts);
    EXPECT_EQ(primingsInJumpBlock, 1u) << "one stretcher primed in the jump's block";
    EXPECT_EQ(second.deferredFrames(), kBlock) << "the other waited one block";
    EXPECT_EQ(first.deferredFrames(), 0);
    // The deck that waited lands where the deck is now, as one that jumped
    // there at once.
    double position = 44100.0 + 5.0 * kBlock * kSpeed + 100000.0;
    for (long i = 0; i < 3 * kBlock; ++i, position += kSpeed) {
        alone.readOneSample(position, 2, frame);
        direct.push_back(frame[0]);
    }
    ASSERT_EQ(direct.size(), waited.size());
    const std::size_t afterFade = ElastiqueStreamer::kTailFrames;
    const double level = rms(direct, afterFade, direct.size() - afterFade);
    ASSERT_GT(level, 0.1);
    EXPECT_LT(differenceRms(direct, waited, afterFade, direct.size() - afterFade), 0.01 * level);
}

} // namespace
