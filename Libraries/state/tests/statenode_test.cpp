#include "testsupport/logcapture.h"
#include "statetestsupport.h"

#include "state/translators/childlisttranslator.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/files/statedeserializer.h"
#include "state/statenode.h"
#include "state/translators/stringtranslator.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

using namespace statetest;

namespace
{

// A state node that records what it is told and what it is asked to do.
class RecordingNode : public RefcountedStateNode
{
public:
    using RefcountedStateNode::RefcountedStateNode;

    void translatorChanged(Property* property, Translator*) override
    {
        events.push_back("translator " + property->path());
    }
    void stateChanged(Property* property) override
    {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back("state " + property->path());
        threads.push_back(std::this_thread::get_id());
    }
    void resetNode() override
    {
        resets.push_back(id());
        StateNode::resetNode();
    }

    std::vector<std::string> takeEvents()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> taken;
        taken.swap(events);
        return taken;
    }

    std::mutex lock;
    std::vector<std::string> events;
    std::vector<std::thread::id> threads;
    static inline std::vector<std::string> resets;
};

ulvo::refptr<RecordingNode> makeNode(ulvo::INode* parent, const std::string& id, StateMap* map)
{
    return ulvo::refptr<RecordingNode>(new RecordingNode(parent, id, map, true));
}

QStringList childNames(StateMap* map, const std::string& nodePath)
{
    const ulvo::refptr<Property> children = map->findProperty(nodePath + "/children");
    std::vector<CLTUtils::Entry> entries;
    if (!children || !CLTUtils::entries(children->state(), entries))
        return { QStringLiteral("<no list>") };
    QStringList names;
    for (const CLTUtils::Entry& entry : entries)
        names.append(QString::fromUtf8(entry.name) + (entry.type[0] ? QStringLiteral(":") + entry.type : QString()));
    return names;
}

QString textAt(StateMap* map, const std::string& path)
{
    const ulvo::refptr<Property> property = map->findProperty(path);
    return property ? StringTranslator::stringFromState(property->state()) : QStringLiteral("<missing>");
}

// A loaded document reduced to what the node needs from it: stored values by
// path, and a record of the node restores it was asked for.
class StoredValues : public StateDeSerializer
{
public:
    explicit StoredValues(StateMap* map)
        : m_map(map)
    {
    }

    bool restoreOnRegistration(const QString& path, const State& state) override
    {
        asked.push_back(path.toStdString());
        const auto it = values.find(path.toStdString());
        if (it == values.end() || it->second.type() != state.type())
            return false;
        m_map->getProperty(it->first)->replace(it->second, true);
        return true;
    }
    bool restoreNode(StateNode* node, bool recursive, StateNodeProgressHandler* handler, bool force) override
    {
        restores.push_back({ node, recursive, handler, force, node->isRestoring() });
        return node != nullptr;
    }

    struct Restore {
        StateNode* node;
        bool recursive;
        StateNodeProgressHandler* handler;
        bool force;
        bool restoringFlag;
    };
    std::map<std::string, State> values;
    std::vector<std::string> asked;
    std::vector<Restore> restores;

private:
    StateMap* m_map;
};

// Type 900: a controller value (one float) with a default of 0.5.
class TestControllerTranslator : public Translator, public ExternalControllerTranslator
{
public:
    static constexpr int kStateType = 900;
    using Translator::Translator;

    static State make(float v) { return State(kStateType, &v, 4); }

    void setValue(float v, unsigned int, unsigned int) override { sendStateReplace(make(v)); }
    float value() const override
    {
        float v = 0.0f;
        propertyState().read(0, v);
        return v;
    }
    void setValueToDefault() override { setValue(0.5f, 0, 0); }
    QString getType() const override { return QStringLiteral("ContinuousValue"); }
    QString getText() override { return QString::number(value()); }
    bool flashing() const override { return false; }
    void setFlashing(bool) override { }
    void setEditable(bool) override { }
    void setShowSoft(bool) override { }
    void setSoftValue(float) override { }
    float unnormalized() const override { return value(); }
    void toJson(QJsonObject&, State) override { }
    void fromJson(QJsonObject) override { }
};

