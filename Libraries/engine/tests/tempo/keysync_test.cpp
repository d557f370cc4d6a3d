// Key sync: the automatic choice's score, and the manual choice in a built
// engine (a deck without key information gives the choice back); decks
// loaded with keyed tracks, a deck picked by hand and keys picked on it.

#include "tempoengine.h"

#include "engine/deck/deckcontrol.h"
#include "engine/mixer/deckaudibletimecalculator.h"
#include "engine/mixer/mainchannelcontrol.h"
#include "engine/mixer/mixercontrol.h"
#include "engine/paddecks/zqvantorinstance.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/keysynccontrol.h"

#include "devices/ulvonullaudiodevice.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"
#include "testsupport/pumpuntil.h"
#include "ulvo/key.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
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

namespace
{

// The library's number of the key with `tonic` (C = 0) in the given mode.
int libraryKey(int tonic, bool major)
{
    return Key::translateIndex(tonic + (major ? 0 : 12), Key::Normalized, Key::Alphabetical);
}

// Two decks of a built engine with risers, each loaded with a sox sine whose
// library key the test sets; loads render on the null device, and the
// audible times are then set by hand (nothing renders any more).
struct KeyedDecks : TempoEngine {
    std::unique_ptr<enginetest::OfflineDevice> offline;
    ulvoNullAudioDevice* device = nullptr;

    void TearDown() override
    {
        if (device) {
            device->stop();
            device->setCallback(nullptr);
        }
        TempoEngine::TearDown();
    }
    void start()
    {
        build("2", false, true);
        offline = std::make_unique<enginetest::OfflineDevice>(engine.get());
        device = &offline->device;
        ASSERT_TRUE(offline->start());
    }
    template <class Done> [[nodiscard]] bool renderUntil(Done done)
    {
        return testsupport::pumpUntil([&] {
            const bool rendered = device->renderOffline(4);
            engine->idle();
            return rendered && done();
        });
    }
    static std::string trackPath(unsigned deck, const char* name)
    {
        return "/Engine/Deck" + std::to_string(deck + 1) + "/Track/" + name;
    }
    void setText(const std::string& path, const QString& value) const
    {
        auto* s = qobject_cast<StringTranslator*>(translator(path).get());
        ASSERT_TRUE(s) << path;
        s->setString(value);
    }
    // What key sync reads of a deck: its status, key and ratio.
    ulvo::SyncInfo::KeyInfo deckKey(unsigned deck) const
    {
        ulvo::SyncInfo::KeyInfo info;
        info.key = 0;
        info.ratio = 1.0;
        const ulvo::refptr<DeckSyncControl> control = engine->syncControl()->activeDeckSyncControl(deck);
        info.status = control ? control->getKeyInfo(info.key, info.ratio) : -1;
        return info;
    }
    void load(unsigned deck, const QString& path, int key)
    {
        factory->setKey(path, key);
        setText(trackPath(deck, "TrackName"), path);
        const std::string loaded = trackPath(deck, "SongLoaded");
        ASSERT_TRUE(renderUntil([&] {
            const auto* s = qobject_cast<TwoStateTranslator*>(translator(loaded).get());
            return s && s->state() && deckKey(deck).status > 0;
        })) << "deck "
            << deck + 1;
    }
    // The user picks the deck's original key by its name (empty: none).
    void pickKey(unsigned deck, int key) const
    {
        setText(trackPath(deck, "SetOriginalKey"),
            key < 0 ? QString() : Key::getTextualRepresentation(key, Key::Standard, Key::Alphabetical));
    }
    // The state changes written here, then the deck's idle work (not the
    // sync root's, so each key sync pass is the test's own).
    void deckIdle(unsigned deck) const
    {
        map->sendQueuedStateChanges();
        engine->deckControl(deck)->idle();
    }
    void heard(unsigned deck, double seconds) const
    {
        setTransportPlaying(deck, seconds > 0.0);
        const ulvo::refptr<DeckAudibleTimeCalculator> c = engine->syncControl()->deckAudibleTimeCalculator(deck);
        ASSERT_TRUE(c);
        c->calculateAudibleTime(0.0);
        c->calculateAudibleTime(seconds);
    }
    ZqVantorInstance* riser(int index) const { return engine->mixer()->mainChannel()->riserZqInstance(index); }
    // Both risers hold the deck's key as key sync hands it on.
    void expectRisersFollow(unsigned deck) const
    {
        const ulvo::SyncInfo::KeyInfo expected = deckKey(deck);
        for (int r = 0; r < 2; ++r) {
            ASSERT_TRUE(riser(r)) << "riser " << r;
            const ulvo::SyncInfo::KeyInfo held = riser(r)->keyInfo();
            EXPECT_EQ(held.status, expected.status) << "riser " << r;
            EXPECT_EQ(held.key, expected.key) << "riser " << r;
            EXPECT_EQ(held.ratio, expected.ratio) << "riser " << r;
            EXPECT_EQ(held.valid, expected.status > 0) << "riser " << r;
        }
    }
};

constexpr const char* kManual = "/Engine/Sync/KeySync/ManualKeyMasterDeck";
constexpr const char* kCurrent = "/Engine/Sync/KeySync/CurrentKeyMasterDeck";

} // namespace

