#pragma once
// Key notations by the names the preferences give them, and key texts read
// into the number the library stores (as the analysis stores its keys).

#include "ulvo/key.h"

#include <QString>

#include <optional>

namespace keynotation
{

// "standard", "sharps", "flats", "open key" (also "open-key", "openkey")
// or "camelot", ignoring case; empty for any other name.
std::optional<Key::Format> formatNamed(const QString& name);
// The names formatNamed reads, comma-separated.
QString formatNames();

// The stored number of a key named in any notation the listing prints
// ("Am", "A minor", "8A", "1m", ...), or a stored number itself (-1 for no
// key, 0..23); empty when the text names no key.
std::optional<int> storedKey(const QString& text);
// Every form storedKey reads, one line each, for a refusal.
QString acceptedKeyForms();

} // namespace keynotation
