// The legacy tempo redirects of the configured decks.
#include "engine/deck/deckservices.h"

#include "state/redirectproperty.h"
#include "state/statemap.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringtranslator.h"

#include <gtest/gtest.h>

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

class TempoChangeCount : public Property::Observer, public ulvo::refcounted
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
    const ulvo::refptr<TempoChangeCount> heard(new TempoChangeCount);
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

} // namespace
