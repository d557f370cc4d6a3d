#include "librarian/legacy/records_1_7_1.h"
#include "librarian/legacy/records_1_8_1.h"

namespace librarian
{

const std::string Playlist_1_7_1::kTableName = "Playlist";
const std::string Playlist_1_7_1::kColumnNameId = "id";
const std::string Playlist_1_7_1::kColumnNameTitle = "title";
const std::string Historylist_1_7_1::kTableName = "Historylist";
const std::string Historylist_1_7_1::kColumnNameId = "id";
const std::string Historylist_1_7_1::kColumnNameTitle = "title";
const std::string Preparelist_1_7_1::kTableName = "Preparelist";
const std::string Preparelist_1_7_1::kColumnNameId = "id";
const std::string Preparelist_1_7_1::kColumnNameTitle = "title";

const std::string PlaylistTrackList_1_7_1::kTableName = "PlaylistTrackList";
const std::string PlaylistTrackList_1_7_1::kColumnNamePlaylistId = "playlistId";
const std::string PlaylistTrackList_1_7_1::kColumnNameTrackId = "trackId";
const std::string PlaylistTrackList_1_7_1::kColumnNameTrackIdInOriginDatabase = "trackIdInOriginDatabase";
const std::string PlaylistTrackList_1_7_1::kColumnNameDatabaseUuid = "databaseUuid";
const std::string PlaylistTrackList_1_7_1::kColumnNameTrackNumber = "trackNumber";
const std::string HistorylistTrackList_1_7_1::kTableName = "HistorylistTrackList";
const std::string HistorylistTrackList_1_7_1::kColumnNameHistorylistId = "historylistId";
const std::string HistorylistTrackList_1_7_1::kColumnNameTrackId = "trackId";
const std::string HistorylistTrackList_1_7_1::kColumnNameTrackIdInOriginDatabase = "trackIdInOriginDatabase";
const std::string HistorylistTrackList_1_7_1::kColumnNameDatabaseUuid = "databaseUuid";
const std::string HistorylistTrackList_1_7_1::kColumnNameDate = "date";
const std::string PreparelistTrackList_1_7_1::kTableName = "PreparelistTrackList";
const std::string PreparelistTrackList_1_7_1::kColumnNamePlaylistId = "playlistId";

PlaylistTrackList_1_7_1::PlaylistTrackList_1_7_1()
    : _trackNumber(kTableName, kColumnNameTrackNumber)
{
}

HistorylistTrackList_1_7_1::HistorylistTrackList_1_7_1()
    : _date(kTableName, kColumnNameDate)
{
}

const std::string Crate_1_8_1::kTableName = "Crate";
const std::string Crate_1_8_1::kColumnNameId = "id";
const std::string Crate_1_8_1::kColumnNameTitle = "title";
const std::string Crate_1_8_1::kColumnNamePath = "path";
const std::string CrateHierarchy_1_8_1::kTableName = "CrateHierarchy";
const std::string CrateHierarchy_1_8_1::kColumnNameCrateId = "crateId";
const std::string CrateHierarchy_1_8_1::kColumnNameCrateIdChild = "crateIdChild";
const std::string CrateParentList_1_8_1::kTableName = "CrateParentList";
const std::string CrateParentList_1_8_1::kColumnNameCrateOriginId = "crateOriginId";
const std::string CrateParentList_1_8_1::kColumnNameCrateParentId = "crateParentId";
const std::string CrateTrackList_1_8_1::kTableName = "CrateTrackList";
const std::string CrateTrackList_1_8_1::kColumnNameCrateId = "crateId";
const std::string CrateTrackList_1_8_1::kColumnNameTrackId = "trackId";

} // namespace librarian
