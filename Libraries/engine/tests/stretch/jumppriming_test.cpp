// Jumps primed ahead on the stretch reader's twin, and restarts primed on
// the primer's thread: a loop's wrap foreseen plays what an unforeseen wrap
// plays, whether primed at once or on the primer's thread; an unforeseen
// jump still lands where asked; decks jumping together leave every first
// block to the primer's thread and play the track unstretched from their
// targets until their restarts are back, then what a restart there plays.
// Real Rubber Band instances over a generated track, under the real-time
// guard.

#include "playback/deck/source/memorysampleprovider.h"
#include "playback/deck/stretch/elastiquestreamer.h"
#include "playback/deck/stretch/stretchprimer.h"
#include "soundengine/stretch/rubberbandkit.h"

#include "testsupport/tonemusic.h"
#include "testsupport/waituntil.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr double kRate = 44100.0;
constexpr long kBlock = 512;
// Exact in binary, so a loop of kLoopFrames input frames wraps exactly onto its start.
constexpr double kSpeed = 0.75;
constexpr double kLoopStart = 88200.0;
constexpr double kLoopFrames = 22050.0;

constexpr long kTrackFrames = static_cast<long>(kRate * 12);

std::shared_ptr<MemorySampleProvider> track()
{
    return std::make_shared<MemorySampleProvider>(testsupport::toneMusic(kTrackFrames, 1u, kRate, true),
        testsupport::toneMusic(kTrackFrames, 2u, kRate, true), kRate);
}

