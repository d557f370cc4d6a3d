#include "testsupport/logcapture.h"
#include "statetestsupport.h"

#include "state/translators/zirlanetranslator.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QLoggingCategory>
#include <QQmlEngine>

#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

using namespace statetest;

namespace
{

std::vector<char> laneBytes(std::initializer_list<int> onSteps, std::int32_t velocity = 100)
{
    std::vector<char> bytes(ZIRLaneTranslator::kStateSize, 0);
    for (int step : onSteps) {
        const std::int32_t on = 1;
        std::memcpy(bytes.data() + step * 8, &on, 4);
        std::memcpy(bytes.data() + step * 8 + 4, &velocity, 4);
    }
    return bytes;
}

struct LaneTest : ::testing::Test {
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property
        = map->registerProperty("/Engine/DrumDeck/Pad1/Lane", ZIRLaneTranslator::createInitialState(nullptr), false);
    ulvo::refptr<RecordingObserver> observer { new RecordingObserver };

    void SetUp() override
    {
        property->addObserver(observer.get());
        observer->clear();
    }
    ZIRLaneTranslator* lane() { return qobject_cast<ZIRLaneTranslator*>(property->translator().get()); }
    void load(std::initializer_list<int> onSteps)
    {
        property->replace(ZIRLaneTranslator::createInitialState(laneBytes(onSteps).data()), false);
    }
    std::vector<int> straight(int from, int count)
    {
        std::vector<int> lengths;
        for (int i = from; i < from + count; ++i)
            lengths.push_back(lane()->stepLenToShowStraight(i));
        return lengths;
    }
    std::vector<int> triplet(int from, int count)
    {
        std::vector<int> lengths;
        for (int i = from; i < from + count; ++i)
            lengths.push_back(lane()->stepLenToShowTriplet(i));
        return lengths;
    }
    int sent() const { return observer->count("state"); }
};

} // namespace

TEST(ZIRLaneTranslator, InitialStatesAndFactory)
{
    const State empty = ZIRLaneTranslator::createInitialState(nullptr);
    EXPECT_EQ(empty.type(), 23);
    ASSERT_EQ(empty.size(), 1024);
    EXPECT_EQ(std::vector<char>(empty.data(), empty.data() + 1024), std::vector<char>(1024, 0));
    const std::vector<char> bytes = laneBytes({ 2, 127 });
    const State filled = ZIRLaneTranslator::createInitialState(bytes.data());
    EXPECT_EQ(std::vector<char>(filled.data(), filled.data() + 1024), bytes);
    EXPECT_TRUE(ZIRLaneTranslator::isOn(filled, 1, 2));
    EXPECT_TRUE(ZIRLaneTranslator::isOn(filled, 0, 1, 3, 127));
    EXPECT_FALSE(ZIRLaneTranslator::isOn(filled, 0, 1, 3, 128));
    EXPECT_FALSE(ZIRLaneTranslator::isOn(State(23, bytes.data(), 1023), 2));

    ulvo::refptr<TranslatorFactory> factory(new TranslatorFactory);
    ulvo::refptr<Translator> created(factory->createTranslator(nullptr, 23));
    auto* lane = qobject_cast<ZIRLaneTranslator*>(created.get());
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(lane->getType(), "ZIRLane");
    EXPECT_TRUE(factory->createInitialState(23).isEmpty());
}

