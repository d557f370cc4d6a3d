#include "trackselect.h"

#include "librarian/database/recordcontext.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/resultgatherer.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/track.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <type_traits>

namespace librarian::detail
{

namespace
{

bool isListPosition(const ValueBase& column)
{
    return column.isReference() && column.getReferenceTableName() == ListTrackList::kTableName;
}

bool isPackedFlag(const ValueBase& column)
{
    return column.isReference() && column.getReferenceTableName() == CopiedTrack::kTableName;
}

// A column's category for a join or filter: our own numbers only.
std::string categoryText(const ValueBase& column, bool warn)
{
    const ColumnValue category = column.getCategoryAsVariant();
    if (const int* number = std::get_if<int>(&category))
        return std::to_string(*number);
    if (const long long* number = std::get_if<long long>(&category))
        if (isListPosition(column))
            return std::to_string(*number);
    if (warn)
        std::cerr << "Failed to transform category to integer" << std::endl;
    return isBlank(category) ? "-1" : "0";
}

// The alias of the full row's join of the attribute; null without one.
const std::string* joinOfRow(const FullRow& row, const ValueBase& column)
{
    const ColumnValue category = column.getCategoryAsVariant();
    const int* number = std::get_if<int>(&category);
    if (!number)
        return nullptr;
    const auto found = row.aliases.find({ column.getReferenceTableName(), *number });
    return found != row.aliases.end() ? &found->second : nullptr;
}

// A sortable form of a value: UPPER for texts, sortable local date text for
// dates and times.
std::string sortExpression(const DatabaseConnectionInterface& connection, ValueType type, const std::string& value)
{
    switch (type) {
    case Text:
        return "UPPER(" + value + ")";
    case Date:
        return connection.getQueryStringForDateFormatingForSortingOpening() + value
            + connection.getQueryStringForDateFormatingForSortingClosing();
    case Time:
        return connection.getQueryStringForDateTimeFormatingForSortingOpening() + value
            + connection.getQueryStringForDateTimeFormatingForSortingClosing();
    default:
        return value;
    }
}

// One column filter: joined (category columns) or a condition (own columns).
void addFilter(const TrackSelectRequest& request, std::size_t number, const ValueBase& column,
    const std::set<ColumnValue>& allowed, std::string& joins, std::vector<ColumnValue>& joinValues,
    std::vector<std::string>& plainFilters, std::vector<ColumnValue>& plainValues)
{
    const bool reference = column.isReference();
    const std::string alias = "filterIndex" + std::to_string(number);
    const bool tempo = !reference && column.getColumnName() == Track::kColumnNameBpmAnalyzed;
    const unsigned long decimals = tempoDecimals(request.displaySettings);
    std::string expression
        = reference ? alias + "." + column.getReferenceColumnNameValue() : "t." + column.getColumnName();
    if (tempo)
        expression = roundedTempo(expression, decimals);
    const std::string placeholder = tempo ? roundedTempo("?", decimals) : "?";

    std::vector<ColumnValue> values;
    bool withEmpty = false;
    for (const ColumnValue& value : allowed) {
        if (isBlank(value))
            withEmpty = column.isNullable();
        else
            values.push_back(value);
    }
    std::string alternatives = "(";
    if (withEmpty)
        alternatives += expression + " IS NULL" + (values.empty() ? "" : " OR ");
    if (!values.empty()) {
        alternatives += expression + " IN (";
        for (std::size_t i = 0; i < values.size(); ++i)
            alternatives += (i ? ", " : " ") + placeholder;
        alternatives += ") ";
    }
    alternatives += ")";

    if (reference) {
        joins += " INNER JOIN " + request.prefix + column.getReferenceTableName() + " AS " + alias + " ON t."
            + column.getColumnName() + " = " + alias + "." + column.getReferenceColumnName() + " AND " + alias + "."
            + column.getReferenceColumnNameCategory() + " = " + categoryText(column, true) + " AND " + alternatives;
        joinValues.insert(joinValues.end(), values.begin(), values.end());
    } else {
        plainFilters.push_back(alternatives);
        plainValues.insert(plainValues.end(), values.begin(), values.end());
    }
}

// "(word group)": every word in at least one searched column.
EErrorCode wordGroup(const TrackSelectRequest& request, std::string& group, std::vector<ColumnValue>& values)
{
    const TrackSearchHelper::ReferencedColumns referenced
        = TrackSearchHelper::organiseReferencedColumnsToSearch(*request.track, *request.excluded);
    const std::vector<const ValueBase*> plain
        = TrackSearchHelper::findNonReferencedColumnsToSearch(*request.track, *request.excluded);
    const unsigned long decimals = tempoDecimals(request.displaySettings);
    TrackSearchHelper::InbetweenInserter between;
    std::string words;
    for (const SearchWord& word : *request.words) {
        std::vector<std::string> alternatives;
        for (const auto& [table, columns] : referenced) {
            TrackSearchHelper::SubquerySearchParameters parameters;
            parameters.connection = request.connection;
            parameters.displaySettings = request.displaySettings;
            parameters.tablePrefix = request.prefix;
            parameters.table = table.first;
            parameters.idColumn = table.second;
            parameters.exactValue = { '\0', word.typed };
            parameters.patternValue = word.pattern;
            parameters.columns = columns;
            parameters.boundValues = &values;
            std::string subquery = TrackSearchHelper::searchSubquery(parameters);
            if (!subquery.empty())
                alternatives.push_back(std::move(subquery));
        }
        for (const ValueBase* column : plain) {
            // Numbers (and the length as minutes:seconds) cannot hold every word.
            const bool length = column->getColumnName() == Track::kColumnNameLength;
            if (column->isNumerical()
                && !TrackSearchHelper::canTextContain(
                    length ? "0123456789:" : TrackSearchHelper::kNumberCharacters, word.typed))
                continue;
            std::string expression = "t." + column->getColumnName();
            if (column->getColumnName() == Track::kColumnNameBpmAnalyzed)
                expression = decimals == 0 ? "cast(round(" + expression + ", 0) AS int)"
                                           : "round(" + expression + ", " + std::to_string(decimals) + ")";
            else if (column->getColumnName() == Track::kColumnNameLength)
                expression = "strftime('%M:%S', CAST(MAX(1," + expression + ")/86400.0 AS DATATIME))";
            const bool exact = column->requiresExactMatch();
            alternatives.push_back(
                TrackSearchHelper::matchCondition(expression, exact, exact ? '\0' : word.pattern.escapeCharacter));
            values.emplace_back(exact ? word.typed : word.pattern.text);
            if (!exact && word.pattern.escapeCharacter)
                values.emplace_back(std::string(1, word.pattern.escapeCharacter));
        }
        if (alternatives.empty())
            continue;
        words += between.outputIfNeeded(" AND ", true) + "(";
        for (std::size_t i = 0; i < alternatives.size(); ++i)
            words += (i ? " OR " : "") + alternatives[i];
        words += ")";
    }
    if (words.empty())
        return NoSearchCondition;
    group = "(" + words + ")";
    return Ok;
}

// The rest of an ordering join's condition: a list position's list, or an
// attribute's category (in the join when the join keeps tracks, else among
// the conditions). True for a list position.
bool joinCondition(const TrackSelectRequest& request, const ValueBase& column, const std::string& alias,
    bool keepsTracks, std::string& joins, std::vector<std::string>& conditions)
{
    if (isListPosition(column)) {
        joins += " AND " + alias + "." + ListTrackList::kColumnNameListId + " = " + categoryText(column, false)
            + " AND " + alias + "." + ListTrackList::kColumnNameListType + " = "
            + std::to_string(request.orderingListType);
        return true;
    }
    if (std::holds_alternative<int>(column.getCategoryAsVariant())) {
        const std::string category
            = alias + "." + column.getReferenceColumnNameCategory() + " = " + categoryText(column, false);
        if (keepsTracks)
            joins += " AND " + category;
        else
            conditions.push_back(" " + category);
    }
    return false;
}

} // namespace

unsigned long tempoDecimals(const DisplaySettings* settings)
{
    return settings ? settings->getNumberOfDecimalsToShowForBpmAnalyzed() : 0;
}

// The analysed tempo as the user sees it (rounded to the shown decimals).
std::string roundedTempo(const std::string& expression, unsigned long decimals)
{
    const std::string rounded = "round( " + expression + " , " + std::to_string(decimals) + " )";
    return decimals == 0 ? "cast( " + rounded + " AS int)" : rounded;
}

int compareSortValues(const ColumnValue& a, const ColumnValue& b)
{
    // NULL, then numbers, then texts, then blobs.
    auto rank = [](const ColumnValue& value) {
        if (isBlank(value))
            return 0;
        if (std::holds_alternative<std::string>(value))
            return 2;
        return std::holds_alternative<Bytes>(value) ? 3 : 1;
    };
    const int rankA = rank(a);
    const int rankB = rank(b);
    if (rankA != rankB || rankA == 0)
        return rankA - rankB;
    if (rankA == 2)
        return std::get<std::string>(a).compare(std::get<std::string>(b));
    if (rankA == 3) {
        const Bytes& x = std::get<Bytes>(a);
        const Bytes& y = std::get<Bytes>(b);
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end()) ? -1 : x == y ? 0 : 1;
    }
    const long long* integerA = std::get_if<long long>(&a);
    const long long* integerB = std::get_if<long long>(&b);
    if (integerA && integerB)
        return *integerA < *integerB ? -1 : *integerA > *integerB ? 1 : 0;
    auto number = [](const ColumnValue& value) {
        return std::visit(
            [](const auto& held) -> long double {
                using Held = std::decay_t<decltype(held)>;
                if constexpr (std::is_arithmetic_v<Held>)
                    return static_cast<long double>(held);
                else
                    return 0;
            },
            value);
    };
    const long double numberA = number(a);
    const long double numberB = number(b);
    return numberA < numberB ? -1 : numberA > numberB ? 1 : 0;
}

