#include "testsupport/logcapture.h"
#include "statetestsupport.h"

#include "state/translators/childlisttranslator.h"

#include <QLoggingCategory>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstring>

using namespace statetest;

namespace
{

QByteArray bytesOf(const State& state)
{
    return QByteArray(state.data(), state.size());
}

// Little-endian int32 as bytes.
QByteArray i32(std::int32_t value)
{
    return QByteArray(reinterpret_cast<const char*>(&value), 4);
}

QByteArray entry(const QByteArray& name, const QByteArray& type)
{
    QByteArray bytes = i32(name.size()) + name + i32(type.size()) + type;
    return bytes;
}

State listState(std::int32_t count, const QByteArray& body)
{
    const QByteArray bytes = i32(count) + body;
    return State(ChildListTranslator::kStateType, bytes.constData(), bytes.size());
}

struct ChildListTest : ::testing::Test {
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property
        = map->registerProperty("/Engine/X/children", ChildListTranslator::createInitialState(), true);

    ChildListTranslator* list() const { return dynamic_cast<ChildListTranslator*>(property->translator().get()); }
    void setNames(const QStringList& names)
    {
        property->replace(ChildListTranslator::createInitialState(names), false);
    }
};

} // namespace

TEST(ChildListLayout, InitialStateFromNames)
{
    const State state = ChildListTranslator::createInitialState(QStringList { "a", "bc" });
    EXPECT_EQ(state.type(), 6);
    ASSERT_EQ(state.size(), 33);
    const QByteArray expected
        = i32(2) + entry(QByteArray("a", 2), QByteArray(4, '\0')) + entry(QByteArray("bc", 3), QByteArray(4, '\0'));
    EXPECT_EQ(bytesOf(state), expected);
    EXPECT_STREQ(CLTUtils::childAt(1, state), "bc");
    EXPECT_STREQ(CLTUtils::childTypeAt(0, state), "");
    EXPECT_EQ(CLTUtils::childAt(2, state), nullptr);

    const State empty = ChildListTranslator::createInitialState();
    EXPECT_EQ(bytesOf(empty), i32(0));
    EXPECT_EQ(CLTUtils::childAt(0, empty), nullptr);
    EXPECT_EQ(CLTUtils::childAt(0, State(6, 0)), nullptr);
}

TEST(ChildListLayout, AddModificationPutsBothLengthsFirst)
{
    EXPECT_EQ(
        bytesOf(CLTUtils::makeAddChild("ab", "Node")), i32(3) + i32(5) + QByteArray("ab", 3) + QByteArray("Node", 5));
    EXPECT_EQ(bytesOf(CLTUtils::makeAddChild("x", nullptr)), i32(2) + i32(0) + QByteArray("x", 2));
    EXPECT_EQ(CLTUtils::makeAddChild("x", nullptr).type(), 1044);
}

TEST(ChildListLayout, BuilderWritesWholeListsAndKeepsEntriesByteForByte)
{
    CLTUtils::ListBuilder builder;
    builder.add("a", "Node");
    builder.add("b", nullptr);
    const State source = ChildListTranslator::createInitialState(QStringList { "c" });
    std::vector<CLTUtils::Entry> entries;
    ASSERT_TRUE(CLTUtils::entries(source, entries));
    builder.keep(entries[0]);
    EXPECT_EQ(builder.count(), 3);
    const QByteArray expected = i32(3) + entry(QByteArray("a", 2), QByteArray("Node", 5))
        + entry(QByteArray("b", 2), "") + entry(QByteArray("c", 2), QByteArray(4, '\0'));
    EXPECT_EQ(builder.size(), expected.size());
    EXPECT_TRUE(builder.fits());
    EXPECT_EQ(bytesOf(builder.state()), expected);
    EXPECT_EQ(bytesOf(CLTUtils::ListBuilder().state()), i32(0));

    // Past the largest state the builder gives no list.
    CLTUtils::ListBuilder big;
    const std::string name(60000, 'x');
    for (int i = 0; i < 18; ++i)
        big.add((name + std::to_string(i)).c_str(), nullptr);
    EXPECT_FALSE(big.fits());
    EXPECT_TRUE(big.state().isEmpty());
}

TEST(ChildListLayout, NextWalksEntriesWithinBounds)
{
    const State state
        = listState(2, entry(QByteArray("a", 2), QByteArray()) + entry(QByteArray("b", 2), QByteArray("T", 2)));
    const char* cursor = state.data() + 4;
    const char* end = state.data() + state.size();
    EXPECT_STREQ(CLTUtils::next(cursor, end), "a");
    EXPECT_STREQ(CLTUtils::next(cursor, end), "b");
    EXPECT_EQ(cursor, end);
    EXPECT_EQ(CLTUtils::next(cursor, end), nullptr);
    EXPECT_EQ(cursor, end);
}