TEST_F(KeyedDecks, AHandPickedDeckHoldsWhileItHasAKeyAndFollowsItsKey)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    start();
    const QString c = deckcontroltest::soxSine(folder, "c.wav", 4.0, 261.63);
    const QString a = deckcontroltest::soxSine(folder, "a.wav", 4.0, 220.0);
    ASSERT_FALSE(c.isEmpty() || a.isEmpty());
    load(0, c, libraryKey(0, true));
    load(1, a, libraryKey(9, false));
    // The key number counts tonics from 1, so C (tonic 0) is a key.
    EXPECT_EQ(deckKey(0).status, 1);
    EXPECT_EQ(deckKey(0).key, 1) << "major";
    EXPECT_EQ(deckKey(1).status, 10);
    EXPECT_EQ(deckKey(1).key, 2) << "minor";

    // Auto, nothing heard: deck 1 keeps the choice.
    sync().idle();
    EXPECT_EQ(text(kCurrent), "Deck 1");
    expectRisersFollow(0);

    // Deck 1 heard far longer, yet the hand-picked deck 2 holds.
    heard(0, 50.0);
    setIndex(kManual, 2);
    for (int pass = 0; pass < 3; ++pass) {
        sync().idle();
        EXPECT_EQ(text(kManual), "Deck 2") << "pass " << pass;
        EXPECT_EQ(text(kCurrent), "Deck 2") << "pass " << pass;
        expectRisersFollow(1);
    }

    // The user gives deck 2 another key: the risers follow it on the next pass.
    pickKey(1, libraryKey(2, true));
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        deckIdle(1);
        return deckKey(1).status == 3;
    }));
    EXPECT_EQ(deckKey(1).key, 1);
    sync().idle();
    EXPECT_EQ(text(kManual), "Deck 2");
    EXPECT_EQ(riser(0)->keyInfo().status, 3);
    expectRisersFollow(1);

    // Each of the 24 keys reads as a key through the deck's sync control.
    for (int key = 0; key < 24; ++key) {
        SCOPED_TRACE(key);
        const int tonic = Key::translateIndex(key, Key::Alphabetical, Key::Normalized) % 12;
        pickKey(1, key);
        ASSERT_TRUE(testsupport::pumpUntil([&] {
            deckIdle(1);
            return deckKey(1).status == tonic + 1;
        }));
        EXPECT_EQ(deckKey(1).key, Key::isMajor(key, Key::Alphabetical) ? 1 : 2);
        sync().idle();
        EXPECT_EQ(text(kCurrent), "Deck 2");
        expectRisersFollow(1);
    }

    // The user clears deck 2's key: the pick returns to Auto within one pass,
    // and the next pass chooses deck 1, the one with a key heard longest.
    pickKey(1, -1);
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        deckIdle(1);
        return deckKey(1).status == 0;
    }));
    EXPECT_EQ(text(kManual), "Deck 2");
    sync().idle();
    EXPECT_EQ(text(kManual), "Auto");
    sync().idle();
    EXPECT_EQ(text(kCurrent), "Deck 1");
    expectRisersFollow(0);

    // A key given back to deck 2 does not take the choice from deck 1 in Auto.
    pickKey(1, libraryKey(9, false));
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        deckIdle(1);
        return deckKey(1).status == 10;
    }));
    sync().idle();
    EXPECT_EQ(text(kCurrent), "Deck 1");
}
