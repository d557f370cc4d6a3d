// The search and the ordered listing over all attached libraries: one
// select per library, joined by UNION ALL (the library index keeps rows of
// different libraries apart), one statement per group of attached files;
// rows reach the result collection 500 at a time.
#include "trackselect.h"

#include "librarian/database.h"
#include "librarian/database/recordcontext.h"
#include "librarian/lists/list.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/multipledatabasequery.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/track.h"
#include "librarian/tracks/tracksearchindex.h"
#include "librarian/tracks/tracksearchindexholder.h"
#include "librarian/tracks/valuebaseordering.h"

#include "ulvo/key.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <numeric>
#include <thread>
#include <iostream>
#include <map>
#include <optional>

namespace librarian
{

namespace
{

// The text the search shows for a library's drive.
std::string driveOf(const LibraryDirectory& libraries, const Database& database)
{
    const std::optional<LibraryDevice> device = libraries.getDeviceOfLibrary(database);
    if (!device)
        return {};
    return device->isMain ? "Main drive" : device->path;
}

bool belongsToOneOf(const std::shared_ptr<Database>& database,
    const std::vector<std::shared_ptr<DatabaseConnectionInterface>>& connections)
{
    for (const auto& connection : connections)
        if (connection && connection->getDatabase() == database)
            return true;
    return false;
}

// Drops the first ordering pair on a list position (there is no list).
void dropListPositionOrdering(TrackOrdering& ordering)
{
    for (auto it = ordering.begin(); it != ordering.end(); ++it) {
        if (it->first == TrackColumnPlaylistPosition || it->first == TrackColumnPreparelistPosition) {
            std::cerr << "tried to order by playorder without playlist/preparelist" << std::endl;
            ordering.erase(it);
            return;
        }
    }
}

bool ordersByListPosition(const TrackOrdering& ordering)
{
    for (const auto& pair : ordering)
        if (pair.first == TrackColumnPlaylistPosition || pair.first == TrackColumnPreparelistPosition)
            return true;
    return false;
}

// What the ordered select of each library reads.
struct OrderedSelect {
    Track* track = nullptr;
    const ValueBaseOrdering* ordering = nullptr;
    const FilterValues* filters = nullptr;
    const std::vector<std::string>* words = nullptr;
    const std::vector<ValueBase*>* excluded = nullptr;
    // Only these tracks when set.
    const std::vector<long long>* universalIds = nullptr;
    std::optional<detail::TrackSelectRequest::ListJoin> listJoin;
    int listType = 0;
    bool keepExternal = false;
    // Each track's full row after the ordering values, when set.
    const Track::RowParts* fullRow = nullptr;
};

// One ordered statement per group of attached libraries, each the UNION ALL
// of the selects of its libraries that belong to `connections`.
EErrorCode prepareOrderedSelects(MultipleDatabaseConnectionInterface& connection, RecordContext& context,
    const std::vector<std::shared_ptr<DatabaseConnectionInterface>>& connections, const OrderedSelect& plan,
    std::vector<std::shared_ptr<StatementInterface>>& statements)
{
    const bool restrict = plan.universalIds != nullptr;
    for (std::size_t group = 0; group < connection.getNumberOfGroups(); ++group) {
        std::string query;
        std::vector<ColumnValue> values;
        for (std::size_t index = 0; index < connection.getNumberOfDatabases(); ++index) {
            if (connection.getGroupOfDatabase(index) != group)
                continue;
            const auto attached = connection.getDatabaseConnectionInterface(index);
            const std::shared_ptr<Database> database = attached ? attached->getDatabase() : nullptr;
            if (!database || !belongsToOneOf(database, connections))
                continue;
            std::vector<long long> rowIds;
            if (restrict) {
                rowIds = database->convertUniversalIdsToTrackIds(*plan.universalIds);
                if (rowIds.empty())
                    continue;
            }
            const std::vector<detail::SearchWord> searchWords = detail::searchWords(*attached, *plan.words);
            detail::TrackSelectRequest request;
            request.connection = attached.get();
            request.displaySettings = &context;
            request.prefix = MultipleDatabaseQuery::tablePrefix(connection.getDatabaseAliasForDatabase(index));
            request.index = index;
            request.track = plan.track;
            request.ordering = plan.ordering;
            request.filters = plan.filters;
            request.words = &searchWords;
            request.excluded = plan.excluded;
            request.rowIds = restrict ? &rowIds : nullptr;
            request.listJoin = plan.listJoin;
            request.orderingListType = plan.listType;
            request.keepExternal = plan.keepExternal;
            request.drive = driveOf(context, *database);
            if (plan.fullRow) {
                const std::optional<LibraryDevice> device = context.getDeviceOfLibrary(*database);
                if (!device)
                    return NoDevice;
                request.fullRow = plan.fullRow;
                request.devicePath = device->path;
            }
            std::string select;
            std::vector<ColumnValue> selectValues;
            const EErrorCode built = detail::buildTrackSelect(request, select, selectValues);
            if (built != Ok)
                return built;
            query += (query.empty() ? "" : " UNION ALL ") + select;
            values.insert(values.end(), selectValues.begin(), selectValues.end());
        }
        if (query.empty())
            continue;
        query += detail::orderByClause(*plan.ordering);
        std::shared_ptr<StatementInterface> statement;
        EErrorCode prepared = connection.prepareStatementForGroup(group, query, statement);
        if (prepared == Ok && !statement)
            prepared = NoStatement;
        if (prepared == Ok)
            prepared = statement->bindValues(values);
        if (prepared != Ok)
            return prepared;
        statements.push_back(std::move(statement));
    }
    return Ok;
}

// The library of a result row's index, cached per index.
class RowLibraries
{
public:
    explicit RowLibraries(MultipleDatabaseConnectionInterface& connection)
        : _connection(connection)
    {
    }

