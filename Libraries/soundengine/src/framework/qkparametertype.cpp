#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// The conversions a printf format holds, one letter each ("f", "d", "sd"),
// or "?" when it holds anything but plain numbers and texts (a '*', a length
// modifier, %n ...). Literal text and "%%" are allowed.
std::string conversionsOf(const char* format)
{
    std::string conversions;
    for (const char* p = format; p && *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p && std::strchr("-+ #0", *p))
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        if (*p && std::strchr("fFeEgG", *p))
            conversions += 'f';
        else if (*p == 'd' || *p == 'i')
            conversions += 'd';
        else if (*p == 's')
            conversions += 's';
        else
            return "?";
    }
    return conversions;
}

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#endif
// The format is checked by conversionsOf before it reaches printf.
void printChecked(char* buffer, const char* format, double value)
{
    std::snprintf(buffer, kParameterTextSize, format, value);
}
void printChecked(char* buffer, const char* format, int value)
{
    std::snprintf(buffer, kParameterTextSize, format, value);
}
void printChecked(char* buffer, const char* format, const char* text, int value)
{
    std::snprintf(buffer, kParameterTextSize, format, text, value);
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

void printFloat(char* buffer, const std::string& format, double value)
{
    if (conversionsOf(format.c_str()) == "f")
        printChecked(buffer, format.c_str(), value);
    else
        std::snprintf(buffer, kParameterTextSize, "%.*f", std::max(0, qkFormatDecimals(format.c_str())), value);
}

void printInt(char* buffer, const std::string& format, const char* fallback, int value)
{
    printChecked(buffer, conversionsOf(format.c_str()) == "d" ? format.c_str() : fallback, value);
}

// "%.2f" below 9.995, "%.1f" below 99.95, else "%.0f": three significant digits.
void printThreeDigits(char* buffer, double f)
{
    std::snprintf(buffer, kParameterTextSize, f < 9.995 ? "%.2f" : f < 99.95 ? "%.1f" : "%.0f", f);
}

// Scales f into 0.9995 .. 999.5 by powers of 1000, at most eight times
// (0 and infinity stop there); the number of scalings up (positive) or down.
int engineeringScale(double& f)
{
    int scale = 0;
    while (f < 0.9995 && f > 0.0 && scale > -8) {
        f *= 1000.0;
        --scale;
    }
    while (f > 999.5 && std::isfinite(f) && scale < 8) {
        f *= 0.001;
        ++scale;
    }
    return scale;
}

const char* prefixOf(int scale)
{
    static const char* const kDown[] = { "", "m", "u", "n", "p" };
    static const char* const kUp[] = { "", "k", "M", "G", "T" };
    return scale < 0 ? kDown[std::min(-scale, 4)] : kUp[std::min(scale, 4)];
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const char* skipSpaces(const char* text)
{
    while (*text == ' ')
        ++text;
    return text;
}

} // namespace

void qkPTfixSignedZero(char* text)
{
    if (!text || (text[0] != '-' && text[0] != '+') || text[1] != '0')
        return;
    for (const char* p = text + 2; *p; ++p) {
        if (*p >= '1' && *p <= '9')
            return;
    }
    std::memmove(text, text + 1, std::strlen(text));
}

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

qkParameterType::qkParameterType()
    : qkParameterType(std::string(), std::string(), 0, 0)
{
}

qkParameterType::qkParameterType(std::string format, std::string units, int minStep, int steps)
    : m_format(std::move(format))
    , m_units(std::move(units))
    , m_minStep(minStep)
    , m_steps(std::max(0, steps))
{
}

qkParameterType::~qkParameterType() = default;

void qkParameterType::value2string(char* buffer, float value) const
{
    std::snprintf(buffer, kParameterTextSize, "%.2f", static_cast<double>(value));
}

void qkParameterType::units2string(char* buffer, float) const
{
    writeText(buffer, getUnitsString());
}

void qkParameterType::valueWithUnits2string(char* buffer, float value) const
{
    value2string(buffer, value);
    const size_t used = std::strlen(buffer);
    if (used + 2 >= static_cast<size_t>(kParameterTextSize))
        return;
    char units[kParameterTextSize];
    units2string(units, value);
    buffer[used] = ' ';
    const size_t room = static_cast<size_t>(kParameterTextSize) - used - 2;
    const size_t length = std::min(std::strlen(units), room);
    std::memcpy(buffer + used + 1, units, length);
    buffer[used + 1 + length] = '\0';
}

int qkParameterType::value2int(float value) const
{
    // steps × v in single precision, 0.5 added in double, truncated; NaN and
    // values below 0 count as 0.
    const int steps = numSteps();
    const float scaled = static_cast<float>(steps) * clampUnit(value);
    return std::min(steps, static_cast<int>(static_cast<double>(scaled) + 0.5)) + getMin();
}

float qkParameterType::int2value(int integer) const
{
    const int steps = numSteps();
    if (integer <= getMin() || steps <= 0)
        return 0.0f;
    if (integer >= getMin() + steps)
        return 1.0f;
    return static_cast<float>(integer - getMin()) / static_cast<float>(steps);
}

float qkParameterType::string2value(const char*, float current) const
{
    return current;
}

float qkParameterType::value2float(float value) const
{
    return static_cast<float>(value2int(value));
}

float qkParameterType::valueIncDec(float value, int count, int size) const
{
    const float step = size == kLarge ? 0.05f : 0.005f;
    return clampUnit(value + static_cast<float>(count) * step);
}

int qkParameterType::numSteps() const
{
    return m_steps;
}

int qkParameterType::getMin() const
{
    return m_minStep;
}

const char* const* qkParameterType::getItemText(int& count) const
{
    count = 0;
    return nullptr;
}

bool qkParameterType::getDotMode() const
{
    return m_dotMode.load(std::memory_order_relaxed);
}

void qkParameterType::setDotMode(bool dotMode)
{
    m_dotMode.store(dotMode, std::memory_order_relaxed);
}

float qkParameterType::rangeMin() const
{
    return 0.0f;
}

float qkParameterType::rangeMax() const
{
    return 1.0f;
}

const char* qkParameterType::getFormatString() const
{
    return m_format.empty() ? nullptr : m_format.c_str();
}

const char* qkParameterType::getUnitsString() const
{
    return m_units.empty() ? nullptr : m_units.c_str();
}

// --- float ---------------------------------------------------------------------

qkParameterTypeFloat::qkParameterTypeFloat(float minimum, float maximum, std::string format, std::string units)
    : qkParameterType(std::move(format), std::move(units), 0, 0)
    , m_minimum(minimum)
    , m_maximum(maximum)
{
}

float qkParameterTypeFloat::displayValue(float value) const
{
    return m_minimum + clampUnit(value) * (m_maximum - m_minimum);
}

float qkParameterTypeFloat::value2float(float value) const
{
    return displayValue(value);
}

void qkParameterTypeFloat::printNumber(char* buffer, float f) const
{
    printFloat(buffer, m_format, static_cast<double>(f));
    if (m_minimum < 0.0f)
        qkPTfixSignedZero(buffer);
}

void qkParameterTypeFloat::value2string(char* buffer, float value) const
{
    printNumber(buffer, value2float(value));
}

bool qkParameterTypeFloat::readNumber(const char* text, float& number)
{
    float read = 0.0f;
    if (!text || std::sscanf(text, "%f", &read) != 1 || !std::isfinite(read))
        return false;
    number = read;
    return true;
}

float qkParameterTypeFloat::string2value(const char* text, float current) const
{
    float f = value2float(current);
    if (!readNumber(text, f))
        return current;
    if (m_maximum == m_minimum)
        return 0.0f;
    f = std::clamp(f, std::min(m_minimum, m_maximum), std::max(m_minimum, m_maximum));
    return clampUnit((f - m_minimum) / (m_maximum - m_minimum));
}

qkParameterTypePercent::qkParameterTypePercent(std::string format)
    : qkParameterTypeFloat(0.0f, 100.0f, std::move(format), "%")
{
}

qkParameterTypeBiPercent::qkParameterTypeBiPercent(std::string format)
    : qkParameterTypeFloat(-100.0f, 100.0f, std::move(format), "%")
{
}

qkParameterTypeCutBoost::qkParameterTypeCutBoost(float maximum, std::string units, std::string format)
    : qkParameterTypeFloat(-maximum, maximum, std::move(format), std::move(units))
{
    setDotMode(false);
}

// --- pot -------------------------------------------------------------------------

qkParameterTypePot::qkParameterTypePot(int base, int minExp, int maxExp, std::string units, std::string format)
    : qkParameterTypeFloat(static_cast<float>(minExp), static_cast<float>(maxExp), std::move(format), std::move(units))
    , m_base(static_cast<float>(base))
    , m_logBase(base > 1 ? std::log(static_cast<float>(base)) : 1.0f)
{
}

float qkParameterTypePot::value2float(float value) const
{
    const float exponent = std::trunc(m_minimum + (m_maximum - m_minimum) * clampUnit(value));
    return std::pow(m_base, exponent);
}

float qkParameterTypePot::float2value(float f) const
{
    if (m_maximum == m_minimum || !(f > 0.0f))
        return 0.0f;
    const float c = std::clamp(std::log(f) / m_logBase, m_minimum, m_maximum);
    return clampUnit((c - m_minimum) / (m_maximum - m_minimum));
}

float qkParameterTypePot::string2value(const char* text, float current) const
{
    float f = value2float(current);
    if (!readNumber(text, f))
        return current;
    return float2value(f);
}

// --- squared, bi-squared, power --------------------------------------------------

float qkParameterTypeSquared::value2float(float value) const
{
    const float v = clampUnit(value);
    return m_minimum + (m_maximum - m_minimum) * v * v;
}

float qkParameterTypeSquared::string2value(const char* text, float current) const
{
    const float fraction = qkParameterTypeFloat::string2value(text, -1.0f);
    return fraction < 0.0f ? current : std::sqrt(fraction);
}

qkParameterTypeBiSquared::qkParameterTypeBiSquared(float maximum, std::string units, std::string format)
    : qkParameterTypeFloat(-maximum, maximum, std::move(format), std::move(units))
{
}

float qkParameterTypeBiSquared::value2float(float value) const
{
    const float b = 2.0f * clampUnit(value) - 1.0f;
    return b * std::fabs(b) * m_maximum;
}

float qkParameterTypeBiSquared::string2value(const char* text, float current) const
{
    float f = value2float(current);
    if (!readNumber(text, f) || !(m_maximum > 0.0f))
        return current;
    const float r = std::fabs(f) / m_maximum;
    float s = r > 1.0f ? 1.0f : std::sqrt(r);
    if (f < 0.0f)
        s = -s;
    return 0.5f + s / 2.0f;
}

qkParameterTypePower::qkParameterTypePower(float maximum, float exponent, std::string units, std::string format)
    : qkParameterTypeFloat(0.0f, maximum, std::move(format), std::move(units))
    , m_exponent(exponent > 0.0f ? exponent : 1.0f)
{
}

float qkParameterTypePower::value2float(float value) const
{
    return m_minimum + (m_maximum - m_minimum) * std::pow(clampUnit(value), m_exponent);
}

float qkParameterTypePower::string2value(const char* text, float current) const
{
    const float fraction = qkParameterTypeFloat::string2value(text, -1.0f);
    return fraction < 0.0f ? current : std::pow(fraction, 1.0f / m_exponent);
}

// --- exponential -----------------------------------------------------------------

qkParameterTypeExp::qkParameterTypeExp(float minimum, float maximum, std::string format, std::string units)
    : qkParameterTypeFloat(minimum > 0.0f ? minimum : 1e-6f, maximum, std::move(format), std::move(units))
    , m_k(std::log(maximum / (minimum > 0.0f ? minimum : 1e-6f)))
{
}

float qkParameterTypeExp::value2float(float value) const
{
    return m_minimum * std::exp(m_k * clampUnit(value));
}

void qkParameterTypeExp::value2string(char* buffer, float value) const
{
    if (!m_format.empty()) {
        printNumber(buffer, value2float(value));
        return;
    }
    double f = value2float(value);
    engineeringScale(f);
    printThreeDigits(buffer, f);
}

void qkParameterTypeExp::units2string(char* buffer, float value) const
{
    if (!m_format.empty()) {
        writeText(buffer, m_units.c_str());
        return;
    }
    double f = value2float(value);
    std::snprintf(buffer, kParameterTextSize, "%s%s", prefixOf(engineeringScale(f)), m_units.c_str());
}

float qkParameterTypeExp::string2value(const char* text, float current) const
{
    if (!text || !*text)
        return current;
    double a = 0.0;
    double w = 0.0; // 0 while in the integer part
    int exponent = 0;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            if (w == 0.0) {
                a = 10.0 * a + (c - '0');
            } else {
                a += (c - '0') * w;
                w /= 10.0;
            }
            continue;
        }
        int prefix = 0;
        switch (c) {
        case 'p':
            prefix = -12;
            break;
        case 'n':
            prefix = -9;
            break;
        case 'u':
            prefix = -6;
            break;
        case 'm':
            prefix = -3;
            break;
        case 'k':
            prefix = 3;
            break;
        case 'M':
            prefix = 6;
            break;
        case 'G':
            prefix = 9;
            break;
        case 'T':
            prefix = 12;
            break;
        case '.':
        case ',':
            break;
        default:
            continue; // blanks, signs, unit letters
        }
        exponent += prefix;
        w = 0.1;
        if (a > 1e30)
            break;
    }
    exponent = std::clamp(exponent, -36, 36);
    for (; exponent >= 3; exponent -= 3)
        a *= 1000.0;
    for (; exponent <= -3; exponent += 3)
        a *= 0.001;
    if (!(a > 0.0) || !std::isfinite(a))
        return current;
    const double minimum = m_minimum;
    const double maximum = m_maximum;
    if (a < minimum) {
        a *= 1000.0;
        if (a < minimum || a > maximum)
            a = minimum;
    } else if (a > maximum) {
        a *= 0.001;
        a = a < minimum ? maximum : std::min(a, maximum);
    }
    return m_k > 0.0f ? clampUnit(static_cast<float>(std::log(a / minimum) / m_k)) : 0.0f;
}

