#include "testsupport/logcapture.h"
#include "statetestsupport.h"

#include "state/translators/selectablestringlisttranslator.h"
#include "state/statepayload.h"
#include "state/translators/stringlisttranslator.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

using namespace statetest;
using namespace StringListTranslatorUtils;

namespace
{

std::int32_t int32At(const State& state, int offset)
{
    std::int32_t value = 0;
    state.read(offset, value);
    return value;
}

struct ListTest : ::testing::Test {
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<RecordingObserver> observer { new RecordingObserver };
    ulvo::refptr<Property> property;

    void SetUp() override
    {
        use(StringListTranslator::createInitialState(0, 0, QStringList { "a", "b", "c" }, 0, true));
    }
    void use(const State& initial)
    {
        if (property)
            property->removeObserver(observer.get());
        property = map->registerProperty("/Client/Choice", initial, true);
        property->addObserver(observer.get());
        observer->clear();
    }
    StringListTranslator* list() { return qobject_cast<StringListTranslator*>(property->translator().get()); }
    int sent() const { return observer->count("state"); }
};

} // namespace

TEST(StringListFactory, TypesInitialStateAndCleaning)
{
    ulvo::refptr<TranslatorFactory> factory(new TranslatorFactory);
    const State initial = factory->createInitialState(4);
    EXPECT_EQ(initial.type(), 4);
    ASSERT_EQ(initial.size(), 48);
    EXPECT_EQ(int32At(initial, 24), 0); // count
    EXPECT_EQ(int32At(initial, 32), 0); // current
    EXPECT_EQ(initial.data()[40], 1); // roundRobin
    EXPECT_EQ(initial.data()[9], 1); // editable
    EXPECT_EQ(int32At(initial, 44), 48); // tableOffset
    EXPECT_TRUE(factory->createInitialState(5).isEmpty());

    ulvo::refptr<Translator> plain(factory->createTranslator(nullptr, 4));
    ulvo::refptr<Translator> selectable(factory->createTranslator(nullptr, 5));
    EXPECT_NE(qobject_cast<StringListTranslator*>(plain.get()), nullptr);
    EXPECT_EQ(qobject_cast<SelectableStringListTranslator*>(plain.get()), nullptr);
    EXPECT_NE(qobject_cast<SelectableStringListTranslator*>(selectable.get()), nullptr);
    EXPECT_NE(dynamic_cast<ExternalControllerTranslator*>(plain.get()), nullptr);

    // Cleaning clears the change bookkeeping of type 4 only.
    for (int type : { 4, 5 }) {
        State state = type == 4 ? StringListTranslator::createInitialState(0, 0, QStringList { "x" }, 0, true)
                                : SelectableStringListTranslator::createInitialState(0, 0, {}, { "x" }, true);
        const std::int32_t codes[2] = { 7, 2003 };
        std::memcpy(state.mutableData(), codes, 8);
        factory->cleanSerializedState(&state, state.mutableData());
        EXPECT_EQ(int32At(state, 0), type == 4 ? 0 : 7) << type;
        EXPECT_EQ(int32At(state, 4), type == 4 ? 0 : 2003) << type;
    }
}

