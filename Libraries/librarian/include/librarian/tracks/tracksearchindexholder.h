#pragma once
// A library's search index (tracksearchindex.h) while the library is open:
// read in the background on first use, kept up to date from the library's
// track notifications (which come after a commit, so a write that failed
// leaves the index as it was) and dropped with the library or when its
// connections are closed. Until it is ready, callers search with SQL.
// Writes of list entries, which it holds nothing of, keep it as it is; any
// other write it was not told of makes it read the library again.

#include "librarian/facade/listchangeobserverinterface.h"
#include "librarian/tracks/trackchangeobserverinterface.h"
#include "librarian/tracks/tracksearchindex.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace librarian
{

class Database;

class TrackSearchIndexHolder : public TrackChangeObserverInterface, public ListChangeObserverInterface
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

    // Rows written through the library: read again on the next use.
    void noteChangedRows(const std::vector<long long>& rowIds);
    void noteRemovedRows(const std::vector<long long>& rowIds);

    void notifyTrackChanged(long long universalId, bool flag) override;
    void notifyTrackChanged(const Track& track, bool flag) override;
    void notifyTracksRemoved(const std::vector<long long>& universalIds) override;

    void notifyListTrackCountChanged(long long uniqueListId, bool flag) override;
    void notifyListTrackCountChanged(
        const std::vector<std::string>& listPath, EListType type, bool flag, const std::string& text) override;
    void notifyListTracksRearranged(long long uniqueListId, bool flag) override;
    void notifyListTracksAdded(
        long long uniqueListId, const std::vector<long long>& universalIds, int firstTrackNumber) override;
    void notifyListOrderChanged(long long uniqueListId) override;

private:
    void startLocked(const TrackSearchIndex::Settings& settings, std::unique_lock<std::mutex>& lock);
    void stopLocked(std::unique_lock<std::mutex>& lock);
    void run(TrackSearchIndex::Settings settings);
    // The meta-data file's change counter (its header counts every
    // committed write), when the file can be read directly.
    std::optional<std::uint32_t> changeCounter() const;
    // A list's entries were written (after their commit); any list of this
    // library when the id is unknown (negative).
    void noteListWritten(long long uniqueListId);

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
    // List entries were written since the counter was taken.
    bool _enabled = true;
    bool _building = false;
    bool _failed = false;
    // A change came while reading; read again once done.
    bool _stale = false;
    bool _restart = false;
    TrackSearchIndex::Settings _buildingSettings;
    std::atomic<bool> _cancelled { false };
    std::thread _builder;
};

} // namespace librarian
