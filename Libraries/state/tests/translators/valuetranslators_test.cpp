// Double and 64-bit integer array translators.

#include "testsupport/logcapture.h"
#include "translatorfixture.h"

#include "state/translators/doubletranslator.h"
#include "state/translators/int64arraytranslator.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

using namespace statetest;

TEST(DoubleTranslator, SetsReadsAndAlwaysSends)
{
    TranslatorFixture<DoubleTranslator> f(DoubleTranslator::createInitialState(1.5));
    ASSERT_NE(f.translator(), nullptr);
    EXPECT_EQ(f.state().size(), 8);
    EXPECT_EQ(f.translator()->value(), 1.5);

    f.translator()->setValue(1.5);
    EXPECT_EQ(f.sent(), 1) << "an unchanged value is sent again";
    f.translator()->setValue(-0.25);
    EXPECT_EQ(f.sent(), 2);
    EXPECT_EQ(f.translator()->value(), -0.25);
    EXPECT_EQ(qtProperty(f.translator(), "value").toDouble(), -0.25);

    EXPECT_TRUE(f.translator()->setProperty("unnormalized", 7));
    EXPECT_EQ(f.translator()->value(), 7.0);
}

TEST(DoubleTranslator, UnnormalizedTruncatesTowardZeroAndSaturates)
{
    const struct {
        double value;
        int expected;
    } cases[] = {
        { -2.7, -2 },
        { 2.7, 2 },
        { 0.0, 0 },
        { 1e300, std::numeric_limits<int>::max() },
        { -1e300, std::numeric_limits<int>::min() },
        { std::nan(""), 0 },
    };
    for (const auto& c : cases) {
        TranslatorFixture<DoubleTranslator> f(DoubleTranslator::createInitialState(c.value));
        EXPECT_EQ(f.translator()->unnormalized(), c.expected) << c.value;
    }
}

TEST(DoubleTranslator, JsonRoundTripSendsOnlyWhenTheValueDiffers)
{
    TranslatorFixture<DoubleTranslator> f(DoubleTranslator::createInitialState(1.5));
    QJsonObject json;
    f.translator()->toJson(json, f.state());
    EXPECT_EQ(json.value("value").toDouble(), 1.5);

    f.translator()->fromJson(json);
    EXPECT_EQ(f.sent(), 0) << "same value: nothing sent";

    f.translator()->fromJson(QJsonObject { { "value", 3.25 } });
    EXPECT_EQ(f.sent(), 1);
    EXPECT_EQ(f.translator()->value(), 3.25);

    f.translator()->fromJson(QJsonObject {});
    EXPECT_EQ(f.translator()->value(), 0.0) << "a missing value reads as 0";

    f.put(DoubleTranslator::createInitialState(std::nan("")));
    const int before = f.sent();
    f.translator()->fromJson(QJsonObject { { "value", 0.0 } });
    EXPECT_EQ(f.sent(), before + 1) << "a NaN never compares equal";
}

TEST(DoubleTranslator, ShortOrForeignStatesReadAsWrongTypeAndSetNothing)
{
    DebugLines debug;
    ulvo::refptr<StateMap> map = makeMap();
    const State cases[] = { State(8, "abc", 3), State(14, "abcd", 4), State(3, 0) };
    for (const State& state : cases) {
        LogCapture log;
        ulvo::refptr<DoubleTranslator> translator = detached<DoubleTranslator>(map.get(), state);
        EXPECT_EQ(translator->value(), 0.0);
        EXPECT_TRUE(log.contains("ulvo.statemap.translator: Double: Wrong Type")) << state.type();
    }
    EXPECT_EQ(DoubleTranslator::valueFromState(State(14, 0)), 0.0) << "the empty double is 0";

    ulvo::refptr<DoubleTranslator> foreign = detached<DoubleTranslator>(map.get(), State(8, "abc", 3));
    foreign->setValue(2.0);
    EXPECT_EQ(map->findProperty("/Client/Detached")->stateType(), -1) << "nothing was sent";
}

TEST(Int64ArrayTranslator, SetsReadsAndAlwaysSends)
{
    TranslatorFixture<Int64ArrayTranslator> f(Int64ArrayTranslator::createInitialState());
    ASSERT_NE(f.translator(), nullptr);
    EXPECT_EQ(f.state().size(), 0);
    EXPECT_TRUE(f.translator()->getArray().isEmpty());

    const QVector<int64_t> values { 1, -2, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min() };
    f.translator()->setArray(values);
    EXPECT_EQ(f.state().type(), 17);
    EXPECT_EQ(f.state().size(), 32);
    EXPECT_EQ(f.translator()->getArray(), values);
    f.translator()->setArray(values);
    EXPECT_EQ(f.sent(), 2) << "unchanged values are sent again";

    EXPECT_EQ(qtProperty(f.translator(), "array").value<QVector<int64_t>>(), values);

    f.translator()->setArray({});
    EXPECT_EQ(f.state().type(), 17);
    EXPECT_EQ(f.state().size(), 0);
    EXPECT_TRUE(f.translator()->getArray().isEmpty());
}

