// The legacy tempo redirects of the configured decks, and the deck
// preferences saved to a real state file and restored by a second start.
#include "engine/deck/deckservices.h"
#include "engine/preferences/deckpreferencescontrol.h"
#include "engine/preferences/preferencescontrol.h"

#include "state/files/statedeserializer.h"
#include "state/files/stateserializer.h"
#include "state/redirectproperty.h"
#include "state/statemap.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>

namespace
{

ulvo::refptr<StateMap> makeMap(int decks)
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    if (decks >= 0)
        map->registerProperty(
            "/Configuration/NumberOfDecks", StringTranslator::createInitialState(std::to_string(decks), false), true);
    return map;
}

bool isRedirect(StateMap* map, const std::string& path)
{
    return dynamic_cast<RedirectProperty*>(map->findProperty(path).get()) != nullptr;
}

TEST(LegacyControl, RedirectsTheOldTempoPathOfConfiguredDecksOnly)
{
    struct Row {
        int decks;
        bool deck1, deck2, deck3;
    };
    for (const Row row : { Row { 2, true, true, false }, Row { 0, false, false, false },
             Row { -1, false, false, false }, Row { 4, true, true, true } }) {
        const ulvo::refptr<StateMap> map = makeMap(row.decks);
        const ulvo::refptr<LegacyControl> legacy(new LegacyControl(nullptr, map.get()));
        EXPECT_EQ(isRedirect(map.get(), "/Engine/Deck1/Track/CurrentBPM"), row.deck1) << row.decks;
        EXPECT_EQ(isRedirect(map.get(), "/Engine/Deck2/Track/CurrentBPM"), row.deck2) << row.decks;
        EXPECT_EQ(isRedirect(map.get(), "/Engine/Deck3/Track/CurrentBPM"), row.deck3) << row.decks;
    }
}

TEST(LegacyControl, IsANamelessNodeOfItsParentWithTheRedirectsBeneathIt)
{
    const ulvo::refptr<StateMap> map = makeMap(2);
    const ulvo::refptr<RefcountedStateNode> engine(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
    engine->registerProperty("Configuration", StringTranslator::createInitialState("test", false), StateNode::Listed);
    const ulvo::refptr<Property> children = engine->childrenProperty();
    ASSERT_TRUE(children);
    const QString listed = children->translator()->string();
    const ulvo::refptr<LegacyControl> legacy(new LegacyControl(engine.get(), map.get()));
    EXPECT_EQ(legacy->id(), "");
    EXPECT_EQ(legacy->parentNode(), engine.get());
    EXPECT_EQ(legacy->path(), "/Engine");
    EXPECT_EQ(legacy->childrenProperty(), children) << "the engine's own child list";
    EXPECT_TRUE(legacy->listedProperties().empty()) << "it registers nothing";
    for (const char* path : { "/Engine/Deck1/Track/CurrentBPM", "/Engine/Deck2/Track/CurrentBPM" }) {
        EXPECT_TRUE(isRedirect(map.get(), path)) << path;
        EXPECT_EQ(std::string(path).rfind(legacy->absolutePropertyPath("Deck"), 0), 0u) << path;
    }
    legacy->stateChanged(map->findProperty("/Engine/Deck1/Track/CurrentBPM").get());
    legacy->cleanForDestruction(false);
    EXPECT_EQ(children->translator()->string(), listed) << "taken apart, it leaves the engine's list alone";
}

class Count : public Property::Observer, public ulvo::refcounted
{
public:
    void stateChanged(Property*) override { ++count; }
    int count = 0;
};

TEST(LegacyControl, TheOldPathReadsAndHearsTheCurrentTempoRegisteredLater)
{
    const ulvo::refptr<StateMap> map = makeMap(2);
    const ulvo::refptr<LegacyControl> legacy(new LegacyControl(nullptr, map.get()));
    const ulvo::refptr<Property> old = map->findProperty("/Engine/Deck1/Track/CurrentBPM");
    const ulvo::refptr<Count> heard(new Count);
    old->addObserver(heard.get());

    const ulvo::refptr<Property> current = map->registerProperty("/Engine/Deck1/CurrentBPM",
        NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0.0f, 300.0f, 0.0f, "%.2f", 0), true);
    auto* tempo = qobject_cast<NormalizedFloatTranslator*>(current->translator().get());
    ASSERT_NE(tempo, nullptr);
    const int before = heard->count;
    tempo->setUnnormalized(128.0f);
    EXPECT_GT(heard->count, before);
    auto* seen = qobject_cast<NormalizedFloatTranslator*>(old->translator().get());
    ASSERT_NE(seen, nullptr);
    EXPECT_FLOAT_EQ(seen->unnormalized(), 128.0f);
    old->removeObserver(heard.get());
}

QString textOf(StateMap* map, const std::string& path)
{
    const ulvo::refptr<Property> p = map->findProperty(path);
    const ulvo::refptr<Translator> t = p ? p->translator() : ulvo::refptr<Translator>();
    auto* two = qobject_cast<TwoStateTranslator*>(t.get());
    return two ? two->string() : QString();
}

// One start of the client's preferences, restoring from `saved` when given.
struct Start {
    ulvo::refptr<StateMap> map = makeMap(2);
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<PreferencesControl> preferences;
    ulvo::refptr<StateDeSerializer> reader;
    explicit Start(const QString& saved = {})
    {
        if (!saved.isEmpty()) {
            reader = ulvo::refptr<StateDeSerializer>(new StateDeSerializer(map.get(), "1.0.0"));
            EXPECT_TRUE(reader->setupForReading(reader->rootFromFile(saved)));
            map->setStateDeSerializer(reader.get());
        }
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        preferences = ulvo::refptr<PreferencesControl>(new PreferencesControl(client.get(), map.get(), nullptr));
        client->addChildNode(preferences.get());
        if (reader)
            map->setStateDeSerializer(nullptr);
    }
};

TEST(DeckPreferences, OffOnAFirstStartAndRestoredAtTheNext)
{
    constexpr const char* kSkip = "/Client/Preferences/DeckPreferences/SkipProtection";
    constexpr const char* kRelative = "/Client/Preferences/DeckPreferences/RelativeModeBehaviour";
    QTemporaryDir folder;
    const QString file = folder.filePath("Client.json");
    {
        Start first;
        EXPECT_EQ(textOf(first.map.get(), kSkip), "No");
        EXPECT_EQ(textOf(first.map.get(), kRelative), "Normal");
        qobject_cast<TwoStateTranslator*>(first.map->findProperty(kSkip)->translator().get())->toggle(true);
        EXPECT_EQ(textOf(first.map.get(), kSkip), "Yes");
        const ulvo::refptr<StateSerializer> writer(new StateSerializer(first.map.get()));
        ASSERT_TRUE(writer->saveToFile(file, { "/Client/" }, "1.0.0"));
    }
    Start second(file);
    EXPECT_EQ(textOf(second.map.get(), kSkip), "Yes");
    EXPECT_EQ(textOf(second.map.get(), kRelative), "Normal");
}

} // namespace
