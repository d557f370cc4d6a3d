// Which tracks of one library match: complete tracks by column values, by
// path and file name, existence tests, id listings and the finders over the
// record mapping's conditions.
#include "librarian/casefoldingsql.h"
#include "librarian/database.h"
#include "librarian/database/recordcontext.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/multipledatabasequery.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/metadata.h"
#include "librarian/tracks/track.h"

#include "trackselect.h"

#include "ulvo/pathutils.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <unordered_map>

namespace librarian
{

namespace detail
{

namespace
{

// A reference column's category (0 for one that has no number).
int categoryOf(const ValueBase& column, bool warn)
{
    const ColumnValue held = column.getCategoryAsVariant();
    if (const int* number = std::get_if<int>(&held))
        return *number;
    if (warn)
        std::cerr << "Failed to retrieve category of reference of: " << column.getReferenceTableName() << "."
                  << column.getReferenceColumnName() << std::endl;
    return isBlank(held) ? -1 : 0;
}

// Whether the parts name the column: an attribute (a reference column of
// "MetaData" or "MetaDataInteger" with its category) or an own column.
bool wanted(const Track::RowParts& parts, const ValueBase& column)
{
    if (!column.isReference()) {
        const std::string& name = column.getColumnName();
        return !parts.columns || name == Track::kColumnNameId
            || std::find(parts.columns->begin(), parts.columns->end(), name) != parts.columns->end();
    }
    const std::string table = column.getReferenceTableName();
    if (table == MetaData::kTableName)
        return !parts.texts
            || std::find(parts.texts->begin(), parts.texts->end(), static_cast<MetaDataType>(categoryOf(column, false)))
            != parts.texts->end();
    if (table == MetaDataInteger::kTableName)
        return !parts.integers
            || std::find(parts.integers->begin(), parts.integers->end(),
                   static_cast<MetaDataIntegerType>(categoryOf(column, false)))
            != parts.integers->end();
    return true;
}

} // namespace

std::vector<ColumnValue> selectListValues(
    DatabaseConnectionInterface& connection, const Track::RowParts& parts, const std::string& devicePath)
{
    std::vector<ColumnValue> values;
    static const Track scratch;
    for (const ValueBase* column : scratch.columns()) {
        if (!wanted(parts, *column) || !parts.dateTexts)
            continue;
        if (column->isDateReference())
            values.emplace_back(connection.getDateFormatString());
        else if (column->isTimeReference())
            values.emplace_back(connection.getTimeFormatString());
    }
    values.emplace_back(devicePath);
    return values;
}

FullRow fullRow(DatabaseConnectionInterface& connection, const Track::RowParts& parts, const std::string& prefix)
{
    const Track scratch;
    FullRow row;
    std::string& select = row.columns;
    std::string joins;
    int k = 0;
    for (const ValueBase* column : scratch.columns()) {
        if (!wanted(parts, *column))
            continue;
        if (!column->isReference()) {
            select += "t." + column->getColumnName() + ", ";
            continue;
        }
        const int category = categoryOf(*column, true);
        const std::string alias = "r" + std::to_string(k++);
        row.aliases.emplace(std::make_pair(column->getReferenceTableName(), category), alias);
        const std::string value = alias + "." + column->getReferenceColumnNameValue();
        select += value + ", ";
        if ((column->isDateReference() || column->isTimeReference()) && !parts.dateTexts)
            select += "NULL, ";
        else if (column->isDateReference())
            select += connection.generateTransformationFromSizetToDateWithoutTimeStringQuery(value) + ", ";
        else if (column->isTimeReference())
            select += connection.generateTransformationFromSizetToDateWithTimeStringQuery(value) + ", ";
        joins += " LEFT JOIN " + prefix + column->getReferenceTableName() + " AS " + alias + " ON t."
            + column->getColumnName() + " = " + alias + "." + column->getReferenceColumnName() + " AND " + alias + "."
            + column->getReferenceColumnNameCategory() + " = " + std::to_string(category);
    }
    select += "aa." + AlbumArt::kColumnNameHash + ", "
        + (parts.albumArt ? "aa." + AlbumArt::kColumnNameAlbumArt : std::string("NULL")) + ", "
        + (parts.packed ? "(ct." + CopiedTrack::kColumnNameTrackId + " IS NOT NULL)" : std::string("0"))
        + " AS isPacked, ?";
    row.joins = " INNER JOIN " + prefix + AlbumArt::kTableName + " AS aa ON aa." + AlbumArt::kColumnNameId + " = t."
        + Track::kColumnNameAlbumArtId
        + (parts.packed ? " LEFT JOIN " + prefix + CopiedTrack::kTableName + " AS ct ON t." + Track::kColumnNameId
                    + " = ct." + CopiedTrack::kColumnNameTrackId
                        : std::string())
        + joins;
    return row;
}

RowReader::RowReader(const Track::RowParts& parts)
{
    static const Track scratch;
    for (const ValueBase* column : scratch.columns())
        _wanted.push_back(wanted(parts, *column));
}

EErrorCode RowReader::read(StatementInterface& statement, int first, Track& track) const
{
    int index = first;
    std::size_t position = 0;
    for (ValueBase* column : track.columns()) {
        if (position >= _wanted.size() || !_wanted[position++])
            continue;
        if (column->isDateReference() || column->isTimeReference()) {
            ColumnValue seconds;
            EErrorCode result = statement.getResult(Integer64, index++, seconds);
            if (result == Ok)
                result = column->setValueFromVariant(seconds);
            ColumnValue text;
            if (result == Ok)
                result = statement.getResult(column->getValueType(), index++, text);
            if (result == Ok)
                result = column->setTextFromVariant(text);
            if (result != Ok)
                return result;
            continue;
        }
        const EErrorCode result = statement.getResultAndWriteToValueBase(column->getValueType(), index++, *column);
        if (result != Ok)
            return result;
    }
    ColumnValue hash;
    ColumnValue bytes;
    EErrorCode result = statement.getResult(Text, index++, hash);
    if (result == Ok)
        result = statement.getResult(Blob, index++, bytes);
    if (result == Ok)
        result = statement.getResultAndWriteToValueBase(Boolean, index++, track._isPacked);
    if (result == Ok)
        result = statement.getResultAndWriteToValueBase(Text, index++, track._drive);
    if (result != Ok)
        return result;
    const std::string* hashText = std::get_if<std::string>(&hash);
    track.setAlbumArtHash(hashText ? *hashText : std::string());
    const Bytes* image = std::get_if<Bytes>(&bytes);
    track.setAlbumArt(image ? *image : Bytes());
    track.resetChangedStatusOfAllTrackMembers();
    return Ok;
}

} // namespace detail

namespace
{

constexpr auto kStatementFindBy = static_cast<DatabaseConnectionInterface::EStatementType>(24);
constexpr auto kStatementExistsPath = static_cast<DatabaseConnectionInterface::EStatementType>(71);

// Looks a path up in its stored form until `find` answers anything but
// TrackNotFound: spelled exactly as given first; only when no row has that,
// each other spelling (a library written on a system that spells the name
// otherwise). When files exist under both the given and the other spelling,
// they are two files, and that row belongs to the other one.
template <typename Find> EErrorCode findUnderSpellings(const std::string& path, const Database& database, Find find)
{
    const std::string stored = database.getPathAsStored(path).string();
    EErrorCode result = find(stored);
    // A stored form in plain ASCII has no other spelling (whatever the
    // library folder's name).
    if (result != TrackNotFound || ulvoUtils::path::alternativeSpellings(stored).empty())
        return result;
    const std::string absolute = database.getAbsolutePath(path);
    const bool givenFileExists = ulvoUtils::path::existsExactly(absolute);
    for (const std::string& spelling : ulvoUtils::path::alternativeSpellings(absolute)) {
        if (givenFileExists && ulvoUtils::path::existsExactly(spelling))
            continue;
        result = find(database.getPathAsStored(spelling).string());
        if (result != TrackNotFound)
            return result;
    }
    return TrackNotFound;
}

// The same for a file name alone, which names no file to check: exactly as
// given, then each other spelling.
template <typename Find> EErrorCode findUnderNameSpellings(const std::string& name, Find find)
{
    EErrorCode result = find(name);
    if (result != TrackNotFound)
        return result;
    for (const std::string& spelling : ulvoUtils::path::alternativeSpellings(name)) {
        result = find(spelling);
        if (result != TrackNotFound)
            return result;
    }
    return TrackNotFound;
}

// A text column of "Track" holding one value, for a full-row look-up.
Value<std::string> trackText(const std::string& column, const std::string& text)
{
    Value<std::string> value(Track::kTableName, column);
    value.setValue(text);
    return value;
}

// The full row's select up to its conditions.
std::string fullRowSelect(DatabaseConnectionInterface& connection, const Track::RowParts& parts)
{
    const detail::FullRow row = detail::fullRow(connection, parts, std::string());
    return "SELECT " + row.columns + " FROM " + Track::kTableName + " AS t" + row.joins;
}

std::string fullRowQuery(DatabaseConnectionInterface& connection, const std::vector<const ValueBase*>& values,
    bool exactMatch, EErrorCode& result)
{
    std::string select = fullRowSelect(connection, Track::RowParts());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const ValueBase& value = *values[i];
        if (value.isReference()) {
            result = ReferenceColumnNotSupported;
            return {};
        }
        select += i ? " OR " : " WHERE ";
        if (exactMatch || value.getValueType() != Text)
            select += "t." + value.getColumnName() + " = ?";
        else
            select += caseFoldedEquals("t." + value.getColumnName(), "?");
    }
    result = Ok;
    return select;
}

// Universal id, library and no self reference for a track just found.
void finishFoundTrack(Track& track, DatabaseConnectionInterface& connection)
{
    if (const std::shared_ptr<Database> database = connection.getDatabase())
        Track::finalizeTrack(track, database);
}

// The connection's library, the libraries it belongs to and its device.
EErrorCode placeOf(DatabaseConnectionInterface& connection, std::shared_ptr<Database>& database,
    std::shared_ptr<LibraryDirectory>& libraries, std::optional<LibraryDevice>& device)
{
    database = connection.getDatabase();
    if (!database)
        return NoDatabase;
    libraries = database->getRecordContext();
    if (!libraries)
        return NoLibrarian;
    device = libraries->getDeviceOfLibrary(*database);
    return device ? Ok : NoDevice;
}

} // namespace