class TestFactory : public TranslatorFactory
{
public:
    Translator* createTranslator(Property* property, int type) override
    {
        if (type == TestControllerTranslator::kStateType)
            return new TestControllerTranslator(property);
        return TranslatorFactory::createTranslator(property, type);
    }
};

struct StateNodeTest : ::testing::Test {
    StateNodeTest() { RecordingNode::resets.clear(); }

    ulvo::refptr<StateMap> map = [] {
        ulvo::refptr<StateMap> created(new StateMap(new TestFactory, nullptr, true));
        created->captureIdleThreadId();
        return created;
    }();
    ulvo::refptr<RecordingNode> engine = makeNode(nullptr, "Engine", map.get());
};

} // namespace

TEST_F(StateNodeTest, PathsComposeFromTheTree)
{
    ulvo::refptr<RecordingNode> deck = makeNode(engine.get(), "Deck1", map.get());
    ulvo::refptr<RecordingNode> grouping = makeNode(deck.get(), "", map.get());
    EXPECT_EQ(engine->path(), "/Engine");
    EXPECT_EQ(deck->path(), "/Engine/Deck1");
    EXPECT_EQ(deck->absolutePropertyPath("Play"), "/Engine/Deck1/Play");
    EXPECT_EQ(deck->absolutePropertyPath(""), "/Engine/Deck1");
    EXPECT_EQ(grouping->path(), "/Engine/Deck1");
    EXPECT_EQ(deck->getProperty("Play")->path(), "/Engine/Deck1/Play");
    EXPECT_EQ(deck->getProperty("")->path(), "/Engine/Deck1/");
}

TEST_F(StateNodeTest, ChildNodeGetsAnEmptyListAndJoinsItsParentsList)
{
    ulvo::refptr<RecordingNode> x = makeNode(engine.get(), "X", map.get());
    const ulvo::refptr<Property> children = map->findProperty("/Engine/X/children");
    ASSERT_TRUE(children);
    EXPECT_TRUE(children->state().sameValueAs(ChildListTranslator::createInitialState()));
    EXPECT_EQ(childNames(map.get(), "/Engine"), (QStringList { "X:Node" }));
    EXPECT_EQ(engine->firstChildNode("X"), x.get());
    EXPECT_EQ(x->parentNode(), engine.get());

    // A node built from a definition is added to its parent too.
    ulvo::refptr<StateNode> y(new RefcountedStateNode(StateNodeDefinition { engine.get(), map.get(), "Y" }));
    EXPECT_EQ(childNames(map.get(), "/Engine"), (QStringList { "X:Node", "Y:Node" }));

    // An existing list is kept when the node binds to it again.
    x->registerProperty("Gain", text("g"), StateNode::Listed);
    x->setStateMap(map.get());
    EXPECT_EQ(childNames(map.get(), "/Engine/X"), (QStringList { "Gain" }));
}

TEST_F(StateNodeTest, RegisteringAnObservedListedProperty)
{
    ulvo::refptr<RecordingNode> x = makeNode(engine.get(), "X", map.get());
    const ulvo::refptr<Property> gain
        = x->registerProperty("Gain", text("initial"), StateNode::Observe | StateNode::Listed);
    ASSERT_TRUE(gain);
    EXPECT_EQ(gain->path(), "/Engine/X/Gain");
    EXPECT_EQ(textAt(map.get(), "/Engine/X/Gain"), "initial");
    EXPECT_EQ(x->takeEvents(), (std::vector<std::string> { "translator /Engine/X/Gain", "state /Engine/X/Gain" }));

    EXPECT_EQ(x->registerProperty("Gain", text("again"), StateNode::Observe | StateNode::Listed), gain);
    EXPECT_EQ(childNames(map.get(), "/Engine/X"), (QStringList { "Gain" }));
    EXPECT_EQ(x->listedProperties().size(), 1u);

    gain->replace(text("changed"), false);
    EXPECT_EQ(x->takeEvents(), (std::vector<std::string> { "state /Engine/X/Gain" }));
}