TEST(ChildListLayout, UnreadableListsReadAsWrongType)
{
    const QByteArray good = entry(QByteArray("a", 2), QByteArray());
    const struct {
        const char* what;
        State state;
    } cases[] = {
        { "count beyond the bytes", listState(2, good) },
        { "negative count", listState(-1, QByteArray()) },
        { "negative name length", listState(1, i32(-4) + i32(0)) },
        { "name length past the end", listState(1, i32(100) + QByteArray("a", 2)) },
        { "type length past the end", listState(1, i32(2) + QByteArray("a", 2) + i32(9)) },
        { "name without its zero", listState(1, i32(1) + QByteArray("a") + i32(0)) },
        { "type without its zero", listState(1, i32(2) + QByteArray("a", 2) + i32(1) + QByteArray("T")) },
        { "bytes left over", listState(1, good + QByteArray("zz")) },
        { "count cut short", State(6, "\1\0", 2) },
    };
    ulvo::refptr<StateMap> map = makeMap();
    for (const auto& c : cases) {
        ulvo::refptr<Property> property = map->registerProperty(std::string("/Bad/") + c.what, c.state, true);
        auto* list = dynamic_cast<ChildListTranslator*>(property->translator().get());
        ASSERT_NE(list, nullptr) << c.what;
        std::vector<CLTUtils::Entry> entries;
        EXPECT_FALSE(CLTUtils::entries(c.state, entries)) << c.what;
        EXPECT_EQ(list->numChildren(), -1) << c.what;
        EXPECT_EQ(list->childAt(0), QString("")) << c.what;
        EXPECT_FALSE(list->childAt(0).isNull()) << c.what;
        EXPECT_FALSE(list->hasChild("a")) << c.what;
        // Adding to an unreadable list leaves it as it is.
        list->addChild("b", nullptr);
        EXPECT_TRUE(property->state().sameValueAs(c.state)) << c.what;
    }
}

TEST_F(ChildListTest, FactoryGivesTypeSixAChildList)
{
    ASSERT_NE(list(), nullptr);
    EXPECT_EQ(list()->numChildren(), 0);
    // Lists are built by their owners; the factory has no default list.
    EXPECT_TRUE(map->createInitialState(6).isEmpty());
}

TEST_F(ChildListTest, AddAndReadEntries)
{
    QSignalSpy counts(list(), &ChildListTranslator::numChildrenChanged);
    QSignalSpy added(list(), &ChildListTranslator::childAdded);
    list()->addChild("Gain", nullptr);
    list()->addChild("Deck1", "Node");
    EXPECT_EQ(list()->numChildren(), 2);
    EXPECT_EQ(list()->childAt(0), "Gain");
    EXPECT_EQ(list()->childTypeAt(0), "");
    EXPECT_FALSE(list()->childTypeAt(0).isNull());
    EXPECT_EQ(list()->childAt(1), "Deck1");
    EXPECT_EQ(list()->childTypeAt(1), "Node");
    EXPECT_TRUE(list()->childAt(2).isNull());
    EXPECT_TRUE(list()->childTypeAt(-1).isNull());
    EXPECT_TRUE(list()->hasChild("Deck1"));
    EXPECT_FALSE(list()->hasChild("deck1"));
    EXPECT_FALSE(list()->hasChild(nullptr));

    // The entry without type has typeLength 0.
    const State state = property->state();
    EXPECT_EQ(bytesOf(state).mid(4, 4 + 5 + 4), i32(5) + QByteArray("Gain", 5) + i32(0));

    ASSERT_EQ(added.count(), 2);
    EXPECT_EQ(added[1][0].toString(), "Deck1");
    EXPECT_GE(counts.count(), 2); // once per add, plus the state-change notices

    EXPECT_EQ(list()->QObject::property("children").toStringList(), (QStringList { "Gain", "Deck1" }));
    EXPECT_EQ(list()->QObject::property("entries").toStringList(), (QStringList { "Gain", "Deck1" }));
    EXPECT_EQ(list()->QObject::property("numEntries").toInt(), 2);
}

TEST_F(ChildListTest, NonAsciiNamesKeepTheirBytes)
{
    const QString name = QString::fromUtf8("Kanal ä→ß 東");
    setNames({ name });
    const QByteArray utf8 = name.toUtf8();
    EXPECT_EQ(bytesOf(property->state()).mid(4, 4), i32(utf8.size() + 1));
    EXPECT_EQ(list()->childAt(0), name);
    EXPECT_TRUE(list()->hasChild(utf8.constData()));
}

