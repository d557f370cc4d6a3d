// The tracks of a list path: the entries of the list (and, on request, of
// every list of the same type below it) from each taking part database, in
// list order or sorted and filtered as the collection asks, handed to the
// collection 500 at a time. Over attached libraries the query runs per group
// of attached files and the groups' rows are merged in the same order.
//
// The path is compared exactly (no LIKE: case and "%"/"_" in titles count),
// and only lists of the list's own type take part. A sorted metadata column
// is joined with LEFT JOIN, so tracks without a value for it stay.
#include "librarian/database.h"
#include "librarian/database/recordcontext.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/multipledatabasequery.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/track.h"
#include "librarian/tracks/valuebaseordering.h"

#include "../tracks/trackselect.h"
#include "crosslibraryquery.h"

#include <functional>
#include <map>
#include <optional>

namespace librarian
{

namespace
{

using crosslibrary::driveText;
using crosslibrary::sortExpression;
using crosslibrary::SortKey;
using crosslibrary::Source;

struct Request {
    EListType type;
    std::string pathText;
    bool withSubLists;
    bool grouped;
    const ValueBaseOrdering* ordering;
    const FilterValues* filters;
    Track* track;
    const DisplaySettings* displaySettings;
};

// One SELECT of the compound statement; its values in text order. The
// first one also gives the ORDER BY clause and the sort keys.
std::string selectOf(const Source& source, const Request& request, std::vector<ColumnValue>& values,
    std::string& orderBy, std::vector<SortKey>& keys)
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
    // The ordering values follow the four leading columns.
    int itemColumn = 4;
    for (const auto& [column, order] : *request.ordering) {
        if (!column)
            continue;
        std::string item;
        SortKey key { itemColumn, detail::sortKeyType(*column), order != 0 };
        if (!column->isReference() && column->getColumnName() == Track::kColumnNameDrive) {
            items += ", ? AS drive";
            itemValues.emplace_back(driveText(source));
            item = "drive";
            key.type = Text;
        } else if (!column->isReference()) {
            joinTrack();
            const std::string expression = column->getColumnName() == Track::kColumnNameBpmAnalyzed
                ? "COALESCE(jt." + Track::kColumnNameBpmAnalyzed + ",jt." + Track::kColumnNameBpm + ")"
                : "jt." + column->getColumnName();
            item = "v" + std::to_string(n++);
            items += ", " + sortExpression(*source.connection, column->getValueType(), expression) + " AS " + item;
        } else if (column->getReferenceTableName() == ListTrackList::kTableName) {
            item = "trackNumber";
            key = { 3, Integer64, order != 0 };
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
        if (key.column == itemColumn)
            ++itemColumn;
        if (buildOrderBy) {
            orderItems += (orderItems.empty() ? " ORDER BY " : ", ") + item + (order == 0 ? " ASC " : " DESC ");
            keys.push_back(key);
        }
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
        // The analysed tempo compares as it is shown, on both sides, as the
        // track search compares it.
        const bool roundBpm = !column->isReference() && column->getColumnName() == Track::kColumnNameBpmAnalyzed;
        const unsigned long decimals = detail::tempoDecimals(request.displaySettings);
        const std::string shown = roundBpm ? detail::roundedTempo(target, decimals) : target;
        const std::string placeholder = roundBpm ? detail::roundedTempo("?", decimals) : std::string("?");
        bool withNull = false;
        std::string list;
        for (const ColumnValue& value : allowed) {
            if (isBlank(value)) {
                withNull = true;
                continue;
            }
            list += (list.empty() ? "" : ", ") + placeholder;
            filterValues.push_back(value);
        }
        if (list.empty())
            conditions += " AND ( " + target + " IS NULL )";
        else if (withNull)
            conditions += " AND ( " + target + " IS NULL OR " + shown + " IN (" + list + " ) )";
        else
            conditions += " AND ( " + shown + " IN (" + list + " ) )";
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

// A row of the compound statement: the entry, where its track is, and the
// values it is ordered by.
struct EntryRow {
    ListTrackListEntry entry;
    long long trackId = 0;
    int index = 0;
    std::vector<ColumnValue> keys;
};

// The query of a list path over a set of sources, the reading of its rows
// and their order.
class ListPathQuery
{
public:
    // Without a context (no Librarian) the rows follow no ordering.
    ListPathQuery(const std::shared_ptr<RecordContext>& context, EListType type, bool withSubLists, bool grouped,
        const TrackOrdering& ordering, const std::shared_ptr<TrackCollection>& collection)
        : _context(context)
        , _valueOrdering(context ? toValueBaseOrdering(_track, ordering) : ValueBaseOrdering())
        , _filters(collection->getColumnFilters())
    {
        _request = { type, {}, withSubLists, grouped, &_valueOrdering, &_filters, &_track, _context.get() };
    }

    // EErrorCode of a path that is not valid, Ok otherwise.
    EErrorCode setPath(const std::vector<std::string>& path)
    {
        try {
            _request.pathText = List::convertFromVectorListPathToStringListPath(path);
        } catch (const exception& error) {
            return error.errorCode();
        }
        return Ok;
    }

    void build(const std::vector<Source>& sources, std::string& query, std::vector<ColumnValue>& values)
    {
        std::string orderBy;
        std::vector<SortKey> keys;
        for (const Source& source : sources) {
            query += (query.empty() ? "" : " UNION ") + selectOf(source, _request, values, orderBy, keys);
            _databases[source.index] = source.database;
        }
        if (!query.empty() && !_valueOrdering.empty())
            query += " " + orderBy;
        if (!query.empty())
            _keys = std::move(keys);
    }

    EErrorCode read(StatementInterface& statement, EntryRow& row) const
    {
        EErrorCode result = statement.getResult(0, row.trackId);
        if (result == Ok)
            result = statement.getResult(1, row.index);
        if (result == Ok)
            result = statement.getResult(2, row.entry.entryId);
        if (result == Ok)
            result = statement.getResult(3, row.entry.trackNumber);
        row.keys.resize(_keys.size());
        for (std::size_t k = 0; result == Ok && k < _keys.size(); ++k)
            result = statement.getResult(_keys[k].type, _keys[k].column, row.keys[k]);
        return result;
    }

    // Without an ordering the groups' rows follow each other.
    std::function<bool(const EntryRow&, const EntryRow&)> less() const
    {
        if (_valueOrdering.empty())
            return {};
        return [this](const EntryRow& a, const EntryRow& b) {
            for (std::size_t k = 0; k < _keys.size(); ++k) {
                const int compared = detail::compareSortValues(a.keys[k], b.keys[k]);
                if (compared != 0)
                    return _keys[k].descending ? compared > 0 : compared < 0;
            }
            return false;
        };
    }

    // The rows' entries handed to the collection in batches, which is then
    // complete.
    EErrorCode deliver(const std::vector<EntryRow>& rows, TrackCollection& collection, DatabaseInterruptor& interruptor)
    {
        std::vector<ListTrackListEntry> batch;
        batch.reserve(ListTrackList::kNumberOfResultsToAppendToTrackCollectionAtOnce);
        for (const EntryRow& row : rows) {
            ListTrackListEntry entry = row.entry;
            const auto database = _databases.find(static_cast<std::size_t>(row.index));
            entry.universalId = database != _databases.end() && database->second
                ? database->second->convertIdToUniversalId(row.trackId)
                : Database::kInvalidTrackId;
            batch.push_back(entry);
            if (batch.size()
                == static_cast<std::size_t>(ListTrackList::kNumberOfResultsToAppendToTrackCollectionAtOnce)) {
                const EErrorCode appended = collection.appendTracksWithOrder(batch);
                batch.clear();
                if (appended != Ok)
                    return appended;
            }
        }
        if (!batch.empty()) {
            const EErrorCode appended = collection.appendTracksWithOrder(batch);
            if (appended != Ok)
                return appended;
        }
        const EErrorCode result = collection.setComplete(true, interruptor);
        return result == NoMoreRows ? Ok : result;
    }

private:
    // Held while the query runs: the request points at it.
    std::shared_ptr<RecordContext> _context;
    Track _track;
    ValueBaseOrdering _valueOrdering;
    FilterValues _filters;
    Request _request;
    std::vector<SortKey> _keys;
    std::map<std::size_t, std::shared_ptr<Database>> _databases;
};

} // namespace

EErrorCode ListTrackList::findAllTracksOfListPathOfDatabasesWithOrderReturnListOfUniversalIds(
    MultipleDatabaseConnectionInterface& connection, EListType type, const std::vector<std::string>& path,
    bool isFolder, const std::vector<std::shared_ptr<DatabaseConnectionInterface>>& connections,
    const TrackOrdering& ordering, bool withSubLists, const std::shared_ptr<TrackCollection>& collection,
    DatabaseInterruptor interruptor)
{
    // The usable libraries of a group that belong to `connections`.
    const auto sourcesOf = [&](const std::vector<MultipleDatabaseQuery::Source>& group) {
        std::vector<Source> sources;
        for (const auto& member : group) {
            std::shared_ptr<DatabaseConnectionInterface> attached
                = connection.getDatabaseConnectionInterface(member.index);
            std::shared_ptr<Database> database = attached ? attached->getDatabase() : nullptr;
            if (!database || database->isFilesystemDatabase())
                continue;
            for (const auto& given : connections)
                if (given && given->getDatabase() == database) {
                    sources.push_back({ member.index, MultipleDatabaseQuery::tablePrefix(member.alias),
                        std::move(attached), std::move(database) });
                    break;
                }
        }
        return sources;
    };
    std::vector<MultipleDatabaseQuery::Source> everyLibrary;
    for (std::size_t i = 0; i < connection.getNumberOfDatabases(); ++i)
        everyLibrary.push_back({ i, connection.getDatabaseAliasForDatabase(i) });
    const std::vector<Source> takingPart = sourcesOf(everyLibrary);
    if (takingPart.empty())
        return Ok;
    if (!collection)
        return NoResultCollection;
    ListPathQuery query(takingPart.front().database->getRecordContext(), type, withSubLists, isFolder || type == Crate,
        ordering, collection);
    EErrorCode result = query.setPath(path);
    if (result != Ok)
        return result;
    std::vector<EntryRow> rows;
    result = MultipleDatabaseQuery::run<EntryRow>(
        connection,
        [&](const std::vector<MultipleDatabaseQuery::Source>& group, std::string& text,
            std::vector<ColumnValue>& values) { query.build(sourcesOf(group), text, values); },
        [&query](StatementInterface& statement, EntryRow& row) { return query.read(statement, row); }, query.less(),
        rows);
    if (result != Ok && result != NoMoreRows)
        return result;
    return query.deliver(rows, *collection, interruptor);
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
    if (!collection)
        return NoResultCollection;
    const std::shared_ptr<DatabaseConnectionInterface> borrowed(&connection, [](DatabaseConnectionInterface*) {});
    ListPathQuery query(
        database->getRecordContext(), type, withSubLists, isFolder || type == Crate, ordering, collection);
    EErrorCode result = query.setPath(path);
    if (result != Ok)
        return result;
    std::string text;
    std::vector<ColumnValue> values;
    query.build({ { 0, std::string(), borrowed, database } }, text, values);
    std::shared_ptr<StatementInterface> statement;
    result = connection.prepareStatement(text, statement);
    if (result == Ok && !statement)
        result = NoStatement;
    if (result == Ok)
        result = statement->bindValues(values);
    std::vector<EntryRow> rows;
    while (result == Ok && (result = statement->executeForNextResult()) == Ok) {
        EntryRow row;
        result = query.read(*statement, row);
        if (result == Ok)
            rows.push_back(std::move(row));
    }
    if (result != NoMoreRows)
        return result;
    return query.deliver(rows, *collection, interruptor);
}

} // namespace librarian
