#include "testsupport/logcapture.h"
#include "statetestsupport.h"

#include "state/translators/integertranslator.h"
#include "state/statepayload.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QLoggingCategory>

#include <limits>

using namespace statetest;

namespace
{

// Records the modifications that reach the property's filter.
class ModificationRecorder : public Property::Filter
{
public:
    bool checkStateOperation(StateChannel::MessageType, const State& state) override
    {
        seen.push_back(state);
        return true;
    }
    std::vector<State> seen;
};

struct IntegerTest : ::testing::Test {
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property
        = map->registerProperty("/Engine/Deck1/Pad", IntegerTranslator::createInitialState(5, 0, 10), false);
    IntegerTranslator* integer() const { return qobject_cast<IntegerTranslator*>(property->translator().get()); }
    void put(int value, int minimum, int maximum)
    {
        property->replace(IntegerTranslator::createInitialState(value, minimum, maximum), false);
    }
    IntUtils::IntegerData data() const
    {
        IntUtils::IntegerData fields;
        EXPECT_TRUE(IntUtils::IntegerData::read(property->state(), fields));
        return fields;
    }
};

} // namespace

TEST(IntegerState, InitialStatesClampTheValueNotTheDefault)
{
    IntUtils::IntegerData d;
    ASSERT_TRUE(IntUtils::IntegerData::read(IntegerTranslator::createInitialState(50, 0, 10), d));
    EXPECT_EQ(d.value, 10);
    EXPECT_EQ(d.storedValue, 10);
    EXPECT_EQ(d.defaultValue, 50);
    EXPECT_EQ(d.header.editable, 1);
    EXPECT_EQ(d.header.locked, 1);
    ASSERT_TRUE(IntUtils::IntegerData::read(IntegerTranslator::createInitialState(5, 10, 0), d));
    EXPECT_EQ(d.value, 10);

    ulvo::refptr<TranslatorFactory> factory(new TranslatorFactory);
    const State initial = factory->createInitialState(10);
    EXPECT_EQ(initial.type(), 10);
    EXPECT_EQ(initial.size(), 48);
    ASSERT_TRUE(IntUtils::IntegerData::read(initial, d));
    EXPECT_EQ(d.value, 0);
    EXPECT_EQ(d.minimum, -16777216);
    EXPECT_EQ(d.maximum, 16777216);
    ulvo::refptr<Translator> translator(factory->createTranslator(nullptr, 10));
    EXPECT_NE(qobject_cast<IntegerTranslator*>(translator.get()), nullptr);

    EXPECT_EQ(IntUtils::unnormalize(0, 10, 0.44f), 4);
    EXPECT_EQ(IntUtils::unnormalize(-10, 10, 1.0f), 10);
    d.minimum = d.maximum = 3;
    EXPECT_EQ(IntUtils::normalize(&d, 3), 0.0f);
}

TEST_F(IntegerTest, DefaultAndPositions)
{
    put(50, 0, 10);
    integer()->setValueToDefault();
    EXPECT_EQ(integer()->getUnnormalized(), 50);
    EXPECT_EQ(integer()->lastChangeType(), 3);

    put(0, 0, 10);
    integer()->setValue(0.5f, 2, 6);
    EXPECT_EQ(integer()->getUnnormalized(), 5);
    EXPECT_EQ(integer()->lastChangeType(), 6);
    EXPECT_EQ(data().header.lastTakeOverType, 2);
    EXPECT_FLOAT_EQ(integer()->value(), 0.5f);

    LogCapture log;
    integer()->setValue(1.2f);
    EXPECT_EQ(integer()->getUnnormalized(), 10);
    EXPECT_TRUE(log.contains("Invalid value send to: /Engine/Deck1/Pad , value: 1.2"));
    integer()->setValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(integer()->getUnnormalized(), 10);

    put(4, 4, 4);
    EXPECT_EQ(integer()->value(), 0.0f);
}

struct StepCase {
    int value;
    int minimum;
    int maximum;
    bool increment;
    float diff;
    bool roundRobin;
    int expected;
};

TEST_F(IntegerTest, ControllerStepsWrapOrClamp)
{
    const StepCase cases[] = {
        { 3, 0, 3, true, 0.0f, true, 0 },
        { 3, 0, 3, true, 0.0f, false, 3 },
        { 0, 0, 3, false, 0.0f, true, 3 },
        { 0, 0, 3, false, 0.0f, false, 0 },
        { 50, 0, 100, true, 0.1f, false, 60 },
        { 50, 0, 100, true, 0.001f, false, 51 },
        { 95, 0, 100, true, 0.1f, true, 4 },
        { 5, 0, 100, false, 0.1f, true, 96 },
        // No positive span to wrap around: clamp.
        { 5, 10, 0, true, 0.0f, true, 10 },
        { 5, 10, 9, false, 0.0f, true, 10 },
        { 7, 7, 6, true, 0.5f, true, 7 },
        // Sums beyond 32 bits stay in range.
        { 2147483647, -2147483647 - 1, 2147483647, true, 1.0f, false, 2147483647 },
        { 2147483647, -2147483647 - 1, 2147483647, true, 0.0f, true, -2147483647 - 1 },
    };
    for (const StepCase& c : cases) {
        put(c.value, c.minimum, c.maximum);
        if (c.increment)
            integer()->incValue(c.diff, 100.0f, 0.0f, c.roundRobin);
        else
            integer()->decValue(c.diff, 0.0f, 100.0f, c.roundRobin);
        EXPECT_EQ(integer()->getUnnormalized(), c.expected)
            << c.value << " in " << c.minimum << ".." << c.maximum << (c.increment ? " +" : " -") << c.diff;
        EXPECT_EQ(integer()->lastChangeType(), c.increment ? 1 : 2);
    }
}

