// The views that keep the names of the older per-kind list tables over the
// one list table, their INSTEAD OF triggers, and the triggers that give new
// lists their ordering and keep track counts in step with the entries.
#include "librarian/lists/list.h"

#include "librarian/databaseconnectioninterface.h"
#include "librarian/legacy/records_1_7_1.h"
#include "librarian/legacy/records_1_8_1.h"
#include "librarian/lists/listparentlist.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/statementinterface.h"

#include "listsql.h"

namespace librarian
{

namespace
{

// One older list table: its name, list type and whether it kept a path.
struct KindView {
    const std::string& name;
    EListType type;
    bool withPath;
};

const KindView& playlistView()
{
    static const KindView view { Playlist_1_7_1::kTableName, Playlist, false };
    return view;
}
const KindView& historylistView()
{
    static const KindView view { Historylist_1_7_1::kTableName, HistoryList, false };
    return view;
}
const KindView& preparelistView()
{
    static const KindView view { Preparelist_1_7_1::kTableName, PrepareList, false };
    return view;
}
const KindView& crateView()
{
    static const KindView view { Crate_1_8_1::kTableName, Crate, true };
    return view;
}

using listsql::run;
using listsql::typeText;

EErrorCode createViewOf(DatabaseConnectionInterface& connection, const KindView& view)
{
    std::string columns;
    if (view.withPath)
        columns = List::kColumnNameId + " AS " + Crate_1_8_1::kColumnNameId + ", " + List::kColumnNameTitle + " AS "
            + Crate_1_8_1::kColumnNameTitle + ", " + List::kColumnNamePath + " AS " + Crate_1_8_1::kColumnNamePath;
    else
        columns = List::kColumnNameId + ", " + List::kColumnNameTitle;
    return run(connection,
        "CREATE VIEW IF NOT EXISTS " + view.name + " AS SELECT " + columns + " FROM " + List::kTableName + " WHERE "
            + List::kColumnNameType + " = " + typeText(view.type));
}

// (view column, table column) of an older list table.
std::vector<std::pair<std::string, std::string>> columnPairs(const KindView& view)
{
    std::vector<std::pair<std::string, std::string>> pairs
        = { { List::kColumnNameId, List::kColumnNameId }, { List::kColumnNameTitle, List::kColumnNameTitle } };
    if (view.withPath)
        pairs.emplace_back(List::kColumnNamePath, List::kColumnNamePath);
    return pairs;
}

EErrorCode createDeleteTriggerOf(DatabaseConnectionInterface& connection, const KindView& view)
{
    return TriggerHelper::createDeleteTrigger(
        List::kTableName, view.name, List::kColumnNameType, view.type, columnPairs(view), connection);
}

EErrorCode createUpdateTriggerOf(DatabaseConnectionInterface& connection, const KindView& view)
{
    const auto pairs = columnPairs(view);
    std::string set;
    std::string where = List::kColumnNameType + " = " + typeText(view.type);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        set += (i ? ", " : "") + pairs[i].second + " = NEW." + pairs[i].first;
        where += " AND " + pairs[i].second + " = OLD." + pairs[i].first;
    }
    return run(connection,
        "CREATE TRIGGER IF NOT EXISTS " + List::kTriggerPrefixUpdate + view.name + " INSTEAD OF UPDATE ON " + view.name
            + " FOR EACH ROW BEGIN UPDATE " + List::kTableName + " SET " + set + " WHERE " + where + " ; END");
}

std::string listColumns()
{
    return List::kColumnNameId + ", " + List::kColumnNameType + ", " + List::kColumnNameTitle + ", "
        + List::kColumnNamePath + ", " + List::kColumnNameIsFolder + ", " + List::kColumnNameTrackCount + ", "
        + List::kColumnNameOrdering;
}

// A row inserted through an older list table becomes a top-level list of
// that kind: path = title + ";", its own parent, ordered by its id. A crate
// keeps the path given with it and gets no parent row.
EErrorCode createInsertTriggerOf(DatabaseConnectionInterface& connection, const KindView& view)
{
    std::string body;
    if (view.withPath) {
        body = "INSERT INTO " + List::kTableName + " ( " + listColumns() + " ) VALUES ( NEW."
            + Crate_1_8_1::kColumnNameId + ", " + typeText(view.type) + ", NEW." + Crate_1_8_1::kColumnNameTitle
            + ", NEW." + Crate_1_8_1::kColumnNamePath + ", 0, 0, NEW." + Crate_1_8_1::kColumnNameId + " ) ;";
    } else {
        const std::string quote = connection.getStringForQueryStringQuoting();
        const std::string path = connection.concatenateStrings(
            { "NEW." + List::kColumnNameTitle, quote + std::string(1, List::kPathSeparator) + quote }, false);
        const std::string type = typeText(view.type);
        body = "INSERT INTO " + List::kTableName + " ( " + listColumns() + " ) VALUES ( NEW." + List::kColumnNameId
            + ", " + type + ", NEW." + List::kColumnNameTitle + ", " + path + ", 0, 0, NEW." + List::kColumnNameId
            + " ) ; INSERT INTO " + ListParentList::kTableName + " ( " + ListParentList::kColumnNameListOriginId + ", "
            + ListParentList::kColumnNameListOriginType + ", " + ListParentList::kColumnNameListParentId + ", "
            + ListParentList::kColumnNameListParentType + " ) VALUES ( NEW." + List::kColumnNameId + ", " + type
            + ", NEW." + List::kColumnNameId + ", " + type + " ) ;";
    }
    return run(connection,
        "CREATE TRIGGER IF NOT EXISTS " + List::kTriggerPrefixInsert + view.name + " INSTEAD OF INSERT ON " + view.name
            + " FOR EACH ROW BEGIN " + body + " END");
}

} // namespace