TEST_F(ChildListTest, AddingToALengthZeroStateGivesOneEntry)
{
    property->replace(State(6, 0), false);
    EXPECT_EQ(list()->numChildren(), 0);
    list()->addChild("a", nullptr);
    EXPECT_EQ(list()->numChildren(), 1);
    EXPECT_EQ(list()->childAt(0), "a");
}

TEST_F(ChildListTest, SetChildrenReplacesTheListInOneChange)
{
    setNames({ "old" });
    ulvo::refptr<ChangeCounter> changes(new ChangeCounter);
    property->addObserver(changes.get());
    changes->changes = 0;
    CLTUtils::ListBuilder names;
    for (const char* name : { "a", "b", "c" })
        names.add(name, "Node");
    ASSERT_TRUE(list()->setChildren(names));
    EXPECT_EQ(changes->changes, 1);
    EXPECT_EQ(list()->children(), (QStringList { "a", "b", "c" }));
    EXPECT_EQ(list()->childTypeAt(2), "Node");

    CLTUtils::ListBuilder big;
    const std::string name(60000, 'x');
    for (int i = 0; i < 18; ++i)
        big.add((name + std::to_string(i)).c_str(), nullptr);
    EXPECT_FALSE(list()->setChildren(big));
    EXPECT_EQ(changes->changes, 1);
    EXPECT_EQ(list()->numChildren(), 3);
}

TEST_F(ChildListTest, RemoveByIndex)
{
    setNames({ "a", "b", "c" });
    QSignalSpy removed(list(), &ChildListTranslator::childRemoved);
    CapturingWriter writer;
    list()->removeChild(1);
    EXPECT_EQ(list()->children(), (QStringList { "a", "c" }));
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][0].toString(), "b");

    const State before = property->state();
    list()->removeChild(5);
    list()->removeChild(-1);
    EXPECT_TRUE(property->state().sameValueAs(before));
    EXPECT_EQ(removed.count(), 1);
}

TEST_F(ChildListTest, RepeatedNamesKeepTheFirstEntry)
{
    // Built from names.
    setNames({ "a", "b", "a", "c", "a" });
    EXPECT_EQ(list()->children(), (QStringList { "a", "b", "c" }));
    EXPECT_EQ(bytesOf(property->state()), bytesOf(ChildListTranslator::createInitialState({ "a", "b", "c" })));

    // Replaced by a peer: the first entry of a name, with its type, stays.
    const QByteArray body = entry(QByteArray("x", 2), QByteArray("One", 4)) + entry(QByteArray("y", 2), QByteArray())
        + entry(QByteArray("x", 2), QByteArray("Two", 4)) + entry(QByteArray("x\0z", 4), QByteArray());
    map->stateReplace("/Engine/X/children", listState(4, body));
    EXPECT_EQ(bytesOf(property->state()),
        bytesOf(
            listState(2, entry(QByteArray("x", 2), QByteArray("One", 4)) + entry(QByteArray("y", 2), QByteArray()))));

    // Added again: nothing changes.
    const State before = property->state();
    map->stateModify("/Engine/X/children", CLTUtils::makeAddChild("x", "Three"));
    list()->addChild("y", nullptr);
    EXPECT_TRUE(property->state().sameValueAs(before));
    EXPECT_EQ(list()->childTypeAt(0), "One");

    // A list of one name repeated 100000 times is one entry.
    QByteArray many;
    for (int i = 0; i < 100000; ++i)
        many += entry(QByteArray("n", 2), QByteArray());
    map->stateReplace("/Engine/X/children", listState(100000, many));
    EXPECT_EQ(list()->children(), (QStringList { "n" }));
}

TEST_F(ChildListTest, RemoveByName)
{
    setNames({ "a", "b", "c" });
    QSignalSpy removed(list(), &ChildListTranslator::childRemoved);
    list()->removeChild("a");
    EXPECT_EQ(list()->children(), (QStringList { "b", "c" }));
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).toString(), "a");

    list()->removeChild(QString("c"));
    EXPECT_EQ(list()->children(), (QStringList { "b" }));
    list()->removeChild("missing");
    EXPECT_EQ(list()->children(), (QStringList { "b" }));
}

