#include "testsupport/logcapture.h"
#include "statetestsupport.h"

#include "state/translators/timetranslator.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QLoggingCategory>

using namespace statetest;

namespace
{

struct TimeTest : ::testing::Test {
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property
        = map->registerProperty("/Engine/Deck1/Time", TimeTranslator::createInitialState(false), false);
    TimeTranslator* translator() { return qobject_cast<TimeTranslator*>(property->translator().get()); }
};

template <class T> T* translatorOf(const ulvo::refptr<Property>& property)
{
    return qobject_cast<T*>(property->translator().get());
}

} // namespace

TEST(TimeTranslatorFactory, TypesAndClasses)
{
    ulvo::refptr<TranslatorFactory> factory(new TranslatorFactory);
    ulvo::refptr<Translator> time(factory->createTranslator(nullptr, 12));
    ulvo::refptr<Translator> code(factory->createTranslator(nullptr, 18));
    ulvo::refptr<Translator> length(factory->createTranslator(nullptr, 19));
    EXPECT_NE(qobject_cast<TimeTranslator*>(time.get()), nullptr);
    EXPECT_NE(qobject_cast<TimeCodeTranslator*>(code.get()), nullptr);
    EXPECT_EQ(qobject_cast<TimeCodeLengthTranslator*>(code.get()), nullptr);
    EXPECT_NE(qobject_cast<TimeCodeLengthTranslator*>(length.get()), nullptr);
    for (int type : { 12, 18, 19 })
        EXPECT_TRUE(factory->createInitialState(type).isEmpty()) << type;
    EXPECT_NE(dynamic_cast<ExternalTimeControllerTranslator*>(time.get()), nullptr);
}

TEST_F(TimeTest, FreshStateShowsNoTime)
{
    const State initial = TimeTranslator::createInitialState(true);
    ASSERT_EQ(initial.size(), 20);
    for (int i = 0; i < initial.size(); ++i)
        EXPECT_EQ(initial.data()[i], 0) << i;
    EXPECT_EQ(translator()->getText(), "");
    EXPECT_EQ(translator()->getShortText(), "");
    EXPECT_EQ(translator()->getShortTextOptionalHour(), "");
    EXPECT_EQ(translator()->getShortTextOptionalHourNormalized(), "");
    EXPECT_EQ(translator()->getHours(), "00");
    EXPECT_EQ(translator()->getMilliseconds(), "00");
    EXPECT_EQ(translator()->seconds(), 0.0f);
    EXPECT_FALSE(translator()->enabled());
    EXPECT_FALSE(translator()->flashing());
}