EErrorCode List::createViews(DatabaseConnectionInterface& connection, bool withCrate)
{
    for (const KindView* view : { &playlistView(), &historylistView(), &preparelistView() }) {
        const EErrorCode result = createViewOf(connection, *view);
        if (result != Ok)
            return result;
    }
    return withCrate ? createCrateView(connection) : Ok;
}

EErrorCode List::createCrateView(DatabaseConnectionInterface& connection)
{
    return createViewOf(connection, crateView());
}

EErrorCode List::createInsertTrigger(bool withCrate, bool withOrdering, DatabaseConnectionInterface& connection)
{
    for (const KindView* view : { &playlistView(), &historylistView(), &preparelistView() }) {
        const EErrorCode result = createInsertTriggerOf(connection, *view);
        if (result != Ok)
            return result;
    }
    if (withCrate) {
        const EErrorCode result = createInsertTriggerOf(connection, crateView());
        if (result != Ok)
            return result;
    }
    return withOrdering ? createInsertTriggerForOrdering(connection) : Ok;
}

EErrorCode List::createInsertTriggerForOrdering(DatabaseConnectionInterface& connection)
{
    return run(connection,
        "CREATE TRIGGER IF NOT EXISTS trigger_insert_order_update_" + kTableName + " AFTER INSERT ON " + kTableName
            + " FOR EACH ROW WHEN NEW." + kColumnNameOrdering + " IS NULL BEGIN UPDATE " + kTableName + " SET "
            + kColumnNameOrdering + " = (SELECT IFNULL(MAX(" + kColumnNameOrdering + ") + 1, 1) FROM " + kTableName
            + " ) WHERE " + kColumnNameId + " = NEW." + kColumnNameId + " AND " + kColumnNameType + " = NEW."
            + kColumnNameType + "; END");
}

EErrorCode List::createAfterInsertInListTrigger(DatabaseConnectionInterface& connection)
{
    return run(connection,
        "CREATE TRIGGER IF NOT EXISTS " + kTriggerPrefixAfterInsert + kTableName + " AFTER INSERT ON " + kTableName
            + " FOR EACH ROW BEGIN UPDATE " + kTableName + " SET " + kColumnNameTrackCount + " = 0 WHERE "
            + kColumnNameId + " = NEW." + kColumnNameId + " AND " + kColumnNameType + " = NEW." + kColumnNameType
            + " AND " + kColumnNameTrackCount + " IS NULL ; END");
}

namespace
{
EErrorCode createTrackCountTrigger(DatabaseConnectionInterface& connection, bool added)
{
    const std::string& entries = ListTrackList::kTableName;
    const std::string row = added ? "NEW." : "OLD.";
    return run(connection,
        "CREATE TRIGGER IF NOT EXISTS trigger_track_" + std::string(added ? "added_to_" : "removed_from_") + entries
            + (added ? " AFTER INSERT ON " : " AFTER DELETE ON ") + entries + " FOR EACH ROW BEGIN UPDATE "
            + List::kTableName + " SET " + List::kColumnNameTrackCount + " = " + List::kColumnNameTrackCount
            + (added ? " + 1" : " - 1") + " WHERE " + List::kColumnNameId + " = " + row
            + ListTrackList::kColumnNameListId + " AND " + List::kColumnNameType + " = " + row
            + ListTrackList::kColumnNameListType + "; END");
}
} // namespace

EErrorCode List::createUpdateTriggerTrackAdded(DatabaseConnectionInterface& connection)
{
    return createTrackCountTrigger(connection, true);
}

EErrorCode List::createUpdateTriggerTrackRemoved(DatabaseConnectionInterface& connection)
{
    return createTrackCountTrigger(connection, false);
}

EErrorCode List::createTriggers(DatabaseConnectionInterface& connection, bool withCrate, bool withOrdering,
    bool withAfterInsert, bool withTrackCount)
{
    std::vector<const KindView*> views = { &playlistView(), &historylistView(), &preparelistView() };
    if (withCrate)
        views.push_back(&crateView());
    for (const KindView* view : views) {
        EErrorCode result = createDeleteTriggerOf(connection, *view);
        if (result == Ok)
            result = createUpdateTriggerOf(connection, *view);
        if (result != Ok)
            return result;
    }
    EErrorCode result = createInsertTrigger(withCrate, withOrdering, connection);
    if (result == Ok && withAfterInsert)
        result = createAfterInsertInListTrigger(connection);
    if (result == Ok && withTrackCount)
        result = createUpdateTriggerTrackAdded(connection);
    if (result == Ok && withTrackCount)
        result = createUpdateTriggerTrackRemoved(connection);
    if (result == Ok)
        result = createInsertTriggerForOrdering(connection);
    return result;
}

} // namespace librarian
