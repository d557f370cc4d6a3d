#include "testsupport/logcapture.h"
#include "statetestsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLoggingCategory>
#include <QTemporaryDir>

using namespace statetest;

namespace
{

struct StringTest : ::testing::Test {
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/Client/Text", text("start"), false);
    StringTranslator* translator() { return qobject_cast<StringTranslator*>(property->translator().get()); }
    void set(const State& state) { property->replace(state, false); }
};

State withFlags(const char* value, bool alwaysSend, bool editable)
{
    State state = StringTranslator::createInitialState(value, alwaysSend);
    state.mutableData()[state.size() - 1] = editable ? 1 : 0;
    return state;
}

} // namespace

TEST(TranslatorFactory, KnowsTheStringTypeAndNoNumberOutsideTheTable)
{
    ulvo::refptr<TranslatorFactory> factory(new TranslatorFactory);
    for (int type : { 22, 28, -1, 1000, -10 }) {
        EXPECT_EQ(factory->createTranslator(nullptr, type), nullptr) << type;
        EXPECT_TRUE(factory->createInitialState(type).isEmpty()) << type;
    }
    ulvo::refptr<Translator> strings(factory->createTranslator(nullptr, 8));
    ASSERT_TRUE(strings);
    EXPECT_NE(qobject_cast<StringTranslator*>(strings.get()), nullptr);
    EXPECT_EQ(strings->stateType(), -1);
    EXPECT_EQ(strings->propertyState().size(), 0);
    EXPECT_EQ(strings->propertyState().data(), nullptr);

    const State initial = factory->createInitialState(8);
    EXPECT_EQ(initial.type(), 8);
    ASSERT_EQ(initial.size(), 2);
    EXPECT_EQ(initial.data()[0], 0);
    EXPECT_EQ(initial.data()[1], 1);

    State untouched = text("abc");
    const State before = untouched.deepCopy();
    factory->cleanSerializedState(&untouched, untouched.mutableData());
    EXPECT_TRUE(untouched.sameValueAs(before));
}

TEST_F(StringTest, BaseBehaviourOfTheTranslator)
{
    Translator* base = translator();
    const State current = base->propertyState();
    EXPECT_EQ(base->modifyState(current, State(1001, 0)).data(), current.data());
    State out;
    EXPECT_FALSE(base->merge(current, out));
    set(State(8, "abc", 5 - 2));
    EXPECT_EQ(property->translator()->toString(), "State:\n\tType: 8\n\tSize: 3");
    EXPECT_EQ(property->translator()->valueOf(), property->translator()->toString());
}

TEST(Translator, NoSignalWhenTheMapDoesNotNotifyTranslators)
{
    ulvo::refptr<StateMap> quiet(new StateMap(new TranslatorFactory, nullptr, false));
    quiet->captureIdleThreadId();
    ulvo::refptr<Property> property = quiet->registerProperty("/Client/Q", text("a"), false);
    int emitted = 0;
    QObject::connect(property->translator().get(), &Translator::stateChanged, [&] { ++emitted; });
    property->replace(text("b"), false);
    property->translator()->onStateChanged();
    EXPECT_EQ(emitted, 0);
}

// A change told through a notifying map signals its translator; a
// translator of a quiet map asked in between, from inside that signal, still
// signals nothing, and the first one signals again afterwards.
TEST(Translator, OnlyTheTranslatorToldThroughItsMapSignals)
{
    ulvo::refptr<StateMap> loud = makeMap();
    ulvo::refptr<StateMap> quiet(new StateMap(new TranslatorFactory, nullptr, false));
    quiet->captureIdleThreadId();
    ulvo::refptr<Property> told = loud->registerProperty("/Client/Loud", text("a"), false);
    ulvo::refptr<Property> asked = quiet->registerProperty("/Client/Quiet", text("a"), false);
    int toldSignals = 0;
    int askedSignals = 0;
    QObject::connect(asked->translator().get(), &Translator::stateChanged, [&] { ++askedSignals; });
    QObject::connect(told->translator().get(), &Translator::stateChanged, [&] { ++toldSignals; });
    QObject::connect(qobject_cast<StringTranslator*>(told->translator().get()), &StringTranslator::stringChanged,
        [&] { asked->translator()->onStateChanged(); });
    told->replace(text("b"), false);
    EXPECT_EQ(toldSignals, 1);
    EXPECT_EQ(askedSignals, 0);
    // Outside any notification each asks its own map.
    told->translator()->onStateChanged();
    EXPECT_EQ(toldSignals, 2);
    EXPECT_EQ(askedSignals, 0);
}

TEST_F(StringTest, SignalsFollowEveryChange)
{
    int strings = 0;
    int editables = 0;
    int states = 0;
    QObject::connect(translator(), &StringTranslator::stringChanged, [&] { ++strings; });
    QObject::connect(translator(), &StringTranslator::editableChanged, [&] { ++editables; });
    QObject::connect(translator(), &Translator::stateChanged, [&] { ++states; });
    translator()->setString(QStringLiteral("next"));
    EXPECT_EQ(translator()->string(), "next");
    EXPECT_EQ(strings, 1);
    EXPECT_EQ(editables, 1);
    EXPECT_EQ(states, 1);
}

