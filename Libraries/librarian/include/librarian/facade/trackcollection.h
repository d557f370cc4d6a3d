#pragma once
// The ordered list of tracks one view of the library shows (a library, a
// list, a search result...): universal ids in display order, what produced
// them (type, list, ordering, column filters) and whether loading finished.
// Builders append in batches on worker threads; readers copy under a shared
// lock from any thread. Observers hear of appended tracks and completion,
// with no lock of the collection held.

#include "librarian/columnvalue.h"
#include "librarian/databaseinterruptor.h"
#include "librarian/errorcode.h"
#include "librarian/listtype.h"
#include "librarian/lists/listtracklistentry.h"
#include "librarian/tracks/trackcolumn.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <vector>

namespace librarian
{

class Librarian;
class List;
class TrackCollection;

// Allowed values per column; the blank value stands for "no value".
using FilterValues = std::map<ETrackColumn, std::set<ColumnValue>>;

// What a collection stands for, one bit per kind.
enum ETrackCollectionType : int {
    TrackCollectionNone = 0,
    TrackCollectionWholeDatabase = 0x1,
    TrackCollectionWholeDevice = 0x2,
    TrackCollectionCrate = 0x4,
    TrackCollectionFilesystem = 0x8,
    TrackCollectionPlaylist = 0x10,
    TrackCollectionITunes = 0x20,
    TrackCollectionHistoryList = 0x40,
    TrackCollectionSerato = 0x80,
    TrackCollectionTraktor = 0x100,
    TrackCollectionRekordBox = 0x200,
    TrackCollectionModifiedTracks = 0x400,
};

class TrackCollectionChangeObserverInterface
{
public:
    virtual ~TrackCollectionChangeObserverInterface() = default;
    // `count` tracks were appended, the first at position `first`.
    virtual void onTrackCollectionTracksInserted(std::shared_ptr<TrackCollection> collection, int first, int count)
    {
        (void)collection;
        (void)first;
        (void)count;
    }
    virtual void onTrackCollectionInvalidated(std::shared_ptr<TrackCollection> collection) { (void)collection; }
    virtual void onTrackCollectionComplete(std::shared_ptr<TrackCollection> collection) { (void)collection; }
};

class TrackCollection : public std::enable_shared_from_this<TrackCollection>
{
public:
    TrackCollection(Librarian& librarian, ETrackCollectionType type, bool calculateTotals);
    virtual ~TrackCollection() = default;
    TrackCollection(const TrackCollection&) = delete;
    TrackCollection& operator=(const TrackCollection&) = delete;

    // How every collection is made: owned by a shared pointer.
    static std::shared_ptr<TrackCollection> createTrackCollectionAndRegisterAtLibrarian(
        Librarian& librarian, ETrackCollectionType type, bool calculateTotals);

    Librarian& getLibrarian() const { return _librarian; }
    // Whether completing computes the totals (done by the collection's owner
    // of totals; not here).
    bool calculatesTotals() const { return _calculateTotals; }
    std::size_t size() const;
    std::vector<long long> getData() const;
    // -1 when the position is out of range.
    long long getUniversalIdAtPosition(std::size_t position) const;

    // Appends the ids (only those not held yet unless duplicates are
    // allowed) and tells the observers; the third argument has no effect.
    virtual EErrorCode appendTracksByUniversalId(const std::vector<long long>& ids, bool allowDuplicates, bool);
    // Replaces the ids and completes the collection.
    EErrorCode setData(std::vector<long long>&& ids, DatabaseInterruptor interruptor);
    // Marks the collection complete (false changes nothing); Interrupted
    // when the interruptor was used, leaving it incomplete.
    EErrorCode setComplete(bool complete, DatabaseInterruptor interruptor);
    bool isComplete() const { return _complete; }

    ETrackCollectionType getTrackCollectionType() const { return _type; }
    void setTrackCollectionType(ETrackCollectionType type) { _type = type; }
    bool isWholeDatabase() const { return _type & TrackCollectionWholeDatabase; }
    bool isWholeDevice() const { return _type & TrackCollectionWholeDevice; }
    bool isCrateBased() const { return _type & TrackCollectionCrate; }
    bool isFilesystemBased() const { return _type & TrackCollectionFilesystem; }
    bool isPlaylistBased() const { return _type & TrackCollectionPlaylist; }
    bool isITunesBased() const { return _type & TrackCollectionITunes; }
    bool isHistoryBased() const { return _type == TrackCollectionHistoryList; }
    bool isSeratoBased() const { return _type & TrackCollectionSerato; }
    bool isTraktorBased() const { return _type & TrackCollectionTraktor; }
    bool isRekordBoxBased() const { return _type & TrackCollectionRekordBox; }

    const std::shared_ptr<List>& getList() const { return _list; }
    void setList(const std::shared_ptr<List>& list) { _list = list; }
    EListType getListType() const;
    const TrackOrdering& getOrdering() const { return _ordering; }
    void setOrdering(const TrackOrdering& ordering) { _ordering = ordering; }
    FilterValues getColumnFilters() const;
    void setColumnFilters(const FilterValues& filters);

    // List entries in order (universal id, number, entry id), duplicates
    // kept; the collection then knows each position's number and entry.
    EErrorCode appendTracksWithOrder(const std::vector<ListTrackListEntry>& entries);
    std::vector<ListTrackListEntry> getOrderList() const;
    // The entry's number at the position; 0 out of range.
    int getPlayOrderOfTrackAt(std::size_t position) const;
    // Numbers the entries 1 … n in their order; the observers hear that
    // what they show changed.
    void renumberByOrder();

    void addTrackCollectionObserver(const std::shared_ptr<TrackCollectionChangeObserverInterface>& observer);
    void removeTrackCollectionObserver(const std::shared_ptr<TrackCollectionChangeObserverInterface>& observer);

protected:
    virtual void notifyTracksInsertedObservers(int first, int count);
    virtual void notifyTrackCollectionCompleteObservers();

private:
    using Observers = std::vector<std::weak_ptr<TrackCollectionChangeObserverInterface>>;
    Observers liveObservers() const;

    Librarian& _librarian;
    ETrackCollectionType _type;
    bool _calculateTotals;
    mutable std::shared_mutex _dataMutex;
    std::vector<long long> _universalIds;
    std::vector<ListTrackListEntry> _entries;
    TrackOrdering _ordering;
    mutable std::shared_mutex _columnFiltersMutex;
    FilterValues _columnFilters;
    std::shared_ptr<List> _list;
    std::atomic<bool> _complete { false };
    mutable std::shared_mutex _observersMutex;
    Observers _observers;
};

} // namespace librarian
