// The tracks of a list path: the entries of the list (and, on request, of
// every list of the same type below it) from each taking part database, in
// list order or sorted and filtered as the collection asks, handed to the
// collection 500 at a time.
//
// The path is compared exactly (no LIKE: case and "%"/"_" in titles count),
// and only lists of the list's own type take part. A sorted metadata column
// is joined with LEFT JOIN, so tracks without a value for it stay.
#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/track.h"

#include <functional>
#include <map>

namespace librarian
{

namespace
{

// One database taking part: its number in the statement, its table prefix.
struct Source {
    std::size_t index;
    std::string prefix;
    std::shared_ptr<DatabaseConnectionInterface> connection;
    std::shared_ptr<Database> database;
};

struct Request {
    EListType type;
    std::string pathText;
    bool withSubLists;
    bool grouped;
    const ValueBaseOrdering* ordering;
    const FilterValues* filters;
    Track* track;
    const Librarian* librarian;
};

std::string driveText(const Source& source)
{
    const std::shared_ptr<Librarian> librarian = source.database ? source.database->getLibrarian() : nullptr;
    const std::shared_ptr<Device> device = librarian ? librarian->getDeviceOfDatabase(*source.database) : nullptr;
    return device && !device->isMain() ? device->getPath() : "Main drive";
}

// The sort expression of a value column by its kind.
std::string sortExpression(const DatabaseConnectionInterface& connection, ValueType type, const std::string& column)
{
    switch (type) {
    case Text:
        return "UPPER(" + column + ")";
    case Date:
        return connection.getQueryStringForDateFormatingForSortingOpening() + column
            + connection.getQueryStringForDateFormatingForSortingClosing();
    case Time:
        return connection.getQueryStringForDateTimeFormatingForSortingOpening() + column
            + connection.getQueryStringForDateFormatingForSortingClosing();
    default:
        return column;
    }
}

// One SELECT of the compound statement; its values in text order.
std::string selectOf(
    const Source& source, const Request& request, std::vector<ColumnValue>& values, std::string& orderBy)
{
    const std::string i = std::to_string(source.index);
    const std::string& a = source.prefix;
    std::string items;
    std::string joins;
    std::vector<ColumnValue> itemValues;
    std::vector<ColumnValue> joinValues;
    bool trackJoined = false;
    const auto joinTrack = [&]() {
        if (!trackJoined)
            joins += " INNER JOIN " + a + Track::kTableName + " AS jt ON jt." + Track::kColumnNameId + " = t."
                + ListTrackList::kColumnNameTrackId;
        trackJoined = true;
    };
    std::map<const ValueBase*, int> joinedReferences;
    int n = 1;
    const bool buildOrderBy = orderBy.empty();
    std::string orderItems;
    for (const auto& [column, order] : *request.ordering) {
        if (!column)
            continue;
        std::string item;
        if (!column->isReference() && column->getColumnName() == Track::kColumnNameDrive) {
            items += ", ? AS drive";
            itemValues.emplace_back(driveText(source));
            item = "drive";
        } else if (!column->isReference()) {
            joinTrack();
            const std::string expression = column->getColumnName() == Track::kColumnNameBpmAnalyzed
                ? "COALESCE(jt." + Track::kColumnNameBpmAnalyzed + ",jt." + Track::kColumnNameBpm + ")"
                : "jt." + column->getColumnName();
            item = "v" + std::to_string(n++);
            items += ", " + sortExpression(*source.connection, column->getValueType(), expression) + " AS " + item;
        } else if (column->getReferenceTableName() == ListTrackList::kTableName) {
            item = "trackNumber";
        } else {
            const std::string alias = "j" + std::to_string(n);
            item = "v" + std::to_string(n);
            joinedReferences[column] = n++;
            items += ", "
                + sortExpression(
                    *source.connection, column->getValueType(), alias + "." + column->getReferenceColumnNameValue())
                + " AS " + item;
            joins += " LEFT JOIN " + a + column->getReferenceTableName() + " AS " + alias + " ON " + alias + "."
                + column->getReferenceColumnName() + " = t." + ListTrackList::kColumnNameTrackId;
            if (column->getReferenceTableName() != CopiedTrack::kTableName) {
                joins += " AND " + alias + "." + column->getReferenceColumnNameCategory() + " = ?";
                joinValues.push_back(column->getCategoryAsVariant());
            }
        }
        if (buildOrderBy)
            orderItems += (orderItems.empty() ? " ORDER BY " : ", ") + item + (order == 0 ? " ASC " : " DESC ");
    }
    if (buildOrderBy)
        orderBy = orderItems;

    std::string conditions;
    std::vector<ColumnValue> filterValues;
    for (const auto& [trackColumn, allowed] : *request.filters) {
        const ValueBase* column = request.track->retrieveValueBaseForColumn(trackColumn);
        if (allowed.empty() || !column)
            continue;
        std::string target;
        if (!column->isReference()) {
            joinTrack();
            target = "jt." + column->getColumnName();
        } else {
            auto known = joinedReferences.find(column);
            int k = 0;
            if (known != joinedReferences.end()) {
                k = known->second;
            } else {
                k = n++;
                const std::string alias = "j" + std::to_string(k);
                joins += " LEFT JOIN " + a + column->getReferenceTableName() + " AS " + alias + " ON " + alias + "."
                    + column->getReferenceColumnName() + " = t." + ListTrackList::kColumnNameTrackId + " AND " + alias
                    + "." + column->getReferenceColumnNameCategory() + " = ?";
                joinValues.push_back(column->getCategoryAsVariant());
            }
            target = "j" + std::to_string(k) + "." + column->getReferenceColumnNameValue();
        }
        const bool roundBpm = !column->isReference() && column->getColumnName() == Track::kColumnNameBpmAnalyzed;
        const std::string decimals
            = std::to_string(request.librarian ? request.librarian->getNumberOfDecimalsToShowForBpmAnalyzed() : 2);
        bool withNull = false;
        std::string list;
        for (const ColumnValue& value : allowed) {
            if (isBlank(value)) {
                withNull = true;
                continue;
            }
            list += (list.empty() ? "" : ", ") + (roundBpm ? "round( ? , " + decimals + " )" : std::string("?"));
            filterValues.push_back(value);
        }
        if (list.empty())
            conditions += " AND ( " + target + " IS NULL )";
        else if (withNull)
            conditions += " AND ( " + target + " IS NULL OR " + target + " IN (" + list + " ) )";
        else
            conditions += " AND ( " + target + " IN (" + list + " ) )";
    }

    values.insert(values.end(), itemValues.begin(), itemValues.end());
    values.insert(values.end(), joinValues.begin(), joinValues.end());
    values.emplace_back(static_cast<int>(request.type));
    values.emplace_back(static_cast<int>(request.type));
    values.emplace_back(request.pathText);
    if (request.withSubLists)
        values.emplace_back(request.pathText);
    values.insert(values.end(), filterValues.begin(), filterValues.end());

    const std::string pathCondition = request.withSubLists ? "substr(" + List::kColumnNamePath + ", 1, length(?)) = ?"
                                                           : List::kColumnNamePath + " = ?";
    return "SELECT t." + ListTrackList::kColumnNameTrackId + " AS TrackId" + i + ", " + i + " AS SourceDatabase, t."
        + ListTrackList::kColumnNameId + ", ROW_NUMBER() OVER(ORDER BY t." + ListTrackList::kColumnNameListId
        + " << 32 | t." + ListTrackList::kColumnNameTrackNumber + ") AS trackNumber" + items + " FROM " + a
        + ListTrackList::kTableName + " AS t" + joins + " WHERE t." + ListTrackList::kColumnNameListType + " = ? AND t."
        + ListTrackList::kColumnNameListId + " IN ( SELECT " + List::kColumnNameId + " FROM " + a + List::kTableName
        + " WHERE " + List::kColumnNameType + " = ? AND " + pathCondition + " )" + conditions
        + (request.grouped ? " GROUP BY TrackId" + i : std::string());
}

using Preparer = std::function<EErrorCode(const std::string&, std::shared_ptr<StatementInterface>&)>;

EErrorCode runListPathQuery(const std::vector<Source>& sources, const Preparer& prepare, EListType type,
    const std::vector<std::string>& path, bool isFolder, const TrackOrdering& ordering, bool withSubLists,
    const std::shared_ptr<TrackCollection>& collection, DatabaseInterruptor interruptor)
{
    if (sources.empty())
        return Ok;
    if (!collection)
        return NoResultCollection;
    Request request { type, {}, withSubLists, isFolder || type == Crate, nullptr, nullptr, nullptr, nullptr };
    try {
        request.pathText = List::convertFromVectorListPathToStringListPath(path);
    } catch (const exception& error) {
        return error.errorCode();
    }
    const std::shared_ptr<Librarian> librarian = sources.front().database->getLibrarian();
    Track track;
    const ValueBaseOrdering valueOrdering
        = librarian ? librarian->transformToValueBaseOrdering(track, ordering) : ValueBaseOrdering();
    const FilterValues filters = collection->getColumnFilters();
    request.ordering = &valueOrdering;
    request.filters = &filters;
    request.track = &track;
    request.librarian = librarian.get();

    std::string query;
    std::string orderBy;
    std::vector<ColumnValue> values;
    std::map<std::size_t, std::shared_ptr<Database>> databases;
    for (const Source& source : sources) {
        query += (query.empty() ? "" : " UNION ") + selectOf(source, request, values, orderBy);
        databases[source.index] = source.database;
    }
    if (!valueOrdering.empty())
        query += " " + orderBy;

    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = prepare(query, statement);
    if (result == Ok)
        result = statement->bindValues(values);
    if (result != Ok)
        return result;
    std::vector<ListTrackListEntry> batch;
    batch.reserve(ListTrackList::kNumberOfResultsToAppendToTrackCollectionAtOnce);
    while ((result = statement->executeForNextResult()) == Ok) {
        long long trackId = 0;
        int index = 0;
        ListTrackListEntry entry;
        result = statement->getResult(0, trackId);
        if (result == Ok)
            result = statement->getResult(1, index);
        if (result == Ok)
            result = statement->getResult(2, entry.entryId);
        if (result == Ok)
            result = statement->getResult(3, entry.trackNumber);
        if (result != Ok)
            break;
        const auto database = databases.find(static_cast<std::size_t>(index));
        entry.universalId = database != databases.end() && database->second
            ? database->second->convertIdToUniversalId(trackId)
            : Librarian::kInvalidTrackId;
        batch.push_back(entry);
        if (batch.size() == static_cast<std::size_t>(ListTrackList::kNumberOfResultsToAppendToTrackCollectionAtOnce)) {
            result = collection->appendTracksWithOrder(batch);
            batch.clear();
            if (result != Ok)
                return result;
        }
    }
    if (!batch.empty()) {
        const EErrorCode appended = collection->appendTracksWithOrder(batch);
        if (appended != Ok)
            return appended;
    }
    if (result != NoMoreRows)
        return result;
    result = collection->setComplete(true, interruptor);
    return result == NoMoreRows ? Ok : result;
}

std::string prefixOf(const MultipleDatabaseConnectionInterface& multi, std::size_t index)
{
    const std::string alias = multi.getDatabaseAliasForDatabase(index);
    return alias.empty() ? alias : alias + ".";
}

} // namespace

EErrorCode ListTrackList::findAllTracksOfListPathOfDatabasesWithOrderReturnListOfUniversalIds(
    MultipleDatabaseConnectionInterface& connection, EListType type, const std::vector<std::string>& path,
    bool isFolder, const std::vector<std::shared_ptr<DatabaseConnectionInterface>>& connections,
    const TrackOrdering& ordering, bool withSubLists, const std::shared_ptr<TrackCollection>& collection,
    DatabaseInterruptor interruptor)
{
    std::vector<Source> sources;
    for (std::size_t i = 0; i < connection.getNumberOfDatabases(); ++i) {
        std::shared_ptr<DatabaseConnectionInterface> attached = connection.getDatabaseConnectionInterface(i);
        std::shared_ptr<Database> database = attached ? attached->getDatabase() : nullptr;
        if (!database || database->isFilesystemDatabase())
            continue;
        for (const auto& given : connections)
            if (given && given->getDatabase() == database) {
                sources.push_back({ i, prefixOf(connection, i), std::move(attached), std::move(database) });
                break;
            }
    }
    return runListPathQuery(
        sources,
        [&connection](const std::string& query, std::shared_ptr<StatementInterface>& statement) {
            return connection.prepareStatement(query, statement);
        },
        type, path, isFolder, ordering, withSubLists, collection, interruptor);
}

EErrorCode ListTrackList::findAllTracksOfListPathOfDatabasesWithOrderReturnListOfUniversalIds(
    MultipleDatabaseConnectionInterface& connection, EListType type, const std::vector<std::string>& path,
    bool isFolder, const std::vector<std::shared_ptr<DatabaseConnectionInterface>>& connections,
    const TrackOrdering& ordering, const std::shared_ptr<TrackCollection>& collection, DatabaseInterruptor interruptor)
{
    return findAllTracksOfListPathOfDatabasesWithOrderReturnListOfUniversalIds(
        connection, type, path, isFolder, connections, ordering, true, collection, interruptor);
}

EErrorCode ListTrackList::findAllTracksOfListPathWithoutSublistsReturnListOfUniversalIds(
    MultipleDatabaseConnectionInterface& connection, EListType type, const std::vector<std::string>& path,
    bool isFolder, const std::vector<std::shared_ptr<DatabaseConnectionInterface>>& connections,
    const TrackOrdering& ordering, const std::shared_ptr<TrackCollection>& collection, DatabaseInterruptor interruptor)
{
    return findAllTracksOfListPathOfDatabasesWithOrderReturnListOfUniversalIds(
        connection, type, path, isFolder, connections, ordering, false, collection, interruptor);
}

EErrorCode ListTrackList::findAllTracksOfListPathWithOrder(DatabaseConnectionInterface& connection, EListType type,
    const std::vector<std::string>& path, bool isFolder, const TrackOrdering& ordering, bool withSubLists,
    const std::shared_ptr<TrackCollection>& collection, DatabaseInterruptor interruptor)
{
    const std::shared_ptr<Database> database = connection.getDatabase();
    if (!database)
        return NoDatabase;
    const std::shared_ptr<DatabaseConnectionInterface> borrowed(&connection, [](DatabaseConnectionInterface*) {});
    const std::vector<Source> sources { { 0, std::string(), borrowed, database } };
    return runListPathQuery(
        sources,
        [&connection](const std::string& query, std::shared_ptr<StatementInterface>& statement) {
            return connection.prepareStatement(query, statement);
        },
        type, path, isFolder, ordering, withSubLists, collection, interruptor);
}

} // namespace librarian
