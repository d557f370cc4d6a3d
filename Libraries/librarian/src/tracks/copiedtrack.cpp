#include "librarian/tracks/copiedtrack.h"

#include "librarian/tracks/track.h"

namespace librarian
{

const std::string CopiedTrack::kTableName = "CopiedTrack";
const std::string CopiedTrack::kColumnNameTrackId = "trackId";
const std::string CopiedTrack::kColumnNameUuidOfSourceDatabase = "uuidOfSourceDatabase";
const std::string CopiedTrack::kColumnNameIdOfTrackInSourceDatabase = "idOfTrackInSourceDatabase";

namespace
{

// The first record matching the example columns of `probe`, copied into `out`.
EErrorCode findFirst(
    const std::vector<const ValueBase*>& columns, bool exact, DatabaseConnectionInterface& connection, CopiedTrack& out)
{
    std::vector<std::shared_ptr<CopiedTrack>> found;
    const EErrorCode result = CopiedTrack::findAllMatching(columns, exact, connection, found);
    if (result != Ok)
        return result;
    if (found.empty())
        return NoMoreRows;
    out = *found.front();
    return Ok;
}

} // namespace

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
    return findFirst({ &out._trackId }, true, connection, out);
}

EErrorCode CopiedTrack::findBy(long long idOfTrackInSourceDatabase, const std::string& uuidOfSourceDatabase,
    DatabaseConnectionInterface& connection, CopiedTrack& out)
{
    out._idOfTrackInSourceDatabase.setValue(idOfTrackInSourceDatabase);
    out._uuidOfSourceDatabase.setValue(uuidOfSourceDatabase);
    return findFirst({ &out._idOfTrackInSourceDatabase, &out._uuidOfSourceDatabase }, true, connection, out);
}

EErrorCode CopiedTrack::existsEntryWithTrackId(DatabaseConnectionInterface& connection, long long trackId, bool& exists)
{
    CopiedTrack probe;
    probe._trackId.setValue(trackId);
    CopiedTrack found;
    const EErrorCode result = findFirst({ &probe._trackId }, false, connection, found);
    exists = result == Ok;
    return result;
}

} // namespace librarian
