#include "librarian/tracks/copiedtrack.h"

#include "librarian/tracks/track.h"

#include "librarian/databaseconnectioninterface.h"
#include "librarian/statementinterface.h"

#include <algorithm>
#include <unordered_set>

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

namespace
{

// The rows whose `column` is one of the ids (written into the statement:
// they are numbers), with `filter` and its values before them, ordered by
// track id.
EErrorCode findAllByIds(const std::string& column, const std::vector<long long>& ids, const std::string& filter,
    const std::vector<ColumnValue>& filterValues, DatabaseConnectionInterface& connection,
    std::vector<CopiedTrack>& out)
{
    out.clear();
    constexpr std::size_t kIdsPerStatement = 500;
    for (std::size_t next = 0; next < ids.size();) {
        const std::size_t end = std::min(ids.size(), next + kIdsPerStatement);
        std::string sql = "SELECT " + CopiedTrack::kColumnNameTrackId + ", "
            + CopiedTrack::kColumnNameUuidOfSourceDatabase + ", " + CopiedTrack::kColumnNameIdOfTrackInSourceDatabase
            + " FROM " + CopiedTrack::kTableName + " WHERE " + filter + column + " IN (";
        for (std::size_t i = next; i < end; ++i)
            sql += (i == next ? "" : ",") + std::to_string(ids[i]);
        sql += ") ORDER BY " + CopiedTrack::kColumnNameTrackId;
        next = end;
        std::shared_ptr<StatementInterface> statement;
        EErrorCode result = connection.prepareStatement(sql, statement);
        if (result == Ok && !statement)
            result = NoStatement;
        if (result == Ok && !filterValues.empty())
            result = statement->bindValues(filterValues);
        while (result == Ok && (result = statement->executeForNextResult()) == Ok) {
            long long trackId = 0;
            std::string uuid;
            long long sourceId = 0;
            result = statement->getResult(0, trackId);
            // A NULL source stays null in the row, as findByTrackId reads it.
            const EErrorCode uuidRead = result == Ok ? statement->getResult(1, uuid) : result;
            const EErrorCode idRead = result == Ok ? statement->getResult(2, sourceId) : result;
            for (const EErrorCode read : { uuidRead, idRead })
                if (result == Ok && read != Ok && read != NullValue)
                    result = read;
            if (result != Ok)
                break;
            CopiedTrack row;
            row._trackId.setValue(trackId);
            if (uuidRead == Ok)
                row._uuidOfSourceDatabase.setValue(uuid);
            if (idRead == Ok)
                row._idOfTrackInSourceDatabase.setValue(sourceId);
            out.push_back(std::move(row));
        }
        if (result != NoMoreRows)
            return result;
    }
    return Ok;
}

} // namespace

EErrorCode CopiedTrack::findAllByTrackIds(
    const std::vector<long long>& trackIds, DatabaseConnectionInterface& connection, std::vector<CopiedTrack>& out)
{
    return findAllByIds(kColumnNameTrackId, trackIds, std::string(), {}, connection, out);
}

EErrorCode CopiedTrack::findAllBySources(const std::vector<long long>& idsOfTracksInSourceDatabase,
    const std::string& uuidOfSourceDatabase, DatabaseConnectionInterface& connection, std::vector<CopiedTrack>& out)
{
    std::vector<CopiedTrack> rows;
    const EErrorCode result = findAllByIds(kColumnNameIdOfTrackInSourceDatabase, idsOfTracksInSourceDatabase,
        kColumnNameUuidOfSourceDatabase + " = ? AND ", { ColumnValue(uuidOfSourceDatabase) }, connection, rows);
    if (result != Ok)
        return result;
    // The first copy of each source.
    out.clear();
    std::unordered_set<long long> seen;
    for (CopiedTrack& row : rows)
        if (seen.insert(row._idOfTrackInSourceDatabase.getValue()).second)
            out.push_back(std::move(row));
    return Ok;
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
