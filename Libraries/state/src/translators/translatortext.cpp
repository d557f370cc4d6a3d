#include "state/translators/translatortext.h"

#include <cstdio>
#include <cstring>

namespace TranslatorText
{

namespace
{

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Skips at most two digits; false when more follow.
bool skipShortNumber(const QByteArray& text, int& i)
{
    int digits = 0;
    while (i < text.size() && isDigit(text[i])) {
        ++i;
        if (++digits > 2)
            return false;
    }
    return true;
}

// The number of conversions of a safe format (see isSafeNumberFormat); -1
// when the format is not safe.
int safeConversions(const QByteArray& format)
{
    int conversions = 0;
    for (int i = 0; i < format.size(); ++i) {
        if (format[i] == '\0')
            return -1;
        if (format[i] != '%')
            continue;
        ++i;
        if (i < format.size() && format[i] == '%')
            continue;
        while (i < format.size() && std::strchr("-+ #0", format[i]) && format[i] != '\0')
            ++i;
        if (!skipShortNumber(format, i))
            return -1;
        if (i < format.size() && format[i] == '.') {
            ++i;
            if (!skipShortNumber(format, i))
                return -1;
        }
        if (i < format.size() && format[i] == 'l')
            ++i;
        if (i >= format.size() || !std::strchr("fFeEgGaA", format[i]) || format[i] == '\0')
            return -1;
        if (++conversions > 1)
            return -1;
    }
    return conversions;
}

// A format whose one conversion is followed by a lone trailing "%" meant as
// a percent sign ("%+.2f%"), with that sign doubled so that it prints; empty
// for any other format.
QByteArray withTrailingPercentSign(const QByteArray& format)
{
    int trailing = 0;
    for (int i = format.size() - 1; i >= 0 && format[i] == '%'; --i)
        ++trailing;
    if (trailing % 2 == 0)
        return QByteArray();
    const QByteArray doubled = format + '%';
    return safeConversions(doubled) == 1 ? doubled : QByteArray();
}

} // namespace

bool isSafeNumberFormat(const QByteArray& format)
{
    return safeConversions(format) >= 0;
}

QString formatNumber(const QByteArray& format, double value, const char* fallback)
{
    QByteArray safe = format;
    if (!isSafeNumberFormat(format)) {
        safe = withTrailingPercentSign(format);
        if (safe.isEmpty())
            safe = QByteArray(fallback);
    }
    // Widths and precisions have at most two digits, so the text is bounded:
    // the largest double printed with "%99.99f" plus 31 bytes of literal text.
    char buffer[512];
    const int written = std::snprintf(buffer, sizeof buffer, safe.constData(), value);
    if (written < 0)
        return QString();
    return QString::fromUtf8(buffer, std::min<int>(written, static_cast<int>(sizeof buffer) - 1));
}

QByteArray utf8Prefix(const QByteArray& utf8, int maxBytes)
{
    if (maxBytes <= 0)
        return QByteArray();
    if (utf8.size() <= maxBytes)
        return utf8;
    int end = maxBytes;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
        --end;
    return utf8.left(end);
}

QByteArray fieldBytes(const char* field, int size)
{
    if (!field || size <= 0)
        return QByteArray();
    const void* zero = std::memchr(field, 0, static_cast<size_t>(size));
    return QByteArray(field, zero ? static_cast<int>(static_cast<const char*>(zero) - field) : size);
}

State textState(std::int32_t type, const QByteArray& utf8, bool alwaysSend, bool editable)
{
    State state(type, utf8.size() + kTextStateFlagBytes);
    if (!utf8.isEmpty())
        std::memcpy(state.mutableData(), utf8.constData(), static_cast<size_t>(utf8.size()));
    state.mutableData()[utf8.size()] = alwaysSend ? 1 : 0;
    state.mutableData()[utf8.size() + 1] = editable ? 1 : 0;
    return state;
}

QByteArray textStateBytes(const State& state)
{
    // Null without text bytes, as the view.
    const std::string_view text = textStateView(state);
    return QByteArray(text.data(), static_cast<int>(text.size()));
}

std::string_view textStateView(const State& state)
{
    if (state.size() <= kTextStateFlagBytes)
        return {};
    const char* const text = state.data();
    const auto size = static_cast<size_t>(state.size() - kTextStateFlagBytes);
    const void* const zero = std::memchr(text, 0, size);
    return { text, zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : size };
}

TextStateFlags textStateFlags(const State& state)
{
    std::uint8_t alwaysSend = 0;
    std::uint8_t editable = 1;
    if (state.size() >= kTextStateFlagBytes) {
        state.read(state.size() - 2, alwaysSend);
        state.read(state.size() - 1, editable);
    }
    return TextStateFlags { alwaysSend != 0, editable != 0 };
}

State withEditableFlag(const State& state, bool editable)
{
    if (state.size() < kTextStateFlagBytes)
        return textState(state.type(), QByteArray(), false, editable);
    State updated = state.deepCopy();
    updated.mutableData()[updated.size() - 1] = editable ? 1 : 0;
    return updated;
}

} // namespace TranslatorText