// ---------------------------------------------------------------------------
// The full-row finder

EErrorCode Track::findBy(const std::vector<const ValueBase*>& values, bool exactMatch,
    DatabaseConnectionInterface& connection, Pointers& tracks)
{
    const std::shared_ptr<Database> database = connection.getDatabase();
    if (!database) {
        std::cerr << "Failed to retrieve database of database connection" << std::endl;
        return NoDatabase;
    }
    const std::shared_ptr<LibraryDirectory> libraries = database->getRecordContext();
    if (!libraries) {
        std::cerr << "Failed to retrieve Librarian of database" << std::endl;
        return NoLibrarian;
    }
    const std::optional<LibraryDevice> device = libraries->getDeviceOfLibrary(*database);
    if (!device) {
        std::cerr << "Unable to find device of database " << database->getPathToDatabase() << std::endl;
        return NoDevice;
    }

    std::string key = kTableName;
    for (const ValueBase* value : values)
        key += value->getTableName() + value->getColumnName();
    key += exactMatch ? "1" : "0";
    std::shared_ptr<StatementInterface> statement = connection.getStatementFor(key, kStatementFindBy);
    if (!statement) {
        EErrorCode built = Ok;
        const std::string query = fullRowQuery(connection, values, exactMatch, built);
        if (built != Ok)
            return built;
        const EErrorCode prepared = connection.prepareStatement(query, statement);
        if (prepared != Ok)
            return prepared;
        connection.setStatementFor(key, kStatementFindBy, statement);
    }

    std::lock_guard<StatementInterface> lock(*statement);
    std::vector<ColumnValue> bound = detail::selectListValues(connection, Track::RowParts(), device->path);
    for (const ValueBase* value : values)
        bound.push_back(value->getValueAsVariant());
    EErrorCode result = statement->bindValues(bound);
    const detail::RowReader reader { Track::RowParts() };
    while (result == Ok && (result = statement->executeForNextResult()) == Ok) {
        auto track = std::make_shared<Track>();
        result = reader.read(*statement, 0, *track);
        if (result == Ok)
            tracks.push_back(std::move(track));
    }
    return result == NoMoreRows ? Ok : result;
}

