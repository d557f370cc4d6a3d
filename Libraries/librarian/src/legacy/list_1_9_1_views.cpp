// The compatibility views of schemas 1.9.1 and 1.10.0 over the one list
// table, their INSTEAD OF triggers and the track-count triggers of 1.10.0,
// in the texts of their versions.
#include "librarian/legacy/list_1_9_1.h"

#include "librarian/legacy/records_1_7_1.h"
#include "librarian/legacy/records_1_8_1.h"
#include "librarian/lists/list.h"
#include "librarian/lists/listparentlist.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/triggerhelper.h"

#include <utility>
#include <vector>

namespace librarian
{

namespace
{

// One view of an older list table: its name, list type and whether it
// carries the crate path.
struct OldTable {
    const std::string& name;
    EListType type;
    bool crate;
};

std::vector<OldTable> listTables()
{
    return { { Playlist_1_7_1::kTableName, Playlist, false }, { Historylist_1_7_1::kTableName, HistoryList, false },
        { Preparelist_1_7_1::kTableName, PrepareList, false } };
}

OldTable crateTable()
{
    return { Crate_1_8_1::kTableName, Crate, true };
}

std::string typeText(EListType type)
{
    return std::to_string(static_cast<int>(type));
}

EErrorCode run(DatabaseConnectionInterface& connection, const std::string& query)
{
    return TriggerHelper::execute(query, connection);
}

// (view column, List column) of each column a view shows.
std::vector<std::pair<std::string, std::string>> columnPairs(const OldTable& table)
{
    if (table.crate)
        return { { Crate_1_8_1::kColumnNameId, List_1_9_1::kColumnNameId },
            { Crate_1_8_1::kColumnNameTitle, List_1_9_1::kColumnNameTitle },
            { Crate_1_8_1::kColumnNamePath, List_1_9_1::kColumnNamePath } };
    // The three list tables share their column names.
    return { { Playlist_1_7_1::kColumnNameId, List_1_9_1::kColumnNameId },
        { Playlist_1_7_1::kColumnNameTitle, List_1_9_1::kColumnNameTitle } };
}

EErrorCode createView(DatabaseConnectionInterface& connection, const OldTable& table)
{
    std::string columns;
    if (table.crate)
        columns = List_1_9_1::kColumnNameId + " AS " + Crate_1_8_1::kColumnNameId + ", " + List_1_9_1::kColumnNameTitle
            + " AS " + Crate_1_8_1::kColumnNameTitle + ", " + List_1_9_1::kColumnNamePath + " AS "
            + Crate_1_8_1::kColumnNamePath;
    else
        columns = List_1_9_1::kColumnNameId + ", " + List_1_9_1::kColumnNameTitle;
    return run(connection,
        "CREATE VIEW IF NOT EXISTS " + table.name + " AS SELECT " + columns + " FROM " + List_1_9_1::kTableName
            + " WHERE " + List_1_9_1::kColumnNameType + " = " + typeText(table.type));
}

EErrorCode createDeleteTrigger(DatabaseConnectionInterface& connection, const OldTable& table)
{
    return TriggerHelper::createDeleteTrigger(
        List_1_9_1::kTableName, table.name, List_1_9_1::kColumnNameType, table.type, columnPairs(table), connection);
}

// Its condition does not test the type: so it stood in this schema.
EErrorCode createUpdateTrigger(DatabaseConnectionInterface& connection, const OldTable& table)
{
    std::string set;
    std::string where;
    bool first = true;
    for (const auto& [view, list] : columnPairs(table)) {
        set += (first ? "" : ", ") + list + " = NEW." + view;
        where += (first ? "" : " AND ") + list + " = OLD." + view;
        first = false;
    }
    return run(connection,
        "CREATE TRIGGER IF NOT EXISTS " + List_1_9_1::kTriggerPrefixUpdate + table.name + " INSTEAD OF UPDATE ON "
            + table.name + " FOR EACH ROW BEGIN   UPDATE " + List_1_9_1::kTableName + " SET " + set + "   WHERE  "
            + where + "   ;  END");
}

// The quote of text literals in the connection of these schema versions:
// their insert triggers carry it, and SQLite reads a double-quoted word
// that names no column as text.
const std::string kSchemaQuote = "\"";

// The insert trigger of a view: 1.10.0 also writes trackCount 0. A list
// row names itself as its parent; a crate keeps the path given with it.
EErrorCode createInsertTrigger(DatabaseConnectionInterface& connection, const OldTable& table, bool withTrackCount)
{
    const std::string type = typeText(table.type);
    std::string columns = List_1_9_1::kColumnNameId + ", " + List_1_9_1::kColumnNameType + ", "
        + List_1_9_1::kColumnNameTitle + ", " + List_1_9_1::kColumnNamePath + ", " + List_1_9_1::kColumnNameIsFolder;
    if (withTrackCount)
        columns += ", " + List_1_10_0::kColumnNameTrackCount;
    const std::string counted = withTrackCount ? ", 0" : "";
    std::string body;
    if (table.crate) {
        body = "INSERT INTO " + List_1_9_1::kTableName + " ( " + columns + " )    VALUES ( NEW."
            + Crate_1_8_1::kColumnNameId + ", " + type + ", NEW." + Crate_1_8_1::kColumnNameTitle + ", NEW."
            + Crate_1_8_1::kColumnNamePath + ", 0" + counted + " ) ; END";
    } else {
        const std::string path = connection.concatenateStrings(
            { "NEW." + Playlist_1_7_1::kColumnNameTitle, kSchemaQuote + List::kPathSeparator + kSchemaQuote }, false);
        const std::string id = "NEW." + Playlist_1_7_1::kColumnNameId;
        body = "INSERT INTO " + List_1_9_1::kTableName + " ( " + columns + " )    VALUES ( " + id + ", " + type
            + ", NEW." + Playlist_1_7_1::kColumnNameTitle + ", " + path + ", 0" + counted + " ) ;  INSERT INTO "
            + ListParentList::kTableName + " ( " + ListParentList::kColumnNameListOriginId + ", "
            + ListParentList::kColumnNameListOriginType + ", " + ListParentList::kColumnNameListParentId + ", "
            + ListParentList::kColumnNameListParentType + " )   VALUES ( " + id + ", " + type + ",            " + id
            + ", " + type + " ) ; END";
    }
    return run(connection,
        "CREATE TRIGGER IF NOT EXISTS " + List_1_9_1::kTriggerPrefixInsert + table.name + " INSTEAD OF INSERT ON "
            + table.name + " FOR EACH ROW BEGIN   " + body);
}

EErrorCode createTrackCountTrigger(DatabaseConnectionInterface& connection, bool added)
{
    const std::string& entries = ListTrackList::kTableName;
    const std::string row = added ? "NEW." : "OLD.";
    const std::string& count = List_1_10_0::kColumnNameTrackCount;
    return run(connection,
        std::string("CREATE TRIGGER IF NOT EXISTS ")
            + (added ? "trigger_track_added_to_ListTrackList AFTER INSERT ON "
                     : "trigger_track_removed_from_ListTrackList AFTER DELETE ON ")
            + entries + " FOR EACH ROW BEGIN UPDATE " + List_1_10_0::kTableName + " SET " + count + " = " + count
            + (added ? " + 1" : " - 1") + " WHERE " + List_1_10_0::kColumnNameId + " = " + row
            + ListTrackList::kColumnNameListId + " AND " + List_1_10_0::kColumnNameType + " = " + row
            + ListTrackList::kColumnNameListType + "; END");
}

EErrorCode createViewsOf(DatabaseConnectionInterface& connection, bool withCrates)
{
    for (const OldTable& table : listTables()) {
        const EErrorCode result = createView(connection, table);
        if (result != Ok)
            return result;
    }
    return withCrates ? createView(connection, crateTable()) : Ok;
}

} // namespace

EErrorCode List_1_9_1::createViews(DatabaseConnectionInterface& connection, bool withCrates)
{
    return createViewsOf(connection, withCrates);
}

EErrorCode List_1_9_1::createCrateView(DatabaseConnectionInterface& connection)
{
    return createView(connection, crateTable());
}

EErrorCode List_1_9_1::createTriggers(DatabaseConnectionInterface& connection, bool withCrates)
{
    for (const OldTable& table : listTables()) {
        EErrorCode result = createDeleteTrigger(connection, table);
        if (result == Ok)
            result = createUpdateTrigger(connection, table);
        if (result == Ok)
            result = createInsertTrigger(connection, table, false);
        if (result != Ok)
            return result;
    }
    return withCrates ? createCrateTriggers(connection) : Ok;
}

EErrorCode List_1_9_1::createCrateTriggers(DatabaseConnectionInterface& connection)
{
    EErrorCode result = createDeleteTrigger(connection, crateTable());
    if (result == Ok)
        result = createUpdateTrigger(connection, crateTable());
    if (result == Ok)
        result = createInsertTrigger(connection, crateTable(), false);
    return result;
}

EErrorCode List_1_10_0::createViews(DatabaseConnectionInterface& connection, bool withCrates)
{
    return createViewsOf(connection, withCrates);
}

EErrorCode List_1_10_0::createCrateView(DatabaseConnectionInterface& connection)
{
    return createView(connection, crateTable());
}

EErrorCode List_1_10_0::createInsertTrigger(bool withCrates, DatabaseConnectionInterface& connection)
{
    std::vector<OldTable> tables = listTables();
    if (withCrates)
        tables.push_back(crateTable());
    for (const OldTable& table : tables) {
        const EErrorCode result = librarian::createInsertTrigger(connection, table, true);
        if (result != Ok)
            return result;
    }
    return Ok;
}

EErrorCode List_1_10_0::createUpdateTriggerTrackAdded(DatabaseConnectionInterface& connection)
{
    return createTrackCountTrigger(connection, true);
}

EErrorCode List_1_10_0::createUpdateTriggerTrackRemoved(DatabaseConnectionInterface& connection)
{
    return createTrackCountTrigger(connection, false);
}

EErrorCode List_1_10_0::createTriggers(
    DatabaseConnectionInterface& connection, bool withCrates, bool withTrackCountTriggers)
{
    std::vector<OldTable> tables = listTables();
    if (withCrates)
        tables.push_back(crateTable());
    for (const OldTable& table : tables) {
        EErrorCode result = createDeleteTrigger(connection, table);
        if (result == Ok)
            result = createUpdateTrigger(connection, table);
        if (result != Ok)
            return result;
    }
    EErrorCode result = createInsertTrigger(withCrates, connection);
    if (result == Ok && withTrackCountTriggers)
        result = createUpdateTriggerTrackAdded(connection);
    if (result == Ok && withTrackCountTriggers)
        result = createUpdateTriggerTrackRemoved(connection);
    return result;
}

} // namespace librarian
