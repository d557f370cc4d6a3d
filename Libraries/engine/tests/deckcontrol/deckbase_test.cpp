// The deck base: its filter silences an inactive deck type while filtering is on.

#include "engine/deck/deck.h"

#include "state/statemap.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringtranslator.h"

#include <gtest/gtest.h>

namespace
{

class PlainDeck : public Deck
{
public:
    PlainDeck(ulvo::INode* parent, StateMap* map)
        : Deck(parent, "Plain", map)
    {
    }
    bool somethingLoaded() const override { return false; }
    bool isPlaying() const override { return false; }
    double currentTempo() const override { return 0.0; }
    void setCurrentTempo(double) override { }
    void tempoChanged(double) override { }
    void stateChanged(Property*) override { }
};

struct DeckBaseTest : ::testing::Test {
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<RefcountedStateNode> root { new RefcountedStateNode(nullptr, "Engine", map.get(), false) };
    ulvo::refptr<PlainDeck> deck { new PlainDeck(root.get(), map.get()) };
    ulvo::refptr<Property> level;
    ulvo::refptr<Property> name;

    void SetUp() override
    {
        map->captureIdleThreadId();
        root->addChildNode(deck.get());
        level = deck->registerProperty("Level", IntegerTranslator::createInitialState(3, 0, 10), true, false, true);
        name = deck->registerProperty(
            "Name", StringTranslator::createInitialState(), StateNode::Observe | StateNode::Listed);
        setLevel(7);
        setName("song");
    }
    void setLevel(int v) { qobject_cast<IntegerTranslator*>(level->translator().get())->setUnnormalized(v); }
    void setName(const char* t) { qobject_cast<StringTranslator*>(name->translator().get())->setString(t); }
    int levelValue() const { return IntegerTranslator::getValueFromState(level->state()); }
    QString nameValue() const { return StringTranslator::stringFromState(name->state()); }
};

TEST_F(DeckBaseTest, BeatInfoAndSlipModeDefaultToNothing)
{
    const DeckBeatInfo info = deck->beatInfo();
    EXPECT_EQ(info.beat, 0.0);
    EXPECT_EQ(info.beatLength, 0.0);
    EXPECT_EQ(info.tempo, 0.0);
    EXPECT_EQ(info.positionInSamples, 0.0);
    EXPECT_FALSE(deck->slipModePlaying());
}

TEST_F(DeckBaseTest, FilteringAnActiveDeckChangesNothing)
{
    EXPECT_TRUE(deck->activeStateChanged(true));
    deck->setPropertyFilterState(true);
    EXPECT_TRUE(deck->filterIsOpen());
    EXPECT_EQ(levelValue(), 7);
    setLevel(8);
    EXPECT_EQ(levelValue(), 8);
}

TEST_F(DeckBaseTest, FilteringAnInactiveDeckResetsAndRefuses)
{
    deck->setPropertyFilterState(true);
    EXPECT_FALSE(deck->filterIsOpen());
    EXPECT_EQ(levelValue(), 3) << "reset to the default before closing";
    EXPECT_TRUE(nameValue().isEmpty()) << "listed texts are emptied";
    setLevel(9);
    EXPECT_EQ(levelValue(), 3) << "a closed filter refuses changes";
    // Twice inactive: the filter stays closed and the values stay.
    EXPECT_FALSE(deck->activeStateChanged(false));
    EXPECT_EQ(levelValue(), 3);
}

TEST_F(DeckBaseTest, OpeningRestoresNothing)
{
    deck->setPropertyFilterState(true);
    deck->setPropertyFilterState(false);
    EXPECT_TRUE(deck->filterIsOpen());
    EXPECT_EQ(levelValue(), 3) << "switching filtering off restores no value";
    setLevel(5);
    EXPECT_EQ(levelValue(), 5);

    deck->setPropertyFilterState(true);
    EXPECT_TRUE(deck->activeStateChanged(true));
    EXPECT_TRUE(deck->filterIsOpen());
    EXPECT_EQ(levelValue(), 3) << "an activated deck keeps the defaults the reset left";
}

} // namespace