TEST_F(ChildListTest, PeerModificationsAreChecked)
{
    setNames({ "a", "b", "c" });
    const State before = property->state();
    const std::int32_t five = 5;
    const std::int32_t shortAdd[2] = { 10, 0 }; // claims 10 name bytes, carries none
    const char unterminated[] = { 2, 0, 0, 0, 0, 0, 0, 0, 'x', 'y' };
    const struct {
        const char* what;
        State modification;
    } cases[] = {
        { "remove index out of range", State(1045, &five, 4) },
        { "remove payload too short", State(1045, &five, 2) },
        { "add payload too short", State(1044, shortAdd, 8) },
        { "add header cut", State(1044, shortAdd, 6) },
        { "add with unterminated name", State(1044, unterminated, 10) },
        { "unknown modification", State(1001, &five, 4) },
    };
    for (const auto& c : cases) {
        map->stateModify("/Engine/X/children", c.modification);
        EXPECT_TRUE(property->state().sameValueAs(before)) << c.what;
    }
    const std::int32_t zero = 0;
    map->stateModify("/Engine/X/children", State(1045, &zero, 4));
    EXPECT_EQ(list()->children(), (QStringList { "b", "c" }));
}

TEST_F(ChildListTest, HoldingAnotherTypeReadsAsWrongType)
{
    LogCapture log;
    QLoggingCategory::setFilterRules("ulvo.statemap.translator.debug=true");
    ulvo::refptr<ChildListTranslator> translator(new ChildListTranslator(property.get()));
    translator->setState(text("not a list"));
    EXPECT_EQ(translator->numChildren(), -1);
    EXPECT_FALSE(translator->hasChild("a"));
    EXPECT_EQ(translator->childAt(0), QString(""));
    EXPECT_TRUE(translator->modifyState(text("x"), CLTUtils::makeAddChild("a", nullptr)).isEmpty());
    QLoggingCategory::setFilterRules(QString());
    EXPECT_TRUE(log.contains("ulvo.statemap.translator: ChildList: Wrong Type"));
}

TEST(ChildListDeathTest, HasNoJsonForm)
{
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property
        = map->registerProperty("/L/children", ChildListTranslator::createInitialState(), true);
    auto* list = dynamic_cast<ChildListTranslator*>(property->translator().get());
    QJsonObject json;
    EXPECT_DEATH(
        list->toJson(json, property->state()), "ChildListTranslator::toJson\\(\\.\\.\\.\\)  should never be called");
    EXPECT_DEATH(list->fromJson(json), "ChildListTranslator::fromJson\\(\\.\\.\\.\\)  should never be called");
}

namespace
{

// Creates string properties for names that appear and records what it was asked.
class RecordingFactory : public ChildListTranslator::ChildFactory
{
public:
    using ChildFactory::ChildFactory;
    State createChild(const char* name, const char* type) override
    {
        calls.push_back(std::string("create ") + name + ":" + type);
        return produce ? text(name) : State();
    }
    bool removeChild(const char* name) override
    {
        calls.push_back(std::string("remove ") + name);
        return true;
    }
    bool produce = true;
    std::vector<std::string> calls;
};

} // namespace

TEST_F(ChildListTest, FactoryFollowsWholeListReplacements)
{
    setNames({ "a", "b" });
    ulvo::refptr<RecordingFactory> factory(new RecordingFactory(property.get(), false));
    EXPECT_TRUE(property->hasLocalFilter());

    QByteArray body = entry(QByteArray("b", 2), QByteArray()) + entry(QByteArray("c", 2), QByteArray("Fx", 3));
    map->stateReplace("/Engine/X/children", listState(2, body));
    EXPECT_EQ(factory->calls, (std::vector<std::string> { "remove a", "create c:Fx" }));
    EXPECT_EQ(list()->children(), (QStringList { "b", "c" }));

    // A local add reaches the filter as the resulting whole list too.
    factory->calls.clear();
    list()->addChild("d", nullptr);
    EXPECT_EQ(factory->calls, (std::vector<std::string> { "create d:" }));
    EXPECT_EQ(list()->numChildren(), 3);

    factory->removeFilter();
    EXPECT_FALSE(property->hasLocalFilter());
}

TEST_F(ChildListTest, FactoryCreatesARepeatedNameOnce)
{
    setNames({ "a" });
    ulvo::refptr<RecordingFactory> factory(new RecordingFactory(property.get(), false));
    const QByteArray body = entry(QByteArray("b", 2), QByteArray("Fx", 3)) + entry(QByteArray("b", 2), QByteArray())
        + entry(QByteArray("a", 2), QByteArray()) + entry(QByteArray("b", 2), QByteArray());
    map->stateReplace("/Engine/X/children", listState(4, body));
    EXPECT_EQ(factory->calls, (std::vector<std::string> { "create b:Fx" }));
    EXPECT_EQ(list()->children(), (QStringList { "b", "a" }));
}

