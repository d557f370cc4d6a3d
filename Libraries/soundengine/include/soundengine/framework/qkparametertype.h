#pragma once
// What a sound-engine parameter's value means. A parameter's value is always
// normalised to 0..1; its type turns that value into its unit (value2float),
// the texts the user sees and types (value2string, units2string,
// string2value) and the integers of a stepped type: getMin() ..
// getMin() + numSteps() spread evenly over 0..1. A continuous type has no steps.
//
// Types are immutable after construction and shared by every object that
// lists them, so any thread may read them; the conversions allocate nothing.
//
// Safety: every text is written with the buffer's size (kParameterTextSize);
// a type's printf format is used only when it holds exactly the conversions
// the type prints (one number, or a name and a number for notes), otherwise
// the type prints with the format's decimals alone. Texts that name no
// finite number keep the current value, numbers out of range are pinned to
// the ends, and the unit-prefix loops are bounded (0 and infinity end them).

#include <atomic>
#include <string>
#include <vector>

// Size of the buffers the text operations write into; every type writes at
// most this many bytes, terminator included.
constexpr int kParameterTextSize = 1024;

class qkParameterType
{
public:
    // The size argument of valueIncDec: kLarge is the large step, any other the small one.
    enum StepSize : int { kSmall = 1, kLarge = 2 };

    // A continuous type without format or unit.
    qkParameterType();
    virtual ~qkParameterType();
    qkParameterType(const qkParameterType&) = delete;
    qkParameterType& operator=(const qkParameterType&) = delete;

    // The value as text (base: the value with two decimals).
    virtual void value2string(char* buffer, float value) const;
    // The unit text ("" when the type has none).
    virtual void units2string(char* buffer, float value) const;
    // value2string, one space, units2string.
    virtual void valueWithUnits2string(char* buffer, float value) const;
    // The integer a value stands for: getMin() + the nearest step.
    virtual int value2int(float value) const;
    // The value of an integer, pinned to 0..1 (0 for a continuous type at or below getMin()).
    virtual float int2value(int integer) const;
    // A typed or stored text back to a value; `current` when the type reads
    // no texts or the text means nothing to it.
    virtual float string2value(const char* text, float current) const;
    // The value in the parameter's own unit (base: the integer as a float).
    virtual float value2float(float value) const;
    // `count` steps up (down when negative), pinned to 0..1.
    virtual float valueIncDec(float value, int count, int size) const;
    virtual int numSteps() const;
    virtual int getMin() const;
    // The texts of the items of a choice type and their count; null and 0 otherwise.
    virtual const char* const* getItemText(int& count) const;
    virtual bool getDotMode() const;
    virtual void setDotMode(bool dotMode);
    virtual float rangeMin() const;
    virtual float rangeMax() const;
    // The printf-style format of the value text, or null.
    virtual const char* getFormatString() const;
    // The unit shown after the value, or null.
    virtual const char* getUnitsString() const;

protected:
    qkParameterType(std::string format, std::string units, int minStep, int steps);

    const std::string m_format;
    const std::string m_units;
    const int m_minStep;
    const int m_steps;

private:
    std::atomic<bool> m_dotMode { true };
};

// Removes the sign of a zero text: "-0.00" → "0.00", "+0" → "0"; "-0.05" keeps it.
void qkPTfixSignedZero(char* text);
// The number of decimals a format of the form "...%.<n>f" asks for: the digit
// before the final "f" (0 when that is no digit); -1 when the format does not
// end in "f".
int qkFormatDecimals(const char* format);

// --- continuous types ----------------------------------------------------------------

// min .. max linearly. A text is read as a number of the unit.
class qkParameterTypeFloat : public qkParameterType
{
public:
    qkParameterTypeFloat(float minimum, float maximum, std::string format, std::string units);

    // The display value of a normalised value (min + (max - min) × v, v pinned to 0..1).
    float displayValue(float value) const;
    float getMinimum() const { return m_minimum; }
    float getMaximum() const { return m_maximum; }

