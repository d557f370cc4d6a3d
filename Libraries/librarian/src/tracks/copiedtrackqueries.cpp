// The copied tracks of one crate or playlist that no other list holds, and
// their removal with the paths of their files.
#include "librarian/database.h"
#include "librarian/database/recordcontext.h"
#include "librarian/lists/list.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/track.h"

#include <filesystem>
#include <optional>

namespace librarian
{

namespace
{

constexpr auto kStatementCopiedOfCrate = static_cast<DatabaseConnectionInterface::EStatementType>(38);
constexpr auto kStatementCopiedOfPlaylist = static_cast<DatabaseConnectionInterface::EStatementType>(39);

// Steps the (locked, bound) statement and appends the universal ids of the
// track ids in column 0.
EErrorCode readUniversalIds(StatementInterface& statement, Database& database, std::vector<long long>& universalIds)
{
    EErrorCode result;
    while ((result = statement.executeForNextResult()) == Ok) {
        ColumnValue read;
        result = statement.getResult(Integer64, 0, read);
        if (result != Ok)
            return result;
        if (const long long* id = std::get_if<long long>(&read))
            universalIds.push_back(database.convertIdToUniversalId(*id));
        else
            return isBlank(read) ? NullValue : WrongValueType;
    }
    return result == NoMoreRows ? Ok : result;
}

// Whether `path` (normalised) lies below `root`.
bool liesBelow(const std::filesystem::path& path, const std::filesystem::path& root)
{
    const std::filesystem::path relative = path.lexically_normal().lexically_relative(root.lexically_normal());
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

// The file of a track the caller may delete: the row's own file (never the
// file of the track a reference stands for), on the drive of its library.
bool ownFileOnLibraryDrive(
    const Track& track, const Database& database, const LibraryDirectory& libraries, std::string& path)
{
    if (track._isExternalTrack.getValue())
        return false;
    Track own(track);
    path = own.getAbsoluteFilePath(database);
    if (!std::filesystem::path(path).is_absolute())
        return false;
    const std::optional<LibraryDevice> device = libraries.getDeviceOfLibrary(database);
    const std::string root = device && !device->isMain
        ? device->path
        : libraries.getDriveMountPoint(database.getPathToDatabase()).string();
    return liesBelow(path, root);
}

template <typename Find>
EErrorCode removeCopiedTracks(DatabaseConnectionInterface& connection, std::vector<std::string>& paths, Find find)
{
    std::vector<long long> universalIds;
    EErrorCode result = find(universalIds);
    if (result != Ok)
        return result;
    if (universalIds.empty())
        return Ok;
    const std::shared_ptr<Database> database = connection.getDatabase();
    const std::shared_ptr<RecordContext> context = database ? database->getRecordContext() : nullptr;
    if (!context)
        return NoLibrarian;
    for (const long long universalId : universalIds) {
        const std::shared_ptr<Track> track = context->getTrackByUniversalId(universalId);
        std::string path;
        if (track && ownFileOnLibraryDrive(*track, *database, *context, path))
            paths.push_back(path);
    }
    return context->removeTracks(universalIds, true) ? Ok : RemoveTracksFailed;
}

} // namespace

EErrorCode Track::findTracksCopiedForCrateWithPathAndNotUsedInAnyOtherCrateOrPlaylistAndReturnUniversalIds(
    DatabaseConnectionInterface& connection, const std::vector<std::string>& cratePath,
    std::vector<long long>& universalIds)
{
    const std::string& entries = ListTrackList::kTableName;
    const std::string& listId = ListTrackList::kColumnNameListId;
    const std::string& trackId = ListTrackList::kColumnNameTrackId;
    const std::string listOfPath
        = "SELECT " + List::kColumnNameId + " FROM " + List::kTableName + " WHERE " + List::kColumnNamePath + " = ? ";
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = detail::cachedStatement(connection, kTableName, kStatementCopiedOfCrate,
        "SELECT ctl." + trackId + " FROM " + entries + " AS ctl " + "WHERE ctl." + listId + " = ( " + listOfPath + ") "
            + "AND ctl." + trackId + " IN ( SELECT " + CopiedTrack::kColumnNameTrackId + " FROM "
            + CopiedTrack::kTableName + " ) " + "AND NOT EXISTS ( SELECT c." + trackId + " FROM " + entries
            + " AS c WHERE c." + trackId + " = ctl." + trackId + " AND c." + listId + " !=  (" + listOfPath + ") ) ",
        statement);
    if (result != Ok)
        return result;
    std::lock_guard<StatementInterface> lock(*statement);
    std::string path;
    try {
        path = List::convertFromVectorListPathToStringListPath(cratePath);
    } catch (const exception& error) {
        return error.errorCode();
    }
    result = statement->bindValues({ path, path });
    if (result != Ok)
        return result;
    universalIds.clear();
    const std::shared_ptr<Database> database = connection.getDatabase();
    if (!database)
        return NoDatabase;
    return readUniversalIds(*statement, *database, universalIds);
}

EErrorCode Track::findTracksCopiedForPlaylistAndNotUsedInAnyOtherCrateOrPlaylistAndReturnUniversalIds(
    DatabaseConnectionInterface& connection, const std::string& playlistTitle, std::vector<long long>& universalIds)
{
    const std::string& entries = ListTrackList::kTableName;
    const std::string& listId = ListTrackList::kColumnNameListId;
    const std::string& trackId = ListTrackList::kColumnNameTrackId;
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = detail::cachedStatement(connection, kTableName, kStatementCopiedOfPlaylist,
        "SELECT DISTINCT ptl." + trackId + " FROM " + entries + " AS ptl " + "INNER JOIN " + List::kTableName
            + " AS pl ON ptl." + listId + " = pl." + List::kColumnNameId + " WHERE pl." + List::kColumnNameType
            + " = ? " + "AND pl." + List::kColumnNameTitle + " = ? " + "AND ptl." + trackId + " IN ( SELECT "
            + CopiedTrack::kColumnNameTrackId + " FROM " + CopiedTrack::kTableName + " ) "
            + "AND NOT EXISTS ( SELECT 1 FROM " + entries + " WHERE " + listId + " != pl." + List::kColumnNameId
            + " AND " + trackId + " = ptl." + trackId + " ) ",
        statement);
    if (result != Ok)
        return result;
    const std::shared_ptr<Database> database = connection.getDatabase();
    if (!database)
        return NoDatabase;
    std::lock_guard<StatementInterface> lock(*statement);
    result = statement->bindValues({ static_cast<int>(Playlist), playlistTitle });
    if (result != Ok)
        return result;
    universalIds.clear();
    return readUniversalIds(*statement, *database, universalIds);
}

EErrorCode
Track::removeAllCopiedTracksWhichAreNotUsedInAnyOtherCrateOrPlaylistAndReturnListWithFilepathsToRemovedTracks(
    DatabaseConnectionInterface& connection, const std::vector<std::string>& cratePath, std::vector<std::string>& paths)
{
    return removeCopiedTracks(connection, paths, [&](std::vector<long long>& universalIds) {
        return findTracksCopiedForCrateWithPathAndNotUsedInAnyOtherCrateOrPlaylistAndReturnUniversalIds(
            connection, cratePath, universalIds);
    });
}

EErrorCode
Track::removeAllCopiedTracksWhichAreNotUsedInAnyOtherCrateOrPlaylistAndReturnListWithFilepathsToRemovedTracks(
    DatabaseConnectionInterface& connection, const std::string& playlistTitle, std::vector<std::string>& paths)
{
    return removeCopiedTracks(connection, paths, [&](std::vector<long long>& universalIds) {
        return findTracksCopiedForPlaylistAndNotUsedInAnyOtherCrateOrPlaylistAndReturnUniversalIds(
            connection, playlistTitle, universalIds);
    });
}

} // namespace librarian