TEST_F(StateNodeTest, RegistrationOptions)
{
    const struct {
        const char* name;
        int options;
        bool observed, listed, notifyInIdle, input, output;
    } cases[] = {
        { "Plain", 0, false, false, false, false, false },
        { "Observed", StateNode::Observe, true, false, false, false, false },
        { "Listed", StateNode::Listed, false, true, false, false, false },
        { "Idle", StateNode::NotifyInIdle, false, false, true, false, false },
        { "In", StateNode::AssignableInput, false, false, false, true, false },
        { "Out", StateNode::AssignableOutput, false, false, false, false, true },
        { "All", 1 | 2 | 4 | 8 | 16 | 32, true, true, true, true, true },
    };
    for (const auto& c : cases) {
        engine->takeEvents();
        const ulvo::refptr<Property> property = engine->registerProperty(c.name, text("v"), c.options);
        ASSERT_TRUE(property) << c.name;
        EXPECT_EQ(!engine->takeEvents().empty(), c.observed) << c.name;
        const auto listed = engine->listedProperties();
        EXPECT_EQ(std::find(listed.begin(), listed.end(), property) != listed.end(), c.listed) << c.name;
        EXPECT_EQ(childNames(map.get(), "/Engine").contains(c.name), c.listed) << c.name;
        EXPECT_EQ(property->notifyInIdle(), c.notifyInIdle) << c.name;
        EXPECT_EQ(property->isUserAssignableAsInput(), c.input) << c.name;
        EXPECT_EQ(property->isUserAssignableAsOutput(), c.output) << c.name;
    }
    EXPECT_EQ(childNames(map.get(), "/Engine"), (QStringList { "Listed", "All" }));
}

TEST_F(StateNodeTest, FlagOverloadFoldsIntoOptions)
{
    const ulvo::refptr<Property> property = engine->registerProperty("Flags", text("v"), true, false, true, true);
    EXPECT_EQ(engine->takeEvents().size(), 2u);
    EXPECT_TRUE(property->notifyInIdle());
    EXPECT_EQ(childNames(map.get(), "/Engine"), (QStringList { "Flags" }));
    EXPECT_FALSE(property->isUserAssignableAsInput());
}

TEST_F(StateNodeTest, ExistingValuesAndForce)
{
    // Existing values of the same type: only listed, unforced registrations keep them.
    const struct {
        const char* name;
        int options;
        const char* expected;
    } cases[] = {
        { "Unlisted", 0, "initial" },
        { "Listed", StateNode::Listed, "existing" },
        { "ListedForced", StateNode::Listed | StateNode::Force, "initial" },
    };
    for (const auto& c : cases) {
        map->registerProperty(std::string("/Engine/") + c.name, text("existing"), true);
        engine->registerProperty(c.name, text("initial"), c.options);
        EXPECT_EQ(textAt(map.get(), std::string("/Engine/") + c.name), c.expected) << c.name;
    }
}

TEST_F(StateNodeTest, AReaderOfOneThreadRestoresOnlyThatThreadsRegistrations)
{
    ulvo::refptr<StoredValues> stored(new StoredValues(map.get()));
    for (const char* name : { "Here", "Elsewhere" })
        stored->values[std::string("/Engine/") + name] = text("stored");
    map->setThreadStateDeSerializer(stored.get());
    std::thread other([this] { engine->registerProperty("Elsewhere", text("initial"), StateNode::Listed); });
    other.join();
    engine->registerProperty("Here", text("initial"), StateNode::Listed);
    map->setThreadStateDeSerializer(nullptr);

    EXPECT_EQ(textAt(map.get(), "/Engine/Here"), "stored");
    // Registered off the idle thread, its state waits for the idle tick: only
    // that nothing was restored into it tells here.
    EXPECT_FALSE(map->getProperty("/Engine/Elsewhere")->state().sameValueAs(text("stored")));
    EXPECT_EQ(stored->asked, (std::vector<std::string> { "/Engine/Here" }));
}