TEST_F(LaneTest, DisplayLengthsOfTheFirstBeat)
{
    struct Case {
        std::vector<int> on;
        std::vector<int> straight;
        std::vector<int> triplet;
    };
    const Case cases[] = {
        { {}, { 8, 0, 0, 0, 0, 0, 0, 0 }, { 6, 0, 0, 0, 0, 0 } },
        { { 0 }, { 8, 0, 0, 0, 0, 0, 0, 0 }, { 6, 0, 0, 0, 0, 0 } },
        { { 0, 4 }, { 4, 0, 0, 0, 4, 0, 0, 0 }, { 2, 0, 2, 0, 2, 0 } },
        { { 1 }, { 1, 1, 2, 0, 4, 0, 0, 0 }, { 1, 1, 2, 0, 2, 0 } },
        { { 3 }, { 2, 0, 1, 1, 4, 0, 0, 0 }, { 2, 0, 1, 1, 2, 0 } },
        { { 7 }, { 4, 0, 0, 0, 2, 0, 1, 1 }, { 6, 0, 0, 0, 0, 0 } },
        { { 5 }, { 4, 0, 0, 0, 1, 1, 2, 0 }, { 2, 0, 2, 0, 1, 1 } },
        { { 1, 2, 3, 4, 5, 6, 7 }, { 1, 1, 1, 1, 1, 1, 1, 1 }, { 1, 1, 1, 1, 1, 1 } },
    };
    for (const Case& c : cases) {
        std::string name;
        for (int step : c.on)
            name += std::to_string(step) + " ";
        SCOPED_TRACE("on: " + name);
        std::vector<char> bytes(1024, 0);
        for (int step : c.on)
            bytes[static_cast<size_t>(step) * 8] = 1;
        property->replace(ZIRLaneTranslator::createInitialState(bytes.data()), false);
        EXPECT_EQ(straight(0, 8), c.straight);
        EXPECT_EQ(triplet(0, 6), c.triplet);
        // Every other beat stays whole.
        for (int beat = 1; beat < 16; ++beat) {
            if (c.on.size() == 7 || (c.on.size() == 1 && c.on[0] == 7 && beat == 1))
                continue;
            EXPECT_EQ(straight(beat * 8, 8), (std::vector<int> { 8, 0, 0, 0, 0, 0, 0, 0 })) << beat;
        }
    }
    // Steps 96..127 have no place in the triplet grid.
    EXPECT_EQ(triplet(96, 32), std::vector<int>(32, 0));
    EXPECT_EQ(lane()->stepLenToShowStraight(128), 0);
    EXPECT_EQ(lane()->stepLenToShowTriplet(-1), 0);
}

TEST_F(LaneTest, StepEditsReplaceTheWholeLane)
{
    std::vector<char> bytes(1024, 0);
    const std::int32_t velocity80 = 80;
    bytes[3 * 8] = 1;
    std::memcpy(bytes.data() + 3 * 8 + 4, &velocity80, 4);
    property->replace(ZIRLaneTranslator::createInitialState(bytes.data()), false);
    const State before = property->state();
    observer->clear();

    lane()->setStepOn(3, false);
    EXPECT_FALSE(lane()->isStepOn(3));
    EXPECT_EQ(lane()->stepVelocity(3), 127);
    lane()->setStepVelocity(0, 300);
    EXPECT_EQ(lane()->stepVelocity(0), 300);
    EXPECT_EQ(sent(), 2);
    // The old bytes were never written.
    EXPECT_EQ(before.data()[3 * 8], 1);

    for (int index : { -1, 128, 1000 }) {
        lane()->setStepOn(index, true);
        lane()->setStepVelocity(index, 5);
        EXPECT_FALSE(lane()->isStepOn(index));
        EXPECT_EQ(lane()->stepVelocity(index), 0);
    }
    EXPECT_EQ(sent(), 2);
}

TEST_F(LaneTest, ByteArraysAndJson)
{
    LogCapture log;
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.statemap.translator.debug=true"));
    lane()->setByteArray(QByteArray(1023, '\1'));
    EXPECT_EQ(sent(), 0);
    EXPECT_TRUE(log.contains("ZIRLane: Wrong Size"));

    const std::vector<char> bytes = laneBytes({ 0, 9, 64 }, 90);
    const QByteArray expected(bytes.data(), 1024);
    QJsonObject json { { "state", QString::fromLatin1(expected.toBase64()) } };
    lane()->fromJson(json);
    EXPECT_EQ(sent(), 1);
    EXPECT_EQ(lane()->getByteArray(), expected);
    EXPECT_EQ(lane()->bytearray(), expected);
    EXPECT_TRUE(lane()->isStepOn(64));
    EXPECT_EQ(lane()->stepVelocity(9), 90);

    QJsonObject written;
    lane()->toJson(written, property->state());
    EXPECT_EQ(written.value("state").toString(), json.value("state").toString());

    // Text that is not Base64 is refused with a warning.
    lane()->fromJson(QJsonObject { { "state", "not*base64!" } });
    lane()->fromJson(QJsonObject());
    EXPECT_EQ(sent(), 1);
    EXPECT_EQ(lane()->getByteArray(), expected);
    QLoggingCategory::setFilterRules(QString());
}

