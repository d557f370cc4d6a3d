// The beat keeper: bar positions, the sync-fraction rule, and its two halves
// in a built engine (the audio half under the real-time guard).

#include "tempoengine.h"

#include "engine/sync/beatkeepercontrol.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(BeatKeeper, BarLimitedBeatTable)
{
    const struct {
        double beat;
        int bar;
    } table[] = {
        { 5.3, 1 },
        { -0.5, 3 },
        { -4.2, 3 },
        { -4.0, 0 },
        { -1.0, 3 },
        { -5.0, 3 },
        { 0.0, 0 },
        { 3.999, 3 },
        { 4.0, 0 },
        { 1e12 + 2.0, 2 },
        { std::numeric_limits<double>::quiet_NaN(), 3 },
        { std::numeric_limits<double>::infinity(), 3 },
    };
    for (const auto& c : table)
        EXPECT_EQ(BeatKeeperControl::barLimitedBeat(c.beat), c.bar) << "beat " << c.beat;
}

TEST(BeatKeeper, DeckBeatTakesTheSyncFractionWithinTheCorrectionDistance)
{
    const struct {
        double deck;
        double sync;
        double candidate;
        int bar;
    } table[] = {
        { 8.0001, 3.9, 8.0001, 0 }, // the sync fraction leads by 0.9 - 0.0001
        { 7.95, 4.05, 7.05, 3 }, // it trails: whole deck beats, sync fraction
        { 2.5, 0.5, 2.5, 2 }, // equal fractions
        { 2.5, 0.5001, 2.5001, 2 }, // within the distance
        { 2.5, 0.5003, 2.5, 2 }, // beyond it: the deck's own
        { -0.5, 0.0, -0.5, 3 }, // before the first beat the fraction is negative
        { -0.5, -0.5, -0.5, 3 }, // equal negative fractions
    };
    for (const auto& c : table) {
        const double candidate = BeatKeeperControl::deckBeatCandidate(c.deck, c.sync);
        EXPECT_NEAR(candidate, c.candidate, 1e-12) << c.deck << " with " << c.sync;
        EXPECT_EQ(BeatKeeperControl::barLimitedBeat(candidate), c.bar) << c.deck << " with " << c.sync;
    }
}

TEST_F(TempoEngine, BeatKeeperShowsThreeWithoutSyncAndKeepsUnanalysedDecksAtMinusOne)
{
    build();
    BeatKeeperControl* keeper = engine->beatKeeper();
    ASSERT_TRUE(keeper);
    EXPECT_EQ(integer("/Engine/BeatKeeper/SyncBeatNumber"), -1);
    EXPECT_EQ(integer("/Engine/Deck1/BeatNumber"), -1);
    keeper->idle();
    EXPECT_EQ(integer("/Engine/BeatKeeper/SyncBeatNumber"), 3) << "no synced deck and no network master";
    EXPECT_EQ(integer("/Engine/Deck1/BeatNumber"), -1) << "no analysed song yet";
    EXPECT_EQ(integer("/Engine/Deck2/BeatNumber"), -1);
    EXPECT_EQ(text("/Engine/Deck1/OnBeatWithOtherDecks"), "No");
    keeper->idle();
    EXPECT_EQ(integer("/Engine/BeatKeeper/SyncBeatNumber"), 3);
}

TEST_F(TempoEngine, BeatKeeperFollowsEachDecksSyncStateOnBeat)
{
    build();
    BeatKeeperControl* keeper = engine->beatKeeper();
    ASSERT_TRUE(keeper);
    const auto expected = [&](unsigned d) {
        const ulvo::refptr<DeckSyncControl> control = sync().activeDeckSyncControl(d);
        return control && (control->syncState() == DeckSyncControl::BeatOrBarSync || control->isMaster())
            ? QString("Yes")
            : QString("No");
    };
    keeper->idle();
    sync().onSyncAll();
    sync().idle();
    keeper->idle();
    for (unsigned d = 0; d < 2; ++d)
        EXPECT_EQ(text("/Engine/Deck" + std::to_string(d + 1) + "/OnBeatWithOtherDecks"), expected(d)) << d + 1;
    sync().onUnSyncAll();
    sync().idle();
    keeper->idle();
    for (unsigned d = 0; d < 2; ++d) {
        EXPECT_EQ(expected(d), "No");
        EXPECT_EQ(text("/Engine/Deck" + std::to_string(d + 1) + "/OnBeatWithOtherDecks"), "No") << d + 1;
    }
}

TEST_F(TempoEngine, BeatKeeperAudioHalfAllocatesLocksAndLogsNothing)
{
    build("4");
    BeatKeeperControl* keeper = engine->beatKeeper();
    ASSERT_TRUE(keeper);
    const std::uint64_t before = keeper->blockSteps();
    ulvo::RealtimeScope::Counts counts;
    {
        ulvo::RealtimeScope scope;
        for (int i = 0; i < 1000; ++i)
            keeper->audio();
        counts = scope.counts();
    }
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.lockWaits << " lock waits, "
                                << counts.logCalls << " log calls";
    EXPECT_EQ(keeper->blockSteps(), before + 1000);
    keeper->idle();
    EXPECT_EQ(integer("/Engine/BeatKeeper/SyncBeatNumber"), 3);
}
