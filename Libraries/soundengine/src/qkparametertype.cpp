#include "soundengine/qkparametertype.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

float clampUnit(float value)
{
    if (!(value >= 0.0f))
        return 0.0f;
    return std::min(value, 1.0f);
}

void writeText(char* buffer, const char* text)
{
    std::snprintf(buffer, kParameterTextSize, "%s", text ? text : "");
}

} // namespace

int qkFormatDecimals(const char* format)
{
    const size_t length = format ? std::strlen(format) : 0;
    if (length == 0 || format[length - 1] != 'f')
        return -1;
    if (length < 2)
        return 0;
    const char digit = format[length - 2];
    return digit >= '0' && digit <= '9' ? digit - '0' : 0;
}

// --- qkParameterType -----------------------------------------------------------

qkParameterType::~qkParameterType() = default;

void qkParameterType::value2string(char* buffer, float value) const
{
    std::snprintf(buffer, kParameterTextSize, "%.2f", static_cast<double>(value));
}

void qkParameterType::units2string(char* buffer, float) const
{
    writeText(buffer, getUnitsString());
}

float qkParameterType::string2value(const char*, float current) const
{
    return current;
}

int qkParameterType::value2int(float value) const
{
    return getMin() + static_cast<int>(std::lround(clampUnit(value) * static_cast<float>(numSteps())));
}

float qkParameterType::int2value(int integer) const
{
    const int steps = numSteps();
    if (steps <= 0)
        return 0.0f;
    return clampUnit(static_cast<float>(integer - getMin()) / static_cast<float>(steps));
}

int qkParameterType::numSteps() const
{
    return 0;
}

int qkParameterType::getMin() const
{
    return 0;
}

const char* const* qkParameterType::getItemText(int& count) const
{
    count = 0;
    return nullptr;
}

const char* qkParameterType::getFormatString() const
{
    return nullptr;
}

const char* qkParameterType::getUnitsString() const
{
    return nullptr;
}

// --- on/off --------------------------------------------------------------------

void qkParameterTypeOnOff::value2string(char* buffer, float value) const
{
    writeText(buffer, value >= 0.5f ? "On" : "Off");
}

int qkParameterTypeOnOff::numSteps() const
{
    return 1;
}

// --- string --------------------------------------------------------------------

qkParameterTypeString::qkParameterTypeString(std::vector<std::string> items)
    : m_items(std::move(items))
{
    m_texts.reserve(m_items.size());
    for (const std::string& item : m_items)
        m_texts.push_back(item.c_str());
}

void qkParameterTypeString::value2string(char* buffer, float value) const
{
    const int index = value2int(value);
    writeText(buffer, index >= 0 && index < static_cast<int>(m_items.size()) ? m_items[index].c_str() : "");
}

int qkParameterTypeString::numSteps() const
{
    return std::max(0, static_cast<int>(m_items.size()) - 1);
}

const char* const* qkParameterTypeString::getItemText(int& count) const
{
    count = static_cast<int>(m_texts.size());
    return m_texts.data();
}

// --- integer -------------------------------------------------------------------

qkParameterTypeInt::qkParameterTypeInt(int minimum, int maximum, std::string units)
    : m_minimum(std::min(minimum, maximum))
    , m_maximum(std::max(minimum, maximum))
    , m_units(std::move(units))
{
}

void qkParameterTypeInt::value2string(char* buffer, float value) const
{
    std::snprintf(buffer, kParameterTextSize, "%d", value2int(value));
}

void qkParameterTypeInt::units2string(char* buffer, float) const
{
    writeText(buffer, m_units.c_str());
}

int qkParameterTypeInt::numSteps() const
{
    return m_maximum - m_minimum;
}

int qkParameterTypeInt::getMin() const
{
    return m_minimum;
}

const char* qkParameterTypeInt::getUnitsString() const
{
    return m_units.c_str();
}

