#include "testsupport/logcapture.h"
#include "statetestsupport.h"

#include "state/translators/actiontranslators.h"
#include "state/translators/exclusivegroup.h"
#include "state/statepayload.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QLoggingCategory>

#include <limits>
#include <stdexcept>

using namespace statetest;

namespace
{

struct TwoStateTest : ::testing::Test {
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty(
        "/Engine/Play", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), false);
    ulvo::refptr<RecordingObserver> observer { new RecordingObserver };

    TwoStateTest() { property->addObserver(observer.get()); }
    TwoStateTranslator* ts() const { return qobject_cast<TwoStateTranslator*>(property->translator().get()); }
    TwoStateData data() const
    {
        TwoStateData fields;
        EXPECT_TRUE(TwoStateData::read(property->state(), fields));
        return fields;
    }
    int changes() const { return observer->count("state"); }
};

ulvo::refptr<Property> button(StateMap* map, const std::string& path, bool on = false)
{
    return map->registerProperty(path, TwoStateTranslator::createInitialState(on, false, "No", "Yes", false), false);
}

bool isOn(const ulvo::refptr<Property>& property)
{
    return TwoStateTranslator::getStateFromState(property->state());
}

TwoStateTranslator* of(const ulvo::refptr<Property>& property)
{
    return qobject_cast<TwoStateTranslator*>(property->translator().get());
}

} // namespace

TEST(TwoStateState, InitialStateAndFactory)
{
    const State state = TwoStateTranslator::createInitialState(true, false, "Off", "On", true);
    ASSERT_EQ(state.type(), 1);
    ASSERT_EQ(state.size(), 160);
    TwoStateData d;
    ASSERT_TRUE(TwoStateData::read(state, d));
    EXPECT_EQ(d.value, 1);
    EXPECT_EQ(d.defaultValue, 0);
    EXPECT_EQ(d.toggleMode, 1);
    EXPECT_EQ(d.header.editable, 1);
    EXPECT_EQ(d.header.locked, 1);
    EXPECT_EQ(d.stateTrueCount, 1);
    EXPECT_STREQ(d.offText, "Off");
    EXPECT_STREQ(d.onText, "On");
    EXPECT_STREQ(d.learnedExpression, "Unassigned");

    ulvo::refptr<TranslatorFactory> factory(new TranslatorFactory);
    ASSERT_TRUE(TwoStateData::read(factory->createInitialState(1), d));
    EXPECT_STREQ(d.offText, "No");
    EXPECT_STREQ(d.onText, "Yes");
    EXPECT_TRUE(factory->createInitialState(2).isEmpty());
    const State trigger = factory->createInitialState(3);
    EXPECT_EQ(trigger.type(), 3);
    ASSERT_TRUE(TwoStateData::read(trigger, d));
    EXPECT_STREQ(d.onText, "On");

    struct Expect {
        int type;
        const char* valueType;
    };
    for (const Expect& e : { Expect { 1, "TwoStateValue" }, Expect { 2, "HoldAction" }, Expect { 3, "Action" } }) {
        ulvo::refptr<Translator> translator(factory->createTranslator(nullptr, e.type));
        auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get());
        ASSERT_NE(twoState, nullptr) << e.type;
        EXPECT_EQ(twoState->getType(), e.valueType);
    }

    // Types 1 to 3 are cleaned alike: interaction fields and the switch-on count.
    for (int type : { 1, 2, 3 }) {
        State dirty(type, state.data(), state.size());
        ControllerHeader { 4, 9, 1, 1, 0, 1 }.write(dirty.mutableData());
        factory->cleanSerializedState(&dirty, dirty.mutableData());
        ASSERT_TRUE(TwoStateData::read(dirty, d));
        EXPECT_EQ(d.header.lastChangeType, 0);
        EXPECT_EQ(d.header.lastTakeOverType, 0);
        EXPECT_EQ(d.header.locked, 1);
        EXPECT_EQ(d.header.showSoft, 0);
        EXPECT_EQ(d.header.flashing, 1);
        EXPECT_EQ(d.stateTrueCount, 0);
        EXPECT_EQ(d.value, 1);
    }
}