EErrorCode Track::findByIds(
    DatabaseConnectionInterface& connection, const std::vector<long long>& ids, const RowParts& parts, Pointers& tracks)
{
    std::shared_ptr<Database> database;
    std::shared_ptr<LibraryDirectory> libraries;
    std::optional<LibraryDevice> device;
    if (const EErrorCode placed = placeOf(connection, database, libraries, device); placed != Ok)
        return placed;
    const bool withDrive
        = database->isOfDatabaseType(FilesystemDatabase | ITunesDatabase | TraktorDatabase | RekordBoxDatabase);

    std::vector<long long> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    const std::string select = fullRowSelect(connection, parts) + " WHERE t." + kColumnNameId + " IN (";
    const std::vector<ColumnValue> bound = detail::selectListValues(connection, parts, device->path);
    const detail::RowReader reader(parts);
    for (std::size_t next = 0; next < sorted.size();) {
        // The ids are the library's own numbers, written into the statement.
        std::string query = select;
        const std::size_t end = std::min(sorted.size(), next + kTracksPerStatement);
        for (std::size_t i = next; i < end; ++i)
            query += (i == next ? "" : ",") + std::to_string(sorted[i]);
        query += ")";
        next = end;
        std::shared_ptr<StatementInterface> statement;
        EErrorCode result = connection.prepareStatement(query, statement);
        if (result == Ok)
            result = statement->bindValues(bound);
        while (result == Ok && (result = statement->executeForNextResult()) == Ok) {
            auto track = std::make_shared<Track>();
            result = reader.read(*statement, 0, *track);
            if (result != Ok)
                break;
            track->_database = database;
            if (withDrive) {
                track->_drive.setValue(libraries->getDriveMountPoint(track->getAbsoluteFilePath()).string());
                track->resetChangedStatusOfAllTrackMembers();
            }
            tracks.push_back(std::move(track));
        }
        if (result != NoMoreRows)
            return result;
    }
    return Ok;
}

