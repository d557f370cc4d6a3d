// The look-ups of album art and copied tracks on a library's meta-data file.
#include "librarian/database.h"

#include "librarian/facade/librarian.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/track.h"

namespace librarian
{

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
    bool exists = false;
    return connection && CopiedTrack::existsEntryWithTrackId(*connection, track._id.getValue(), exists) == Ok && exists;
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
