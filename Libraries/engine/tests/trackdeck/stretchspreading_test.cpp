// The engine's pacer spreads the stretch steps of its key-locked decks over
// the blocks. Four decks that start together at one tempo and loop 1, 2, 2
// and 4 beats have hops that line up, and every wrap lines them up again:
// each stepping where its output calls for it, they ran their steps in the
// same block, four at once, and left the blocks between empty. Spread, a
// 64-frame block runs at most two, and the decks play the same samples as
// without the pacer, bit for bit, so their sync and phase are untouched.

#include "trackdecktestsupport.h"

#include "playback/deck/events/deckevents.h"
#include "playback/deck/stretch/stretchpacer.h"

#include "testsupport/loopingdecks.h"
#include "testsupport/realtimecounts.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

using namespace trackdecktest;

namespace
{

constexpr unsigned int kFrames = 64;
constexpr int kDecks = 4;

struct Played {
    // Per deck, both channels block by block.
    std::array<std::vector<float>, kDecks> samples;
    std::array<std::uint64_t, StretchPacer::kMostCounted + 1> blocksWith {};
    std::uint32_t most = 0;
    std::uint64_t waited = 0;
    ulvo::RealtimeScope::Counts counts;
};

// Four key-locked decks on one engine timer (its primer primes at once, so
// the render is the same every time) play `files` at 126 BPM over 120 BPM
// grids for `seconds` in 64-frame blocks, looping from half a second on.
void playFourDecks(const QStringList& files, bool spreading, double seconds, Played& played)
{
    VantorTimer timer;
    StretchPacer& pacer = *timer.stretchPacer();
    pacer.setSpreading(spreading);
    std::vector<std::unique_ptr<DeckRig>> rigs;
    for (int k = 0; k < kDecks; ++k) {
        rigs.push_back(std::make_unique<DeckRig>(static_cast<unsigned int>(k), kDecks, &timer));
        DeckRig& rig = *rigs.back();
        ASSERT_TRUE(rig.deck->setKeyLock(true));
        ASSERT_TRUE(rig.load(trackOf(files[k], rig.formats)));
    }
    for (const auto& rig : rigs) {
        ASSERT_TRUE(rig->play(126.0));
    }
    const double loops[kDecks][2] = { { 4.0, 5.0 }, { 4.0, 6.0 }, { 6.0, 8.0 }, { 4.0, 8.0 } };
    const int blocks = static_cast<int>(seconds * kRate / kFrames);
    const int loopBlock = static_cast<int>(0.5 * kRate / kFrames);
    // The engine's idle pass, about every 35 ms.
    const int idleEvery = static_cast<int>(0.035 * kRate / kFrames);
    for (int b = 0; b < blocks; ++b) {
        if (b == loopBlock) {
            for (int k = 0; k < kDecks; ++k) {
                std::unique_ptr<LoopEvents::CreateLoopAt> loop
                    = LoopEvents::CreateLoopAt::create(loops[k][0], loops[k][1]);
                ASSERT_TRUE(loop);
                loop->jump = true;
                ASSERT_TRUE(rigs[static_cast<std::size_t>(k)]->queue(std::move(loop)));
            }
        }
        {
            const ulvo::RealtimeScope scope;
            timer.beginStretchBlock(static_cast<int>(kFrames));
            for (const auto& rig : rigs)
                rig->block(kFrames);
            testsupport::addCounts(played.counts, scope.counts());
        }
        for (int k = 0; k < kDecks; ++k) {
            const DeckRig& rig = *rigs[static_cast<std::size_t>(k)];
            std::vector<float>& out = played.samples[static_cast<std::size_t>(k)];
            out.insert(out.end(), rig.left.begin(), rig.left.begin() + kFrames);
            out.insert(out.end(), rig.right.begin(), rig.right.begin() + kFrames);
        }
        if (b % idleEvery == idleEvery - 1) {
            for (const auto& rig : rigs)
                rig->deck->idle();
        }
    }
    for (std::size_t n = 0; n <= StretchPacer::kMostCounted; ++n)
        played.blocksWith[n] = pacer.blocksWithSteps(n);
    played.most = pacer.mostStepsInABlock();
    played.waited = pacer.waitedSteps();
}

class StretchSpreading : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveSox())
            GTEST_SKIP() << "sox is not installed";
        for (int k = 1; k <= kDecks; ++k) {
            files << folder.filePath(QStringLiteral("t%1.wav").arg(k));
            ASSERT_TRUE(testsupport::makeLoopingTrack(files.last(), k, 8.0));
        }
    }
    QTemporaryDir folder;
    QStringList files;
};

TEST_F(StretchSpreading, FourLoopingKeyLockedDecksRunAtMostTwoStepsABlockAndPlayTheSameSamples)
{
    constexpr double kSeconds = 6.0;
    Played unpaced;
    ASSERT_NO_FATAL_FAILURE(playFourDecks(files, false, kSeconds, unpaced));
    Played spread;
    ASSERT_NO_FATAL_FAILURE(playFourDecks(files, true, kSeconds, spread));

    for (const Played* p : { &unpaced, &spread }) {
        EXPECT_TRUE(p->counts.clean()) << p->counts.allocations << " allocations, " << p->counts.frees << " frees, "
                                       << p->counts.lockWaits << " lock waits, " << p->counts.logCalls << " log calls";
    }
    // Where each deck steps as its output calls for it, the four step together.
    EXPECT_GE(unpaced.most, 4u) << "the hops no longer line up: the test shows nothing";
    EXPECT_EQ(unpaced.waited, 0u);
    EXPECT_LE(spread.most, 2u) << "steps in one 64-frame block";
    EXPECT_GT(spread.waited, 0u);
    std::uint64_t blocks = 0;
    std::uint64_t steps = 0;
    std::uint64_t unpacedSteps = 0;
    for (std::size_t n = 0; n <= StretchPacer::kMostCounted; ++n) {
        blocks += spread.blocksWith[n];
        steps += n * spread.blocksWith[n];
        unpacedSteps += n * unpaced.blocksWith[n];
    }
    EXPECT_EQ(blocks, static_cast<std::uint64_t>(kSeconds * kRate / kFrames));
    // The same steps in other blocks, but for those a wrap made needless
    // before they ran (the instance is primed anew for its next wrap).
    EXPECT_LE(steps, unpacedSteps);
    EXPECT_GE(steps, unpacedSteps - unpacedSteps / 100);
    std::printf("steps per block, 0 to 8: unpaced");
    for (const std::uint64_t n : unpaced.blocksWith)
        std::printf(" %llu", static_cast<unsigned long long>(n));
    std::printf("; spread");
    for (const std::uint64_t n : spread.blocksWith)
        std::printf(" %llu", static_cast<unsigned long long>(n));
    std::printf("\n");
    // The same samples: only the blocks the work lands in moved.
    for (int k = 0; k < kDecks; ++k) {
        const std::vector<float>& a = unpaced.samples[static_cast<std::size_t>(k)];
        const std::vector<float>& b = spread.samples[static_cast<std::size_t>(k)];
        ASSERT_EQ(a.size(), b.size());
        std::size_t differing = 0;
        std::size_t heard = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            differing += a[i] != b[i] ? 1 : 0;
            heard += a[i] != 0.0f ? 1 : 0;
        }
        EXPECT_EQ(differing, 0u) << "deck " << k + 1 << ": of " << a.size() << " samples";
        EXPECT_GT(heard, a.size() / 2) << "deck " << k + 1 << " played";
    }
}

} // namespace
