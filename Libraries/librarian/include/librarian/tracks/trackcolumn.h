#pragma once
// The interface's column numbers of a track (ETrackColumn) and orderings
// over them. 24 and 25 are a list entry's position in a playlist or prepare
// list, 26 the row id; numbers outside 0..32 stand for the row id too.

#include <utility>
#include <vector>

namespace librarian
{

class ValueBase;

enum ETrackColumn : int {
    TrackColumnTitle = 0,
    TrackColumnArtist = 1,
    TrackColumnAlbum = 2,
    TrackColumnLength = 3,
    TrackColumnKey = 4,
    TrackColumnRating = 5,
    TrackColumnComment = 6,
    TrackColumnBpm = 7,
    TrackColumnBpmAnalyzed = 8,
    TrackColumnIsAnalyzed = 9,
    TrackColumnIsFileAvailable = 10,
    TrackColumnPlayOrder = 11,
    TrackColumnGenre = 12,
    TrackColumnYear = 13,
    TrackColumnLabel = 14,
    TrackColumnComposer = 15,
    TrackColumnRemixer = 16,
    TrackColumnFilename = 17,
    TrackColumnTimeLastPlayed = 18,
    TrackColumnDirectory = 19,
    TrackColumnTrackPlayed = 20,
    TrackColumnFileExtension = 21,
    TrackColumnDateCreated = 22,
    TrackColumnDateImported = 23,
    TrackColumnPlaylistPosition = 24,
    TrackColumnPreparelistPosition = 25,
    TrackColumnId = 26,
    TrackColumnIsPacked = 27,
    TrackColumnHasMetaDataOfPackedTrackChanged = 28,
    TrackColumnHasPerformanceDataOfPackedTrackChanged = 29,
    TrackColumnDrive = 30,
    TrackColumnZvx7000Compatibility = 31,
    TrackColumnFileBytes = 32,
};

// The sort direction of one ordering pair: 0 ascending, any other value
// descending.
enum EOrder : int { OrderAscending = 0, OrderDescending = 1 };

// Sort columns, most significant first.
using TrackOrdering = std::vector<std::pair<ETrackColumn, EOrder>>;
// The same pairs with the column values of one (template) track.
using ValueBaseOrdering = std::vector<std::pair<ValueBase*, EOrder>>;

} // namespace librarian
