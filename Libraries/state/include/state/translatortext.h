#pragma once
// Text helpers shared by translators: display formats that come with state
// data (and so from files and peers) and texts cut to fixed-size fields.

#include <QByteArray>
#include <QString>

namespace TranslatorText {

// True when `format` holds only literal text, "%%" and at most one
// floating-point conversion (flags, a width and a precision of at most two
// digits each, an optional 'l', then one of f F e E g G a A). Anything else
// (other conversions, '*', a second conversion, a lone '%') is refused.
bool isSafeNumberFormat(const QByteArray& format);

// `value` printed with `format` when it is safe, else with `fallback`
// (which must be safe). The result is decoded as UTF-8.
QString formatNumber(const QByteArray& format, double value, const char* fallback);

// The longest prefix of `utf8` of at most `maxBytes` bytes that ends on a
// character boundary.
QByteArray utf8Prefix(const QByteArray& utf8, int maxBytes);

// The bytes of a fixed-size text field up to its first zero (or all of them).
QByteArray fieldBytes(const char* field, int size);

} // namespace TranslatorText