ValueType sortKeyType(const ValueBase& column)
{
    if (column.getColumnName() == Track::kColumnNameBpmAnalyzed && !column.isReference())
        return Double;
    switch (column.getValueType()) {
    case Text:
    case Date:
    case Time:
        return Text;
    case Double:
    case Float:
        return Double;
    default:
        return Integer64;
    }
}

std::vector<SearchWord> searchWords(DatabaseConnectionInterface& connection, const std::vector<std::string>& words)
{
    std::vector<SearchWord> result;
    for (const std::string& word : words) {
        SearchWord searchWord;
        searchWord.typed = word;
        const std::string escaped = connection.escapeWildcardsForLike(word, searchWord.pattern.escapeCharacter);
        searchWord.pattern.text = TrackSearchHelper::addWildcards(escaped, connection.getWildcardString());
        result.push_back(std::move(searchWord));
    }
    return result;
}

EErrorCode buildTrackSelect(const TrackSelectRequest& request, std::string& select, std::vector<ColumnValue>& values)
{
    const DatabaseConnectionInterface& connection = *request.connection;
    const std::string& p = request.prefix;
    std::vector<ColumnValue> selectValues;
    std::vector<ColumnValue> joinValues;
    std::vector<ColumnValue> plainValues;
    std::vector<ColumnValue> wordValues;
    std::string joins;
    std::vector<std::string> conditions;

    select = "SELECT t." + Track::kColumnNameId + " AS j0, " + std::to_string(request.index) + " AS SourceDatabase";
    int joined = 0;
    int k = 0;
    bool orderedByPosition = false;
    const std::optional<FullRow> row
        = request.fullRow ? std::optional<FullRow>(fullRow(*request.connection, *request.fullRow, p)) : std::nullopt;
    for (const auto& [column, order] : *request.ordering) {
        (void)order;
        const std::string name = " AS v" + std::to_string(++k);
        if (column->isReference()) {
            // Within a list a track without a value for a sorted column
            // stays (its value is NULL); only the list position selects.
            const bool keepsTracks = isPackedFlag(*column) || (request.listJoin && !isListPosition(*column));
            const std::string* carried = row ? joinOfRow(*row, *column) : nullptr;
            const bool joinedByRow = carried != nullptr;
            const std::string alias = joinedByRow ? *carried : "j" + std::to_string(++joined);
            const std::string value = alias + "." + column->getReferenceColumnNameValue();
            if (joinedByRow) {
                // The row's own join of the attribute gives the value; the
                // track without it is left out as the join below leaves it.
                if (!keepsTracks)
                    conditions.push_back(" " + alias + "." + column->getReferenceColumnName() + " IS NOT NULL");
            } else {
                joins += (keepsTracks ? " LEFT JOIN " : " INNER JOIN ") + p + column->getReferenceTableName() + " AS "
                    + alias + " ON " + alias + "." + column->getReferenceColumnName() + " = t."
                    + column->getColumnName();
                if (joinCondition(request, *column, alias, keepsTracks, joins, conditions))
                    orderedByPosition = true;
            }
            select += ", "
                + (isPackedFlag(*column) ? " ( " + value + " IS NOT NULL)"
                                         : sortExpression(connection, column->getValueType(), value))
                + name;
        } else if (column->getColumnName() == Track::kColumnNameDrive) {
            select += ", ?" + name;
            selectValues.emplace_back(request.drive);
        } else if (column->getColumnName() == Track::kColumnNameBpmAnalyzed) {
            select += ", COALESCE(t." + Track::kColumnNameBpmAnalyzed + ",t." + Track::kColumnNameBpm + ")" + name;
        } else {
            select += ", " + sortExpression(connection, column->getValueType(), "t." + column->getColumnName()) + name;
        }
    }
    if (request.listJoin && !orderedByPosition) {
        const std::string alias = "j" + std::to_string(++joined);
        joins += " INNER JOIN " + p + ListTrackList::kTableName + " AS " + alias + " ON " + alias + "."
            + request.listJoin->position->getReferenceColumnName() + " = t."
            + request.listJoin->position->getColumnName() + " AND " + alias + "." + ListTrackList::kColumnNameListId
            + " = " + std::to_string(request.listJoin->id) + " AND " + alias + "." + ListTrackList::kColumnNameListType
            + " = " + std::to_string(request.listJoin->type);
    }

    std::vector<std::string> plainFilters;
    std::size_t filterNumber = 0;
    for (const auto& [trackColumn, allowed] : *request.filters) {
        if (allowed.empty())
            continue;
        addFilter(request, filterNumber++, *request.track->retrieveValueBaseForColumn(trackColumn), allowed, joins,
            joinValues, plainFilters, plainValues);
    }

    std::vector<std::string> where;
    if (!plainFilters.empty()) {
        std::string group = "(";
        for (std::size_t i = 0; i < plainFilters.size(); ++i)
            group += (i ? " AND " : "") + plainFilters[i];
        where.push_back(group + ") ");
    }
    if (request.rowIds) {
        std::string ids;
        for (const long long id : *request.rowIds)
            ids += (ids.empty() ? "" : ", ") + std::to_string(id);
        where.push_back(" t." + Track::kColumnNameId + " IN ( " + ids + ")");
    }
    if (!request.words->empty()) {
        std::string group;
        const EErrorCode built = wordGroup(request, group, wordValues);
        if (built != Ok)
            return built;
        where.push_back(group);
    }
    // "+" keeps SQLite from walking the flag's index (nearly every track has
    // the flag clear) and then fetching each track row by row id: reading
    // the table in order is faster and selects the same rows.
    if (!request.keepExternal)
        where.push_back("+t." + Track::kColumnNameIsExternalTrack + " = 0 ");
    where.insert(where.end(), conditions.begin(), conditions.end());

    std::vector<ColumnValue> rowValues;
    if (row) {
        select += ", " + row->columns;
        joins += row->joins;
        rowValues = selectListValues(*request.connection, *request.fullRow, request.devicePath);
    }
    select += " FROM " + p + Track::kTableName + " as t " + joins;
    for (std::size_t i = 0; i < where.size(); ++i)
        select += (i ? " AND " : " WHERE ") + where[i];

    values.clear();
    for (auto* part : { &selectValues, &rowValues, &joinValues, &plainValues, &wordValues })
        values.insert(values.end(), part->begin(), part->end());
    return Ok;
}

