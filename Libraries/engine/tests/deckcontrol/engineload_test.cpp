// The engine builds a track deck on every deck: a path written to
// "/Engine/Deck%1/Track/TrackName" of a built engine loads, as the program's
// browser and tools load it; Unload empties the deck again.

#include "builtenginetest.h"

#include "engine/preferences/locationcontrol.h"
#include "engine/timer/vantortimer.h"
#include "engine/vantorengine.h"
#include "playback/deck/events/deckevents.h"
#include "playback/deck/events/eventmanager.h"

#include "devices/ulvonullaudiodevice.h"
#include "state/translators/integertranslator.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

struct EngineLoadTest : enginetest::BuiltEngineTest {
    EngineLoadTest()
        : BuiltEngineTest("KS05")
    {
    }
};

TEST_F(EngineLoadTest, EveryDeckOfTheEngineLoadsThroughItsTrackName)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QString path = deckcontroltest::soxSine(folder, "deck.wav", 2.0);
    ASSERT_FALSE(path.isEmpty());
    for (int deck = 0; deck < 2; ++deck) {
        const ulvo::refptr<DeckControl> host = engine->deckControl(deck);
        ASSERT_TRUE(host);
        ASSERT_TRUE(host->trackDeckControl()) << "deck " << deck + 1 << " is a track deck";
        EXPECT_EQ(host->trackDeckControl()->speedSliderControl(), host->speedSliderControl());
        const std::string node = "/Engine/Deck" + std::to_string(deck + 1) + "/Track/";
        write(node + "TrackName", path);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return on(node + "SongLoaded"); })) << node;
        EXPECT_EQ(IntegerTranslator::getValueFromState(map->findProperty(node + "TrackLength")->state()), 88200);
        ASSERT_TRUE(host->somethingLoaded());

        const ulvo::refptr<Translator> unload = map->findProperty(node + "Unload")->translator();
        qobject_cast<TwoStateTranslator*>(unload.get())->toggle(true);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !on(node + "SongLoaded"); })) << node;
        EXPECT_FALSE(host->somethingLoaded());
    }
}

TEST_F(EngineLoadTest, TheEngineRendersEachTrackDeckSoALoadReachesItsAudioSideAndPlays)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QString first = deckcontroltest::soxSine(folder, "first.wav", 2.0);
    const QString second = deckcontroltest::soxSine(folder, "second.wav", 3.0);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    enginetest::EngineCallback callback(engine.get());
    ulvoNullAudioDevice device(ulvoNullAudioDevice::kDefaultName, 2, 0, true);
    ASSERT_TRUE(device.setSampleRate(44100));
    ASSERT_TRUE(device.setBufferSize(512));
    device.setCallback(&callback);
    ASSERT_TRUE(device.start());

    const ulvo::refptr<DeckControl> host = engine->deckControl(0);
    ASSERT_TRUE(host);
    const ulvo::refptr<TrackDeckControl> control = host->trackDeckControl();
    ASSERT_TRUE(control);
    const ulvo::refptr<TrackDeck> deck = control->trackDeck();
    // The engine's idle tick and its blocks, as the program runs them.
    const auto loadedOnDeck = [&](const QString& path) {
        return testsupport::pumpUntil([&] {
            if (!device.renderOffline(4))
                return false;
            const ulvo::refptr<ITrackData> file = deck->loadedTrack<ITrackData>();
            return on("/Engine/Deck1/Track/SongLoaded") && file && file->path() == path
                && file.get() == control->trackData();
        });
    };
    for (const QString& path : { first, second }) {
        write("/Engine/Deck1/Track/TrackName", path);
        ASSERT_TRUE(loadedOnDeck(path)) << path.toStdString();
    }

    // The pitch fader hears of play from the track deck's transport, pressed
    // as the interface presses it.
    EXPECT_FALSE(host->trackDeckIsPlaying());
    const ulvo::refptr<Translator> playPause = map->findProperty("/Engine/Deck1/Track/PlayPause")->translator();
    qobject_cast<TwoStateTranslator*>(playPause.get())->toggle(true);
    qobject_cast<TwoStateTranslator*>(playPause.get())->toggle(false);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return device.renderOffline(4) && host->trackDeckIsPlaying(); }));
    EXPECT_EQ(host->trackDeckIsPlaying(), control->isPlaying());

    const ulvo::refptr<Translator> unload = map->findProperty("/Engine/Deck1/Track/Unload")->translator();
    qobject_cast<TwoStateTranslator*>(unload.get())->toggle(true);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return device.renderOffline(4) && !deck->loadedTrack<ITrackData>(); }));
    device.stop();
    device.setCallback(nullptr);
}

} // namespace