TEST_F(StringTest, SettingTheSameTextSendsOnlyWhenAlwaysSend)
{
    ulvo::refptr<ChangeCounter> observer(new ChangeCounter);
    property->addObserver(observer.get());
    observer->changes = 0;
    translator()->setString("start");
    EXPECT_EQ(observer->changes, 0);

    set(text("start", true));
    observer->changes = 0;
    const State before = property->state();
    translator()->setString(std::string("start"));
    EXPECT_EQ(observer->changes, 1);
    EXPECT_EQ(property->state().data(), before.data()); // the unchanged state itself
}

TEST_F(StringTest, NewTextKeepsBothFlags)
{
    set(withFlags("locked", true, false));
    translator()->setString("changed");
    const State state = property->state();
    ASSERT_EQ(state.size(), 7 + 2);
    EXPECT_EQ(state.data()[7], 1);
    EXPECT_EQ(state.data()[8], 0);
    EXPECT_FALSE(translator()->editable());
    translator()->setEditable(true);
    EXPECT_TRUE(translator()->editable());
    EXPECT_EQ(translator()->string(), "changed");
}

TEST_F(StringTest, ConversionsOfTheText)
{
    struct Case {
        const char* text;
        int asInt;
        float asFloat;
        bool asBool;
    };
    const Case cases[] = {
        { "12abc", 0, 0.0f, false },
        { "TRUE", 1, 0.0f, true },
        { "0.5", 0, 0.5f, false },
        { "2.5", 0, 2.5f, true },
        { "1.5f", 0, 1.5f, false },
        { "42", 42, 42.0f, true },
        { "trueish", 1, 0.0f, true },
        { "", 0, 0.0f, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        set(text(c.text));
        EXPECT_EQ(translator()->toInt(), c.asInt);
        EXPECT_FLOAT_EQ(translator()->toFloat(), c.asFloat);
        EXPECT_EQ(translator()->toBool(), c.asBool);
    }
}

TEST_F(StringTest, ZeroByteEndsTheTextButNotTheStoredBytes)
{
    set(State(8, "ab\0cd\0\1", 7));
    EXPECT_EQ(translator()->string(), "ab");
    EXPECT_EQ(StringTranslator::stringFromState(property->state()), QString::fromUtf8("ab\0cd", 5));
    QJsonObject json;
    translator()->toJson(json, property->state());
    EXPECT_EQ(json.value("string").toString(), QString::fromUtf8("ab\0cd", 5));
}

TEST_F(StringTest, ShortAndForeignStatesReadAsEmpty)
{
    set(State(8, "\1", 1));
    EXPECT_EQ(translator()->string(), "");
    EXPECT_TRUE(translator()->editable());
    EXPECT_EQ(StringTranslator::stringFromState(State(8, 0)), "");
    EXPECT_EQ(StringTranslator::stringFromState(State(10, "abcdef", 6)), "");
}

TEST_F(StringTest, FromJsonSetsOnlyWhenDifferentAndMissingMeansEmpty)
{
    translator()->fromJson(QJsonObject { { "string", "json" } });
    EXPECT_EQ(translator()->string(), "json");
    translator()->fromJson(QJsonObject());
    EXPECT_EQ(translator()->string(), "");
}

TEST_F(StringTest, PathAndFileTests)
{
    QTemporaryDir folder;
    set(text(folder.path().toUtf8().constData()));
    EXPECT_TRUE(translator()->pathExists());
    EXPECT_TRUE(translator()->fileExists());
    set(text(QDir(folder.path()).filePath("nothing").toUtf8().constData()));
    EXPECT_FALSE(translator()->pathExists());
    EXPECT_FALSE(translator()->fileExists());
    EXPECT_EQ(translator()->getType(), "DiscreteValue");
    EXPECT_EQ(StringTranslator::stringFromProperty(map.get(), "/Client/Text"), QDir(folder.path()).filePath("nothing"));
}

TEST(StringTranslator, WrongTypeIsLoggedAndNothingIsSent)
{
    LogCapture log;
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.statemap.translator.debug=true"));
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property = map->getProperty("/Client/Foreign");
    // A string translator whose property holds another type of state.
    ulvo::refptr<StringTranslator> strings(new StringTranslator(property.get()));
    strings->setState(State(10, "abcd", 4));
    EXPECT_EQ(strings->string(), "");
    EXPECT_FALSE(strings->editable());
    strings->setString("x");
    strings->setEditable(false);
    EXPECT_EQ(property->stateType(), -1);
    EXPECT_TRUE(log.contains("String: Wrong Type"));
    QLoggingCategory::setFilterRules(QString());
}
