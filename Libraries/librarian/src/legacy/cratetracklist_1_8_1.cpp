// The crate entries of schema 1.8.1: one row per track in a crate, the
// entries of a track, removing tracks from a crate and the crates below it,
// and the tracks of a crate path over attached libraries.
//
// The track query writes one SELECT DISTINCT per taking-part library, per
// group of attached files, joined by UNION ALL: rows of two libraries differ
// in their library number anyway, and the rows then flow without waiting
// for the whole union. With one group, or without an
// ordering, rows are handed to the collection while they are read; several
// ordered groups are read whole and merged in the same order.
#include "librarian/database.h"
#include "librarian/database/recordcontext.h"
#include "librarian/facade/filtervalues.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/legacy/records_1_8_1.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/multipledatabasequery.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/track.h"
#include "librarian/tracks/valuebaseordering.h"

#include "../lists/crosslibraryquery.h"

#include "../tracks/trackselect.h"
#include "legacysql.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>

namespace librarian
{

CrateTrackList_1_8_1::CrateTrackList_1_8_1()
    : _crateId(staticNames<&kTableName, &kColumnNameCrateId>,
        staticNames<&Crate_1_8_1::kTableName, &Crate_1_8_1::kColumnNameId>, Cascade, NoAction, true)
    , _trackId(staticNames<&kTableName, &kColumnNameTrackId>, staticNames<&Track::kTableName, &Track::kColumnNameId>,
          Cascade, NoAction, true)
{
}

std::vector<CrateTrackList_1_8_1::ColumnAccessor> CrateTrackList_1_8_1::initOffsets()
{
    return { &column<&CrateTrackList_1_8_1::_crateId>, &column<&CrateTrackList_1_8_1::_trackId> };
}

std::vector<CrateTrackList_1_8_1::ColumnAccessor> initOffsetsCrateTrackList()
{
    return CrateTrackList_1_8_1::initOffsets();
}

EErrorCode CrateTrackList_1_8_1::save(DatabaseConnectionInterface& connection)
{
    return legacysql::caught([&] {
        bool exists = false;
        const EErrorCode checked = existsMatching({ &_crateId, &_trackId }, true, connection, exists);
        if (checked != Ok)
            return checked;
        return exists ? Ok : insertRecord(connection);
    });
}

EErrorCode CrateTrackList_1_8_1::findAllByTrackId(
    DatabaseConnectionInterface& connection, long long trackId, std::vector<std::shared_ptr<CrateTrackList_1_8_1>>& out)
{
    const CrateTrackList_1_8_1 scratch;
    return legacysql::caught([&] {
        return findAllWhere(connection, { { &scratch._trackId, ComparisonEqual, trackId } }, CombineAnd, {}, out);
    });
}

EErrorCode CrateTrackList_1_8_1::removeTracksByIdFromCrateByCratePathAndCrateSiblings(
    DatabaseConnectionInterface& connection, const std::vector<long long>& trackIds,
    const std::vector<std::string>& cratePath)
{
    std::string ids;
    for (std::size_t i = 0; i < trackIds.size(); ++i)
        ids += (i ? ", " : "") + std::to_string(trackIds[i]);
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = legacysql::prepareOnce(connection,
        "DELETE FROM CrateTrackList WHERE crateId IN ( SELECT id FROM Crate WHERE " + legacysql::kPathPrefixCondition
            + " )  AND trackId IN (" + ids + ")",
        statement);
    if (result == Ok)
        result = statement->executeForNoResultWithValues(
            { Crate_1_8_1::convertFromVectorCratePathToStringCratePath(cratePath) });
    return result;
}

EErrorCode CrateTrackList_1_8_1::findAllTracksOfCratePathWithOrderReturnListOfUniversalIds(
    MultipleDatabaseConnectionInterface& multi, const std::vector<std::string>& cratePath,
    const TrackOrdering& ordering, EDatabaseType kinds, const std::shared_ptr<TrackCollection>& collection)
{
    std::shared_ptr<StatementInterface> statement;
    return findAllTracksOfCratePathWithOrderReturnListOfUniversalIds(
        multi, cratePath, ordering, statement, kinds, collection);
}

EErrorCode CrateTrackList_1_8_1::findAllTracksOfCratePathWithOrderReturnListOfUniversalIds(
    MultipleDatabaseConnectionInterface& multi, const std::vector<std::string>& cratePath,
    const TrackOrdering& ordering, std::shared_ptr<StatementInterface>& statement, EDatabaseType,
    const std::shared_ptr<TrackCollection>& collection)
{
    Connections connections;
    for (std::size_t i = 0; i < multi.getNumberOfDatabases(); ++i)
        if (auto connection = multi.getDatabaseConnectionInterface(i))
            connections.push_back(std::move(connection));
    return findAllTracksOfCratePathOfDatabasesWithOrderReturnListOfUniversalIds(
        multi, cratePath, connections, ordering, statement, collection);
}

EErrorCode CrateTrackList_1_8_1::findAllTracksOfCratePathOfDatabasesWithOrderReturnListOfUniversalIds(
    MultipleDatabaseConnectionInterface& multi, const std::vector<std::string>& cratePath,
    const Connections& connections, const TrackOrdering& ordering, std::shared_ptr<StatementInterface>& statement,
    const std::shared_ptr<TrackCollection>& collection)
{
    return findAllTracksOfCratePathOfDatabasesWithOrderReturnListOfUniversalIds(
        multi, cratePath, connections, ordering, true, statement, collection);
}

EErrorCode CrateTrackList_1_8_1::findAllTracksOfCratePathWithoutSubcratesReturnListOfUniversalIds(
    MultipleDatabaseConnectionInterface& multi, const std::vector<std::string>& cratePath,
    const Connections& connections, const TrackOrdering& ordering, std::shared_ptr<StatementInterface>& statement,
    const std::shared_ptr<TrackCollection>& collection)
{
    return findAllTracksOfCratePathOfDatabasesWithOrderReturnListOfUniversalIds(
        multi, cratePath, connections, ordering, false, statement, collection);
}

namespace
{

using crosslibrary::driveText;
using crosslibrary::sortExpression;
using crosslibrary::SortKey;
using crosslibrary::Source;

struct Row {
    long long universalId = -1;
    std::vector<ColumnValue> keys;
};

class CratePathQuery
{
public:
    CratePathQuery(const std::shared_ptr<RecordContext>& context, std::string pathText, bool withSubcrates,
        const TrackOrdering& ordering, const TrackCollection& collection)
        : _context(context)
        , _pathText(std::move(pathText))
        , _withSubcrates(withSubcrates)
        , _ordering(toValueBaseOrdering(_track, ordering))
        , _filters(collection.getColumnFilters())
    {
    }

