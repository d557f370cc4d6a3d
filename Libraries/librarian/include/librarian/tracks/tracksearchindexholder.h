#pragma once
// A library's search index (tracksearchindex.h) while the library is open:
// read in the background on first use, kept up to date from the library's
// track notifications and dropped with the library or when its connections
// are closed. Until it is ready, callers search with SQL. Rows are read
// again on the next use after their write, never by a thread inside a
// transaction (SQL answers it) nor while one is open (its rows may be read
// before its commit), so a write that failed or was rolled back leaves the
// index as it was. Writes of list entries and of the list tree it is told of
// keep it as it is: at once, or, told inside the telling thread's
// transaction, once that commits (nothing when it is rolled back). Any other
// write it was not told of makes it read the library again.
// It also holds the tracks of the lists searched in (list membership): a
// list's entries are read when first asked for and again once the library's
// file was written since, so they never lag behind a commit, whenever its
// notification comes.

#include "librarian/facade/listchangeobserverinterface.h"
#include "librarian/tracks/trackchangeobserverinterface.h"
#include "librarian/tracks/tracksearchindex.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace librarian
{

class Database;

class TrackSearchIndexHolder : public TrackChangeObserverInterface,
                               public ListChangeObserverInterface,
                               public ListStructureObserver
{
public:
    // Owned by the library, which stops it (drop) before anything of the
    // library goes.
    explicit TrackSearchIndexHolder(Database& database);
    ~TrackSearchIndexHolder() override;
    TrackSearchIndexHolder(const TrackSearchIndexHolder&) = delete;
    TrackSearchIndexHolder& operator=(const TrackSearchIndexHolder&) = delete;

    // The index when it is ready with these settings, the changes noted
    // since applied; empty otherwise, and reading starts in the background.
    std::shared_ptr<const TrackSearchIndex> ready(const TrackSearchIndex::Settings& settings);
    // The same, with the change counter the index was found current at
    // (empty when the file's counter cannot be read, or no index).
    std::shared_ptr<const TrackSearchIndex> ready(
        const TrackSearchIndex::Settings& settings, std::optional<std::uint32_t>& validatedAt);
    // Starts reading in the background unless an index with the settings is
    // there or being read.
    void start(const TrackSearchIndex::Settings& settings);
    // Waits until an index with the settings is ready; false on timeout or
    // when reading failed.
    bool waitUntilReady(const TrackSearchIndex::Settings& settings, std::chrono::milliseconds timeout);
    // While disabled the index is neither read nor used (SQL answers).
    void setEnabled(bool enabled);
    // Forgets the index (and stops a reading in progress).
    void drop();

    // The row ids of a list's tracks in the order of their entries' numbers
    // (a track once per entry), as the library holds them now. Empty when
    // they cannot be read or their numbers do not order them exactly (a
    // number missing, not an integer, or given twice), when the calling
    // thread is inside a transaction, or, with `atCounter`, when the library
    // is no longer at that change counter: SQL answers then.
    std::shared_ptr<const std::vector<long long>> listTracks(
        long long listId, int listType, std::optional<std::uint32_t> atCounter = std::nullopt);
    // How many times list entries were read (for tests).
    std::size_t listsRead() const;

    // Rows written through the library: read again on the next use.
    void noteChangedRows(const std::vector<long long>& rowIds);
    void noteRemovedRows(const std::vector<long long>& rowIds);

    void notifyTrackChanged(long long universalId, bool flag) override;
    void notifyTrackChanged(const Track& track, bool flag) override;
    void notifyTracksAvailabilityChanged(const std::vector<long long>& universalIds, bool available) override;
    void notifyTracksRemoved(const std::vector<long long>& universalIds) override;

    void notifyListTrackCountChanged(long long uniqueListId, bool flag) override;
    void notifyListTrackCountChanged(
        const std::vector<std::string>& listPath, EListType type, bool flag, const std::string& text) override;
    void notifyListTracksRearranged(long long uniqueListId, bool flag) override;
    void notifyListTracksAdded(
        long long uniqueListId, const std::vector<long long>& universalIds, int firstTrackNumber) override;
    void notifyListOrderChanged(long long uniqueListId) override;

    void onListAdded(const List& list, bool flag) override;
    void onListRemoved(const List& list, bool flag) override;
    void onListTitleChanged(const List& list, bool flag) override;

private:
    void startLocked(const TrackSearchIndex::Settings& settings, std::unique_lock<std::mutex>& lock);
    void stopLocked(std::unique_lock<std::mutex>& lock);
    void run(TrackSearchIndex::Settings settings);
    // One reading of the library, kept as the index when it is still wanted.
    void read(const TrackSearchIndex::Settings& settings);
    // The meta-data file's change counter (its header counts every
    // committed write), when the file can be read directly.
    std::optional<std::uint32_t> changeCounter() const;
    // A list's entries were written (by its unique id).
    void noteListWritten(long long uniqueListId);
    // A write of the list tree was told of, maybe before its transaction
    // commits (a rename tells at once).
    void noteListTreeWritten(const List& list);
    // Whether a transaction is open on one of the library's connections.
    bool writeInProgress() const;
    // A told write (list entries or the list tree), on the telling thread.
    void noteToldWrite();
    // A told write that has committed.
    void noteCommittedWrite();
    // Whether the calling thread is pinned to a connection inside a
    // transaction.
    bool callerInTransaction() const;
    // Reads a list's entries; `out` null when they do not order its tracks.
    EErrorCode readListTracks(long long listId, int listType, std::shared_ptr<const std::vector<long long>>& out) const;

    Database& _database;
    // For the change notifications, which may come after the library went.
    const std::weak_ptr<Database> _library;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::shared_ptr<const TrackSearchIndex> _index;
    // The change counter the index (with the changes applied) was read at:
    // a write that told nobody shows as another count.
    std::optional<std::uint32_t> _counter;
    std::set<long long> _changedRows;
    std::set<long long> _removedRows;
    bool _enabled = true;
    bool _building = false;
    bool _failed = false;
    // A change came while reading; read again once done.
    bool _stale = false;
    bool _restart = false;
    TrackSearchIndex::Settings _buildingSettings;
    std::atomic<bool> _cancelled { false };
    std::thread _builder;

    // Lists read, by id and type, with the change counter they were read at
    // (null tracks: their numbers do not order them).
    struct ListTracks {
        std::uint32_t counter = 0;
        std::shared_ptr<const std::vector<long long>> tracks;
    };
    static constexpr std::size_t kListsKept = 64;
    mutable std::mutex _listMutex;
    std::map<std::pair<long long, int>, ListTracks> _lists;
    std::size_t _listsRead = 0;
    // Moved on by drop(): a read begun before keeps nothing.
    std::uint64_t _listGeneration = 0;
};

} // namespace librarian
