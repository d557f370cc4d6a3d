#include "librarian/facade/trackcollection.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/track.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <unordered_set>

namespace librarian
{

namespace
{

std::atomic<std::uint64_t> _globalTrackCollectionIdCounter { 0 };

} // namespace

// Two collections' data locks: this one exclusive, the other shared, taken
// lower id first so two threads working on the same pair cannot deadlock.
struct TrackCollection::PairLock {
    PairLock(const TrackCollection& mine, const TrackCollection& other)
    {
        if (&mine == &other) {
            own = std::unique_lock<std::shared_mutex>(mine._dataMutex);
            return;
        }
        if (mine._trackCollectionId < other._trackCollectionId) {
            own = std::unique_lock<std::shared_mutex>(mine._dataMutex);
            theirs = std::shared_lock<std::shared_mutex>(other._dataMutex);
        } else {
            theirs = std::shared_lock<std::shared_mutex>(other._dataMutex);
            own = std::unique_lock<std::shared_mutex>(mine._dataMutex);
        }
    }
    std::unique_lock<std::shared_mutex> own;
    std::shared_lock<std::shared_mutex> theirs;
};

TrackCollection::TrackCollection(Librarian& librarian, ETrackCollectionType type, bool calculateTotals)
    : _librarian(librarian)
    , _type(type)
    , _trackCollectionId(++_globalTrackCollectionIdCounter)
    , _calculateTotals(calculateTotals)
{
}

std::shared_ptr<TrackCollection> TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
    Librarian& librarian, ETrackCollectionType type, bool calculateTotals)
{
    auto collection = std::make_shared<TrackCollection>(librarian, type, calculateTotals);
    collection->registerAsTrackObserverAtLibrarian();
    return collection;
}

RecordContext& TrackCollection::getRecordContext() const
{
    return _librarian;
}

std::shared_ptr<TrackCollection> TrackCollection::clone(const TrackCollection& other)
{
    auto collection = std::make_shared<TrackCollection>(other._librarian, other._type, other._calculateTotals);
    *collection = other;
    return collection;
}

TrackCollection& TrackCollection::operator=(const TrackCollection& other)
{
    transferValuesButLeaveCallbackFunctions(other);
    if (&other != this) {
        Observers observers = other.observersCopy();
        std::unique_lock<std::shared_mutex> lock(_observersMutex);
        _observers = std::move(observers);
    }
    return *this;
}

void TrackCollection::transferValuesButLeaveCallbackFunctions(const TrackCollection& other)
{
    {
        PairLock locks(*this, other);
        _type = other._type;
        if (&other != this) {
            _universalIds = other._universalIds;
            _searchStrings = other._searchStrings;
            _searchColumns = other._searchColumns;
            _ordering = other._ordering;
            _entries = other._entries;
            _historylistTimes = other._historylistTimes;
            const UniqueColumnValues values = other.getUniqueColumnValues();
            setUniqueColumnValues(values);
        }
        _list = other._list;
        _complete = other._complete.load();
        _device = other._device;
    }
    registerAsTrackObserverAtLibrarian();
}

void TrackCollection::transferCallBackFunctionsIfNoneAlreadyThere(const TrackCollection& other)
{
    if (&other == this)
        return;
    Observers observers = other.observersCopy();
    std::unique_lock<std::shared_mutex> lock(_observersMutex);
    if (_observers.empty())
        _observers = std::move(observers);
}

std::size_t TrackCollection::size() const
{
    std::shared_lock<std::shared_mutex> lock(_dataMutex);
    return _universalIds.size();
}

std::vector<long long> TrackCollection::getData() const
{
    std::shared_lock<std::shared_mutex> lock(_dataMutex);
    return _universalIds;
}

long long TrackCollection::getUniversalIdAtPosition(std::size_t position) const
{
    std::shared_lock<std::shared_mutex> lock(_dataMutex);
    return position < _universalIds.size() ? _universalIds[position] : Librarian::kInvalidTrackId;
}

std::vector<long long> TrackCollection::getUniversalIdsForIndexes(const std::vector<std::size_t>& indexes) const
{
    std::vector<long long> ids;
    ids.reserve(indexes.size());
    std::shared_lock<std::shared_mutex> lock(_dataMutex);
    for (const std::size_t index : indexes)
        ids.push_back(index < _universalIds.size() ? _universalIds[index] : Librarian::kInvalidTrackId);
    return ids;
}

std::shared_ptr<Track> TrackCollection::getTrackAt(std::size_t position) const
{
    const long long id = getUniversalIdAtPosition(position);
    return id == Librarian::kInvalidTrackId ? nullptr : _librarian.getTrackByUniversalId(id);
}

std::shared_ptr<PerformanceData> TrackCollection::getPerformanceDataAt(std::size_t position) const
{
    const long long id = getUniversalIdAtPosition(position);
    return id == Librarian::kInvalidTrackId ? nullptr : _librarian.getOrCreatePerformanceDataByUniversalId(id);
}

