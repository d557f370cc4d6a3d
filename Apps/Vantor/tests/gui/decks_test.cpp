// The embedded configurations' deck layout: positions and layers from the
// configuration, the lists of shown, active and passive decks, the engine's
// deck count, and the second layer switched off.
#include "guitestsupport.h"
#include "triggercounter.h"

#include "gui/decks/Decks.h"

#include "state/translators/actiontranslators.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

namespace
{

using statetest::TriggerCounter;

class DecksTest : public guitest::GuiTest
{
protected:
    void TearDown() override
    {
        for (const auto& [property, counter] : unloads)
            property->removeObserver(counter.get());
        unloads.clear();
        decks.reset();
        gui.reset();
        GuiTest::TearDown();
    }
    void configure(int count, bool layers, bool layerB)
    {
        map->registerProperty(
            "/Configuration/NumberOfDecks", StringTranslator::createInitialState(std::to_string(count), false), true);
        map->registerProperty("/Configuration/HasDeckLayers",
            StringTranslator::createInitialState(layers ? "True" : "False", false), true);
        map->registerProperty("/Client/Preferences/LayerB",
            TwoStateTranslator::createInitialState(layerB, false, "Off", "On", false), true);
        map->registerProperty("/Engine/DeckCount", IntegerTranslator::createInitialState(0, 0, 8), true);
        for (int deck = 1; deck <= 4; ++deck) {
            const ulvo::refptr<Property> unload = map->registerProperty(
                "/Engine/Deck" + std::to_string(deck) + "/Unload", ActionTriggerTranslator::createInitialState(), true);
            const ulvo::refptr<TriggerCounter> counter(new TriggerCounter);
            unload->addObserver(counter.get());
            unloads.emplace_back(unload, counter);
        }
        // The preferences exist long before the layout in the program.
        QCoreApplication::processEvents();
        gui = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "GUI", map.get(), false));
        decks = ulvo::refptr<Decks>(new Decks(gui.get(), map.get()));
    }
    int deckCount() { return translator<IntegerTranslator>("/Engine/DeckCount")->getUnnormalized(); }
    int unloadPulses(int deck) { return unloads.at(static_cast<std::size_t>(deck - 1)).second->pulses; }
    QString text(const std::string& path)
    {
        auto* t = translator<StringTranslator>(path);
        return t ? t->string() : QStringLiteral("<none>");
    }

    ulvo::refptr<RefcountedStateNode> gui;
    ulvo::refptr<Decks> decks;
    std::vector<std::pair<ulvo::refptr<Property>, ulvo::refptr<TriggerCounter>>> unloads;
};

TEST_F(DecksTest, PositionsFromTheConfiguration)
{
    struct Case {
        int count;
        bool layers;
        QStringList decks;
        QStringList active;
        QStringList passive;
        std::vector<const char*> positions;
    };
    const Case cases[] = {
        { 2, false, { "1", "2" }, { "1", "2" }, { "", "" }, { "DeckLeft", "DeckRight" } },
        { 4, true, { "1", "3", "2", "4" }, { "1", "2" }, { "3", "4" }, { "DeckLeft", "DeckRight" } },
        { 2, true, { "1", "2" }, { "1" }, { "2" }, { "Deck" } },
        { 1, false, { "1" }, { "1" }, { "" }, { "Deck" } },
        { 1, true, {}, {}, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " decks, layers " << c.layers);
        decks.reset();
        gui.reset();
        unloads.clear();
        map = guitest::newStateMap();
        configure(c.count, c.layers, true);
        EXPECT_EQ(entriesOf("/GUI/Decks/Decks"), c.decks);
        EXPECT_EQ(entriesOf("/GUI/Decks/ActiveDecks"), c.active);
        EXPECT_EQ(entriesOf("/GUI/Decks/PassiveDecks"), c.passive);
        EXPECT_EQ(deckCount(), c.decks.size());
        for (const char* position : c.positions)
            EXPECT_TRUE(map->propertyExists(std::string("/GUI/Decks/") + position + "/Layer")) << position;
    }
}

TEST_F(DecksTest, BothLayersAreListedAtStartWhateverLayerBSays)
{
    configure(4, true, false);
    EXPECT_EQ(entriesOf("/GUI/Decks/Decks"), (QStringList { "1", "3", "2", "4" }));
    EXPECT_EQ(deckCount(), 4);
}

TEST_F(DecksTest, SelectingLayerBMakesItsDeckActive)
{
    configure(4, true, true);
    translator<StringListTranslator>("/GUI/Decks/DeckLeft/Layer")->setCurrentIdx(1);
    ASSERT_TRUE(guitest::waitFor([&] { return entriesOf("/GUI/Decks/ActiveDecks") == QStringList { "3", "2" }; }));
    EXPECT_EQ(text("/GUI/Decks/DeckLeft/ActiveDeck"), "3");
    EXPECT_EQ(text("/GUI/Decks/DeckLeft/PassiveDeck"), "1");
    EXPECT_EQ(entriesOf("/GUI/Decks/PassiveDecks"), (QStringList { "1", "4" }));

    translator<StringListTranslator>("/GUI/Decks/DeckLeft/Layer")->setCurrentIdx(0);
    ASSERT_TRUE(guitest::waitFor([&] { return entriesOf("/GUI/Decks/ActiveDecks") == QStringList { "1", "2" }; }));
}

TEST_F(DecksTest, SwitchingLayerBOffUnloadsTheSecondLayersDecks)
{
    configure(4, true, true);
    translator<TwoStateTranslator>("/Client/Preferences/LayerB")->toggle(false);
    ASSERT_TRUE(guitest::waitFor([&] { return entriesOf("/GUI/Decks/Decks") == QStringList { "1", "2" }; }));
    EXPECT_TRUE(guitest::waitFor([&] { return deckCount() == 2; }));
    EXPECT_TRUE(guitest::waitFor([&] { return unloadPulses(3) == 1 && unloadPulses(4) == 1; }));
    EXPECT_EQ(unloadPulses(1), 0);
    EXPECT_EQ(unloadPulses(2), 0);
    EXPECT_EQ(entriesOf("/GUI/Decks/DeckLeft/Layer"), QStringList { "A" });

    translator<TwoStateTranslator>("/Client/Preferences/LayerB")->toggle(true);
    ASSERT_TRUE(guitest::waitFor([&] { return entriesOf("/GUI/Decks/Decks") == QStringList { "1", "3", "2", "4" }; }));
    EXPECT_TRUE(guitest::waitFor([&] { return deckCount() == 4; }));
}

TEST_F(DecksTest, LayerBOffSendsTheSecondLayerBackToTheFirst)
{
    configure(2, true, false);
    auto* layer = translator<StringListTranslator>("/GUI/Decks/Deck/Layer");
    ASSERT_NE(layer, nullptr);
    layer->setCurrentIdx(1);
    EXPECT_TRUE(
        guitest::waitFor([&] { return translator<StringListTranslator>("/GUI/Decks/Deck/Layer")->currentIdx() == 0; }));
    EXPECT_EQ(text("/GUI/Decks/Deck/ActiveDeck"), "1");
}

} // namespace
