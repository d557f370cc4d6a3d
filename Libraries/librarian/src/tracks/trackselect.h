#pragma once
// The select of one library for the track search, the ordered listing and a
// list's own search, and the streaming of its rows into a collection.
//
// Every select lists "t.id", the library's index as "SourceDatabase" and one
// column "v<k>" per ordering value, so that the ORDER BY names only result
// columns and works after a UNION of several libraries.

#include "librarian/columnvalue.h"
#include "librarian/databaseinterruptor.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/track.h"
#include "librarian/tracks/trackcolumn.h"
#include "librarian/tracks/tracksearchhelper.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace librarian
{

class DatabaseConnectionInterface;
class DisplaySettings;
class StatementInterface;

namespace detail
{

struct SearchWord {
    // As typed, for equality.
    std::string typed;
    // Escaped for LIKE and put between wildcards.
    TrackSearchHelper::Word pattern;
};

// The analysed tempo as the user sees it (rounded to the shown decimals).
std::string roundedTempo(const std::string& expression, unsigned long decimals);
// The decimals the tempo is shown with (none without display settings).
unsigned long tempoDecimals(const DisplaySettings* settings);

// The words with their LIKE patterns on the connection's wildcards.
std::vector<SearchWord> searchWords(DatabaseConnectionInterface& connection, const std::vector<std::string>& words);

struct TrackSelectRequest {
    // The connection of the library (quoting, date sort formats).
    DatabaseConnectionInterface* connection = nullptr;
    // Null without a Librarian: shown values then follow the defaults.
    const DisplaySettings* displaySettings = nullptr;
    // The library's alias and "." (MultipleDatabaseQuery::tablePrefix).
    std::string prefix;
    std::size_t index = 0;
    Track* track = nullptr;
    const ValueBaseOrdering* ordering = nullptr;
    const FilterValues* filters = nullptr;
    const std::vector<SearchWord>* words = nullptr;
    const std::vector<ValueBase*>* excluded = nullptr;
    // Only these rows when set.
    const std::vector<long long>* rowIds = nullptr;
    // Only the entries of this list when set (the track's position column
    // gives the join).
    struct ListJoin {
        long long id;
        int type;
        const ValueBase* position;
    };
    std::optional<ListJoin> listJoin;
    // The list type the ordering's list-position columns refer to.
    int orderingListType = 0;
    bool keepExternal = false;
    std::string drive;
    // The full row of each track after the ordering values, as fullRow()
    // reads it, when set; `devicePath` is the library's device.
    const Track::RowParts* fullRow = nullptr;
    std::string devicePath;
};

// A track's full row (as findById reads it, but for the parts left out,
// which are neither selected nor joined): the select list's columns and the
// joins after "FROM <prefix>Track AS t"; the prefix is the library's alias
// and "." or "".
struct FullRow {
    std::string columns;
    std::string joins;
    // The alias of each attribute's join, by its table and category.
    std::map<std::pair<std::string, int>, std::string> aliases;
};
FullRow fullRow(DatabaseConnectionInterface& connection, const Track::RowParts& parts, const std::string& prefix);
// What the full row's columns bind: one format per date or time column
// selected, in column order, then the device path.
std::vector<ColumnValue> selectListValues(
    DatabaseConnectionInterface& connection, const Track::RowParts& parts, const std::string& devicePath);
// Reads full rows of the parts into tracks.
class RowReader
{
public:
    explicit RowReader(const Track::RowParts& parts);
    // The current row from column `first` on into the track; the parts left
    // out are not touched. A read failure is returned.
    EErrorCode read(StatementInterface& statement, int first, Track& track) const;

private:
    // For each of a track's columns, in order, whether the parts name it.
    std::vector<bool> _wanted;
};

// Two values as SQLite orders them: NULL, then numbers, then texts
// (bytewise), then blobs. Negative, 0 or positive.
int compareSortValues(const ColumnValue& a, const ColumnValue& b);
// The kind a column's sort key is read back in.
ValueType sortKeyType(const ValueBase& column);

// NoSearchCondition when words were given and none could be searched.
EErrorCode buildTrackSelect(const TrackSelectRequest& request, std::string& select, std::vector<ColumnValue>& values);
std::string orderByClause(const ValueBaseOrdering& ordering);

// Reads every row (track row id in column 0, library index in column 1, the
// ordering values after them) and appends the universal ids to the result
// in batches of 500; the result is completed at the end. Interrupted when
// the interruptor was used.
using UniversalIdOfRow = std::function<EErrorCode(long long rowId, int index, long long& universalId)>;
EErrorCode streamIntoCollection(const std::shared_ptr<StatementInterface>& statement, const UniversalIdOfRow& convert,
    TrackCollection& result, DatabaseInterruptor& interruptor);
// The same for rows gathered from several groups of libraries: merged by
// the ordering's values as SQLite orders them.
EErrorCode mergeIntoCollection(const std::vector<std::shared_ptr<StatementInterface>>& statements,
    const ValueBaseOrdering& ordering, const UniversalIdOfRow& convert, TrackCollection& result,
    DatabaseInterruptor& interruptor);

} // namespace detail
} // namespace librarian