std::size_t TrackCollection::getTrackIndex(long long universalId) const
{
    std::shared_lock<std::shared_mutex> lock(_dataMutex);
    const auto found = std::find(_universalIds.begin(), _universalIds.end(), universalId);
    return found == _universalIds.end() ? std::numeric_limits<std::size_t>::max()
                                        : static_cast<std::size_t>(found - _universalIds.begin());
}

std::vector<std::size_t> TrackCollection::getTrackIndexes(long long universalId) const
{
    std::vector<std::size_t> indexes;
    std::shared_lock<std::shared_mutex> lock(_dataMutex);
    for (std::size_t i = 0; i < _universalIds.size(); ++i)
        if (_universalIds[i] == universalId)
            indexes.push_back(i);
    return indexes;
}

bool TrackCollection::containsUniversalId(long long universalId) const
{
    if (universalId == Librarian::kInvalidTrackId)
        return false;
    std::shared_lock<std::shared_mutex> lock(_dataMutex);
    return std::find(_universalIds.begin(), _universalIds.end(), universalId) != _universalIds.end();
}

std::string TrackCollection::getHistorylistTimeOfTrackAt(std::size_t position) const
{
    std::shared_lock<std::shared_mutex> lock(_dataMutex);
    return position < _historylistTimes.size() ? _historylistTimes[position] : std::string();
}

EErrorCode TrackCollection::appendTrack(const Track& track)
{
    return appendTracksByUniversalId({ track.getUniversalId() }, false, false);
}

EErrorCode TrackCollection::appendTracks(const std::vector<std::shared_ptr<Track>>& tracks)
{
    std::vector<long long> ids;
    ids.reserve(tracks.size());
    for (const auto& track : tracks) {
        if (track)
            ids.push_back(track->getUniversalId());
        else
            std::cerr << "Unable to append track to track collection. Track-object was empty!" << std::endl;
    }
    return appendTracksByUniversalId(ids, false, false);
}

EErrorCode TrackCollection::appendTracksByUniversalId(const std::vector<long long>& ids, bool allowDuplicates, bool)
{
    std::size_t first = 0;
    std::size_t appended = 0;
    {
        std::unique_lock<std::shared_mutex> lock(_dataMutex);
        first = _universalIds.size();
        // Grown by at least half: results arrive in many small batches.
        if (_universalIds.capacity() < first + ids.size())
            _universalIds.reserve(std::max(first + ids.size(), _universalIds.capacity() * 3 / 2));
        if (allowDuplicates) {
            _universalIds.insert(_universalIds.end(), ids.begin(), ids.end());
        } else {
            // A set of what is held keeps large appends linear.
            std::unordered_set<long long> held(_universalIds.begin(), _universalIds.end());
            for (const long long id : ids)
                if (held.insert(id).second)
                    _universalIds.push_back(id);
        }
        appended = _universalIds.size() - first;
    }
    if (!appended)
        return Ok;
    const EErrorCode updated = updateUniqueColumnValuesIfAutoUpdateIsEnabled(DatabaseInterruptor());
    if (updated != Ok)
        return updated;
    notifyTracksInsertedObservers(static_cast<int>(first), static_cast<int>(appended));
    return Ok;
}

void TrackCollection::addTracksFromTrackCollection(const TrackCollection& other)
{
    if (&other == this) {
        std::unique_lock<std::shared_mutex> lock(_dataMutex);
        const std::size_t held = _universalIds.size();
        _universalIds.reserve(2 * held);
        std::copy_n(_universalIds.begin(), held, std::back_inserter(_universalIds));
        return;
    }
    PairLock locks(*this, other);
    _universalIds.insert(_universalIds.end(), other._universalIds.begin(), other._universalIds.end());
}

void TrackCollection::setHistorylistTimes(const std::vector<std::string>& times)
{
    std::unique_lock<std::shared_mutex> lock(_dataMutex);
    _historylistTimes = times;
}

EErrorCode TrackCollection::setData(std::vector<long long>&& ids, DatabaseInterruptor interruptor)
{
    {
        std::unique_lock<std::shared_mutex> lock(_dataMutex);
        _universalIds.swap(ids);
    }
    return setComplete(true, interruptor);
}

void TrackCollection::setList(const std::shared_ptr<List>& list)
{
    _list = list;
    if (!list)
        return;
    if (const std::shared_ptr<Database> database = list->getDatabase())
        setTrackCollectionType(list->getType(), database->getDatabaseType());
}

std::vector<std::string> TrackCollection::getListPath() const
{
    if (!_list)
        return {};
    try {
        return _list->getListPath();
    } catch (const exception&) {
        return {};
    }
}