    float value2float(float value) const override;
    void value2string(char* buffer, float value) const override;
    float string2value(const char* text, float current) const override;

protected:
    // Prints `f` with the format (the sign fix when the range goes below 0).
    void printNumber(char* buffer, float f) const;
    // The number a text holds in the unit, or `fallback`; false when it holds none.
    static bool readNumber(const char* text, float& number);

    const float m_minimum;
    const float m_maximum;
};

// 0 .. 100 %.
class qkParameterTypePercent : public qkParameterTypeFloat
{
public:
    explicit qkParameterTypePercent(std::string format = "%.0f");
};

// -100 .. 100 %.
class qkParameterTypeBiPercent : public qkParameterTypeFloat
{
public:
    explicit qkParameterTypeBiPercent(std::string format = "%.0f");
};

// -max .. max, shown without the dot.
class qkParameterTypeCutBoost : public qkParameterTypeFloat
{
public:
    qkParameterTypeCutBoost(float maximum, std::string units, std::string format);
};

// Whole powers of a base: base^trunc(minExp + (maxExp - minExp) v).
class qkParameterTypePot : public qkParameterTypeFloat
{
public:
    qkParameterTypePot(int base, int minExp, int maxExp, std::string units, std::string format);
    float value2float(float value) const override;
    float string2value(const char* text, float current) const override;
    // The inverse of value2float.
    virtual float float2value(float f) const;

private:
    const float m_base;
    const float m_logBase;
};

// min + (max - min) v².
class qkParameterTypeSquared : public qkParameterTypeFloat
{
public:
    using qkParameterTypeFloat::qkParameterTypeFloat;
    float value2float(float value) const override;
    float string2value(const char* text, float current) const override;
};

// -max .. max on a signed square around the middle: (2v - 1)² × max with the sign of 2v - 1.
class qkParameterTypeBiSquared : public qkParameterTypeFloat
{
public:
    qkParameterTypeBiSquared(float maximum, std::string units, std::string format);
    float value2float(float value) const override;
    float string2value(const char* text, float current) const override;
};

// 0 .. max × v^exponent.
class qkParameterTypePower : public qkParameterTypeFloat
{
public:
    qkParameterTypePower(float maximum, float exponent, std::string units, std::string format);
    float value2float(float value) const override;
    float string2value(const char* text, float current) const override;

private:
    const float m_exponent;
};

// min × (max / min)^v (a frequency, a time); min > 0. Without a format the
// value is shown in engineering form with a unit prefix ("1.00" "kHz"), and a
// text may carry one ("2k", "1k5", "1,5 kHz").
class qkParameterTypeExp : public qkParameterTypeFloat
{
public:
    qkParameterTypeExp(float minimum, float maximum, std::string format, std::string units);
    float value2float(float value) const override;
    void value2string(char* buffer, float value) const override;
    void units2string(char* buffer, float value) const override;
    float string2value(const char* text, float current) const override;

private:
    const float m_k;
};

// Seconds from min to max on an exponential curve; with min ≤ 0 a straight
// line from 0 to max / 1000 takes the lowest 2 % of the range. Shown in
// milliseconds below one second ("250" "ms"); texts with an 'm' are milliseconds.
class qkParameterTypeSec : public qkParameterTypeFloat
{
public:
    qkParameterTypeSec(float minimum, float maximum);
    float value2float(float value) const override;
    void value2string(char* buffer, float value) const override;
    void units2string(char* buffer, float value) const override;
    float string2value(const char* text, float current) const override;

private:
    const float m_low;
    const float m_k;
    const float m_slope;
};

// An amplitude in square-root form shown in decibels up to a maximum: maxdB
// + 40 log10(v); below mindB it reads `offText` ("-Inf").
class qkParameterTypedB : public qkParameterTypeFloat
{
public:
    qkParameterTypedB(float maxdB, std::string format, std::string offText, float mindB, std::string units);
    // -200 when v < 1e-20.
    float value2float(float value) const override;
    void value2string(char* buffer, float value) const override;
    float string2value(const char* text, float current) const override;
    // The value of a level in decibels (0 below mindB).
    virtual float float2value(float f) const;

private:
    const std::string m_offText;
};