TEST_F(IntegerTest, RangeSettersMoveTheValueFirst)
{
    put(8, 0, 10);
    ulvo::refptr<ModificationRecorder> recorder(new ModificationRecorder);
    property->addFilter(recorder.get());
    recorder->seen.clear();
    integer()->setMaximum(5);
    ASSERT_EQ(recorder->seen.size(), 4u); // each modification, then its result
    std::int32_t a = 0, b = 0, c = 0;
    ASSERT_TRUE(StatePayload::unpack(recorder->seen[0], a, b, c));
    EXPECT_EQ(recorder->seen[0].type(), 1016);
    EXPECT_EQ(c, 5);
    EXPECT_EQ(recorder->seen[2].type(), 1018);
    ASSERT_TRUE(StatePayload::unpack(recorder->seen[2], a, b));
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 5);
    EXPECT_EQ(integer()->getUnnormalized(), 5);

    recorder->seen.clear();
    integer()->setMaximum(20);
    ASSERT_EQ(recorder->seen.size(), 2u);
    EXPECT_EQ(recorder->seen[0].type(), 1018);
    EXPECT_EQ(integer()->maximum(), 20);

    integer()->setMinimum(7);
    EXPECT_EQ(integer()->getUnnormalized(), 7);
    integer()->setRange(30, 20);
    EXPECT_EQ(integer()->minimum(), 30);
    EXPECT_EQ(integer()->maximum(), 20);
    EXPECT_EQ(integer()->getUnnormalized(), 30);
    property->removeFilter(recorder.get());
}

TEST_F(IntegerTest, TextJsonStoreAndFlags)
{
    put(0, 0, 10);
    integer()->setString(QStringLiteral("12"));
    EXPECT_EQ(integer()->getUnnormalized(), 10);
    integer()->setString(QStringLiteral("3"));
    integer()->setString(QStringLiteral("12a"));
    EXPECT_EQ(integer()->string(), "3");
    integer()->inc(4);
    EXPECT_EQ(integer()->getUnnormalized(), 7);
    integer()->dec(100);
    EXPECT_EQ(integer()->getUnnormalized(), 0);

    integer()->fromJson(QJsonObject { { "value", 7.9 } });
    EXPECT_EQ(integer()->getUnnormalized(), 7);
    QJsonObject json;
    integer()->toJson(json, property->state());
    EXPECT_EQ(json, (QJsonObject { { "value", 7 } }));
    put(5, 2, 10);
    integer()->fromJson(QJsonObject {});
    EXPECT_EQ(integer()->getUnnormalized(), 2);

    integer()->storeState();
    EXPECT_EQ(data().storedValue, 2);
    EXPECT_EQ(integer()->lastChangeType(), 5);
    integer()->setUnnormalized(9);
    integer()->restoreState();
    EXPECT_EQ(integer()->getUnnormalized(), 2);
    integer()->setFlashing(true);
    EXPECT_TRUE(integer()->flashing());
    EXPECT_EQ(integer()->lastChangeType(), 8);
    integer()->setEditable(false);
    EXPECT_FALSE(integer()->editable());
    EXPECT_EQ(integer()->getType(), "IntegerValue");
}

TEST_F(IntegerTest, BadInputChangesNothing)
{
    const State current = property->state();
    for (int type : { 1016, 1017, 1018, 1019, 1021, 1022, 1023 })
        EXPECT_EQ(integer()->modifyState(current, State(type, nullptr, 0)).data(), current.data()) << type;
    EXPECT_EQ(integer()->modifyState(current, State(1017, nullptr, 12)).data(), current.data());

    LogCapture log;
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.statemap.translator.debug=true"));
    property->replace(State(10, nullptr, 20), false);
    EXPECT_EQ(integer()->getUnnormalized(), 0);
    EXPECT_EQ(integer()->value(), 0.0f);
    EXPECT_EQ(IntegerTranslator::getValueFromState(State(10, nullptr, 0)), 0);
    EXPECT_EQ(IntegerTranslator::getValueFromState(text("12")), 0);
    integer()->setRange(0, 5);
    integer()->incValue(1, 10, 0);
    EXPECT_EQ(property->state().size(), 20);
    EXPECT_TRUE(log.contains("ulvo.statemap.translator: Integer: Wrong Type"));
    QLoggingCategory::setFilterRules(QString());
}

TEST_F(IntegerTest, LargeDefaultsReadBackExactly)
{
    // Above 2^24 a float no longer holds every whole number.
    for (int value : { 16777217, 2147483647, -2147483647 - 1 }) {
        put(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        EXPECT_EQ(integer()->defaultValueAsInt(), value);
        EXPECT_EQ(integer()->QObject::property("defaultValue").toInt(), value);
    }
}

TEST_F(IntegerTest, QtPropertiesReachTheSetters)
{
    ASSERT_TRUE(integer()->QObject::setProperty("unnormalized", 3));
    EXPECT_EQ(integer()->QObject::property("string").toString(), "3");
    ASSERT_TRUE(integer()->QObject::setProperty("value", 1.0f));
    EXPECT_EQ(integer()->getUnnormalized(), 10);
    EXPECT_EQ(integer()->QObject::property("defaultValue").toInt(), 5);
    ASSERT_TRUE(
        QMetaObject::invokeMethod(integer(), "incValue", Q_ARG(float, 0.0f), Q_ARG(float, 10.0f), Q_ARG(float, 0.0f)));
    EXPECT_EQ(integer()->getUnnormalized(), 0);
}
