// Platter MIDI, sound-engine parameter and ping translators.

#include "testsupport/logcapture.h"
#include "translatorfixture.h"

#include "state/translators/pingtranslator.h"
#include "state/translators/plattermiditranslator.h"
#include "state/translators/qkparamtranslator.h"

#include <QThread>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

using namespace statetest;

TEST(PlatterMidiTranslator, EveryReportReplacesTheState)
{
    TranslatorFixture<PlatterMidiTranslator> f(PlatterMidiTranslator::createInitialState());
    ASSERT_NE(f.translator(), nullptr);
    EXPECT_EQ(f.state().size(), 24);
    EXPECT_EQ(f.translator()->diff(), 0.0);

    f.translator()->setValue(0.5, 100.0, -2.0);
    f.translator()->setValue(0.25, 101.5, 3.0);
    EXPECT_EQ(f.sent(), 2);
    EXPECT_EQ(f.translator()->diff(), 0.25);
    EXPECT_EQ(f.translator()->timeStampMs(), 101.5);
    EXPECT_EQ(f.translator()->motorTimeStampDiffMs(), 3.0);

    f.map->sendStateModify(f.property.get(), State(1016, "\1\2\3\4", 4));
    EXPECT_EQ(f.translator()->diff(), 0.25) << "modifications change nothing";

    QJsonObject json;
    f.translator()->toJson(json, f.state());
    EXPECT_TRUE(json.isEmpty());
    f.translator()->fromJson(QJsonObject { { "diff", 9.0 } });
    EXPECT_EQ(f.translator()->diff(), 0.25);
}

TEST(PlatterMidiTranslator, ShortOrForeignStatesReadAsWrongType)
{
    DebugLines debug;
    ulvo::refptr<StateMap> map = makeMap();
    for (const State& state : { State(26, "0123456789abcdef", 16), State(14, "01234567", 8) }) {
        LogCapture log;
        ulvo::refptr<PlatterMidiTranslator> translator = detached<PlatterMidiTranslator>(map.get(), state);
        EXPECT_EQ(translator->diff(), 0.0);
        EXPECT_EQ(translator->motorTimeStampDiffMs(), 0.0);
        EXPECT_TRUE(log.contains("PlatterMidi: Wrong Type"));
    }
    ulvo::refptr<PlatterMidiTranslator> foreign = detached<PlatterMidiTranslator>(map.get(), State(14, "01234567", 8));
    foreign->setValue(1, 2, 3);
    EXPECT_EQ(map->findProperty("/Client/Detached")->stateType(), -1);
    EXPECT_EQ(detached<PlatterMidiTranslator>(map.get(), State(26, 0))->diff(), 0.0);
}

namespace
{

State param(float value, float defaultValue, const char* text, int steps)
{
    return QkParamTranslator::createInitialState(value, defaultValue, text, steps);
}

} // namespace

TEST(QkParamTranslator, BuildsTheLayout)
{
    const State state = param(0.5f, 0.25f, "Gain", 4);
    ASSERT_EQ(state.type(), 21);
    ASSERT_EQ(state.size(), 24);
    float value = 0, defaultValue = 0;
    std::int32_t steps = 0, length = 0;
    state.read(0, value);
    state.read(4, defaultValue);
    state.read(8, steps);
    state.read(12, length);
    EXPECT_EQ(value, 0.5f);
    EXPECT_EQ(defaultValue, 0.25f);
    EXPECT_EQ(steps, 4);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(QByteArray(state.data() + 16, 8), QByteArray("Gain\0\0\0\0", 8));

    const State plain = QkParamTranslator::createInitialState(0.75f);
    EXPECT_EQ(plain.size(), 20);
    TranslatorFixture<QkParamTranslator> f(plain);
    EXPECT_EQ(f.translator()->value(), 0.75f);
    EXPECT_EQ(f.translator()->defaultValue(), 0.75f);
    EXPECT_EQ(f.translator()->steps(), 0);
    EXPECT_EQ(f.translator()->string(), "");
    EXPECT_EQ(f.translator()->getType(), "QkParam");
    EXPECT_TRUE(f.translator()->editable());
}

