#pragma once
// What a sound-engine parameter's value means. A parameter's value is always
// normalised to 0..1; its type turns that value into the texts and integers
// the user sees. A stepped type spreads its integers getMin() ..
// getMin() + numSteps() evenly over 0..1; a continuous type has no steps.
//
// Types are immutable after construction and shared by every object that
// lists them, so any thread may read them.

#include <string>
#include <vector>

// Size of the buffers value2string and units2string write into; every type
// writes at most this many bytes, terminator included.
constexpr int kParameterTextSize = 1024;

class qkParameterType
{
public:
    virtual ~qkParameterType();

    // The value as text (for a continuous type: the value with two decimals).
    virtual void value2string(char* buffer, float value) const;
    // The unit text ("" unless the type has a unit).
    virtual void units2string(char* buffer, float value) const;
    // A typed or stored text back to a value; `current` when the type reads
    // no texts or the text means nothing to it.
    virtual float string2value(const char* text, float current) const;
    // The integer a value stands for: getMin() + the nearest step.
    virtual int value2int(float value) const;
    // The value of an integer, clamped to 0..1 (0 for a continuous type).
    virtual float int2value(int integer) const;
    // The number of steps between the smallest and the largest integer; 0 when continuous.
    virtual int numSteps() const;
    // The smallest integer.
    virtual int getMin() const;
    // The texts of the items of a list type and their count; null and 0 otherwise.
    virtual const char* const* getItemText(int& count) const;
    // The printf-style format the type shows its values with, or null.
    virtual const char* getFormatString() const;
    // The unit shown after the value, or null.
    virtual const char* getUnitsString() const;
};

// Off below 0.5, on from 0.5; the texts "Off" and "On".
class qkParameterTypeOnOff : public qkParameterType
{
public:
    void value2string(char* buffer, float value) const override;
    int numSteps() const override;
};

// A choice among named items; item i has the value i / (count - 1).
class qkParameterTypeString : public qkParameterType
{
public:
    explicit qkParameterTypeString(std::vector<std::string> items);

    void value2string(char* buffer, float value) const override;
    int numSteps() const override;
    const char* const* getItemText(int& count) const override;

private:
    const std::vector<std::string> m_items;
    std::vector<const char*> m_texts;
};

// The integers minimum .. maximum.
class qkParameterTypeInt : public qkParameterType
{
public:
    qkParameterTypeInt(int minimum, int maximum, std::string units = std::string());

    void value2string(char* buffer, float value) const override;
    void units2string(char* buffer, float value) const override;
    int numSteps() const override;
    int getMin() const override;
    const char* getUnitsString() const override;

private:
    const int m_minimum;
    const int m_maximum;
    const std::string m_units;
};

// A continuous value shown between a minimum and a maximum display value,
// with a format of the form "%.<decimals>f" and a unit.
class qkParameterTypeFloat : public qkParameterType
{
public:
    qkParameterTypeFloat(float minimum, float maximum, std::string format, std::string units);

    // The display value of a normalised value.
    float displayValue(float value) const;
    float getMinimum() const { return m_minimum; }
    float getMaximum() const { return m_maximum; }

    void value2string(char* buffer, float value) const override;
    void units2string(char* buffer, float value) const override;
    const char* getFormatString() const override;
    const char* getUnitsString() const override;

private:
    const float m_minimum;
    const float m_maximum;
    const std::string m_format;
    const std::string m_units;
    const int m_decimals;
};

// A float type whose display value grows with the square of the value.
class qkParameterTypeSquared : public qkParameterTypeFloat
{
public:
    using qkParameterTypeFloat::qkParameterTypeFloat;
    // minimum + (maximum - minimum) × v².
    float value2float(float value) const;
    void value2string(char* buffer, float value) const override;
};

// A float type on an exponential curve (a frequency); the minimum is positive.
class qkParameterTypeExp : public qkParameterTypeFloat
{
public:
    using qkParameterTypeFloat::qkParameterTypeFloat;
    // minimum × (maximum / minimum)^v.
    float value2float(float value) const;
    void value2string(char* buffer, float value) const override;
};

// An amplitude in square-root form shown in decibels up to a maximum: the
// gain is v² × 10^(maxdB / 20); below the minimum it reads `belowText`.
class qkParameterTypedB : public qkParameterTypeFloat
{
public:
    qkParameterTypedB(float maxdB, std::string format, std::string belowText, float mindB, std::string units);
    // 40 × log10(v) + maxdB; -200 when v < 1e-20.
    float value2float(float value) const;
    void value2string(char* buffer, float value) const override;

private:
    const std::string m_belowText;
    const bool m_signed;
};

// An LFO rate: linear from the minimum to 1 Hz over the lower half of the
// value, cubic from 1 Hz to the maximum over the upper half.
class qkParameterTypeLfoRate : public qkParameterTypeFloat
{
public:
    qkParameterTypeLfoRate(float minimum, float maximum, std::string units);
    float value2float(float value) const;
    // "%.2f" below 9.95, "%.1f" from there.
    void value2string(char* buffer, float value) const override;

private:
    const float m_a;
    const float m_b;
};

// The number of decimals a format of the form "...%.<n>f" asks for: the digit
// before the final "f" (0 when that is no digit); -1 when the format does not
// end in "f".
int qkFormatDecimals(const char* format);