// --- seconds -----------------------------------------------------------------------

namespace
{

constexpr float kSecLowFactor = 0.0008685113f; // 10^-3 × e^(-0.02 k)
constexpr float kSecK = 7.04873f; // ln(1000) / 0.98

} // namespace

qkParameterTypeSec::qkParameterTypeSec(float minimum, float maximum)
    : qkParameterTypeFloat(minimum, maximum, std::string(), std::string())
    , m_low(minimum > 0.0f ? minimum : maximum * kSecLowFactor)
    , m_k(minimum > 0.0f ? std::log(maximum / minimum) : kSecK)
    , m_slope(minimum > 0.0f ? 0.0f : 0.05f * maximum)
{
}

float qkParameterTypeSec::value2float(float value) const
{
    const float v = clampUnit(value);
    if (m_slope > 0.0f && v < 0.02f)
        return m_slope * v;
    return m_low * std::exp(m_k * v);
}

void qkParameterTypeSec::value2string(char* buffer, float value) const
{
    double f = value2float(value);
    if (f < 0.9995) {
        std::snprintf(buffer, kParameterTextSize, "%.0f", f * 1000.0);
        return;
    }
    for (int i = 0; i < 8 && f > 999.5 && std::isfinite(f); ++i)
        f *= 0.001;
    printThreeDigits(buffer, f);
}

