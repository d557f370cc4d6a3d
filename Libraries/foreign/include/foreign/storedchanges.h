#pragma once
// What an import again stored over the tracks it found again and their
// analysis, told to the library's observers (the rows and decks showing
// those tracks) only once the run's transaction kept it: a refused or
// rolled-back run tells nothing.

#include "librarian/errorcode.h"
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
    // What store() was refused, if anything.
    enum class Refused { Nothing, Tracks, Records };
    struct Result {
        Refused refused = Refused::Nothing;
        librarian::EErrorCode code = librarian::Ok;
        bool ok() const { return refused == Refused::Nothing; }
    };

    void clear();
    // Writes a batch of tracks found again over their rows as stored now,
    // then the changed columns of their analysis records, in the run's
    // transaction (the records may be the window's, read before the run:
    // what another save stored since stays in what they did not change),
    // and remembers the batch once the mirror took both. A refusal is
    // returned and remembers nothing: the caller fails the run, whose
    // rollback keeps the rows as they were.
    Result store(librarian::Database& mirror, librarian::Track::Pointers& tracks,
        const std::vector<std::shared_ptr<librarian::PerformanceData>>& records);
    // Tells what was kept, then forgets it.
    void announce(librarian::Librarian& librarian);

private:
    // One batch the mirror took, in the run's transaction.
    void add(librarian::Database& mirror, const librarian::Track::Pointers& tracks,
        const std::vector<std::shared_ptr<librarian::PerformanceData>>& records);

    std::vector<long long> m_tracks;
    std::vector<long long> m_records;
};

} // namespace foreign