// --- float ---------------------------------------------------------------------

qkParameterTypeFloat::qkParameterTypeFloat(float minimum, float maximum, std::string format, std::string units)
    : m_minimum(minimum)
    , m_maximum(maximum)
    , m_format(std::move(format))
    , m_units(std::move(units))
    , m_decimals(std::max(0, qkFormatDecimals(m_format.c_str())))
{
}

float qkParameterTypeFloat::displayValue(float value) const
{
    return m_minimum + clampUnit(value) * (m_maximum - m_minimum);
}

void qkParameterTypeFloat::value2string(char* buffer, float value) const
{
    // The format is only read for its number of decimals, never handed to printf.
    std::snprintf(buffer, kParameterTextSize, "%.*f", m_decimals, static_cast<double>(displayValue(value)));
}

void qkParameterTypeFloat::units2string(char* buffer, float) const
{
    writeText(buffer, m_units.c_str());
}

const char* qkParameterTypeFloat::getFormatString() const
{
    return m_format.c_str();
}

const char* qkParameterTypeFloat::getUnitsString() const
{
    return m_units.c_str();
}

// --- squared and exponential floats ---------------------------------------------------

float qkParameterTypeSquared::value2float(float value) const
{
    const float v = clampUnit(value);
    return getMinimum() + (getMaximum() - getMinimum()) * v * v;
}

void qkParameterTypeSquared::value2string(char* buffer, float value) const
{
    std::snprintf(buffer, kParameterTextSize, "%.*f", std::max(0, qkFormatDecimals(getFormatString())),
        static_cast<double>(value2float(value)));
}

float qkParameterTypeExp::value2float(float value) const
{
    const float minimum = getMinimum() > 0.0f ? getMinimum() : 1e-6f;
    return minimum * std::pow(getMaximum() / minimum, clampUnit(value));
}

void qkParameterTypeExp::value2string(char* buffer, float value) const
{
    std::snprintf(buffer, kParameterTextSize, "%.*f", std::max(0, qkFormatDecimals(getFormatString())),
        static_cast<double>(value2float(value)));
}

qkParameterTypedB::qkParameterTypedB(
    float maxdB, std::string format, std::string belowText, float mindB, std::string units)
    : qkParameterTypeFloat(mindB, maxdB, format, std::move(units))
    , m_belowText(std::move(belowText))
    , m_signed(format.find("%+") != std::string::npos)
{
}

float qkParameterTypedB::value2float(float value) const
{
    if (!(value >= 1e-20f))
        return -200.0f;
    return 40.0f * std::log10(value) + getMaximum();
}

void qkParameterTypedB::value2string(char* buffer, float value) const
{
    const float db = value2float(value);
    if (db < getMinimum()) {
        writeText(buffer, m_belowText.c_str());
        return;
    }
    // The format is only read for its sign and decimals, never handed to printf.
    const int decimals = std::max(0, qkFormatDecimals(getFormatString()));
    std::snprintf(buffer, kParameterTextSize, m_signed ? "%+.*f" : "%.*f", decimals, static_cast<double>(db));
}

qkParameterTypeLfoRate::qkParameterTypeLfoRate(float minimum, float maximum, std::string units)
    : qkParameterTypeFloat(minimum, maximum, "%.2f", std::move(units))
    , m_a(2.0f * (1.0f - minimum))
    , m_b(8.0f * (maximum - (2.0f - minimum)))
{
}

float qkParameterTypeLfoRate::value2float(float value) const
{
    const float d = clampUnit(value) - 0.5f;
    return d < 0.0f ? 1.0f + d * m_a : 1.0f + d * (m_a + m_b * d * d);
}

void qkParameterTypeLfoRate::value2string(char* buffer, float value) const
{
    const float rate = value2float(value);
    std::snprintf(buffer, kParameterTextSize, rate < 9.95f ? "%.2f" : "%.1f", static_cast<double>(rate));
}
