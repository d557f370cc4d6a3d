#include "testsupport/logcapture.h"
#include "statetestsupport.h"

#include "state/translators/bilineartranslator.h"
#include "state/statepayload.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QLoggingCategory>

#include <cmath>
#include <cstring>

using namespace statetest;

namespace
{

struct BiLinearTest : ::testing::Test {
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property;

    void use(const State& initial) { property = map->registerProperty("/Engine/Fx/Rate", initial, true); }
    BiLinearTranslator* knob() { return qobject_cast<BiLinearTranslator*>(property->translator().get()); }
    float value() const
    {
        float position = -1.0f;
        property->state().read(NormalizedFloatData::kValueOffset, position);
        return position;
    }
    std::int32_t lastChangeType() const
    {
        std::int32_t code = -1;
        property->state().read(0, code);
        return code;
    }
};

State rangeState(float minimum, float centre, float maximum, float position = 0.5f)
{
    return BiLinearTranslator::createInitialState(position, 0.5f, minimum, centre, maximum, 0.0f, "%.1f");
}

} // namespace

TEST(BiLinearState, CreationAndFactory)
{
    const State state = rangeState(-1.0f, 0.0f, 1.0f);
    EXPECT_EQ(state.type(), 11);
    ASSERT_EQ(state.size(), 96);
    float centre = -9.0f;
    state.read(88, centre);
    EXPECT_EQ(centre, 0.0f);

    ulvo::refptr<TranslatorFactory> factory(new TranslatorFactory);
    ulvo::refptr<Translator> created(factory->createTranslator(nullptr, 11));
    auto* knob = qobject_cast<BiLinearTranslator*>(created.get());
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->getType(), "ContinuousValue");
    EXPECT_TRUE(factory->createInitialState(11).isEmpty());

    State dirty = state.deepCopy();
    const std::int32_t codes[2] = { 6, 2003 };
    std::memcpy(dirty.mutableData(), codes, 8);
    dirty.mutableData()[10] = 0; // unlocked
    dirty.mutableData()[11] = 1; // showSoft
    factory->cleanSerializedState(&dirty, dirty.mutableData());
    EXPECT_TRUE(dirty.sameValueAs(state));
}

TEST_F(BiLinearTest, MappingAroundTheCentre)
{
    use(rangeState(-8.0f, 0.0f, 16.0f));
    const State state = property->state();
    const std::pair<float, float> toPosition[] = { { 0.0f, 0.5f }, { 16.0f, 1.0f }, { -8.0f, 0.0f }, { 8.0f, 0.75f },
        { -4.0f, 0.25f }, { 20.0f, 1.0f }, { -20.0f, 0.0f }, { NAN, 0.0f } };
    for (const auto& [user, position] : toPosition)
        EXPECT_FLOAT_EQ(knob()->normalize(state, user), position) << user;
    const std::pair<float, float> toUser[] = { { 0.5f, 0.0f }, { 0.75f, 8.0f }, { 0.25f, -4.0f }, { 1.0f, 16.0f },
        { 1.5f, 16.0f }, { 0.0f, -8.0f }, { -1.0f, -8.0f }, { NAN, -8.0f } };
    for (const auto& [position, user] : toUser)
        EXPECT_FLOAT_EQ(knob()->unnormalize(state, position), user) << position;
    EXPECT_FLOAT_EQ(normalizeLinear(-8.0f, 16.0f, 4.0f), 0.5f);
    EXPECT_FLOAT_EQ(normalizeLinear(3.0f, 3.0f, 4.0f), 0.0f);
}

