#pragma once
// Tracks that another process (a tool such as libjobs beside the window)
// added to a library this process has open. `check` first asks the
// program's own connection to the file for SQLite's data version, which
// changes only after another connection committed; then it reads the
// file's track rows above the highest row seen so far, on a read-only
// connection of its own, and tells the Librarian's track observers of those
// rows this process did not save itself (notifyTracksAddedElsewhere, then
// the database-changed callback), so collections and lists are read again.
// This process's own saves reach it as a track observer.
//
// `check` runs on any thread, one call at a time (a mutex); each call reads
// at most kMaxRowsPerCheck rows (the rest wait for the next call). Whoever
// notices the file change (a file watcher) calls it.

#include "librarian/tracks/trackchangeobserverinterface.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct sqlite3;

namespace librarian
{

class Database;
class Librarian;

class OutsideTrackAdditions : public TrackChangeObserverInterface,
                              public std::enable_shared_from_this<OutsideTrackAdditions>
{
public:
    static constexpr std::size_t kMaxRowsPerCheck = 20000;
    // Own saves remembered at most (beyond that an own addition may be
    // told as an outside one: a read too many, nothing lost).
    static constexpr std::size_t kMaxOwnSaves = 100000;

    // Registered with `librarian` as a track observer; the rows there now
    // count as seen.
    static std::shared_ptr<OutsideTrackAdditions> watch(
        const std::shared_ptr<Librarian>& librarian, const std::shared_ptr<Database>& database);
    ~OutsideTrackAdditions() override;
    OutsideTrackAdditions(const OutsideTrackAdditions&) = delete;
    OutsideTrackAdditions& operator=(const OutsideTrackAdditions&) = delete;

    // The universal ids told (empty when nothing came from elsewhere or the
    // file could not be read).
    std::vector<long long> check();

    // The library file read.
    const std::string& file() const { return m_file; }

    void notifyTrackSaved(const std::shared_ptr<const Track>& snapshot, bool flag) override;

private:
    OutsideTrackAdditions(const std::shared_ptr<Librarian>& librarian, const std::shared_ptr<Database>& database);
    bool open();
    // The row ids above `above`, at most `limit`; false when the file could not be read.
    bool rowsAbove(long long above, std::size_t limit, std::vector<long long>& rows);
    // PRAGMA data_version on the watcher's own read-only connection, which
    // never writes and never holds a read open between checks (a connection
    // inside a read transaction keeps its old version).
    std::optional<long long> dataVersion();

    const std::weak_ptr<Librarian> m_librarian;
    const std::weak_ptr<Database> m_database;
    const std::string m_file;
    std::mutex m_checkMutex;
    sqlite3* m_connection = nullptr;
    long long m_highestRow = 0;
    std::optional<long long> m_dataVersion;
    std::mutex m_ownMutex;
    std::set<long long> m_ownSaves;
};

} // namespace librarian