    EErrorCode universalId(long long rowId, int index, long long& universalId)
    {
        std::shared_ptr<Database> found;
        const EErrorCode looked = database(index, found);
        if (looked == Ok)
            universalId = found->convertIdToUniversalId(rowId);
        return looked;
    }

    EErrorCode database(int index, std::shared_ptr<Database>& database)
    {
        if (index < 0)
            return NoAttachedConnection;
        const auto slot = static_cast<std::size_t>(index);
        if (slot >= _databases.size())
            _databases.resize(slot + 1);
        if (!_databases[slot]) {
            const auto attached = _connection.getDatabaseConnectionInterface(slot);
            if (!attached)
                return NoAttachedConnection;
            _databases[slot] = attached->getDatabase();
            if (!_databases[slot])
                return NoDatabase;
        }
        database = _databases[slot];
        return Ok;
    }

private:
    MultipleDatabaseConnectionInterface& _connection;
    std::vector<std::shared_ptr<Database>> _databases;
};

constexpr long long kBatch = Track::kNumberOfResultsToAppendToTrackCollectionAtOnce;

// Announces a connection to the interruptor for the scope of a query.
std::shared_ptr<DatabaseConnectionBase> unowned(DatabaseConnectionBase& connection)
{
    return std::shared_ptr<DatabaseConnectionBase>(&connection, [](DatabaseConnectionBase*) {});
}

// Tempo filters compare values rounded as SQLite rounds them; false when one
// could not be rounded (SQL answers then).
bool roundTempoFilters(DatabaseConnectionInterface* connection, unsigned long decimals, const FilterValues& filters,
    std::map<ETrackColumn, std::vector<double>>& roundedTempi)
{
    for (const auto& [column, allowed] : filters) {
        if (column != TrackColumnBpmAnalyzed || allowed.empty())
            continue;
        if (!connection)
            return false;
        const std::string rounded = detail::roundedTempo("?", decimals);
        std::vector<double>& values = roundedTempi[column];
        for (const ColumnValue& value : allowed) {
            if (isBlank(value))
                continue;
            std::shared_ptr<StatementInterface> statement;
            EErrorCode step = connection->prepareStatement("SELECT " + rounded, statement);
            if (step == Ok && !statement)
                step = NoStatement;
            if (step == Ok)
                step = statement->bindValue(value, 1);
            if (step == Ok)
                step = statement->executeForNextResult();
            ColumnValue out;
            if (step == Ok)
                step = statement->getResult(Double, 0, out);
            const double* number = std::get_if<double>(&out);
            if (step != Ok || !number)
                return false;
            values.push_back(*number);
        }
    }
    return true;
}

// An index query for the words, the columns left out and the filters, in
// the key notation the search matches when one is chosen.
TrackSearchIndex::Query indexQuery(RecordContext& context, const std::vector<std::string>& words,
    const std::vector<ValueBase*>& excludedColumns, const FilterValues& filters,
    const std::map<ETrackColumn, std::vector<double>>& roundedTempi, const bool keepExternal)
{
    TrackSearchIndex::Query query;
    query.words = words;
    query.excluded = &excludedColumns;
    const std::function<int()> mode = context.getFunctionToGetKeyDisplayMode();
    query.withKeyNotation = static_cast<bool>(mode);
    query.keyNotation = static_cast<int>(mode ? static_cast<Key::Format>(mode()) : Key::Standard);
    query.keepExternal = keepExternal;
    query.filters = &filters;
    query.roundedTempi = &roundedTempi;
    return query;
}

// A list's own search answered from its library's index and the list's
// tracks held beside it, in the order of the list's entries (a track once per
// entry); nullopt when either is not ready or the ordering needs SQL.
std::optional<EErrorCode> searchListWithIndex(Database& database, RecordContext& context, const List& list,
    DatabaseConnectionInterface& connection, const std::vector<std::string>& words,
    const std::vector<ValueBase*>& excludedColumns, const TrackOrdering& ordering, const FilterValues& filters,
    TrackCollection& result, DatabaseInterruptor& interruptor)
{
    // The entries' order, either way; another ordering keeps the tracks
    // without a value of its column, which the index leaves to SQL.
    if (ordering.size() != 1
        || (ordering.front().first != TrackColumnPlaylistPosition
            && ordering.front().first != TrackColumnPreparelistPosition))
        return std::nullopt;
    // Inside a transaction the connection sees its own writes, which
    // nothing held beside it has.
    if (connection.isInTransaction())
        return std::nullopt;
    const bool descending = ordering.front().second != OrderAscending;
    const TrackSearchIndex::Settings settings = TrackSearchIndex::settingsOf(&context);
    // The index and the list's tracks as of one change counter: entries
    // written in between may name rows the index does not have yet.
    std::optional<std::uint32_t> counter;
    const std::shared_ptr<const TrackSearchIndex> index = database.searchIndex().ready(settings, counter);
    if (!index || !counter)
        return std::nullopt;
    const std::shared_ptr<const std::vector<long long>> tracks
        = database.searchIndex().listTracks(list.getId(), static_cast<int>(list.getType()), counter);
    if (!tracks)
        return std::nullopt;
    std::map<ETrackColumn, std::vector<double>> roundedTempi;
    if (!roundTempoFilters(&connection, settings.tempoDecimals, filters, roundedTempi))
        return std::nullopt;

    // Entries whose track row is gone are left out, as the join does.
    std::vector<std::uint32_t> entries;
    entries.reserve(tracks->size());
    for (const long long rowId : *tracks) {
        std::uint32_t position = 0;
        if (index->positionOfRow(rowId, position))
            entries.push_back(position);
    }
    std::vector<std::uint32_t> within(entries);
    std::sort(within.begin(), within.end());
    within.erase(std::unique(within.begin(), within.end()), within.end());
    TrackSearchIndex::Query query = indexQuery(context, words, excludedColumns, filters, roundedTempi, true);
    query.within = &within;
    std::vector<std::uint32_t> found;
    const EErrorCode searched = index->search(query, found);
    if (searched == TrackSearchIndex::Unsupported)
        return std::nullopt;
    if (searched != Ok)
        return searched;
    if (interruptor.wasInterrupted())
        return Interrupted;
    if (descending)
        std::reverse(entries.begin(), entries.end());

    std::vector<long long> pending;
    pending.reserve(static_cast<std::size_t>(kBatch));
    const auto flush = [&]() -> EErrorCode {
        if (interruptor.wasInterrupted())
            return Interrupted;
        if (pending.empty())
            return Ok;
        const EErrorCode appended = result.appendTracksByUniversalId(pending, true, true);
        pending.clear();
        return appended;
    };
    for (const std::uint32_t position : entries) {
        if (!std::binary_search(found.begin(), found.end(), position))
            continue;
        pending.push_back(index->universalId(position));
        if (pending.size() >= static_cast<std::size_t>(kBatch))
            if (const EErrorCode flushed = flush(); flushed != Ok)
                return flushed;
    }
    const EErrorCode flushed = flush();
    return flushed != Ok ? flushed : result.setComplete(true, interruptor);
}

// Gives each library the positions of the universal ids it holds, in
// ascending order. The libraries' id ranges do not overlap as a rule: each
// id is then looked up once, in the one library whose range holds it.
template <typename Library>
void restrictToLibraries(const std::vector<long long>& within, const std::vector<Library>& libraries,
    std::vector<std::vector<std::uint32_t>>& restricted)
{
    std::vector<std::size_t> byStart(libraries.size());
    std::iota(byStart.begin(), byStart.end(), 0);
    std::sort(byStart.begin(), byStart.end(), [&](std::size_t a, std::size_t b) {
        return libraries[a].index->firstUniversalId() < libraries[b].index->firstUniversalId();
    });
    bool apart = true;
    std::vector<long long> starts;
    for (std::size_t k = 0; k < byStart.size(); ++k) {
        starts.push_back(libraries[byStart[k]].index->firstUniversalId());
        if (k > 0)
            apart = apart && libraries[byStart[k - 1]].index->endUniversalId() <= starts.back();
    }
    for (const long long universalId : within) {
        std::uint32_t position = 0;
        if (apart) {
            const auto after = std::upper_bound(starts.begin(), starts.end(), universalId);
            if (after == starts.begin())
                continue;
            const std::size_t i = byStart[static_cast<std::size_t>(after - starts.begin()) - 1];
            if (libraries[i].index->positionOf(universalId, position))
                restricted[i].push_back(position);
            continue;
        }
        for (std::size_t i = 0; i < libraries.size(); ++i)
            if (libraries[i].index->positionOf(universalId, position))
                restricted[i].push_back(position);
    }
    for (std::vector<std::uint32_t>& positions : restricted) {
        // A previous result comes in order mostly.
        if (!std::is_sorted(positions.begin(), positions.end()))
            std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    }
}

// Runs `work` for each of `count` items, on up to four threads (this one
// among them) where there are several and enough candidates to share.
template <typename Work> void inTurns(std::size_t count, std::size_t candidates, const Work& work)
{
    constexpr std::size_t kCandidatesWorthAThread = 4000;
    const std::size_t threads = std::min<std::size_t>({ count, std::size_t(4),
        std::max<std::size_t>(1, std::thread::hardware_concurrency()), 1 + candidates / kCandidatesWorthAThread });
    std::atomic<std::size_t> next { 0 };
    const auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> helpers;
    try {
        for (std::size_t t = 1; t < threads; ++t)
            helpers.emplace_back(run);
    } catch (const std::exception&) {
        // The threads started share the work; this one does the rest.
    }
    run();
    for (std::thread& helper : helpers)
        helper.join();
}

// The search answered from the libraries' indexes; nullopt when one of them
// is not ready or the query needs SQL.
std::optional<EErrorCode> searchWithIndexes(MultipleDatabaseConnectionInterface& connection, RecordContext& context,
    const std::vector<std::string>& words, const std::vector<ValueBase*>& excludedColumns,
    const ValueBaseOrdering& ordering, const std::vector<std::shared_ptr<DatabaseConnectionInterface>>& connections,
    const std::vector<long long>* within, bool keepExternal, const FilterValues& filters, TrackCollection& result,
    DatabaseInterruptor& interruptor)
{
    std::vector<TrackSearchIndex::SortColumn> sortColumns;
    for (const auto& [column, order] : ordering) {
        TrackSearchIndex::SortColumn sorted;
        if (!column || TrackSearchIndex::sortColumnOf(*column, sorted.slot) != Ok)
            return std::nullopt;
        sorted.descending = order != OrderAscending;
        sortColumns.push_back(sorted);
    }
    const TrackSearchIndex::Settings settings = TrackSearchIndex::settingsOf(&context);
    struct Library {
        std::shared_ptr<const TrackSearchIndex> index;
        std::vector<std::uint32_t> positions;
    };
    std::vector<Library> libraries;
    bool allReady = true;
    std::shared_ptr<DatabaseConnectionInterface> anyConnection;
    for (std::size_t index = 0; index < connection.getNumberOfDatabases(); ++index) {
        const auto attached = connection.getDatabaseConnectionInterface(index);
        const std::shared_ptr<Database> database = attached ? attached->getDatabase() : nullptr;
        if (!database || !belongsToOneOf(database, connections))
            continue;
        // Every library is asked, so that those not read yet all start.
        Library library { database->searchIndex().ready(settings), {} };
        allReady = allReady && library.index;
        anyConnection = attached;
        libraries.push_back(std::move(library));
    }
    if (!allReady)
        return std::nullopt;

    std::map<ETrackColumn, std::vector<double>> roundedTempi;
    if (!roundTempoFilters(anyConnection.get(), settings.tempoDecimals, filters, roundedTempi))
        return std::nullopt;

    // Each library's share of the previous result, in one pass over it.
    std::vector<std::vector<std::uint32_t>> restricted(libraries.size());
    if (within)
        restrictToLibraries(*within, libraries, restricted);

    const TrackSearchIndex::Query prepared
        = indexQuery(context, words, excludedColumns, filters, roundedTempi, keepExternal);
    // Each library's search and ordering, some on other threads; the
    // outcomes are taken in the libraries' order, as one after the other.
    std::vector<std::optional<EErrorCode>> outcomes(libraries.size());
    const auto searchOne = [&](std::size_t i) {
        Library& library = libraries[i];
        if (within && restricted[i].empty()) {
            outcomes[i] = Ok;
            return;
        }
        TrackSearchIndex::Query query = prepared;
        query.within = within ? &restricted[i] : nullptr;
        const EErrorCode searched = library.index->search(query, library.positions);
        if (searched == TrackSearchIndex::Unsupported
            || (searched == Ok && !sortColumns.empty() && !library.index->textsExact())) {
            outcomes[i] = std::nullopt;
            return;
        }
        if (searched != Ok) {
            outcomes[i] = searched;
            return;
        }
        if (!library.index->order(
                library.positions, sortColumns, [&interruptor] { return interruptor.wasInterrupted(); })
            || interruptor.wasInterrupted()) {
            outcomes[i] = Interrupted;
            return;
        }
        outcomes[i] = Ok;
    };
    std::size_t candidates = 0;
    for (std::size_t i = 0; i < libraries.size(); ++i)
        candidates += within ? restricted[i].size() : libraries[i].index->size();
    inTurns(libraries.size(), candidates, searchOne);
    for (const std::optional<EErrorCode>& outcome : outcomes)
        if (!outcome || *outcome != Ok)
            return outcome;

    std::vector<long long> pending;
    pending.reserve(static_cast<std::size_t>(kBatch));
    const auto flush = [&]() -> EErrorCode {
        if (interruptor.wasInterrupted())
            return Interrupted;
        if (pending.empty())
            return Ok;
        const EErrorCode appended = result.appendTracksByUniversalId(pending, true, true);
        pending.clear();
        return appended;
    };
    const auto add = [&](const Library& library, std::uint32_t position) -> EErrorCode {
        pending.push_back(library.index->universalId(position));
        return pending.size() >= static_cast<std::size_t>(kBatch) ? flush() : Ok;
    };
    if (sortColumns.empty() || libraries.size() == 1) {
        for (const Library& library : libraries)
            for (const std::uint32_t position : library.positions)
                if (const EErrorCode added = add(library, position); added != Ok)
                    return added;
    } else {
        // Merged by the ordering; ties keep the libraries' order.
        std::vector<std::size_t> next(libraries.size(), 0);
        while (true) {
            std::size_t best = libraries.size();
            for (std::size_t i = 0; i < libraries.size(); ++i) {
                if (next[i] >= libraries[i].positions.size())
                    continue;
                if (best == libraries.size()
                    || libraries[i].index->compare(libraries[i].positions[next[i]], *libraries[best].index,
                           libraries[best].positions[next[best]], sortColumns)
                        < 0)
                    best = i;
            }
            if (best == libraries.size())
                break;
            if (const EErrorCode added = add(libraries[best], libraries[best].positions[next[best]++]); added != Ok)
                return added;
        }
    }
    const EErrorCode flushed = flush();
    return flushed != Ok ? flushed : result.setComplete(true, interruptor);
}

} // namespace

EErrorCode Track::findAllContainingTextWithOrderGetUniversalIds(MultipleDatabaseConnectionInterface& connection,
    RecordContext& context, const std::vector<std::string>& words, const std::vector<ValueBase*>& excludedColumns,
    const TrackOrdering& requestedOrdering,
    const std::vector<std::shared_ptr<DatabaseConnectionInterface>>& connections, const TrackCollection& collection,
    bool searchInCollection, const std::shared_ptr<TrackCollection>& result, DatabaseInterruptor interruptor)
{
    if (!result)
        return NoResultCollection;
    result->setOrdering(requestedOrdering);
    const FilterValues filters = result->getColumnFilters();
    if (searchInCollection && collection.size() == 0)
        return result->setComplete(true, interruptor);

    const bool restrict = searchInCollection && (collection.isComplete() || collection.isPlaylistBased());
    const bool keepExternal = searchInCollection || collection.isITunesBased() || collection.isSeratoBased()
        || collection.isTraktorBased() || collection.isRekordBoxBased();
    const std::shared_ptr<List> list = collection.getList();
    const long long listId = list ? list->getId() : -1;
    const int listType = list ? static_cast<int>(list->getType()) : 0;

    Track track;
    if (restrict && list && !list->isType(Crate)) {
        const std::shared_ptr<Database> database = list->getDatabase();
        if (!database)
            return ListHasNoDatabase;
        const auto listConnection = database->getDatabaseConnectionMetaData();
        if (!listConnection)
            return NoConnection;
        return list->findAndFillResultCollection(
            *listConnection, words, track, excludedColumns, requestedOrdering, collection, result, interruptor);
    }

    TrackOrdering ordering = requestedOrdering;
    if (!list)
        dropListPositionOrdering(ordering);
    const ValueBaseOrdering valueOrdering = restrict && (collection.isPlaylistBased() || collection.isHistoryBased())
        ? toValueBaseOrdering(track, ordering, collection)
        : toValueBaseOrdering(track, ordering);
    const std::vector<long long> universalIds = restrict ? collection.getData() : std::vector<long long>();

    std::optional<detail::TrackSelectRequest::ListJoin> listJoin;
    // A playlist-based collection without a list (an earlier search result)
    // is restricted by its ids alone: joining list -1 would match nothing.
    if (restrict && list && collection.isPlaylistBased() && !collection.isCrateBased()
        && !ordersByListPosition(ordering))
        listJoin = detail::TrackSelectRequest::ListJoin { listId, listType,
            listType == PrepareList ? &track._preparelistPosition : &track._playlistPosition };

    if (!listJoin && !ordersByListPosition(ordering)) {
        DatabaseInterruptPusher announced(interruptor, unowned(connection));
        if (const std::optional<EErrorCode> answered
            = searchWithIndexes(connection, context, words, excludedColumns, valueOrdering, connections,
                restrict ? &universalIds : nullptr, keepExternal, filters, *result, interruptor))
            return *answered;
    }

    const OrderedSelect plan { &track, &valueOrdering, &filters, &words, &excludedColumns,
        restrict ? &universalIds : nullptr, listJoin, listType, keepExternal, nullptr };
    std::vector<std::shared_ptr<StatementInterface>> statements;
    if (const EErrorCode prepared = prepareOrderedSelects(connection, context, connections, plan, statements);
        prepared != Ok)
        return prepared;

    // The query stops when the interruptor is used from another thread.
    DatabaseInterruptPusher announced(interruptor, unowned(connection));
    if (interruptor.wasInterrupted())
        return Interrupted;
    RowLibraries libraries(connection);
    const detail::UniversalIdOfRow convert = [&](long long rowId, int index, long long& universalId) {
        return libraries.universalId(rowId, index, universalId);
    };
    if (statements.size() == 1)
        return detail::streamIntoCollection(statements.front(), convert, *result, interruptor);
    return detail::mergeIntoCollection(statements, valueOrdering, convert, *result, interruptor);
}

EErrorCode Track::findAllContainingTextWithOrderGetUniversalIds(MultipleDatabaseConnectionInterface& connection,
    RecordContext& context, const std::vector<std::string>& words, const std::vector<ValueBase*>& excludedColumns,
    const TrackOrdering& ordering, int databaseTypes, const TrackCollection& collection, bool searchInCollection,
    const std::shared_ptr<TrackCollection>& result, DatabaseInterruptor interruptor)
{
    return findAllContainingTextWithOrderGetUniversalIds(connection, context, words, excludedColumns, ordering,
        connection.getDatabaseConnectionsOfDatabaseType(databaseTypes), collection, searchInCollection, result,
        interruptor);
}

EErrorCode Track::findAllWithOrderGetUniversalIds(MultipleDatabaseConnectionInterface& connection,
    const TrackOrdering& ordering, const std::vector<std::shared_ptr<DatabaseConnectionInterface>>& connections,
    const std::shared_ptr<TrackCollection>& result, DatabaseInterruptor interruptor)
{
    if (!result)
        return NoResultCollection;
    RecordContext& context = result->getRecordContext();
    const std::shared_ptr<TrackCollection> collection
        = context.createTrackCollection(result->getTrackCollectionType(), false);
    return findAllContainingTextWithOrderGetUniversalIds(
        connection, context, {}, {}, ordering, connections, *collection, false, result, interruptor);
}

EErrorCode Track::forEachWithOrder(MultipleDatabaseConnectionInterface& connection, RecordContext& context,
    const TrackOrdering& requestedOrdering,
    const std::vector<std::shared_ptr<DatabaseConnectionInterface>>& connections, const RowParts& parts,
    const std::function<EErrorCode(const Track&)>& row, DatabaseInterruptor interruptor)
{
    TrackOrdering ordering = requestedOrdering;
    dropListPositionOrdering(ordering);
    Track track;
    const ValueBaseOrdering valueOrdering = toValueBaseOrdering(track, ordering);
    const FilterValues filters;
    const std::vector<std::string> words;
    const std::vector<ValueBase*> excluded;
    // The whole collection: no filters, words or rows to keep to, no
    // external tracks.
    const OrderedSelect plan { &track, &valueOrdering, &filters, &words, &excluded, nullptr, std::nullopt, 0, false,
        &parts };
    std::vector<std::shared_ptr<StatementInterface>> statements;
    if (const EErrorCode prepared = prepareOrderedSelects(connection, context, connections, plan, statements);
        prepared != Ok)
        return prepared;
    if (statements.empty())
        return Ok;
    // Rows of several statements would have to be held to be merged.
    if (statements.size() > 1)
        return NotSupported;

    DatabaseInterruptPusher announced(interruptor, unowned(connection));
    RowLibraries libraries(connection);
    StatementInterface& statement = *statements.front();
    const int first = 2 + static_cast<int>(valueOrdering.size());
    const detail::RowReader reader(parts);
    // One record serves every row: each row sets every part it reads (a
    // NULL clears it), and the parts left out are never set.
    Track found;
    EErrorCode stepped = Ok;
    while ((stepped = statement.executeForNextResult()) == Ok) {
        long long rowId = 0;
        int index = -1;
        std::shared_ptr<Database> database;
        EErrorCode read = statement.getResult(0, rowId);
        if (read == Ok)
            read = statement.getResult(1, index);
        if (read == Ok)
            read = libraries.database(index, database);
        if (read == Ok)
            read = reader.read(statement, first, found);
        if (read != Ok)
            return read;
        // As findByIds reads a track: its library and drive set.
        found._database = database;
        if (database->isOfDatabaseType(FilesystemDatabase | ITunesDatabase | TraktorDatabase | RekordBoxDatabase)) {
            found._drive.setValue(context.getDriveMountPoint(found.getAbsoluteFilePath()).string());
            found.resetChangedStatusOfAllTrackMembers();
        }
        found.setUniversalId(database->convertIdToUniversalId(rowId));
        if (const EErrorCode answered = row(found); answered != Ok)
            return answered;
    }
    if (stepped != NoMoreRows)
        return stepped;
    return interruptor.wasInterrupted() ? Interrupted : Ok;
}

EErrorCode Track::findAllWithOrderGetUniversalIds(MultipleDatabaseConnectionInterface& connection,
    const TrackOrdering& ordering, int databaseTypes, const std::shared_ptr<TrackCollection>& result,
    DatabaseInterruptor interruptor)
{
    return findAllWithOrderGetUniversalIds(
        connection, ordering, connection.getDatabaseConnectionsOfDatabaseType(databaseTypes), result, interruptor);
}

EErrorCode Track::sortTracksOfTrackCollectionGetUniversalIds(MultipleDatabaseConnectionInterface& connection,
    RecordContext& context, const TrackCollection& collection, const TrackOrdering& ordering, int databaseTypes,
    const std::shared_ptr<TrackCollection>& result)
{
    return findAllContainingTextWithOrderGetUniversalIds(connection, context, {}, {}, ordering, databaseTypes,
        collection, !collection.isWholeDatabase(), result, DatabaseInterruptor());
}

// ---------------------------------------------------------------------------
// A list's own search

EErrorCode List::findAndFillResultCollection(DatabaseConnectionInterface& connection,
    const std::vector<std::string>& words, const Track& templateTrack, const std::vector<ValueBase*>& excludedColumns,
    const TrackOrdering& ordering, const TrackCollection& collection, const std::shared_ptr<TrackCollection>& result,
    DatabaseInterruptor interruptor)
{
    if (!result)
        return NoResultCollection;
    const std::shared_ptr<Database> database = connection.getDatabase();
    if (!database)
        return NoDatabase;
    const std::shared_ptr<RecordContext> context = database->getRecordContext();
    Track track(templateTrack);
    ETrackColumn position = isType(PrepareList) ? TrackColumnPreparelistPosition : TrackColumnPlaylistPosition;
    TrackOrdering listOrdering = ordering.empty() ? TrackOrdering { { position, OrderAscending } } : ordering;
    for (const auto& pair : listOrdering)
        if (pair.first == TrackColumnPlaylistPosition || pair.first == TrackColumnPreparelistPosition)
            position = pair.first;
    EErrorCode categorised = track._playlistPosition.setCategoryAsVariant(getId());
    if (categorised == Ok)
        categorised = track._preparelistPosition.setCategoryAsVariant(getId());
    if (categorised != Ok)
        return categorised;
    ValueBaseOrdering valueOrdering;
    for (const auto& [column, order] : listOrdering)
        valueOrdering.emplace_back(track.retrieveValueBaseForColumn(column), order);

    const FilterValues filters = result->getColumnFilters();
    if (context) {
        DatabaseInterruptPusher announced(interruptor, unowned(connection));
        if (const std::optional<EErrorCode> answered = searchListWithIndex(*database, *context, *this, connection,
                words, excludedColumns, listOrdering, filters, *result, interruptor))
            return *answered;
    }
    const std::vector<detail::SearchWord> searchWords = detail::searchWords(connection, words);
    detail::TrackSelectRequest request;
    request.connection = &connection;
    request.displaySettings = context.get();
    request.track = &track;
    request.ordering = &valueOrdering;
    request.filters = &filters;
    request.words = &searchWords;
    request.excluded = &excludedColumns;
    request.listJoin = detail::TrackSelectRequest::ListJoin { getId(), static_cast<int>(getType()),
        track.retrieveValueBaseForColumn(position) };
    request.orderingListType = static_cast<int>(getType());
    request.keepExternal = true;
    request.drive = context ? driveOf(*context, *database) : std::string();
    (void)collection;

    std::string select;
    std::vector<ColumnValue> values;
    EErrorCode code = detail::buildTrackSelect(request, select, values);
    if (code != Ok)
        return code;
    std::shared_ptr<StatementInterface> statement;
    code = connection.prepareStatement(select + detail::orderByClause(valueOrdering), statement);
    if (code == Ok)
        code = statement->bindValues(values);
    if (code != Ok)
        return code;
    DatabaseInterruptPusher announced(interruptor, unowned(connection));
    if (interruptor.wasInterrupted())
        return Interrupted;
    return detail::streamIntoCollection(
        statement,
        [&](long long rowId, int, long long& universalId) {
            universalId = database->convertIdToUniversalId(rowId);
            return Ok;
        },
        *result, interruptor);
}

} // namespace librarian
