#pragma once
// Who leads the tempo, and the sync updater's groups as sync uses them.

#include <cstdint>

namespace SyncControlDefinitions
{

enum SyncSource : std::int32_t {
    Deck1 = 0,
    Deck2 = 1,
    Deck3 = 2,
    Deck4 = 3,
    Global = 4, // the global clock
    External = 5,
    None = 6,
};

enum SyncGroupIndex : std::int32_t {
    MainGroup = 0, // the master and everything synced
    Deck1Group = 1, // a deck's own group while it is not synced: index + 1
    Deck2Group = 2,
    Deck3Group = 3,
    Deck4Group = 4,
};

// Decks that can be a source: at most four.
constexpr unsigned kMaxDeckSources = 4;

inline bool isDeckSource(SyncSource s) noexcept
{
    return s >= Deck1 && s <= Deck4;
}

} // namespace SyncControlDefinitions