TEST_F(BiLinearTest, CentreOutsideTheRangeIsLinear)
{
    struct Case {
        float minimum, centre, maximum;
        float centrePosition;
    };
    const Case cases[] = { { 0.0f, 0.0f, 10.0f, 0.0f }, { 0.0f, 10.0f, 10.0f, 1.0f }, { 0.0f, 20.0f, 10.0f, 1.0f },
        { 0.0f, -5.0f, 10.0f, 0.0f } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centre);
        use(rangeState(c.minimum, c.centre, c.maximum));
        const State state = property->state();
        EXPECT_FLOAT_EQ(knob()->normalize(state, c.centre), c.centrePosition);
        EXPECT_FLOAT_EQ(knob()->normalize(state, 2.5f), 0.25f);
        EXPECT_FLOAT_EQ(knob()->unnormalize(state, 0.25f), 2.5f);
    }
    use(rangeState(3.0f, 3.0f, 3.0f));
    EXPECT_FLOAT_EQ(knob()->normalize(property->state(), 7.0f), 0.0f);
    EXPECT_FLOAT_EQ(knob()->unnormalize(property->state(), 0.8f), 3.0f);
}

TEST_F(BiLinearTest, StepsWorkOnThePosition)
{
    struct Case {
        bool inc;
        float start, diff, limit;
        float expected;
    };
    const Case cases[] = { { true, 0.95f, 0.1f, 1.0f, 1.0f }, { true, 0.3f, 0.1f, 0.5f, 0.4f },
        { true, 0.45f, 0.1f, 0.5f, 0.5f }, { false, 0.25f, 0.1f, 0.2f, 0.2f }, { false, 0.05f, 0.1f, -1.0f, 0.0f },
        { true, 0.5f, 0.1f, 2.0f, 0.6f } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.inc ? "inc" : "dec") << " at " << c.start);
        use(rangeState(0.01f, 1.0f, 10.0f, c.start));
        if (c.inc)
            knob()->incValue(c.diff, c.limit, 0.0f, false);
        else
            knob()->decValue(c.diff, c.limit, 1.0f, true, true, 5.0);
        EXPECT_FLOAT_EQ(value(), c.expected);
        EXPECT_EQ(lastChangeType(), c.inc ? 1 : 2);
    }
}

TEST_F(BiLinearTest, UserValuesTextAndJson)
{
    use(rangeState(-1.0f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(knob()->unnormalized(), 0.0f);
    use(rangeState(-8.0f, 0.0f, 16.0f));
    knob()->setUnnormalized(8.0f);
    EXPECT_FLOAT_EQ(value(), 0.75f);
    EXPECT_FLOAT_EQ(knob()->unnormalized(), 8.0f);
    EXPECT_EQ(knob()->string(), QStringLiteral("8.0").replace('.', QLocale::system().decimalPoint()));
    QJsonObject json;
    knob()->toJson(json, property->state());
    EXPECT_DOUBLE_EQ(json.value("value").toDouble(), 8.0);
    knob()->setUnnormalized(-4.0f);
    knob()->fromJson(json);
    EXPECT_FLOAT_EQ(value(), 0.75f);
}

TEST(BiLinearTranslator, TypesAreKeptApart)
{
    LogCapture log;
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.statemap.translator.debug=true"));
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property = map->getProperty("/Engine/Fx/Foreign");
    ulvo::refptr<BiLinearTranslator> knob(new BiLinearTranslator(property.get()));
    // A plain normalized float state, and a bilinear one cut short.
    const State plain = NormalizedFloatTranslator::createInitialState(0.3f, 0.0f, 0.0f, 1.0f, 0.0f, "%.1f", 0);
    State shortened(11, rangeState(-1.0f, 0.0f, 1.0f).data(), 88);
    for (const State& state : { plain, shortened }) {
        knob->setState(state);
        EXPECT_EQ(knob->value(), 0.0f);
        knob->incValue(0.1f, 1.0f, 0.0f, false);
        knob->setValue(0.2f);
        EXPECT_EQ(property->stateType(), -1);
        EXPECT_EQ(knob->modifyState(state, StatePayload::pack(1001, 0u, 0u, 0.9f, 0.0)).data(), state.data());
    }
    ulvo::refptr<NormalizedFloatTranslator> linear(new NormalizedFloatTranslator(property.get()));
    linear->setState(rangeState(-1.0f, 0.0f, 1.0f));
    EXPECT_EQ(linear->value(), 0.0f);
    EXPECT_TRUE(log.contains("NormalizedFloat: Wrong Type"));
    QLoggingCategory::setFilterRules(QString());
}