void qkParameterTypeSec::units2string(char* buffer, float value) const
{
    writeText(buffer, value2float(value) < 0.9995f ? "ms" : "s");
}

float qkParameterTypeSec::string2value(const char* text, float current) const
{
    float f = value2float(current);
    if (!readNumber(text, f))
        return current;
    if (std::strchr(text, 'm'))
        f *= 0.001f;
    if (f <= 0.0f)
        return 0.0f;
    if (m_slope > 0.0f && f < 0.02f * m_slope)
        return f / m_slope;
    f = std::clamp(f, m_low, m_maximum);
    return m_k > 0.0f ? clampUnit(std::log(f / m_low) / m_k) : 0.0f;
}

// --- decibels -------------------------------------------------------------------------

qkParameterTypedB::qkParameterTypedB(
    float maxdB, std::string format, std::string offText, float mindB, std::string units)
    : qkParameterTypeFloat(mindB, maxdB, std::move(format), std::move(units))
    , m_offText(std::move(offText))
{
    setDotMode(false);
}

float qkParameterTypedB::value2float(float value) const
{
    if (!(value >= 1e-20f))
        return -200.0f;
    return 40.0f * std::log10(value) + m_maximum;
}

void qkParameterTypedB::value2string(char* buffer, float value) const
{
    const float db = value2float(value);
    if (db < m_minimum) {
        writeText(buffer, m_offText.c_str());
        return;
    }
    printFloat(buffer, m_format, static_cast<double>(db));
    qkPTfixSignedZero(buffer);
}

