#pragma once
// What an import again stored over the tracks it found again and their
// analysis, told to the library's observers (the rows and decks showing
// those tracks) only once the run's transaction kept it: a refused or
// rolled-back run tells nothing.

#include "librarian/tracks/track.h"

#include <memory>
#include <vector>

namespace librarian
{
class Database;
class Librarian;
class PerformanceData;
} // namespace librarian

namespace foreign
{

class StoredChanges
{
public:
    void clear();
    // One batch the mirror took, in the run's transaction.
    void add(librarian::Database& mirror, const librarian::Track::Pointers& tracks,
        const std::vector<std::shared_ptr<librarian::PerformanceData>>& records);
    // Tells what was kept, then forgets it.
    void announce(librarian::Librarian& librarian);

private:
    std::vector<long long> m_tracks;
    std::vector<long long> m_records;
};

} // namespace foreign