TEST(QkParamTranslator, SetValueClampsAndRoundsToSteps)
{
    const struct {
        int steps;
        float in;
        float stored;
    } cases[] = {
        { 0, 1.7f, 1.0f },
        { 0, -3.0f, 0.0f },
        { 0, std::nanf(""), 0.0f },
        { 0, 0.3f, 0.3f },
        { 4, 0.3f, 0.25f },
        { 4, 0.38f, 0.5f },
        { 4, 0.99f, 1.0f },
        { std::numeric_limits<int>::max(), 1.0f, 1.0f },
    };
    for (const auto& c : cases) {
        TranslatorFixture<QkParamTranslator> f(param(0.6f, 0.0f, "x", c.steps));
        f.translator()->setValue(c.in);
        EXPECT_EQ(f.translator()->value(), c.stored) << c.steps << " " << c.in;
        EXPECT_EQ(f.translator()->string(), "x") << "the engine renews the text";
    }
}

TEST(QkParamTranslator, SettersSendOnlyChanges)
{
    TranslatorFixture<QkParamTranslator> f(param(0.5f, 0.5f, "50 %", 0));
    f.translator()->setValue(0.5f);
    f.translator()->setDefaultValue(0.5f);
    f.translator()->setSteps(0);
    f.translator()->setString("50 %");
    EXPECT_EQ(f.sent(), 0);

    f.translator()->setDefaultValue(0.1f);
    f.translator()->setSteps(8);
    f.translator()->setString(QString::fromUtf8("−6 dB"));
    EXPECT_EQ(f.sent(), 3);
    EXPECT_EQ(f.translator()->defaultValue(), 0.1f);
    EXPECT_EQ(f.translator()->steps(), 8);
    EXPECT_EQ(qtProperty(f.translator(), "string").toString(), QString::fromUtf8("−6 dB"));
    EXPECT_EQ(f.state().size(), 20 + QString::fromUtf8("−6 dB").toUtf8().size());
    EXPECT_EQ(f.translator()->value(), 0.5f);

    f.map->sendStateModify(f.property.get(), State(1001, "\0\0\0\0", 4));
    EXPECT_EQ(f.translator()->value(), 0.5f) << "no modifications";
    State merged;
    EXPECT_FALSE(f.translator()->merge(f.state(), merged));
}

TEST(QkParamTranslator, JsonRoundTrip)
{
    TranslatorFixture<QkParamTranslator> f(param(0.5f, 0.0f, "", 4));
    QJsonObject json;
    f.translator()->toJson(json, f.state());
    EXPECT_EQ(json.value("value").toDouble(), 0.5);
    f.translator()->fromJson(QJsonObject { { "value", 0.74 } });
    EXPECT_EQ(f.translator()->value(), 0.75f);
    f.translator()->fromJson(json);
    EXPECT_EQ(f.translator()->value(), 0.5f);
    f.translator()->fromJson(QJsonObject {});
    EXPECT_EQ(f.translator()->value(), 0.0f) << "a missing value sets 0";
}

TEST(QkParamTranslator, MalformedStatesReadAsWrongTypeAndChangeNothing)
{
    DebugLines debug;
    auto withLength = [](std::int32_t length, int size) {
        State state = param(0.5f, 0.5f, "abcd", 3);
        State changed(21, state.data(), size);
        std::memcpy(changed.mutableData() + 12, &length, 4);
        return changed;
    };
    State unterminated = param(0.5f, 0.5f, "abcd", 3).deepCopy();
    unterminated.mutableData()[20] = 'x';
    const State cases[] = {
        State(21, "0123456789", 10),
        withLength(-1, 24),
        withLength(5, 24),
        withLength(1000000, 24),
        unterminated,
        State(8, "abc", 3),
    };
    ulvo::refptr<StateMap> map = makeMap();
    for (const State& state : cases) {
        LogCapture log;
        ulvo::refptr<QkParamTranslator> translator = detached<QkParamTranslator>(map.get(), state);
        EXPECT_EQ(translator->value(), 0.0f);
        EXPECT_EQ(translator->steps(), 0);
        EXPECT_EQ(translator->string(), "");
        translator->setValue(0.9f);
        translator->setString("new");
        EXPECT_EQ(translator->propertyState().data(), state.data());
        EXPECT_TRUE(log.contains("QkParam: Wrong Type"));
    }
    EXPECT_EQ(map->findProperty("/Client/Detached")->stateType(), -1) << "nothing was sent";
}

