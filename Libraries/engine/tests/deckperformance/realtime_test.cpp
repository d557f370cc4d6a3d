#include "../deck/decktestsupport.h"

#include "engine/deck/position/rampdownmodifier.h"
#include "engine/deck/position/scratchmodifier.h"
#include "engine/deck/position/slicermodifier.h"
#include "engine/deck/position/slipmodemodifier.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

using namespace decktest;

constexpr int kDecks = 4;
constexpr unsigned int kBlock = 512;

// Renders blocks of every deck on a thread of its own, inside a realtime scope.
ulvo::RealtimeScope::Counts renderInScope(std::vector<ulvo::refptr<TestDeck>>& decks, int blocks)
{
    ulvo::RealtimeScope::Counts counts;
    std::vector<float> buffers(2 * kDecks * kBlock, 0.0f);
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        for (int b = 0; b < blocks; ++b) {
            for (int d = 0; d < kDecks; ++d) {
                float* pair[2] = { buffers.data() + 2 * d * kBlock, buffers.data() + (2 * d + 1) * kBlock };
                long status = 0;
                decks[static_cast<std::size_t>(d)]->audio(0, nullptr, 2, pair, kBlock, status, 0);
            }
        }
        counts = scope.counts();
    });
    audio.join();
    for (auto& deck : decks)
        deck->idle();
    return counts;
}

TEST(DeckPerformanceRealtime, SlipSlicerScratchAndBrakeOnFourDecksAllocateLockAndLogNothing)
{
    std::vector<ulvo::refptr<TestDeck>> decks;
    for (int d = 0; d < kDecks; ++d) {
        decks.emplace_back(new TestDeck(d, kDecks));
        decks.back()->setSampleRate(44100.0);
        ASSERT_TRUE(decks.back()->load(positionTrack(44100 * 60, 44100.0), 120.0, 0.0));
        ASSERT_TRUE(decks.back()->setBeat(13.0 + d));
        ASSERT_TRUE(decks.back()->play(true));
        ASSERT_TRUE(decks.back()->setSlipMode(true));
        ASSERT_TRUE(decks.back()->setRampDownTime(0.5));
    }
    (void)renderInScope(decks, 2); // the loads; the ramp times reach the idle side
    for (int d = 0; d < kDecks; ++d) {
        TestDeck& deck = *decks[static_cast<std::size_t>(d)];
        ASSERT_TRUE(deck.setSlicer(true, d % 2 == 0));
        ASSERT_TRUE(deck.playSlice(d + 2));
        ASSERT_TRUE(deck.scratch(true));
        ASSERT_TRUE(deck.turnPlatter(d % 2 ? -1.5 : 2.0, 1.0));
    }
    const ulvo::RealtimeScope::Counts scratched = renderInScope(decks, 100);
    for (auto& deck : decks) {
        EXPECT_TRUE(deck->stack().slipModeModifier()->inSlipModeAction());
        EXPECT_TRUE(deck->stack().slicerModifier()->active());
        EXPECT_TRUE(deck->stack().scratchModifier()->scratching());
        ASSERT_TRUE(deck->scratch(false));
        ASSERT_TRUE(deck->releaseSlice());
    }
    const ulvo::RealtimeScope::Counts played = renderInScope(decks, 100);
    for (auto& deck : decks) {
        ASSERT_TRUE(deck->setSlicer(false, false));
        ASSERT_TRUE(deck->stop());
    }
    const ulvo::RealtimeScope::Counts braked = renderInScope(decks, 100);
    for (auto& deck : decks) {
        EXPECT_EQ(deck->faults(), 0);
        EXPECT_NE(deck->stack().rampDownModifier()->rampDownTime(), 0.0);
    }
    for (const auto& c : { scratched, played, braked }) {
        EXPECT_EQ(c.allocations, 0);
        EXPECT_EQ(c.frees, 0);
        EXPECT_EQ(c.lockWaits, 0);
        EXPECT_EQ(c.logCalls, 0);
    }
}

} // namespace