TEST_F(ChildListTest, FactoryRefusesUnreadableListsAndNestedRepeats)
{
    setNames({ "a" });
    ulvo::refptr<RecordingFactory> factory(new RecordingFactory(property.get(), false));
    const State before = property->state();
    EXPECT_FALSE(property->replace(listState(3, QByteArray()), false));
    EXPECT_TRUE(property->state().sameValueAs(before));
    EXPECT_TRUE(factory->calls.empty());

    // A replace with the state already in hand (from the factory's own work) is refused.
    class NestingFactory : public RecordingFactory
    {
    public:
        using RecordingFactory::RecordingFactory;
        State createChild(const char* name, const char* type) override
        {
            nested = property()->replace(ChildListTranslator::createInitialState(QStringList { "a", "n" }), false);
            return RecordingFactory::createChild(name, type);
        }
        bool nested = true;
    };
    factory->removeFilter();
    ulvo::refptr<NestingFactory> nesting(new NestingFactory(property.get(), false));
    EXPECT_TRUE(property->replace(ChildListTranslator::createInitialState(QStringList { "a", "n" }), false));
    EXPECT_FALSE(nesting->nested);
    EXPECT_EQ(list()->children(), (QStringList { "a", "n" }));
}

TEST_F(ChildListTest, CreateChildThroughTheFactoryStoresItsState)
{
    ulvo::refptr<RecordingFactory> factory(new RecordingFactory(property.get(), true));
    EXPECT_TRUE(factory->_createChild("Echo", "Fx"));
    const ulvo::refptr<Property> created = map->findProperty("/Engine/X/children/Echo");
    ASSERT_TRUE(created);
    EXPECT_EQ(StringTranslator::stringFromState(created->state()), "Echo");

    factory->produce = false;
    EXPECT_FALSE(factory->_createChild("None", "Fx"));
    ulvo::refptr<RecordingFactory> lenient(new RecordingFactory(property.get(), false));
    lenient->produce = false;
    EXPECT_TRUE(lenient->_createChild("None", "Fx"));
    EXPECT_FALSE(map->propertyExists("/Engine/X/children/None"));
}

TEST_F(ChildListTest, ReadsStayTrueThroughManyEditsAndReplacements)
{
    // The translator keeps each list's entries beside its bytes; whatever it
    // answers must match the bytes read afresh, after additions, removals at
    // either end and in the middle, entries with and without a type, and a
    // whole list set from outside.
    QStringList model;
    QStringList types;
    const auto check = [&](const char* step) {
        EXPECT_EQ(list()->children(), model) << step;
        EXPECT_EQ(list()->numChildren(), model.size()) << step;
        std::vector<CLTUtils::Entry> fresh;
        ASSERT_TRUE(CLTUtils::entries(property->state(), fresh)) << step;
        ASSERT_EQ(static_cast<int>(fresh.size()), model.size()) << step;
        for (int i = 0; i < model.size(); ++i) {
            EXPECT_EQ(QString::fromUtf8(fresh[static_cast<size_t>(i)].name), model[i]) << step;
            EXPECT_EQ(list()->childTypeAt(i), types[i]) << step;
            EXPECT_EQ(QString::fromUtf8(fresh[static_cast<size_t>(i)].type), types[i]) << step;
        }
    };
    for (int i = 0; i < 12; ++i) {
        const QByteArray name = "Job_" + QByteArray::number(i);
        list()->addChild(name.constData(), i % 3 == 0 ? "Node" : nullptr);
        model.append(QString::fromLatin1(name));
        types.append(i % 3 == 0 ? QStringLiteral("Node") : QString());
        check("add");
    }
    list()->addChild("Job_4", nullptr);
    check("repeated add");
    for (const char* name : { "Job_0", "Job_11", "Job_5", "Job_6", "Missing" }) {
        EXPECT_EQ(list()->hasChild(name), model.contains(QString::fromLatin1(name))) << name;
        list()->removeChild(name);
        const int at = model.indexOf(QString::fromLatin1(name));
        if (at >= 0) {
            model.removeAt(at);
            types.removeAt(at);
        }
        check(name);
        EXPECT_FALSE(list()->hasChild(name)) << name;
    }
    list()->removeChild(0);
    model.removeFirst();
    types.removeFirst();
    check("remove first by index");
    list()->addChild("Late", "Node");
    model.append("Late");
    types.append("Node");
    check("add after removals");

    setNames({ "x", "y" });
    model = QStringList { "x", "y" };
    types = QStringList { "", "" };
    check("replaced from outside");
    EXPECT_FALSE(list()->hasChild("Late"));
}
