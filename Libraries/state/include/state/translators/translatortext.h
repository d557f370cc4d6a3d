#pragma once
// Text helpers shared by translators: display formats that come with state
// data (and so from files and peers) and texts cut to fixed-size fields.

#include "state/state.h"

#include <QByteArray>
#include <QString>

#include <string_view>

namespace TranslatorText
{

// True when `format` holds only literal text, "%%" and at most one
// floating-point conversion (flags, a width and a precision of at most two
// digits each, an optional 'l', then one of f F e E g G a A). Anything else
// (other conversions, '*', a second conversion, a lone '%') is refused.
bool isSafeNumberFormat(const QByteArray& format);

// `value` printed with `format` when it is safe, else with `fallback`
// (which must be safe). A lone "%" that ends a format of one conversion is
// taken as a percent sign ("%+.2f%" prints "+8.00%"). The result is decoded
// as UTF-8.
QString formatNumber(const QByteArray& format, double value, const char* fallback);

// The longest prefix of `utf8` of at most `maxBytes` bytes that ends on a
// character boundary.
QByteArray utf8Prefix(const QByteArray& utf8, int maxBytes);

// The bytes of a fixed-size text field up to its first zero (or all of them).
QByteArray fieldBytes(const char* field, int size);

// Text states (text and URL properties) hold the text's UTF-8 bytes, then an
// always-send byte and an editable byte.
constexpr std::int32_t kTextStateFlagBytes = 2;

struct TextStateFlags {
    bool alwaysSend = false;
    bool editable = true;
};

// A text state of `type` holding `utf8` and the two flags.
State textState(std::int32_t type, const QByteArray& utf8, bool alwaysSend, bool editable);
// The text bytes of a text state up to the first zero; empty when it holds
// no more than the flags.
QByteArray textStateBytes(const State& state);
// The same bytes in place (valid while `state` lives); null when the state
// holds no more than the flags.
std::string_view textStateView(const State& state);
// A temporary state would leave the view dangling.
std::string_view textStateView(State&&) = delete;
// The flags of a text state; a state too short for them reads as not
// always-send and editable.
TextStateFlags textStateFlags(const State& state);
// A copy of the text state `state` with its editable flag set to `editable`;
// one too short for its flags becomes an empty text with that flag.
State withEditableFlag(const State& state, bool editable);

} // namespace TranslatorText
