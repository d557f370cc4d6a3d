#include "testsupport/logcapture.h"
#include "statetestsupport.h"

#include "state/translators/normalizedfloattranslator.h"
#include "state/statepayload.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QLoggingCategory>

#include <cmath>
#include <limits>
#include <string>

using namespace statetest;

namespace
{

using NF = NormalizedFloatTranslator;

State nfState(float position, float minimum, float maximum, int curve, const char* format = "%.0f", float grid = 0.0f)
{
    return NF::createInitialState(position, position, minimum, maximum, grid, format, curve);
}

struct NormalizedFloatTest : ::testing::Test {
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/Engine/Knob", nfState(0.5f, 0.0f, 100.0f, 0), false);
    ulvo::refptr<RecordingObserver> observer { new RecordingObserver };

    NormalizedFloatTest() { property->addObserver(observer.get()); }
    NF* nf() const { return qobject_cast<NF*>(property->translator().get()); }
    void put(const State& state) { property->replace(state, false); }
    NormalizedFloatData data() const
    {
        NormalizedFloatData fields;
        EXPECT_TRUE(NormalizedFloatData::read(property->state(), fields));
        return fields;
    }
    int changes() const { return observer->count("state"); }
};

} // namespace

TEST(NormalizedFloatState, InitialStateLayout)
{
    char* extension = nullptr;
    const State state = NF::createInitialState(0.25f, 0.75f, -1.0f, 2.0f, 0.5f, "%.2f", 6, 8, &extension);
    ASSERT_EQ(state.type(), 0);
    ASSERT_EQ(state.size(), 96);
    EXPECT_EQ(extension, state.data());
    NormalizedFloatData d;
    ASSERT_TRUE(NormalizedFloatData::read(state, d));
    EXPECT_EQ(d.header.lastChangeType, 0);
    EXPECT_EQ(d.header.lastTakeOverType, 0);
    EXPECT_EQ(d.header.flashing, 0);
    EXPECT_EQ(d.header.editable, 1);
    EXPECT_EQ(d.header.locked, 1);
    EXPECT_EQ(d.header.showSoft, 0);
    EXPECT_EQ(d.timestamp, 0.0);
    EXPECT_EQ(d.value, 0.25f);
    EXPECT_EQ(d.softValue, 0.25f);
    EXPECT_EQ(d.defaultValue, 0.75f);
    EXPECT_EQ(d.storedValue, 0.75f);
    EXPECT_EQ(d.minimum, -1.0f);
    EXPECT_EQ(d.maximum, 2.0f);
    EXPECT_EQ(d.grid, 0.5f);
    EXPECT_EQ(d.normalizeAlgo, 6);
    EXPECT_STREQ(d.format, "%.2f");
    for (int i = 88; i < 96; ++i)
        EXPECT_EQ(state.data()[i], 0);
    float value = 0;
    ASSERT_TRUE(state.read(24, value));
    EXPECT_EQ(value, 0.25f);

    ulvo::refptr<TranslatorFactory> factory(new TranslatorFactory);
    ASSERT_TRUE(NormalizedFloatData::read(factory->createInitialState(0), d));
    EXPECT_EQ(d.maximum, 1.0f);
    EXPECT_STREQ(d.format, "%.0f");
    EXPECT_EQ(factory->createInitialState(0).size(), 88);
    ulvo::refptr<Translator> translator(factory->createTranslator(nullptr, 0));
    EXPECT_NE(qobject_cast<NF*>(translator.get()), nullptr);
}

TEST(NormalizedFloatState, FormatOf31BytesIsKeptAnd32IsRefused)
{
    LogCapture log;
    NormalizedFloatData d;
    const std::string ok(31, 'x');
    ASSERT_TRUE(NormalizedFloatData::read(NF::createInitialState(0, 0, 0, 1, 0, ok.c_str(), 0), d));
    EXPECT_EQ(std::string(d.format), ok);
    EXPECT_FALSE(log.contains("Format string to long"));

    const std::string tooLong(32, 'y');
    ASSERT_TRUE(NormalizedFloatData::read(NF::createInitialState(0, 0, 0, 1, 0, tooLong.c_str(), 0), d));
    EXPECT_STREQ(d.format, "");
    EXPECT_TRUE(log.contains(QString::fromStdString("Error: Format string to long ( " + tooLong + " )")));
}

