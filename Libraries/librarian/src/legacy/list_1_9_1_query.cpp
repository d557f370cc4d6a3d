// The statement of a list's entries of schema 1.9.1 in a chosen order,
// narrowed by search words: each table a column lives in is joined once
// (by its table, category column, value column and category) and shared by
// the ordering and the search. The drive text and the escape characters
// are bound, never written into the text.
#include "librarian/database/recordcontext.h"
#include "librarian/databaseconnectionsqlite.h"
#include "librarian/legacy/list_1_9_1.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/track.h"
#include "librarian/tracks/valuebaseordering.h"

#include <algorithm>
#include <optional>
#include <sstream>

namespace librarian
{

namespace
{

std::string aliasKey(const ValueBase& column)
{
    std::string key = column.getTableName() + "::" + column.getReferenceColumnNameCategory()
        + "::" + column.getReferenceColumnNameValue() + "::";
    const ColumnValue category = column.getCategoryAsVariant();
    if (const int* number = std::get_if<int>(&category))
        key += std::to_string(*number);
    return key;
}

bool isDrive(const ValueBase& column)
{
    return !column.isReference() && column.getTableName() == Track::kTableName
        && column.getColumnName() == Track::kColumnNameDrive;
}

bool refersTo(const ValueBase& column, const std::string& table)
{
    return column.isReference() && column.getReferenceTableName() == table;
}

// The join of a column's table under `alias` (none for the entries' own
// columns); a plain column outside Track has none. A reference joined
// `withCategory` also matches its category, bound as a join value.
EErrorCode join(const ValueBase& column, const std::string& alias, bool withCategory, const char* categoryEnd,
    std::ostream& joins, std::vector<ColumnValue>& joinValues)
{
    if (!column.isReference()) {
        if (column.getTableName() != Track::kTableName)
            return NoJoinForColumn;
        joins << "LEFT JOIN " << Track::kTableName << " AS " << alias << " ON " << alias << ".id = tl."
              << ListTrackList::kColumnNameTrackId << " ";
        return Ok;
    }
    if (refersTo(column, ListTrackList::kTableName))
        return Ok;
    joins << "LEFT JOIN " << column.getReferenceTableName() << " AS " << alias << " ON " << alias << "."
          << column.getReferenceColumnName() << " = tl." << ListTrackList::kColumnNameTrackId;
    if (!withCategory) {
        joins << " ";
        return Ok;
    }
    joins << " AND " << alias << "." << column.getReferenceColumnNameCategory() << " = ?" << categoryEnd;
    joinValues.push_back(column.getCategoryAsVariant());
    return Ok;
}

std::string target(const ValueBase& column, const std::string& alias)
{
    return alias + "." + (column.isReference() ? column.getReferenceColumnNameValue() : column.getColumnName());
}

bool isExcluded(const ValueBase& column, const std::vector<ValueBase*>& excluded)
{
    for (const ValueBase* other : excluded) {
        if (!other || other->getTableName() != column.getTableName()
            || other->getColumnName() != column.getColumnName())
            continue;
        if (!column.isReference())
            return true;
        if (other->isReference() && other->getReferenceTableName() == column.getReferenceTableName()
            && other->getReferenceColumnName() == column.getReferenceColumnName()
            && other->getReferenceColumnNameCategory() == column.getReferenceColumnNameCategory()
            && other->getReferenceColumnNameValue() == column.getReferenceColumnNameValue()
            && other->getCategoryAsVariant() == column.getCategoryAsVariant())
            return true;
    }
    return false;
}

// The path of the device that holds the connection's library, or "Main
// drive" when there is none (or it has no path).
std::string driveText(DatabaseConnectionInterface& connection)
{
    const std::shared_ptr<Database> database = connection.getDatabase();
    const std::shared_ptr<RecordContext> context = database ? database->getRecordContext() : nullptr;
    const std::optional<LibraryDevice> device = context ? context->getDeviceOfLibrary(*database) : std::nullopt;
    return device && !device->path.empty() ? device->path : std::string("Main drive");
}

} // namespace

EErrorCode List_1_9_1::generateQueryForList(DatabaseConnectionInterface& connection, bool prefixEntryNumber,
    const Titles& allWords, const Titles& anyWords, const std::vector<ValueBase*>& excludedColumns,
    const TrackOrdering& ordering, const TrackCollection& collection, long long listId, EListType type,
    std::string& statement, std::vector<ColumnValue>& values)
{
    Track track;
    return generateQueryForListOrderedBy(connection, prefixEntryNumber, allWords, anyWords, excludedColumns,
        toValueBaseOrdering(track, ordering, collection), listId, type, statement, values);
}

EErrorCode List_1_9_1::generateQueryForListOrderedBy(DatabaseConnectionInterface& connection, bool prefixEntryNumber,
    const Titles& allWords, const Titles& anyWords, const std::vector<ValueBase*>& excludedColumns,
    const ValueBaseOrdering& columns, long long listId, EListType type, std::string& statement,
    std::vector<ColumnValue>& values)
{
    std::ostringstream select;
    std::ostringstream from;
    std::ostringstream where;
    std::ostringstream orderBy;
    std::vector<ColumnValue> leading;
    std::vector<ColumnValue> joinValues;
    std::vector<ColumnValue> conditionValues;
    Aliases aliases;
    if (!columns.empty())
        orderBy << "ORDER BY ";
    select << "SELECT tl." << ListTrackList::kColumnNameTrackId << ", " << (prefixEntryNumber ? "tl." : "")
           << ListTrackList::kColumnNameTrackNumber << ", tl." << ListTrackList::kColumnNameId;
    from << "FROM " << ListTrackList::kTableName << " AS tl ";

    int counter = 0;
    bool driveSelected = false;
    for (const auto& [column, order] : columns) {
        if (!column)
            return NoJoinForColumn;
        const bool drive = isDrive(*column);
        if (drive && !driveSelected) {
            select << ", ? AS drive";
            leading.emplace_back(driveText(connection));
            driveSelected = true;
        }
        const std::string key = aliasKey(*column);
        if (!drive && !aliases.count(key)) {
            const std::string alias
                = refersTo(*column, ListTrackList::kTableName) ? std::string("tl") : "j" + std::to_string(counter);
            const EErrorCode joined
                = join(*column, alias, !refersTo(*column, CopiedTrack::kTableName), "  ", from, joinValues);
            if (joined != Ok)
                return joined;
            aliases[key] = alias;
        }
        orderBy << (counter > 0 ? ", " : "");
        if (drive) {
            orderBy << "drive";
        } else {
            const bool text = column->getValueType() == Text;
            const bool copied = refersTo(*column, CopiedTrack::kTableName);
            orderBy << (text ? "UPPER( "
                    : copied ? "( "
                             : "")
                    << target(*column, aliases[key]) << (copied ? " IS NOT NULL )" : "") << (text ? " )" : "");
        }
        orderBy << (order != OrderAscending ? " DESC" : " ASC");
        select << " ";
        ++counter;
    }
    if (columns.empty())
        select << " ";

    where << "WHERE tl." << ListTrackList::kColumnNameListId << " = ? AND tl." << ListTrackList::kColumnNameListType
          << " = ? ";
    conditionValues.emplace_back(listId);
    conditionValues.emplace_back(static_cast<int>(type));
    for (const auto& [everyWord, words] :
        { std::pair<bool, const Titles*> { true, &allWords }, std::pair<bool, const Titles*> { false, &anyWords } }) {
        if (words->empty())
            continue;
        const EErrorCode searched = generateSeach(
            everyWord, connection, from, where, *words, excludedColumns, aliases, counter, conditionValues, joinValues);
        if (searched != Ok)
            return searched;
    }

    statement = select.str() + from.str() + where.str() + orderBy.str();
    values = std::move(leading);
    values.insert(values.end(), joinValues.begin(), joinValues.end());
    values.insert(values.end(), conditionValues.begin(), conditionValues.end());
    return Ok;
}

EErrorCode List_1_9_1::generateSeach(bool everyWord, DatabaseConnectionInterface& connection, std::ostream& joins,
    std::ostream& conditions, const Titles& words, const std::vector<ValueBase*>& excludedColumns, Aliases& aliases,
    int& joinCounter, std::vector<ColumnValue>& conditionValues, std::vector<ColumnValue>& joinValues)
{
    // The connection's date texts take their strftime pattern as a value.
    const std::shared_ptr<Database> database = connection.getDatabase();
    const std::shared_ptr<const DisplaySettings> settings = database ? database->getRecordContext() : nullptr;
    const std::string dateFormat
        = settings ? settings->getDateFormatString() : DatabaseConnectionSqlite::kDefaultDateFormatString;
    const std::string timeFormat
        = settings ? settings->getTimeAndDateFormatString() : DatabaseConnectionSqlite::kDefaultTimeAndDateFormatString;

    Track track;
    // With every column left out a word has nothing to match: refused, not
    // written as a group without terms.
    const std::vector<ValueBase*> searched = track.columns();
    if (std::all_of(searched.begin(), searched.end(),
            [&](const ValueBase* column) { return isExcluded(*column, excludedColumns); }))
        return InvalidValue;

    conditions << " AND (";
    for (std::size_t i = 0; i < words.size(); ++i) {
        char escape = 0;
        const std::string pattern = connection.getWildcardString() + connection.escapeWildcardsForLike(words[i], escape)
            + connection.getWildcardString();
        bool first = true;
        for (const ValueBase* column : track.columns()) {
            if (isExcluded(*column, excludedColumns))
                continue;
            const std::string key = aliasKey(*column);
            if (!aliases.count(key)) {
                ++joinCounter;
                const std::string alias = refersTo(*column, ListTrackList::kTableName)
                    ? std::string("tl")
                    : "j" + std::to_string(joinCounter);
                const EErrorCode joined = join(*column, alias, true, " ", joins, joinValues);
                if (joined != Ok)
                    return joined;
                aliases[key] = alias;
            }
            if (first)
                conditions << (i == 0 ? "" : everyWord ? " AND " : " OR ") << " ( ";
            else
                conditions << " OR ";
            first = false;

            const std::string value = target(*column, aliases[key]);
            if (column->isDateReference()) {
                conditions << connection.generateTransformationFromSizetToDateWithoutTimeStringQuery(value);
                conditionValues.emplace_back(dateFormat);
            } else if (column->isTimeReference()) {
                conditions << connection.generateTransformationFromSizetToDateWithTimeStringQuery(value);
                conditionValues.emplace_back(timeFormat);
            } else {
                conditions << value;
            }
            conditions << " LIKE ? ";
            conditionValues.emplace_back(pattern);
            if (escape != 0) {
                conditions << "ESCAPE ? ";
                conditionValues.emplace_back(std::string(1, escape));
            }
        }
        conditions << " ) ";
    }
    conditions << " ) ";
    return Ok;
}

} // namespace librarian