std::string orderByClause(const ValueBaseOrdering& ordering)
{
    std::string clause;
    for (std::size_t k = 0; k < ordering.size(); ++k)
        clause += (k ? ", v" : " ORDER BY v") + std::to_string(k + 1)
            + (ordering[k].second != OrderAscending ? " DESC" : " ASC");
    // Rows equal in every value keep one order, their libraries' and then
    // the order they were added in: left to the query plan, equal rows
    // swapped places between two listings of the same tracks.
    if (!clause.empty())
        clause += ", SourceDatabase ASC, j0 ASC";
    return clause;
}

namespace
{

// Appends the ids in batches and completes the collection.
class BatchAppender
{
public:
    BatchAppender(TrackCollection& result, DatabaseInterruptor& interruptor)
        : _result(result)
        , _interruptor(interruptor)
    {
        _pending.reserve(Track::kNumberOfResultsToAppendToTrackCollectionAtOnce);
    }

    EErrorCode add(long long universalId)
    {
        _pending.push_back(universalId);
        return _pending.size() >= static_cast<std::size_t>(Track::kNumberOfResultsToAppendToTrackCollectionAtOnce)
            ? flush()
            : Ok;
    }

    EErrorCode flush()
    {
        if (_interruptor.wasInterrupted())
            return Interrupted;
        if (_pending.empty())
            return Ok;
        const EErrorCode appended = _result.appendTracksByUniversalId(_pending, true, true);
        _pending.clear();
        return appended;
    }

