// Orderings by columns turned into orderings by record values: the
// list-position columns answered by the list entry or the old link records.
#include "facadetestsupport.h"

#include "librarian/legacy/records_1_7_1.h"
#include "librarian/lists/listtracklist.h"

namespace facadetest
{

TEST(OrderingTest, ListPositionsComeFromTheEntry)
{
    Track track;
    ListTrackList entry;
    PlaylistTrackList_1_7_1 playlistLink;
    HistorylistTrackList_1_7_1 historyLink;
    const TrackOrdering ordering { { TrackColumnTitle, OrderAscending },
        { TrackColumnPlaylistPosition, OrderDescending }, { TrackColumnPreparelistPosition, OrderAscending },
        { TrackColumnId, OrderAscending } };
    ValueBase* title = track.retrieveValueBaseForColumn(TrackColumnTitle);
    ValueBase* id = track.retrieveValueBaseForColumn(TrackColumnId);
    ASSERT_TRUE(title && id);

    const auto plain = Librarian::transformToValueBaseOrdering(track, ordering);
    ASSERT_EQ(plain.size(), 4u);
    EXPECT_EQ(plain[0], std::make_pair(title, OrderAscending));
    EXPECT_EQ(plain[3], std::make_pair(id, OrderAscending));

    const auto byEntry = Librarian::transformToValueBaseOrdering(track, entry, ordering);
    const ValueBaseOrdering expectedByEntry { { title, OrderAscending }, { &entry._trackNumber, OrderDescending },
        { &entry._trackNumber, OrderAscending }, { &entry._trackNumber, OrderAscending } };
    EXPECT_EQ(byEntry, expectedByEntry);

    const auto byPlaylist = Librarian::transformToValueBaseOrdering(track, playlistLink, ordering);
    const ValueBaseOrdering expectedByPlaylist { { title, OrderAscending },
        { &playlistLink._trackNumber, OrderDescending }, { &playlistLink._trackNumber, OrderAscending },
        { id, OrderAscending } };
    EXPECT_EQ(byPlaylist, expectedByPlaylist);

    const auto byHistory = Librarian::transformToValueBaseOrdering(track, historyLink, ordering);
    EXPECT_EQ(byHistory[0], plain[0]);
    EXPECT_EQ(byHistory[1], plain[1]);
    EXPECT_EQ(byHistory[2], plain[2]);
    EXPECT_EQ(byHistory[3], std::make_pair(static_cast<ValueBase*>(&historyLink._date), OrderAscending));
}

} // namespace facadetest
