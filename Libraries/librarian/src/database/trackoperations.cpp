// Track operations of a library that combine the track records with the
// library's identifier map: collections of all tracks, look-ups by path and
// file name, and the album-art and copied-track tests.
#include "librarian/database.h"

#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/track.h"

#include <filesystem>

namespace librarian
{

std::shared_ptr<TrackCollection> Database::getAllTracks()
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection)
        return {};
    std::vector<long long> rowIds;
    if (Track::findAllGetIds(*connection, rowIds) != Ok)
        return {};
    return createTrackCollection(convertIdsToUniversalIds(rowIds), TrackCollectionWholeDatabase);
}

std::shared_ptr<TrackCollection> Database::createTrackCollection(std::vector<long long>&& universalIds, int type)
{
    const std::shared_ptr<Librarian> librarian = getLibrarian();
    if (!librarian)
        return {};
    auto collection = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
        *librarian, static_cast<ETrackCollectionType>(type), true);
    collection->setData(std::move(universalIds), DatabaseInterruptor());
    return collection;
}

bool Database::isTrackInDatabase(const std::string& path)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    bool exists = false;
    return connection && Track::existsEntryWithPath(path, *connection, exists) == Ok && exists;
}

std::shared_ptr<Track> Database::findTrackByPath(const std::string& path)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection)
        return {};
    auto track = std::make_shared<Track>();
    if (Track::findByPath(Librarian::makePathRelativeToDatabasePath(path, *this).string(), *connection, *track) != Ok)
        return {};
    return track;
}

std::vector<std::shared_ptr<Track>> Database::findAllTracksByFilename(const std::string& path)
{
    std::vector<std::shared_ptr<Track>> tracks;
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection)
        return tracks;
    if (Track::findAllByFilename(std::filesystem::path(path).filename().string(), *connection, tracks) != Ok)
        tracks.clear();
    return tracks;
}

bool Database::hasTracks()
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    bool empty = true;
    return connection && Track::isEmpty(*connection, empty) == Ok && !empty;
}

EErrorCode Database::findAlbumArtIdForHashValue(const std::string& hash, long long& id)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection)
        return NoConnection;
    return AlbumArt::findByHashReturnId(hash, *connection, id);
}

bool Database::isTrackPacked(const Track& track)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection || !containsUniversalId(track.getUniversalId()))
        return false;
    bool exists = false;
    const EErrorCode result = CopiedTrack::existsEntryWithTrackId(*connection, track._id.getValue(), exists);
    if (result != Ok && result != NoMoreRows) {
        LIBRARIAN_LOG(Warning) << "Failure while checking if track is packed. Error code: " << result;
        return false;
    }
    return result == Ok && exists;
}

bool Database::wasTrackFileCopiedForTrackByUniversalId(long long universalId)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection)
        return false;
    const long long rowId = convertUniversalIdToId(universalId);
    bool exists = false;
    return rowId != Librarian::kInvalidTrackId && CopiedTrack::existsEntryWithTrackId(*connection, rowId, exists) == Ok
        && exists;
}

} // namespace librarian