TEST_F(StateNodeTest, AReaderOfOneThreadRestoresOnlyThatThreadsNodes)
{
    ulvo::refptr<StoredValues> stored(new StoredValues(map.get()));
    ulvo::refptr<RecordingNode> x = makeNode(engine.get(), "X", map.get());
    map->setThreadStateDeSerializer(stored.get());
    bool restoredElsewhere = true;
    std::thread other([&] { restoredElsewhere = x->restoreFromState(true, nullptr); });
    other.join();
    EXPECT_FALSE(restoredElsewhere);
    EXPECT_TRUE(stored->restores.empty());

    EXPECT_TRUE(x->restoreFromState(true, nullptr));
    map->setThreadStateDeSerializer(nullptr);
    ASSERT_EQ(stored->restores.size(), 1u);
    EXPECT_EQ(stored->restores[0].node, x.get());
    EXPECT_FALSE(x->restoreFromState(true, nullptr));
}

TEST_F(StateNodeTest, StoredValuesComeBackOnlyForListedUnforcedProperties)
{
    ulvo::refptr<StoredValues> stored(new StoredValues(map.get()));
    for (const char* name : { "Unlisted", "Listed", "ListedForced" })
        stored->values[std::string("/Engine/") + name] = text("stored");
    map->setStateDeSerializer(stored.get());
    engine->registerProperty("Unlisted", text("initial"), StateNode::Observe);
    engine->registerProperty("Listed", text("initial"), StateNode::Observe | StateNode::Listed);
    engine->registerProperty("ListedForced", text("initial"), StateNode::Listed | StateNode::Force);
    map->setStateDeSerializer(nullptr);

    EXPECT_EQ(textAt(map.get(), "/Engine/Unlisted"), "initial");
    EXPECT_EQ(textAt(map.get(), "/Engine/Listed"), "stored");
    EXPECT_EQ(textAt(map.get(), "/Engine/ListedForced"), "initial");
    EXPECT_EQ(stored->asked, (std::vector<std::string> { "/Engine/Listed" }));
}

TEST_F(StateNodeTest, WithoutAMapNothingIsRegistered)
{
    ulvo::refptr<RecordingNode> loose = makeNode(nullptr, "Loose", nullptr);
    EXPECT_FALSE(loose->registerProperty("A", text("a"), StateNode::Listed | StateNode::Observe));
    EXPECT_FALSE(loose->getProperty("A"));
    EXPECT_FALSE(loose->childrenProperty());
    EXPECT_TRUE(loose->listedProperties().empty());
    EXPECT_FALSE(loose->restoreFromState(true, nullptr));
    EXPECT_FALSE(loose->restorePropertyState("/Loose/A"));

    // Children are still tracked as nodes.
    ulvo::refptr<RecordingNode> child = makeNode(loose.get(), "C", nullptr);
    EXPECT_EQ(loose->firstChildNode("C"), child.get());
    loose->removeProperty("A");
    loose->cleanForDestruction(true);
    EXPECT_FALSE(map->propertyExists("/Loose/children"));
}

TEST_F(StateNodeTest, DuplicateChildIdIsRefused)
{
    ulvo::refptr<RecordingNode> first = makeNode(engine.get(), "Deck", map.get());
    {
        LogCapture log;
        ulvo::refptr<RecordingNode> second = makeNode(engine.get(), "Deck", map.get());
        EXPECT_TRUE(log.contains("ulvo.statemap: virtual void StateNode::addChildNode(ulvo::INode *, std::string, int) "
                                 "Node Deck already is a Child of Engine"));
        EXPECT_EQ(engine->childNodes(""), (std::list<ulvo::INode*> { first.get() }));
        // The refused node going away leaves the first one listed.
    }
    EXPECT_EQ(childNames(map.get(), "/Engine"), (QStringList { "Deck:Node" }));
    EXPECT_EQ(engine->childNodes(""), (std::list<ulvo::INode*> { first.get() }));

    LogCapture quietLog;
    ulvo::refptr<RecordingNode> third(new RecordingNode(engine.get(), "Deck", map.get(), false));
    engine->addChildNode(third.get(), 1);
    engine->addChildNode(third.get(), "Other", 1);
    EXPECT_TRUE(quietLog.captured().isEmpty());
    EXPECT_EQ(engine->childNodes(""), (std::list<ulvo::INode*> { first.get() }));
}