TEST(PingTranslator, ReadsZeroBeforeAnyPing)
{
    TranslatorFixture<PingTranslator> f(PingTranslator::createInitialState());
    ASSERT_NE(f.translator(), nullptr);
    EXPECT_EQ(f.translator()->toTime(), 0);
    EXPECT_EQ(f.translator()->fromTime(), 0);
}

TEST(PingTranslator, APingAppliedAtOnceTakesNoTime)
{
    TranslatorFixture<PingTranslator> f(PingTranslator::createInitialState());
    int emitted = 0;
    QObject::connect(f.translator(), &PingTranslator::timeChanged, [&] { ++emitted; });
    f.translator()->ping();
    EXPECT_EQ(emitted, 1);
    EXPECT_GE(f.translator()->toTime(), 0);
    EXPECT_LE(f.translator()->toTime(), 50);
    EXPECT_GE(f.translator()->fromTime(), 0);
    EXPECT_LE(f.translator()->fromTime(), 50);
}

TEST(PingTranslator, MeasuresTheHopBackToTheIdleThread)
{
    ulvo::refptr<StateMap> map = makeDeferringMap();
    ulvo::refptr<Property> property = map->registerProperty("/Ping", PingTranslator::createInitialState(), false);
    property->setNotifyInIdle(true);
    auto* translator = qobject_cast<PingTranslator*>(property->translator().get());
    ASSERT_NE(translator, nullptr);

    std::thread([&] { translator->ping(); }).join();
    EXPECT_LT(translator->fromTime(), 0) << "pending until the idle thread delivers";
    const std::int32_t marked = translator->fromTime();
    QThread::msleep(20);
    std::thread([&] { translator->ping(); }).join();
    EXPECT_LE(translator->fromTime(), marked - 20) << "the second ping replaces the first";

    QThread::msleep(20);
    map->sendQueuedStateChanges();
    EXPECT_GE(translator->fromTime(), 20);
    EXPECT_LT(translator->fromTime(), 10000);
    EXPECT_GE(translator->toTime(), 0);
    EXPECT_LT(translator->toTime(), 10000);
}

TEST(PingTranslator, ClockStaysPositiveAndDifferencesSurviveItsWrap)
{
    // Its negation must always mark a pending notification, whatever the uptime.
    EXPECT_GT(PTUtils::getCurrentTime(), 0);
    const std::int32_t last = static_cast<std::int32_t>(PTUtils::kClockPeriod);
    const struct {
        std::int32_t later, earlier, elapsed;
    } cases[] = { { 10, 10, 0 }, { 25, 10, 15 }, { 1, last, 1 }, { 5, last - 4, 9 }, { last, 1, last - 1 } };
    for (const auto& c : cases)
        EXPECT_EQ(PTUtils::elapsed(c.later, c.earlier), c.elapsed) << c.later << " " << c.earlier;
}

TEST(PingTranslator, OtherModificationsAndJsonChangeNothing)
{
    TranslatorFixture<PingTranslator> f(PingTranslator::createInitialState());
    const State current = f.state();
    for (const State& modification : { State(1016, "\1\2\3\4", 4), State(1055, "\1\2", 2) })
        EXPECT_EQ(f.translator()->modifyState(current, modification).data(), current.data());

    LogCapture log;
    QJsonObject json;
    f.translator()->toJson(json, f.state());
    f.translator()->fromJson(QJsonObject { { "toTime", 5 } });
    EXPECT_TRUE(json.isEmpty());
    EXPECT_EQ(f.sent(), 0);
    EXPECT_TRUE(log.contains("PingTranslator::toJson()  was not implemented properly"));
    EXPECT_TRUE(log.contains("PingTranslator::fromJson()  was not implemented properly"));
}