TEST(NormalizedFloatState, CleanSerializedStateKeepsValues)
{
    State state = nfState(0.3f, 0, 1, 0);
    ControllerHeader header { 9, 2005, 1, 0, 0, 1 };
    header.write(state.mutableData());
    ulvo::refptr<TranslatorFactory> factory(new TranslatorFactory);
    factory->cleanSerializedState(&state, state.mutableData());
    NormalizedFloatData d;
    ASSERT_TRUE(NormalizedFloatData::read(state, d));
    EXPECT_EQ(d.header.lastChangeType, 0);
    EXPECT_EQ(d.header.lastTakeOverType, 0);
    EXPECT_EQ(d.header.locked, 1);
    EXPECT_EQ(d.header.showSoft, 0);
    EXPECT_EQ(d.header.flashing, 1);
    EXPECT_EQ(d.value, 0.3f);
}

struct CurveCase {
    int curve;
    float minimum;
    float maximum;
    float user;
    float position;
};

TEST(NormalizedFloatCurves, PositionsOfUserValuesAndBack)
{
    const float fader = NF::kAllenHeathDecibelPartThresholdLin;
    const CurveCase cases[] = {
        { 0, 0, 100, 50, 0.5f },
        { 0, 0, 100, 150, 1.0f },
        { 0, 0, 100, -5, 0.0f },
        { 1, -15, 6, 0, 0.5f },
        { 1, -15, 6, -15, 0.0f },
        { 1, -15, 6, 6, 1.0f },
        { 1, -15, 6, 3, 0.75f },
        { 2, -60, 0, 0, 1.0f },
        { 2, -60, 0, -6.0206f, 0.5f },
        { 3, -1, 1, 0, 0.5f },
        { 4, 0, 1000, 250, 0.75f },
        { 4, 0, 1000, -250, 0.25f },
        { 5, 0, 100, 25, 0.5f },
        { 6, 20, 20000, 632.45553f, 0.5f },
        { 6, 20, 20000, 20, 0.0f },
        { 7, 0, 4, 1.0f, 0.7f },
        { 8, -60, 6, 6, 1.0f },
        { 8, -60, 6, -0.0206f, 0.5f },
        { 9, 0, 1, fader, 0.25f },
        { 9, 0, 1, 1.0f, 1.0f },
        { 9, 0, 1, fader / 2, 0.125f },
        { 42, 0, 10, 5, 0.5f },
    };
    for (const CurveCase& c : cases) {
        const float p = NF::normalize(c.user, c.minimum, c.maximum, c.curve);
        EXPECT_NEAR(p, c.position, 1e-3) << "curve " << c.curve << " user " << c.user;
        if (c.position > 0.0f && c.position < 1.0f) {
            const float back = NF::unnormalizeCurve(c.position, c.minimum, c.maximum, c.curve);
            EXPECT_NEAR(back, c.user, std::max(1e-3f, std::fabs(c.user) * 1e-3f)) << "curve " << c.curve;
        }
    }
    EXPECT_NEAR(NF::kAllenHeathDecibelPartThresholdLin, 0.1995262f, 1e-6);
    EXPECT_NEAR(NF::kAllenHeathLinearSlope, 0.7981049f, 1e-6);
    // Degenerate ranges and NaN never leave 0..1.
    EXPECT_EQ(NF::normalize(5, 3, 3, 0), 0.0f);
    EXPECT_EQ(NF::normalize(std::numeric_limits<float>::quiet_NaN(), 0, 1, 0), 0.0f);
    EXPECT_EQ(NF::normalize(10, 0, 6, 8), 1.0f);
    EXPECT_EQ(NF::normalize(-300, -60, 6, 8), 0.0f);
    EXPECT_EQ(NF::normalize(0, 0, 100, 6), 0.0f);
}

struct TextCase {
    int curve;
    float minimum;
    float maximum;
    float position;
    const char* format;
    const char* text;
};