float qkParameterTypedB::float2value(float f) const
{
    if (!(f >= m_minimum))
        return 0.0f;
    return clampUnit(std::pow(10.0f, (std::min(f, m_maximum) - m_maximum) * 0.025f));
}

float qkParameterTypedB::string2value(const char* text, float current) const
{
    float f = value2float(current);
    if (!readNumber(text, f)) {
        // "-Inf" and the like read as the bottom.
        if (text && !m_offText.empty() && std::strstr(text, m_offText.c_str()))
            return 0.0f;
        return current;
    }
    return float2value(f);
}

// --- pan ---------------------------------------------------------------------------------

qkParameterTypePan::qkParameterTypePan(int range, std::string labels)
    : qkParameterTypeFloat(0.0f, static_cast<float>(2 * std::max(1, range)), std::string(), std::string())
    , m_range(std::max(1, range))
    , m_labels(labels.size() >= 3 ? std::move(labels) : std::string("LCR"))
{
}

void qkParameterTypePan::value2string(char* buffer, float value) const
{
    const float v = clampUnit(value);
    const int n = static_cast<int>(std::fabs(v - 0.5f) * 2.0f * static_cast<float>(m_range) + 0.5f);
    if (n == 0)
        std::snprintf(buffer, kParameterTextSize, "<%.1s>", m_labels.c_str() + 1);
    else
        std::snprintf(buffer, kParameterTextSize, "%.1s %d", m_labels.c_str() + (v <= 0.5f ? 0 : 2), n);
}

