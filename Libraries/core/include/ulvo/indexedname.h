#pragma once
// Per-deck and per-channel names: a name followed by the decimal digits of
// index + 1 ("Deck" and 0 give "Deck1").

#include <string>

inline std::string indexedName(const std::string& name, int index)
{
    return name + std::to_string(static_cast<long long>(index) + 1);
}
