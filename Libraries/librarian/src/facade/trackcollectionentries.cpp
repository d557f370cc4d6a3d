// The list entries of a collection that shows a list (each position's
// number and entry id beside its universal id), and rearranging them.
#include "librarian/facade/trackcollection.h"

#include <algorithm>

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
    if (entries.empty())
        return Ok;
    const EErrorCode updated = updateUniqueColumnValuesIfAutoUpdateIsEnabled(DatabaseInterruptor());
    if (updated != Ok)
        return updated;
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

long long TrackCollection::getPlayOrderIdOfTrackAt(std::size_t position) const
{
    std::shared_lock<std::shared_mutex> lock(_dataMutex);
    return position < _entries.size() ? _entries[position].entryId : 0;
}

int TrackCollection::getIndexOfEntryById(int entryId) const
{
    std::shared_lock<std::shared_mutex> lock(_dataMutex);
    const long long wanted = entryId;
    for (std::size_t i = 0; i < _entries.size(); ++i)
        if (_entries[i].entryId == wanted)
            return static_cast<int>(i);
    return -1;
}

void TrackCollection::reverseTracks()
{
    std::unique_lock<std::shared_mutex> lock(_dataMutex);
    std::reverse(_universalIds.begin(), _universalIds.end());
    std::reverse(_entries.begin(), _entries.end());
    std::reverse(_historylistTimes.begin(), _historylistTimes.end());
    if (_ordering.size() == 1)
        _ordering.front().second = _ordering.front().second == OrderAscending ? OrderDescending : OrderAscending;
}

EErrorCode TrackCollection::moveRanges(const std::vector<std::pair<int, int>>& ranges, std::size_t target)
{
    std::unique_lock<std::shared_mutex> lock(_dataMutex);
    if (target > _universalIds.size())
        return TargetBeyondList;
    if (_entries.empty() || ranges.empty())
        return NoRanges;
    // Every position must name an entry; a reversed range moves nothing.
    long long moved = 0;
    for (const auto& [first, last] : ranges) {
        if (first > last)
            continue;
        if (first < 0 || static_cast<std::size_t>(last) >= _entries.size())
            return NoRanges;
        moved += last - first + 1;
    }
    if (moved == 0)
        return NoRanges;

    const long long behind = static_cast<long long>(target);
    for (ListTrackListEntry& entry : _entries)
        if (entry.trackNumber > behind)
            entry.trackNumber += static_cast<int>(moved);
    int next = static_cast<int>(target);
    for (const auto& [first, last] : ranges)
        for (int position = first; position <= last; ++position)
            _entries[static_cast<std::size_t>(position)].trackNumber = ++next;
    std::stable_sort(_entries.begin(), _entries.end(),
        [](const ListTrackListEntry& a, const ListTrackListEntry& b) { return a.trackNumber < b.trackNumber; });
    int number = 0;
    for (ListTrackListEntry& entry : _entries)
        entry.trackNumber = ++number;
    return Ok;
}

void TrackCollection::renumberByOrder()
{
    std::vector<long long> ids;
    {
        std::unique_lock<std::shared_mutex> lock(_dataMutex);
        for (std::size_t i = 0; i < _entries.size(); ++i)
            _entries[i].trackNumber = static_cast<int>(i + 1);
        ids.assign(_universalIds.begin(), _universalIds.begin() + std::min(_entries.size(), _universalIds.size()));
    }
    // Every renumbered position counts as a change of its track.
    for (const long long id : ids)
        notifyTrackChanged(id, false);
}

} // namespace librarian
