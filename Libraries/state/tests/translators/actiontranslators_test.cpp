#include "testsupport/logcapture.h"
#include "statetestsupport.h"

#include "state/translators/actiontranslators.h"
#include "state/translators/deltaactiontranslator.h"
#include "state/statepayload.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QLoggingCategory>

#include <limits>

using namespace statetest;

namespace
{

// Records the value byte of every state the property is told of.
class ValueRecorder : public ulvo::refcounted, public Property::Observer
{
public:
    void stateChanged(Property* property) override
    {
        std::uint8_t value = 0;
        property->state().read(TwoStateData::kValueOffset, value);
        values.push_back(value);
    }
    std::vector<int> values;
};

struct DeltaTest : ::testing::Test {
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property
        = map->registerProperty("/Engine/Deck1/Jog", DeltaActionTranslator::createInitialState(), false);
    DeltaActionTranslator* delta() const { return qobject_cast<DeltaActionTranslator*>(property->translator().get()); }
    ControllerHeader header() const
    {
        ControllerHeader h;
        EXPECT_TRUE(ControllerHeader::read(property->state(), h));
        return h;
    }
};

} // namespace

TEST(ActionTrigger, TriggerSendsOnePulse)
{
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property
        = map->registerProperty("/Engine/Deck1/Sync", ActionTriggerTranslator::createInitialState(), false);
    ulvo::refptr<ValueRecorder> recorder(new ValueRecorder);
    property->addObserver(recorder.get());
    recorder->values.clear(); // registering tells the current value
    auto* trigger = qobject_cast<ActionTriggerTranslator*>(property->translator().get());
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->getType(), "Action");
    trigger->trigger();
    EXPECT_EQ(recorder->values, (std::vector<int> { 1, 0 }));
    EXPECT_EQ(trigger->stateTrueCount(), 1);
    EXPECT_FALSE(trigger->state());
    // The state keeps its own type through the modifications.
    EXPECT_EQ(property->state().type(), 3);

    EXPECT_EQ(ActionTriggerTranslator::stateFromState(property->state()), 0);
    EXPECT_EQ(
        ActionTriggerTranslator::stateFromState(TwoStateTranslator::createInitialState(true, false, "", "", false)),
        -1);
    EXPECT_EQ(ActionTriggerTranslator::stateFromState(State(3, nullptr, 100)), -1);
    EXPECT_EQ(ActionTriggerTranslator::stateFromStateModify(
                  StatePayload::pack(1023, std::int32_t(0), std::uint8_t(0), std::uint8_t(1))),
        1);
    EXPECT_EQ(ActionTriggerTranslator::stateFromStateModify(State(1023, nullptr, 2)), -1);
}

TEST(ActionHold, HoldsUnderItsOwnType)
{
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty(
        "/Engine/Deck1/Cue", ActionHoldTranslator::createInitialState(false, false, "Off", "On", false), false);
    auto* hold = qobject_cast<ActionHoldTranslator*>(property->translator().get());
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(hold->getType(), "HoldAction");
    hold->setValue(1.0f, 1, 0);
    EXPECT_TRUE(hold->state());
    EXPECT_EQ(hold->string(), "On");
    hold->setValue(0.0f, 1, 0);
    EXPECT_FALSE(hold->state());
    EXPECT_EQ(property->state().type(), 2);
}

TEST_F(DeltaTest, InitialStateAndFactory)
{
    const State state = DeltaActionTranslator::createInitialState();
    ASSERT_EQ(state.type(), 7);
    ASSERT_EQ(state.size(), 32);
    ControllerHeader h;
    ASSERT_TRUE(ControllerHeader::read(state, h));
    EXPECT_EQ(h.editable, 1);
    EXPECT_EQ(h.locked, 1);
    EXPECT_EQ(h.showSoft, 0);
    for (int i = 12; i < 32; ++i)
        EXPECT_EQ(state.data()[i], 0);
    ulvo::refptr<TranslatorFactory> factory(new TranslatorFactory);
    EXPECT_TRUE(factory->createInitialState(7).sameValueAs(state));
    EXPECT_EQ(delta()->getType(), "ContinuousValue");
}

TEST_F(DeltaTest, StepsReplaceTheValue)
{
    delta()->decValue(0.25f, 1.0f, 1.0f, true, false, 3.5);
    EXPECT_EQ(delta()->value(), -0.25f);
    EXPECT_EQ(delta()->lastChangeType(), 2);
    EXPECT_EQ(delta()->timestamp(), 3.5);
    delta()->incValue(0.0f, 1.0f);
    EXPECT_EQ(delta()->value(), 0.0f);
    EXPECT_EQ(delta()->lastChangeType(), 2);
    delta()->incValue(0.5f, 0.1f);
    EXPECT_EQ(delta()->value(), 0.5f);
    EXPECT_EQ(delta()->lastChangeType(), 1);

    delta()->setValue(0.1f, 4, 9);
    EXPECT_EQ(delta()->string(), "0.1");
    EXPECT_EQ(header().lastTakeOverType, 4);
    EXPECT_EQ(delta()->lastChangeType(), 9);
    delta()->setValue(1234567.0f);
    EXPECT_EQ(delta()->getText(), "1.23457e+06");

    delta()->restoreState();
    EXPECT_EQ(delta()->value(), 0.0f);
    EXPECT_EQ(delta()->lastChangeType(), 0);

    ulvo::refptr<RecordingObserver> observer(new RecordingObserver);
    property->addObserver(observer.get());
    observer->clear();
    delta()->storeState();
    delta()->setSoftValue(0.3f);
    QJsonObject json;
    delta()->toJson(json, property->state());
    delta()->fromJson(QJsonObject { { "value", 3 } });
    EXPECT_TRUE(json.isEmpty());
    EXPECT_EQ(observer->count("state"), 0);

    LogCapture log;
    delta()->incValue(std::numeric_limits<float>::infinity(), 1.0f);
    delta()->setValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(observer->count("state"), 0);
    EXPECT_TRUE(log.contains("Invalid value send to: /Engine/Deck1/Jog"));
}

TEST_F(DeltaTest, FlagsAndResets)
{
    delta()->setEditable(false);
    EXPECT_FALSE(delta()->editable());
    EXPECT_EQ(delta()->lastChangeType(), 5);
    delta()->setFlashing(true);
    EXPECT_TRUE(delta()->flashing());
    EXPECT_EQ(delta()->lastChangeType(), 8);
    delta()->setShowSoft(true);
    EXPECT_EQ(header().showSoft, 1);
    delta()->resetNonValueRelated();
    EXPECT_TRUE(delta()->editable());
    EXPECT_TRUE(delta()->flashing());
    EXPECT_EQ(header().showSoft, 0);
    EXPECT_EQ(delta()->lastChangeType(), 6);

    // Reset of the soft takeover arrives only from the state channel.
    map->stateModify("/Engine/Deck1/Jog", StatePayload::pack(1035, std::uint8_t(1)));
    map->stateModify("/Engine/Deck1/Jog", State(1037, 0));
    EXPECT_EQ(header().showSoft, 0);
    EXPECT_EQ(header().locked, 1);

    // Short payloads and short states change nothing.
    const State current = property->state();
    for (int type : { 1030, 1031, 1032, 1033, 1034, 1035 })
        EXPECT_EQ(delta()->modifyState(current, State(type, nullptr, 0)).data(), current.data()) << type;
    property->replace(State(7, nullptr, 8), false);
    EXPECT_EQ(delta()->value(), 0.0f);
    EXPECT_EQ(delta()->string(), QString());
}