TEST_F(StateNodeTest, ChildTypesAndRemoval)
{
    ulvo::refptr<RecordingNode> fx(new RecordingNode(engine.get(), "Fx", map.get(), false));
    engine->addChildNode(fx.get(), "EffectUnit", 0);
    ulvo::refptr<RecordingNode> deck = makeNode(engine.get(), "Deck", map.get());
    engine->registerProperty("Volume", text("v"), StateNode::Listed);
    EXPECT_EQ(childNames(map.get(), "/Engine"), (QStringList { "Fx:EffectUnit", "Deck:Node", "Volume" }));

    engine->removeChild(fx.get());
    engine->removeChild(nullptr);
    EXPECT_EQ(fx->parentNode(), nullptr);
    EXPECT_EQ(childNames(map.get(), "/Engine"), (QStringList { "Deck:Node", "Volume" }));

    engine->removeProperty("Volume");
    EXPECT_EQ(childNames(map.get(), "/Engine"), (QStringList { "Deck:Node" }));
    EXPECT_TRUE(engine->listedProperties().empty());
    EXPECT_EQ(textAt(map.get(), "/Engine/Volume"), "v");

    // A destroyed child leaves its parent's list.
    deck.reset();
    EXPECT_EQ(childNames(map.get(), "/Engine"), QStringList());
    EXPECT_TRUE(engine->childNodes("").empty());
}

TEST_F(StateNodeTest, RemovingManyPropertiesAtOnce)
{
    ulvo::refptr<RecordingNode> deck = makeNode(engine.get(), "Deck", map.get());
    for (const char* name : { "A", "B", "C", "D" })
        deck->registerProperty(name, text(name), StateNode::Listed);
    ulvo::refptr<ChangeCounter> changes(new ChangeCounter);
    deck->childrenProperty()->addObserver(changes.get());
    changes->changes = 0;
    deck->removeProperties({ "B", "D", "Unknown" });
    EXPECT_EQ(changes->changes, 1);
    EXPECT_EQ(childNames(map.get(), "/Engine/Deck"), (QStringList { "A", "C" }));
    ASSERT_EQ(deck->listedProperties().size(), 2u);
    EXPECT_EQ(deck->listedProperties()[1]->path(), "/Engine/Deck/C");
    EXPECT_EQ(textAt(map.get(), "/Engine/Deck/B"), "B"); // the property stays in the map
    deck->removeProperties({});
    deck->removeProperties({ "Unknown" });
    EXPECT_EQ(changes->changes, 1);
}

TEST_F(StateNodeTest, ReAnnouncing)
{
    ulvo::refptr<RecordingNode> deck = makeNode(engine.get(), "Deck", map.get());
    ulvo::refptr<RecordingObserver> other(new RecordingObserver);
    engine->registerProperty("A", text("a"), StateNode::Listed);
    engine->registerProperty("Hidden", text("h"), StateNode::Observe);
    const ulvo::refptr<Property> b = engine->registerProperty("B", text("b"), StateNode::Listed | StateNode::Observe);
    const ulvo::refptr<Property> play
        = deck->registerProperty("Play", text("p"), StateNode::Listed | StateNode::Observe);
    b->addObserver(other.get());
    engine->takeEvents();
    deck->takeEvents();
    other->clear();

    // Only to the node: every listed property, observed or not.
    engine->forceStateChanged(false);
    EXPECT_EQ(engine->takeEvents(), (std::vector<std::string> { "state /Engine/A", "state /Engine/B" }));
    EXPECT_EQ(other->count("state"), 0);

    engine->forceStateChanged(true);
    EXPECT_EQ(engine->takeEvents(), (std::vector<std::string> { "state /Engine/B" }));
    EXPECT_EQ(other->count("state"), 1);

    engine->forceRecursiveStateChanged();
    EXPECT_EQ(engine->takeEvents(), (std::vector<std::string> { "state /Engine/B" }));
    EXPECT_EQ(deck->takeEvents(), (std::vector<std::string> { "state /Engine/Deck/Play" }));
    EXPECT_EQ(other->count("state"), 2);
}

