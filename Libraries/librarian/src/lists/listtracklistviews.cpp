// The views that keep the names of the older per-kind entry tables over the
// one entry table, with the INSTEAD OF triggers that write through them.
#include "librarian/lists/listtracklist.h"

#include "librarian/legacy/records_1_7_1.h"
#include "librarian/legacy/records_1_8_1.h"
#include "librarian/lists/list.h"
#include "librarian/statementinterface.h"

#include "listsql.h"

namespace librarian
{

namespace
{

using ColumnPairs = std::vector<std::pair<std::string, std::string>>;

// One older entry table: its name, list type, its list column, and its
// columns mapped onto the entry table's (the list column first).
struct EntryView {
    std::string name;
    EListType type;
    std::string listColumn;
    ColumnPairs columns;
    bool withTrackNumber;
};

ColumnPairs mappedColumns(const std::string& listColumn, bool withOrigin, bool withTrackNumber)
{
    ColumnPairs pairs = { { listColumn, ListTrackList::kColumnNameListId },
        { ListTrackList::kColumnNameTrackId, ListTrackList::kColumnNameTrackId } };
    if (withOrigin) {
        pairs.emplace_back(
            ListTrackList::kColumnNameTrackIdOnOriginDatabase, ListTrackList::kColumnNameTrackIdOnOriginDatabase);
        pairs.emplace_back(ListTrackList::kColumnNameDatabaseUuid, ListTrackList::kColumnNameDatabaseUuid);
    }
    if (withTrackNumber)
        pairs.emplace_back(ListTrackList::kColumnNameTrackNumber, ListTrackList::kColumnNameTrackNumber);
    return pairs;
}

EntryView playlistEntries()
{
    const std::string& list = PlaylistTrackList_1_7_1::kColumnNamePlaylistId;
    return { PlaylistTrackList_1_7_1::kTableName, Playlist, list, mappedColumns(list, true, true), true };
}

EntryView historylistEntries()
{
    const std::string& list = HistorylistTrackList_1_7_1::kColumnNameHistorylistId;
    return { HistorylistTrackList_1_7_1::kTableName, HistoryList, list, mappedColumns(list, true, false), false };
}

EntryView preparelistEntries()
{
    const std::string& list = PreparelistTrackList_1_7_1::kColumnNamePlaylistId;
    return { PreparelistTrackList_1_7_1::kTableName, PrepareList, list, mappedColumns(list, true, true), true };
}

EntryView crateEntries()
{
    const std::string& list = CrateTrackList_1_8_1::kColumnNameCrateId;
    return { CrateTrackList_1_8_1::kTableName, Crate, list, mappedColumns(list, false, false), false };
}

using listsql::run;
using listsql::typeText;

// Entries whose list row is missing stay out of every view.
std::string joinedEntriesOfType(EListType type)
{
    return " FROM " + ListTrackList::kTableName + " AS ltl INNER JOIN " + List::kTableName + " AS l ON l."
        + List::kColumnNameId + " = ltl." + ListTrackList::kColumnNameListId + " AND l." + List::kColumnNameType
        + " = ltl." + ListTrackList::kColumnNameListType + " WHERE ltl." + ListTrackList::kColumnNameListType + " = "
        + typeText(type);
}

EErrorCode createView(DatabaseConnectionInterface& connection, const EntryView& view)
{
    std::string columns;
    if (view.type == Crate) {
        columns = ListTrackList::kColumnNameListId + " AS " + view.listColumn + ", " + ListTrackList::kColumnNameTrackId
            + " AS " + CrateTrackList_1_8_1::kColumnNameTrackId;
    } else {
        columns = ListTrackList::kColumnNameListId + " AS " + view.listColumn + ", " + ListTrackList::kColumnNameTrackId
            + ", " + ListTrackList::kColumnNameTrackIdOnOriginDatabase + ", " + ListTrackList::kColumnNameDatabaseUuid
            + ", "
            + (view.withTrackNumber ? ListTrackList::kColumnNameTrackNumber
                                    : "0 AS " + HistorylistTrackList_1_7_1::kColumnNameDate);
    }
    return run(connection,
        "CREATE VIEW IF NOT EXISTS " + view.name + " AS SELECT " + columns + joinedEntriesOfType(view.type));
}

EErrorCode createDeleteTrigger(DatabaseConnectionInterface& connection, const EntryView& view)
{
    return TriggerHelper::createDeleteTrigger(
        ListTrackList::kTableName, view.name, ListTrackList::kColumnNameListType, view.type, view.columns, connection);
}

EErrorCode createUpdateTrigger(DatabaseConnectionInterface& connection, const EntryView& view)
{
    std::string set;
    std::string where = ListTrackList::kColumnNameListType + " = " + typeText(view.type);
    for (std::size_t i = 0; i < view.columns.size(); ++i) {
        set += (i ? " , " : "") + view.columns[i].second + " = NEW." + view.columns[i].first;
        where += " AND OLD." + view.columns[i].first + " = " + view.columns[i].second;
    }
    return run(connection,
        "CREATE TRIGGER IF NOT EXISTS " + List::kTriggerPrefixUpdate + view.name + " INSTEAD OF UPDATE ON " + view.name
            + " FOR EACH ROW BEGIN   UPDATE " + ListTrackList::kTableName + " SET " + set + "   WHERE " + where
            + " ; END");
}

std::string entryColumns()
{
    return ListTrackList::kColumnNameListId + ", " + ListTrackList::kColumnNameListType + ", "
        + ListTrackList::kColumnNameTrackId + ", " + ListTrackList::kColumnNameTrackIdOnOriginDatabase + ", "
        + ListTrackList::kColumnNameDatabaseUuid + ", " + ListTrackList::kColumnNameTrackNumber;
}

// Inserts an entry only into a list of the view's type that is no folder;
// anything else inserts nothing.
EErrorCode createInsertTrigger(DatabaseConnectionInterface& connection, const EntryView& view)
{
    const std::string type = typeText(view.type);
    const std::string list = "NEW." + view.listColumn;
    const std::string number = view.withTrackNumber ? "NEW." + ListTrackList::kColumnNameTrackNumber : "0";
    return run(connection,
        "CREATE TRIGGER IF NOT EXISTS " + List::kTriggerPrefixInsert + view.name + " INSTEAD OF INSERT ON " + view.name
            + " FOR EACH ROW BEGIN   INSERT INTO " + ListTrackList::kTableName + " ( " + entryColumns() + " )"
            + std::string(21, ' ') + "SELECT " + list + ", " + type + ", NEW." + ListTrackList::kColumnNameTrackId
            + ", NEW." + ListTrackList::kColumnNameTrackIdOnOriginDatabase + ", NEW."
            + ListTrackList::kColumnNameDatabaseUuid + ", " + number + std::string(20, ' ') + "FROM " + List::kTableName
            + " AS l WHERE l." + List::kColumnNameId + " = " + list + " AND l." + List::kColumnNameType + " = " + type
            + " AND l." + List::kColumnNameIsFolder + " = 0 ; END");
}

EErrorCode createAllSubTriggers(DatabaseConnectionInterface& connection, const EntryView& view)
{
    EErrorCode result = createDeleteTrigger(connection, view);
    if (result == Ok)
        result = createUpdateTrigger(connection, view);
    if (result == Ok)
        result = createInsertTrigger(connection, view);
    return result;
}

} // namespace

EErrorCode ListTrackList::createViews(DatabaseConnectionInterface& connection, bool withCrate)
{
    for (const EntryView& view : { playlistEntries(), historylistEntries(), preparelistEntries() }) {
        const EErrorCode result = createView(connection, view);
        if (result != Ok)
            return result;
    }
    return withCrate ? createViewForCrateListTrackList(connection) : Ok;
}

EErrorCode ListTrackList::createViewForCrateListTrackList(DatabaseConnectionInterface& connection)
{
    return createView(connection, crateEntries());
}

EErrorCode ListTrackList::createTriggers(DatabaseConnectionInterface& connection, bool withCrate)
{
    EErrorCode result = createAllSubTriggersOfPlaylistTrackList(connection);
    if (result == Ok)
        result = createAllSubTriggersOfHistorylistTrackList(connection);
    if (result == Ok)
        result = createAllSubTriggersOfPreparelistTrackList(connection);
    if (result == Ok && withCrate)
        result = createAllSubTriggersOfCrateListTrackList(connection);
    return result;
}

EErrorCode ListTrackList::createAllSubTriggersOfPlaylistTrackList(DatabaseConnectionInterface& connection)
{
    return createAllSubTriggers(connection, playlistEntries());
}

EErrorCode ListTrackList::createAllSubTriggersOfHistorylistTrackList(DatabaseConnectionInterface& connection)
{
    return createAllSubTriggers(connection, historylistEntries());
}

EErrorCode ListTrackList::createAllSubTriggersOfPreparelistTrackList(DatabaseConnectionInterface& connection)
{
    return createAllSubTriggers(connection, preparelistEntries());
}

EErrorCode ListTrackList::createAllSubTriggersOfCrateListTrackList(DatabaseConnectionInterface& connection)
{
    const EErrorCode result = createDeleteTrigger(connection, crateEntries());
    return result == Ok ? createInsertTriggerCrateTrackList(connection) : result;
}

EErrorCode ListTrackList::createInsertTriggerCrateTrackList(DatabaseConnectionInterface& connection)
{
    const EntryView view = crateEntries();
    return run(connection,
        "CREATE TRIGGER IF NOT EXISTS " + List::kTriggerPrefixInsert + view.name + " INSTEAD OF INSERT ON " + view.name
            + " FOR EACH ROW BEGIN   INSERT INTO " + kTableName + " ( " + entryColumns() + " )    VALUES ( NEW."
            + view.listColumn + ", " + typeText(view.type) + ", NEW." + CrateTrackList_1_8_1::kColumnNameTrackId
            + ", 0, 0, 0 ) ; END");
}

EErrorCode ListTrackList::createUpdateTriggerCrateTrackList(DatabaseConnectionInterface&)
{
    return Ok;
}

} // namespace librarian
