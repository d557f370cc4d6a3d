#include "../deck/decktestsupport.h"
#include "../deck/realtimerender.h"

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/beatgridmodifier.h"
#include "playback/deck/position/looprollmodifier.h"
#include "playback/deck/position/seekmodifier.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

namespace
{

using namespace decktest;

constexpr int kDecks = 4;

TEST(DeckLoopsRealtime, RollsLoopsSeeksCuesAndFollowersOnFourDecksAllocateLockAndLogNothing)
{
    std::vector<std::unique_ptr<TrackDeckDriver>> decks;
    for (int d = 0; d < kDecks; ++d) {
        decks.push_back(std::make_unique<TrackDeckDriver>(d, kDecks));
        decks.back()->setSampleRate(44100.0);
        ASSERT_TRUE(decks.back()->load(positionTrack(44100 * 30, 44100.0), 120.0, 0.0));
        ASSERT_TRUE(decks.back()->play(true));
        ASSERT_TRUE(decks.back()->setQuantize(1.0));
    }
    (void)renderInScope(decks, 2); // the loads
    for (int d = 0; d < kDecks; ++d) {
        TrackDeckDriver& deck = *decks[static_cast<std::size_t>(d)];
        ASSERT_TRUE(deck.createLoop(0.0, 16.0));
        ASSERT_TRUE(deck.loopRoll(1 << d));
        ASSERT_TRUE(deck.seek(d % 2 ? TrackDeckDriver::Seek::Backward : TrackDeckDriver::Seek::Forward));
    }
    // Deck 2 follows deck 1's grid: the follow and the update pass across decks.
    StackEvents::StartListeningToOtherDeck listen(0);
    decks[1]->eventManager()->executeEventInIdle(listen);
    decks[1]->stack().registerToOtherStack(decks[0]->eventManager());
    const ulvo::RealtimeScope::Counts held = renderInScope(decks, 200);
    EXPECT_EQ(decks[0]->stack().beatGridModifier()->followers(), 1u);
    for (auto& deck : decks) {
        EXPECT_TRUE(deck->stack().loopRollModifier()->active());
        EXPECT_TRUE(deck->stack().seekModifier()->seeking());
        ASSERT_TRUE(deck->loopRoll(16));
        ASSERT_TRUE(deck->seek(TrackDeckDriver::Seek::End));
        ASSERT_TRUE(deck->jumpTo(3.0));
        ASSERT_TRUE(deck->halveLoop());
        ASSERT_TRUE(deck->doubleLoop());
        ASSERT_TRUE(deck->shiftLoop(1.0));
        ASSERT_TRUE(deck->reloop());
        ASSERT_TRUE(deck->autoLoop(7, false));
        ASSERT_TRUE(deck->loopIn());
        ASSERT_TRUE(deck->loopOut(true));
        ASSERT_TRUE(deck->setCue());
        ASSERT_TRUE(deck->setGrid(124.0, 0.0, 2));
        ASSERT_TRUE(deck->setHotCue(1, 8.0));
        ASSERT_TRUE(deck->hotCueDown(1));
        ASSERT_TRUE(deck->hotCueUp(1));
        ASSERT_TRUE(deck->eventManager()->scheduleEventForAudio(
            LoopEvents::EnableClosest::create({ ulvoDj::LoopRegion(12.0, 16.0), ulvoDj::LoopRegion(20.0, 24.0) })));
    }
    for (int d = 1; d < kDecks; ++d)
        ASSERT_TRUE(decks[static_cast<std::size_t>(d)]->doubleFrom(*decks[0]));
    const ulvo::RealtimeScope::Counts changed = renderInScope(decks, 100);
    for (auto& deck : decks) {
        ASSERT_TRUE(deck->cueDown()); // a playing deck: back to the cue after the fade
        ASSERT_TRUE(deck->cueUp());
    }
    const ulvo::RealtimeScope::Counts cued = renderInScope(decks, 100);
    for (auto& deck : decks) {
        ASSERT_TRUE(deck->loopRoll(0));
        ASSERT_TRUE(deck->exitLoop());
    }
    decks[1]->stack().unregisterFromOtherStack(decks[0]->eventManager());
    const ulvo::RealtimeScope::Counts ended = renderInScope(decks, 100);
    for (auto& deck : decks) {
        EXPECT_FALSE(deck->stack().loopRollModifier()->active());
        EXPECT_FALSE(deck->stack().seekModifier()->seeking());
        EXPECT_EQ(deck->faults(), 0);
    }
    EXPECT_EQ(decks[0]->stack().beatGridModifier()->followers(), 0u);
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "no allocation hooks in this build";
    for (const auto& counts : { held, changed, cued, ended })
        EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                    << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
}

} // namespace
