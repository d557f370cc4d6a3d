#include "frozenfixture.h"

#include "librarygenerator.h"

#include "librarian/database/transaction.h"
#include "librarian/databaseconnectionsqlitevfs.h"
#include "librarian/legacy/copiedtracks.h"
#include "librarian/legacy/list_1_9_1.h"
#include "librarian/legacy/metadata_1_3_0.h"
#include "librarian/legacy/records_1_7_1.h"
#include "librarian/legacy/records_1_8_1.h"
#include "librarian/lists/listhierarchy.h"
#include "librarian/lists/listparentlist.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/triggerhelper.h"

#include "ulvo/filefactory.h"

#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

namespace frozendb
{

using namespace librarian;

namespace
{

using TableMaker = std::function<EErrorCode(DatabaseConnectionInterface&)>;

const std::map<std::string, TableMaker>& tableMakers()
{
    static const std::map<std::string, TableMaker> makers = {
        { "CopiedTrack1_3_0", &createTableOfRecordUnlessPresent<CopiedTrack1_3_0> },
        { "CopiedTrack1_4_0", &createTableOfRecordUnlessPresent<CopiedTrack1_4_0> },
        { "Crate_1_8_1", &createTableOfRecordUnlessPresent<Crate_1_8_1> },
        { "CrateHierarchy_1_8_1", &createTableOfRecordUnlessPresent<CrateHierarchy_1_8_1> },
        { "CrateParentList_1_8_1", &createTableOfRecordUnlessPresent<CrateParentList_1_8_1> },
        { "CrateTrackList_1_8_1", &createTableOfRecordUnlessPresent<CrateTrackList_1_8_1> },
        { "MetaData1_3_0", &createTableOfRecordUnlessPresent<MetaData1_3_0> },
        { "MetaDataInteger1_3_0", &createTableOfRecordUnlessPresent<MetaDataInteger1_3_0> },
        { "Playlist_1_7_1", &createTableOfRecordUnlessPresent<Playlist_1_7_1> },
        { "PlaylistTrackList_1_7_1", &createTableOfRecordUnlessPresent<PlaylistTrackList_1_7_1> },
        { "Historylist_1_7_1", &createTableOfRecordUnlessPresent<Historylist_1_7_1> },
        { "HistorylistTrackList_1_7_1", &createTableOfRecordUnlessPresent<HistorylistTrackList_1_7_1> },
        { "Preparelist_1_7_1", &createTableOfRecordUnlessPresent<Preparelist_1_7_1> },
        { "PreparelistTrackList_1_7_1", &createTableOfRecordUnlessPresent<PreparelistTrackList_1_7_1> },
        { "List_1_9_1", &createTableOfRecordUnlessPresent<List_1_9_1> },
        { "List_1_10_0", &createTableOfRecordUnlessPresent<List_1_10_0> },
        { "ListParentList", &createTableOfRecordUnlessPresent<ListParentList> },
        { "ListHierarchy", &createTableOfRecordUnlessPresent<ListHierarchy> },
        { "ListTrackList", &createTableOfRecordUnlessPresent<ListTrackList> },
    };
    return makers;
}

const std::map<std::string, std::string>& tableOfClass()
{
    static const std::map<std::string, std::string> tables = {
        { "CopiedTrack1_3_0", CopiedTrack1_3_0::kTableName },
        { "CopiedTrack1_4_0", CopiedTrack1_4_0::kTableName },
        { "Crate_1_8_1", Crate_1_8_1::kTableName },
        { "CrateHierarchy_1_8_1", CrateHierarchy_1_8_1::kTableName },
        { "CrateParentList_1_8_1", CrateParentList_1_8_1::kTableName },
        { "CrateTrackList_1_8_1", CrateTrackList_1_8_1::kTableName },
        { "MetaData1_3_0", MetaData1_3_0::kTableName },
        { "MetaDataInteger1_3_0", MetaDataInteger1_3_0::kTableName },
        { "Playlist_1_7_1", Playlist_1_7_1::kTableName },
        { "PlaylistTrackList_1_7_1", PlaylistTrackList_1_7_1::kTableName },
        { "Historylist_1_7_1", Historylist_1_7_1::kTableName },
        { "HistorylistTrackList_1_7_1", HistorylistTrackList_1_7_1::kTableName },
        { "Preparelist_1_7_1", Preparelist_1_7_1::kTableName },
        { "PreparelistTrackList_1_7_1", PreparelistTrackList_1_7_1::kTableName },
        { "List_1_9_1", List_1_9_1::kTableName },
        { "List_1_10_0", List_1_10_0::kTableName },
        { "ListParentList", ListParentList::kTableName },
        { "ListHierarchy", ListHierarchy::kTableName },
        { "ListTrackList", ListTrackList::kTableName },
    };
    return tables;
}

// The classes of a version, parents before the tables that refer to them.
std::vector<std::string> classesOf(const std::string& version)
{
    if (version == "1.3.0")
        return { "CopiedTrack1_3_0", "MetaData1_3_0", "MetaDataInteger1_3_0" };
    if (version == "1.4.0")
        return { "CopiedTrack1_4_0" };
    if (version == "1.7.1")
        return { "CopiedTrack1_4_0", "Playlist_1_7_1", "PlaylistTrackList_1_7_1", "Historylist_1_7_1",
            "HistorylistTrackList_1_7_1", "Preparelist_1_7_1", "PreparelistTrackList_1_7_1" };
    if (version == "1.8.1")
        return { "CopiedTrack1_4_0", "Crate_1_8_1", "CrateParentList_1_8_1", "CrateHierarchy_1_8_1",
            "CrateTrackList_1_8_1" };
    if (version == "1.9.1")
        return { "CopiedTrack1_4_0", "List_1_9_1" };
    if (version == "1.10.0")
        return { "CopiedTrack1_4_0", "List_1_10_0" };
    return {};
}

// The views over the list tables and the triggers on the entries that name
// columns of the current list table: a list table of another layout cannot
// stand under them.
EErrorCode dropListSchemaObjects(DatabaseConnectionInterface& connection)
{
    for (const char* view : { "Playlist", "Historylist", "Preparelist", "Crate", "PlaylistTrackList",
             "HistorylistTrackList", "PreparelistTrackList", "CrateTrackList", "CrateParentList", "CrateHierarchy" }) {
        if (!connection.isViewAvailable(view))
            continue;
        const EErrorCode dropped = TriggerHelper::execute(std::string("DROP VIEW ") + view, connection);
        if (dropped != Ok)
            return dropped;
    }
    for (const char* trigger : { "trigger_track_added_to_ListTrackList", "trigger_track_removed_from_ListTrackList" }) {
        const EErrorCode dropped = TriggerHelper::execute(std::string("DROP TRIGGER IF EXISTS ") + trigger, connection);
        if (dropped != Ok)
            return dropped;
    }
    return Ok;
}

EErrorCode drop(DatabaseConnectionInterface& connection, const std::string& name)
{
    if (connection.isViewAvailable(name))
        return TriggerHelper::execute("DROP VIEW " + name, connection);
    if (connection.isTableAvailable(name))
        return TriggerHelper::execute("DROP TABLE " + name, connection);
    return Ok;
}

void logToStandardError(LoggingObject::Level level, const std::string&, const std::string& text)
{
    if (level >= LoggingObject::Warning)
        std::cerr << text << std::endl;
}

} // namespace

bool isKnownVersion(const std::string& version)
{
    return !classesOf(version).empty();
}

std::vector<std::string> tableClasses()
{
    std::vector<std::string> names;
    for (const auto& [name, maker] : tableMakers())
        names.push_back(name);
    return names;
}

EErrorCode createTable(DatabaseConnectionInterface& connection, const std::string& recordClass)
{
    const auto maker = tableMakers().find(recordClass);
    if (maker == tableMakers().end())
        return InvalidValue;
    if (connection.isTableOrViewAvailable(tableOfClass().at(recordClass)))
        return TableAlreadyExists;
    return maker->second(connection);
}

EErrorCode makeFrozenTables(DatabaseConnectionInterface& connection, const std::string& version)
{
    const std::vector<std::string> classes = classesOf(version);
    if (classes.empty())
        return InvalidValue;
    if (version == "1.9.1" || version == "1.10.0") {
        const EErrorCode dropped = dropListSchemaObjects(connection);
        if (dropped != Ok)
            return dropped;
    }
    // Dependent tables go first.
    for (auto it = classes.rbegin(); it != classes.rend(); ++it) {
        const EErrorCode dropped = drop(connection, tableOfClass().at(*it));
        if (dropped != Ok)
            return dropped;
    }
    for (const std::string& recordClass : classes) {
        const EErrorCode created = createTable(connection, recordClass);
        if (created != Ok)
            return created;
    }
    return Ok;
}

std::shared_ptr<Database> openLibrary(
    const std::string& folder, bool create, const std::shared_ptr<RecordContext>& context)
{
    auto fileSystem
        = std::make_shared<DatabaseConnectionSqliteVFS>(&logToStandardError, std::make_shared<ulvoFileFactory>(false));
    try {
        auto database = Database::create(&logToStandardError, folder, fileSystem, create,
            DatabaseConnectionInterface::kConnectionTypeSqlite, NormalDatabase, context);
        if (!database || !database->getDatabaseConnectionMetaData())
            return nullptr;
        return database;
    } catch (const exception& error) {
        std::cerr << error.what() << std::endl;
        return nullptr;
    }
}

EErrorCode makeFixture(const std::string& folder, const std::string& version, int tracks, unsigned seed)
{
    if (!isKnownVersion(version) || tracks < 0)
        return InvalidValue;
    const std::shared_ptr<Database> database = openLibrary(folder, true);
    if (!database)
        return ConnectionOpenFailed;
    const std::shared_ptr<DatabaseConnectionInterface> connection = database->getDatabaseConnectionMetaData();
    if (!connection)
        return NoMetaDataConnection;
    const EErrorCode made = makeFrozenTables(*connection, version);
    if (made != Ok || tracks == 0)
        return made;
    return libdb::generateTracks(*connection, tracks, seed);
}

Titles titlesOf(const std::string& pathText)
{
    Crate_1_8_1 crate;
    crate._path.setValue(pathText);
    return crate.getCratePath();
}

EErrorCode addCratePath(DatabaseConnectionInterface& connection, const Titles& titles, long long& id)
{
    if (titles.empty())
        return InvalidValue;
    Crate_1_8_1 record;
    std::vector<long long> above;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        EErrorCode result = i == 0 ? Crate_1_8_1::findByTitleAndNoParent(connection, titles[i], record)
                                   : Crate_1_8_1::findByParentIdAndTitle(connection, above.back(), titles[i], record);
        if (result == NoMoreRows) {
            Crate_1_8_1 crate;
            crate.setCratePath(Titles(titles.begin(), titles.begin() + static_cast<std::ptrdiff_t>(i) + 1));
            result = crate.save(connection);
            if (result != Ok)
                return result;
            CrateParentList_1_8_1 parent;
            parent._crateOriginId.setValue(crate._id.getValue());
            parent._crateParentId.setValue(above.empty() ? crate._id.getValue() : above.back());
            result = parent.save(connection);
            for (std::size_t k = 0; k < above.size() && result == Ok; ++k) {
                CrateHierarchy_1_8_1 link;
                link._crateId.setValue(above[k]);
                link._crateIdChild.setValue(crate._id.getValue());
                result = link.save(connection);
            }
            if (result != Ok)
                return result;
            record = crate;
        } else if (result != Ok) {
            return result;
        }
        above.push_back(record._id.getValue());
    }
    id = above.back();
    return Ok;
}

EErrorCode walkToRoot(DatabaseConnectionInterface& connection, const Titles& titles, Titles& walk)
{
    walk.clear();
    Crate_1_8_1 crate;
    EErrorCode result = Crate_1_8_1::findByTitlePath(connection, titles, crate);
    if (result != Ok)
        return result;
    // A damaged table could hold a cycle: every crate is visited once.
    std::set<long long> seen;
    for (;;) {
        walk.push_back(crate._title.getValue());
        if (!seen.insert(crate._id.getValue()).second)
            return InvalidValue;
        CrateParentList_1_8_1 parent;
        result = CrateParentList_1_8_1::findByCrateOriginId(connection, crate._id.getValue(), parent);
        if (result != Ok)
            return result;
        if (parent._crateParentId.getValue() == crate._id.getValue())
            return Ok;
        result = Crate_1_8_1::findById(connection, parent._crateParentId.getValue(), crate);
        if (result != Ok)
            return result;
    }
}

} // namespace frozendb
