// The parameter types' conversions, one table per type: value → text (and
// unit) and text → value, with the edge cases that matter (the signed zero,
// unit prefixes, out-of-range and unreadable texts).
#include "soundengine/framework/qkparametertype.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{

std::string text(const qkParameterType& type, float value)
{
    char buffer[kParameterTextSize];
    type.value2string(buffer, value);
    return buffer;
}

std::string units(const qkParameterType& type, float value)
{
    char buffer[kParameterTextSize];
    type.units2string(buffer, value);
    return buffer;
}

std::string shown(const qkParameterType& type, float value)
{
    char buffer[kParameterTextSize];
    type.valueWithUnits2string(buffer, value);
    return buffer;
}

struct Shows {
    float value;
    const char* text;
    const char* units;
};

struct Reads {
    const char* text;
    float current;
    float value;
};

void expectShows(const qkParameterType& type, std::initializer_list<Shows> rows)
{
    for (const Shows& row : rows) {
        EXPECT_EQ(text(type, row.value), row.text) << row.value;
        if (row.units) {
            EXPECT_EQ(units(type, row.value), row.units) << row.value;
        }
    }
}

void expectReads(const qkParameterType& type, std::initializer_list<Reads> rows, float tolerance = 1e-4f)
{
    for (const Reads& row : rows)
        EXPECT_NEAR(type.string2value(row.text, row.current), row.value, tolerance) << (row.text ? row.text : "null");
}

TEST(ParameterTypes, SteppingOfTheBase)
{
    const qkParameterTypeInt twelve(-6, 6);
    EXPECT_EQ(twelve.value2int(1.0f), 6);
    EXPECT_EQ(twelve.value2int(std::nanf("")), -6);
    EXPECT_EQ(twelve.int2value(-7), 0.0f);
    EXPECT_EQ(twelve.int2value(7), 1.0f);
    EXPECT_FLOAT_EQ(twelve.valueIncDec(0.998f, 1, qkParameterType::kSmall), 1.0f);
    const qkParameterType continuous;
    EXPECT_FLOAT_EQ(continuous.valueIncDec(0.998f, 1, qkParameterType::kSmall), 1.0f);
    EXPECT_FLOAT_EQ(continuous.valueIncDec(0.5f, -1, qkParameterType::kLarge), 0.45f);
    EXPECT_EQ(continuous.rangeMin(), 0.0f);
    EXPECT_EQ(continuous.rangeMax(), 1.0f);
    // Large steps: 1 below 20 steps, 12 for multiples of 12, else 10.
    const qkParameterTypeInt wide(0, 120);
    EXPECT_EQ(wide.value2int(wide.valueIncDec(0.0f, 1, qkParameterType::kLarge)), 12);
    const qkParameterTypeInt hundred(0, 100);
    EXPECT_EQ(hundred.value2int(hundred.valueIncDec(0.0f, 1, qkParameterType::kLarge)), 10);
    EXPECT_EQ(twelve.value2int(twelve.valueIncDec(0.5f, 1, qkParameterType::kLarge)), 1);

    char sign[8] = "-0.00";
    qkPTfixSignedZero(sign);
    EXPECT_STREQ(sign, "0.00");
    char plus[8] = "+0";
    qkPTfixSignedZero(plus);
    EXPECT_STREQ(plus, "0");
    char small[8] = "-0.05";
    qkPTfixSignedZero(small);
    EXPECT_STREQ(small, "-0.05");
}

