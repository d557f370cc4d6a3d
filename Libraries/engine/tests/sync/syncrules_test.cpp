// The sync root's and the deck sync controls' rules as tables: the master
// score, the source conversion, the state a mode gives each deck type, the
// mode switching sync on uses, and the quantisation of each mode.

#include "engine/sync/decksynccontrol.h"
#include "engine/sync/globalsynccontrol.h"
#include "engine/sync/networksynccontrolbase.h"
#include "engine/sync/masterscore.h"
#include "engine/deck/deckcontrol.h"
#include "engine/mixer/deckaudibletimecalculator.h"
#include "engine/mixer/mixercontrol.h"
#include "engine/sync/synccontrol.h"
#include "engine/sync/syncupdater.h"

#include "state/statemap.h"
#include "testsupport/logcapture.h"

#include "ulvo/approximateequality.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace SyncControlDefinitions;
using ulvo::SyncDefinitions::Mode;

TEST(MasterScore, AudibleMillisecondsWeighedByBeatSyncAndLength)
{
    struct Case {
        double seconds;
        bool beat;
        float score;
    };
    const Case cases[] = {
        { 20.0, false, 20000.0f },
        { 5.0, true, 5.0e6f },
        { 40.0, true, 4.0e10f },
        { 35.0, true, 3.5e10f },
        { 31.0, false, 3.1e7f },
        { 0.0, true, 0.0f },
        { -1.0, false, -1.0f },
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(masterScore(c.seconds, c.beat), c.score) << c.seconds << " s, beat " << c.beat;
}

TEST(MasterScore, TheBestCandidateWins)
{
    struct Case {
        const char* name;
        MasterCandidate decks[4];
        SyncSource excluded;
        SyncSource expected;
    };
    const Case cases[] = {
        { "beat sync outweighs a longer tempo sync", { { true, 20.0, false }, { true, 5.0, true }, {}, {} }, None,
            Deck2 },
        { "both beyond 30 s: the longer", { { true, 40.0, true }, { true, 35.0, true }, {}, {} }, None, Deck1 },
        { "a tie goes to the lower index", { {}, { true, 10.0, true }, { true, 10.0, true }, {} }, None, Deck2 },
        { "never audible is never chosen", { { true, 0.0, true }, {}, {}, {} }, None, None },
        { "not eligible", { { false, 50.0, true }, { true, 1.0, false }, {}, {} }, None, Deck2 },
        { "the excluded source is skipped", { { true, 50.0, true }, { true, 1.0, false }, {}, {} }, Deck1, Deck2 },
        { "the global source excludes none", { { true, 50.0, true }, {}, {}, {} }, Global, Deck1 },
        { "nothing plays", { {}, {}, {}, {} }, None, None },
        { "the fourth deck", { {}, {}, {}, { true, 2.0, false } }, None, Deck4 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(bestMasterDeck(c.decks, 4, c.excluded), c.expected) << c.name;
}

TEST(SyncSourceConversion, OnlyZeroToFiveConvert)
{
    for (int i = 0; i <= 5; ++i)
        EXPECT_EQ(static_cast<int>(SyncControl::intToSyncSource(i)), i);
    for (const int bad : { 6, -1, 7, 1000 }) {
        try {
            (void)SyncControl::intToSyncSource(bad);
            ADD_FAILURE() << bad << " converted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "tried to convert invalid int to SyncSource");
        }
    }
}

// Before the global sync control exists there is nobody to hand the network
// sync control to: the set-up is refused, logged, and nothing is kept that
// would keep a later set-up from installing it.
TEST(NetworkSyncSetUp, IsRefusedBeforeTheGlobalSyncControlExists)
{
    const ulvo::refptr<SyncControl> root(new SyncControl(nullptr, nullptr, EnginePreferences(nullptr),
        std::vector<ulvo::refptr<SyncDeck>>(), std::vector<ulvo::refptr<DeckAudibleTimeCalculator>>()));
    testsupport::LogCapture log;
    root->setupNetworkSyncControl(nullptr, nullptr);
    EXPECT_EQ(root->networkSyncControl(), nullptr);
    bool warned = false;
    for (const testsupport::LogCapture::Entry& e : log.entries())
        warned = warned || (e.type == QtWarningMsg && e.text.contains("global sync control is not made yet"));
    EXPECT_TRUE(warned);

    // Once the global sync control is made, the set-up installs the stand-in.
    root->initialize(ulvo::refptr<ulvo::SyncUpdater>(new ulvo::SyncUpdater), nullptr, nullptr);
    root->setupNetworkSyncControl(nullptr, nullptr);
    const ulvo::refptr<NetworkSyncControlBase> standIn = root->networkSyncControl();
    ASSERT_TRUE(standIn) << "a set-up refused before does not block a later one";
    EXPECT_TRUE(standIn->isStandIn());
    EXPECT_EQ(root->globalSyncControl()->networkSyncControl(), standIn);
}

TEST(DeckTempoChange, OnlyMovesBeyondARelativeHundredThousandthCount)
{
    struct Case {
        double held, next;
        bool negligible;
    };
    const Case cases[] = {
        { 120.0, 120.0, true },
        { 120.0, 120.001, true }, // 8.3e-6
        { 120.0, 120.01, false }, // 8.3e-5
        { 1.0, 120.0, false },
        { 120.0, -120.0, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ulvo::isNegligibleTempoChange(c.held, c.next), c.negligible) << c.held << " -> " << c.next;
}

TEST(DeckSyncState, ModesGiveStatesByDeckType)
{
    using T = MixerChannelControl::DspType;
    struct Case {
        T type;
        Mode mode;
        DeckSyncControl::SyncState state;
        Mode syncableMode;
    };
    const Case cases[] = {
        { T::Track, ulvo::SyncDefinitions::Bar, DeckSyncControl::BeatOrBarSync, ulvo::SyncDefinitions::Bar },
        { T::Track, ulvo::SyncDefinitions::Beat, DeckSyncControl::BeatOrBarSync, ulvo::SyncDefinitions::Beat },
        { T::Track, ulvo::SyncDefinitions::Tempo, DeckSyncControl::TempoSync, ulvo::SyncDefinitions::Tempo },
        { T::Track, ulvo::SyncDefinitions::Unset, DeckSyncControl::Off, ulvo::SyncDefinitions::Unset },
        { T::DivirOdodaz, ulvo::SyncDefinitions::Tempo, DeckSyncControl::BeatOrBarSync, ulvo::SyncDefinitions::Bar },
        { T::DivirOdodaz, ulvo::SyncDefinitions::Beat, DeckSyncControl::BeatOrBarSync, ulvo::SyncDefinitions::Bar },
        { T::ZIR, ulvo::SyncDefinitions::Tempo, DeckSyncControl::BeatOrBarSync, ulvo::SyncDefinitions::Bar },
        { T::ZIR, ulvo::SyncDefinitions::Bar, DeckSyncControl::BeatOrBarSync, ulvo::SyncDefinitions::Bar },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeckSyncControl::stateForMode(c.type, c.mode), c.state) << c.type << " " << c.mode;
        EXPECT_EQ(DeckSyncControl::syncableModeFor(c.type, c.mode), c.syncableMode) << c.type << " " << c.mode;
    }
}

TEST(DeckSyncState, TheModeOnActivation)
{
    using T = MixerChannelControl::DspType;
    const auto F = ulvoDj::PlayDirection::Forward;
    const auto B = ulvoDj::PlayDirection::Backward;
    struct Case {
        ulvoDj::PlayDirection direction;
        T type;
        Mode preferred;
        Mode expected;
    };
    const Case cases[] = {
        { F, T::Track, ulvo::SyncDefinitions::Beat, ulvo::SyncDefinitions::Beat },
        { F, T::Track, ulvo::SyncDefinitions::Tempo, ulvo::SyncDefinitions::Tempo },
        { F, T::Track, ulvo::SyncDefinitions::Bar, ulvo::SyncDefinitions::Bar },
        { B, T::Track, ulvo::SyncDefinitions::Beat, ulvo::SyncDefinitions::Tempo },
        { B, T::ZIR, ulvo::SyncDefinitions::Bar, ulvo::SyncDefinitions::Tempo },
        { F, T::ZIR, ulvo::SyncDefinitions::Tempo, ulvo::SyncDefinitions::Bar },
        { F, T::DivirOdodaz, ulvo::SyncDefinitions::Beat, ulvo::SyncDefinitions::Bar },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeckSyncControl::modeOnActivation(c.direction, c.type, c.preferred), c.expected);
}

TEST(DeckSyncState, QuantisationByMode)
{
    EXPECT_EQ(DeckSyncControl::quantizationForMode(ulvo::SyncDefinitions::Bar), 4.0);
    EXPECT_EQ(DeckSyncControl::quantizationForMode(ulvo::SyncDefinitions::Beat), 1.0);
    EXPECT_EQ(DeckSyncControl::quantizationForMode(ulvo::SyncDefinitions::Tempo), 0.0);
    EXPECT_DEATH((void)DeckSyncControl::quantizationForMode(7), "unknown syncmode set: 7");
}

TEST(DeckSyncState, AStandAloneControlKeepsItsSwitchAndMode)
{
    const ulvo::refptr<DeckSyncControl> sync(new DeckSyncControl(ulvo::refptr<SyncControl>(), 1));
    EXPECT_FALSE(sync->syncEnabled());
    EXPECT_EQ(sync->deckIndex(), 1u);
    sync->enableSync();
    EXPECT_TRUE(sync->syncEnabled());
    EXPECT_EQ(sync->syncState(), DeckSyncControl::BeatOrBarSync);
    EXPECT_TRUE(sync->setSyncMode(ulvo::SyncDefinitions::Beat));
    EXPECT_EQ(sync->syncQuantization(), 1.0);
    EXPECT_FALSE(sync->setSyncMode(3)) << "a mode outside the three is refused";
    EXPECT_EQ(sync->syncMode(), ulvo::SyncDefinitions::Beat);
    sync->disableSync();
    EXPECT_FALSE(sync->syncEnabled());
}

TEST(PadDeckSync, KnowsNoTempoSync)
{
    const ulvo::refptr<ClipDeckSyncControl> clip(
        new ClipDeckSyncControl(0, nullptr, 0, nullptr, ulvo::refptr<SyncControl>(), nullptr));
    const ulvo::refptr<DrumDeckSyncControl> drum(
        new DrumDeckSyncControl(0, nullptr, 0, nullptr, ulvo::refptr<SyncControl>(), nullptr));
    EXPECT_EQ(clip->dspType(), MixerChannelControl::DivirOdodaz);
    EXPECT_EQ(drum->dspType(), MixerChannelControl::ZIR);
    for (DeckSyncControl* pad :
        { static_cast<DeckSyncControl*>(clip.get()), static_cast<DeckSyncControl*>(drum.get()) }) {
        EXPECT_TRUE(pad->canBeSynchronized());
        EXPECT_FALSE(pad->syncable()) << "no sound-engine instance";
        pad->setSyncStateAndPropertyFromSyncableMode(ulvo::SyncDefinitions::Tempo);
        EXPECT_EQ(pad->syncState(), DeckSyncControl::BeatOrBarSync);
        pad->disableSyncStateAndProperty();
        EXPECT_EQ(pad->syncState(), DeckSyncControl::Off);
    }
}
