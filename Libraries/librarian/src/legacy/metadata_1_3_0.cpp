// The attribute tables of schema 1.3.0: their columns, inserts and reads
// through the record template, removal by ids or type, the availability
// rows and the path attributes of the local tracks.
#include "librarian/legacy/metadata_1_3_0.h"

#include "librarian/database.h"
#include "librarian/legacy/copiedtracks.h"
#include "librarian/tracks/track.h"

#include "legacysql.h"

#include <algorithm>
#include <iostream>

namespace librarian
{

const std::string MetaData1_3_0::kTableName = "MetaData";
const std::string MetaData1_3_0::kColumnNameId = "id";
const std::string MetaData1_3_0::kColumnNameType = "type";
const std::string MetaData1_3_0::kColumnNameText = "text";
const std::string MetaDataInteger1_3_0::kTableName = "MetaDataInteger";
const std::string MetaDataInteger1_3_0::kColumnNameId = "id";
const std::string MetaDataInteger1_3_0::kColumnNameType = "type";
const std::string MetaDataInteger1_3_0::kColumnNameValue = "value";

namespace
{

// "DELETE FROM table WHERE column IN (...)" with the values written into
// the text (they are numbers only), at most `perStatement` a statement; one
// statement with "IN ()" for no values. dataWasRemoved once something ran.
template <typename Integer>
EErrorCode removeInChunks(DatabaseConnectionInterface& connection, const ValueBase& column,
    const std::vector<Integer>& values, std::size_t perStatement)
{
    const std::string start = "DELETE FROM " + column.getTableName() + " WHERE " + column.getColumnName() + " IN (";
    bool removed = false;
    EErrorCode result = Ok;
    std::size_t first = 0;
    do {
        const std::size_t last = std::min(values.size(), first + perStatement);
        std::string query = start;
        for (std::size_t i = first; i < last; ++i)
            query += (i > first ? ", " : "") + std::to_string(values[i]);
        query += ")";
        std::shared_ptr<StatementInterface> statement;
        result = legacysql::prepareOnce(connection, query, statement);
        if (result == Ok)
            result = statement->executeForNoResult();
        if (result != Ok)
            break;
        removed = true;
        first = last;
    } while (first < values.size());
    if (removed)
        connection.dataWasRemoved();
    return result;
}

template <typename Record>
EErrorCode findAllRecords(DatabaseConnectionInterface& connection, std::vector<std::shared_ptr<Record>>& out)
{
    return legacysql::caught([&] { return Record::findAllWhere(connection, {}, CombineAnd, {}, out); });
}

} // namespace

MetaData1_3_0::MetaData1_3_0()
    : _id(staticNames<&kTableName, &kColumnNameId>, staticNames<&Track::kTableName, &Track::kColumnNameId>, Cascade,
        NoAction, true)
    , _type(staticNames<&kTableName, &kColumnNameType>, true, false, true, false)
    , _text(staticNames<&kTableName, &kColumnNameText>, true, false)
{
}

MetaData1_3_0::MetaData1_3_0(const MetaData1_3_0& other)
    : MetaData1_3_0()
{
    *this = other;
}

MetaData1_3_0& MetaData1_3_0::operator=(const MetaData1_3_0& other)
{
    if (this == &other)
        return *this;
    _id.copyFrom(other._id);
    _type.copyFrom(other._type);
    _text.copyFrom(other._text);
    return *this;
}

std::vector<MetaData1_3_0::ColumnAccessor> MetaData1_3_0::initOffsets()
{
    return { &column<&MetaData1_3_0::_id>, &column<&MetaData1_3_0::_type>, &column<&MetaData1_3_0::_text> };
}

std::vector<MetaData1_3_0::ColumnAccessor> initOffsetsMetaData1_3_0()
{
    return MetaData1_3_0::initOffsets();
}

EErrorCode MetaData1_3_0::save(DatabaseConnectionInterface& connection)
{
    return legacysql::caught([&] { return insertRecord(connection); });
}

EErrorCode MetaData1_3_0::checkAndCreateData(
    DatabaseConnectionInterface& connection, const Database& database, const std::atomic<bool>& stop)
{
    std::vector<long long> ids;
    EErrorCode result = legacysql::caught([&] { return Track::findAllGetIds(connection, ids); });
    if (result != Ok)
        return result;
    EErrorCode first = Ok;
    for (const long long id : ids) {
        if (stop.load())
            break;
        Track track;
        result = legacysql::caught([&] { return Track::findByIdWithoutSettingDatabase(id, connection, track); });
        if (result == Ok && !track._isExternalTrack.getValue()) {
            track._directory.setValue(track.getAbsoluteFileDirectory(database));
            result = legacysql::caught([&] { return track._directory.saveReferencedValue(connection); });
            if (result != Ok)
                std::cerr << "failed to create updated path of song (error code: " << static_cast<int>(result) << ")"
                          << std::endl;
        }
        if (first == Ok)
            first = result;
    }
    return first;
}

EErrorCode MetaData1_3_0::remove(DatabaseConnectionInterface& connection, const std::vector<long long>& ids)
{
    const MetaData1_3_0 scratch;
    return removeInChunks(connection, scratch._id, ids, kNumberOfIdsToRemoveAtOnce);
}

EErrorCode MetaData1_3_0::removeAllOfType(DatabaseConnectionInterface& connection, MetaDataType type)
{
    const MetaData1_3_0 scratch;
    return removeInChunks(connection, scratch._type, std::vector<int> { static_cast<int>(type) }, 1);
}

EErrorCode MetaData1_3_0::updateAvailablibilityStateOfTracksUniversalIds(
    DatabaseConnectionInterface& connection, const std::vector<long long>& universalIds, bool available)
{
    const std::shared_ptr<Database> database = connection.getDatabase();
    if (!database)
        return NoDatabase;
    // Row ids come from the database's own map: numbers only.
    std::string ids;
    for (const long long universalId : universalIds)
        if (database->containsUniversalId(universalId))
            ids += (ids.empty() ? "" : ", ") + std::to_string(database->convertUniversalIdToId(universalId));
    if (ids.empty())
        return Ok;
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared = legacysql::prepareOnce(connection,
        "UPDATE " + kTableName + " SET " + kColumnNameText + " = ? WHERE " + kColumnNameType + " = "
            + std::to_string(static_cast<int>(MetaDataIsFileAvailable)) + " AND " + kColumnNameId + " IN (" + ids + ")",
        statement);
    if (prepared != Ok)
        return prepared;
    const EErrorCode bound = statement->bindValues({ available });
    if (bound != Ok)
        return bound;
    return statement->executeForNoResult();
}

EErrorCode MetaData1_3_0::findAll(DatabaseConnectionInterface& connection, std::vector<Pointer>& out)
{
    return findAllRecords(connection, out);
}

MetaDataInteger1_3_0::MetaDataInteger1_3_0()
    : _id(staticNames<&kTableName, &kColumnNameId>, staticNames<&Track::kTableName, &Track::kColumnNameId>, Cascade,
        NoAction, true)
    , _type(staticNames<&kTableName, &kColumnNameType>, true, false, true, false)
    , _value(staticNames<&kTableName, &kColumnNameValue>, true, false)
{
}

MetaDataInteger1_3_0::MetaDataInteger1_3_0(const MetaDataInteger1_3_0& other)
    : MetaDataInteger1_3_0()
{
    *this = other;
}

MetaDataInteger1_3_0& MetaDataInteger1_3_0::operator=(const MetaDataInteger1_3_0& other)
{
    if (this == &other)
        return *this;
    _id.copyFrom(other._id);
    _type.copyFrom(other._type);
    _value.copyFrom(other._value);
    return *this;
}

std::vector<MetaDataInteger1_3_0::ColumnAccessor> MetaDataInteger1_3_0::initOffsets()
{
    return { &column<&MetaDataInteger1_3_0::_id>, &column<&MetaDataInteger1_3_0::_type>,
        &column<&MetaDataInteger1_3_0::_value> };
}

std::vector<MetaDataInteger1_3_0::ColumnAccessor> initOffsetsMetaDataInteger1_3_0()
{
    return MetaDataInteger1_3_0::initOffsets();
}

EErrorCode MetaDataInteger1_3_0::save(DatabaseConnectionInterface& connection)
{
    return legacysql::caught([&] { return insertRecord(connection); });
}

EErrorCode MetaDataInteger1_3_0::remove(DatabaseConnectionInterface& connection, const std::vector<long long>& ids)
{
    const MetaDataInteger1_3_0 scratch;
    return removeInChunks(connection, scratch._id, ids, kNumberOfIdsToRemoveAtOnce);
}

EErrorCode MetaDataInteger1_3_0::removeAllOfType(DatabaseConnectionInterface& connection, MetaDataIntegerType type)
{
    const MetaDataInteger1_3_0 scratch;
    return removeInChunks(connection, scratch._type, std::vector<int> { static_cast<int>(type) }, 1);
}

EErrorCode MetaDataInteger1_3_0::findAll(DatabaseConnectionInterface& connection, std::vector<Pointer>& out)
{
    return findAllRecords(connection, out);
}

EErrorCode createMetaDataTablesOfSchema1_3_0(DatabaseConnectionInterface& connection)
{
    const EErrorCode created
        = legacysql::caught([&] { return createTableOfRecordUnlessPresent<MetaData1_3_0>(connection); });
    if (created != Ok)
        return created;
    return legacysql::caught([&] { return createTableOfRecordUnlessPresent<MetaDataInteger1_3_0>(connection); });
}

} // namespace librarian