TEST_F(StateNodeTest, ResetGoesDownTheTreeInChildOrder)
{
    ulvo::refptr<RecordingNode> a = makeNode(engine.get(), "A", map.get());
    ulvo::refptr<RecordingNode> b = makeNode(engine.get(), "B", map.get());
    ulvo::refptr<RecordingNode> a1 = makeNode(a.get(), "A1", map.get());
    engine->resetNode();
    EXPECT_EQ(RecordingNode::resets, (std::vector<std::string> { "Engine", "A", "A1", "B" }));
}

TEST_F(StateNodeTest, SetToDefaultResetsControllersAndOptionallyTexts)
{
    ulvo::refptr<RecordingNode> deck = makeNode(engine.get(), "Deck", map.get());
    const ulvo::refptr<Property> gain
        = engine->registerProperty("Gain", TestControllerTranslator::make(0.9f), StateNode::Listed);
    const ulvo::refptr<Property> title = deck->registerProperty("Title", text("Song"), StateNode::Listed);
    const ulvo::refptr<Property> pitch
        = deck->registerProperty("Pitch", TestControllerTranslator::make(0.1f), StateNode::Listed);
    const ulvo::refptr<Property> unlisted = deck->registerProperty("Note", text("keep"), 0);
    auto valueOf = [](const ulvo::refptr<Property>& p) {
        float v = -1.0f;
        p->state().read(0, v);
        return v;
    };

    engine->setToDefaultIfPossible(false);
    EXPECT_FLOAT_EQ(valueOf(gain), 0.5f);
    EXPECT_FLOAT_EQ(valueOf(pitch), 0.5f);
    EXPECT_EQ(textAt(map.get(), "/Engine/Deck/Title"), "Song");

    engine->setToDefaultIfPossible(true);
    EXPECT_EQ(textAt(map.get(), "/Engine/Deck/Title"), "");
    EXPECT_EQ(textAt(map.get(), "/Engine/Deck/Note"), "keep");
}

TEST_F(StateNodeTest, CleaningASubtreeTakesItApart)
{
    ulvo::refptr<RecordingNode> deck = makeNode(engine.get(), "Deck", map.get());
    ulvo::refptr<RecordingNode> fx = makeNode(deck.get(), "Fx", map.get());
    ulvo::refptr<RecordingNode> other = makeNode(engine.get(), "Other", map.get());
    deck->registerProperty("Play", text("p"), StateNode::Listed | StateNode::Observe);
    fx->registerProperty("Mix", text("m"), StateNode::Listed);

    deck->cleanForDestruction(true);
    for (RecordingNode* node : { deck.get(), fx.get() }) {
        EXPECT_TRUE(node->isCleaned()) << node->id();
        EXPECT_EQ(node->parentNode(), nullptr) << node->id();
        EXPECT_TRUE(node->childNodes("").empty()) << node->id();
        EXPECT_FALSE(node->childrenProperty()) << node->id();
        EXPECT_TRUE(node->listedProperties().empty()) << node->id();
    }
    EXPECT_EQ(childNames(map.get(), "/Engine/Deck"), QStringList());
    EXPECT_EQ(childNames(map.get(), "/Engine/Deck/Fx"), QStringList());
    EXPECT_EQ(childNames(map.get(), "/Engine"), (QStringList { "Other:Node" }));
    EXPECT_EQ(textAt(map.get(), "/Engine/Deck/Play"), "p");
    EXPECT_EQ(textAt(map.get(), "/Engine/Deck/Fx/Mix"), "m");

    // A second call does nothing, even after the node was bound again
    // (now a top node of its own).
    deck->setStateMap(map.get());
    deck->registerProperty("Late", text("l"), StateNode::Listed);
    deck->cleanForDestruction(true);
    EXPECT_EQ(childNames(map.get(), "/Deck"), (QStringList { "Late" }));
}