TEST_F(TwoStateTest, ValueModificationsCountSwitchOns)
{
    ts()->toggle(true);
    EXPECT_TRUE(ts()->state());
    EXPECT_EQ(ts()->stateTrueCount(), 1);
    EXPECT_EQ(ts()->string(), "On");
    const int before = changes();
    ts()->toggle(true);
    EXPECT_EQ(changes(), before + 1);
    EXPECT_EQ(ts()->stateTrueCount(), 1);
    EXPECT_EQ(ts()->lastChangeType(), 0);

    ts()->toggle(false);
    ts()->toggle(true);
    EXPECT_EQ(ts()->stateTrueCount(), 2);

    ts()->setValue(0.0f, 3, 0);
    EXPECT_FALSE(ts()->state());
    EXPECT_EQ(data().header.lastTakeOverType, 3);
    ts()->setValue(0.5f, 0, 7);
    EXPECT_TRUE(ts()->state());
    EXPECT_EQ(ts()->lastChangeType(), 7);
    ts()->setValue(1.0f, 0x1234, 0);
    EXPECT_EQ(data().header.lastTakeOverType, 0x34);

    LogCapture log;
    const int now = changes();
    ts()->setValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(changes(), now);
    EXPECT_TRUE(log.contains("Invalid value send to: /Engine/Play"));
}

TEST_F(TwoStateTest, TheSwitchOnCountRunsRoundPastItsLargestValue)
{
    // A stored or sent state may hold any count.
    State full = TwoStateTranslator::createInitialState(false, false, "Off", "On", false);
    TwoStateData fields;
    ASSERT_TRUE(TwoStateData::read(full, fields));
    fields.stateTrueCount = std::numeric_limits<std::int32_t>::max();
    fields.write(full.mutableData());
    const ulvo::refptr<Property> counted = map->registerProperty("/Engine/Counted", full, false);
    auto* translator = qobject_cast<TwoStateTranslator*>(counted->translator().get());
    ASSERT_NE(translator, nullptr);
    translator->toggle(true);
    EXPECT_TRUE(translator->state());
    EXPECT_EQ(translator->stateTrueCount(), std::numeric_limits<std::int32_t>::min());
}

TEST_F(TwoStateTest, StoreRestoreAndStepsByToggleMode)
{
    ts()->toggle(true);
    ts()->storeState();
    ts()->toggle(false);
    const int count = ts()->stateTrueCount();
    ts()->restoreState();
    EXPECT_TRUE(ts()->state());
    EXPECT_EQ(ts()->stateTrueCount(), count);
    EXPECT_EQ(ts()->lastChangeType(), 0);

    struct Case {
        bool toggleMode;
        bool start;
        bool afterOneInc;
        bool afterTwoIncs;
        bool afterOneDec;
    };
    const Case cases[] = { { false, false, true, true, false }, { true, false, true, false, true },
        { true, true, false, true, false } };
    for (const Case& c : cases) {
        property->replace(TwoStateTranslator::createInitialState(c.start, false, "a", "b", c.toggleMode), false);
        ts()->incValue(0.3f, 1.0f);
        EXPECT_EQ(ts()->state(), c.afterOneInc);
        EXPECT_EQ(ts()->lastChangeType(), 1);
        ts()->incValue(0.3f, 1.0f);
        EXPECT_EQ(ts()->state(), c.afterTwoIncs);
        property->replace(TwoStateTranslator::createInitialState(c.start, false, "a", "b", c.toggleMode), false);
        ts()->decValue(0.3f, 1.0f);
        EXPECT_EQ(ts()->state(), c.afterOneDec);
        EXPECT_EQ(ts()->lastChangeType(), 2);
    }
    property->replace(TwoStateTranslator::createInitialState(false, true, "a", "b", false), false);
    ts()->setValueToDefault();
    EXPECT_TRUE(ts()->state());
    EXPECT_EQ(ts()->lastChangeType(), 3);
}

