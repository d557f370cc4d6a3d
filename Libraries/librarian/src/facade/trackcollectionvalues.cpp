// A collection's distinct values of the filter columns and its totals, with
// SQL over every attached library: one part per library that holds some of
// the tracks, one statement per group of attached files, the groups' rows
// merged here.
#include "../tracks/trackselect.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/metadata.h"
#include "librarian/tracks/track.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace librarian
{

namespace
{

std::string prefixOf(const MultipleDatabaseConnectionInterface& connection, std::size_t index)
{
    const std::string alias = connection.getDatabaseAliasForDatabase(index);
    return alias.empty() ? alias : alias + ".";
}

void appendIds(std::string& sql, const std::vector<long long>& rowIds)
{
    for (std::size_t i = 0; i < rowIds.size(); ++i) {
        if (i)
            sql += ", ";
        sql += std::to_string(rowIds[i]);
    }
    sql += ") ";
}

// The select of one library for a column's distinct values, up to the row
// ids.
std::string distinctValuesPart(
    const ValueBase& column, const std::string& category, const std::string& prefix, unsigned long tempoDecimals)
{
    if (column.isReference()) {
        const std::string value = column.getReferenceColumnNameValue();
        return "t." + value + " AS value "
            + (column.isNumerical() ? ", " + value + " AS valueUpper " : ", UPPER(t." + value + ") AS valueUpper ")
            + "FROM " + prefix + column.getReferenceTableName() + " AS t " + "WHERE t."
            + column.getReferenceColumnNameCategory() + " = " + category + " AND t.id IN (";
    }
    const std::string& name = column.getColumnName();
    std::string value = prefix + "t." + name;
    std::string sortKey = value;
    if (name == Track::kColumnNameBpmAnalyzed) {
        value = "round( " + prefix + "t." + name + " , " + std::to_string(tempoDecimals) + " )";
        sortKey = value;
    } else if (!column.isNumerical()) {
        sortKey = "UPPER( t." + name + " )";
    }
    return value + " AS value, " + sortKey + " AS valueUpper " + "FROM " + prefix + column.getTableName() + " t "
        + "WHERE t.id IN (";
}

EErrorCode prepareOnGroup(MultipleDatabaseConnectionInterface& connection, std::size_t group, const std::string& sql,
    std::shared_ptr<StatementInterface>& statement)
{
    const EErrorCode result = connection.prepareStatementForGroup(group, sql, statement);
    return result == Ok && !statement ? NoStatement : result;
}

struct DistinctValue {
    ColumnValue value;
    ColumnValue sortKey;
};

// The groups' rows in one order: by sort key, then by value, each value
// once (a text and its other-case forms stay apart).
void mergeDistinctValues(std::vector<DistinctValue>& rows, EOrder order)
{
    const bool ascending = order == OrderAscending;
    std::stable_sort(rows.begin(), rows.end(), [ascending](const DistinctValue& a, const DistinctValue& b) {
        int compared = detail::compareSortValues(a.sortKey, b.sortKey);
        if (compared == 0)
            compared = detail::compareSortValues(a.value, b.value);
        return ascending ? compared < 0 : compared > 0;
    });
    rows.erase(std::unique(rows.begin(), rows.end(),
                   [](const DistinctValue& a, const DistinctValue& b) {
                       return detail::compareSortValues(a.value, b.value) == 0;
                   }),
        rows.end());
}

// The whole-device shortcut: every value of the category in the device's own
// library. Nullopt when it does not apply.
std::optional<EErrorCode> allValuesOfOwnLibrary(const TrackCollection& collection, ETrackColumn trackColumn,
    const ValueBase& column, EOrder order, std::vector<ColumnValue>& out)
{
    const int type = collection.getTrackCollectionType();
    const bool wholeDevice = type == TrackCollectionWholeDevice
        || (type == TrackCollectionCrate && collection.getList() && collection.getList()->getPath().empty());
    if (!wholeDevice || trackColumn == TrackColumnKey || !column.isReference())
        return std::nullopt;
    const std::shared_ptr<Device> device = collection.getDevice();
    const std::shared_ptr<Database> database = device ? device->getDatabase(NormalDatabase) : nullptr;
    const auto connection = database ? database->getDatabaseConnectionMetaData() : nullptr;
    if (!connection)
        return std::nullopt;
    if (column.getReferenceTableName() == MetaData::kTableName)
        return MetaData::getUniqueValues(*connection, column.getCategoryAsVariant(), order, out);
    if (column.getReferenceTableName() == MetaDataInteger::kTableName)
        return MetaDataInteger::getUniqueValues(*connection, column.getCategoryAsVariant(), order, out);
    return std::nullopt;
}

} // namespace

EErrorCode TrackCollection::updateUniqueColumnValues(DatabaseInterruptor interruptor)
{
    resetUniqueColumnValues();
    if (size() == 0)
        return Ok;
    const std::vector<ETrackColumn> columns = _librarian.getTrackCollectionColumnsToUpdateForUniqueValues();
    if (columns.empty())
        return Ok;
    const std::shared_ptr<UniqueMultipleDatabaseConnection> connection = _librarian.getMultipleDatabaseConnection();
    if (!connection)
        return Ok;
    DatabaseInterruptPusher announced(interruptor, connection);
    for (const ETrackColumn column : columns) {
        if (interruptor.wasInterrupted())
            return Interrupted;
        std::vector<ColumnValue> values;
        const EErrorCode result
            = getUniqueValuesForColumnOfTrackCollection(*connection, _librarian, column, OrderAscending, values);
        if (result != Ok)
            return result;
        addUniqueColumnValues(column, std::move(values));
    }
    return Ok;
}

EErrorCode TrackCollection::updateUniqueColumnValuesIfAutoUpdateIsEnabled(DatabaseInterruptor interruptor)
{
    return _updateUniqueValuesAutomatically ? updateUniqueColumnValues(interruptor) : Ok;
}

EErrorCode TrackCollection::getUniqueValuesForColumnOfTrackCollection(MultipleDatabaseConnectionInterface& connection,
    Librarian& librarian, ETrackColumn trackColumn, EOrder order, std::vector<ColumnValue>& out) const
{
    out.clear();
    const std::vector<long long> universalIds = getData();
    if (universalIds.empty())
        return Ok;
    Track track;
    const ValueBase* column = track.retrieveValueBaseForColumn(trackColumn);
    if (const auto shortcut = allValuesOfOwnLibrary(*this, trackColumn, *column, order, out))
        return *shortcut;

    const ColumnValue categoryValue = column->getCategoryAsVariant();
    if (isBlank(categoryValue))
        return NullValue;
    const int* category = std::get_if<int>(&categoryValue);
    if (!category)
        return WrongValueType;
    const std::string categoryText = std::to_string(*category);
    const unsigned long decimals = librarian.getNumberOfDecimalsToShowForBpmAnalyzed();
    const ValueType valueType = column->getValueType();
    const ValueType sortKeyType = detail::sortKeyType(*column);

    std::vector<DistinctValue> rows;
    for (std::size_t group = 0; group < connection.getNumberOfGroups(); ++group) {
        std::string sql;
        for (std::size_t index = 0; index < connection.getNumberOfDatabases(); ++index) {
            if (connection.getGroupOfDatabase(index) != group)
                continue;
            const auto attached = connection.getDatabaseConnectionInterface(index);
            const std::shared_ptr<Database> database = attached ? attached->getDatabase() : nullptr;
            if (!database)
                continue;
            const std::vector<long long> rowIds = database->convertUniversalIdsToTrackIds(universalIds);
            if (rowIds.empty())
                continue;
            sql += sql.empty() ? "SELECT " : " UNION SELECT ";
            sql += distinctValuesPart(*column, categoryText, prefixOf(connection, index), decimals);
            appendIds(sql, rowIds);
        }
        if (sql.empty())
            continue;
        sql += "GROUP BY value ORDER BY valueUpper ";
        sql += order == OrderAscending ? "ASC" : "DESC";
        std::shared_ptr<StatementInterface> statement;
        EErrorCode result = prepareOnGroup(connection, group, sql, statement);
        if (result != Ok)
            return result;
        while ((result = statement->executeForNextResult()) == Ok) {
            DistinctValue row;
            result = statement->getResult(valueType, 0, row.value);
            if (result == Ok)
                result = statement->getResult(sortKeyType, 1, row.sortKey);
            if (result != Ok)
                break;
            rows.push_back(std::move(row));
        }
        if (result != NoMoreRows) {
            for (DistinctValue& row : rows)
                out.push_back(std::move(row.value));
            return result;
        }
    }
    // Ties of the sort key are put in one order whether one statement or
    // several ran, so the grouping of the libraries never shows.
    mergeDistinctValues(rows, order);
    out.reserve(rows.size());
    for (DistinctValue& row : rows)
        out.push_back(std::move(row.value));
    return Ok;
}

void TrackCollection::resetUniqueColumnValues()
{
    std::unique_lock<std::shared_mutex> lock(_uniqueColumnValuesMutex);
    _uniqueColumnValues.clear();
}

void TrackCollection::setUniqueColumnValues(const UniqueColumnValues& values)
{
    std::unique_lock<std::shared_mutex> lock(_uniqueColumnValuesMutex);
    _uniqueColumnValues = values;
}

void TrackCollection::addUniqueColumnValues(ETrackColumn column, std::vector<ColumnValue>&& values)
{
    std::unique_lock<std::shared_mutex> lock(_uniqueColumnValuesMutex);
    _uniqueColumnValues.emplace(column, std::move(values));
}

TrackCollection::UniqueColumnValues TrackCollection::getUniqueColumnValues() const
{
    std::shared_lock<std::shared_mutex> lock(_uniqueColumnValuesMutex);
    return _uniqueColumnValues;
}

std::vector<ColumnValue> TrackCollection::getUniqueColumnValues(ETrackColumn column) const
{
    std::shared_lock<std::shared_mutex> lock(_uniqueColumnValuesMutex);
    const auto found = _uniqueColumnValues.find(column);
    return found == _uniqueColumnValues.end() ? std::vector<ColumnValue>() : found->second;
}

std::size_t TrackCollection::getUniqueColumnValuesCount(ETrackColumn column) const
{
    std::shared_lock<std::shared_mutex> lock(_uniqueColumnValuesMutex);
    const auto found = _uniqueColumnValues.find(column);
    return found == _uniqueColumnValues.end() ? 0 : found->second.size();
}

EErrorCode TrackCollection::calculateCollectionTotals()
{
    _totalFileBytes = 0;
    _totalDurationSeconds = 0;
    const std::vector<long long> ids = getData();
    EErrorCode result = sumColumnFromId(ids, Track::kColumnNameFileBytes, _totalFileBytes);
    if (result == Ok)
        result = sumColumnFromId(ids, Track::kColumnNameLength, _totalDurationSeconds);
    return result;
}

std::string TrackCollection::buildGetTotalSql(
    const std::string& databasePrefix, const std::string& column, const std::vector<long long>& trackIds) const
{
    std::string sql = "SELECT SUM(" + column + ") FROM " + databasePrefix + "Track t WHERE t.id IN (";
    appendIds(sql, trackIds);
    return sql;
}

EErrorCode TrackCollection::sumColumnFromId(
    const std::vector<long long>& ids, const std::string& column, long long& sum) const
{
    if (size() == 0)
        return Ok;
    // Only a column of the program's own list reaches the SQL text.
    Track track;
    bool known = false;
    for (const ValueBase* value : track.columns())
        known = known || (!value->isReference() && value->getColumnName() == column);
    if (!known)
        return WrongValueType;

    long long total = 0;
    const std::shared_ptr<UniqueMultipleDatabaseConnection> connection = _librarian.getMultipleDatabaseConnection();
    if (connection) {
        for (std::size_t group = 0; group < connection->getNumberOfGroups(); ++group) {
            std::string sql;
            for (std::size_t index = 0; index < connection->getNumberOfDatabases(); ++index) {
                if (connection->getGroupOfDatabase(index) != group)
                    continue;
                const auto attached = connection->getDatabaseConnectionInterface(index);
                const std::shared_ptr<Database> database = attached ? attached->getDatabase() : nullptr;
                if (!database)
                    return NoDatabase;
                const std::vector<long long> rowIds = database->convertUniversalIdsToTrackIds(ids);
                if (rowIds.empty())
                    continue;
                if (!sql.empty())
                    sql += " UNION ALL ";
                sql += buildGetTotalSql(prefixOf(*connection, index), column, rowIds);
            }
            // No library of the group holds any of the ids: nothing to run.
            if (sql.empty())
                continue;
            std::shared_ptr<StatementInterface> statement;
            EErrorCode result = prepareOnGroup(*connection, group, sql, statement);
            if (result != Ok)
                return result;
            while ((result = statement->executeForNextResult()) == Ok) {
                ColumnValue part;
                result = statement->getResult(Integer64, 0, part);
                if (result != Ok)
                    return result;
                if (const long long* number = std::get_if<long long>(&part))
                    total += *number;
                else if (!isBlank(part))
                    return WrongValueType;
            }
            if (result != NoMoreRows)
                return result;
        }
    }
    sum = total;
    return Ok;
}

int TrackCollection::getTotalDurationSeconds() const
{
    return static_cast<int>(std::min<long long>(_totalDurationSeconds, std::numeric_limits<int>::max()));
}

} // namespace librarian
