#include "librarian/legacy/copiedtracks.h"

#include "librarian/tracks/track.h"

namespace librarian
{

const std::string CopiedTrack1_3_0::kTableName = "CopiedTrack";
const std::string CopiedTrack1_3_0::kColumnNameTrackId = "trackId";
const std::string CopiedTrack1_4_0::kTableName = "CopiedTrack";
const std::string CopiedTrack1_4_0::kColumnNameTrackId = "trackId";
const std::string CopiedTrack1_4_0::kColumnNameUuidOfSourceDatabase = "uuidOfSourceDatabase";
const std::string CopiedTrack1_4_0::kColumnNameIdOfTrackInSourceDatabase = "idOfTrackInSourceDatabase";

CopiedTrack1_3_0::CopiedTrack1_3_0()
    : _trackId(staticNames<&kTableName, &kColumnNameTrackId>, staticNames<&Track::kTableName, &Track::kColumnNameId>,
        Cascade, NoAction, true)
{
}

CopiedTrack1_3_0::CopiedTrack1_3_0(const CopiedTrack1_3_0& other)
    : CopiedTrack1_3_0()
{
    *this = other;
}

CopiedTrack1_3_0& CopiedTrack1_3_0::operator=(const CopiedTrack1_3_0& other)
{
    if (this != &other)
        _trackId.copyFrom(other._trackId);
    return *this;
}

std::vector<CopiedTrack1_3_0::ColumnAccessor> CopiedTrack1_3_0::initOffsets()
{
    return { &column<&CopiedTrack1_3_0::_trackId> };
}

std::vector<CopiedTrack1_3_0::ColumnAccessor> initOffsetsCopiedTrack1_3_0()
{
    return CopiedTrack1_3_0::initOffsets();
}

EErrorCode CopiedTrack1_3_0::existsEntryWithTrackId(
    DatabaseConnectionInterface& connection, long long trackId, bool& exists)
{
    CopiedTrack1_3_0 probe;
    probe._trackId.setValue(trackId);
    CopiedTrack1_3_0 found;
    const EErrorCode result = findFirstMatching({ &probe._trackId }, false, connection, found);
    exists = result == Ok;
    return result;
}

CopiedTrack1_4_0::CopiedTrack1_4_0()
    : _trackId(staticNames<&kTableName, &kColumnNameTrackId>, staticNames<&Track::kTableName, &Track::kColumnNameId>,
        Cascade, NoAction, true)
    , _uuidOfSourceDatabase(staticNames<&kTableName, &kColumnNameUuidOfSourceDatabase>)
    , _idOfTrackInSourceDatabase(staticNames<&kTableName, &kColumnNameIdOfTrackInSourceDatabase>)
{
}

CopiedTrack1_4_0::CopiedTrack1_4_0(const CopiedTrack1_4_0& other)
    : CopiedTrack1_4_0()
{
    *this = other;
}

CopiedTrack1_4_0& CopiedTrack1_4_0::operator=(const CopiedTrack1_4_0& other)
{
    if (this == &other)
        return *this;
    _trackId.copyFrom(other._trackId);
    _uuidOfSourceDatabase.copyFrom(other._uuidOfSourceDatabase);
    _idOfTrackInSourceDatabase.copyFrom(other._idOfTrackInSourceDatabase);
    return *this;
}

std::vector<CopiedTrack1_4_0::ColumnAccessor> CopiedTrack1_4_0::initOffsets()
{
    return { &column<&CopiedTrack1_4_0::_trackId>, &column<&CopiedTrack1_4_0::_uuidOfSourceDatabase>,
        &column<&CopiedTrack1_4_0::_idOfTrackInSourceDatabase> };
}

std::vector<CopiedTrack1_4_0::ColumnAccessor> initOffsetsCopiedTrack1_4_0()
{
    return CopiedTrack1_4_0::initOffsets();
}

EErrorCode CopiedTrack1_4_0::existsEntryWithTrackId(
    DatabaseConnectionInterface& connection, long long trackId, bool& exists)
{
    CopiedTrack1_4_0 probe;
    probe._trackId.setValue(trackId);
    CopiedTrack1_4_0 found;
    const EErrorCode result = findFirstMatching({ &probe._trackId }, false, connection, found);
    exists = result == Ok;
    return result;
}

EErrorCode CopiedTrack1_4_0::findByTrackId(
    long long trackId, DatabaseConnectionInterface& connection, CopiedTrack1_4_0& record)
{
    record._trackId.setValue(trackId);
    return findFirstMatching({ &record._trackId }, true, connection, record);
}

} // namespace librarian
