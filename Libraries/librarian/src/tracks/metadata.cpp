#include "librarian/tracks/metadata.h"

#include "librarian/database.h"
#include "librarian/tracks/track.h"

namespace librarian
{

const std::string MetaData::kTableName = "MetaData";
const std::string MetaData::kColumnNameId = "id";
const std::string MetaData::kColumnNameType = "type";
const std::string MetaData::kColumnNameText = "text";
const ReferenceNames MetaData::kReferenceNames
    = { &MetaData::kTableName, &MetaData::kColumnNameId, &MetaData::kColumnNameType, &MetaData::kColumnNameText };

const std::string MetaDataInteger::kTableName = "MetaDataInteger";
const std::string MetaDataInteger::kColumnNameId = "id";
const std::string MetaDataInteger::kColumnNameType = "type";
const std::string MetaDataInteger::kColumnNameValue = "value";
const ReferenceNames MetaDataInteger::kReferenceNames = { &MetaDataInteger::kTableName, &MetaDataInteger::kColumnNameId,
    &MetaDataInteger::kColumnNameType, &MetaDataInteger::kColumnNameValue };

namespace
{

constexpr auto kStatementUniqueValues = static_cast<DatabaseConnectionInterface::EStatementType>(64);

// The distinct values of one category of an attribute table, sorted.
template <typename Record>
EErrorCode uniqueValues(
    DatabaseConnectionInterface& connection, const ColumnValue& type, EOrder order, std::vector<ColumnValue>& out)
{
    const int* category = std::get_if<int>(&type);
    if (!category)
        return isBlank(type) ? NullValue : WrongValueType;
    static const Record scratch;
    const ValueBase& value = *scratch.columns().back();
    const std::string& valueColumn = value.getColumnName();
    const std::string& typeColumn = scratch._type.getColumnName();
    const std::string key = Record::kTableName + "_" + valueColumn + "_" + typeColumn + "_" + std::to_string(*category)
        + "_" + std::to_string(static_cast<int>(order));
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared = detail::cachedStatement(connection, key, kStatementUniqueValues,
        "SELECT DISTINCT " + valueColumn + " FROM " + Record::kTableName + " WHERE " + typeColumn + " = ? ORDER BY "
            + valueColumn + (order != OrderAscending ? " DESC" : " ASC"),
        statement);
    if (prepared != Ok)
        return prepared;
    if (!connection.getDatabase())
        return NoDatabase;
    std::lock_guard<StatementInterface> lock(*statement);
    EErrorCode result = statement->bindValue(*category, 1);
    while (result == Ok && (result = statement->executeForNextResult()) == Ok) {
        ColumnValue read;
        result = statement->getResult(value.getValueType(), 0, read);
        if (result == Ok)
            out.push_back(std::move(read));
    }
    return result == NoMoreRows ? Ok : result;
}

template <typename Record> EErrorCode updateRow(Record& record, DatabaseConnectionInterface& connection)
{
    return record.updateByColumns(connection, { &record._id, &record._type });
}

template <typename Record>
EErrorCode findAllRows(DatabaseConnectionInterface& connection, std::vector<std::shared_ptr<Record>>& out)
{
    return Record::findAllWhere(connection, {}, CombineAnd, {}, out);
}

} // namespace

MetaData::MetaData()
    : _id(kTableName, kColumnNameId, Track::kTableName, Track::kColumnNameId, Cascade, NoAction, true)
    , _type(kTableName, kColumnNameType, true, false, true, false)
    , _text(kTableName, kColumnNameText, true, false)
{
}

std::vector<MetaData::ColumnAccessor> MetaData::initOffsets()
{
    return { &column<&MetaData::_id>, &column<&MetaData::_type>, &column<&MetaData::_text> };
}

EErrorCode MetaData::remove(DatabaseConnectionInterface& connection, const std::vector<long long>& ids)
{
    const MetaData scratch;
    return removeWhereIn(connection, scratch._id, ids);
}

EErrorCode MetaData::removeAllOfType(DatabaseConnectionInterface& connection, MetaDataType type)
{
    const MetaData scratch;
    return removeWhereIn(connection, scratch._type, std::vector<int> { static_cast<int>(type) });
}

EErrorCode MetaData::updateAvailablibilityStateOfTracksUniversalIds(
    DatabaseConnectionInterface& connection, const std::vector<long long>& universalIds, bool available)
{
    const std::shared_ptr<Database> database = connection.getDatabase();
    if (!database)
        return NoDatabase;
    // Row ids come from the database's own map, so they are numbers only.
    std::string ids;
    for (const long long rowId : database->convertUniversalIdsToTrackIds(universalIds))
        ids += (ids.empty() ? "" : ", ") + std::to_string(rowId);
    if (ids.empty())
        return Ok;
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared = connection.prepareStatement("UPDATE " + kTableName + " SET " + kColumnNameText
            + " = ? WHERE " + kColumnNameType + " = " + std::to_string(static_cast<int>(MetaDataIsFileAvailable))
            + " AND " + kColumnNameId + " IN (" + ids + ")",
        statement);
    if (prepared != Ok)
        return prepared;
    const EErrorCode bound = statement->bindValues({ available });
    if (bound != Ok)
        return bound;
    return statement->executeForNoResult();
}

EErrorCode MetaData::findAll(DatabaseConnectionInterface& connection, std::vector<std::shared_ptr<MetaData>>& out)
{
    return findAllRows(connection, out);
}

EErrorCode MetaData::findAllUnanalyzed(DatabaseConnectionInterface& connection, std::vector<long long>& ids)
{
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = connection.prepareStatement("SELECT " + kColumnNameId + " FROM " + kTableName + " WHERE "
            + kColumnNameType + " = ? AND (" + kColumnNameText + " = 0 OR " + kColumnNameText + " is NULL)",
        statement);
    if (result != Ok)
        return result == NoMoreRows ? Ok : result;
    result = statement->bindValue(static_cast<long long>(MetaDataIsAnalyzed), 1);
    while (result == Ok && (result = statement->executeForNextResult()) == Ok) {
        long long id = 0;
        result = statement->getResult(0, id);
        if (result == Ok)
            ids.push_back(id);
    }
    return result == NoMoreRows ? Ok : result;
}

EErrorCode MetaData::getUniqueValues(
    DatabaseConnectionInterface& connection, const ColumnValue& type, EOrder order, std::vector<ColumnValue>& out)
{
    return uniqueValues<MetaData>(connection, type, order, out);
}

EErrorCode MetaData::update(DatabaseConnectionInterface& connection)
{
    return updateRow(*this, connection);
}

MetaDataInteger::MetaDataInteger()
    : _id(kTableName, kColumnNameId, Track::kTableName, Track::kColumnNameId, Cascade, NoAction, true)
    , _type(kTableName, kColumnNameType, true, false, true, false)
    , _value(kTableName, kColumnNameValue, true, false)
{
}

std::vector<MetaDataInteger::ColumnAccessor> MetaDataInteger::initOffsets()
{
    return { &column<&MetaDataInteger::_id>, &column<&MetaDataInteger::_type>, &column<&MetaDataInteger::_value> };
}

EErrorCode MetaDataInteger::remove(DatabaseConnectionInterface& connection, const std::vector<long long>& ids)
{
    const MetaDataInteger scratch;
    return removeWhereIn(connection, scratch._id, ids);
}

EErrorCode MetaDataInteger::removeAllOfType(DatabaseConnectionInterface& connection, MetaDataIntegerType type)
{
    const MetaDataInteger scratch;
    return removeWhereIn(connection, scratch._type, std::vector<int> { static_cast<int>(type) });
}

EErrorCode MetaDataInteger::findAll(
    DatabaseConnectionInterface& connection, std::vector<std::shared_ptr<MetaDataInteger>>& out)
{
    return findAllRows(connection, out);
}

EErrorCode MetaDataInteger::findValue(
    DatabaseConnectionInterface& connection, long long id, MetaDataIntegerType type, std::optional<long long>& out)
{
    out.reset();
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = connection.prepareStatement("SELECT " + kColumnNameValue + " FROM " + kTableName + " WHERE "
            + kColumnNameId + " = ? AND " + kColumnNameType + " = ?",
        statement);
    if (result != Ok)
        return result;
    result = statement->bindValues({ id, static_cast<long long>(type) });
    if (result == Ok)
        result = statement->executeForNextResult();
    if (result == NoMoreRows)
        return Ok;
    long long value = 0;
    if (result == Ok)
        result = statement->getResult(0, value);
    if (result == Ok)
        out = value;
    return result;
}

EErrorCode MetaDataInteger::saveValue(
    DatabaseConnectionInterface& connection, long long id, MetaDataIntegerType type, long long value)
{
    return connection.executeQueryWithBindingsNoResult("INSERT OR REPLACE INTO " + kTableName + " ( " + kColumnNameId
            + ", " + kColumnNameType + ", " + kColumnNameValue + " ) VALUES ( ?, ?, ? )",
        { id, static_cast<long long>(type), value });
}

EErrorCode MetaDataInteger::removeValue(DatabaseConnectionInterface& connection, long long id, MetaDataIntegerType type)
{
    const EErrorCode result = connection.executeQueryWithBindingsNoResult(
        "DELETE FROM " + kTableName + " WHERE " + kColumnNameId + " = ? AND " + kColumnNameType + " = ?",
        { id, static_cast<long long>(type) });
    if (result == Ok)
        connection.dataWasRemoved();
    return result;
}

EErrorCode MetaDataInteger::getUniqueValues(
    DatabaseConnectionInterface& connection, const ColumnValue& type, EOrder order, std::vector<ColumnValue>& out)
{
    return uniqueValues<MetaDataInteger>(connection, type, order, out);
}

EErrorCode MetaDataInteger::update(DatabaseConnectionInterface& connection)
{
    return updateRow(*this, connection);
}

} // namespace librarian
