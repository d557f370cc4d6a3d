// A collection's distinct values of the filter columns and its totals, with
// SQL over every attached library: one part per library that holds some of
// the tracks, one statement per group of attached files, the groups' rows
// merged here.
#include "collectionrows.h"

#include "../tracks/trackselect.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/multipledatabasequery.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/metadata.h"
#include "librarian/tracks/track.h"
#include "librarian/tracks/tracksearchindex.h"
#include "librarian/tracks/tracksearchindexholder.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <variant>

namespace librarian
{

namespace
{

std::string prefixOf(const MultipleDatabaseConnectionInterface& connection, std::size_t index)
{
    return MultipleDatabaseQuery::tablePrefix(connection.getDatabaseAliasForDatabase(index));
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

// The value a column's distinct values are taken of, and the key they are
// sorted by, in the select of one library.
struct DistinctValueExpressions {
    std::string value;
    std::string sortKey;
};

DistinctValueExpressions distinctValueExpressions(
    const ValueBase& column, const std::string& prefix, unsigned long tempoDecimals)
{
    if (column.isReference()) {
        const std::string value = column.getReferenceColumnNameValue();
        return { "t." + value, column.isNumerical() ? value : "UPPER(t." + value + ")" };
    }
    const std::string& name = column.getColumnName();
    if (name == Track::kColumnNameBpmAnalyzed) {
        const std::string rounded = "round( " + prefix + "t." + name + " , " + std::to_string(tempoDecimals) + " )";
        return { rounded, rounded };
    }
    const std::string value = prefix + "t." + name;
    return { value, column.isNumerical() ? value : "UPPER( t." + name + " )" };
}

// The rows of one library a column's values are read from.
std::string distinctValuesSource(const ValueBase& column, const std::string& category, const std::string& prefix)
{
    if (column.isReference())
        return "FROM " + prefix + column.getReferenceTableName() + " AS t " + "WHERE t."
            + column.getReferenceColumnNameCategory() + " = " + category;
    return "FROM " + prefix + column.getTableName() + " t";
}

// The select of one library for a column's distinct values, up to the row
// ids.
std::string distinctValuesPart(
    const ValueBase& column, const std::string& category, const std::string& prefix, unsigned long tempoDecimals)
{
    const DistinctValueExpressions expressions = distinctValueExpressions(column, prefix, tempoDecimals);
    const bool reference = column.isReference();
    return expressions.value + (reference ? " AS value , " : " AS value, ") + expressions.sortKey + " AS valueUpper "
        + distinctValuesSource(column, category, prefix) + (reference ? " AND " : " WHERE ") + "t.id IN (";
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

struct ColumnValueHash {
    std::size_t operator()(const ColumnValue& value) const
    {
        return std::visit(
            [](const auto& held) -> std::size_t {
                using Held = std::decay_t<decltype(held)>;
                if constexpr (std::is_same_v<Held, Bytes>)
                    return std::hash<std::string_view>()(
                        std::string_view(reinterpret_cast<const char*>(held.data()), held.size()));
                else
                    return std::hash<Held>()(held);
            },
            value);
    }
};

// One column's distinct values over the collection's rows of one library,
// read in one pass over the library's values of the column: the same values
// and sort keys the id-list select gives.
class OnePassDistinctValues
{
public:
    OnePassDistinctValues(MultipleDatabaseConnectionInterface& connection, const ValueBase& column,
        const std::string& category, unsigned long tempoDecimals)
        : _connection(connection)
        , _column(column)
        , _category(category)
        , _tempoDecimals(tempoDecimals)
        , _valueType(column.getValueType())
        , _sortKeyType(detail::sortKeyType(column))
    {
    }

    EErrorCode read(
        std::size_t group, const std::string& prefix, const CollectionRows& rows, std::vector<DistinctValue>& out)
    {
        const DistinctValueExpressions expressions = distinctValueExpressions(_column, prefix, _tempoDecimals);
        // Own columns are read over the rowid range only.
        const bool ownColumn = !_column.isReference();
        std::shared_ptr<StatementInterface> statement;
        EErrorCode result = prepareOnGroup(_connection, group,
            "SELECT t.id, " + expressions.value + " " + distinctValuesSource(_column, _category, prefix)
                + (ownColumn ? " WHERE t.id BETWEEN ? AND ?" : ""),
            statement);
        if (result == Ok && ownColumn)
            result = statement->bindValues({ rows.first(), rows.last() });
        if (result != Ok)
            return result;
        // Text sorts by its upper-case form: asked of SQLite once per value.
        const bool upperCaseKey = expressions.sortKey != expressions.value;
        std::unordered_set<ColumnValue, ColumnValueHash> seen;
        return forEachRowOf(rows, *statement, [&]() {
            DistinctValue row;
            EErrorCode read = statement->getResult(_valueType, 1, row.value);
            if (read != Ok || !seen.insert(row.value).second)
                return read;
            read = upperCaseKey ? upperCase(group, row.value, row.sortKey)
                                : statement->getResult(_sortKeyType, 1, row.sortKey);
            if (read == Ok)
                out.push_back(std::move(row));
            return read;
        });
    }

private:
    EErrorCode upperCase(std::size_t group, const ColumnValue& value, ColumnValue& key)
    {
        if (!_upper || _upperGroup != group) {
            const EErrorCode prepared = prepareOnGroup(_connection, group, "SELECT UPPER(?)", _upper);
            if (prepared != Ok)
                return prepared;
            _upperGroup = group;
        }
        _upper->reset();
        EErrorCode result = _upper->bindValue(value, 1);
        if (result == Ok)
            result = _upper->executeForNextResult();
        if (result == Ok)
            result = _upper->getResult(_sortKeyType, 0, key);
        return result;
    }

    MultipleDatabaseConnectionInterface& _connection;
    const ValueBase& _column;
    const std::string& _category;
    const unsigned long _tempoDecimals;
    const ValueType _valueType;
    const ValueType _sortKeyType;
    std::shared_ptr<StatementInterface> _upper;
    std::size_t _upperGroup = 0;
};

// SUM() of own columns over the collection's rows of one library, read in
// one pass over the library's rowid range: integers add up exactly
// (StepFailed on overflow, as SUM() fails), a fraction makes the part a
// floating-point sum; NULLs count for nothing and only NULLs give blank.
class OnePassSums
{
public:
    explicit OnePassSums(std::size_t columns)
        : _columns(columns)
    {
    }

    EErrorCode read(MultipleDatabaseConnectionInterface& connection, std::size_t group, const std::string& prefix,
        const std::vector<std::string>& columns, const CollectionRows& rows, std::vector<ColumnValue>& parts)
    {
        std::string sql = "SELECT t.id";
        for (const std::string& column : columns)
            sql += ", t." + column;
        std::shared_ptr<StatementInterface> statement;
        EErrorCode result = prepareOnGroup(connection, group,
            sql + " FROM " + prefix + Track::kTableName + " t WHERE t.id BETWEEN ? AND ?", statement);
        if (result == Ok)
            result = statement->bindValues({ rows.first(), rows.last() });
        if (result != Ok)
            return result;
        std::fill(_columns.begin(), _columns.end(), Column());
        result = forEachRowOf(rows, *statement, [&]() {
            for (std::size_t i = 0; i < _columns.size(); ++i)
                if (const EErrorCode added = add(*statement, static_cast<int>(i) + 1, _columns[i]); added != Ok)
                    return added;
            return Ok;
        });
        if (result != NoMoreRows)
            return result;
        parts.clear();
        for (const Column& column : _columns)
            parts.push_back(!column.any  ? ColumnValue(std::monostate {})
                    : column.approximate ? ColumnValue(static_cast<long long>(column.approximateSum))
                                         : ColumnValue(column.integerSum));
        return Ok;
    }

private:
    struct Column {
        long long integerSum = 0;
        double approximateSum = 0;
        bool approximate = false;
        bool any = false;
    };

    static EErrorCode add(StatementInterface& statement, int index, Column& column)
    {
        ColumnValue integer;
        ColumnValue real;
        EErrorCode result = statement.getResult(Integer64, index, integer);
        if (result == Ok)
            result = statement.getResult(Double, index, real);
        if (result != Ok || isBlank(integer))
            return result;
        column.any = true;
        const long long whole = std::get<long long>(integer);
        const double value = std::get<double>(real);
        column.approximateSum += value;
        if (value != static_cast<double>(whole))
            column.approximate = true;
        else if (!column.approximate && __builtin_add_overflow(column.integerSum, whole, &column.integerSum))
            return StepFailed;
        return Ok;
    }

    std::vector<Column> _columns;
};

// Sums own columns over the given universal ids in every attached library;
// `sums` stays empty when the collection is empty.
EErrorCode sumColumnsOverIds(const TrackCollection& collection, const std::vector<long long>& ids,
    const std::vector<std::string>& columns, std::vector<long long>& sums)
{
    sums.clear();
    if (collection.size() == 0)
        return Ok;
    // Only columns of the program's own list reach the SQL text.
    Track track;
    for (const std::string& column : columns) {
        bool known = false;
        for (const ValueBase* value : track.columns())
            known = known || (!value->isReference() && value->getColumnName() == column);
        if (!known)
            return WrongValueType;
    }

    std::vector<long long> totals(columns.size(), 0);
    // A part of a sum; blank when no row of it had a value.
    const auto add = [&totals](std::size_t column, const ColumnValue& part) {
        if (const long long* number = std::get_if<long long>(&part))
            totals[column] += *number;
        else if (!isBlank(part))
            return WrongValueType;
        return Ok;
    };
    const std::shared_ptr<UniqueMultipleDatabaseConnection> connection
        = collection.getLibrarian().getMultipleDatabaseConnection();
    if (connection) {
        OnePassSums onePass(columns.size());
        for (std::size_t group = 0; group < connection->getNumberOfGroups(); ++group) {
            // Per column, the parts of the libraries named by their row ids.
            std::vector<std::string> sql(columns.size());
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
                const std::string prefix = prefixOf(*connection, index);
                bool passOverLibrary = false;
                EErrorCode result = decidePassOverLibrary(*connection, group, prefix, rowIds.size(), passOverLibrary);
                if (result == Ok && passOverLibrary) {
                    std::vector<ColumnValue> parts;
                    result = onePass.read(*connection, group, prefix, columns, CollectionRows(rowIds), parts);
                    for (std::size_t column = 0; result == Ok && column < parts.size(); ++column)
                        result = add(column, parts[column]);
                }
                if (result != Ok)
                    return result;
                if (passOverLibrary)
                    continue;
                for (std::size_t column = 0; column < columns.size(); ++column) {
                    if (!sql[column].empty())
                        sql[column] += " UNION ALL ";
                    sql[column] += collection.buildGetTotalSql(prefix, columns[column], rowIds);
                }
            }
            for (std::size_t column = 0; column < columns.size(); ++column) {
                // No library of the group holds any of the ids: nothing to run.
                if (sql[column].empty())
                    continue;
                std::shared_ptr<StatementInterface> statement;
                EErrorCode result = prepareOnGroup(*connection, group, sql[column], statement);
                if (result != Ok)
                    return result;
                while ((result = statement->executeForNextResult()) == Ok) {
                    ColumnValue part;
                    result = statement->getResult(Integer64, 0, part);
                    if (result == Ok)
                        result = add(column, part);
                    if (result != Ok)
                        return result;
                }
                if (result != NoMoreRows)
                    return result;
            }
        }
    }
    sums = std::move(totals);
    return Ok;
}

// The libraries' indexes with the positions of the ids in each; empty when
// one of them is not ready.
struct IndexedLibrary {
    std::shared_ptr<const TrackSearchIndex> index;
    std::vector<std::uint32_t> positions;
};

std::optional<std::vector<IndexedLibrary>> indexedLibraries(
    MultipleDatabaseConnectionInterface& connection, const RecordContext& context, const std::vector<long long>& ids)
{
    const TrackSearchIndex::Settings settings = TrackSearchIndex::settingsOf(&context);
    std::vector<IndexedLibrary> libraries;
    // Every library is asked, so that those not read yet all start.
    bool allReady = true;
    for (std::size_t index = 0; index < connection.getNumberOfDatabases(); ++index) {
        const auto attached = connection.getDatabaseConnectionInterface(index);
        const std::shared_ptr<Database> database = attached ? attached->getDatabase() : nullptr;
        if (!database)
            continue;
        IndexedLibrary library { database->searchIndex().ready(settings), {} };
        if (!library.index)
            allReady = false;
        if (!allReady)
            continue;
        for (const long long id : ids) {
            std::uint32_t position = 0;
            if (library.index->positionOf(id, position))
                library.positions.push_back(position);
        }
        // Mostly in order already (ids are handed out as rows are read).
        if (!std::is_sorted(library.positions.begin(), library.positions.end()))
            std::sort(library.positions.begin(), library.positions.end());
        library.positions.erase(
            std::unique(library.positions.begin(), library.positions.end()), library.positions.end());
        libraries.push_back(std::move(library));
    }
    if (!allReady)
        return std::nullopt;
    return libraries;
}

// One column's distinct values from the indexes; false when one of them
// cannot give them (SQL answers).
bool valuesFromIndexes(
    const std::vector<IndexedLibrary>& libraries, ETrackColumn column, EOrder order, std::vector<ColumnValue>& out)
{
    std::vector<DistinctValue> rows;
    for (const IndexedLibrary& library : libraries) {
        std::vector<TrackSearchIndex::Value> values;
        if (library.index->values(column, library.positions, values) != Ok)
            return false;
        for (TrackSearchIndex::Value& value : values)
            rows.push_back({ std::move(value.value), std::move(value.sortKey) });
    }
    mergeDistinctValues(rows, order);
    out.reserve(rows.size());
    for (DistinctValue& row : rows)
        out.push_back(std::move(row.value));
    return true;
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

EErrorCode uniqueValuesOf(const TrackCollection& collection, MultipleDatabaseConnectionInterface& connection,
    Librarian& librarian, ETrackColumn trackColumn, EOrder order, std::vector<ColumnValue>& out,
    std::optional<std::optional<std::vector<IndexedLibrary>>>& indexed);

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
    std::optional<std::optional<std::vector<IndexedLibrary>>> indexed;
    for (const ETrackColumn column : columns) {
        if (interruptor.wasInterrupted())
            return Interrupted;
        std::vector<ColumnValue> values;
        const EErrorCode result
            = uniqueValuesOf(*this, *connection, _librarian, column, OrderAscending, values, indexed);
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

namespace
{

// One column's distinct values over the collection; `indexed` holds the
// libraries' indexes with the collection's positions once found, so that
// several columns find them once.
EErrorCode uniqueValuesOf(const TrackCollection& collection, MultipleDatabaseConnectionInterface& connection,
    Librarian& librarian, ETrackColumn trackColumn, EOrder order, std::vector<ColumnValue>& out,
    std::optional<std::optional<std::vector<IndexedLibrary>>>& indexed)
{
    out.clear();
    const std::vector<long long> universalIds = collection.getData();
    if (universalIds.empty())
        return Ok;
    Track track;
    const ValueBase* column = track.retrieveValueBaseForColumn(trackColumn);
    if (const auto shortcut = allValuesOfOwnLibrary(collection, trackColumn, *column, order, out))
        return *shortcut;

    const ColumnValue categoryValue = column->getCategoryAsVariant();
    if (isBlank(categoryValue))
        return NullValue;
    const int* category = std::get_if<int>(&categoryValue);
    if (!category)
        return WrongValueType;
    // The positions in the indexes are found once for every column asked.
    if (!indexed)
        indexed = indexedLibraries(connection, librarian, universalIds);
    if (*indexed && valuesFromIndexes(**indexed, trackColumn, order, out))
        return Ok;
    out.clear();
    const std::string categoryText = std::to_string(*category);
    const unsigned long decimals = librarian.getNumberOfDecimalsToShowForBpmAnalyzed();
    const ValueType valueType = column->getValueType();
    const ValueType sortKeyType = detail::sortKeyType(*column);

    std::vector<DistinctValue> rows;
    const auto failed = [&rows, &out](EErrorCode result) {
        for (DistinctValue& row : rows)
            out.push_back(std::move(row.value));
        return result;
    };
    OnePassDistinctValues onePass(connection, *column, categoryText, decimals);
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
            const std::string prefix = prefixOf(connection, index);
            bool passOverLibrary = false;
            const EErrorCode decided = decidePassOverLibrary(connection, group, prefix, rowIds.size(), passOverLibrary);
            if (decided != Ok)
                return failed(decided);
            if (passOverLibrary) {
                const EErrorCode result = onePass.read(group, prefix, CollectionRows(rowIds), rows);
                if (result != NoMoreRows)
                    return failed(result);
                continue;
            }
            sql += sql.empty() ? "SELECT " : " UNION SELECT ";
            sql += distinctValuesPart(*column, categoryText, prefix, decimals);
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
        if (result != NoMoreRows)
            return failed(result);
    }
    // Ties of the sort key are put in one order whether one statement or
    // several ran, so the grouping of the libraries never shows.
    mergeDistinctValues(rows, order);
    out.reserve(rows.size());
    for (DistinctValue& row : rows)
        out.push_back(std::move(row.value));
    return Ok;
}

} // namespace

EErrorCode TrackCollection::getUniqueValuesForColumnOfTrackCollection(MultipleDatabaseConnectionInterface& connection,
    Librarian& librarian, ETrackColumn trackColumn, EOrder order, std::vector<ColumnValue>& out) const
{
    std::optional<std::optional<std::vector<IndexedLibrary>>> indexed;
    return uniqueValuesOf(*this, connection, librarian, trackColumn, order, out, indexed);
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

bool TrackCollection::getUniqueColumnValueAt(ETrackColumn column, std::size_t position, ColumnValue& out) const
{
    std::shared_lock<std::shared_mutex> lock(_uniqueColumnValuesMutex);
    const auto found = _uniqueColumnValues.find(column);
    if (found == _uniqueColumnValues.end() || position >= found->second.size())
        return false;
    out = found->second[position];
    return true;
}

EErrorCode TrackCollection::calculateCollectionTotals()
{
    _totalFileBytes = 0;
    _totalDurationSeconds = 0;
    // Both sums over the same rows, read together.
    const std::vector<long long> ids = getData();
    if (ids.empty())
        return Ok;
    if (const std::shared_ptr<UniqueMultipleDatabaseConnection> connection = _librarian.getMultipleDatabaseConnection())
        if (const auto indexed = indexedLibraries(*connection, _librarian, ids)) {
            long long bytes = 0;
            long long seconds = 0;
            EErrorCode summed = Ok;
            for (const IndexedLibrary& library : *indexed) {
                ColumnValue fileBytes;
                ColumnValue length;
                summed = library.index->sums(library.positions, fileBytes, length);
                if (summed != Ok)
                    break;
                if (const long long* part = std::get_if<long long>(&fileBytes))
                    bytes += *part;
                if (const long long* part = std::get_if<long long>(&length))
                    seconds += *part;
            }
            if (summed == Ok) {
                _totalFileBytes = bytes;
                _totalDurationSeconds = seconds;
                return Ok;
            }
        }
    // Both sums over the same rows, read together.
    std::vector<long long> sums;
    const EErrorCode result
        = sumColumnsOverIds(*this, ids, { Track::kColumnNameFileBytes, Track::kColumnNameLength }, sums);
    if (result == Ok && sums.size() == 2) {
        _totalFileBytes = sums[0];
        _totalDurationSeconds = sums[1];
    }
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
    std::vector<long long> sums;
    const EErrorCode result = sumColumnsOverIds(*this, ids, { column }, sums);
    if (result == Ok && !sums.empty())
        sum = sums.front();
    return result;
}

int TrackCollection::getTotalDurationSeconds() const
{
    return static_cast<int>(std::min<long long>(_totalDurationSeconds, std::numeric_limits<int>::max()));
}

} // namespace librarian