TEST_F(StateNodeTest, CleaningWithoutRecursionLeavesTheChildrenWhole)
{
    ulvo::refptr<RecordingNode> deck = makeNode(engine.get(), "Deck", map.get());
    ulvo::refptr<RecordingNode> fx = makeNode(deck.get(), "Fx", map.get());
    fx->registerProperty("Mix", text("m"), StateNode::Listed);
    deck->cleanForDestruction(false);
    EXPECT_EQ(fx->parentNode(), nullptr);
    EXPECT_FALSE(fx->isCleaned());
    EXPECT_EQ(childNames(map.get(), "/Engine/Deck/Fx"), (QStringList { "Mix" }));
}

TEST_F(StateNodeTest, CleaningANodeWithoutIdTakesOnlyItsOwnNamesFromItsParentsList)
{
    ulvo::refptr<RecordingNode> deck = makeNode(engine.get(), "Deck", map.get());
    ulvo::refptr<RecordingNode> fader(new RecordingNode(deck.get(), "", map.get(), false));
    deck->registerProperty("Play", text("p"), StateNode::Listed);
    ulvo::refptr<RecordingNode> fx = makeNode(deck.get(), "Fx", map.get());
    fader->registerProperty("Speed", text("s"), StateNode::Listed);
    EXPECT_EQ(childNames(map.get(), "/Engine/Deck"), (QStringList { "Play", "Fx:Node", "Speed" }));

    fader->cleanForDestruction(false);
    EXPECT_EQ(childNames(map.get(), "/Engine/Deck"), (QStringList { "Play", "Fx:Node" }));
    EXPECT_EQ(deck->childrenProperty(), map->findProperty("/Engine/Deck/children"));
    fader.reset();
    EXPECT_EQ(childNames(map.get(), "/Engine/Deck"), (QStringList { "Play", "Fx:Node" }));
}

TEST_F(StateNodeTest, RestoreGoesThroughTheAttachedDeserializer)
{
    StateNodeProgressHandler* handler = nullptr;
    EXPECT_FALSE(engine->restoreFromState(true, handler));

    ulvo::refptr<StoredValues> stored(new StoredValues(map.get()));
    map->setStateDeSerializer(stored.get());
    struct Progress : StateNode::ProgressHandler {
        void progress(const QString&, float) override { }
    } progress;
    EXPECT_TRUE(engine->restoreFromState(true, &progress));
    EXPECT_FALSE(engine->isRestoring());
    ASSERT_EQ(stored->restores.size(), 1u);
    EXPECT_EQ(stored->restores[0].node, engine.get());
    EXPECT_TRUE(stored->restores[0].recursive);
    EXPECT_EQ(stored->restores[0].handler, &progress);
    EXPECT_FALSE(stored->restores[0].force);
    EXPECT_TRUE(stored->restores[0].restoringFlag);

    // A single property is handed to the same deserializer with its current state.
    engine->registerProperty("Name", text("now"), 0);
    stored->values["/Engine/Name"] = text("saved");
    EXPECT_TRUE(engine->restorePropertyState("/Engine/Name"));
    EXPECT_EQ(textAt(map.get(), "/Engine/Name"), "saved");
    EXPECT_FALSE(engine->restorePropertyState("/Engine/Unknown"));
    map->setStateDeSerializer(nullptr);
}

TEST_F(StateNodeTest, NotifyInIdleDefersOffThreadChangesToTheIdleTick)
{
    ulvo::refptr<StateMap> deferring = makeDeferringMap();
    ulvo::refptr<RecordingNode> node = makeNode(nullptr, "GUI", deferring.get());
    const ulvo::refptr<Property> level
        = node->registerProperty("Level", text("0"), StateNode::Observe | StateNode::NotifyInIdle);
    node->takeEvents();
    node->threads.clear();

    std::thread changer([&] { deferring->sendStateReplace(level.get(), text("1")); });
    changer.join();
    EXPECT_TRUE(node->takeEvents().empty());
    deferring->sendQueuedStateChanges();
    EXPECT_EQ(node->takeEvents(), (std::vector<std::string> { "state /GUI/Level" }));
    ASSERT_EQ(node->threads.size(), 1u);
    EXPECT_EQ(node->threads[0], std::this_thread::get_id());
}

