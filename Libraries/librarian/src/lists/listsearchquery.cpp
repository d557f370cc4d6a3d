// The statement that reads one list's entries sorted by track columns and
// narrowed by search words: each table a column lives in is joined once to
// the entries and shared by the ordering and the search.
//
// The list is selected by its path compared exactly (with its sub-lists:
// the paths that begin with it) and by its type, so titles holding "%" or
// "_", or differing only in case, never select another list. Search words
// match regardless of letter case in every alphabet (casefolding.h).
#include "librarian/casefoldingsql.h"
#include "librarian/database.h"
#include "librarian/database/recordcontext.h"
#include "librarian/databaseconnectionsqlite.h"
#include "librarian/errorcode.h"
#include "librarian/lists/list.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/track.h"
#include "librarian/tracks/valuebaseordering.h"

#include <optional>
#include <sstream>

namespace librarian
{

namespace
{

// One join per table, reference category and category value.
std::string joinKey(const ValueBase& column)
{
    std::string key = column.getTableName() + "::" + column.getReferenceColumnNameCategory()
        + "::" + column.getReferenceColumnNameValue() + "::";
    const ColumnValue category = column.getCategoryAsVariant();
    if (const int* number = std::get_if<int>(&category))
        key += std::to_string(*number);
    return key;
}

bool isTrackColumn(const ValueBase& column, const std::string& name)
{
    return !column.isReference() && column.getTableName() == Track::kTableName && column.getColumnName() == name;
}

// Joins the column's table as `alias` (nothing for the entries' own
// columns); `withCategory` adds the category condition for references.
EErrorCode joinColumn(const ValueBase& column, const std::string& alias, bool withCategory, std::ostream& from,
    std::vector<ColumnValue>& joinValues)
{
    if (!column.isReference()) {
        if (column.getTableName() != Track::kTableName)
            return ReferenceColumnNotSupported;
        from << "LEFT JOIN " << Track::kTableName << " AS " << alias << " ON " << alias << ".id = tl.trackId ";
        return Ok;
    }
    from << "LEFT JOIN " << column.getReferenceTableName() << " AS " << alias << " ON " << alias << "."
         << column.getReferenceColumnName() << " = tl.trackId";
    if (withCategory) {
        from << " AND " << alias << "." << column.getReferenceColumnNameCategory() << " = ? ";
        joinValues.push_back(column.getCategoryAsVariant());
    }
    from << " ";
    return Ok;
}

std::string target(const ValueBase& column, const std::string& alias)
{
    return alias + "." + (column.isReference() ? column.getReferenceColumnNameValue() : column.getColumnName());
}

bool isExcluded(const ValueBase& column, const std::vector<ValueBase*>& excluded)
{
    for (const ValueBase* other : excluded) {
        if (!other || other->getTableName() != column.getTableName() || other->getColumnName() != column.getColumnName()
            || other->isReference() != column.isReference())
            continue;
        if (!column.isReference())
            return true;
        if (other->getReferenceTableName() == column.getReferenceTableName()
            && other->getReferenceColumnName() == column.getReferenceColumnName()
            && other->getReferenceColumnNameCategory() == column.getReferenceColumnNameCategory()
            && other->getReferenceColumnNameValue() == column.getReferenceColumnNameValue()
            && other->getCategoryAsVariant() == column.getCategoryAsVariant())
            return true;
    }
    return false;
}

// The drive label of the connection's library: its device's path, or
// "Main drive" when it lies on no device (or one without a path).
std::string driveLabel(const LibraryDirectory& libraries, const Database& database, const std::string& quote)
{
    const std::optional<LibraryDevice> device = libraries.getDeviceOfLibrary(database);
    std::string label = device && !device->path.empty() ? device->path : "Main drive";
    std::string quoted = quote;
    for (std::size_t i = 0; i < label.size(); ++i) {
        const bool isQuote = !quote.empty() && label.compare(i, quote.size(), quote) == 0;
        quoted += isQuote ? quote + quote : std::string(1, label[i]);
        if (isQuote)
            i += quote.size() - 1;
    }
    return quoted + quote;
}

} // namespace

EErrorCode List::generateQueryForList(DatabaseConnectionInterface& connection, bool alias,
    const std::vector<std::string>& allWords, const std::vector<std::string>& anyWords,
    const std::vector<ValueBase*>& excludedColumns, const TrackOrdering& ordering, const TrackCollection& collection,
    const std::string& listPath, EListType type, bool withSubLists, std::string& statement,
    std::vector<ColumnValue>& values)
{
    const std::shared_ptr<Database> database = connection.getDatabase();
    if (!database)
        return NoDatabase;
    const std::shared_ptr<RecordContext> context = database->getRecordContext();
    if (!context)
        return NoLibrarian;

    std::vector<ColumnValue> joinValues;
    std::vector<ColumnValue> conditionValues { listPath, static_cast<int>(type), static_cast<int>(type) };
    Track track;
    const ValueBaseOrdering columns = toValueBaseOrdering(track, ordering, collection);

    std::ostringstream select;
    std::ostringstream from;
    std::ostringstream where;
    std::ostringstream orderBy;
    select << "SELECT tl.trackId, " << (alias ? "tl.trackNumber" : "trackNumber") << ", tl.id";
    from << "FROM " << ListTrackList::kTableName << " AS tl ";
    if (!columns.empty())
        orderBy << "ORDER BY ";

    std::map<std::string, std::string> aliases;
    int index = 0;
    for (const auto& [column, order] : columns) {
        if (!column)
            return ReferenceColumnNotSupported;
        const bool drive = isTrackColumn(*column, Track::kColumnNameDrive);
        const std::string key = joinKey(*column);
        if (drive) {
            select << ", " << driveLabel(*context, *database, connection.getStringForQueryStringQuoting())
                   << " AS drive";
        } else if (!aliases.count(key)) {
            if (column->isReference() && column->getReferenceTableName() == ListTrackList::kTableName) {
                aliases[key] = "tl";
            } else {
                aliases[key] = "j" + std::to_string(index);
                const bool withCategory
                    = column->isReference() && column->getReferenceTableName() != CopiedTrack::kTableName;
                const EErrorCode joined = joinColumn(*column, aliases[key], withCategory, from, joinValues);
                if (joined != Ok)
                    return joined;
            }
        }
        orderBy << (index > 0 ? ", " : "");
        if (drive)
            orderBy << "drive";
        else if (column->getValueType() == Text)
            orderBy << "UPPER( " << target(*column, aliases[key]) << " )";
        else if (column->isReference() && column->getReferenceTableName() == CopiedTrack::kTableName)
            orderBy << "( " << target(*column, aliases[key]) << " IS NOT NULL )";
        else
            orderBy << target(*column, aliases[key]);
        orderBy << (order != OrderAscending ? " DESC" : " ASC");
        ++index;
    }
    select << " ";
    where << "WHERE tl.listId IN (SELECT " << kColumnNameId << " FROM " << kTableName << " WHERE "
          << (withSubLists ? "instr(" + kColumnNamePath + ", ?) = 1" : kColumnNamePath + " = ?") << " AND "
          << kColumnNameType << " = ?) AND tl.listType = ? ";

    const unsigned decimals = static_cast<unsigned>(context->getNumberOfDecimalsToShowForBpmAnalyzed());
    int counter = index;
    for (const auto& [combine, words] : { std::pair<bool, const std::vector<std::string>*> { true, &allWords },
             std::pair<bool, const std::vector<std::string>*> { false, &anyWords } }) {
        if (words->empty())
            continue;
        const EErrorCode searched = generateSeach(combine, connection, from, where, *words, excludedColumns, aliases,
            counter, conditionValues, joinValues, decimals);
        if (searched != Ok)
            return searched;
    }

    statement = select.str() + from.str() + where.str() + orderBy.str();
    values = std::move(joinValues);
    values.insert(values.end(), conditionValues.begin(), conditionValues.end());
    return Ok;
}

EErrorCode List::generateSeach(bool combine, DatabaseConnectionInterface& connection, std::ostream& from,
    std::ostream& where, const std::vector<std::string>& words, const std::vector<ValueBase*>& excludedColumns,
    std::map<std::string, std::string>& aliases, int& joinCounter, std::vector<ColumnValue>& conditionValues,
    std::vector<ColumnValue>& joinValues, unsigned decimals)
{
    const std::shared_ptr<Database> database = connection.getDatabase();
    const std::shared_ptr<const DisplaySettings> settings = database ? database->getRecordContext() : nullptr;
    const std::string dateFormat
        = settings ? settings->getDateFormatString() : DatabaseConnectionSqlite::kDefaultDateFormatString;
    const std::string timeFormat
        = settings ? settings->getTimeAndDateFormatString() : DatabaseConnectionSqlite::kDefaultTimeAndDateFormatString;
    const std::string quote = connection.getStringForQueryStringQuoting();

    where << " AND (";
    Track track;
    std::size_t patternIndex = 0;
    for (const std::string& word : words) {
        char escape = 0;
        const std::string pattern = connection.getWildcardString() + connection.escapeWildcardsForLike(word, escape)
            + connection.getWildcardString();
        bool first = true;
        for (const ValueBase* column : track.columns()) {
            if (isExcluded(*column, excludedColumns))
                continue;
            const std::string key = joinKey(*column);
            if (!aliases.count(key)) {
                ++joinCounter;
                if (column->isReference() && column->getReferenceTableName() == ListTrackList::kTableName) {
                    aliases[key] = "tl";
                } else {
                    aliases[key] = "j" + std::to_string(joinCounter);
                    const EErrorCode joined
                        = joinColumn(*column, aliases[key], column->isReference(), from, joinValues);
                    if (joined != Ok)
                        return joined;
                }
            }
            if (first)
                where << (patternIndex == 0 ? "" : (combine ? " AND " : " OR ")) << " ( ";
            else
                where << " OR ";
            first = false;

            std::string expression = target(*column, aliases[key]);
            if (column->isDateReference()) {
                expression = connection.generateTransformationFromSizetToDateWithoutTimeStringQuery(expression);
                conditionValues.emplace_back(dateFormat);
            } else if (column->isTimeReference()) {
                expression = connection.generateTransformationFromSizetToDateWithTimeStringQuery(expression);
                conditionValues.emplace_back(timeFormat);
            } else if (isTrackColumn(*column, Track::kColumnNameLength)) {
                expression = "strftime('%M:%S', CAST(MAX(1," + expression + ")/86400.0 AS DATATIME))";
            } else if (isTrackColumn(*column, Track::kColumnNameBpmAnalyzed)) {
                expression = (decimals == 0 ? "cast( " : "") + std::string("round( ") + expression + " , "
                    + std::to_string(decimals) + " )" + (decimals == 0 ? " AS int)" : "");
            }
            // Regardless of case in every alphabet; the escape character
            // comes from the connection's fixed list.
            where << caseFoldedLike(expression, "?", escape ? quote + escape + quote : std::string()) << " ";
            conditionValues.emplace_back(pattern);
        }
        if (!first)
            where << " ) ";
        ++patternIndex;
    }
    where << " ) ";
    return Ok;
}

} // namespace librarian
