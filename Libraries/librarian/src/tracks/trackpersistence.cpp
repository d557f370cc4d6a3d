// A track's life in its library: insert, update, load by id, batches,
// removal, album-art linking, paths and the observer reactions.
#include "librarian/database.h"
#include "librarian/database/recordcontext.h"
#include "librarian/database/writescope.h"
#include "librarian/databaseconnectionsqlite.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/track.h"
#include "librarian/tracks/tracksearchindexholder.h"

#include "ulvo/formatting.h"
#include "ulvo/lexicalpath.h"
#include "ulvo/pathutils.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <utility>

namespace librarian
{

namespace fs = std::filesystem;

namespace
{

constexpr auto kStatementIsEmpty = static_cast<DatabaseConnectionInterface::EStatementType>(45);
constexpr auto kStatementBpmAnalyzed = static_cast<DatabaseConnectionInterface::EStatementType>(63);
// The length of "net://" and the host identifier but its last character:
// what stays untouched when a network path is normalised.
constexpr std::size_t kNetworkPathKeptPrefix = 41;

bool storesAbsolutePaths(const Database& database)
{
    return database.isTemporaryDatabase()
        || database.isOfDatabaseType(FilesystemDatabase | ITunesDatabase | TraktorDatabase | RekordBoxDatabase);
}

// A drive's library holds only the drive's own files: a stored path that
// leaves the drive names nothing on another computer or on a player. Checked
// for a new row and for a row whose path is written; a reference row (it
// names a track of another library) and a peer's file are not the drive's
// files to hold.
EErrorCode checkPathOnDrive(const Database& database, const Track& track, bool newRow)
{
    const std::string& path = track._path.getValue();
    if ((!newRow && !track._path.hasChanged()) || path.empty() || track._isExternalTrack.getValue()
        || DatabaseConnectionSqlite::isNetworkPath(path) || database.holdsPathOnItsDrive(path))
        return Ok;
    LoggingObject::debughelper<LoggingObject::Warning>(database.getLogCallback(), database.getLoggerName())
        << "Refusing " << ulvoUtils::path::escapedForDisplay(database.getAbsolutePath(path)) << " in the library on "
        << database.driveRoot().value_or(std::string()) << ": the file is not on that drive";
    return TrackNotOnDrive;
}

// `base / relative` as std::filesystem joins them, without taking them
// apart, written over `out` (whose buffer a loop keeps).
void join(const std::string& base, const std::string& relative, std::string& out)
{
    if (base.empty() || (!relative.empty() && relative.front() == '/')) {
        out.assign(relative);
        return;
    }
    out.assign(base);
    if (base.back() != '/')
        out += '/';
    out += relative;
}

std::string normalised(const std::string& candidate)
{
    if (DatabaseConnectionSqlite::isNetworkPath(candidate)) {
        if (candidate.size() <= kNetworkPathKeptPrefix)
            return candidate;
        return candidate.substr(0, kNetworkPathKeptPrefix)
            + fs::path(candidate.substr(kNetworkPathKeptPrefix)).lexically_normal().string();
    }
    // Nearly every stored path is normal already, or a relative one joined
    // to the library's folder; taking it apart costs more than the rest of
    // a track's path handling.
    return ulvoUtils::path::lexicallyNormalised(candidate);
}

// The changed marks of the column list, to be put back after a write that
// was rolled back.
std::vector<bool> changedMarks(const Track& track)
{
    std::vector<bool> marks;
    for (const ValueBase* column : track.columns())
        marks.push_back(column->hasChanged());
    return marks;
}

void restoreChangedMarks(Track& track, const std::vector<bool>& marks)
{
    const std::vector<ValueBase*> columns = track.columns();
    for (std::size_t i = 0; i < columns.size() && i < marks.size(); ++i)
        columns[i]->setHasChanged(marks[i]);
}

constexpr auto kStatementSaveCategoryRows = static_cast<DatabaseConnectionInterface::EStatementType>(70);
// Three values per row, at most 800 per statement.
constexpr std::size_t kCategoryRowsPerStatement = 800 / 3;

// Writes the category rows of the tracks with multi-row statements, one
// reference table after the other (replacing a track's row of a category);
// `changedOnly` leaves out the columns not marked changed. Few statements
// matter inside a savepoint: each one's end walks the savepoint's journal.
EErrorCode saveCategoryRows(
    DatabaseConnectionInterface& connection, Track::Iterator first, Track::Iterator last, bool changedOnly = false)
{
    struct Table {
        std::string query;
        std::vector<ColumnValue> values;
    };
    std::map<std::string, Table> tables;
    for (Track::Iterator it = first; it != last; ++it) {
        const ColumnValue ownerId = (*it)->_id.getValueAsVariant();
        for (const ValueBase* column : (*it)->columns()) {
            if (!column->isReference() || (changedOnly && !column->hasChanged()))
                continue;
            Table& table = tables[column->getReferenceTableName()];
            if (table.values.empty())
                table.values.reserve(static_cast<std::size_t>(std::distance(first, last)) * 3 * 16);
            if (table.query.empty())
                table.query = "INSERT OR REPLACE INTO " + column->getReferenceTableName() + " ( "
                    + column->getReferenceColumnName() + ", " + column->getReferenceColumnNameCategory() + ", "
                    + column->getReferenceColumnNameValue() + ") VALUES ";
            table.values.push_back(ownerId);
            table.values.push_back(column->getCategoryAsVariant());
            table.values.push_back(column->getValueAsVariant());
        }
    }
    for (const auto& [name, table] : tables) {
        const std::size_t rows = table.values.size() / 3;
        for (std::size_t row = 0; row < rows; row += kCategoryRowsPerStatement) {
            const std::size_t count = std::min(kCategoryRowsPerStatement, rows - row);
            std::string query = table.query;
            for (std::size_t i = 0; i < count; ++i)
                query += i ? ", (?, ?, ?)" : "(?, ?, ?)";
            std::shared_ptr<StatementInterface> statement;
            const EErrorCode prepared = detail::cachedStatement(
                connection, name + " " + std::to_string(count), kStatementSaveCategoryRows, query, statement);
            if (prepared != Ok)
                return prepared;
            std::lock_guard<StatementInterface> lock(*statement);
            const EErrorCode written = statement->executeForNoResultWithValues(
                std::vector<ColumnValue>(table.values.begin() + static_cast<std::ptrdiff_t>(row * 3),
                    table.values.begin() + static_cast<std::ptrdiff_t>((row + count) * 3)));
            if (written != Ok)
                return written;
        }
    }
    return Ok;
}

// Runs `write` inside a savepoint: all of it is kept or none.
template <typename Write> EErrorCode allOrNothing(DatabaseConnectionInterface& connection, Write write)
{
    detail::Savepoint savepoint(connection, "librarian_track");
    EErrorCode result = savepoint.begin();
    if (result != Ok)
        return result;
    result = write();
    if (result == Ok)
        result = savepoint.release();
    if (result != Ok)
        savepoint.rollBackAfterFailure();
    return result;
}

} // namespace

// ---------------------------------------------------------------------------
// Single insert and update

EErrorCode Track::save(DatabaseConnectionInterface& connection)
{
    return save(true, connection);
}

EErrorCode Track::save(bool notify, DatabaseConnectionInterface& connection)
{
    if (!_valid)
        return TrackNotValid;
    const bool idWasGenerated = _id.isNull();
    std::shared_ptr<Database> database;
    const EErrorCode result = allOrNothing(connection, [&] {
        long long albumArtId = AlbumArt::kInvalidAlbumArtId;
        EErrorCode step = retrieveAlbumartIdAndAddAlbumArtIfMissing(connection, _albumArtHash, _albumArt, albumArtId);
        if (step != Ok)
            return step;
        _idAlbumArt.setValue(albumArtId);
        database = connection.getDatabase();
        if (!database)
            return NoDatabase;
        _database = database;
        makePathRelativeToDatabasePath(*database);
        if (const EErrorCode onDrive = checkPathOnDrive(*database, *this, true); onDrive != Ok)
            return onDrive;
        updateLengthDerivedMembers();
        fixRecursiveExternalReferences();
        return insertRecord(connection);
    });
    if (result != Ok) {
        // The row is gone with the savepoint, and so is a generated id.
        if (idWasGenerated)
            _id.setNull();
        return result;
    }
    _universalId = database->convertIdToUniversalId(_id.getValue());
    if (notify)
        notifyTrackChanged(connection);
    resetChangedStatusOfAllTrackMembers();
    updateReferencedTracks(database);
    return Ok;
}

EErrorCode Track::save()
{
    return update(true);
}

EErrorCode Track::save(bool notify)
{
    return update(notify);
}

EErrorCode Track::update()
{
    return update(true);
}

EErrorCode Track::ownMetaDataConnection(std::shared_ptr<DatabaseConnectionInterface>& connection) const
{
    const std::shared_ptr<Database> database = _database.lock();
    if (!database)
        return DatabaseGone;
    connection = database->getDatabaseConnectionMetaData();
    return connection ? Ok : NoMetaDataConnection;
}

EErrorCode Track::ownRowConnection(
    std::shared_ptr<DatabaseConnectionInterface>& connection, std::shared_ptr<Database>& database) const
{
    if (!_valid)
        return TrackNotValid;
    if (const EErrorCode found = ownMetaDataConnection(connection); found != Ok)
        return found;
    database = connection->getDatabase();
    return database ? Ok : DatabaseGone;
}

EErrorCode Track::update(bool notify)
{
    if (!_valid)
        return TrackNotValid;
    std::shared_ptr<DatabaseConnectionInterface> connection;
    if (const EErrorCode found = ownMetaDataConnection(connection); found != Ok)
        return found;
    return update(notify, *connection);
}

EErrorCode Track::update(bool notify, DatabaseConnectionInterface& connection)
{
    if (!hasChangedColumns())
        return Ok;
    if (!_valid)
        return TrackNotValid;
    fixRecursiveExternalReferences();
    const std::shared_ptr<Database> database = connection.getDatabase();
    if (!database)
        return DatabaseGone;
    makePathRelativeToDatabasePath(*database);
    if (const EErrorCode onDrive = checkPathOnDrive(*database, *this, false); onDrive != Ok)
        return onDrive;
    const std::vector<bool> marks = changedMarks(*this);
    const EErrorCode result = allOrNothing(connection, [&] {
        EErrorCode step = updateByColumns(connection, { &_id });
        for (ColumnAccessor accessor : columnList()) {
            ValueBase& column = accessor(*this);
            if (step == Ok && column.isReference())
                step = column.saveReferencedValue(connection);
        }
        return step;
    });
    if (result != Ok) {
        restoreChangedMarks(*this, marks);
        return result;
    }
    if (const std::shared_ptr<Database> own = _database.lock())
        own->updateTrackCache(getUniversalId(), weak_from_this());
    if (notify)
        if (const std::shared_ptr<TrackChangeNotifier> notifier = database->getRecordContext())
            notifier->notifyTrackChangeObserversTrackChanged(*this, false);
    updateReferencedTracks(database);
    resetChangedStatusOfAllTrackMembers();
    return Ok;
}

EErrorCode Track::updateWithAlbumartCheck(bool notify)
{
    std::shared_ptr<DatabaseConnectionInterface> connection;
    if (const EErrorCode found = ownMetaDataConnection(connection); found != Ok)
        return found;
    long long albumArtId = AlbumArt::kInvalidAlbumArtId;
    const EErrorCode linked
        = retrieveAlbumartIdAndAddAlbumArtIfMissing(*connection, getAlbumArtHash(), getAlbumArt(), albumArtId);
    if (linked != Ok)
        return linked;
    _idAlbumArt.setValue(albumArtId);
    return update(notify, *connection);
}

EErrorCode Track::takeStoredValuesOfUnchangedColumns()
{
    std::shared_ptr<DatabaseConnectionInterface> connection;
    if (const EErrorCode found = ownMetaDataConnection(connection); found != Ok)
        return found;
    Track stored;
    if (const EErrorCode read = findByIdWithoutSettingDatabase(_id.getValue(), *connection, stored); read != Ok)
        return read;
    const std::vector<ValueBase*> own = columns();
    const std::vector<ValueBase*> from = stored.columns();
    for (std::size_t i = 0; i < own.size() && i < from.size(); ++i) {
        if (own[i]->hasChanged())
            continue;
        own[i]->copyValueFrom(*from[i]);
        if (own[i]->isDateReference() || own[i]->isTimeReference())
            own[i]->copyTextFrom(*from[i]);
    }
    return Ok;
}

EErrorCode Track::saveAvailability(bool available)
{
    // Marked changed until stored: a mark not stored goes with this track's
    // next save.
    _isFileAvailable.setValue(available);
    std::shared_ptr<DatabaseConnectionInterface> connection;
    std::shared_ptr<Database> database;
    if (const EErrorCode found = ownRowConnection(connection, database); found != Ok)
        return found;
    if (const EErrorCode stored = storeOnly(*connection, { &_isFileAvailable }); stored != Ok)
        return stored;
    // The library's shared record, unless it is this copy, is read again
    // with the new mark at its next lookup.
    database->savedElsewhere(*this);
    if (const std::shared_ptr<TrackChangeNotifier> notifier = database->getRecordContext())
        notifier->notifyTrackChangeObserversTracksAvailabilityChanged({ getUniversalId() }, available);
    return Ok;
}

EErrorCode Track::saveOnly(const std::vector<ValueBase*>& written, bool notify)
{
    std::shared_ptr<DatabaseConnectionInterface> connection;
    std::shared_ptr<Database> database;
    if (const EErrorCode found = ownRowConnection(connection, database); found != Ok)
        return found;
    // A path written is stored as every save stores it: relative, and only
    // on the library's drive.
    if (std::find(written.begin(), written.end(), &_path) != written.end()) {
        makePathRelativeToDatabasePath(*database);
        if (const EErrorCode onDrive = checkPathOnDrive(*database, *this, false); onDrive != Ok)
            return onDrive;
    }
    // Marked so that the merge leaves them as the operation set them.
    for (ValueBase* column : written)
        column->setHasChanged(true);
    if (const EErrorCode merged = takeStoredValuesOfUnchangedColumns(); merged != Ok)
        return merged;
    if (const EErrorCode stored = storeOnly(*connection, written); stored != Ok)
        return stored;
    // This copy now holds the stored row (and its own changes not stored).
    database->updateTrackCache(getUniversalId(), weak_from_this());
    if (notify)
        if (const std::shared_ptr<TrackChangeNotifier> notifier = database->getRecordContext())
            notifier->notifyTrackChangeObserversTrackChanged(*this, false);
    updateReferencedTracks(database);
    return Ok;
}

EErrorCode Track::saveChangedColumns(bool notify)
{
    std::vector<ValueBase*> changed;
    for (ValueBase* column : columns())
        if (column != &_id && column->hasChanged())
            changed.push_back(column);
    return changed.empty() ? Ok : saveOnly(changed, notify);
}

EErrorCode Track::storeOnly(DatabaseConnectionInterface& connection, const std::vector<ValueBase*>& written)
{
    std::vector<ValueBase*> plain;
    for (ValueBase* column : written)
        if (!column->isReference())
            plain.push_back(column);
    const EErrorCode stored = allOrNothing(connection, [&] {
        EErrorCode step = updateOnlyColumns(connection, plain, { &_id });
        for (ValueBase* column : written)
            if (step == Ok && column->isReference())
                step = column->saveReferencedValue(connection);
        return step;
    });
    if (stored != Ok) {
        // Still to be stored, with the next save.
        for (ValueBase* column : written)
            column->setHasChanged(true);
        return stored;
    }
    for (ValueBase* column : written)
        column->resetHasChanged();
    return Ok;
}

void Track::notifyTrackChanged(DatabaseConnectionInterface& connection)
{
    const std::shared_ptr<Database> database = connection.getDatabase();
    if (!database)
        return;
    _universalId = database->convertIdToUniversalId(_id.getValue());
    _database = database;
    if (const std::shared_ptr<TrackChangeNotifier> notifier = database->getRecordContext())
        notifier->notifyTrackChangeObserversTrackChanged(*this, false);
}

// ---------------------------------------------------------------------------
// Album art, paths and length

EErrorCode Track::retrieveAlbumartIdAndAddAlbumArtIfMissing(
    DatabaseConnectionInterface& connection, const std::string& hash, const Bytes& bytes, long long& id)
{
    id = AlbumArt::kInvalidAlbumArtId;
    const EErrorCode found = AlbumArt::findByHashReturnId(hash, connection, id);
    if (found == Ok)
        return Ok;
    if (found != NoMoreRows) {
        id = AlbumArt::kInvalidAlbumArtId;
        return found;
    }
    AlbumArt albumArt;
    albumArt._hash.setValue(hash);
    albumArt._albumArt.setValue(bytes);
    // A failed insert is reported: a track cannot refer to a missing row.
    const EErrorCode inserted = albumArt.save(connection);
    id = inserted == Ok ? albumArt._id.getValue() : AlbumArt::kInvalidAlbumArtId;
    return inserted;
}

EErrorCode Track::retrieveAlbumartIdAndAddAlbumArtIfMissing()
{
    std::shared_ptr<DatabaseConnectionInterface> connection;
    if (const EErrorCode found = ownMetaDataConnection(connection); found != Ok)
        return found;
    long long id = AlbumArt::kInvalidAlbumArtId;
    const EErrorCode result = retrieveAlbumartIdAndAddAlbumArtIfMissing(*connection, _albumArtHash, _albumArt, id);
    if (result == Ok)
        _idAlbumArt.setValue(id);
    return result;
}

void Track::makePathRelativeToDatabasePath(Database& database)
{
    _path.setValue(database.getPathAsStored(_path.getValue()).string());
    _directory.setValue(getAbsoluteFileDirectory(database));
}

std::string Track::getAbsoluteFilePath() const
{
    const std::shared_ptr<Database> database = _database.lock();
    return database ? getAbsoluteFilePath(*database) : _path.getValue();
}

std::string Track::getAbsoluteFilePath(const std::shared_ptr<Database>& database) const
{
    return database ? getAbsoluteFilePath(*database) : _path.getValue();
}

std::string Track::getAbsoluteFilePath(const Database& database) const
{
    // The referenced track's own file; references are never followed twice,
    // so a file with references in a circle cannot loop.
    if (_isExternalTrack.getValue()) {
        if (const std::shared_ptr<LibraryDirectory> libraries = database.getRecordContext())
            if (const std::shared_ptr<Track> referenced = getReferencedTrack(*libraries))
                if (const std::shared_ptr<Database> holder = referenced->_database.lock())
                    return referenced->storedFilePath(*holder);
    }
    return storedFilePath(database);
}

std::string Track::storedFilePath(const Database& database) const
{
    return absolutePathOfStoredPath(database, _path.getValue());
}

std::string_view Track::fileNameOfAbsoluteFilePath() const
{
    // storedFilePath() joins the stored path to its library's folder and
    // normalises it (absoluteOfStored, normalised): a last element that is a
    // name is kept as it is, so it ends the absolute path. Keep it so. A path
    // that climbs ("..") gives no name: climbing above a network host cuts
    // into the host's name, so the last element need not end the result.
    if (_isExternalTrack.getValue())
        return {};
    const std::string_view stored = _path.getValue();
    if (stored.substr(0, 3) == "../" || stored.find("/../") != std::string_view::npos)
        return {};
    const std::size_t slash = stored.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? stored : stored.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return {};
    return name;
}

namespace
{

// The absolute path of a file stored as `stored` in a library that stores
// absolute paths or not, whose relative ones start at `base`; `scratch`
// holds the joined path on the way.
std::string absoluteOfStored(
    bool storesAbsolute, const std::string& base, const std::string& stored, std::string& scratch)
{
    if (storesAbsolute || DatabaseConnectionSqlite::isNetworkPath(stored))
        return normalised(stored);
    // An absolute stored path stays what it is.
    join(base, stored, scratch);
    return normalised(scratch);
}

} // namespace

std::string Track::absolutePathOfStoredPath(const Database& database, const std::string& stored)
{
    std::string scratch;
    return absoluteOfStored(storesAbsolutePaths(database), database.getPathToDatabase(), stored, scratch);
}

namespace
{

// The WHERE clause of one statement of a file-state read: runs of at least
// kFileStateRangeRows consecutive ids as ranges, the other ids listed; at
// most kFileStatesPerStatement listed ids and kFileStateRangesPerStatement
// ranges. `next` moves on past the ids taken. Ids are sorted, each once, and
// are numbers, written into the statement as such.
constexpr std::size_t kFileStateRangeRows = 16;
constexpr std::size_t kFileStateRangesPerStatement = 32;

std::string fileStateCondition(const std::string& column, const std::vector<long long>& ids, std::size_t& next)
{
    std::string listed;
    std::string ranges;
    std::size_t listedCount = 0;
    std::size_t rangeCount = 0;
    while (next < ids.size() && listedCount < Track::kFileStatesPerStatement
        && rangeCount < kFileStateRangesPerStatement) {
        std::size_t end = next + 1;
        while (end < ids.size() && ids[end] == ids[end - 1] + 1)
            ++end;
        if (end - next >= kFileStateRangeRows) {
            ranges += (ranges.empty() ? "" : " OR ") + column + " BETWEEN " + std::to_string(ids[next]) + " AND "
                + std::to_string(ids[end - 1]);
            ++rangeCount;
            next = end;
            continue;
        }
        for (; next < end && listedCount < Track::kFileStatesPerStatement; ++next, ++listedCount)
            listed += (listed.empty() ? "" : ",") + std::to_string(ids[next]);
    }
    if (listed.empty())
        return ranges;
    const std::string in = column + " IN (" + listed + ")";
    return ranges.empty() ? in : ranges + " OR " + in;
}

} // namespace

EErrorCode Track::findFileStatesByIds(DatabaseConnectionInterface& connection, const Database& database,
    const std::vector<long long>& ids, bool withAvailability, std::vector<FileState>& out)
{
    // Only the columns asked for, with the availability row of each track
    // when asked.
    const std::string availability = withAvailability ? "(SELECT m." + MetaData::kColumnNameText + " FROM "
            + MetaData::kTableName + " m WHERE m." + MetaData::kColumnNameId + " = t." + kColumnNameId + " AND m."
            + MetaData::kColumnNameType + " = " + std::to_string(static_cast<int>(MetaDataIsFileAvailable)) + ")"
                                                      : "NULL";
    const std::string head = "SELECT t." + kColumnNameId + ", t." + kColumnNamePath + ", t." + kColumnNameTrackType
        + ", t." + kColumnNameIsExternalTrack + ", " + availability + " FROM " + kTableName + " t WHERE ";
    std::vector<long long> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    const bool storesAbsolute = storesAbsolutePaths(database);
    const std::string base = database.getPathToDatabase();
    for (std::size_t next = 0; next < sorted.size();) {
        const std::string query = head + fileStateCondition("t." + kColumnNameId, sorted, next);
        std::shared_ptr<StatementInterface> statement;
        const EErrorCode prepared = connection.prepareStatement(query, statement);
        if (prepared != Ok)
            return prepared;
        // A step that fails (busy, I/O, interrupted) ends the read with its
        // error, so the caller can fall back; only the normal end is Ok.
        EErrorCode stepped = Ok;
        std::string stored;
        std::string available;
        std::string whole;
        while ((stepped = statement->executeForNextResult()) == Ok) {
            FileState state;
            int type = 0;
            int external = 0;
            stored.clear();
            available.clear();
            if (statement->getResult(0, state.id) != Ok || statement->getResult(1, stored) != Ok)
                continue;
            (void)statement->getResult(2, type);
            (void)statement->getResult(3, external);
            if (withAvailability)
                (void)statement->getResult(4, available);
            state.trackType = type < 4 ? type : 0; // as Track::getTrackType reads it
            state.external = external != 0;
            state.available = !available.empty() && available != "0";
            state.absolutePath = absoluteOfStored(storesAbsolute, base, stored, whole);
            out.push_back(std::move(state));
        }
        if (stepped != NoMoreRows)
            return stepped;
    }
    return Ok;
}

std::string Track::getAbsoluteFileDirectory() const
{
    const std::shared_ptr<Database> database = _database.lock();
    return getAbsoluteFileDirectory(database);
}

std::string Track::getAbsoluteFileDirectory(const std::shared_ptr<Database>& database) const
{
    if (database)
        return getAbsoluteFileDirectory(*database);
    std::string directory = fs::path(_path.getValue()).lexically_normal().parent_path().string();
    std::replace(directory.begin(), directory.end(), '\\', '/');
    return directory;
}

std::string Track::getAbsoluteFileDirectory(const Database& database) const
{
    const std::string path = getAbsoluteFilePath(database);
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(0, slash);
}

void Track::setLength(int seconds)
{
    _length.setValue(seconds);
    updateLengthDerivedMembers();
}

void Track::updateLengthDerivedMembers()
{
    _lengthCalculated.setValue(getLengthCalculated());
    _lengthDisplayText.setValue(ulvoUtils::formatting::formatDurationAsStdString(_lengthCalculated.getValue()));
}

// ---------------------------------------------------------------------------
// Loading by id

EErrorCode Track::getHighestId(DatabaseConnectionInterface& connection, long long& id)
{
    id = 0;
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = connection.prepareStatement("SELECT MAX(" + kColumnNameId + ") FROM " + kTableName, statement);
    if (result != Ok)
        return result;
    result = statement->executeForNextResult();
    return result != Ok ? result : statement->getResult(0, id);
}

EErrorCode Track::findById(long long id, DatabaseConnectionInterface& connection, Track& track)
{
    const EErrorCode result = findByIdWithoutSettingDatabase(id, connection, track);
    if (result != Ok)
        return result;
    const std::shared_ptr<Database> database = connection.getDatabase();
    track._database = database;
    if (database
        && database->isOfDatabaseType(FilesystemDatabase | ITunesDatabase | TraktorDatabase | RekordBoxDatabase))
        if (const std::shared_ptr<LibraryDirectory> libraries = database->getRecordContext()) {
            track._drive.setValue(libraries->getDriveMountPoint(track.getAbsoluteFilePath()).string());
            track.resetChangedStatusOfAllTrackMembers();
        }
    return Ok;
}

EErrorCode Track::findByIdWithoutSettingDatabase(long long id, DatabaseConnectionInterface& connection, Track& track)
{
    track._id.setValue(id);
    return findBy(track._id, connection, track);
}

EErrorCode Track::findBy(const ValueBase& value, DatabaseConnectionInterface& connection, Track& track)
{
    return findBy(std::vector<const ValueBase*> { &value }, true, connection, track);
}

EErrorCode Track::findBy(const ValueBase& value, DatabaseConnectionInterface& connection, Pointers& tracks)
{
    return findBy(std::vector<const ValueBase*> { &value }, true, connection, tracks);
}

std::vector<long long> Track::getUniversalIds(ConstIterator first, ConstIterator last)
{
    std::vector<long long> ids;
    for (; first != last; ++first)
        ids.push_back((*first)->getUniversalId());
    return ids;
}

// ---------------------------------------------------------------------------
// Batches

EErrorCode Track::fixPathAndAlbumArt(
    DatabaseConnectionInterface& connection, Iterator first, Iterator last, bool newRows)
{
    if (first == last)
        return Ok;
    const std::shared_ptr<Database> database = connection.getDatabase();
    if (!database)
        return NoDatabase;
    // Many tracks of a batch share their art (or have none): each hash is
    // looked up once.
    std::map<std::string, long long> found;
    for (; first != last; ++first) {
        Track& track = **first;
        track.makePathRelativeToDatabasePath(*database);
        if (const EErrorCode onDrive = checkPathOnDrive(*database, track, newRows); onDrive != Ok)
            return onDrive;
        long long id = AlbumArt::kInvalidAlbumArtId;
        if (const auto known = found.find(track._albumArtHash); known != found.end()) {
            id = known->second;
        } else {
            const EErrorCode result
                = retrieveAlbumartIdAndAddAlbumArtIfMissing(connection, track._albumArtHash, track._albumArt, id);
            if (result != Ok)
                return result;
            if (id != AlbumArt::kInvalidAlbumArtId)
                found.emplace(track._albumArtHash, id);
        }
        track._idAlbumArt.setValue(id);
    }
    return Ok;
}

EErrorCode Track::insertMultiplePtr(DatabaseConnectionInterface& connection, Iterator first, Iterator last)
{
    return allOrNothing(connection, [&] {
        const EErrorCode fixed = fixPathAndAlbumArt(connection, first, last, true);
        return fixed != Ok ? fixed : insertMultiplePtrWithoutAlbumArtCheck(connection, first, last);
    });
}

EErrorCode Track::insertMultiplePtrWithoutAlbumArtCheck(
    DatabaseConnectionInterface& connection, Iterator first, Iterator last)
{
    fixRecursiveExternalReferences(first, last);
    std::vector<std::vector<bool>> marks;
    std::vector<bool> generated;
    for (Iterator it = first; it != last; ++it) {
        marks.push_back(changedMarks(**it));
        generated.push_back((*it)->_id.isNull());
    }
    const EErrorCode result = allOrNothing(connection, [&] {
        const EErrorCode inserted
            = MappingClass<Track>::insertMultiplePtr(connection, first, last, InsertConflict::UpdateExisting, false);
        return inserted != Ok ? inserted : saveCategoryRows(connection, first, last);
    });
    if (result != Ok) {
        // Nothing was kept: the tracks are as unsaved as before.
        std::size_t i = 0;
        for (Iterator it = first; it != last; ++it, ++i) {
            restoreChangedMarks(**it, marks[i]);
            if (generated[i])
                (*it)->_id.setNull();
        }
        return result;
    }
    const std::shared_ptr<Database> database = connection.getDatabase();
    if (database && database->getRecordContext()) {
        for (; first != last; ++first) {
            (*first)->_database = database;
            (*first)->_universalId = database->convertIdToUniversalId((*first)->_id.getValue());
        }
    }
    return Ok;
}

EErrorCode Track::updateMultiplePtr(DatabaseConnectionInterface& connection, Pointers& tracks)
{
    if (tracks.empty())
        return Ok;
    EErrorCode result = fixPathAndAlbumArt(connection, tracks.begin(), tracks.end(), false);
    if (result != Ok)
        return result;
    fixRecursiveExternalReferences(tracks.begin(), tracks.end());
    result = allOrNothing(
        connection, [&] { return updateMultiplePtrNoTransaction(connection, { &tracks.front()->_id }, tracks); });
    if (result != Ok)
        return result;
    std::vector<long long> rowIds;
    for (const auto& track : tracks) {
        rowIds.push_back(track->_id.getValue());
        for (ColumnAccessor accessor : columnList())
            accessor(*track).resetHasChanged();
    }
    // The library's search index reads the rows again.
    if (const std::shared_ptr<Database> database = connection.getDatabase())
        database->searchIndex().noteChangedRows(rowIds);
    return Ok;
}

EErrorCode Track::updateMultiplePtrOverStoredRows(Database& database, Pointers& tracks)
{
    if (tracks.empty())
        return Ok;
    WriteScope scope(database);
    if (scope.begun() != Ok)
        return scope.begun();
    const std::shared_ptr<DatabaseConnectionInterface> connection = database.getDatabaseConnectionMetaData();
    if (!connection)
        return NoMetaDataConnection;
    // Only the own columns are read back: the attributes not changed are not
    // written.
    RowParts parts;
    parts.albumArt = false;
    parts.packed = false;
    parts.texts.emplace();
    parts.integers.emplace();
    parts.dateTexts = false;
    std::vector<long long> ids;
    ids.reserve(tracks.size());
    for (const std::shared_ptr<Track>& track : tracks)
        ids.push_back(track->_id.getValue());
    Pointers stored;
    if (const EErrorCode read = findByIds(*connection, ids, parts, stored); read != Ok)
        return read;
    std::map<long long, const Track*> storedById;
    for (const std::shared_ptr<Track>& row : stored)
        storedById.emplace(row->_id.getValue(), row.get());
    std::vector<std::vector<bool>> marks;
    marks.reserve(tracks.size());
    for (const std::shared_ptr<Track>& track : tracks) {
        marks.push_back(changedMarks(*track));
        const auto found = storedById.find(track->_id.getValue());
        if (found == storedById.end())
            continue;
        const std::vector<ValueBase*> own = track->columns();
        const std::vector<const ValueBase*> from = std::as_const(*found->second).columns();
        for (std::size_t i = 0; i < own.size() && i < from.size(); ++i)
            if (!own[i]->isReference() && !own[i]->hasChanged())
                own[i]->copyValueFrom(*from[i]);
    }
    EErrorCode result = updateMultiplePtr(*connection, tracks);
    if (result == Ok)
        result = scope.commit();
    if (result != Ok)
        for (std::size_t i = 0; i < tracks.size(); ++i)
            restoreChangedMarks(*tracks[i], marks[i]);
    return result;
}

EErrorCode Track::updateMultiplePtrNoTransaction(
    DatabaseConnectionInterface& connection, const std::vector<const ValueBase*>& keyColumns, Pointers& tracks)
{
    if (tracks.empty())
        return Ok;
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = prepareUpdateByColumns(connection, keyColumns, statement);
    if (result != Ok)
        return result;
    {
        std::lock_guard<StatementInterface> lock(*statement);
        for (const auto& track : tracks) {
            result = statement->executeForNoResultWithValues(track->updateValues(keyColumns));
            if (result != Ok)
                return result;
        }
    }
    return saveCategoryRows(connection, tracks.begin(), tracks.end(), true);
}

// ---------------------------------------------------------------------------
// Removal and table-wide operations

EErrorCode Track::remove(DatabaseConnectionInterface& connection, const std::vector<long long>& ids)
{
    return allOrNothing(connection, [&] {
        // The attribute rows go first, one statement per table: far quicker
        // than the row-by-row cascade they would get from the track rows.
        const MetaData text;
        const MetaDataInteger integer;
        const Track scratch;
        EErrorCode removed = MappingClass<MetaData>::removeWhereIn(connection, text._id, ids);
        if (removed == Ok)
            removed = MappingClass<MetaDataInteger>::removeWhereIn(connection, integer._id, ids);
        if (removed == Ok)
            removed = removeWhereIn(connection, scratch._id, ids);
        return removed != Ok ? removed : AlbumArt::removeAllUnreferencedAlbumArt(connection);
    });
}

EErrorCode Track::removeAllStartingWithPath(const std::string& folder, DatabaseConnectionInterface& connection)
{
    if (folder.empty())
        return InvalidValue;
    const std::shared_ptr<Database> database = connection.getDatabase();
    const auto asStored = [&](const std::string& path) {
        std::string prefix = database ? database->getPathAsStored(path).string() : path;
        if (prefix.empty() || prefix.back() != '/')
            prefix += '/';
        return prefix;
    };
    // The exact prefix, and each other spelling of the folder under which no
    // folder exists (one under which a folder exists holds that folder's
    // tracks).
    std::vector<std::string> prefixes { asStored(folder) };
    const std::string absolute = database ? database->getAbsolutePath(folder) : folder;
    for (const std::string& spelling : ulvoUtils::path::alternativeSpellings(absolute)) {
        std::string prefix = asStored(spelling);
        if (!ulvoUtils::path::existsExactly(spelling)
            && std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end())
            prefixes.push_back(std::move(prefix));
    }
    // The rows whose path starts with a prefix, byte for byte: the range
    // [prefix, prefix with its closing "/" raised to "0").
    const std::string column = connection.getStringForColumnNameQuotingOpening() + kColumnNamePath
        + connection.getStringForColumnNameQuotingClosing();
    std::string query = "DELETE FROM " + kTableName + " WHERE ";
    std::vector<ColumnValue> values;
    for (const std::string& prefix : prefixes) {
        query += (values.empty() ? "(" : " OR (") + column + " >= ? AND " + column + " < ?)";
        values.emplace_back(prefix);
        values.emplace_back(prefix.substr(0, prefix.size() - 1) + "0");
    }
    return connection.executeQueryWithBindingsNoResult(query, values);
}

EErrorCode Track::isEmpty(DatabaseConnectionInterface& connection, bool& empty)
{
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared
        = detail::cachedStatement(connection, "empty", kStatementIsEmpty, "SELECT id FROM " + kTableName, statement);
    if (prepared != Ok)
        return prepared;
    std::lock_guard<StatementInterface> lock(*statement);
    const EErrorCode result = statement->executeForNextResult();
    empty = result != Ok;
    return result;
}

EErrorCode Track::setBpmAnalyzedIfEmpty(DatabaseConnectionInterface& connection)
{
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared = detail::cachedStatement(connection, kColumnNameBpmAnalyzed, kStatementBpmAnalyzed,
        "UPDATE " + kTableName + " SET " + kColumnNameBpmAnalyzed + " = " + kColumnNameBpm + " WHERE "
            + kColumnNameBpmAnalyzed + " IS NULL",
        statement);
    if (prepared != Ok)
        return prepared;
    std::lock_guard<StatementInterface> lock(*statement);
    return statement->executeForNoResult();
}

// ---------------------------------------------------------------------------
// Tag attributes

void Track::copyMetaDataFromTrack(const Track& source)
{
    if (source._universalId.load() == _universalId.load())
        return;
    const ValueBase* const kept[]
        = { &_id, &_path, &_isExternalTrack, &_uuidOfExternalDatabase, &_idTrackInExternalDatabase, &_idAlbumArt,
              &_hasMetaDataOfPackedTrackChanged, &_hasPerformanceDataOfPackedTrackChanged, &_isAnalyzed };
    for (ColumnAccessor accessor : columnList()) {
        ValueBase& target = accessor(*this);
        if (std::find(std::begin(kept), std::end(kept), &target) != std::end(kept))
            continue;
        const ColumnValue value = accessor(const_cast<Track&>(source)).getValueAsVariant();
        if (target.getValueAsVariant() != value) {
            target.setValueOfOwnKind(value);
            target.setHasChanged(true);
        }
    }
    if (source._albumArtHash == _albumArtHash)
        return;
    const std::shared_ptr<Database> database = _database.lock();
    const std::shared_ptr<DatabaseConnectionInterface> connection
        = database ? database->getDatabaseConnectionMetaData() : nullptr;
    if (!connection)
        return;
    long long id = AlbumArt::kInvalidAlbumArtId;
    const EErrorCode result
        = retrieveAlbumartIdAndAddAlbumArtIfMissing(*connection, source._albumArtHash, source._albumArt, id);
    if (result == Ok)
        _idAlbumArt.setValue(id);
    else
        std::cerr << "Failed to update album art. EErrorCode: " << static_cast<int>(result) << std::endl;
}

void Track::clearMetaData()
{
    for (MetaDataTextColumn* text :
        { static_cast<MetaDataTextColumn*>(&_title), static_cast<MetaDataTextColumn*>(&_artist),
            static_cast<MetaDataTextColumn*>(&_album), static_cast<MetaDataTextColumn*>(&_genre),
            static_cast<MetaDataTextColumn*>(&_comment), static_cast<MetaDataTextColumn*>(&_label),
            static_cast<MetaDataTextColumn*>(&_composer), static_cast<MetaDataTextColumn*>(&_remixer),
            static_cast<MetaDataTextColumn*>(&_fileExtension), &_albumArtUrl })
        text->setValue(std::string());
    _key.setValue(kInvalidKeyIndex);
    _rating.setValue(kDefaultRating);
    _zvx7000Compatibility.setValue(2);
    for (ValueBase* number : std::initializer_list<ValueBase*> { &_playOrder, &_length, &_bpm, &_year, &_bitrate })
        number->setNull();
    _fileBytes.setNull();
    updateLengthDerivedMembers();
}

EErrorCode Track::wasTrackFileCopied(bool& copied) const
{
    const std::shared_ptr<Database> database = _database.lock();
    if (!database) {
        copied = false;
        return DatabaseGone;
    }
    const std::shared_ptr<DatabaseConnectionInterface> connection = database->getDatabaseConnectionMetaData();
    if (!connection)
        return NoConnection;
    return CopiedTrack::existsEntryWithTrackId(*connection, _id.getValue(), copied);
}

// ---------------------------------------------------------------------------
// Observer reactions of registered copies

void Track::notifyTrackChanged(long long universalId, bool flag)
{
    if (universalId != _universalId)
        return;
    const std::shared_ptr<Database> database = _database.lock();
    const std::shared_ptr<LibraryDirectory> libraries = database ? database->getRecordContext() : nullptr;
    if (!libraries)
        return;
    if (const std::shared_ptr<Track> track = libraries->getTrackByUniversalId(universalId))
        notifyTrackChanged(*track, flag);
}

void Track::notifyTrackChanged(const Track& track, bool)
{
    if (&track != this && _universalId == track.getUniversalId())
        assignTrackDataToTrack(track, *this, true);
}

void Track::notifyTrackUniversalIdChanged(long long oldId, long long newId)
{
    if (oldId != _universalId)
        return;
    _universalId = newId;
    _valid = false;
}

void Track::notifyTracksRemoved(const std::vector<long long>& universalIds)
{
    if (std::find(universalIds.begin(), universalIds.end(), _universalId.load()) != universalIds.end())
        _valid = false;
}

void Track::notifyTrackMovedToLibrarian(long long, long long) { }

} // namespace librarian