EErrorCode Track::findBy(
    const std::vector<const ValueBase*>& values, bool exactMatch, DatabaseConnectionInterface& connection, Track& track)
{
    Pointers found;
    const EErrorCode result = findBy(values, exactMatch, connection, found);
    if (result != Ok)
        return result;
    if (found.empty())
        return TrackNotFound;
    assignTrackDataToTrack(*found.front(), track, false);
    // The track now equals the stored row.
    track.resetChangedStatusOfAllTrackMembers();
    return Ok;
}

EErrorCode Track::findByPath(const std::string& path, DatabaseConnectionInterface& connection, Track& track)
{
    const std::shared_ptr<Database> database = connection.getDatabase();
    if (!database)
        return NoDatabase;
    const EErrorCode result = findUnderSpellings(path, *database, [&](const std::string& stored) {
        const Value<std::string> value = trackText(kColumnNamePath, stored);
        return findBy({ &value }, true, connection, track);
    });
    if (result == Ok)
        finishFoundTrack(track, connection);
    return result;
}

EErrorCode Track::findByFilename(const std::string& filename, DatabaseConnectionInterface& connection, Track& track)
{
    track._filename.setValue(filename);
    const EErrorCode result = findUnderNameSpellings(filename, [&](const std::string& name) {
        const Value<std::string> value = trackText(kColumnNameFilename, name);
        return findBy({ &value }, true, connection, track);
    });
    if (result == Ok)
        finishFoundTrack(track, connection);
    return result;
}