TEST_F(NormalizedFloatTest, ValueTexts)
{
    const TextCase cases[] = {
        { 3, -1, 1, 0.25f, "", "75:100" },
        { 3, -1, 1, 0.5f, "", "100:100" },
        { 3, -1, 1, 1.0f, "", "100:50" },
        { 4, 0, 5000, NF::normalize(1500, 0, 5000, 4), "", "1.50 s" },
        { 4, 0, 5000, NF::normalize(999.4f, 0, 5000, 4), "", "999 ms" },
        { 8, -60, 6, 0.00005f, "%.1f dB", "-inf" },
        { 8, -60, 6, 1.0f, "%.1f dB", "6.0 dB" },
        { 6, 20, 20000, 1.0f, "%.0f Hz", "20000 Hz" },
        { 6, 0.01f, 10, NF::normalize(0.5f, 0.01f, 10, 6), "", "500" },
        { 6, 20, 20000, NF::normalize(1500, 20, 20000, 6), "", "1.50" },
        { 6, 20, 20000, NF::normalize(50, 20, 20000, 6), "", "50.0" },
        { 7, -60, 4, 0.7f, "%.1f dB", "0.0 dB" },
        { 7, -60, 4, 0.0f, "%.1f dB", "-60.0 dB" },
        { 9, -80, 1, 1.0f, "%.1f dB", "0.0 dB" },
        { 0, 0, 100, 0.5f, "%.0f %%", "50 %" },
        { 0, 0, 100, 0.5f, "", "" },
        { 1, -15, 6, 0.5f, "%.1f", "0.0" },
        { 1, -15, 6, 0.5f - 1e-6f, "%.3f", "0.000" },
        // Formats other than one floating-point conversion fall back to "%.0f".
        { 0, 0, 100, 0.5f, "%s", "50" },
        { 0, 0, 100, 0.5f, "%n", "50" },
        { 0, 0, 100, 0.5f, "%d", "50" },
        { 0, 0, 100, 0.5f, "%f%f", "50" },
        { 0, 0, 100, 0.5f, "%*f", "50" },
        { 0, 0, 100, 0.5f, "50%", "50" },
        { 0, 0, 100, 0.5f, "%100f", "50" },
        { 0, 0, 100, 0.5f, "%+08.2lf!", "+0050.00!" },
        // A lone "%" after the one conversion is a percent sign; anywhere else it is refused.
        { 0, -100, 100, 0.54f, "%+.2f%", "+8.00%" },
        { 0, -100, 100, 0.48f, "%+.1f %", "-4.0 %" },
        { 0, 0, 100, 0.5f, "%", "50" },
        { 0, 0, 100, 0.5f, "%f%f%", "50" },
        { 0, 0, 100, 0.5f, "%.0f%%%", "50%%" },
    };
    for (const TextCase& c : cases) {
        put(NF::createInitialState(c.position, 0, c.minimum, c.maximum, 0, c.format, c.curve));
        EXPECT_EQ(nf()->string(), QString::fromUtf8(c.text)) << "curve " << c.curve << " format " << c.format;
        EXPECT_EQ(nf()->getText(), nf()->string());
    }
}

TEST_F(NormalizedFloatTest, SetValueClampsSnapsAndRefusesNonFinite)
{
    nf()->setValue(1.7f);
    EXPECT_EQ(nf()->value(), 1.0f);
    nf()->setValue(-0.2f);
    EXPECT_EQ(nf()->value(), 0.0f);
    nf()->setValue(0.4f, 0, 7);
    EXPECT_EQ(nf()->value(), 0.4f);
    EXPECT_EQ(nf()->lastChangeType(), 7);

    LogCapture log;
    const int before = changes();
    nf()->setValue(std::numeric_limits<float>::quiet_NaN());
    nf()->setValue(std::numeric_limits<float>::infinity());
    nf()->setUnnormalized(-std::numeric_limits<float>::infinity());
    EXPECT_EQ(changes(), before);
    EXPECT_EQ(nf()->value(), 0.4f);
    EXPECT_TRUE(log.contains("Invalid value send to: /Engine/Knob , value: nan"));

    put(nfState(0.5f, 0, 100, 0, "%.0f", 5));
    nf()->setValue(0.53f);
    EXPECT_FLOAT_EQ(nf()->value(), 0.55f);
}

namespace
{

std::string bytesOf(const State& state)
{
    return state.data() ? std::string(state.data(), static_cast<std::size_t>(state.size())) : std::string();
}

} // namespace