TEST(Int64ArrayTranslator, ReadsWholeElementsOnly)
{
    const int64_t raw[3] = { 5, 6, 7 };
    EXPECT_EQ(Int64ArrayTranslator::getArrayFromState(State(17, raw, 20)), (QVector<int64_t> { 5, 6 }));
    EXPECT_TRUE(Int64ArrayTranslator::getArrayFromState(State(17, raw, 7)).isEmpty());
}

TEST(Int64ArrayTranslator, JsonRoundTrip)
{
    TranslatorFixture<Int64ArrayTranslator> f(Int64ArrayTranslator::createInitialState());
    const int64_t big = (int64_t(1) << 53) + 1;
    f.translator()->setArray({ 3, -4, big });
    QJsonObject json;
    f.translator()->toJson(json, f.state());
    EXPECT_EQ(json.value("data").toArray().size(), 3);

    f.translator()->setArray({});
    const int before = f.sent();
    f.translator()->fromJson(json);
    EXPECT_EQ(f.translator()->getArray(), (QVector<int64_t> { 3, -4, int64_t(1) << 53 })) << "JSON numbers are doubles";

    f.translator()->fromJson(json);
    EXPECT_EQ(f.sent(), before + 2) << "fromJson always sets";

    const struct {
        QJsonValue data;
        QVector<int64_t> expected;
    } cases[] = {
        { QJsonArray { 1.9, -1.9 }, { 1, -1 } },
        { QJsonValue(), {} },
        { QJsonValue("not an array"), {} },
        { QJsonArray { 1e300, -1e300, "x" },
            { std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(), 0 } },
    };
    for (const auto& c : cases) {
        QJsonObject in;
        if (!c.data.isUndefined())
            in.insert("data", c.data);
        f.translator()->fromJson(in);
        EXPECT_EQ(f.translator()->getArray(), c.expected);
    }
}

TEST(Int64ArrayTranslator, ForeignStateReadsAsWrongTypeAndSetsNothing)
{
    DebugLines debug;
    LogCapture log;
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Int64ArrayTranslator> translator = detached<Int64ArrayTranslator>(map.get(), State(14, "abcdefgh", 8));
    EXPECT_TRUE(translator->getArray().isEmpty());
    EXPECT_TRUE(log.contains("Int64Array: Wrong Type"));
    translator->setArray({ 1 });
    EXPECT_EQ(map->findProperty("/Client/Detached")->stateType(), -1);
}

#include "state/translators/buffertranslator.h"
#include "state/translators/bytearraytranslator.h"
#include "state/translators/colortranslator.h"
#include "state/translators/lockfreeringbuffertranslator.h"
#include "state/translators/metertranslator.h"
#include "state/translators/pingtranslator.h"
#include "state/translators/plattermiditranslator.h"
#include "state/translators/qkparamtranslator.h"

TEST(TranslatorFactory, MakesTheValueDataAndReportTranslators)
{
    ulvo::refptr<TranslatorFactory> factory(new TranslatorFactory);
    const struct {
        int type;
        const QMetaObject* meta;
    } cases[] = {
        { 9, &PingTranslator::staticMetaObject },
        { 13, &MeterTranslator::staticMetaObject },
        { 14, &DoubleTranslator::staticMetaObject },
        { 15, &ByteArrayTranslator::staticMetaObject },
        { 16, &ColorTranslator::staticMetaObject },
        { 17, &Int64ArrayTranslator::staticMetaObject },
        { 20, &BufferTranslator::staticMetaObject },
        { 21, &QkParamTranslator::staticMetaObject },
        { 24, &LockFreeRingBufferTranslator::staticMetaObject },
        { 26, &PlatterMidiTranslator::staticMetaObject },
    };
    for (const auto& c : cases) {
        ulvo::refptr<Translator> translator(factory->createTranslator(nullptr, c.type));
        ASSERT_TRUE(translator) << c.type;
        EXPECT_EQ(translator->metaObject(), c.meta) << c.type;
        EXPECT_EQ(translator->stateType(), -1);
        EXPECT_TRUE(factory->createInitialState(c.type).isEmpty()) << "no default state for " << c.type;
    }
}