void qkParameterTypePan::units2string(char* buffer, float) const
{
    writeText(buffer, "");
}

float qkParameterTypePan::string2value(const char* text, float current) const
{
    if (!text)
        return current;
    text = skipSpaces(text);
    const char c = *text;
    if (!c)
        return current;
    const bool left
        = std::tolower(static_cast<unsigned char>(c)) == std::tolower(static_cast<unsigned char>(m_labels[0]))
        || c == '-';
    float f = 0.0f;
    if (!readNumber(text + 1, f))
        f = 0.0f;
    f = std::clamp(f, 0.0f, static_cast<float>(m_range));
    const float right = 0.5f + f / (2.0f * static_cast<float>(m_range));
    return left ? 1.0f - right : right;
}

// --- LFO rate ------------------------------------------------------------------------------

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

float qkParameterTypeLfoRate::string2value(const char* text, float current) const
{
    float f = value2float(current);
    if (!text || std::sscanf(text, "%f", &f) != 1)
        return current;
    if (f < 1.0f)
        return std::max(0.0f, (f - 1.0f) / m_a + 0.5f);
    if (f > m_maximum)
        return 1.0f;
    float d = 0.25f;
    for (int step = 0; step < 4; ++step)
        d -= (1.0f + d * (m_a + m_b * d * d) - f) / (m_a + 3.0f * m_b * d * d);
    return d + 0.5f;
}