TEST_F(StateNodeTest, ReleasedNodeLeavesTheTreeAndStopsObserving)
{
    ulvo::refptr<RecordingNode> deck = makeNode(engine.get(), "Deck", map.get());
    const ulvo::refptr<Property> play
        = deck->registerProperty("Play", text("p"), StateNode::Observe | StateNode::Listed);
    ulvo::refptr<RecordingNode> fx = makeNode(deck.get(), "Fx", map.get());
    deck.reset();
    EXPECT_TRUE(engine->childNodes("").empty());
    EXPECT_EQ(childNames(map.get(), "/Engine"), QStringList());
    EXPECT_EQ(fx->parentNode(), nullptr);
    play->replace(text("after"), false); // nobody left to tell
    EXPECT_EQ(textAt(map.get(), "/Engine/Deck/Play"), "after");
}

TEST(StateNodeBatch, RegisteringSeveralAtOnceShowsWhatOneAtATimeShows)
{
    // Two maps, one filled one property at a time and one in a batch: peers
    // get the same messages in the same order, and the values, observers and
    // lists come out alike. One path exists already, one is listed and stored.
    const std::vector<StateNode::PropertyDefinition> definitions {
        { "Title", text("title"), 0 },
        { "Existing", text("initial"), StateNode::Listed },
        { "Watched", text("watched"), StateNode::Observe },
        { "Kept", text("initial"), StateNode::Listed | StateNode::NotifyInIdle },
    };
    struct Side {
        CapturingWriter writer;
        ulvo::refptr<StateMap> map = makeMap(&writer);
        ulvo::refptr<RecordingNode> node;
    };
    Side single;
    Side batch;
    for (Side* side : { &single, &batch }) {
        side->map->registerProperty("/Deck/Existing", text("existing"), true);
        side->node = makeNode(nullptr, "Deck", side->map.get());
        side->writer.messages.clear();
    }
    std::vector<ulvo::refptr<Property>> one;
    for (const StateNode::PropertyDefinition& definition : definitions)
        one.push_back(single.node->registerProperty(definition.name, definition.initial, definition.options));
    const std::vector<ulvo::refptr<Property>> many = batch.node->registerProperties(definitions);

    EXPECT_EQ(batch.writer.messages, single.writer.messages);
    EXPECT_FALSE(batch.writer.messages.empty());
    ASSERT_EQ(many.size(), definitions.size());
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        EXPECT_EQ(many[i]->path(), one[i]->path());
        EXPECT_TRUE(many[i]->state().sameValueAs(one[i]->state())) << one[i]->path();
        EXPECT_EQ(many[i]->notifyInIdle(), one[i]->notifyInIdle());
        EXPECT_EQ(batch.map->findProperty(one[i]->path()), many[i]);
    }
    EXPECT_EQ(textAt(batch.map.get(), "/Deck/Existing"), "existing");
    EXPECT_EQ(childNames(batch.map.get(), "/Deck"), childNames(single.map.get(), "/Deck"));
    EXPECT_EQ(batch.node->takeEvents(), single.node->takeEvents());
    EXPECT_EQ(batch.node->listedProperties().size(), 2u);

    ulvo::refptr<RecordingNode> loose = makeNode(nullptr, "Loose", nullptr);
    EXPECT_TRUE(loose->registerProperties(definitions).empty());
}

TEST(StateNodeBatch, PathsDieTogether)
{
    ulvo::refptr<StateMap> map = makeMap();
    const ulvo::refptr<Property> held = map->registerProperty("/Jobs/Job_1/Name", text("a"), true);
    map->registerProperty("/Jobs/Job_1/Icon", text("b"), true);
    map->registerProperty("/Jobs/Job_2/Name", text("c"), true);
    map->sendStatesDying({ "/Jobs/Job_1/Name", "/Jobs/Job_1/Icon", "/Not/There" });
    EXPECT_FALSE(map->propertyExists("/Jobs/Job_1/Name"));
    EXPECT_FALSE(map->propertyExists("/Jobs/Job_1/Icon"));
    EXPECT_TRUE(map->propertyExists("/Jobs/Job_2/Name"));
    // A property someone holds outlives its path.
    EXPECT_EQ(StringTranslator::stringFromState(held->state()), "a");
}