EErrorCode Track::findAllByFilename(
    const std::string& filename, DatabaseConnectionInterface& connection, Pointers& tracks)
{
    const std::size_t before = tracks.size();
    const EErrorCode result = findUnderNameSpellings(filename, [&](const std::string& name) {
        const Value<std::string> value = trackText(kColumnNameFilename, name);
        const EErrorCode found = findBy({ &value }, true, connection, tracks);
        return found == Ok && tracks.size() == before ? TrackNotFound : found;
    });
    if (result != Ok && result != TrackNotFound)
        return result;
    for (std::size_t i = before; i < tracks.size(); ++i)
        finishFoundTrack(*tracks[i], connection);
    return Ok;
}

namespace
{

// Rows whose text column is one of the values, read in batches of
// kTracksPerStatement values; `onRow` gets each row read.
EErrorCode findByTexts(DatabaseConnectionInterface& connection, const std::string& column,
    const std::vector<std::string>& values, const std::function<void(std::shared_ptr<Track>)>& onRow)
{
    std::shared_ptr<Database> database;
    std::shared_ptr<LibraryDirectory> libraries;
    std::optional<LibraryDevice> device;
    if (const EErrorCode placed = placeOf(connection, database, libraries, device); placed != Ok)
        return placed;
    const std::string select = fullRowSelect(connection, Track::RowParts()) + " WHERE t." + column + " IN (";
    const detail::RowReader reader { Track::RowParts() };
    for (std::size_t next = 0; next < values.size();) {
        const std::size_t end = std::min(values.size(), next + Track::kTracksPerStatement);
        std::string query = select;
        std::vector<ColumnValue> bound = detail::selectListValues(connection, Track::RowParts(), device->path);
        for (std::size_t i = next; i < end; ++i) {
            query += i == next ? "?" : ",?";
            bound.emplace_back(values[i]);
        }
        query += ")";
        next = end;
        std::shared_ptr<StatementInterface> statement;
        EErrorCode result = connection.prepareStatement(query, statement);
        if (result == Ok && !statement)
            result = NoStatement;
        if (result == Ok)
            result = statement->bindValues(bound);
        while (result == Ok && (result = statement->executeForNextResult()) == Ok) {
            auto track = std::make_shared<Track>();
            result = reader.read(*statement, 0, *track);
            if (result == Ok)
                onRow(std::move(track));
        }
        if (result != NoMoreRows)
            return result;
    }
    return Ok;
}

// A record of its own for each caller, as findBy hands one out.
std::shared_ptr<Track> foundCopy(const Track& row, DatabaseConnectionInterface& connection)
{
    auto track = std::make_shared<Track>();
    Track::assignTrackDataToTrack(row, *track, false);
    track->resetChangedStatusOfAllTrackMembers();
    finishFoundTrack(*track, connection);
    return track;
}

} // namespace

EErrorCode Track::findByStoredPaths(
    DatabaseConnectionInterface& connection, const std::vector<std::string>& stored, Pointers& tracks)
{
    std::unordered_map<std::string, std::shared_ptr<Track>> first;
    const EErrorCode result = findByTexts(connection, kColumnNamePath, stored, [&](std::shared_ptr<Track> row) {
        const std::string path = row->_path.getValue();
        first.emplace(path, std::move(row));
    });
    if (result != Ok)
        return result;
    tracks.assign(stored.size(), nullptr);
    for (std::size_t i = 0; i < stored.size(); ++i)
        if (const auto found = first.find(stored[i]); found != first.end())
            tracks[i] = foundCopy(*found->second, connection);
    return Ok;
}

EErrorCode Track::findAllByFilenames(
    DatabaseConnectionInterface& connection, const std::vector<std::string>& filenames, std::vector<Pointers>& tracks)
{
    std::unordered_map<std::string, Pointers> rows;
    const EErrorCode result = findByTexts(connection, kColumnNameFilename, filenames, [&](std::shared_ptr<Track> row) {
        const std::string name = row->_filename.getValue();
        rows[name].push_back(std::move(row));
    });
    if (result != Ok)
        return result;
    tracks.assign(filenames.size(), {});
    for (std::size_t i = 0; i < filenames.size(); ++i)
        if (const auto found = rows.find(filenames[i]); found != rows.end())
            for (const auto& row : found->second)
                tracks[i].push_back(foundCopy(*row, connection));
    return Ok;
}

