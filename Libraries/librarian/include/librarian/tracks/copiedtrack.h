#pragma once
// The copies of tracks that a library received from another library (packed
// onto a drive, or copied or moved between libraries): one "CopiedTrack" row
// per copy, keyed by the copy's track row, with the uuid and row id of the
// source track. A row goes with its track row (on delete cascade).

#include "librarian/mappingclass.h"
#include "librarian/value.h"

#include <string>
#include <vector>

namespace librarian
{

class Track;

class CopiedTrack : public MappingClass<CopiedTrack>
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameTrackId;
    static const std::string kColumnNameUuidOfSourceDatabase;
    static const std::string kColumnNameIdOfTrackInSourceDatabase;

    static std::vector<ColumnAccessor> initOffsets();

    CopiedTrack();
    CopiedTrack(const CopiedTrack& other);
    CopiedTrack& operator=(const CopiedTrack& other);

    // The row of a copy's track id: Ok (out filled) or NoMoreRows.
    static EErrorCode findByTrackId(long long trackId, DatabaseConnectionInterface& connection, CopiedTrack& out);
    // The copy of a source track (the uuid compared exactly): Ok or NoMoreRows.
    static EErrorCode findBy(long long idOfTrackInSourceDatabase, const std::string& uuidOfSourceDatabase,
        DatabaseConnectionInterface& connection, CopiedTrack& out);
    // The same for many ids at once, one statement per 500 ids: the row of
    // each copy's track id found, and the first row (by track id, as findBy
    // gives it) of each source track of the library `uuidOfSourceDatabase`
    // found. Ok with the rows in `out` (none for an id without one).
    static EErrorCode findAllByTrackIds(
        const std::vector<long long>& trackIds, DatabaseConnectionInterface& connection, std::vector<CopiedTrack>& out);
    static EErrorCode findAllBySources(const std::vector<long long>& idsOfTracksInSourceDatabase,
        const std::string& uuidOfSourceDatabase, DatabaseConnectionInterface& connection,
        std::vector<CopiedTrack>& out);
    // Ok with exists true, NoMoreRows with exists false, or a failure.
    static EErrorCode existsEntryWithTrackId(DatabaseConnectionInterface& connection, long long trackId, bool& exists);

    ValuePrimaryKeyForeignKey<long long, Track> _trackId;
    Value<std::string> _uuidOfSourceDatabase;
    Value<long long> _idOfTrackInSourceDatabase;
};

} // namespace librarian