// A balance of ±range, shown "L 25", "<C>" and "R 60" with the three
// characters of `labels` (left, centre, right).
class qkParameterTypePan : public qkParameterTypeFloat
{
public:
    qkParameterTypePan(int range, std::string labels = "LCR");
    void value2string(char* buffer, float value) const override;
    void units2string(char* buffer, float value) const override;
    float string2value(const char* text, float current) const override;

private:
    const int m_range;
    const std::string m_labels;
};

// An LFO rate: linear from the minimum to 1 Hz over the lower half of the
// value, cubic from 1 Hz to the maximum over the upper half.
class qkParameterTypeLfoRate : public qkParameterTypeFloat
{
public:
    qkParameterTypeLfoRate(float minimum, float maximum, std::string units);
    float value2float(float value) const override;
    // "%.2f" below 9.95, "%.1f" from there.
    void value2string(char* buffer, float value) const override;
    // Inverts the curve: linear below 1 Hz, four Newton steps above.
    float string2value(const char* text, float current) const override;

private:
    const float m_a;
    const float m_b;
};

// --- stepped types -----------------------------------------------------------------

// The integers minimum .. maximum; shown "%+d" when the range goes below 0, else "%d".
class qkParameterTypeInt : public qkParameterType
{
public:
    qkParameterTypeInt(int minimum, int maximum, std::string units = std::string(), std::string format = std::string());

    void value2string(char* buffer, float value) const override;
    float string2value(const char* text, float current) const override;
    float valueIncDec(float value, int count, int size) const override;

protected:
    qkParameterTypeInt(int minStep, int steps, std::string units, std::string format, bool);
    // 1 below 20 steps; 12 when the steps are a multiple of 12, else 10.
    int largeStep() const;
};

// Step 0 shows `zeroText` ("Off", "Any", "-"), steps 1 .. count their number.
class qkParameterTypeOff123 : public qkParameterTypeInt
{
public:
    qkParameterTypeOff123(int count, std::string zeroText);
    void value2string(char* buffer, float value) const override;
    float string2value(const char* text, float current) const override;

private:
    const std::string m_zeroText;
};

// "Off" and "On".
class qkParameterTypeOnOff : public qkParameterTypeInt
{
public:
    qkParameterTypeOnOff();
    void value2string(char* buffer, float value) const override;
    float string2value(const char* text, float current) const override;
};

// MIDI note numbers lowest .. highest shown as names and octaves ("C3" = 60
// with the octave numbering 3).
class qkParameterTypeNote : public qkParameterTypeInt
{
public:
    qkParameterTypeNote(int lowest, int highest, std::string format = "%s%d");
    void value2string(char* buffer, float value) const override;
    float string2value(const char* text, float current) const override;

    // The octave numbering of every note type (0: plain numbers); 3 at start.
    static void setOctaveNumbering(int numbering);
    static int octaveNumbering();

private:
    static std::atomic<int> s_octaveNumbering;
};

// A choice among named items spread evenly over 0..1; a text picks the item
// it matches best, letter case and blanks ignored ("saw" → "Saw").
class qkParameterTypeString : public qkParameterType
{
public:
    explicit qkParameterTypeString(std::vector<std::string> items);
    // Items separated by '|'; `count` < 0 spreads them over 0..1.
    qkParameterTypeString(const char* list, int count);

    void value2string(char* buffer, float value) const override;
    float string2value(const char* text, float current) const override;
    const char* const* getItemText(int& count) const override;

private:
    static std::vector<std::string> split(const char* list);
    qkParameterTypeString(std::vector<std::string> items, int count);

    const std::vector<std::string> m_items;
    std::vector<const char*> m_texts;
};