    bool ordered() const { return !_ordering.empty(); }

    // The compound statement of one group and its values in text order.
    void build(const std::vector<Source>& sources, std::string& query, std::vector<ColumnValue>& values)
    {
        std::string orderBy;
        std::vector<SortKey> keys;
        for (const Source& source : sources)
            query += (query.empty() ? "" : " UNION ALL ") + selectOf(source, values, orderBy, keys);
        if (!query.empty() && ordered())
            query += " " + orderBy;
        _keys = std::move(keys);
    }

    EErrorCode read(StatementInterface& statement, const std::map<std::size_t, Source>& sources, Row& row) const
    {
        ColumnValue id;
        EErrorCode result = statement.getResult(Integer64, 0, id);
        if (result != Ok)
            return result;
        if (isBlank(id))
            return NullValue;
        const long long* rowId = std::get_if<long long>(&id);
        if (!rowId)
            return WrongValueType;
        int index = -1;
        row.universalId = -1;
        if (statement.getResult(1, index) == Ok) {
            const auto source = sources.find(static_cast<std::size_t>(index));
            if (source != sources.end() && source->second.database)
                row.universalId = source->second.database->convertIdToUniversalId(*rowId);
        }
        row.keys.resize(_keys.size());
        for (std::size_t k = 0; k < _keys.size() && result == Ok; ++k)
            result = statement.getResult(_keys[k].type, _keys[k].column, row.keys[k]);
        return result;
    }

