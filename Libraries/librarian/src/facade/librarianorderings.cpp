// Orderings by columns turned into orderings by the values of the records
// that take part: the list-position columns of a track are answered by the
// list entry (or the link record of the old per-kind list tables) instead.
#include "librarian/facade/librarian.h"

#include "librarian/legacy/records_1_7_1.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/tracks/track.h"

namespace librarian
{

namespace
{
// Each column through the track, unless `own` has a value for it.
template <typename Own> ValueBaseOrdering transform(Track& track, const TrackOrdering& ordering, const Own& own)
{
    ValueBaseOrdering result;
    result.reserve(ordering.size());
    for (const auto& [column, order] : ordering) {
        ValueBase* value = own(column);
        result.emplace_back(value ? value : track.retrieveValueBaseForColumn(column), order);
    }
    return result;
}
} // namespace

ValueBaseOrdering Librarian::transformToValueBaseOrdering(
    Track& track, PlaylistTrackList_1_7_1& link, const TrackOrdering& ordering)
{
    return transform(track, ordering, [&](ETrackColumn column) -> ValueBase* {
        const bool position = column == TrackColumnPlaylistPosition || column == TrackColumnPreparelistPosition;
        return position ? &link._trackNumber : nullptr;
    });
}

ValueBaseOrdering Librarian::transformToValueBaseOrdering(
    Track& track, HistorylistTrackList_1_7_1& link, const TrackOrdering& ordering)
{
    return transform(track, ordering,
        [&](ETrackColumn column) -> ValueBase* { return column == TrackColumnId ? &link._date : nullptr; });
}

ValueBaseOrdering Librarian::transformToValueBaseOrdering(
    Track& track, ListTrackList& entry, const TrackOrdering& ordering)
{
    return transform(track, ordering, [&](ETrackColumn column) -> ValueBase* {
        const bool position = column == TrackColumnPlaylistPosition || column == TrackColumnPreparelistPosition
            || column == TrackColumnId;
        return position ? &entry._trackNumber : nullptr;
    });
}

} // namespace librarian
