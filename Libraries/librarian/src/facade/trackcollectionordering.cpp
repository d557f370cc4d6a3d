// Ordering a collection anew through the library, and how far two
// collections agree.
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/tracks/track.h"

#include <iostream>

namespace librarian
{

namespace
{

// The libraries a collection of that kind is ordered over.
int databaseTypesToOrder(int type)
{
    if (type & TrackCollectionRekordBox)
        return NormalDatabase | RekordBoxDatabase;
    if (type & TrackCollectionTraktor)
        return NormalDatabase | TraktorDatabase;
    if (type & TrackCollectionSerato)
        return NormalDatabase | SeratoDatabase;
    if (type & (TrackCollectionPlaylist | TrackCollectionITunes))
        return NormalDatabase | ITunesDatabase;
    if (type & TrackCollectionFilesystem)
        return NormalDatabase | FilesystemDatabase;
    return NormalDatabase;
}

bool sameEntries(const std::vector<ListTrackListEntry>& a, const std::vector<ListTrackListEntry>& b)
{
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(), [](const ListTrackListEntry& x, const ListTrackListEntry& y) {
            return x.universalId == y.universalId && x.trackNumber == y.trackNumber && x.entryId == y.entryId;
        });
}

} // namespace

std::shared_ptr<TrackCollection> TrackCollection::orderTrackCollection(
    const TrackOrdering& ordering, std::shared_ptr<TrackCollection> target, DatabaseInterruptor interruptor)
{
    if (!target)
        return createTrackCollectionAndRegisterAtLibrarian(_librarian, _type, true);
    if (_list)
        return _list->getTrackCollection(ordering, DatabaseInterruptor());

    target->setList(_list);
    const std::shared_ptr<UniqueMultipleDatabaseConnection> connection = _librarian.getMultipleDatabaseConnection();
    if (!connection)
        return target;
    // The sort completes the target, and whoever hears of that reads it at
    // once (on its own thread): what a sorted result shows (this one's search,
    // the ordering) is set before, and taken back when the sort fails.
    const SearchStringsWithColumns searchBefore = target->getSearchStringsWithSearchColumns();
    const TrackOrdering orderingBefore = target->getOrdering();
    target->setSearchStringsAndSearchColumnsWithColumnOrdering({ _searchStrings, _searchColumns }, ordering);
    EErrorCode result = Ok;
    {
        DatabaseInterruptPusher announced(interruptor, connection);
        result = Track::sortTracksOfTrackCollectionGetUniversalIds(
            *connection, _librarian, *this, ordering, databaseTypesToOrder(_type), target);
    }
    if (result == NoMoreRows) {
        // Nothing sorted: the ordering alone, as the target was searched before.
        target->setSearchStringsAndSearchColumnsWithColumnOrdering(searchBefore, ordering);
        const EErrorCode completed = target->setComplete(true, DatabaseInterruptor());
        if (completed != Ok)
            std::cerr << "Completing an ordered track collection failed. ErrorCode: " << completed << std::endl;
    } else if (result != Ok) {
        target->setSearchStringsAndSearchColumnsWithColumnOrdering(searchBefore, orderingBefore);
    }
    return target;
}

int TrackCollection::compare(const std::shared_ptr<TrackCollection>& other) const
{
    if (!other)
        return 0;
    if (other.get() == this)
        return 3;
    // The filters first: their locks come before the data locks.
    const FilterValues filters = getColumnFilters();
    const FilterValues otherFilters = other->getColumnFilters();
    // Both data locks shared, the lower id first; they also keep a copy
    // into either collection from changing what is compared.
    const bool mineFirst = _trackCollectionId < other->_trackCollectionId;
    std::shared_lock<std::shared_mutex> first(mineFirst ? _dataMutex : other->_dataMutex);
    std::shared_lock<std::shared_mutex> second(mineFirst ? other->_dataMutex : _dataMutex);

    if (_list && other->_list && _list->getUniqueId() != other->_list->getUniqueId())
        return 0;
    if (getListPath() != other->getListPath() || _device.lock() != other->_device.lock())
        return 0;
    if (_searchStrings != other->_searchStrings || _searchColumns != other->_searchColumns
        || _ordering != other->_ordering || filters != otherFilters || _type != other->_type)
        return 1;
    if (_universalIds != other->_universalIds || !sameEntries(_entries, other->_entries))
        return 2;
    return 3;
}

} // namespace librarian
