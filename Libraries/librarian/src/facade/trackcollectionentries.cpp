// The list entries of a collection that shows a list: each position's
// number and entry id beside its universal id.
#include "librarian/facade/trackcollection.h"

namespace librarian
{

EErrorCode TrackCollection::appendTracksWithOrder(const std::vector<ListTrackListEntry>& entries)
{
    std::size_t first = 0;
    {
        std::unique_lock<std::shared_mutex> lock(_dataMutex);
        first = _universalIds.size();
        // Positions filled before without entries get none.
        _entries.resize(first);
        _universalIds.reserve(first + entries.size());
        _entries.reserve(first + entries.size());
        for (const ListTrackListEntry& entry : entries) {
            _universalIds.push_back(entry.universalId);
            _entries.push_back(entry);
        }
    }
    if (!entries.empty())
        notifyTracksInsertedObservers(static_cast<int>(first), static_cast<int>(entries.size()));
    return Ok;
}

std::vector<ListTrackListEntry> TrackCollection::getOrderList() const
{
    std::shared_lock<std::shared_mutex> lock(_dataMutex);
    return _entries;
}

int TrackCollection::getPlayOrderOfTrackAt(std::size_t position) const
{
    std::shared_lock<std::shared_mutex> lock(_dataMutex);
    return position < _entries.size() ? _entries[position].trackNumber : 0;
}

void TrackCollection::renumberByOrder()
{
    {
        std::unique_lock<std::shared_mutex> lock(_dataMutex);
        int number = 0;
        for (ListTrackListEntry& entry : _entries)
            entry.trackNumber = ++number;
    }
    const std::shared_ptr<TrackCollection> self = weak_from_this().lock();
    if (!self)
        return;
    for (const auto& held : liveObservers())
        if (const auto observer = held.lock())
            observer->onTrackCollectionInvalidated(self);
}

} // namespace librarian