TEST_F(TwoStateTest, TextsFlagsAndLearnedExpression)
{
    ts()->setStringForState(QString(40, QLatin1Char('x')), true);
    EXPECT_EQ(ts()->stringForState(true), QString(31, QLatin1Char('x')));
    EXPECT_EQ(ts()->lastChangeType(), 5);
    // 30 bytes and a two-byte character: cut before the character.
    ts()->setStringForState(QString(30, QLatin1Char('y')) + QChar(0x00E9), false);
    EXPECT_EQ(ts()->string(), QString(30, QLatin1Char('y')));
    EXPECT_EQ(ts()->getQStringList(), (QStringList { QString(30, QLatin1Char('y')), QString(31, QLatin1Char('x')) }));
    EXPECT_EQ(ts()->numEntries(), 2);

    ts()->setLearnedExpression(QStringLiteral("MIDI 1 CC 7"));
    EXPECT_EQ(ts()->learnedExpression(), "MIDI 1 CC 7");
    EXPECT_EQ(ts()->lastChangeType(), 7);
    ts()->setLearnedExpression(QString(64, QLatin1Char('e')));
    EXPECT_EQ(ts()->learnedExpression(), QString(64, QLatin1Char('e')));

    ts()->setFlashing(true);
    EXPECT_TRUE(ts()->flashing());
    EXPECT_EQ(ts()->lastChangeType(), 8);
    ts()->setEditable(false);
    EXPECT_FALSE(ts()->editable());
    ts()->setShowSoft(true);
    EXPECT_EQ(data().header.showSoft, 1);
    EXPECT_EQ(ts()->lastChangeType(), 6);
    ts()->resetNonValueRelated();
    EXPECT_EQ(data().header.showSoft, 0);
    EXPECT_EQ(ts()->lastChangeType(), 0);
    EXPECT_TRUE(ts()->flashing());
}

TEST_F(TwoStateTest, JsonMergeAndBadInput)
{
    QJsonObject json;
    ts()->toJson(json, property->state());
    EXPECT_EQ(json.value("state").toBool(true), false);
    const int before = changes();
    ts()->fromJson(json);
    EXPECT_EQ(changes(), before);
    ts()->fromJson(QJsonObject { { "state", true } });
    EXPECT_TRUE(ts()->state());

    const State on = StatePayload::pack(1023, std::int32_t(0), std::uint8_t(0), std::uint8_t(1));
    State off = StatePayload::pack(1023, std::int32_t(0), std::uint8_t(0), std::uint8_t(0));
    EXPECT_TRUE(ts()->merge(on, off));
    State flash = StatePayload::pack(1025, std::uint8_t(1));
    EXPECT_FALSE(ts()->merge(on, flash));

    const State current = property->state();
    for (int type = 1023; type <= 1029; ++type) {
        if (type == 1026)
            continue;
        EXPECT_EQ(ts()->modifyState(current, State(type, nullptr, 0)).data(), current.data()) << type;
    }
    EXPECT_EQ(ts()->modifyState(current, State(1030, nullptr, 12)).data(), current.data());

    LogCapture log;
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.statemap.translator.debug=true"));
    property->replace(State(1, nullptr, 20), false);
    EXPECT_FALSE(ts()->state());
    EXPECT_EQ(ts()->string(), QString());
    const int now = changes();
    ts()->incValue(1, 1);
    ts()->storeState();
    EXPECT_EQ(changes(), now);
    EXPECT_TRUE(log.contains("TwoState: Wrong Type"));
    QLoggingCategory::setFilterRules(QString());
}

TEST(ExclusiveGroup, HeadDecidesWhetherMembersExclude)
{
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> head = button(map.get(), "/Mixer/CueExclusive");
    ulvo::refptr<Property> a = button(map.get(), "/Mixer/1/Cue", true);
    ulvo::refptr<Property> b = button(map.get(), "/Mixer/2/Cue", true);
    ulvo::refptr<Property> c = button(map.get(), "/Mixer/3/Cue");
    ulvo::refptr<TSUtils::ExclusiveGroup> group(new TSUtils::ExclusiveGroup(head, false));
    for (const auto& member : { a, b, c })
        group->registerProperty(member);

    // Head off: members switch freely.
    of(c)->toggle(true);
    EXPECT_TRUE(isOn(a));
    EXPECT_TRUE(isOn(b));
    EXPECT_TRUE(isOn(c));

    // Head on (not deferred): every member goes off.
    of(head)->toggle(true);
    EXPECT_FALSE(isOn(a));
    EXPECT_FALSE(isOn(b));
    EXPECT_FALSE(isOn(c));

    // Switching one on switches the others off, before it turns on itself.
    ulvo::refptr<RecordingObserver> order(new RecordingObserver);
    for (const auto& member : { a, b, c })
        member->addObserver(order.get());
    order->clear();
    of(a)->toggle(true);
    of(b)->toggle(true);
    EXPECT_FALSE(isOn(a));
    EXPECT_TRUE(isOn(b));
    std::vector<std::string> paths;
    for (const auto& event : order->events())
        if (event.what == "state")
            paths.push_back(event.path);
    EXPECT_EQ(paths, (std::vector<std::string> { "/Mixer/1/Cue", "/Mixer/1/Cue", "/Mixer/2/Cue" }));

    EXPECT_THROW(group->unRegisterProperty(a), std::runtime_error);
}