TEST_F(LaneTest, StepObjectsAreOwnedByTheTranslator)
{
    EXPECT_EQ(lane()->step(128), nullptr);
    EXPECT_EQ(lane()->step(-1), nullptr);
    Step* step = lane()->step(5);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->index(), 5);
    EXPECT_EQ(QQmlEngine::objectOwnership(step), QQmlEngine::CppOwnership);
    EXPECT_EQ(lane()->step(5), step);

    step->setOn(true);
    EXPECT_TRUE(step->isOn());
    EXPECT_EQ(step->velocity(), 127);
    step->setVelocity(64);
    EXPECT_EQ(lane()->stepVelocity(5), 64);
    EXPECT_EQ(step->property("on").toBool(), true);
    EXPECT_EQ(step->property("stepLenToShowStraight").toInt(), 1);
}

TEST_F(LaneTest, StepsSignalWhatDiffersFromTheirLastRead)
{
    // Every step reads its values once, as the bindings do.
    std::map<int, std::vector<std::string>> emitted;
    for (int i = 0; i < 128; ++i) {
        Step* step = lane()->step(i);
        step->isOn();
        step->velocity();
        step->stepLenToShowStraight();
        step->stepLenToShowTriplet();
        QObject::connect(step, &Step::isOnChanged, [&emitted, i] { emitted[i].push_back("on"); });
        QObject::connect(step, &Step::velocityChanged, [&emitted, i] { emitted[i].push_back("velocity"); });
        QObject::connect(
            step, &Step::stepLenToShowStraightChanged, [&emitted, i] { emitted[i].push_back("straight"); });
        QObject::connect(step, &Step::stepLenToShowTripletChanged, [&emitted, i] { emitted[i].push_back("triplet"); });
    }
    lane()->setStepOn(5, true);
    const std::map<int, std::vector<std::string>> expected = {
        { 0, { "triplet", "straight" } },
        { 2, { "triplet" } },
        { 4, { "triplet", "straight" } },
        { 5, { "on", "velocity", "triplet", "straight" } },
        { 6, { "straight" } },
    };
    EXPECT_EQ(emitted, expected);

    // Values last read are not updated by the signals: a second change repeats them.
    emitted.clear();
    lane()->setStepVelocity(100, 1);
    EXPECT_EQ(emitted.size(), 6u);
    EXPECT_EQ(emitted[100], (std::vector<std::string> { "velocity" }));
}

TEST_F(LaneTest, StepOutlivingItsLaneAnswersNeutralValues)
{
    ulvo::refptr<Step> step(lane()->step(7));
    lane()->setStepOn(7, true);
    EXPECT_TRUE(step->isOn());
    property->removeObserver(observer.get());
    map->removeProperty(property->path());
    property.reset();
    map.reset();
    EXPECT_FALSE(step->isOn());
    EXPECT_EQ(step->velocity(), 0);
    EXPECT_EQ(step->stepLenToShowStraight(), 1);
    step->setOn(true); // nothing to reach, nothing happens
    step->stateChanged();
}

TEST(ZIRLaneTranslator, WrongTypeIsLoggedAndNothingIsSent)
{
    LogCapture log;
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.statemap.translator.debug=true"));
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/Client/Text", text("abc"), false);
    ulvo::refptr<ZIRLaneTranslator> lane(new ZIRLaneTranslator(property.get()));
    lane->setState(property->state());
    EXPECT_EQ(lane->bytearray(), QByteArray("abc\0\1", 5));
    EXPECT_TRUE(log.contains("ZIRLane: Wrong Type"));
    lane->setByteArray(QByteArray(1024, '\0'));
    lane->setLaneState(nullptr);
    lane->setStepOn(0, true);
    EXPECT_EQ(property->stateType(), 8);
    EXPECT_FALSE(lane->isStepOn(0));
    // A step whose property holds no lane translator answers neutral values.
    ulvo::refptr<Step> step(new Step(property.get(), 0));
    EXPECT_FALSE(step->isOn());
    EXPECT_EQ(step->stepLenToShowTriplet(), 1);
    QLoggingCategory::setFilterRules(QString());
}