TEST_F(TimeTest, TextsOfSetTimes)
{
    struct Case {
        int h, m, s, hs;
        const char* text;
        const char* shortText;
        const char* optionalHour;
        const char* normalized;
        const char* hours;
        const char* milliseconds;
        float seconds;
        float hundredth;
    };
    const Case cases[] = {
        { 1, 2, 3, 45, "01:02:03:45", "01:02:03", "01:02:03", "01:02:03", "01", "45", 3723.0f, 372345.0f },
        { 0, 61, 5, 250, "00:61:05:250", "00:61:05", "61:05", "01:01:07", "00", "250", 3665.0f, 366750.0f },
        { 0, 0, -5, 0, "-00:00:05:00", "-00:00:05", "-00:05", "-00:05", "00", "00", -5.0f, -500.0f },
        { 100, 0, 0, 0, "100:00:00:00", "100:00:00", "100:00:00", "100:00:00", "100", "00", 360000.0f, 36000000.0f },
        { 0, 0, 0, -7, "-00:00:00:07", "-00:00:00", "-00:00", "-00:00", "00", "07", 0.0f, -7.0f },
        { -2, 0, 0, 0, "-02:00:00:00", "-02:00:00", "-02:00:00", "-02:00:00", "-2", "00", -7200.0f, -720000.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        translator()->setTime(c.h, c.m, c.s, c.hs);
        EXPECT_EQ(translator()->getText(), c.text);
        EXPECT_EQ(translator()->getShortText(), c.shortText);
        EXPECT_EQ(translator()->getShortTextOptionalHour(), c.optionalHour);
        EXPECT_EQ(translator()->getShortTextOptionalHourNormalized(), c.normalized);
        EXPECT_EQ(translator()->getHours(), c.hours);
        EXPECT_EQ(translator()->getMilliseconds(), c.milliseconds);
        EXPECT_FLOAT_EQ(translator()->seconds(), c.seconds);
        EXPECT_FLOAT_EQ(translator()->hundredth(), c.hundredth);
        int h = 99, m = 99, s = 99, hs = 99;
        translator()->getTime(&h, &m, &s, &hs);
        EXPECT_EQ((std::vector<int> { h, m, s, hs }), (std::vector<int> { c.h, c.m, c.s, c.hs }));
        QJsonObject json;
        translator()->toJson(json, property->state());
        EXPECT_EQ(json.value("time").toString(), c.text);
    }
    EXPECT_EQ(TimeTranslator::stringFromNumber(7), "07");
    EXPECT_EQ(TimeTranslator::stringFromNumber(12345), "12345");
}

TEST_F(TimeTest, DisablingHidesTheTimeButKeepsTheFields)
{
    translator()->setTime(0, 1, 2, 3);
    translator()->setEnabled(false);
    EXPECT_EQ(translator()->getText(), "");
    EXPECT_EQ(translator()->getShortTextOptionalHour(), "");
    EXPECT_EQ(translator()->getMinutes(), "01");
    EXPECT_EQ(translator()->getSeconds(), "02");
    translator()->setTime(0, 1, 2, 4);
    EXPECT_TRUE(translator()->enabled());
    EXPECT_EQ(translator()->getText(), "00:01:02:04");
}

TEST_F(TimeTest, FlashingAndSignals)
{
    int times = 0;
    int flashes = 0;
    QObject::connect(translator(), &TimeTranslator::timeChanged, [&] { ++times; });
    QObject::connect(translator(), &TimeTranslator::flashingChanged, [&] { ++flashes; });
    translator()->setFlashing(true);
    EXPECT_TRUE(translator()->flashing());
    EXPECT_EQ(translator()->getText(), ""); // flashing alone does not enable the time
    translator()->setFlashing(false);
    EXPECT_FALSE(translator()->flashing());
    EXPECT_EQ(times, 2);
    EXPECT_EQ(flashes, 2);
}

TEST_F(TimeTest, TextsAreNeverParsed)
{
    translator()->setTime(1, 2, 3, 4);
    const State before = property->state();
    translator()->fromJson(QJsonObject { { "time", "09:09:09:09" } });
    translator()->setText("05:05:05:05");
    EXPECT_EQ(property->state().data(), before.data());
}

TEST_F(TimeTest, ShortOrForeignModificationsChangeNothing)
{
    const State current = property->state();
    const std::int32_t three[3] = { 1, 2, 3 };
    for (const State& modification : { State(1041, three, 12), State(1042, 0), State(1043, 0), State(1046, "\1", 1) }) {
        SCOPED_TRACE(modification.type());
        EXPECT_EQ(translator()->modifyState(current, modification).data(), current.data());
    }
    // A state too short for the layout is not modified either.
    const State shortTime(12, "abcdefgh", 8);
    const std::int32_t four[4] = { 1, 2, 3, 4 };
    EXPECT_EQ(translator()->modifyState(shortTime, State(1041, four, 16)).data(), shortTime.data());
}

TEST(TimeTranslator, WrongTypeIsLoggedAndLeavesOutputsUntouched)
{
    LogCapture log;
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.statemap.translator.debug=true"));
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property = map->getProperty("/Client/Foreign");
    ulvo::refptr<TimeTranslator> time(new TimeTranslator(property.get()));
    time->setState(State(12, "short", 5)); // too short reads as another type
    int h = 7, m = 7, s = 7, hs = 7;
    time->getTime(&h, &m, &s, &hs);
    EXPECT_EQ((std::vector<int> { h, m, s, hs }), (std::vector<int> { 7, 7, 7, 7 }));
    EXPECT_EQ(time->getText(), "");
    EXPECT_EQ(time->getHours(), "");
    EXPECT_FALSE(time->flashing());
    time->setTime(1, 2, 3, 4);
    time->setFlashing(true);
    EXPECT_EQ(property->stateType(), -1);
    EXPECT_TRUE(log.contains("Time: Wrong Type"));
    EXPECT_FALSE(log.contains("Time: Wrong state type"));
    EXPECT_EQ(time->seconds(), 0.0f);
    EXPECT_EQ(time->hundredth(), 0.0f);
    EXPECT_TRUE(log.contains("Time: Wrong state type"));
    QLoggingCategory::setFilterRules(QString());
}

// --- time codes ------------------------------------------------------------------

TEST(TimeCodeTranslator, CarryingAndTextsOfPositionsAndLengths)
{
    struct Case {
        int bar;
        unsigned beat;
        unsigned tick;
        TimeCode stored;
        const char* position;
        const char* length;
        const char* tickText;
    };
    const Case cases[] = {
        { 0, 3, 1000, { 1, 0, 40 }, "2| 1| 040", "1| 0| 040", "040" },
        { 0, 0, 7, { 0, 0, 7 }, "1| 1| 007", "0| 0| 007", "007" },
        { 2, 9, 0, { 4, 1, 0 }, "5| 2| 000", "4| 1| 000", "000" },
        { -1, 0, 959, { -1, 0, 959 }, "0| 1| 959", "-1| 0| 959", "959" },
        { 0, 0, 3840, { 1, 0, 0 }, "2| 1| 000", "1| 0| 000", "000" },
    };
    ulvo::refptr<StateMap> map = makeMap();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        ulvo::refptr<Property> position = map->registerProperty(
            "/Engine/Position", TimeCodeTranslator::createInitialState(c.bar, c.beat, c.tick), true);
        ulvo::refptr<Property> length = map->registerProperty(
            "/Engine/Length", TimeCodeLengthTranslator::createInitialState(c.bar, c.beat, c.tick), true);
        ASSERT_EQ(position->stateType(), 18);
        ASSERT_EQ(length->stateType(), 19);
        auto* positions = translatorOf<TimeCodeTranslator>(position);
        auto* lengths = translatorOf<TimeCodeLengthTranslator>(length);
        ASSERT_NE(lengths, nullptr);
        const TimeCode stored = positions->time();
        EXPECT_EQ(stored.bar, c.stored.bar);
        EXPECT_EQ(stored.beat, c.stored.beat);
        EXPECT_EQ(stored.tick, c.stored.tick);
        EXPECT_EQ(positions->getText(), c.position);
        EXPECT_EQ(lengths->getText(), c.length);
        EXPECT_EQ(positions->getTickText(), c.tickText);
        EXPECT_EQ(positions->getBarText(), QString::number(c.stored.bar + 1));
        EXPECT_EQ(positions->getBeatText(), QString::number(c.stored.beat + 1));
        EXPECT_EQ(lengths->getBarText(), QString::number(c.stored.bar));
        EXPECT_EQ(lengths->getBeatText(), QString::number(c.stored.beat));

        QJsonObject json;
        positions->toJson(json, position->state());
        EXPECT_EQ(json.value("time").toString(), c.position);
        lengths->toJson(json, length->state());
        EXPECT_EQ(json.value("time").toString(), c.length);
    }
}