TEST(ExclusiveGroup, DeferredActivationAndLifetime)
{
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> head = button(map.get(), "/Fx/Exclusive");
    ulvo::refptr<Property> a = button(map.get(), "/Fx/1/On", true);
    ulvo::refptr<Property> b = button(map.get(), "/Fx/2/On", true);
    ulvo::refptr<TSUtils::ExclusiveGroup> group(new TSUtils::ExclusiveGroup(head, true));
    group->registerProperty(a);
    group->registerProperty(b);

    of(head)->toggle(true);
    EXPECT_TRUE(isOn(a));
    EXPECT_TRUE(isOn(b));
    of(a)->toggle(false);
    of(a)->toggle(true);
    EXPECT_FALSE(isOn(b));

    // Without a head the group always excludes.
    ulvo::refptr<TSUtils::ExclusiveGroup> headless(new TSUtils::ExclusiveGroup(nullptr, false));
    ulvo::refptr<Property> x = button(map.get(), "/Pads/1");
    ulvo::refptr<Property> y = button(map.get(), "/Pads/2", true);
    headless->registerProperty(x);
    headless->registerProperty(y);
    of(x)->toggle(true);
    EXPECT_FALSE(isOn(y));

    // Once the group is gone members switch freely.
    headless.reset();
    group.reset();
    of(y)->toggle(true);
    EXPECT_TRUE(isOn(x));
    EXPECT_TRUE(isOn(y));
    of(b)->toggle(true);
    EXPECT_TRUE(isOn(a));
    EXPECT_TRUE(isOn(b));
}

TEST_F(TwoStateTest, QtPropertiesReachTheSetters)
{
    ASSERT_TRUE(ts()->QObject::setProperty("state", true));
    EXPECT_EQ(ts()->QObject::property("string").toString(), "On");
    EXPECT_EQ(ts()->QObject::property("index").toInt(), 1);
    ASSERT_TRUE(ts()->QObject::setProperty("index", 0));
    EXPECT_FALSE(ts()->state());
    EXPECT_EQ(ts()->QObject::property("entries").toStringList(), (QStringList { "Off", "On" }));
    EXPECT_EQ(ts()->QObject::property("valueType").toString(), "TwoStateValue");
    ASSERT_TRUE(QMetaObject::invokeMethod(ts(), "incValue", Q_ARG(float, 1.0f), Q_ARG(float, 1.0f)));
    EXPECT_TRUE(ts()->state());
}

TEST_F(TwoStateTest, AResetOrATextThatChangesNothingTellsNobody)
{
    ts()->setShowSoft(true);
    int before = changes();
    ts()->resetNonValueRelated();
    EXPECT_EQ(changes(), before + 1);
    EXPECT_EQ(data().header.showSoft, 0);
    before = changes();
    ts()->resetNonValueRelated();
    EXPECT_EQ(changes(), before);

    ts()->setStringForState(QStringLiteral("Loud"), true);
    EXPECT_EQ(ts()->stringForState(true), "Loud");
    before = changes();
    ts()->setStringForState(QStringLiteral("Loud"), true);
    EXPECT_EQ(changes(), before);
    ts()->setStringForState(QStringLiteral("Quiet"), true);
    EXPECT_EQ(changes(), before + 1);
    EXPECT_EQ(ts()->stringForState(true), "Quiet");
    EXPECT_EQ(ts()->lastChangeType(), 5);
}