EErrorCode Track::existsEntryWithPath(const std::string& path, DatabaseConnectionInterface& connection, bool& exists)
{
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared = detail::cachedStatement(connection, kColumnNamePath, kStatementExistsPath,
        "SELECT EXISTS(SELECT 1 FROM " + kTableName + " WHERE " + kColumnNamePath + " = ?) AS entryExists", statement);
    if (prepared != Ok)
        return prepared;
    const auto existsStored = [&](const std::string& stored) {
        std::lock_guard<StatementInterface> lock(*statement);
        EErrorCode result = statement->bindValues({ ColumnValue(stored) });
        if (result == Ok)
            result = statement->executeForNextResult();
        bool found = false;
        // A NULL leaves `found` as it was, another kind makes it false.
        if (result == Ok)
            result = statement->getResult(0, found);
        return result == Ok && !found ? TrackNotFound : result;
    };
    const std::shared_ptr<Database> database = connection.getDatabase();
    EErrorCode result = TrackNotFound;
    if (database)
        result = findUnderSpellings(path, *database, existsStored);
    else if (!std::filesystem::path(path).has_root_directory())
        // Without its library only a stored path can be looked up.
        result = existsStored(path);
    exists = result == Ok;
    return result == TrackNotFound ? Ok : result;
}

// ---------------------------------------------------------------------------
// Id listings

EErrorCode Track::findAllGetIds(DatabaseConnectionInterface& connection, std::vector<long long>& ids)
{
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode result = connection.prepareStatement("SELECT " + kColumnNameId + " FROM " + kTableName, statement);
    if (result != Ok)
        return result;
    // A step that fails is the error, never the end of a shorter list.
    return appendFirstColumn(*statement, ids);
}

EErrorCode Track::findAllGetUniversalIds(MultipleDatabaseConnectionInterface& connection, std::vector<long long>& ids)
{
    for (std::size_t group = 0; group < connection.getNumberOfGroups(); ++group) {
        std::string query;
        for (std::size_t index = 0; index < connection.getNumberOfDatabases(); ++index) {
            if (connection.getGroupOfDatabase(index) != group)
                continue;
            query += (query.empty() ? "SELECT " : " UNION SELECT ") + kColumnNameId + ", " + std::to_string(index)
                + " AS SourceDatabase FROM "
                + MultipleDatabaseQuery::tablePrefix(connection.getDatabaseAliasForDatabase(index)) + kTableName;
        }
        if (query.empty())
            continue;
        std::shared_ptr<StatementInterface> statement;
        EErrorCode result = connection.prepareStatementForGroup(group, query, statement);
        if (result != Ok)
            return result;
        while (statement->executeForNextResult() == Ok) {
            long long id = 0;
            result = statement->getResult(0, id);
            if (result != Ok)
                return result;
            int index = -1;
            long long universalId = Database::kInvalidTrackId;
            if (statement->getResult(1, index) == Ok && index >= 0)
                if (const auto attached = connection.getDatabaseConnectionInterface(static_cast<std::size_t>(index)))
                    if (const std::shared_ptr<Database> database = attached->getDatabase())
                        universalId = database->convertIdToUniversalId(id);
            ids.push_back(universalId);
        }
    }
    return Ok;
}

// ---------------------------------------------------------------------------
// Finders over conditions

EErrorCode Track::findModifiedTracks(DatabaseConnectionInterface& connection, TrackCollection& collection)
{
    // Only the ids are needed: no track record is built (a drive can hold
    // tens of thousands of marked copies). A track comes once per mark set.
    const std::string query = "SELECT t." + kColumnNameId + " FROM " + kTableName + " AS t INNER JOIN "
        + MetaDataInteger::kTableName + " AS m ON m.id = t." + kColumnNameId + " WHERE m.type IN ("
        + std::to_string(MetaDataIntegerHasMetaDataOfPackedTrackChanged) + ", "
        + std::to_string(MetaDataIntegerHasPerformanceDataOfPackedTrackChanged) + ") AND m.value = 1 ORDER BY t."
        + kColumnNameId + ", m.type";
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = connection.prepareStatement(query, statement);
    if (result != Ok)
        return result;
    std::vector<long long> rowIds;
    while ((result = statement->executeForNextResult()) == Ok) {
        long long id = 0;
        result = statement->getResult(0, id);
        if (result != Ok)
            return result;
        rowIds.push_back(id);
    }
    if (result != NoMoreRows)
        return result;
    if (const std::shared_ptr<Database> database = connection.getDatabase()) {
        std::vector<long long> ids;
        ids.reserve(rowIds.size());
        for (const long long id : rowIds)
            ids.push_back(database->convertIdToUniversalId(id));
        return collection.setData(std::move(ids), DatabaseInterruptor());
    }
    return Ok;
}

