// The meter translator.

#include "testsupport/logcapture.h"
#include "translatorfixture.h"

#include "state/translators/metertranslator.h"

#include <cmath>

using namespace statetest;

namespace
{

struct MeterTest : ::testing::Test {
    TranslatorFixture<MeterTranslator> f { MeterTranslator::createInitialState(), "/Engine/Mixer/Meter" };
    MeterTranslator* meter() { return f.translator(); }
    QByteArray levelBytes() { return QByteArray(f.state().data() + 24, 3); }
};

} // namespace

TEST_F(MeterTest, InitialStateLayout)
{
    ASSERT_NE(meter(), nullptr);
    const State state = f.state();
    ASSERT_EQ(state.type(), 13);
    ASSERT_EQ(state.size(), 32);
    QByteArray expected(32, '\0');
    expected[9] = 1; // editable
    expected[10] = 1; // locked
    EXPECT_EQ(QByteArray(state.data(), 32), expected);
    EXPECT_EQ(meter()->value(), 0.0f);
    EXPECT_FALSE(meter()->flashing());
    EXPECT_EQ(meter()->getType(), "Meter");
    EXPECT_EQ(meter()->getText(), "");
    EXPECT_TRUE(meter()->editable());
    EXPECT_EQ(meter()->defaultValue(), 0.0f);
}

TEST_F(MeterTest, LevelsAreQuantisedToBytes)
{
    const struct {
        float in;
        unsigned char stored;
    } cases[] = {
        { 0.5f, 128 },
        { 0.0f, 0 },
        { 1.0f, 255 },
        { -0.5f, 0 },
        { 7.0f, 255 },
        { std::nanf(""), 0 },
        { 0.25f, 64 },
        { -INFINITY, 0 },
        { INFINITY, 255 },
    };
    for (const auto& c : cases) {
        meter()->setValue(0.9f, 0.9f, 0.9f, 0, 0);
        meter()->setValue(c.in, c.in, c.in, 0, 0);
        EXPECT_EQ(levelBytes(), QByteArray(3, static_cast<char>(c.stored))) << c.in;
    }
    meter()->setValue(0.5f, 0.5f, 0.5f, 0, 0);
    EXPECT_NEAR(meter()->value(), 0.50196f, 1e-5);
    EXPECT_EQ(meter()->unnormalized(), meter()->value());
    EXPECT_EQ(qtProperty(meter(), "leftValue").toFloat(), meter()->leftValue());
}

TEST_F(MeterTest, SteadyLevelsSendNothing)
{
    meter()->setValue(0.5f, 0.25f, 0.75f, 0, 0);
    meter()->setValue(0.5f, 0.25f, 0.75f, 0, 0);
    EXPECT_EQ(f.sent(), 1) << "the same levels twice send one modification";
    meter()->setValue(0.5001f, 0.2501f, 0.7501f, 0, 0);
    EXPECT_EQ(f.sent(), 1) << "a change that rounds to the same bytes sends nothing";
    meter()->setValue(0.6f, 3, 1);
    EXPECT_EQ(f.sent(), 2);
    EXPECT_EQ(levelBytes(), QByteArray(3, static_cast<char>(153)));
    meter()->setValueToDefault();
    EXPECT_EQ(levelBytes(), QByteArray(3, '\0'));
}

TEST_F(MeterTest, FlashingTravelsAsItsOwnModification)
{
    meter()->setValue(1.0f, 0, 0);
    meter()->setFlashing(true);
    EXPECT_TRUE(meter()->flashing());
    EXPECT_EQ(meter()->value(), 1.0f) << "flashing leaves the levels";
    meter()->setFlashing(false);
    EXPECT_FALSE(meter()->flashing());
}

TEST_F(MeterTest, ModificationsWorkOnACopyAndIgnoreShortOrOtherPayloads)
{
    meter()->setValue(0.5f, 0, 0);
    const State before = f.state();
    const QByteArray bytes(before.data(), before.size());
    const State changed = meter()->modifyState(before, State(1039, "\1\2\3", 3));
    EXPECT_EQ(QByteArray(before.data(), before.size()), bytes) << "the held block is never written";
    EXPECT_EQ(QByteArray(changed.data() + 24, 3), QByteArray("\1\2\3", 3));
    for (const State& modification : { State(1039, "\1\2", 2), State(1040, 0), State(1016, "\1\2\3", 3) })
        EXPECT_EQ(meter()->modifyState(before, modification).data(), before.data());
}

TEST_F(MeterTest, JsonRoundTrip)
{
    meter()->fromJson(QJsonObject { { "value", 1 }, { "leftValue", 0 }, { "rightValue", 0.5 } });
    EXPECT_EQ(levelBytes(), QByteArray("\xff\x00\x80", 3));
    QJsonObject json;
    meter()->toJson(json, f.state());
    EXPECT_EQ(json.value("value").toDouble(), 1.0);
    EXPECT_EQ(json.value("leftValue").toDouble(), 0.0);
    EXPECT_NEAR(json.value("rightValue").toDouble(), 128 / 255.0, 1e-9);

    meter()->setValueToDefault();
    meter()->fromJson(json);
    EXPECT_EQ(levelBytes(), QByteArray("\xff\x00\x80", 3));
    meter()->fromJson(QJsonObject {});
    EXPECT_EQ(levelBytes(), QByteArray(3, '\0')) << "missing levels read as 0";
}

TEST(MeterTranslator, ShortOrForeignStatesReadAsWrongTypeAndSendNothing)
{
    DebugLines debug;
    ulvo::refptr<StateMap> map = makeMap();
    for (const State& state : { State(13, "0123456789abcdefghijklmnop", 26), State(8, "abc", 3), State(13, 0) }) {
        LogCapture log;
        ulvo::refptr<MeterTranslator> meter = detached<MeterTranslator>(map.get(), state);
        EXPECT_EQ(meter->value(), 0.0f);
        EXPECT_EQ(meter->rightValue(), 0.0f);
        meter->setValue(1.0f, 0, 0);
        EXPECT_TRUE(log.contains("Meter: Wrong Type"));
        QJsonObject json;
        meter->toJson(json, state);
        EXPECT_EQ(json.value("value").toDouble(), 0.0);
    }
    EXPECT_EQ(map->findProperty("/Client/Detached")->stateType(), -1);
}

TEST(MeterTranslator, ReachableThroughTheControllerInterface)
{
    TranslatorFixture<MeterTranslator> f(MeterTranslator::createInitialState());
    ExternalControllerTranslator* controller = f.translator();
    controller->setValue(1.0f, 0, 0);
    EXPECT_EQ(controller->value(), 1.0f);
    EXPECT_EQ(controller->getType(), "Meter");
    EXPECT_EQ(controller->lastChangeType(), 0);
}
