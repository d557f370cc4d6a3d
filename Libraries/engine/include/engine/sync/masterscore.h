#pragma once
// The choice of the master deck among the playing synced decks: each counts
// its audible milliseconds, a thousandfold for bar or beat sync and again
// beyond 30 s audible; the highest score above 0 wins, the lower index on a
// tie.

#include "engine/sync/synccontroldefinitions.h"

#include <cstddef>

struct MasterCandidate {
    bool eligible = false; // plays, synced, may lead (the caller's tests)
    double audibleSeconds = 0.0;
    bool beatOrBarSync = false;
};

// In 32-bit float like the decks' own figures; 4e10 and 3.5e10 still order.
float masterScore(double audibleSeconds, bool beatOrBarSync) noexcept;

// `excluded` is skipped (a source that is no deck excludes none); at most
// four decks are looked at.
SyncControlDefinitions::SyncSource bestMasterDeck(
    const MasterCandidate* candidates, std::size_t count, SyncControlDefinitions::SyncSource excluded) noexcept;