    bool less(const Row& a, const Row& b) const
    {
        for (std::size_t k = 0; k < _keys.size(); ++k) {
            const int compared = detail::compareSortValues(a.keys[k], b.keys[k]);
            if (compared != 0)
                return _keys[k].descending ? compared > 0 : compared < 0;
        }
        return false;
    }

private:
    std::string selectOf(
        const Source& source, std::vector<ColumnValue>& values, std::string& orderBy, std::vector<SortKey>& keys)
    {
        const std::string& a = source.prefix;
        const std::string trackId = "t." + CrateTrackList_1_8_1::kColumnNameTrackId;
        std::string items;
        std::string joins;
        std::vector<ColumnValue> itemValues;
        std::vector<ColumnValue> joinValues;
        bool trackJoined = false;
        const auto joinTrack = [&]() {
            if (!trackJoined)
                joins += " INNER JOIN " + a + Track::kTableName + " AS jt ON jt." + Track::kColumnNameId + " = "
                    + trackId;
            trackJoined = true;
        };
        std::map<const ValueBase*, int> joinedReferences;
        int n = 1;
        int resultColumn = 2;
        const bool first = keys.empty() && orderBy.empty();
        for (const auto& [column, order] : _ordering) {
            if (!column)
                continue;
            std::string item;
            SortKey key { resultColumn++, detail::sortKeyType(*column), order != 0 };
            if (!column->isReference() && column->getColumnName() == Track::kColumnNameDrive) {
                items += ", ? AS drive";
                itemValues.emplace_back(driveText(source));
                item = "drive";
                key.type = Text;
            } else if (!column->isReference()) {
                joinTrack();
                item = "v" + std::to_string(n++);
                items += ", "
                    + sortExpression(*source.connection, column->getValueType(), "jt." + column->getColumnName())
                    + " AS " + item;
            } else {
                const std::string alias = "j" + std::to_string(n);
                item = "v" + std::to_string(n);
                joinedReferences[column] = n++;
                items += ", "
                    + sortExpression(
                        *source.connection, column->getValueType(), alias + "." + column->getReferenceColumnNameValue())
                    + " AS " + item;
                const bool copied = column->getReferenceTableName() == CopiedTrack::kTableName;
                joins += (copied ? " LEFT JOIN " : " INNER JOIN ") + a + column->getReferenceTableName() + " AS "
                    + alias + " ON " + alias + "." + column->getReferenceColumnName() + " = " + trackId;
                if (!copied) {
                    joins += " AND " + alias + "." + column->getReferenceColumnNameCategory() + " = ? ";
                    joinValues.push_back(column->getCategoryAsVariant());
                }
            }
            if (first) {
                orderBy += (orderBy.empty() ? " ORDER BY " : ", ") + item + (order == 0 ? " ASC " : " DESC ");
                keys.push_back(key);
            }
        }

        std::string conditions;
        std::vector<ColumnValue> filterValues;
        const unsigned long decimals = _context ? _context->getNumberOfDecimalsToShowForBpmAnalyzed() : 2;
        for (const auto& [trackColumn, allowed] : _filters) {
            const ValueBase* column = _track.retrieveValueBaseForColumn(trackColumn);
            if (allowed.empty() || !column)
                continue;
            std::string target;
            if (!column->isReference()) {
                joinTrack();
                target = "jt." + column->getColumnName();
            } else {
                const auto known = joinedReferences.find(column);
                int k = 0;
                if (known != joinedReferences.end()) {
                    k = known->second;
                } else {
                    k = n++;
                    const std::string alias = "j" + std::to_string(k);
                    joins += " INNER JOIN " + a + column->getReferenceTableName() + " AS " + alias + " ON " + alias
                        + "." + column->getReferenceColumnName() + " = " + trackId + " AND " + alias + "."
                        + column->getReferenceColumnNameCategory() + " = ?";
                    joinValues.push_back(column->getCategoryAsVariant());
                }
                target = "j" + std::to_string(k) + "." + column->getReferenceColumnNameValue();
            }
            const bool roundBpm = !column->isReference() && column->getColumnName() == Track::kColumnNameBpmAnalyzed;
            bool withNull = false;
            std::string list;
            for (const ColumnValue& value : allowed) {
                if (isBlank(value)) {
                    withNull = true;
                    continue;
                }
                list += (list.empty() ? "" : ", ")
                    + (roundBpm ? "round( ? , " + std::to_string(decimals) + " )" : std::string("?"));
                filterValues.push_back(value);
            }
            conditions += " AND ( " + target;
            if (withNull)
                conditions += list.empty() ? " IS NULL )" : " IS NULL OR " + target;
            if (!list.empty())
                conditions += " IN (" + list + " ) )";
        }

        values.insert(values.end(), itemValues.begin(), itemValues.end());
        values.insert(values.end(), joinValues.begin(), joinValues.end());
        values.emplace_back(_pathText);
        if (_withSubcrates)
            values.emplace_back(_pathText);
        values.insert(values.end(), filterValues.begin(), filterValues.end());
        const std::string pathCondition = _withSubcrates ? "substr(path, 1, length(?)) = ?" : "path = ?";
        const std::string i = std::to_string(source.index);
        return "SELECT DISTINCT " + trackId + " AS id, " + i + " AS SourceDatabase" + items + " FROM " + a
            + CrateTrackList_1_8_1::kTableName + " AS t" + joins + " WHERE t."
            + CrateTrackList_1_8_1::kColumnNameCrateId + " IN ( SELECT id FROM " + a + Crate_1_8_1::kTableName
            + " WHERE " + pathCondition + " )" + conditions;
    }

    std::shared_ptr<RecordContext> _context;
    Track _track;
    std::string _pathText;
    bool _withSubcrates;
    ValueBaseOrdering _ordering;
    FilterValues _filters;
    std::vector<SortKey> _keys;
};

// Hands ids to the collection 500 at a time; an id of no library (-1) is
// passed over with one warning.
class Delivery
{
public:
    Delivery(TrackCollection& collection, MultipleDatabaseConnectionInterface& multi)
        : _collection(collection)
        , _multi(multi)
    {
        _batch.reserve(CrateTrackList_1_8_1::kNumberOfResultsToAppendToTrackCollectionAtOnce);
    }