    EErrorCode finish()
    {
        const EErrorCode flushed = flush();
        return flushed != Ok ? flushed : _result.setComplete(true, _interruptor);
    }

private:
    TrackCollection& _result;
    DatabaseInterruptor& _interruptor;
    std::vector<long long> _pending;
};

} // namespace

EErrorCode streamIntoCollection(const std::shared_ptr<StatementInterface>& statement, const UniversalIdOfRow& convert,
    TrackCollection& result, DatabaseInterruptor& interruptor)
{
    BatchAppender appender(result, interruptor);
    long long rowId = 0;
    ResultGatherer gatherer(statement);
    const EErrorCode gathered = gatherer.gather({ std::function<EErrorCode(long long)>([&](long long id) {
                                                     rowId = id;
                                                     return Ok;
                                                 }),
        std::function<EErrorCode(int)>([&](int index) {
            long long universalId = -1;
            const EErrorCode converted = convert(rowId, index, universalId);
            return converted != Ok ? converted : appender.add(universalId);
        }) });
    if (gathered != Ok)
        return gathered;
    return appender.finish();
}

EErrorCode mergeIntoCollection(const std::vector<std::shared_ptr<StatementInterface>>& statements,
    const ValueBaseOrdering& ordering, const UniversalIdOfRow& convert, TrackCollection& result,
    DatabaseInterruptor& interruptor)
{
    struct Row {
        long long id;
        int index;
        std::vector<ColumnValue> keys;
    };
    std::vector<Row> rows;
    for (const auto& statement : statements) {
        EErrorCode stepped;
        while ((stepped = statement->executeForNextResult()) == Ok) {
            Row row { 0, -1, {} };
            EErrorCode read = statement->getResult(0, row.id);
            if (read == Ok)
                read = statement->getResult(1, row.index);
            for (std::size_t k = 0; read == Ok && k < ordering.size(); ++k) {
                row.keys.emplace_back();
                read = statement->getResult(sortKeyType(*ordering[k].first), static_cast<int>(k) + 2, row.keys.back());
            }
            if (read != Ok)
                return read;
            rows.push_back(std::move(row));
        }
        if (stepped != NoMoreRows)
            return stepped;
        if (interruptor.wasInterrupted())
            return Interrupted;
    }
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        for (std::size_t k = 0; k < ordering.size(); ++k) {
            const int compared = compareSortValues(a.keys[k], b.keys[k]);
            if (compared != 0)
                return ordering[k].second != OrderAscending ? compared > 0 : compared < 0;
        }
        return false;
    });
    BatchAppender appender(result, interruptor);
    for (const Row& row : rows) {
        long long universalId = -1;
        EErrorCode added = convert(row.id, row.index, universalId);
        if (added == Ok)
            added = appender.add(universalId);
        if (added != Ok)
            return added;
    }
    return appender.finish();
}

} // namespace librarian::detail
