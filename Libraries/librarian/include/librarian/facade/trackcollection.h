#pragma once
// The ordered list of tracks one view of the library shows (a library, a
// device, a list, a mirror, a search result...): universal ids in display
// order, what produced them (type, list or device, search, ordering, column
// filters), the list entries of a list, and whether loading finished.
//
// Design notes:
// - Builders append in batches on worker threads; readers copy under a
//   shared lock from any thread. Observers are called with no lock of the
//   collection held.
// - A collection is never repaired: when a library change touches it, it
//   marks itself invalid and tells its observers, who build a new one. A
//   change of the tracks' availability marks touches only a collection
//   ordered or filtered by them; the others' rows show the new marks.
// - Completing computes the totals (when asked at construction) and the
//   distinct values of the Librarian's filter columns, with SQL over all
//   attached libraries (one statement per group of attached files).
// - Operations on two collections take the lower collection id's lock first.
// - Lock order: filter lock, data lock, distinct-value lock.

#include "librarian/columnvalue.h"
#include "librarian/databaseinterruptor.h"
#include "librarian/errorcode.h"
#include "librarian/facade/filtervalues.h"
#include "librarian/facade/listchangeobserverinterface.h"
#include "librarian/listtype.h"
#include "librarian/lists/listtracklistentry.h"
#include "librarian/tracks/trackchangeobserverinterface.h"
#include "librarian/tracks/trackcolumn.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace librarian
{

enum EDatabaseType : int;
class Device;
class Librarian;
class List;
class MultipleDatabaseConnectionInterface;
class PerformanceData;
class RecordContext;
class Track;
class TrackCollection;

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

class TrackCollection : public std::enable_shared_from_this<TrackCollection>,
                        public TrackChangeObserverInterface,
                        public ListChangeObserverInterface,
                        public ListStructureObserver
{
public:
    using UniqueColumnValues = std::map<ETrackColumn, std::vector<ColumnValue>>;
    using SearchStringsWithColumns = std::pair<std::vector<std::string>, std::vector<ETrackColumn>>;

    // Empty, valid, incomplete and not registered at the Librarian.
    TrackCollection(Librarian& librarian, ETrackCollectionType type, bool calculateTotals);
    ~TrackCollection() override = default;
    TrackCollection(const TrackCollection&) = delete;
    // The content and the observers of the other (not its filters, totals,
    // validity or id).
    TrackCollection& operator=(const TrackCollection& other);

    // How every collection is made: owned by a shared pointer and registered
    // as observer at the Librarian.
    static std::shared_ptr<TrackCollection> createTrackCollectionAndRegisterAtLibrarian(
        Librarian& librarian, ETrackCollectionType type, bool calculateTotals);
    static std::shared_ptr<TrackCollection> clone(const TrackCollection& other);
    void transferValuesButLeaveCallbackFunctions(const TrackCollection& other);
    void transferCallBackFunctionsIfNoneAlreadyThere(const TrackCollection& other);
    // The same collection (the same id).
    bool operator==(const TrackCollection& other) const { return _trackCollectionId == other._trackCollectionId; }
    std::uint64_t getTrackCollectionId() const { return _trackCollectionId; }

    Librarian& getLibrarian() const { return _librarian; }
    // The same Librarian as the records' context.
    RecordContext& getRecordContext() const;
    bool calculatesTotals() const { return _calculateTotals; }

    // Reading; positions out of range give -1, null, 0 or "".
    std::size_t size() const;
    std::vector<long long> getData() const;
    long long getUniversalIdAtPosition(std::size_t position) const;
    std::vector<long long> getUniversalIdsForIndexes(const std::vector<std::size_t>& indexes) const;
    std::shared_ptr<Track> operator[](std::size_t position) const { return getTrackAt(position); }
    std::shared_ptr<Track> getTrackAt(std::size_t position) const;
    std::shared_ptr<PerformanceData> getPerformanceDataAt(std::size_t position) const;
    // The first position of the id; all bits set when absent.
    std::size_t getTrackIndex(long long universalId) const;
    std::vector<std::size_t> getTrackIndexes(long long universalId) const;
    bool containsUniversalId(long long universalId) const;
    std::vector<ListTrackListEntry> getOrderList() const;
    int getPlayOrderOfTrackAt(std::size_t position) const;
    long long getPlayOrderIdOfTrackAt(std::size_t position) const;
    // The position of the first entry with that entry id, or -1.
    int getIndexOfEntryById(int entryId) const;
    std::string getHistorylistTimeOfTrackAt(std::size_t position) const;

    // Changing. Appends only ids not held yet unless duplicates are allowed
    // (the third argument has no effect) and tells the observers.
    virtual EErrorCode appendTrack(const Track& track);
    virtual EErrorCode appendTracks(const std::vector<std::shared_ptr<Track>>& tracks);
    virtual EErrorCode appendTracksByUniversalId(const std::vector<long long>& ids, bool allowDuplicates, bool);
    // List entries in order, duplicates kept; each position then knows its
    // number and entry id.
    virtual EErrorCode appendTracksWithOrder(const std::vector<ListTrackListEntry>& entries);
    // All of the other's ids, duplicates included; nobody is told.
    void addTracksFromTrackCollection(const TrackCollection& other);
    void setHistorylistTimes(const std::vector<std::string>& times);
    // Replaces the ids and completes the collection.
    EErrorCode setData(std::vector<long long>&& ids, DatabaseInterruptor interruptor);

    // Settings, made by the builder before the collection is handed on.
    const std::shared_ptr<List>& getList() const { return _list; }
    // The type becomes that of the list in its library.
    void setList(const std::shared_ptr<List>& list);
    // Empty without a list (or with a malformed stored path).
    std::vector<std::string> getListPath() const;
    void setDevice(const std::shared_ptr<Device>& device) { _device = device; }
    std::shared_ptr<Device> getDevice() const { return _device.lock(); }
    void setSearchStringsAndSearchColumnsWithColumnOrdering(
        const SearchStringsWithColumns& search, const TrackOrdering& ordering);
    SearchStringsWithColumns getSearchStringsWithSearchColumns() const;
    const TrackOrdering& getOrdering() const { return _ordering; }
    void setOrdering(const TrackOrdering& ordering) { _ordering = ordering; }
    FilterValues getColumnFilters() const;
    // The empty text stands for "no value" (the blank value).
    void setColumnFilters(const FilterValues& filters);
    void setIsFilterBased(bool filterBased);

    ETrackCollectionType getTrackCollectionType() const { return _type; }
    // Both add the playlist bit to a Serato collection of a list with a path.
    void setTrackCollectionType(ETrackCollectionType type);
    void setTrackCollectionType(EListType listType, EDatabaseType databaseType);
    static ETrackCollectionType getTrackCollectionType(EListType listType, EDatabaseType databaseType);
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
    bool isSearchBased() const;
    bool isFilterBased() const;
    bool isCollectionForForeignDatabasesOrFilesystem() const { return _type & 0x3A8; }
    EListType getListType() const;
    // Whether a change in a library of that kind concerns the collection.
    bool needsToReactToChangesTo(EDatabaseType type) const;

    // Completion: totals (when asked for), then the distinct values;
    // Interrupted leaves it incomplete. False changes nothing.
    EErrorCode setComplete(bool complete, DatabaseInterruptor interruptor);
    bool isComplete() const { return _complete; }
    void invalidate();
    bool isValid() const { return _valid; }

    // Distinct values of the Librarian's filter columns.
    EErrorCode updateUniqueColumnValues(DatabaseInterruptor interruptor);
    EErrorCode updateUniqueColumnValuesIfAutoUpdateIsEnabled(DatabaseInterruptor interruptor);
    EErrorCode getUniqueValuesForColumnOfTrackCollection(MultipleDatabaseConnectionInterface& connection,
        Librarian& librarian, ETrackColumn column, EOrder order, std::vector<ColumnValue>& out) const;
    void resetUniqueColumnValues();
    void setUniqueColumnValues(const UniqueColumnValues& values);
    // A column held already keeps its values.
    void addUniqueColumnValues(ETrackColumn column, std::vector<ColumnValue>&& values);
    UniqueColumnValues getUniqueColumnValues() const;
    std::vector<ColumnValue> getUniqueColumnValues(ETrackColumn column) const;
    std::size_t getUniqueColumnValuesCount(ETrackColumn column) const;
    // One distinct value of the column, copied alone: false (and `out` left
    // alone) when the collection keeps none at that position.
    bool getUniqueColumnValueAt(ETrackColumn column, std::size_t position, ColumnValue& out) const;
    void setShouldUpdateUniqueColumnValuesAutomatically(bool update) { _updateUniqueValuesAutomatically = update; }
    bool shouldUpdateUniqueColumnValuesAutomatically() const { return _updateUniqueValuesAutomatically; }
    // Off for a collection read only for its ids (a search step whose
    // result is copied on): completing it then finds no distinct values.
    void setUniqueColumnValuesOnComplete(bool find) { _uniqueValuesOnComplete = find; }

    // Totals: file sizes, then durations.
    EErrorCode calculateCollectionTotals();
    // One track column summed over the ids (0 and a sum of 0 when no library
    // holds any of them); the sum is left alone while the collection is empty.
    EErrorCode sumColumnFromId(const std::vector<long long>& ids, const std::string& column, long long& sum) const;
    std::string buildGetTotalSql(
        const std::string& databasePrefix, const std::string& column, const std::vector<long long>& trackIds) const;
    // Limited to the int range.
    int getTotalDurationSeconds() const;
    long long getTotalFileBytes() const { return _totalFileBytes; }

    // Rearranging, ordering anew and comparing.
    void reverseTracks();
    // Moves the entries of the (inclusive) ranges behind `target` and numbers
    // all entries 1..n; TargetBeyondList or NoRanges change nothing.
    virtual EErrorCode moveRanges(const std::vector<std::pair<int, int>>& ranges, std::size_t target);
    void renumberByOrder();
    std::shared_ptr<TrackCollection> orderTrackCollection(
        const TrackOrdering& ordering, std::shared_ptr<TrackCollection> target, DatabaseInterruptor interruptor);
    // 0 other list or device, 1 other search, ordering, filters or type,
    // 2 other content, 3 the same.
    int compare(const std::shared_ptr<TrackCollection>& other) const;

    // Observers of the collection.
    void registerAsTrackObserverAtLibrarian();
    void addTrackCollectionObserver(const std::shared_ptr<TrackCollectionChangeObserverInterface>& observer);
    void removeTrackCollectionObserver(const std::shared_ptr<TrackCollectionChangeObserverInterface>& observer);
    virtual void notifyTracksInsertedObservers(int first, int count);
    virtual void notifyInvalidatedObservers();
    virtual void notifyTrackCollectionCompleteObservers();
    void invalidateIfAffected(long long uniqueListId);
    void invalidateIfAffected(const std::vector<std::string>& listPath, EListType type);
    // The collection's list is the given list or one of its ancestors.
    bool isPathForAscendantOrSelf(const std::vector<std::string>& listPath, EListType type) const;

    // The Librarian's notifications.
    void notifyTrackChanged(long long universalId, bool flag) override;
    void notifyTrackChanged(const Track& track, bool flag) override;
    // The availability mark is shown in the rows, it does not make a track a
    // member: only a collection ordered or filtered by it is invalidated.
    void notifyTracksAvailabilityChanged(const std::vector<long long>& universalIds, bool available) override;
    void notifyTrackUniversalIdChanged(long long oldId, long long newId) override;
    void notifyTracksRemoved(const std::vector<long long>& universalIds) override;
    // Read again: the added tracks may belong to it.
    void notifyTracksAddedElsewhere(const std::vector<long long>& universalIds) override;
    void notifyTrackMovedToLibrarian(long long universalId, long long newUniversalId) override;
    void notifyPerformanceDataChanged(long long universalId, bool remote) override;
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
    using Observers = std::vector<std::weak_ptr<TrackCollectionChangeObserverInterface>>;
    Observers observersCopy() const;
    template <typename Call> void notifyObservers(const Call& call);
    void invalidateIfHeld(long long universalId);
    // Locks two collections' data locks, the lower id first.
    struct PairLock;

    Librarian& _librarian;
    ETrackCollectionType _type;
    std::vector<long long> _universalIds;
    std::vector<std::string> _searchStrings;
    std::vector<ETrackColumn> _searchColumns;
    TrackOrdering _ordering;
    FilterValues _columnFilters;
    mutable std::shared_mutex _columnFiltersMutex;
    UniqueColumnValues _uniqueColumnValues;
    std::atomic<bool> _updateUniqueValuesAutomatically { false };
    std::atomic<bool> _uniqueValuesOnComplete { true };
    mutable std::shared_mutex _uniqueColumnValuesMutex;
    Observers _observers;
    mutable std::shared_mutex _observersMutex;
    mutable std::shared_mutex _dataMutex;
    std::mutex _registrationMutex;
    bool _isRegisteredAtLibrarian = false;
    std::shared_ptr<List> _list;
    std::vector<ListTrackListEntry> _entries;
    std::vector<std::string> _historylistTimes;
    std::atomic<bool> _complete { false };
    bool _filterBased = false;
    const std::uint64_t _trackCollectionId;
    std::weak_ptr<Device> _device;
    std::atomic<bool> _valid { true };
    const bool _calculateTotals;
    long long _totalDurationSeconds = 0;
    long long _totalFileBytes = 0;
};

} // namespace librarian