void TrackCollection::setSearchStringsAndSearchColumnsWithColumnOrdering(
    const SearchStringsWithColumns& search, const TrackOrdering& ordering)
{
    if (search.first.empty()) {
        _searchStrings.clear();
        _searchColumns.clear();
    } else {
        _searchStrings = search.first;
        _searchColumns = search.second;
    }
    _ordering = ordering;
}

TrackCollection::SearchStringsWithColumns TrackCollection::getSearchStringsWithSearchColumns() const
{
    return { _searchStrings, _searchColumns };
}

FilterValues TrackCollection::getColumnFilters() const
{
    std::shared_lock<std::shared_mutex> lock(_columnFiltersMutex);
    return _columnFilters;
}

void TrackCollection::setColumnFilters(const FilterValues& filters)
{
    std::unique_lock<std::shared_mutex> lock(_columnFiltersMutex);
    _columnFilters = filters;
    // The empty text stands for a missing value.
    for (auto& [column, values] : _columnFilters) {
        (void)column;
        if (values.erase(std::string()))
            values.insert(std::monostate {});
    }
    _filterBased = !filters.empty();
    // The recomputation's result does not change the filters.
    (void)updateUniqueColumnValuesIfAutoUpdateIsEnabled(DatabaseInterruptor());
}

void TrackCollection::setIsFilterBased(bool filterBased)
{
    std::unique_lock<std::shared_mutex> lock(_columnFiltersMutex);
    _filterBased = filterBased;
}

bool TrackCollection::isSearchBased() const
{
    std::shared_lock<std::shared_mutex> lock(_columnFiltersMutex);
    return !_searchStrings.empty() && !_filterBased;
}

bool TrackCollection::isFilterBased() const
{
    std::shared_lock<std::shared_mutex> lock(_columnFiltersMutex);
    return !_columnFilters.empty();
}

void TrackCollection::setTrackCollectionType(ETrackCollectionType type)
{
    int value = type;
    if ((value & TrackCollectionSerato) && !getListPath().empty())
        value |= TrackCollectionPlaylist;
    // An unchanged type is not stored again: a completed collection is read
    // by other threads, and setting the same type must not race with them.
    if (_type != value)
        _type = static_cast<ETrackCollectionType>(value);
}

void TrackCollection::setTrackCollectionType(EListType listType, EDatabaseType databaseType)
{
    setTrackCollectionType(getTrackCollectionType(listType, databaseType));
}

ETrackCollectionType TrackCollection::getTrackCollectionType(EListType listType, EDatabaseType databaseType)
{
    int type = TrackCollectionNone;
    switch (listType) {
    case Playlist:
    case PrepareList:
        type = TrackCollectionPlaylist;
        break;
    case HistoryList:
        type = TrackCollectionHistoryList;
        break;
    case Crate:
        type = TrackCollectionCrate;
        break;
    default:
        break;
    }
    switch (databaseType) {
    case FilesystemDatabase:
        type |= TrackCollectionFilesystem;
        break;
    case ITunesDatabase:
        type |= TrackCollectionITunes;
        break;
    case SeratoDatabase:
        type |= TrackCollectionSerato;
        break;
    case TraktorDatabase:
        type |= TrackCollectionTraktor;
        break;
    case RekordBoxDatabase:
        type |= TrackCollectionRekordBox;
        break;
    default:
        break;
    }
    return static_cast<ETrackCollectionType>(type);
}

EListType TrackCollection::getListType() const
{
    return _list ? _list->getType() : static_cast<EListType>(0);
}

bool TrackCollection::needsToReactToChangesTo(EDatabaseType type) const
{
    switch (type) {
    case NormalDatabase:
        return !(_type
            & (TrackCollectionITunes | TrackCollectionSerato | TrackCollectionTraktor | TrackCollectionRekordBox));
    case ITunesDatabase:
        return isITunesBased();
    case SeratoDatabase:
        return isSeratoBased();
    case TraktorDatabase:
        return isTraktorBased();
    case RekordBoxDatabase:
        return isRekordBoxBased();
    default:
        return false;
    }
}

EErrorCode TrackCollection::setComplete(bool complete, DatabaseInterruptor interruptor)
{
    if (!complete)
        return Ok;
    // An interrupted load is not complete.
    if (interruptor.wasInterrupted())
        return Interrupted;
    if (_calculateTotals) {
        const EErrorCode totals = calculateCollectionTotals();
        if (totals != Ok)
            return totals;
    }
    const EErrorCode updated = _uniqueValuesOnComplete ? updateUniqueColumnValues(interruptor) : Ok;
    if (updated == Interrupted)
        return Interrupted;
    if (updated != Ok) {
        std::cerr << "Failure while updating unique filter values. ErrorCode: " << updated << std::endl;
        _complete = false;
        return updated;
    }
    _complete = true;
    notifyTrackCollectionCompleteObservers();
    return Ok;
}

} // namespace librarian
