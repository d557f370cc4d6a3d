#include "librarian/tracks/valuebaseordering.h"

#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/track.h"

#include <algorithm>
#include <iostream>

namespace librarian
{

ValueBaseOrdering toValueBaseOrdering(Track& track, const TrackOrdering& ordering)
{
    ValueBaseOrdering result;
    result.reserve(ordering.size());
    for (const auto& [column, order] : ordering)
        result.emplace_back(track.retrieveValueBaseForColumn(column), order);
    return result;
}

ValueBaseOrdering toValueBaseOrdering(Track& track, const TrackOrdering& ordering, const TrackCollection& collection)
{
    if (!collection.isPlaylistBased() && !collection.isHistoryBased())
        return {};
    // A list's collection not yet given its list is ordered by the columns.
    const std::shared_ptr<List>& list = collection.getList();
    if (!list)
        return toValueBaseOrdering(track, ordering);
    TrackOrdering listOrdering = ordering;
    std::vector<ETrackColumn> listColumns { TrackColumnId };
    if (collection.isPlaylistBased()) {
        // A prepare list is ordered by its own positions.
        if (list->isType(PrepareList)) {
            const auto first = std::find_if(listOrdering.begin(), listOrdering.end(),
                [](const auto& pair) { return pair.first == TrackColumnPlaylistPosition; });
            if (first != listOrdering.end())
                first->first = TrackColumnPreparelistPosition;
        }
        listColumns = { TrackColumnPlaylistPosition, TrackColumnPreparelistPosition };
    }
    ValueBaseOrdering result = toValueBaseOrdering(track, listOrdering);
    for (std::size_t i = 0; i < result.size(); ++i) {
        const bool listColumn
            = std::find(listColumns.begin(), listColumns.end(), listOrdering[i].first) != listColumns.end();
        if (listColumn && result[i].first->isReference()
            && result[i].first->setCategoryAsVariant(static_cast<long long>(list->getId())) != Ok)
            std::cerr << "Ordering by the place in list " << list->getId() << " is not possible" << std::endl;
    }
    return result;
}

} // namespace librarian