    EErrorCode add(long long universalId)
    {
        if (universalId == Database::kInvalidTrackId) {
            if (!_warned)
                LoggingObject::debughelper<LoggingObject::Warning>(_multi.getLogCallback(), _multi.getLoggerName())
                    << "A crate entry of a library that is no longer attached was passed over.";
            _warned = true;
            return Ok;
        }
        _batch.push_back(universalId);
        if (_batch.size()
            < static_cast<std::size_t>(CrateTrackList_1_8_1::kNumberOfResultsToAppendToTrackCollectionAtOnce))
            return Ok;
        return flush();
    }

    EErrorCode flush()
    {
        if (_batch.empty())
            return Ok;
        const EErrorCode appended = _collection.appendTracksByUniversalId(_batch, true, true);
        _batch.clear();
        return appended;
    }

private:
    TrackCollection& _collection;
    MultipleDatabaseConnectionInterface& _multi;
    std::vector<long long> _batch;
    bool _warned = false;
};

} // namespace

EErrorCode CrateTrackList_1_8_1::findAllTracksOfCratePathOfDatabasesWithOrderReturnListOfUniversalIds(
    MultipleDatabaseConnectionInterface& multi, const std::vector<std::string>& cratePath,
    const Connections& connections, const TrackOrdering& ordering, bool includeSubcrates,
    std::shared_ptr<StatementInterface>& statement, const std::shared_ptr<TrackCollection>& collection)
{
    // The libraries taking part, by group of attached files.
    std::map<std::size_t, std::vector<Source>> groups;
    std::map<std::size_t, Source> byIndex;
    for (std::size_t i = 0; i < multi.getNumberOfDatabases(); ++i) {
        std::shared_ptr<DatabaseConnectionInterface> attached = multi.getDatabaseConnectionInterface(i);
        std::shared_ptr<Database> database = attached ? attached->getDatabase() : nullptr;
        if (!database || database->isFilesystemDatabase())
            continue;
        const bool given = std::any_of(connections.begin(), connections.end(),
            [&](const auto& connection) { return connection && connection->getDatabase() == database; });
        if (!given)
            continue;
        Source source { i, MultipleDatabaseQuery::tablePrefix(multi.getDatabaseAliasForDatabase(i)),
            std::move(attached), std::move(database) };
        byIndex.emplace(i, source);
        groups[multi.getGroupOfDatabase(i)].push_back(std::move(source));
    }
    if (groups.empty())
        return Ok;
    if (!collection)
        return NoResultCollection;

    CratePathQuery query(byIndex.begin()->second.database->getRecordContext(),
        Crate_1_8_1::convertFromVectorCratePathToStringCratePath(cratePath), includeSubcrates, ordering, *collection);
    Delivery delivery(*collection, multi);
    const bool merge = query.ordered() && groups.size() > 1;
    std::vector<Row> merged;
    for (const auto& entry : groups) {
        // Named apart: a lambda below captures the group.
        const auto group = entry.first;
        const auto& sources = entry.second;
        std::string text;
        std::vector<ColumnValue> values;
        query.build(sources, text, values);
        statement.reset();
        EErrorCode result = legacysql::caught([&] { return multi.prepareStatementForGroup(group, text, statement); });
        if (result == Ok && !statement)
            result = NoStatement;
        if (result == Ok)
            result = statement->bindValues(values);
        if (result != Ok)
            return result;
        std::vector<Row> rows;
        Row row;
        while ((result = statement->executeForNextResult()) == Ok) {
            result = query.read(*statement, byIndex, row);
            if (result != Ok)
                return result;
            if (merge)
                rows.push_back(row);
            else if ((result = delivery.add(row.universalId)) != Ok)
                return result;
        }
        if (result != NoMoreRows)
            return result;
        if (merge) {
            std::vector<Row> next;
            next.reserve(merged.size() + rows.size());
            std::merge(std::make_move_iterator(merged.begin()), std::make_move_iterator(merged.end()),
                std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()), std::back_inserter(next),
                [&query](const Row& a, const Row& b) { return query.less(a, b); });
            merged = std::move(next);
        }
    }
    for (const Row& row : merged) {
        const EErrorCode added = delivery.add(row.universalId);
        if (added != Ok)
            return added;
    }
    const EErrorCode flushed = delivery.flush();
    if (flushed != Ok && flushed != NoMoreRows)
        return flushed;
    const EErrorCode completed = collection->setComplete(true, DatabaseInterruptor());
    return completed == NoMoreRows ? Ok : completed;
}

} // namespace librarian