// A streamer of its own (its restarts primed on `primer`'s thread when
// given), and the left channel of what it played.
struct Played {
    explicit Played(const std::shared_ptr<MemorySampleProvider>& t, std::shared_ptr<StretchPrimer> p = nullptr)
        : primer(std::move(p))
        , streamer(t, 1, nullptr, primer)
    {
    }
    std::shared_ptr<StretchPrimer> primer;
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

// Plays `frames` frames through the loop from its start at kSpeed; the
// frames where each wrap came. A primer with a thread is waited for between
// blocks, as an offline render does (in real time a block takes longer).
std::vector<std::size_t> playLoop(Played& p, long frames, bool foresee)
{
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
    for (long start = 0; start < frames; start += kBlock) {
        if (p.primer) {
            EXPECT_TRUE(p.primer->waitUntilIdle(60000));
        }
        ulvo::RealtimeScope scope;
        for (long i = start; i < std::min(frames, start + kBlock); ++i) {
            p.streamer.readOneSample(position, 2, frame);
            p.left[static_cast<std::size_t>(i)] = frame[0];
            position += kSpeed;
            if (position >= kLoopStart + kLoopFrames) {
                position -= kLoopFrames;
                wraps.push_back(static_cast<std::size_t>(i + 1));
            }
        }
        const ulvo::RealtimeScope::Counts c = scope.counts();
        p.counts.allocations += c.allocations;
        p.counts.frees += c.frees;
        p.counts.lockWaits += c.lockWaits;
        p.counts.logCalls += c.logCalls;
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
// swapped-out instance is primed again, so every later wrap is primed too;
// the same whether the twin is primed at once or on the primer's thread.
class JumpPrimingOn : public testing::TestWithParam<bool>
{
};

TEST_P(JumpPrimingOn, APrimedLoopWrapPlaysWhatAnUnprimedWrapPlays)
{
    const auto t = track();
    constexpr std::size_t kSpan = 8192;
    constexpr long kFrames = static_cast<long>(kLoopFrames / kSpeed) * 4 + static_cast<long>(kSpan) + 1;
    std::shared_ptr<StretchPrimer> primer;
    if (GetParam()) {
        primer = std::make_shared<StretchPrimer>();
        primer->start();
    }
    Played unforeseen(t);
    Played primed(t, primer);
    ASSERT_TRUE(unforeseen.streamer.setSystemSampleRate(kRate));
    ASSERT_TRUE(primed.streamer.setSystemSampleRate(kRate));
    const std::vector<std::size_t> wraps = playLoop(unforeseen, kFrames, false);
    ASSERT_EQ(playLoop(primed, kFrames, true), wraps);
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
    if (primer) {
        // Each restart's instance, and the one the last wrap swapped out,
        // primed again for a wrap that does not come.
        EXPECT_EQ(primer->primed(), static_cast<std::uint64_t>(primed.streamer.restarts()) + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Priming, JumpPrimingOn, testing::Values(false, true),
    [](const testing::TestParamInfo<bool>& info) { return info.param ? "ThePrimersThread" : "Once"; });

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

// Rubber Band's kit, counting the first blocks it runs on the thread that
// made it and on others.
class ThreadNotingKit : public StretchKit
{
public:
    struct Counts {
        std::atomic<int> onMaker { 0 };
        std::atomic<int> elsewhere { 0 };
    };
    explicit ThreadNotingKit(std::shared_ptr<Counts> counts)
        : m_counts(std::move(counts))
    {
    }
    int createInstance(unsigned int channels, float rate, float minFactor) override
    {
        return m_kit.createInstance(channels, rate, minFactor);
    }
    void destroyInstance() override { m_kit.destroyInstance(); }
    void setInitialPitch(float pitch) override { m_kit.setInitialPitch(pitch); }
    void resetInstance() override { m_kit.resetInstance(); }
    std::int32_t maxFramesNeeded() const override { return m_kit.maxFramesNeeded(); }
    void setStretchAndPitch(float& pitch, bool keep, float stretch) override
    {
        m_kit.setStretchAndPitch(pitch, keep, stretch);
    }
    std::int32_t firstBlockFramesNeeded() override { return m_kit.firstBlockFramesNeeded(); }
    std::int32_t processFirstBlock(
        const float* const* input, std::int32_t frames, float* const* output, std::int32_t capacity) override
    {
        note();
        return m_kit.processFirstBlock(input, frames, output, capacity);
    }
    void beginFirstBlock(const float* const* input, std::int32_t frames) override
    {
        m_kit.beginFirstBlock(input, frames);
    }
    bool stepFirstBlock() override { return m_kit.stepFirstBlock(); }
    std::int32_t finishFirstBlock(float* const* output, std::int32_t capacity) override
    {
        note();
        return m_kit.finishFirstBlock(output, capacity);
    }
    std::int32_t nextBlockFramesNeeded() override { return m_kit.nextBlockFramesNeeded(); }
    int startBlock(const float* const* input, std::int32_t frames) override { return m_kit.startBlock(input, frames); }
    std::int32_t blockStepCount() override { return m_kit.blockStepCount(); }
    int processBlockStep() override { return m_kit.processBlockStep(); }
    std::int32_t collectBlockOutput(float* const* output, std::int32_t capacity) override
    {
        return m_kit.collectBlockOutput(output, capacity);
    }
    std::int32_t inputPosition() const override { return m_kit.inputPosition(); }
    std::int32_t playedInputPosition() const override { return m_kit.playedInputPosition(); }
    double driftCorrectionGain() const override { return m_kit.driftCorrectionGain(); }
    std::int32_t driftCorrectionFrames() const override { return m_kit.driftCorrectionFrames(); }

private:
    void note()
    {
        if (std::this_thread::get_id() == m_maker)
            m_counts->onMaker.fetch_add(1);
        else
            m_counts->elsewhere.fetch_add(1);
    }
    RubberBandKit m_kit;
    const std::shared_ptr<Counts> m_counts;
    const std::thread::id m_maker = std::this_thread::get_id();
};

// Two decks sharing the primer's thread jump in the same block. Neither
// primes a stretcher on the audio thread: until its restart is back each
// plays the track unstretched from its target (what the fader's
// unstretched side plays there), then the stretcher takes over where the
// deck is by then, fading in, and plays what a restart at the primed
// position plays from there. Between blocks the test waits for the primer,
// as an offline render does: in real time a block lasts longer than a
// priming, here the unstretched blocks take microseconds. The restarts come
// back by the next block, or inside the jump's own block where the primer
// was quicker: the cases also wait for it at a frame of that block (outside
// the real-time guard), so that the take comes there.
class JumpPrimingTakenAt : public testing::TestWithParam<long>
{
};

TEST_P(JumpPrimingTakenAt, DecksJumpingTogetherLeaveTheirRestartsToThePrimersThread)
{
    // The frame of the jump's block before which the primer is waited for
    // (-1: only between blocks).
    const long heldAt = GetParam();
    const auto t = track();
    auto primer = std::make_shared<StretchPrimer>();
    primer->start();
    auto counts = std::make_shared<ThreadNotingKit::Counts>();
    ElastiqueStreamer first(t, 1, std::make_unique<ThreadNotingKit>(counts), primer);
    ElastiqueStreamer second(t, 1, std::make_unique<ThreadNotingKit>(counts), primer);
    ElastiqueStreamer* const both[] = { &first, &second };
    for (ElastiqueStreamer* s : both) {
        // Unprimed: the first reads ask for a restart too.
        ASSERT_TRUE(s->setSystemSampleRate(kRate, false));
        s->setSpeed(kSpeed);
    }
    constexpr double kJump = 100000.0;
    constexpr long kBlocks = 8;
    struct Deck {
        std::vector<float> left = std::vector<float>(kBlocks * kBlock);
        std::vector<double> positions = std::vector<double>(kBlocks * kBlock);
        long takenAt = -1; // the frame of the jump's take (from the jump on)
        double primedFrom = 0.0;
    } decks[2];
    ulvo::RealtimeScope::Counts realtime;
    float frame[2];
    double position = 44100.0;
    // Blocks of both decks, the primer waited for before each; `jumped`:
    // noted from the jump on.
    const auto note = [&realtime](const ulvo::RealtimeScope& scope) {
        const ulvo::RealtimeScope::Counts c = scope.counts();
        realtime.allocations += c.allocations;
        realtime.frees += c.frees;
        realtime.lockWaits += c.lockWaits;
        realtime.logCalls += c.logCalls;
    };
    const auto play = [&](long blocks, bool jumped) {
        for (long b = 0; b < blocks; ++b) {
            ASSERT_TRUE(primer->waitUntilIdle(60000));
            std::optional<ulvo::RealtimeScope> scope(std::in_place);
            for (long i = 0; i < kBlock; ++i, position += kSpeed) {
                const long at = b * kBlock + i;
                if (jumped && b == 0 && i == heldAt) {
                    note(*scope);
                    scope.reset();
                    ASSERT_TRUE(primer->waitUntilIdle(60000));
                    scope.emplace();
                }
                for (int k = 0; k < 2; ++k) {
                    both[k]->readOneSample(position, 2, frame);
                    if (!jumped)
                        continue;
                    Deck& d = decks[k];
                    d.left[static_cast<std::size_t>(at)] = frame[0];
                    d.positions[static_cast<std::size_t>(at)] = position;
                    if (d.takenAt < 0 && both[k]->reader().primed()) {
                        d.takenAt = at;
                        d.primedFrom = both[k]->reader().jumpBasePosition() + 2.0;
                    }
                }
            }
            note(*scope);
        }
    };
    play(4, false);
    ASSERT_TRUE(first.reader().primed() && second.reader().primed()) << "the first restarts came back";
    // The first block plays unstretched while the primer works, or less of
    // it where the primer was done first (this thread taken off its
    // processor between the request and the reads).
    EXPECT_LE(first.fallbackFrames(), kBlock) << "at most the first block played unstretched";
    const long unstretchedBefore[2] = { first.fallbackFrames(), second.fallbackFrames() };
    position += kJump;
    play(kBlocks, true);
    expectClean(realtime);
    ASSERT_TRUE(primer->waitUntilIdle(60000));
    EXPECT_EQ(counts->onMaker.load(), 0) << "no first block ran on the decks' thread";
    EXPECT_EQ(counts->elsewhere.load(), 4) << "both decks' first restarts and their jumps";
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const Deck& d = decks[k];
        // The restart asked for at the jump is back by the next block (within
        // the jump's block where the primer was quicker).
        ASSERT_GE(d.takenAt, 0);
        ASSERT_LE(d.takenAt, heldAt >= 0 ? heldAt : kBlock);
        EXPECT_LE(both[k]->fallbackFrames() - unstretchedBefore[k], kBlock);
        // Until then, the track unstretched at the positions asked.
        for (long i = 0; i < d.takenAt; ++i) {
            float expected[8] = {};
            t->readInterpolatedFrame(d.positions[static_cast<std::size_t>(i)], 2, expected);
            ASSERT_EQ(d.left[static_cast<std::size_t>(i)], expected[0]) << "frame " << i << " after the jump";
        }
        // Then a restart at the jump's target, read on from where the deck was
        // (a take within the target's own frame restarts where it is taken).
        EXPECT_EQ(std::trunc(d.primedFrom - 2.0), std::trunc(d.positions[0] - 2.0));
        ElastiqueStreamer alone(t, 1);
        ASSERT_TRUE(alone.setSystemSampleRate(kRate, false));
        alone.setSpeed(kSpeed);
        const double takenPosition = d.positions[static_cast<std::size_t>(d.takenAt)];
        // From the take on, past its fade in; the reference as long, wherever
        // in the jump's block the take came.
        const std::vector<float> played(d.left.begin() + d.takenAt, d.left.end());
        std::vector<float> direct;
        for (double p = d.primedFrom; direct.size() < played.size(); p += kSpeed) {
            alone.readOneSample(p, 2, frame);
            if (p >= takenPosition)
                direct.push_back(frame[0]);
        }
        const std::size_t fade = ElastiqueStreamer::kFallbackFadeFrames;
        const std::size_t span = played.size() - fade;
        const double level = rms(direct, fade, span);
        ASSERT_GT(level, 0.1);
        EXPECT_LT(differenceRms(direct, played, fade, span), 0.01 * level) << "under -40 dB of the music";
        std::printf("deck %d: the restart taken %.0f frames past its target, %.3g rms from a restart there (the "
                    "music %.3g)\n",
            k + 1, takenPosition - d.primedFrom, differenceRms(direct, played, fade, span), level);
    }
}

INSTANTIATE_TEST_SUITE_P(
    JumpPriming, JumpPrimingTakenAt, testing::Values(-1L, 3L, 300L), [](const testing::TestParamInfo<long>& info) {
        return info.param < 0 ? std::string("ByTheNextBlock") : "InTheJumpsBlockAtFrame" + std::to_string(info.param);
    });

// A priming that holds the primer's thread until it is let go: the jobs
// posted after it wait, as behind other decks' on a busy machine.
class HeldPriming : public StretchPriming
{
public:
    void letGo() { m_go.set_value(); }

protected:
    void prime() noexcept override { m_went.wait(); }

private:
    std::promise<void> m_go;
    std::shared_future<void> m_went = m_go.get_future().share();
};

// A deck of its own whose restarts are primed on the primer's thread;
// `read` plays on at kSpeed from `position`.
struct DeckOnThePrimersThread {
    explicit DeckOnThePrimersThread(std::shared_ptr<MemorySampleProvider> t)
        : primer(startedPrimer())
        , streamer(std::move(t), 1, nullptr, primer)
    {
    }
    static std::shared_ptr<StretchPrimer> startedPrimer()
    {
        auto started = std::make_shared<StretchPrimer>();
        started->start();
        return started;
    }
    // Four blocks from the start, its first restart taken.
    bool playThroughItsFirstRestart()
    {
        if (!streamer.setSystemSampleRate(kRate))
            return false;
        streamer.setSpeed(kSpeed);
        read(4 * kBlock);
        return streamer.reader().primed();
    }
    void read(long frames)
    {
        for (long i = 0; i < frames; ++i, position += kSpeed)
            streamer.readOneSample(position, 2, frame);
    }
    std::shared_ptr<StretchPrimer> primer;
    ElastiqueStreamer streamer;
    double position = 0.0;
    float frame[2] = {};
};

// A restart that comes back after the play has passed where it could still
// be taken is asked again as far ahead as the play went on while it was
// out; the deck plays unstretched until it gets there, and the restart then
// lands on its frame.
TEST(JumpPriming, ARestartThatComesBackTooLateIsAskedAgainAheadByItsDelay)
{
    DeckOnThePrimersThread deck(track());
    ASSERT_TRUE(deck.playThroughItsFirstRestart());
    ElastiqueStreamer& s = deck.streamer;
    StretchPrimer* const primer = deck.primer.get();
    double& position = deck.position;
    const auto read = [&deck](long frames) { deck.read(frames); };
    HeldPriming held;
    ASSERT_TRUE(primer->post(held));
    // The jump; its restart waits behind the held job while 8 blocks play.
    constexpr double kTarget = 200000.0;
    constexpr long kLate = 8 * kBlock;
    position = kTarget;
    read(kLate);
    EXPECT_FALSE(s.reader().primed());
    held.letGo();
    ASSERT_TRUE(primer->waitUntilIdle(60000));
    // Back, primed at the target the play has left behind: asked again
    // ahead of the deck by the frames it waited.
    read(1);
    ASSERT_TRUE(primer->waitUntilIdle(60000));
    EXPECT_FALSE(s.reader().primed());
    const double askedAgainAt = position - kSpeed;
    long waited = 0;
    while (!s.reader().primed() && waited < 4 * kLate) {
        read(1);
        ++waited;
    }
    ASSERT_TRUE(s.reader().primed());
    const double primedAt = s.reader().jumpBasePosition() + 2.0;
    // The frames from the jump to the second ask.
    EXPECT_DOUBLE_EQ(primedAt, askedAgainAt + kLate * kSpeed);
    EXPECT_LT(position - kSpeed, primedAt + 1.0) << "taken on its frame, not past it";
    EXPECT_EQ(s.fallbackFrames(), kLate + 1 + waited - 1);
    EXPECT_EQ(s.restarts(), 1) << "the jump's";
}

// The generated track, whose next look at what is streamed, once armed,
// first runs a step of the test's: the restart's audio is looked at after
// the deck's look at its primed instances, so the step lands between them.
class SteppedProvider : public MemorySampleProvider
{
public:
    SteppedProvider()
        : MemorySampleProvider(testsupport::toneMusic(kTrackFrames, 1u, kRate, true),
            testsupport::toneMusic(kTrackFrames, 2u, kRate, true), kRate)
    {
    }
    void armOnce(std::function<void()> step) { m_step = std::move(step); }
    bool isPositionStreamed(int samplePos) override
    {
        if (m_step) {
            const std::function<void()> step = std::move(m_step);
            m_step = nullptr;
            step();
        }
        return MemorySampleProvider::isPositionStreamed(samplePos);
    }

private:
    std::function<void()> m_step;
};

// A restart that comes back between the deck's look at its primed
// instances and its next ask (the primer's thread finishing meanwhile) is
// taken on that read, not primed again as if it had come back too late.
TEST(JumpPriming, ARestartThatComesBackBetweenTheLookAndTheAskIsTakenThere)
{
    const auto t = std::make_shared<SteppedProvider>();
    DeckOnThePrimersThread deck(t);
    ASSERT_TRUE(deck.playThroughItsFirstRestart());
    ElastiqueStreamer& s = deck.streamer;
    StretchPrimer* const primer = deck.primer.get();
    double& position = deck.position;
    const auto read = [&deck](long frames) { deck.read(frames); };
    const std::uint64_t primedBefore = primer->primed();
    const long unstretchedBefore = s.fallbackFrames();
    // The jump; its restart waits behind the held job for most of a block.
    HeldPriming held;
    ASSERT_TRUE(primer->post(held));
    constexpr long kOut = 480;
    position = 200000.0;
    read(kOut);
    EXPECT_FALSE(s.reader().primed());
    t->armOnce([&] {
        held.letGo();
        EXPECT_TRUE(primer->waitUntilIdle(60000));
    });
    read(1);
    EXPECT_TRUE(s.reader().primed()) << "taken on the read it came back in";
    EXPECT_EQ(s.fallbackFrames() - unstretchedBefore, kOut);
    EXPECT_EQ(primer->primed() - primedBefore, 2u) << "the held job and the jump's one restart";
    read(2 * kBlock);
    EXPECT_TRUE(primer->waitUntilIdle(60000));
    EXPECT_EQ(primer->primed() - primedBefore, 2u) << "nothing asked again";
    EXPECT_EQ(s.fallbackFrames() - unstretchedBefore, kOut);
}

} // namespace