TEST(StringListState, LayoutIsTheSameFromEveryForm)
{
    const std::vector<char> packed = { 'a', 0, 'b', 'c', 0 };
    const State fromBytes = StringListTranslator::createInitialState(2, 1, packed, 4, false);
    const State fromCStr = StringListTranslator::createInitialStateCStr(2, 1, { "a", nullptr, "bc" }, 4, false);
    const State fromQt = StringListTranslator::createInitialState(2, 1, QStringList { "a", "bc" }, 4, false);
    const State fromUtf8
        = StringListTranslator::createInitialStateUtf8(2, 1, std::vector<std::string> { "a", "bc" }, 4, false);
    ASSERT_EQ(fromBytes.size(), 48 + 4 + 8 + 2 + 3);
    EXPECT_TRUE(fromBytes.sameValueAs(fromCStr));
    EXPECT_TRUE(fromBytes.sameValueAs(fromQt));
    EXPECT_TRUE(fromBytes.sameValueAs(fromUtf8));
    EXPECT_EQ(int32At(fromBytes, 24), 2);
    EXPECT_EQ(int32At(fromBytes, 28), 1);
    EXPECT_EQ(int32At(fromBytes, 32), 2);
    EXPECT_EQ(int32At(fromBytes, 36), 0);
    EXPECT_EQ(fromBytes.data()[40], 0);
    EXPECT_EQ(int32At(fromBytes, 44), 52);
    EXPECT_EQ(int32At(fromBytes, 52), 60);
    EXPECT_EQ(int32At(fromBytes, 56), 62);
    EXPECT_STREQ(entry(fromBytes, 0), "a");
    EXPECT_STREQ(entry(fromBytes, 1), "bc");
    EXPECT_EQ(entry(fromBytes, 2), nullptr);
    EXPECT_EQ(string2int("bc", fromBytes), 1);
    EXPECT_EQ(string2int("b", fromBytes), -1);
    EXPECT_EQ(currentIndexFromState(fromBytes), 2);
    // Unicode texts are stored as UTF-8.
    const State unicode = StringListTranslator::createInitialState(0, 0, QStringList { "Ökö", "日本" }, 0, true);
    EXPECT_EQ(entryText(unicode, 1), QString("日本"));
    EXPECT_TRUE(unicode.sameValueAs(StringListTranslator::createInitialStateUtf8(
        0, 0, std::vector<std::string> { QString("Ökö").toStdString(), QString("日本").toStdString() }, 0, true)));
    EXPECT_TRUE(StringListTranslator::createInitialStateUtf8(0, 0, {}, 0, true)
                    .sameValueAs(StringListTranslator::createInitialState(0, 0, QStringList(), 0, true)));
}