// A user value is stored as its position on the curve, snapped to the grid
// and clamped to the range, with every other byte of the state left as it
// was. The setter and the state an owner stores itself hold the same bytes.
TEST_F(NormalizedFloatTest, AUserValueStoresItsPositionAndNothingElse)
{
    struct Case {
        const char* name;
        float minimum;
        float maximum;
        int curve;
        float grid;
        float value;
        float expectedPosition;
    };
    const Case cases[] = {
        { "linear", 0, 100, NF::kLinear, 0, 30.0f, 0.3f },
        { "on the grid", 0, 100, NF::kLinear, 5, 12.4f, 0.1f },
        { "clamped at the maximum", 0, 100, NF::kLinear, 0, 250.0f, 1.0f },
        { "clamped below the minimum", 0, 100, NF::kLinear, 0, -20.0f, 0.0f },
        { "logarithmic", 1, 1000, NF::kLogarithmic, 0, 10.0f, std::log(10.0f) / std::log(1000.0f) },
        { "logarithmic at the maximum", 1, 1000, NF::kLogarithmic, 0, 1000.0f, 1.0f },
        { "bipolar below zero", -50, 50, NF::kBipolar, 0, -25.0f, 0.25f },
        { "bipolar above zero", -50, 50, NF::kBipolar, 0, 25.0f, 0.75f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const State initial = NF::createInitialState(0.5f, 0.5f, c.minimum, c.maximum, c.grid, "%.1f", c.curve);
        const State expected
            = NF::createInitialState(c.expectedPosition, 0.5f, c.minimum, c.maximum, c.grid, "%.1f", c.curve);

        put(initial);
        nf()->setUnnormalized(c.value);
        EXPECT_EQ(bytesOf(property->state()), bytesOf(expected));

        // The state an owner stores itself is the same one.
        EXPECT_EQ(bytesOf(nf()->stateWithUnnormalized(initial, c.value)), bytesOf(expected));
    }

    // The change type is the one given.
    put(nfState(0.5f, 0, 100, 0));
    nf()->setUnnormalized(30.0f, 7);
    EXPECT_EQ(nf()->lastChangeType(), 7);
    EXPECT_EQ(nf()->value(), 0.3f);
}

TEST_F(NormalizedFloatTest, AUserValueThatIsNotFiniteOrAStateNotOursSendsNothing)
{
    LogCapture log;
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.statemap.translator.debug=true"));
    const State held = nfState(0.25f, 0, 100, 0);
    put(held);
    int before = changes();
    for (const float value : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        nf()->setUnnormalized(value);
    EXPECT_EQ(changes(), before);
    EXPECT_EQ(bytesOf(property->state()), bytesOf(held));
    EXPECT_FALSE(log.contains("NormalizedFloat: Wrong Type"));
    for (const float value : { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity() })
        EXPECT_TRUE(nf()->stateWithUnnormalized(held, value).isEmpty()) << value;
    EXPECT_TRUE(nf()->stateWithUnnormalized(State(0, nullptr, 10), 1.0f).isEmpty());
    EXPECT_TRUE(nf()->stateWithUnnormalized(State(7, nullptr, 88), 1.0f).isEmpty());

    // A type-0 state too short for the layout is not ours.
    put(State(0, nullptr, 10));
    ASSERT_NE(nf(), nullptr);
    before = changes();
    nf()->setUnnormalized(1.0f);
    EXPECT_EQ(changes(), before);
    EXPECT_TRUE(log.contains("ulvo.statemap.translator: NormalizedFloat: Wrong Type"));
    QLoggingCategory::setFilterRules(QString());
}

TEST_F(NormalizedFloatTest, GridRangeAndUserValues)
{
    put(nfState(0.5f, 0, 100, 0, "%.0f", 5));
    nf()->setUnnormalized(12.4f);
    EXPECT_FLOAT_EQ(nf()->value(), 0.10f);
    nf()->setUnnormalized(12.5f);
    EXPECT_FLOAT_EQ(nf()->value(), 0.15f);

    put(nfState(0.5f, 0, 100, 0));
    nf()->setRange(0, 200);
    EXPECT_FLOAT_EQ(nf()->unnormalized(), 50);
    EXPECT_FLOAT_EQ(nf()->value(), 0.25f);
    EXPECT_EQ(nf()->maximum(), 200);

    put(nfState(0.53f, 0, 100, 0));
    nf()->setGrid(10);
    EXPECT_FLOAT_EQ(nf()->unnormalized(), 50);
    EXPECT_EQ(nf()->grid(), 10);

    put(nfState(0.5f, 0, 100, 0));
    nf()->setMinimum(50);
    EXPECT_EQ(nf()->minimum(), 50);
    EXPECT_FLOAT_EQ(nf()->value(), 0.0f);
    nf()->setMaximum(60);
    EXPECT_EQ(nf()->maximum(), 60);

    put(nfState(0.5f, -15, 6, 1));
    EXPECT_FLOAT_EQ(nf()->zeroValue(), 0.5f);
}

TEST_F(NormalizedFloatTest, StepsIncAndDec)
{
    put(nfState(0.5f, 0, 100, 0, "%.0f", 1));
    nf()->incValue(3, 1, 0, false, true);
    EXPECT_FLOAT_EQ(nf()->unnormalized(), 53);
    EXPECT_EQ(nf()->lastChangeType(), 1);
    nf()->incValue(3, 1, 0, false, false);
    EXPECT_EQ(nf()->value(), 1.0f);
    nf()->decValue(10, 0.3f, 1, false, true, 12.5);
    EXPECT_FLOAT_EQ(nf()->unnormalized(), 90);
    EXPECT_EQ(nf()->lastChangeType(), 2);
    EXPECT_EQ(nf()->timestamp(), 12.5);
    nf()->decValue(10, 0.85f, 1, false, true);
    EXPECT_FLOAT_EQ(nf()->value(), 0.85f);

    // Other curves step in positions and stop at the limit.
    put(nfState(0.5f, -15, 6, 1));
    nf()->incValue(0.2f, 0.6f, 0, false);
    EXPECT_FLOAT_EQ(nf()->value(), 0.6f);
    nf()->decValue(0.05f, 0.1f, 1, false);
    EXPECT_FLOAT_EQ(nf()->value(), 0.55f);

    put(nfState(0.95f, 0, 1, 0));
    nf()->inc(0.1f);
    EXPECT_EQ(nf()->value(), 1.0f);
    EXPECT_EQ(nf()->lastChangeType(), 1);
    nf()->inc(0);
    EXPECT_EQ(nf()->lastChangeType(), 2);
    nf()->dec(0.25f);
    EXPECT_FLOAT_EQ(nf()->value(), 0.75f);
}

TEST_F(NormalizedFloatTest, DefaultStoreRestoreAndFlags)
{
    nf()->setDefaultValue(1.5f);
    EXPECT_EQ(nf()->defaultValue(), 1.0f);
    EXPECT_EQ(nf()->lastChangeType(), 3);
    nf()->setValueToDefault();
    EXPECT_EQ(nf()->value(), 1.0f);
    nf()->setValue(0.2f);
    nf()->storeState();
    EXPECT_EQ(data().storedValue, 0.2f);
    EXPECT_EQ(nf()->lastChangeType(), 5);
    nf()->setValue(0.9f);
    nf()->restoreState();
    EXPECT_EQ(nf()->value(), 0.2f);
    EXPECT_EQ(nf()->lastChangeType(), 0);

    nf()->setFlashing(true);
    EXPECT_TRUE(nf()->flashing());
    EXPECT_EQ(nf()->lastChangeType(), 8);
    nf()->setEditable(false);
    EXPECT_FALSE(nf()->editable());
    nf()->setShowSoft(true);
    EXPECT_TRUE(nf()->showSoft());
    EXPECT_EQ(nf()->lastChangeType(), 6);
    nf()->resetNonValueRelated();
    EXPECT_FALSE(nf()->showSoft());
    EXPECT_EQ(data().header.locked, 1);
    nf()->setSoftValue(2);
    EXPECT_EQ(nf()->softValue(), 1.0f);
    EXPECT_EQ(data().header.locked, 0);
    nf()->resetSoftTakeOver();
    EXPECT_EQ(data().header.locked, 1);
    nf()->loseLock();
    EXPECT_EQ(data().header.locked, 0);
    EXPECT_EQ(nf()->getType(), "ContinuousValue");
}

TEST_F(NormalizedFloatTest, FormatIsCutOnCharacterBoundaries)
{
    nf()->setFormat(QStringLiteral("%.1f dB"));
    EXPECT_EQ(nf()->format(), "%.1f dB");
    // 30 ASCII bytes and a two-byte character: the character does not fit.
    const QString long1 = QString(30, QLatin1Char('a')) + QChar(0x00B0) + QStringLiteral("C");
    nf()->setFormat(long1);
    EXPECT_EQ(nf()->format(), QString(30, QLatin1Char('a')));
    const QString degrees = QStringLiteral("%.1f ") + QChar(0x00B0) + QStringLiteral("C");
    nf()->setFormat(degrees);
    EXPECT_EQ(nf()->format(), degrees);
    nf()->setUnnormalized(21.5f);
    EXPECT_EQ(nf()->string(), QStringLiteral("21.5 ") + QChar(0x00B0) + QStringLiteral("C"));
}

TEST_F(NormalizedFloatTest, SoftTakeOverPickUp)
{
    const unsigned control = TakeOver::softTakeOverType(2, 1); // 2003
    nf()->setValue(0.9f, control);
    EXPECT_EQ(nf()->value(), 0.5f);
    EXPECT_TRUE(nf()->showSoft());
    EXPECT_EQ(nf()->softValue(), 0.9f);
    EXPECT_EQ(data().header.locked, 0);
    EXPECT_EQ(nf()->lastTakeOverType(), 2003);

    nf()->setValue(0.6f, control);
    EXPECT_EQ(nf()->value(), 0.5f);
    EXPECT_EQ(data().header.locked, 0);

    nf()->setValue(0.45f, control);
    EXPECT_EQ(nf()->value(), 0.45f);
    EXPECT_EQ(data().header.locked, 1);

    // Locked: the control moves the value.
    nf()->setValue(0.3f, control);
    EXPECT_EQ(nf()->value(), 0.3f);
    EXPECT_TRUE(nf()->showSoft());

    // An ordinary set drops the lock, so the control has to pick up again.
    nf()->setValue(0.8f);
    EXPECT_EQ(data().header.locked, 0);
    nf()->setValue(0.2f, control);
    EXPECT_EQ(nf()->value(), 0.8f);

    // A new control close to the value is picked up at once.
    nf()->setValue(0.82f, TakeOver::softTakeOverType(3, 0));
    EXPECT_EQ(nf()->value(), 0.82f);
    EXPECT_EQ(data().header.locked, 1);
    EXPECT_FALSE(nf()->showSoft());

    // The force bit takes the value whatever the lock.
    nf()->loseLock();
    nf()->setValue(0.1f, control | TakeOver::kForceBit);
    EXPECT_EQ(nf()->value(), 0.1f);
    EXPECT_EQ(nf()->lastTakeOverType(), 2003);

    // Hardware without soft takeover always sets; 0xFFFFFFFF keeps the change type.
    nf()->setValue(0.7f, TakeOver::kHardware, 4);
    nf()->setValue(0.6f, TakeOver::kHardware, 0xFFFFFFFFu);
    EXPECT_EQ(nf()->value(), 0.6f);
    EXPECT_EQ(nf()->lastChangeType(), 4);

    // A negative takeover type only moves the soft value.
    nf()->setValue(0.25f, 0xFFFFFFFFu);
    EXPECT_EQ(nf()->value(), 0.6f);
    EXPECT_EQ(nf()->softValue(), 0.25f);
}

TEST_F(NormalizedFloatTest, StringParsingJsonAndMerge)
{
    nf()->setString(QStringLiteral("25,5"));
    EXPECT_FLOAT_EQ(nf()->unnormalized(), 25.5f);
    int texts = 0;
    QObject::connect(nf(), &NF::stringChanged, [&texts] { ++texts; });
    const int before = changes();
    nf()->setString(QStringLiteral("loud"));
    EXPECT_EQ(changes(), before);
    EXPECT_EQ(texts, 1);

    QJsonObject json;
    nf()->toJson(json, property->state());
    EXPECT_EQ(json.keys(), QStringList { "value" });
    EXPECT_FLOAT_EQ(json.value("value").toDouble(), 25.5);
    nf()->fromJson(json);
    EXPECT_EQ(changes(), before);
    nf()->fromJson(QJsonObject { { "value", 80 } });
    EXPECT_FLOAT_EQ(nf()->unnormalized(), 80);

    State a = StatePayload::pack<std::uint32_t, std::uint32_t, float, double>(1001, 0, 2003, 0.5f, 0.0);
    State b = StatePayload::pack<std::uint32_t, std::uint32_t, float, double>(1001, 0, 2003, 0.7f, 1.0);
    State c = StatePayload::pack<std::uint32_t, std::uint32_t, float, double>(1001, 1, 2003, 0.7f, 1.0);
    EXPECT_TRUE(nf()->merge(a, b));
    EXPECT_FALSE(nf()->merge(a, c));
    State flag = StatePayload::pack(1005, std::uint8_t(1));
    EXPECT_FALSE(nf()->merge(flag, flag));
}

TEST_F(NormalizedFloatTest, ShortStatesAndPayloadsChangeNothing)
{
    const State current = property->state();
    for (int type = 1001; type <= 1015; ++type) {
        if (type == 1004 || (type >= 1010 && type <= 1012))
            continue; // no payload
        const State shortPayload(type, nullptr, 0);
        EXPECT_EQ(nf()->modifyState(current, shortPayload).data(), current.data()) << type;
    }
    const State nanValue = StatePayload::pack<std::uint32_t, std::uint32_t, float, double>(
        1001, 0, 0, std::numeric_limits<float>::quiet_NaN(), 0.0);
    EXPECT_EQ(nf()->modifyState(current, nanValue).data(), current.data());
    EXPECT_EQ(nf()->modifyState(current, State(1016, nullptr, 12)).data(), current.data());

    // A type-0 state too short for the layout reads as the wrong type.
    LogCapture log;
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.statemap.translator.debug=true"));
    put(State(0, nullptr, 10));
    ASSERT_NE(nf(), nullptr);
    EXPECT_EQ(nf()->value(), 0.0f);
    EXPECT_EQ(nf()->string(), QString());
    EXPECT_FALSE(nf()->editable());
    const int before = changes();
    nf()->setValue(0.5f);
    nf()->setUnnormalized(3);
    nf()->storeState();
    EXPECT_EQ(changes(), before);
    EXPECT_TRUE(log.contains("ulvo.statemap.translator: NormalizedFloat: Wrong Type"));
    QLoggingCategory::setFilterRules(QString());
}

TEST_F(NormalizedFloatTest, QtPropertiesReachTheSetters)
{
    ASSERT_TRUE(nf()->QObject::setProperty("value", 0.25f));
    EXPECT_EQ(nf()->value(), 0.25f);
    ASSERT_TRUE(nf()->QObject::setProperty("unnormalized", 40.0f));
    EXPECT_FLOAT_EQ(nf()->QObject::property("value").toFloat(), 0.4f);
    EXPECT_EQ(nf()->QObject::property("string").toString(), "40");
    ASSERT_TRUE(nf()->QObject::setProperty("string", QStringLiteral("60")));
    EXPECT_FLOAT_EQ(nf()->QObject::property("unnormalized").toFloat(), 60.0f);
    int lastTakeOver = -1;
    ASSERT_TRUE(QMetaObject::invokeMethod(nf(), "lastTakeOverType", Q_RETURN_ARG(int, lastTakeOver)));
    EXPECT_EQ(lastTakeOver, 0);
    ASSERT_TRUE(QMetaObject::invokeMethod(
        nf(), "incValue", Q_ARG(float, 0.1f), Q_ARG(float, 1.0f), Q_ARG(float, 0.0f), Q_ARG(bool, false)));
    EXPECT_FLOAT_EQ(nf()->unnormalized(), 70.0f);
}

TEST_F(NormalizedFloatTest, AResetThatChangesNothingTellsNobody)
{
    nf()->setShowSoft(true);
    int before = changes();
    nf()->resetNonValueRelated();
    EXPECT_EQ(changes(), before + 1);
    EXPECT_FALSE(nf()->showSoft());
    before = changes();
    nf()->resetNonValueRelated();
    EXPECT_EQ(changes(), before);
    EXPECT_EQ(nf()->lastChangeType(), 0);
}