TEST(TimeCodeTranslator, SetTimeReplacesAndSignals)
{
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property
        = map->registerProperty("/Engine/Position", TimeCodeTranslator::createInitialState(TimeCode {}), false);
    auto* translator = translatorOf<TimeCodeTranslator>(property);
    int changes = 0;
    QObject::connect(translator, &TimeCodeTranslator::timeChanged, [&] { ++changes; });
    translator->setTime(TimeCode { 3, 2, 1234 });
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(property->stateType(), 18);
    EXPECT_EQ(translator->getTickText(), "1234");
    EXPECT_EQ(translator->getText(), "4| 3| 1234");
    // Texts are not parsed.
    const State before = property->state();
    translator->fromJson(QJsonObject { { "time", "1| 1| 000" } });
    EXPECT_EQ(property->state().data(), before.data());
}

TEST(TimeCodeTranslator, ForeignAndShortStatesReadAsWrongType)
{
    LogCapture log;
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.statemap.translator.debug=true"));
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property = map->getProperty("/Engine/Foreign");
    ulvo::refptr<TimeCodeTranslator> positions(new TimeCodeTranslator(property.get()));
    for (const State& state :
        { State(18, "abc", 3), TimeCodeLengthTranslator::createInitialState(TimeCode { 1, 1, 1 }) }) {
        positions->setState(state);
        EXPECT_EQ(positions->getText(), "");
        EXPECT_EQ(positions->time().bar, 0);
        positions->setTime(TimeCode { 1, 2, 3 });
        EXPECT_EQ(property->stateType(), -1);
    }
    EXPECT_TRUE(log.contains("TimeCode: Wrong Type"));
    QLoggingCategory::setFilterRules(QString());
}
