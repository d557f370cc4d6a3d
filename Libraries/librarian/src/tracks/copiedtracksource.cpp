#include "librarian/tracks/copiedtracksource.h"

#include "librarian/database.h"
#include "librarian/errorcode.h"
#include "librarian/facade/librarian.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/track.h"

#include <utility>

namespace librarian
{

CopiedTrackSource findSourceOfCopiedTrack(
    Librarian& librarian, DatabaseConnectionInterface& connection, const Track& track)
{
    CopiedTrack row;
    if (CopiedTrack::findByTrackId(track._id.getValue(), connection, row) != Ok)
        return {};
    std::shared_ptr<Database> database
        = librarian.getDatabaseByMetaDataDatabaseUuid(row._uuidOfSourceDatabase.getValue());
    if (!database)
        return {};
    const long long universalId = database->convertIdToUniversalId(row._idOfTrackInSourceDatabase.getValue());
    return { std::move(database), universalId };
}

std::shared_ptr<Track> getSourceTrackOfCopiedTrack(
    Librarian& librarian, DatabaseConnectionInterface& connection, const Track& track)
{
    const CopiedTrackSource source = findSourceOfCopiedTrack(librarian, connection, track);
    return source.database ? source.database->getTrackByUniversalId(source.universalId) : nullptr;
}

} // namespace librarian