TEST(ParameterTypes, FloatFamily)
{
    const qkParameterTypeFloat bipolar(-12.0f, 12.0f, "%.1f", "dB");
    expectShows(bipolar, { { 0.5f, "0.0", "dB" }, { 0.498f, "0.0", nullptr }, { 1.0f, "12.0", nullptr } });
    const qkParameterTypeFloat percent(0.0f, 100.0f, "%.0f", "%");
    expectReads(percent,
        { { "abc", 0.3f, 0.3f }, { "250", 0.3f, 1.0f }, { "-5", 0.3f, 0.0f }, { "25", 0.0f, 0.25f },
            { nullptr, 0.3f, 0.3f }, { "nan", 0.3f, 0.3f }, { "inf", 0.3f, 0.3f } });
    EXPECT_EQ(shown(percent, 0.25f), "25 %");

    const qkParameterTypePercent p;
    expectShows(p, { { 0.5f, "50", "%" } });
    const qkParameterTypeBiPercent bp("%+.0f");
    expectShows(bp, { { 0.5f, "0", nullptr }, { 0.75f, "+50", nullptr }, { 0.0f, "-100", nullptr } });
    const qkParameterTypeCutBoost cut(24.0f, "dB", "%+.1f");
    EXPECT_FALSE(cut.getDotMode());
    expectShows(cut, { { 0.5f, "0.0", "dB" }, { 1.0f, "+24.0", nullptr } });

    const qkParameterTypePot pot(2, 0, 4, "x", "%.0f");
    expectShows(pot, { { 0.0f, "1", "x" }, { 0.5f, "4", nullptr }, { 1.0f, "16", nullptr } });
    expectReads(pot, { { "4", 0.0f, 0.5f }, { "1000", 0.0f, 1.0f } });

    const qkParameterTypeSquared squared(0.0f, 100.0f, "%.0f", "ms");
    expectShows(squared, { { 0.5f, "25", "ms" } });
    expectReads(squared, { { "25", 0.0f, 0.5f }, { "x", 0.7f, 0.7f } });

    const qkParameterTypeBiSquared biSquared(100.0f, "%", "%.0f");
    expectShows(biSquared, { { 0.75f, "25", nullptr }, { 0.25f, "-25", nullptr }, { 0.5f, "0", nullptr } });
    expectReads(biSquared, { { "25", 0.0f, 0.75f }, { "-25", 0.0f, 0.25f }, { "400", 0.0f, 1.0f } });

    const qkParameterTypePower power(8.0f, 3.0f, "s", "%.1f");
    expectShows(power, { { 0.5f, "1.0", "s" } });
    expectReads(power, { { "1", 0.0f, 0.5f } });

    // A format that is not a plain number never reaches printf.
    const qkParameterTypeFloat hostile(0.0f, 1.0f, "%s%n%.2f", "");
    EXPECT_EQ(text(hostile, 0.5f), "0.50");
}

TEST(ParameterTypes, ExponentialWithUnitPrefixes)
{
    const qkParameterTypeExp hertz(20.0f, 20000.0f, "", "Hz");
    const float k = std::log(1000.0f);
    auto at = [&](float f) { return std::log(f / 20.0f) / k; };
    expectShows(hertz,
        { { at(1000.0f), "1.00", "kHz" }, { 1.0f, "20.0", "kHz" }, { at(440.0f), "440", "Hz" },
            { 0.0f, "20.0", "Hz" } });
    EXPECT_EQ(shown(hertz, at(1000.0f)), "1.00 kHz");
    expectReads(hertz,
        { { "2k", 0.1f, at(2000.0f) }, { "2", 0.1f, at(2000.0f) }, { "1.5k", 0.1f, at(1500.0f) },
            { "1k5", 0.1f, at(1500.0f) }, { "1,5 kHz", 0.1f, at(1500.0f) }, { "0", 0.3f, 0.3f }, { "", 0.3f, 0.3f },
            { nullptr, 0.3f, 0.3f }, { "99999999999999999999T", 0.3f, 1.0f } });
    const qkParameterTypeExp low(20.0f, 1000.0f, "", "Hz");
    expectReads(low, { { "5k", 0.0f, 1.0f } });
    const qkParameterTypeExp seconds(0.001f, 10.0f, "", "s");
    const float ks = std::log(10000.0f);
    expectShows(seconds, { { std::log(0.25f / 0.001f) / ks, "250", "ms" } });
    const qkParameterTypeExp formatted(20.0f, 2000.0f, "%.0f", "Hz");
    expectShows(formatted, { { 1.0f, "2000", "Hz" } });
}

TEST(ParameterTypes, SecondsWithTheirStraightStart)
{
    const qkParameterTypeSec sec(0.0f, 10.0f);
    expectShows(sec, { { 0.0f, "0", "ms" }, { 0.01f, "5", "ms" }, { 1.0f, "10.0", "s" } });
    const float quarter = sec.string2value("250ms", 0.0f);
    EXPECT_NEAR(sec.value2float(quarter), 0.25f, 1e-4f);
    EXPECT_FLOAT_EQ(sec.string2value("250 m", 0.0f), quarter);
    expectReads(sec, { { "0.001", 0.5f, 0.002f }, { "-1", 0.5f, 0.0f }, { "x", 0.5f, 0.5f }, { "99", 0.5f, 1.0f } });
    const qkParameterTypeSec pure(0.01f, 10.0f);
    EXPECT_NEAR(pure.value2float(0.0f), 0.01f, 1e-6f);
    EXPECT_NEAR(pure.value2float(1.0f), 10.0f, 1e-3f);
}

