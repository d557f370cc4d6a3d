#include "librarian/tracks/copiedtrack.h"

#include "librarian/tracks/track.h"

namespace librarian
{

const std::string CopiedTrack::kTableName = "CopiedTrack";
const std::string CopiedTrack::kColumnNameTrackId = "trackId";
const std::string CopiedTrack::kColumnNameUuidOfSourceDatabase = "uuidOfSourceDatabase";
const std::string CopiedTrack::kColumnNameIdOfTrackInSourceDatabase = "idOfTrackInSourceDatabase";

CopiedTrack::CopiedTrack()
    : _trackId(kTableName, kColumnNameTrackId, Track::kTableName, Track::kColumnNameId, Cascade, NoAction, true)
    , _uuidOfSourceDatabase(kTableName, kColumnNameUuidOfSourceDatabase)
    , _idOfTrackInSourceDatabase(kTableName, kColumnNameIdOfTrackInSourceDatabase)
{
}

CopiedTrack::CopiedTrack(const CopiedTrack& other)
    : CopiedTrack()
{
    *this = other;
}

CopiedTrack& CopiedTrack::operator=(const CopiedTrack& other)
{
    if (this == &other)
        return *this;
    _trackId.copyFrom(other._trackId);
    _uuidOfSourceDatabase.copyFrom(other._uuidOfSourceDatabase);
    _idOfTrackInSourceDatabase.copyFrom(other._idOfTrackInSourceDatabase);
    return *this;
}

std::vector<CopiedTrack::ColumnAccessor> CopiedTrack::initOffsets()
{
    return { &column<&CopiedTrack::_trackId>, &column<&CopiedTrack::_uuidOfSourceDatabase>,
        &column<&CopiedTrack::_idOfTrackInSourceDatabase> };
}

EErrorCode CopiedTrack::findByTrackId(long long trackId, DatabaseConnectionInterface& connection, CopiedTrack& out)
{
    out._trackId.setValue(trackId);
    return findFirstMatching({ &out._trackId }, true, connection, out);
}

EErrorCode CopiedTrack::findBy(long long idOfTrackInSourceDatabase, const std::string& uuidOfSourceDatabase,
    DatabaseConnectionInterface& connection, CopiedTrack& out)
{
    out._idOfTrackInSourceDatabase.setValue(idOfTrackInSourceDatabase);
    out._uuidOfSourceDatabase.setValue(uuidOfSourceDatabase);
    return findFirstMatching({ &out._idOfTrackInSourceDatabase, &out._uuidOfSourceDatabase }, true, connection, out);
}

EErrorCode CopiedTrack::existsEntryWithTrackId(DatabaseConnectionInterface& connection, long long trackId, bool& exists)
{
    CopiedTrack probe;
    probe._trackId.setValue(trackId);
    CopiedTrack found;
    const EErrorCode result = findFirstMatching({ &probe._trackId }, false, connection, found);
    exists = result == Ok;
    return result;
}

} // namespace librarian