TEST(StringListState, PackedEditsGiveTheBlockBuiltFromTheEditedNames)
{
    using Names = std::vector<std::string>;
    struct Case {
        const char* what;
        Names before;
        const char* appended; // or null
        int removed; // when nothing is appended
        Names after;
    };
    const Case cases[] = {
        { "append to empty", {}, "Job_1", -1, { "Job_1" } },
        { "append", { "Job_1", "Job_22" }, "Job_3", -1, { "Job_1", "Job_22", "Job_3" } },
        { "append empty text", { "a" }, "", -1, { "a", "" } },
        { "append unicode", { "a" }, "日本", -1, { "a", "日本" } },
        { "remove only", { "Job_1" }, nullptr, 0, {} },
        { "remove first", { "a", "bb", "ccc" }, nullptr, 0, { "bb", "ccc" } },
        { "remove middle", { "a", "bb", "ccc" }, nullptr, 1, { "a", "ccc" } },
        { "remove last", { "a", "bb", "ccc" }, nullptr, 2, { "a", "bb" } },
        { "remove empty text", { "a", "", "c" }, nullptr, 1, { "a", "c" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const State before = StringListTranslator::createInitialStateUtf8(0, 0, c.before, 0, true);
        const State edited = c.appended ? StringListTranslator::packedListWithAppended(before, c.appended)
                                        : StringListTranslator::packedListWithout(before, c.removed);
        EXPECT_TRUE(edited.sameValueAs(StringListTranslator::createInitialStateUtf8(0, 0, c.after, 0, true)));
    }

    // The rest of the header stays; the current index follows its entry.
    const State indexed = StringListTranslator::createInitialStateUtf8(2, 1, Names { "a", "b", "c" }, 4, false);
    EXPECT_TRUE(StringListTranslator::packedListWithout(indexed, 0)
                    .sameValueAs(StringListTranslator::createInitialStateUtf8(1, 1, Names { "b", "c" }, 4, false)));
    EXPECT_TRUE(
        StringListTranslator::packedListWithAppended(indexed, "d")
            .sameValueAs(StringListTranslator::createInitialStateUtf8(2, 1, Names { "a", "b", "c", "d" }, 4, false)));
}

TEST(StringListState, PackedEditsRefuseWhatTheyCannotDo)
{
    const State list = StringListTranslator::createInitialStateUtf8(0, 0, { "a", "bc" }, 0, true);
    EXPECT_TRUE(StringListTranslator::packedListWithout(list, 2).isEmpty());
    EXPECT_TRUE(StringListTranslator::packedListWithout(list, -1).isEmpty());
    EXPECT_TRUE(StringListTranslator::packedListWithAppended(list, std::string_view("x\0y", 3)).isEmpty());
    EXPECT_TRUE(StringListTranslator::packedListWithAppended(State(), "x").isEmpty());
    EXPECT_TRUE(StringListTranslator::packedListWithAppended(State(3, list.data(), list.size()), "x").isEmpty());
    // Texts out of entry order, a text running past the block, a short block.
    State swapped = list.deepCopy();
    char* bytes = swapped.mutableData();
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::memcpy(&first, bytes + 48, 4);
    std::memcpy(&second, bytes + 52, 4);
    std::memcpy(bytes + 48, &second, 4);
    std::memcpy(bytes + 52, &first, 4);
    EXPECT_TRUE(StringListTranslator::packedListWithout(swapped, 0).isEmpty());
    State unterminated = list.deepCopy();
    unterminated.mutableData()[list.size() - 1] = 'x';
    EXPECT_TRUE(StringListTranslator::packedListWithAppended(unterminated, "x").isEmpty());
    EXPECT_TRUE(StringListTranslator::packedListWithAppended(State(4, list.data(), 40), "x").isEmpty());
}

TEST(StringListUtils, ValueMapping)
{
    struct Case {
        float value;
        int count;
        int index;
    };
    const Case toIndex[] = { { 0.5f, 3, 1 }, { 0.74f, 3, 1 }, { 0.75f, 3, 2 }, { 1.0f, 3, 2 }, { 0.0f, 3, 0 },
        { 0.9f, 1, 0 }, { 0.5f, 0, 0 }, { 0.2f, 6, 1 }, { NAN, 3, 0 } };
    for (const Case& c : toIndex)
        EXPECT_EQ(value2int(c.value, c.count), c.index) << c.value << " of " << c.count;
    EXPECT_FLOAT_EQ(value2float(2, 3), 1.0f);
    EXPECT_FLOAT_EQ(value2float(1, 5), 0.25f);
    EXPECT_FLOAT_EQ(value2float(0, 1), 0.0f);
}

TEST_F(ListTest, SetValueSelectsEntriesSpreadOverZeroToOne)
{
    const std::pair<float, int> cases[] = { { 0.5f, 1 }, { 0.74f, 1 }, { 0.75f, 2 }, { 1.7f, 2 }, { -0.2f, 0 } };
    for (const auto& [value, index] : cases) {
        list()->setValue(value, 2003, 9);
        EXPECT_EQ(list()->currentIdx(), index) << value;
        EXPECT_EQ(list()->lastChangeType(), 9);
        EXPECT_EQ(int32At(property->state(), 4), 2003);
    }
    list()->setCurrentIdx(2);
    EXPECT_FLOAT_EQ(list()->value(), 1.0f);
    EXPECT_EQ(list()->string(), "c");
    EXPECT_EQ(list()->getText(), "c");
    EXPECT_FLOAT_EQ(list()->unnormalized(), 2.0f);
    EXPECT_EQ(list()->numStrings(), 3);
    EXPECT_EQ(list()->getType(), "DiscreteValue");
    EXPECT_FALSE(list()->flashing());
}

TEST_F(ListTest, ToggleAndState)
{
    use(StringListTranslator::createInitialState(0, 0, QStringList { "Off", "On" }, 0, true));
    list()->toggle(true);
    EXPECT_EQ(list()->currentIdx(), 1);
    EXPECT_TRUE(list()->state());
    list()->toggle(false);
    EXPECT_FALSE(list()->state());
    use(StringListTranslator::createInitialState(2, 0, QStringList { "a", "b", "c" }, 0, true));
    EXPECT_TRUE(list()->state());
}

TEST_F(ListTest, SteppingMovesOneEntryAndWrapsOnlyWithBothFlags)
{
    struct Case {
        bool inc;
        int current;
        float diff, limit, otherLimit;
        bool roundRobinArgument, roundRobinFlag;
        int expected;
    };
    const Case cases[] = {
        { true, 1, 0.1f, 1.0f, 0.0f, false, true, 2 },
        { true, 1, 5.0f, 1.0f, 0.0f, false, true, 2 }, // diff is not used
        { true, 4, 0.1f, 1.0f, 0.0f, false, true, 4 },
        { true, 4, 0.1f, 1.0f, 0.0f, true, true, 0 },
        { true, 4, 0.1f, 1.0f, 0.5f, true, true, 2 },
        { true, 4, 0.1f, 1.0f, 0.0f, true, false, 4 },
        { true, 2, 0.1f, 0.5f, 0.0f, false, true, 2 }, // the limit is the top
        { false, 3, 0.1f, 0.0f, 1.0f, false, true, 2 },
        { false, 0, 0.1f, 0.0f, 1.0f, false, true, 0 },
        { false, 0, 0.1f, 0.0f, 1.0f, true, true, 4 },
        { false, 0, 0.1f, 0.0f, 1.0f, true, false, 0 },
        { false, 1, 0.1f, 0.25f, 1.0f, false, true, 1 },
        // Limits far beyond the list saturate rather than overflow.
        { true, 1, 0.1f, 3.0e38f, 0.0f, false, true, 2 },
        { false, 3, 0.1f, -3.0e38f, 1.0f, false, true, 2 },
        { true, 4, 0.1f, 1.0f, 3.0e38f, true, true, std::numeric_limits<int>::max() },
        { false, 0, 0.1f, 0.0f, -3.0e38f, true, true, std::numeric_limits<int>::min() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.inc ? "inc" : "dec") << " from " << c.current << " rr "
                                        << c.roundRobinArgument << c.roundRobinFlag);
        use(StringListTranslator::createInitialState(
            c.current, 0, QStringList { "0", "1", "2", "3", "4" }, 0, c.roundRobinFlag));
        if (c.inc)
            list()->incValue(c.diff, c.limit, c.otherLimit, c.roundRobinArgument);
        else
            list()->decValue(c.diff, c.limit, c.otherLimit, c.roundRobinArgument);
        EXPECT_EQ(list()->currentIdx(), c.expected);
        EXPECT_EQ(list()->lastChangeType(), c.inc ? 1 : 2);
    }
}

TEST_F(ListTest, IndexStoreRestoreAndDefault)
{
    list()->setValue(1.0f, 5, 9);
    for (int index : { -1, 3, 100 }) {
        list()->setCurrentIdx(index);
        EXPECT_EQ(list()->currentIdx(), 2) << index;
    }
    list()->storeState();
    list()->setCurrentIdx(1);
    EXPECT_EQ(list()->currentIdx(), 1);
    list()->restoreState();
    EXPECT_EQ(list()->currentIdx(), 2);
    // Index changes without their own codes keep those of the last setValue.
    EXPECT_EQ(list()->lastChangeType(), 9);
    EXPECT_EQ(int32At(property->state(), 4), 5);

    use(StringListTranslator::createInitialState(0, 2, QStringList { "a", "b", "c" }, 0, true));
    EXPECT_FLOAT_EQ(list()->defaultValue(), 1.0f);
    EXPECT_EQ(list()->defaultIndex(), 2);
    list()->setValueToDefault();
    EXPECT_EQ(list()->currentIdx(), 2);
    EXPECT_EQ(list()->lastChangeType(), 3);
}

TEST_F(ListTest, SetStringPicksTheFirstEqualEntry)
{
    use(StringListTranslator::createInitialState(0, 0, QStringList { "x", "dup", "y", "dup" }, 0, true));
    list()->setString("dup");
    EXPECT_EQ(list()->currentIdx(), 1);
    EXPECT_EQ(list()->indexOf("y"), 2);
    EXPECT_EQ(list()->indexOf("none"), -1);
    observer->clear();
    list()->setString("none");
    EXPECT_EQ(sent(), 0);
}

TEST_F(ListTest, AppendAndRemoveKeepTheCurrentEntry)
{
    use(StringListTranslator::createInitialState(2, 1, QStringList { "a", "b", "c", "d" }, 0, true));
    EXPECT_TRUE(list()->removeOneString("a")); // before the current one
    EXPECT_EQ(list()->string(), "c");
    EXPECT_EQ(list()->currentIdx(), 1);
    EXPECT_EQ(list()->defaultIndex(), 1);
    EXPECT_TRUE(list()->removeOneString("c")); // the current one: the next takes its place
    EXPECT_EQ(list()->string(), "d");
    EXPECT_EQ(list()->getQStringList(), (QStringList { "b", "d" }));
    observer->clear();
    EXPECT_FALSE(list()->removeOneString("zz"));
    EXPECT_EQ(sent(), 0);
    list()->appendString("e");
    EXPECT_EQ(list()->getQStringList(), (QStringList { "b", "d", "e" }));
    EXPECT_EQ(list()->currentIdx(), 1);
    EXPECT_EQ(list()->defaultIndex(), 1);
}

TEST_F(ListTest, WholeListReplacementsAndJoinedText)
{
    list()->setQStringList({ "a", "b,c" });
    EXPECT_EQ(list()->getStringList(), "a,b,c");
    EXPECT_EQ(list()->currentIdx(), 0);
    EXPECT_EQ(property->stateType(), 4);
    list()->setQStringListWithIndex({ "p", "q", "r" }, 2, 1);
    EXPECT_EQ(list()->string(), "r");
    EXPECT_EQ(list()->defaultIndex(), 1);
    EXPECT_EQ(list()->getTranslatedQStringList(), (QStringList { "p", "q", "r" }));
    EXPECT_EQ(list()->getTranslatedString(), "r");
    EXPECT_EQ(list()->QObject::property("entries").toStringList(), (QStringList { "p", "q", "r" }));
    EXPECT_EQ(list()->QObject::property("numEntries").toInt(), 3);
}

TEST_F(ListTest, EditableAndSignalOrder)
{
    std::vector<std::string> emitted;
    QObject::connect(list(), &StringListTranslator::valueChanged, [&] { emitted.push_back("value"); });
    QObject::connect(list(), &StringListTranslator::toggled, [&] { emitted.push_back("toggled"); });
    QObject::connect(list(), &StringListTranslator::stringChanged, [&] { emitted.push_back("string"); });
    QObject::connect(list(), &StringListTranslator::flashChanged, [&] { emitted.push_back("flash"); });
    QObject::connect(list(), &StringListTranslator::editableChanged, [&] { emitted.push_back("editable"); });
    QObject::connect(list(), &Translator::stateChanged, [&] { emitted.push_back("state"); });
    list()->setEditable(false);
    EXPECT_FALSE(list()->editable());
    EXPECT_EQ(emitted, (std::vector<std::string> { "value", "toggled", "string", "flash", "editable", "state" }));
}

TEST_F(ListTest, JsonRoundTrip)
{
    list()->setCurrentIdx(1);
    QJsonObject json;
    list()->toJson(json, property->state());
    EXPECT_EQ(json, (QJsonObject { { "string", "b" } }));
    list()->setCurrentIdx(2);
    list()->fromJson(json);
    EXPECT_EQ(list()->currentIdx(), 1);
    observer->clear();
    list()->fromJson(json); // equal: nothing sent
    list()->fromJson(QJsonObject { { "string", "unknown" } });
    EXPECT_EQ(sent(), 0);
}

TEST(StringListTranslator, WrongTypeGivesNeutralValuesAndSendsNothing)
{
    LogCapture log;
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.statemap.translator.debug=true"));
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/Client/Text", text("abc"), false);
    ulvo::refptr<StringListTranslator> list(new StringListTranslator(property.get()));
    list->setState(property->state());
    EXPECT_EQ(list->numStrings(), 0);
    EXPECT_EQ(list->value(), 0.0f);
    EXPECT_EQ(list->currentIdx(), -1);
    EXPECT_EQ(list->defaultIndex(), -1);
    EXPECT_FALSE(list->state());
    EXPECT_TRUE(list->editable());
    EXPECT_EQ(list->string(), "");
    EXPECT_EQ(list->indexOf("abc"), 0);
    EXPECT_TRUE(list->getQStringList().isEmpty());
    list->setValue(1.0f);
    list->setCurrentIdx(0);
    list->setValueToDefault();
    list->storeState();
    list->restoreState();
    list->incValue(0.1f, 1.0f, 0.0f, true);
    EXPECT_TRUE(property->state().sameValueAs(text("abc")));
    EXPECT_TRUE(log.contains("StringList: Wrong Type"));
    QLoggingCategory::setFilterRules(QString());
}

TEST_F(ListTest, MalformedBlocksReadAsAnotherType)
{
    const State good = StringListTranslator::createInitialState(1, 0, QStringList { "a", "b" }, 0, true);
    struct Case {
        const char* what;
        int offset;
        std::int32_t value;
    };
    const Case cases[] = {
        { "negative count", 24, -1 },
        { "count past the end", 24, 1000000 },
        { "table inside the header", 44, 20 },
        { "table past the end", 44, 1 << 30 },
        { "text offset past the end", 48, 4096 },
        { "text offset into the table", 48, 50 },
        { "negative text offset", 52, -8 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        State bad = good.deepCopy();
        std::memcpy(bad.mutableData() + c.offset, &c.value, 4);
        use(bad);
        EXPECT_TRUE(list()->getQStringList().isEmpty());
        EXPECT_TRUE(list()->string().isEmpty() || c.offset == 48);
        QJsonObject json;
        list()->toJson(json, bad);
        list()->setCurrentIdx(0);
        list()->appendString("z");
    }
    // A last text without its NUL.
    State unterminated = good.deepCopy();
    unterminated.mutableData()[unterminated.size() - 1] = 'x';
    use(unterminated);
    EXPECT_EQ(list()->string(), "");
    EXPECT_EQ(entry(unterminated, 1), nullptr);
    EXPECT_STREQ(entry(unterminated, 0), "a");
    // A block shorter than the header.
    use(State(4, "short", 5));
    EXPECT_EQ(list()->currentIdx(), -1);
    EXPECT_EQ(currentIndexFromState(State(4, "short", 5)), -1);
}

TEST_F(ListTest, ShortOrForeignModificationsChangeNothing)
{
    const State current = property->state();
    for (const State& modification :
        { State(1046, 11), State(1047, 3), State(1048, 0), State(1053, "\1", 1), State(1001, 20) }) {
        SCOPED_TRACE(modification.type());
        EXPECT_EQ(list()->modifyState(current, modification).data(), current.data());
    }
    const State modified = list()->modifyState(current, StatePayload::pack(1046, std::int32_t(2), 0u, 0xFFFFFFFFu));
    EXPECT_NE(modified.data(), current.data());
    EXPECT_EQ(currentIndexFromState(modified), 2);
    EXPECT_EQ(currentIndexFromState(current), 0); // the old block is untouched
}

// --- selectable lists ------------------------------------------------------------

namespace
{

struct SelectableTest : ListTest {
    void SetUp() override
    {
        use(SelectableStringListTranslator::createInitialState(0, 0, { 1 }, { "a", "b", "c", "d" }, false));
    }
    SelectableStringListTranslator* selectable()
    {
        return qobject_cast<SelectableStringListTranslator*>(property->translator().get());
    }
};

} // namespace

TEST(SelectableStringListState, LayoutAndFirstEntryWhenEmptyIsNotAllowed)
{
    QStringList nine;
    for (int i = 0; i < 9; ++i)
        nine.append(QString::number(i));
    const State state = SelectableStringListTranslator::createInitialState(0, 0, {}, nine, false);
    EXPECT_EQ(state.type(), 5);
    EXPECT_EQ(int32At(state, 44), 48 + 8 + 2); // tableOffset after a 2-byte bitmap
    EXPECT_EQ(int32At(state, 52), 56);
    EXPECT_EQ(state.data()[48], 0);
    EXPECT_EQ(state.data()[56], 1); // entry 0 selected
    EXPECT_EQ(state.data()[40], 1); // roundRobin
    EXPECT_EQ(entryText(state, 8), "8");

    const State chosen = SelectableStringListTranslator::createInitialState(0, 0, { 8, 3, 42, -1 }, nine, true);
    EXPECT_EQ(static_cast<unsigned char>(chosen.data()[56]), 0x08u);
    EXPECT_EQ(static_cast<unsigned char>(chosen.data()[57]), 0x01u);
    const State empty = SelectableStringListTranslator::createInitialState(0, 0, {}, {}, false);
    EXPECT_EQ(empty.size(), 56);
}

TEST_F(SelectableTest, SelectingAndTheEmptySelection)
{
    EXPECT_EQ(selectable()->selection(), (QList<int> { 1 }));
    EXPECT_FALSE(selectable()->selectionCanBeEmpty());
    selectable()->setSelection({});
    EXPECT_EQ(selectable()->selection(), (QList<int> { 1 }));
    selectable()->setSelection({ 3, 0, 99, -2 });
    EXPECT_EQ(selectable()->selection(), (QList<int> { 0, 3 }));
    EXPECT_EQ(selectable()->selectedEntries(), (QStringList { "a", "d" }));
    selectable()->setSelectionCanBeEmpty(true);
    EXPECT_TRUE(selectable()->selectionCanBeEmpty());
    observer->clear();
    selectable()->setSelectionCanBeEmpty(true); // unchanged: nothing sent
    EXPECT_EQ(sent(), 0);
    selectable()->setSelection({});
    EXPECT_TRUE(selectable()->selection().isEmpty());
    // The string-list operations work on the selectable type.
    selectable()->setCurrentIdx(2);
    EXPECT_EQ(selectable()->string(), "c");
}

TEST_F(SelectableTest, SignalsComeSelectionFirst)
{
    std::vector<std::string> emitted;
    QObject::connect(
        selectable(), &SelectableStringListTranslator::selectionChanged, [&] { emitted.push_back("selection"); });
    QObject::connect(selectable(), &StringListTranslator::valueChanged, [&] { emitted.push_back("value"); });
    selectable()->setSelection({ 2 });
    EXPECT_EQ(emitted, (std::vector<std::string> { "selection", "value" }));
}

TEST_F(SelectableTest, JsonRoundTrip)
{
    selectable()->setSelection({ 0, 3 });
    selectable()->setCurrentIdx(3);
    QJsonObject json;
    selectable()->toJson(json, property->state());
    EXPECT_EQ(json.value("selection").toArray(), (QJsonArray { 0, 3 }));
    EXPECT_EQ(json.value("string").toString(), "d");

    ulvo::refptr<Property> other = map->registerProperty("/Client/Other",
        SelectableStringListTranslator::createInitialState(0, 0, {}, { "a", "b", "c", "d" }, true), false);
    auto* copy = qobject_cast<SelectableStringListTranslator*>(other->translator().get());
    copy->fromJson(json);
    EXPECT_EQ(copy->selection(), (QList<int> { 0, 3 }));
    EXPECT_EQ(copy->currentIdx(), 3);
    // Without a selection array the selection stays.
    copy->fromJson(QJsonObject { { "string", "d" } });
    EXPECT_EQ(copy->selection(), (QList<int> { 0, 3 }));
}

TEST_F(SelectableTest, ReplacingTheEntriesKeepsTypeFlagAndValidSelections)
{
    selectable()->setSelection({ 1, 3 });
    selectable()->appendString("e");
    EXPECT_EQ(property->stateType(), 5);
    EXPECT_EQ(selectable()->selection(), (QList<int> { 1, 3 }));

    EXPECT_TRUE(selectable()->removeOneString("a")); // later selections move down with their entries
    EXPECT_EQ(selectable()->selectedEntries(), (QStringList { "b", "d" }));
    EXPECT_TRUE(selectable()->removeOneString("d")); // a removed selection goes
    EXPECT_EQ(selectable()->selectedEntries(), (QStringList { "b" }));

    selectable()->setQStringList({ "x", "y", "z" });
    EXPECT_EQ(property->stateType(), 5);
    EXPECT_EQ(selectable()->selection(), (QList<int> { 0 }));

    // Indexes past the new end go; with nothing left, entry 0 is selected.
    selectable()->setSelection({ 2 });
    selectable()->setQStringListWithIndex({ "p", "q" }, 1, 1);
    EXPECT_EQ(selectable()->selection(), (QList<int> { 0 }));
    EXPECT_EQ(selectable()->currentIdx(), 1);
    EXPECT_FALSE(selectable()->selectionCanBeEmpty());

    selectable()->setSelectionCanBeEmpty(true);
    selectable()->setSelection({ 1 });
    selectable()->setQStringList({ "only" });
    EXPECT_TRUE(selectable()->selection().isEmpty());
    EXPECT_TRUE(selectable()->selectionCanBeEmpty());
}

TEST_F(SelectableTest, BitmapModificationsAndForeignStates)
{
    const State current = property->state();
    const State longer = selectable()->modifyState(current, State(1053, "\x0c\xff\xff", 3));
    ASSERT_EQ(longer.size(), current.size());
    property->replace(longer, false);
    EXPECT_EQ(selectable()->selection(), (QList<int> { 2, 3 }));
    // Bits past the last entry are never read as selected.
    const State high = selectable()->modifyState(current, State(1053, "\xf0", 1));
    property->replace(high, false);
    EXPECT_TRUE(selectable()->selection().isEmpty());

    // A plain string list is not modified by the selectable rules.
    const State plain = StringListTranslator::createInitialState(0, 0, QStringList { "a" }, 0, true);
    EXPECT_EQ(selectable()->modifyState(plain, StatePayload::pack(1046, std::int32_t(0), 0u, 0u)).data(), plain.data());
    // A bitmap offset that runs into the table reads as another type.
    State broken = current.deepCopy();
    const std::int32_t offset = 57;
    std::memcpy(broken.mutableData() + 52, &offset, 4);
    EXPECT_EQ(selectable()->modifyState(broken, State(1053, "\1", 1)).data(), broken.data());
    property->replace(broken, false);
    EXPECT_TRUE(selectable()->selection().isEmpty());
    EXPECT_FALSE(selectable()->selectionCanBeEmpty());
}
