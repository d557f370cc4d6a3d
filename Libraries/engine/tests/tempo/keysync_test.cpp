// Key sync: the automatic choice's score, and the manual choice in a built
// engine (a deck without key information gives the choice back).

#include "tempoengine.h"

#include "engine/sync/keysynccontrol.h"

#include <gtest/gtest.h>

#include <vector>

TEST(KeySync, BestMasterTable)
{
    using C = KeySyncControl::Candidate;
    const struct {
        const char* name;
        std::vector<C> decks;
        int current;
        int best;
    } table[] = {
        { "a key beats a longer play without one", { { 50.0, false }, { 3.0, true } }, 0, 1 },
        { "equal with keys: the current master stays", { { 10.0, true }, { 10.0, true } }, 1, 1 },
        { "equal with keys, neither current: lower index", { { 10.0, true }, { 10.0, true } }, 3, 0 },
        { "the keep bonus outweighs 5 ms", { { 10.005, true }, { 10.0, true } }, 1, 1 },
        { "but not 20 ms", { { 10.02, true }, { 10.0, true } }, 1, 0 },
        { "nothing heard, no key: deck 1", { { 0.0, false }, { 0.0, false } }, -1, 0 },
        { "the bonus alone keeps the current master", { { 0.0, false }, { 0.0, false } }, 1, 1 },
        { "longest with a key among four", { { 1.0, true }, { 9.0, false }, { 4.0, true }, { 2.0, true } }, 0, 2 },
        { "no decks", {}, 0, 0 },
    };
    for (const auto& c : table)
        EXPECT_EQ(KeySyncControl::bestMaster(c.decks, c.current), c.best) << c.name;
}

TEST_F(TempoEngine, KeySyncStartsOnDeckOneAndReturnsDecksWithoutKeyToAuto)
{
    build();
    KeySyncControl* keySync = sync().keySyncControl();
    ASSERT_TRUE(keySync);
    EXPECT_EQ(text("/Engine/Sync/KeySync/ManualKeyMasterDeck"), "Auto");
    EXPECT_EQ(keySync->keyMaster(), -1);
    sync().idle();
    EXPECT_EQ(keySync->keyMaster(), 0);
    EXPECT_EQ(text("/Engine/Sync/KeySync/CurrentKeyMasterDeck"), "Deck 1");

    // No track is loaded, so no deck has a key: each pick returns to Auto
    // within one pass, deck 4 of two decks included.
    for (const int pick : { 2, 4 }) {
        setIndex("/Engine/Sync/KeySync/ManualKeyMasterDeck", pick);
        EXPECT_EQ(text("/Engine/Sync/KeySync/ManualKeyMasterDeck"), QString("Deck %1").arg(pick));
        sync().idle();
        EXPECT_EQ(text("/Engine/Sync/KeySync/ManualKeyMasterDeck"), "Auto") << "Deck " << pick;
        EXPECT_EQ(keySync->keyMaster(), 0);
        sync().idle();
        EXPECT_EQ(text("/Engine/Sync/KeySync/CurrentKeyMasterDeck"), "Deck 1");
    }
}