EErrorCode Track::createStatementToFindAllTracksImportedFromRekordbox(DatabaseConnectionInterface& connection,
    int counter, std::shared_ptr<StatementInterface>& statement, std::unique_lock<StatementInterface>& lock)
{
    const Track probe;
    const std::vector<ColumnCondition> conditions
        = { { &probe._pdbImportKey, ComparisonNotEqual, counter }, { &probe._pdbImportKey, ComparisonNotEqual, 0 } };
    const EErrorCode prepared = prepareFindAllWhere(connection, conditions, CombineAnd, {}, statement);
    if (prepared != Ok)
        return prepared;
    lock = std::unique_lock<StatementInterface>(*statement);
    return bindConditions(*statement, conditions);
}

EErrorCode Track::findTrackOfExternalDatabaseByIdAndUuidAndReturnId(
    long long id, const std::string& uuid, DatabaseConnectionInterface& connection, long long& trackId)
{
    const Track probe;
    Pointers found;
    const EErrorCode result = findAllWhere(connection,
        { { &probe._idTrackInExternalDatabase, ComparisonEqual, id },
            { &probe._uuidOfExternalDatabase, ComparisonEqual, uuid } },
        CombineAnd, {}, found);
    trackId = result == Ok && !found.empty() ? found.front()->_id.getValue() : Database::kInvalidTrackId;
    return result;
}

EErrorCode Track::findAllExternalTracksContainingUuidAndTrackIdReturnUniversalIds(
    DatabaseConnectionInterface& connection, const std::string& uuid, long long trackId,
    std::vector<long long>& universalIds)
{
    const Track probe;
    Pointers found;
    const EErrorCode result = findAllWhere(connection,
        { { &probe._isExternalTrack, ComparisonEqual, true },
            { &probe._idTrackInExternalDatabase, ComparisonEqual, trackId },
            { &probe._uuidOfExternalDatabase, ComparisonEqual, uuid } },
        CombineAnd, {}, found);
    if (const std::shared_ptr<Database> database = connection.getDatabase())
        for (const auto& track : found)
            universalIds.push_back(database->convertIdToUniversalId(track->_id.getValue()));
    return result;
}

EErrorCode Track::findAllUnanalayzed(DatabaseConnectionInterface& connection, Pointers& tracks)
{
    const Track probe;
    const std::size_t before = tracks.size();
    const EErrorCode result
        = findAllWhere(connection, { { &probe._isAnalyzed, ComparisonEqual, false } }, CombineAnd, {}, tracks);
    if (const std::shared_ptr<Database> database = connection.getDatabase())
        for (std::size_t i = before; i < tracks.size(); ++i)
            tracks[i]->_database = database;
    return result;
}

EErrorCode Track::findAllWithoutAlbumArt(DatabaseConnectionInterface& connection, Pointers& tracks)
{
    const std::shared_ptr<Database> database = connection.getDatabase();
    if (!database)
        return NoDatabase;
    // Tracks without art share the row of the empty image.
    long long noArt = AlbumArt::kInvalidAlbumArtId;
    EErrorCode result = AlbumArt::findByHashReturnId(std::string(), connection, noArt);
    if (result == NoMoreRows)
        return Ok;
    if (result != Ok)
        return result;
    const Track probe;
    const std::size_t before = tracks.size();
    result = findAllWhere(connection, { { &probe._idAlbumArt, ComparisonEqual, noArt } }, CombineAnd, {}, tracks);
    for (std::size_t i = before; i < tracks.size(); ++i)
        tracks[i]->_database = database;
    return result;
}

} // namespace librarian
