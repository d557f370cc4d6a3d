// References: a track row of one library that stands for a track of another
// (a drive's track in the computer's history list, a library track in a
// mirror's playlist), written or refreshed with the track's attributes,
// performance data and copied mark; and the copied marks themselves.
#include "librarian/facade/librarian.h"

#include "librarian/database.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/albumart.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/track.h"

namespace librarian
{

namespace
{

const std::string kAlbumArtAddressPrefix = "image://vantor/";

// The track's stored performance data, or a new empty record for it.
std::shared_ptr<PerformanceData> performanceDataOrNew(const Track& track)
{
    if (const std::shared_ptr<Database> database = track.getDatabase().lock())
        if (auto stored = database->getPerformanceDataByUniversalId(track.getUniversalId()))
            return stored;
    return std::make_shared<PerformanceData>();
}

// The album-art row of the hash in the library, added when missing.
EErrorCode albumArtIdOf(DatabaseConnectionInterface& connection, const Track& track, long long& id)
{
    return Track::retrieveAlbumartIdAndAddAlbumArtIfMissing(
        connection, track.getAlbumArtHash(), track.getAlbumArt(), id);
}

void bindCopiedTrack(const CopiedTrack& row, std::vector<ColumnValue>& values)
{
    values.push_back(row._trackId.getValueAsVariant());
    values.push_back(row._uuidOfSourceDatabase.getValueAsVariant());
    values.push_back(row._idOfTrackInSourceDatabase.getValueAsVariant());
}

void clearChangedMarks(CopiedTrack& row)
{
    row._trackId.resetHasChanged();
    row._uuidOfSourceDatabase.resetHasChanged();
    row._idOfTrackInSourceDatabase.resetHasChanged();
}

} // namespace

EErrorCode Librarian::copyOrUpdateTrackReferenceToDatabase(
    const std::shared_ptr<Database>& database, const Track& track, long long& rowId)
{
    Track reference(track);
    std::shared_ptr<PerformanceData> performanceData = performanceDataOrNew(track);
    PerformanceData performanceDataCopy(*performanceData);
    const std::shared_ptr<Database> own = track.getDatabase().lock();
    if (!own)
        return DatabaseGone;
    if (own == database) {
        log<Warning>() << "creating reference to track of same database (doesn't make sense)!";
        return ReferenceToOwnDatabase;
    }
    const auto ownConnection = own->getDatabaseConnectionMetaData();
    const auto connection = database ? database->getDatabaseConnectionMetaData() : nullptr;
    const auto performanceConnection = database ? database->getDatabaseConnectionPerformanceData() : nullptr;
    if (!ownConnection || !connection || !performanceConnection)
        return DatabaseGone;

    // A reference names what the track names when it is a reference itself.
    reference._isExternalTrack.setValue(true);
    if (!track._isExternalTrack.getValue()) {
        reference._uuidOfExternalDatabase.setValue(ownConnection->getUuid());
        reference._idTrackInExternalDatabase.setValue(track._id.getValue());
    }
    const std::string originUuid = reference._uuidOfExternalDatabase.getValue();
    const long long originId = reference._idTrackInExternalDatabase.getValue();

    long long existing = kInvalidTrackId;
    EErrorCode result
        = Track::findTrackOfExternalDatabaseByIdAndUuidAndReturnId(originId, originUuid, *connection, existing);
    if (result != Ok && result != NoMoreRows)
        return result;
    const bool update = result == Ok && existing != kInvalidTrackId;
    if (update)
        reference._id.setValue(existing);
    else
        reference._id.setNull();
    reference._path.setValue(track.getAbsoluteFilePath());
    const std::string addressPrefix = kAlbumArtAddressPrefix + performanceConnection->getUuid() + "/";
    if (update)
        reference._albumArtUrl.setValue(addressPrefix + std::to_string(existing));

    long long albumArtId = AlbumArt::kInvalidAlbumArtId;
    result = albumArtIdOf(*connection, track, albumArtId);
    if (result != Ok)
        return result;
    reference._idAlbumArt.setValue(albumArtId);

    if (!update) {
        reference.setDatabase(database);
        reference.setUniversalId(kInvalidTrackId);
        result = reference.save(false, *connection);
        if (result == Ok) {
            // The address carries the new row's own id, known only now.
            rowId = reference._id.getValue();
            reference._albumArtUrl.setValue(addressPrefix + std::to_string(rowId));
            result = reference.update(false, *connection);
        }
    } else {
        reference.setUniversalId(database->convertIdToUniversalId(existing));
        Track stored;
        result = Track::findById(existing, *connection, stored);
        if (result == Ok) {
            reference._dateCreated.copyValueFrom(stored._dateCreated);
            reference._dateImported.copyValueFrom(stored._dateImported);
            reference.setDatabase(database);
            for (ValueBase* column : reference.columns())
                column->setHasChanged(true);
            result = reference.update(true, *connection);
        }
        rowId = existing;
    }
    if (result != Ok)
        return result;

    performanceDataCopy.setId(reference._id.getValue());
    result = performanceDataCopy.save(*performanceConnection);
    if (result != Ok)
        return result;

    bool copied = false;
    if (track.wasTrackFileCopied(copied) != Ok || !copied)
        return Ok;
    CopiedTrack mark;
    mark._trackId.setValue(reference._id.getValue());
    bool exists = false;
    if (CopiedTrack::existsEntryWithTrackId(*connection, reference._id.getValue(), exists) == Ok && exists)
        return Ok;
    return insertCopiedTrack(*connection, mark);
}

EErrorCode Librarian::copyOrUpdateTrackReferenceToDatabase(
    const std::shared_ptr<Database>& database, const Track& track)
{
    long long rowId = kInvalidTrackId;
    return copyOrUpdateTrackReferenceToDatabase(database, track, rowId);
}

EErrorCode Librarian::copyOrUpdateTrackReferenceToITunesDatabase(const Track& track, long long& rowId)
{
    return _iTunesDatabase ? copyOrUpdateTrackReferenceToDatabase(_iTunesDatabase, track, rowId) : NoMirrorDatabase;
}

EErrorCode Librarian::copyOrUpdateTrackReferenceToITunesDatabase(const Track& track)
{
    long long rowId = kInvalidTrackId;
    return copyOrUpdateTrackReferenceToITunesDatabase(track, rowId);
}

EErrorCode Librarian::copyOrUpdateTrackReferenceToSeratoDatabase(const Track& track, long long& rowId)
{
    const std::shared_ptr<Database> serato = getOrCreateSeratoDatabaseForFilePath(track.getAbsoluteFilePath());
    return serato ? copyOrUpdateTrackReferenceToDatabase(serato, track, rowId) : NoMirrorDatabase;
}

EErrorCode Librarian::copyOrUpdateTrackReferenceToSeratoDatabase(const Track& track)
{
    long long rowId = kInvalidTrackId;
    return copyOrUpdateTrackReferenceToSeratoDatabase(track, rowId);
}

EErrorCode Librarian::copyOrUpdateTrackReferenceToTraktorDatabase(const Track& track, long long& rowId)
{
    return _traktorDatabase ? copyOrUpdateTrackReferenceToDatabase(_traktorDatabase, track, rowId) : NoMirrorDatabase;
}

EErrorCode Librarian::copyOrUpdateTrackReferenceToTraktorDatabase(const Track& track)
{
    long long rowId = kInvalidTrackId;
    return copyOrUpdateTrackReferenceToTraktorDatabase(track, rowId);
}

EErrorCode Librarian::copyOrUpdateTrackReferenceToRekordBoxDatabase(const Track& track, long long& rowId)
{
    return _rekordBoxDatabase ? copyOrUpdateTrackReferenceToDatabase(_rekordBoxDatabase, track, rowId)
                              : NoMirrorDatabase;
}

EErrorCode Librarian::copyOrUpdateTrackReferenceToRekordBoxDatabase(const Track& track)
{
    long long rowId = kInvalidTrackId;
    return copyOrUpdateTrackReferenceToRekordBoxDatabase(track, rowId);
}

EErrorCode Librarian::insertCopiedTrack(DatabaseConnectionInterface& connection, CopiedTrack& row)
{
    std::shared_ptr<StatementInterface> statement
        = connection.getStatementFor(CopiedTrack::kTableName, DatabaseConnectionInterface::StatementSave);
    if (!statement) {
        const std::string query = "INSERT INTO " + CopiedTrack::kTableName + " ( " + CopiedTrack::kColumnNameTrackId
            + ", " + CopiedTrack::kColumnNameUuidOfSourceDatabase + ", "
            + CopiedTrack::kColumnNameIdOfTrackInSourceDatabase + " ) VALUES  ( ?, ?, ? )";
        const EErrorCode prepared = connection.prepareStatement(query, statement);
        if (prepared != Ok)
            return prepared;
        connection.setStatementFor(CopiedTrack::kTableName, DatabaseConnectionInterface::StatementSave, statement);
    }
    std::vector<ColumnValue> values;
    bindCopiedTrack(row, values);
    std::lock_guard<StatementInterface> lock(*statement);
    const EErrorCode result = statement->executeForNoResultWithValues(values);
    if (result == Ok)
        clearChangedMarks(row);
    return result;
}

EErrorCode Librarian::insertCopiedTracks(DatabaseConnectionInterface& connection, std::vector<CopiedTrack>& rows)
{
    constexpr std::size_t kColumns = 3;
    constexpr std::size_t kRowsPerStatement = 800 / kColumns;
    std::size_t keyed = 0;
    for (const CopiedTrack& row : rows)
        if (!row._trackId.isNull())
            ++keyed;
    const std::string open = connection.getStringForColumnNameQuotingOpening();
    const std::string close = connection.getStringForColumnNameQuotingClosing();
    const std::string head = std::string("INSERT OR ") + (keyed == rows.size() ? "REPLACE INTO " : "ROLLBACK INTO ")
        + CopiedTrack::kTableName + " (" + open + CopiedTrack::kColumnNameTrackId + close + "," + open
        + CopiedTrack::kColumnNameUuidOfSourceDatabase + close + "," + open
        + CopiedTrack::kColumnNameIdOfTrackInSourceDatabase + close + ") VALUES  ";
    for (std::size_t first = 0; first < rows.size(); first += kRowsPerStatement) {
        const std::size_t count = std::min(kRowsPerStatement, rows.size() - first);
        std::string query = head;
        std::vector<ColumnValue> values;
        values.reserve(count * kColumns);
        for (std::size_t i = 0; i < count; ++i) {
            query += i ? ", ( ?, ?, ?)" : "( ?, ?, ?)";
            bindCopiedTrack(rows[first + i], values);
        }
        query += ";";
        std::shared_ptr<StatementInterface> statement;
        EErrorCode result = connection.prepareStatement(query, statement);
        if (result == Ok)
            result = statement->executeForNoResultWithValues(values);
        if (result != Ok)
            return result;
    }
    for (CopiedTrack& row : rows)
        clearChangedMarks(row);
    return Ok;
}

} // namespace librarian