TEST(ParameterTypes, DecibelsPanAndSteps)
{
    const qkParameterTypedB db(12.0f, "%+.1f", "-Inf", -100.0f, "dB");
    expectShows(db,
        { { 1.0f, "+12.0", "dB" }, { 0.5f, "0.0", nullptr }, { 0.0f, "-Inf", nullptr }, { 1e-21f, "-Inf", nullptr } });
    EXPECT_EQ(db.value2float(1e-21f), -200.0f);
    expectReads(db, { { "12", 0.0f, 1.0f }, { "-Inf", 0.5f, 0.0f }, { "-120", 0.5f, 0.0f }, { "40", 0.5f, 1.0f } });
    EXPECT_NEAR(db.string2value("0", 0.0f), std::pow(10.0f, -12.0f * 0.025f), 1e-6f);

    const qkParameterTypePan pan(50, "LCR");
    expectShows(pan, { { 0.25f, "L 25", "" }, { 0.5f, "<C>", nullptr }, { 1.0f, "R 50", nullptr } });
    expectReads(pan,
        { { "R 60", 0.0f, 1.0f }, { "l 10", 0.0f, 0.4f }, { "<C>", 0.0f, 0.5f }, { "C", 0.0f, 0.5f },
            { "L -5", 0.0f, 0.5f }, { "", 0.3f, 0.3f } });

    const qkParameterTypeInt semitones(-12, 12, "st");
    expectShows(semitones, { { 0.5f, "0", "st" }, { 1.0f, "+12", nullptr }, { 0.0f, "-12", nullptr } });
    expectReads(semitones, { { "3", 0.5f, 15.0f / 24.0f }, { "99", 0.5f, 1.0f }, { "x", 0.25f, 0.25f } });

    const qkParameterTypeOff123 off(4, "Off");
    expectShows(off, { { 0.0f, "Off", nullptr }, { 0.5f, "2", nullptr } });
    expectReads(off, { { "Off", 0.5f, 0.0f }, { "3", 0.0f, 0.75f }, { "9", 0.0f, 1.0f } });

    const qkParameterTypeOnOff onOff;
    expectShows(onOff, { { 0.7f, "On", nullptr }, { 0.5f, "Off", nullptr } });
    expectReads(onOff,
        { { "On", 0.0f, 1.0f }, { "on", 0.0f, 1.0f }, { "1", 0.0f, 1.0f }, { "yes on", 0.0f, 1.0f },
            { "Off", 1.0f, 0.0f }, { "0", 1.0f, 0.0f }, { "", 1.0f, 0.0f }, { nullptr, 1.0f, 0.0f } });
}

TEST(ParameterTypes, NotesAndChoices)
{
    const qkParameterTypeNote note(0, 127);
    auto step = [](int n) { return static_cast<float>(n) / 127.0f; };
    expectShows(note, { { step(60), "C3", nullptr }, { step(0), "C-2", nullptr }, { step(127), "G8", nullptr } });
    expectReads(note,
        { { "C3", 0.0f, step(60) }, { "c#3", 0.0f, step(61) }, { "Bb2", 0.0f, step(58) }, { "60", 0.0f, step(60) },
            { "C", 0.3f, 0.3f }, { "-", 0.0f, 1.0f }, { "G9", 0.0f, 1.0f }, { "x", 0.3f, 0.3f } });
    qkParameterTypeNote::setOctaveNumbering(4);
    EXPECT_EQ(text(note, step(60)), "C4");
    qkParameterTypeNote::setOctaveNumbering(0);
    EXPECT_EQ(text(note, step(60)), "60");
    qkParameterTypeNote::setOctaveNumbering(3);
    const qkParameterTypeNote wide(-12, 127);
    EXPECT_EQ(wide.string2value("-", 0.5f), 0.0f);

    const qkParameterTypeString waves("Sine|Cosine|Fret|Triangle|Saw|Square", -1);
    int count = 0;
    EXPECT_STREQ(waves.getItemText(count)[4], "Saw");
    EXPECT_EQ(count, 6);
    expectReads(waves,
        { { "saw", 0.0f, 0.8f }, { "sq", 0.0f, 1.0f }, { "sawtooth", 0.0f, 0.8f }, { " SINE", 0.5f, 0.0f },
            { "xyz", 0.3f, 0.3f }, { nullptr, 0.3f, 0.3f } });
    const qkParameterTypeString levels("Low|Normal|High", -1);
    expectShows(levels, { { 0.26f, "Normal", nullptr }, { 1.0f, "High", nullptr } });
    expectReads(levels, { { "normal", 0.0f, 0.5f } });
    const qkParameterTypeString blanks("Saw Tooth|Sine", -1);
    expectReads(blanks, { { "sawtooth", 1.0f, 0.0f } });
    const qkParameterTypeString none(nullptr, 0);
    EXPECT_EQ(none.string2value("x", 0.4f), 0.4f);
    EXPECT_EQ(text(none, 0.5f), "");
}

} // namespace
