// The engine builds a track deck on every deck: a path written to
// "/Engine/Deck%1/Track/TrackName" of a built engine loads, as the program's
// browser and tools load it; Unload empties the deck again.

#include "deckcontroltestsupport.h"

#include "engine/preferences/locationcontrol.h"
#include "engine/timer/vantortimer.h"
#include "engine/vantorengine.h"

#include "state/translators/integertranslator.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

struct EngineLoadTest : ::testing::Test {
    QTemporaryDir folder;
    std::shared_ptr<ulvoFileFormats> formats = std::make_shared<ulvoFileFormats>();
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<deckcontroltest::TestTrackDataFactory> factory { new deckcontroltest::TestTrackDataFactory(formats) };
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<LocationControl> locations;
    std::unique_ptr<VantorTimer> timer;
    ulvo::refptr<VantorEngine> engine;

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        map->captureIdleThreadId();
        map->registerProperty("/Configuration/Name", StringTranslator::createInitialState("KS05", false), true);
        map->registerProperty("/Configuration/NumberOfDecks", StringTranslator::createInitialState("2", false), true);
        map->registerProperty(
            "/Client/Quit", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
        map->registerProperty("/Client/SupportedFileTypes",
            StringListTranslator::createInitialStateCStr(0, 0, { ".wav", ".flac", ".mp3" }, 0, false), false);
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        locations = ulvo::refptr<LocationControl>(new LocationControl(client.get(), map.get()));
        client->addChildNode(locations.get());
        locations->initFirstStage(folder.path());
        timer = std::make_unique<VantorTimer>(map.get());
        engine = ulvo::refptr<VantorEngine>(new VantorEngine(map.get(), timer.get(), nullptr, locations.get()));
        engine->initEngine(nullptr, factory.get(), nullptr, nullptr);
    }
    void TearDown() override
    {
        if (engine) {
            engine->prepareExit();
            engine->cleanForDestruction(true);
        }
    }
    bool on(const std::string& path) const
    {
        const ulvo::refptr<Property> p = map->findProperty(path);
        return p && TwoStateTranslator::getStateFromState(p->state());
    }
    void write(const std::string& path, const QString& text) const
    {
        const ulvo::refptr<Property> p = map->findProperty(path);
        ASSERT_TRUE(p) << path;
        const ulvo::refptr<Translator> t = p->translator();
        auto* s = qobject_cast<StringTranslator*>(t.get());
        ASSERT_TRUE(s) << path;
        s->setString(text);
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

} // namespace