// --- integer ------------------------------------------------------------------------------

qkParameterTypeInt::qkParameterTypeInt(int minimum, int maximum, std::string units, std::string format)
    : qkParameterType(std::move(format), std::move(units), std::min(minimum, maximum),
        std::max(minimum, maximum) - std::min(minimum, maximum))
{
}

qkParameterTypeInt::qkParameterTypeInt(int minStep, int steps, std::string units, std::string format, bool)
    : qkParameterType(std::move(format), std::move(units), minStep, steps)
{
}

void qkParameterTypeInt::value2string(char* buffer, float value) const
{
    printInt(buffer, m_format, m_minStep < 0 ? "%+d" : "%d", value2int(value));
    qkPTfixSignedZero(buffer);
}

float qkParameterTypeInt::string2value(const char* text, float current) const
{
    int n = value2int(current);
    if (text && std::sscanf(text, "%d", &n) != 1)
        n = value2int(current);
    return int2value(std::clamp(n, m_minStep, m_minStep + m_steps));
}

int qkParameterTypeInt::largeStep() const
{
    if (m_steps < 20)
        return 1;
    return m_steps % 12 == 0 ? 12 : 10;
}

float qkParameterTypeInt::valueIncDec(float value, int count, int size) const
{
    const int step = size == kLarge ? largeStep() : 1;
    const long long target = static_cast<long long>(value2int(value)) + static_cast<long long>(count) * step;
    return int2value(static_cast<int>(std::clamp<long long>(target, m_minStep - 1LL, m_minStep + m_steps + 1LL)));
}

qkParameterTypeOff123::qkParameterTypeOff123(int count, std::string zeroText)
    : qkParameterTypeInt(0, std::max(0, count), std::string(), std::move(zeroText), true)
    , m_zeroText(m_format)
{
}

void qkParameterTypeOff123::value2string(char* buffer, float value) const
{
    const int step = value2int(value);
    if (step == 0)
        writeText(buffer, m_zeroText.empty() ? "0" : m_zeroText.c_str());
    else
        std::snprintf(buffer, kParameterTextSize, "%d", step);
}

float qkParameterTypeOff123::string2value(const char* text, float) const
{
    int n = 0;
    if (!text || std::sscanf(text, "%d", &n) != 1)
        n = 0;
    return int2value(std::clamp(n, 0, m_steps));
}

qkParameterTypeOnOff::qkParameterTypeOnOff()
    : qkParameterTypeInt(0, 1, std::string(), "%d", true)
{
}

void qkParameterTypeOnOff::value2string(char* buffer, float value) const
{
    writeText(buffer, value > 0.5f ? "On" : "Off");
}

float qkParameterTypeOnOff::string2value(const char* text, float) const
{
    if (!text)
        return 0.0f;
    for (const char* p = text; *p; ++p) {
        if (*p == 'n' || *p == 'N' || (*p >= '1' && *p <= '9'))
            return 1.0f;
    }
    return 0.0f;
}

// --- notes ---------------------------------------------------------------------------------

std::atomic<int> qkParameterTypeNote::s_octaveNumbering { 3 };

qkParameterTypeNote::qkParameterTypeNote(int lowest, int highest, std::string format)
    : qkParameterTypeInt(lowest, highest, std::string(), std::move(format))
{
}

void qkParameterTypeNote::setOctaveNumbering(int numbering)
{
    s_octaveNumbering.store(numbering, std::memory_order_relaxed);
}

int qkParameterTypeNote::octaveNumbering()
{
    return s_octaveNumbering.load(std::memory_order_relaxed);
}

void qkParameterTypeNote::value2string(char* buffer, float value) const
{
    static const char* const kNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const int n = value2int(value);
    const int numbering = octaveNumbering();
    if (n < 0 || n > 127) {
        writeText(buffer, "-");
        return;
    }
    if (numbering == 0) {
        std::snprintf(buffer, kParameterTextSize, "%d", n);
        return;
    }
    const char* format = conversionsOf(m_format.c_str()) == "sd" ? m_format.c_str() : "%s%d";
    printChecked(buffer, format, kNames[n % 12], n / 12 + numbering - 5);
}

float qkParameterTypeNote::string2value(const char* text, float current) const
{
    if (!text)
        return current;
    const char* p = skipSpaces(text);
    static const int kSemitones[] = { 9, 11, 0, 2, 4, 5, 7 }; // a .. g
    int semitone = 0;
    bool letter = false;
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    if (lower >= 'a' && lower <= 'g') {
        letter = true;
        semitone = kSemitones[lower - 'a'];
        ++p;
        if (*p == 'b') {
            --semitone;
            ++p;
        } else if (*p == '#') {
            ++semitone;
            ++p;
        }
    } else if (*p == '-' && !(p[1] >= '0' && p[1] <= '9')) {
        return m_minStep < 0 ? 0.0f : 1.0f;
    }
    int number = -99;
    if (std::sscanf(p, "%d", &number) != 1)
        number = -99;
    const int highest = m_minStep + m_steps;
    if (letter) {
        if (number < -98)
            return current;
        const int numbering = octaveNumbering();
        const long long n = 60LL + 12LL * (static_cast<long long>(number) - (numbering > 0 ? numbering : 3)) + semitone;
        return int2value(static_cast<int>(std::clamp<long long>(n, m_minStep, highest)));
    }
    if (number == -99)
        return current;
    return int2value(std::clamp(number, m_minStep, highest));
}

// --- choice ---------------------------------------------------------------------------------

qkParameterTypeString::qkParameterTypeString(std::vector<std::string> items)
    : qkParameterTypeString(std::move(items), -1)
{
}

qkParameterTypeString::qkParameterTypeString(const char* list, int count)
    : qkParameterTypeString(split(list), count)
{
}

qkParameterTypeString::qkParameterTypeString(std::vector<std::string> items, int count)
    : qkParameterType("%d", std::string(), 0, count >= 0 ? count : static_cast<int>(items.size()) - 1)
    , m_items(std::move(items))
{
    m_texts.reserve(m_items.size());
    for (const std::string& item : m_items)
        m_texts.push_back(item.c_str());
}

std::vector<std::string> qkParameterTypeString::split(const char* list)
{
    std::vector<std::string> items;
    if (!list)
        return items;
    const char* start = list;
    for (const char* p = list;; ++p) {
        if (*p == '|' || *p == '\0') {
            items.emplace_back(start, p);
            if (!*p)
                break;
            start = p + 1;
        }
    }
    return items;
}

void qkParameterTypeString::value2string(char* buffer, float value) const
{
    const int index = value2int(value);
    writeText(buffer, index >= 0 && index < static_cast<int>(m_items.size()) ? m_items[index].c_str() : "");
}

float qkParameterTypeString::string2value(const char* text, float current) const
{
    if (!text || m_items.empty())
        return current;
    text = skipSpaces(text);
    int best = -1;
    int bestScore = 0;
    for (size_t index = 0; index < m_items.size(); ++index) {
        const char* item = m_items[index].c_str();
        int score = 1; // an empty item
        if (*item) {
            size_t t = 0;
            size_t i = 0;
            for (;;) {
                while (isBlank(text[t]))
                    ++t;
                while (isBlank(item[i]))
                    ++i;
                const int p = static_cast<int>(std::min<size_t>(t, kParameterTextSize));
                if (!item[i]) {
                    score = 2 * p + 1;
                    break;
                }
                if (!text[t]
                    || std::tolower(static_cast<unsigned char>(text[t]))
                        != std::tolower(static_cast<unsigned char>(item[i]))) {
                    score = 2 * p;
                    break;
                }
                if (!item[i + 1]) {
                    score = 2 * (p + 1) + 1;
                    break;
                }
                ++t;
                ++i;
            }
        }
        if (score > bestScore) {
            bestScore = score;
            best = static_cast<int>(index);
        }
    }
    return bestScore == 0 ? current : int2value(best);
}

const char* const* qkParameterTypeString::getItemText(int& count) const
{
    count = static_cast<int>(m_texts.size());
    return m_texts.data();
}
