#include "librarian/schema.h"

#include "librarian/information.h"
#include "librarian/lists/list.h"
#include "librarian/lists/listhierarchy.h"
#include "librarian/lists/listparentlist.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/value.h"

namespace librarian
{

namespace
{

// Referenced record classes are named by their tables in the constraint
// texts; the schema itself needs no record of them.
struct ReferencedRecord {
};

using Columns = std::vector<std::unique_ptr<ValueBase>>;

template <typename V, typename... Args> void add(Columns& columns, Args&&... args)
{
    columns.push_back(std::make_unique<V>(std::forward<Args>(args)...));
}

Columns trackColumns()
{
    const std::string t = "Track";
    Columns c;
    add<ValuePrimaryKey<long long>>(c, t, "id", true, true, true, false);
    add<SearchableValue<ValueNullable<int>>>(c, t, "playOrder");
    add<SearchableValue<ValueNullable<int>>>(c, t, "length");
    add<ValueNullable<int>>(c, t, "lengthCalculated");
    add<SearchableValue<ValueNullable<int>>>(c, t, "bpm");
    add<SearchableValue<ValueNullable<int>>>(c, t, "year");
    add<Value<std::string>>(c, t, "path", true, true);
    add<SearchableValue<Value<std::string>>>(c, t, "filename", true);
    add<ValueNullable<int>>(c, t, "bitrate");
    add<SearchableValue<ValueNullable<double>>>(c, t, "bpmAnalyzed");
    add<Value<int>>(c, t, "trackType");
    add<Value<bool>>(c, t, "isExternalTrack", true);
    add<ValueNullable<std::string>>(c, t, "uuidOfExternalDatabase", true);
    add<ValueNullable<long long>>(c, t, "idTrackInExternalDatabase", true);
    add<ValueForeignKey<long long, ReferencedRecord>>(c, t, "idAlbumArt", "AlbumArt", "id", Restrict, NoAction, true);
    add<ValueNullable<long long>>(c, t, "fileBytes");
    add<ValueNullable<int>>(c, t, "pdbImportKey");
    return c;
}

Columns metaDataColumns(const std::string& t, bool integerValues)
{
    Columns c;
    add<ValuePrimaryKeyForeignKey<long long, ReferencedRecord>>(c, t, "id", "Track", "id", Cascade, NoAction, true);
    add<ValuePrimaryKey<long long>>(c, t, "type", true, false, true, false);
    if (integerValues)
        add<Value<long long>>(c, t, "value", true);
    else
        add<Value<std::string>>(c, t, "text", true);
    return c;
}

Columns albumArtColumns()
{
    const std::string t = "AlbumArt";
    Columns c;
    add<ValuePrimaryKey<long long>>(c, t, "id", true, true, true, false);
    add<Value<std::string>>(c, t, "hash", true);
    add<Value<Bytes>>(c, t, "albumArt");
    return c;
}

Columns copiedTrackColumns()
{
    const std::string t = "CopiedTrack";
    Columns c;
    add<ValuePrimaryKeyForeignKey<long long, ReferencedRecord>>(
        c, t, "trackId", "Track", "id", Cascade, NoAction, true);
    add<Value<std::string>>(c, t, "uuidOfSourceDatabase");
    add<Value<long long>>(c, t, "idOfTrackInSourceDatabase");
    return c;
}

Columns listColumns()
{
    const std::string t = "List";
    Columns c;
    add<ValuePrimaryKey<long long>>(c, t, "id", true, true, true, false);
    add<ValuePrimaryKey<int>>(c, t, "type", true, true, true, false);
    add<Value<std::string>>(c, t, "title");
    add<Value<std::string>>(c, t, "path", true);
    add<Value<bool>>(c, t, "isFolder");
    add<Value<int>>(c, t, "trackCount");
    add<ValueNullable<int>>(c, t, "ordering", true);
    return c;
}

// Two columns forming one foreign key onto ("List"."id", "List"."type").
void addListKey(Columns& c, const std::string& t, const std::string& idColumn, const std::string& typeColumn)
{
    add<ValueForeignKeyTuple<long long, ReferencedRecord>>(
        c, t, idColumn, "List", "id", Cascade, NoAction, true, ValueBase::KeyPairs { { typeColumn, "type" } });
    add<ValueForeignKeyTuple<int, ReferencedRecord>>(
        c, t, typeColumn, "List", "type", Cascade, NoAction, true, ValueBase::KeyPairs { { idColumn, "id" } });
}

Columns listTrackListColumns()
{
    const std::string t = "ListTrackList";
    Columns c;
    add<ValuePrimaryKey<long long>>(c, t, "id", false, true, true, true);
    addListKey(c, t, "listId", "listType");
    add<ValueForeignKey<long long, ReferencedRecord>>(c, t, "trackId", "Track", "id", Cascade, NoAction, true);
    add<Value<long long>>(c, t, "trackIdInOriginDatabase");
    add<Value<std::string>>(c, t, "databaseUuid");
    add<Value<int>>(c, t, "trackNumber");
    return c;
}

Columns listHierarchyColumns()
{
    Columns c;
    addListKey(c, "ListHierarchy", "listId", "listType");
    addListKey(c, "ListHierarchy", "listIdChild", "listTypeChild");
    return c;
}

Columns listParentListColumns()
{
    Columns c;
    addListKey(c, "ListParentList", "listOriginId", "listOriginType");
    addListKey(c, "ListParentList", "listParentId", "listParentType");
    return c;
}

Columns performanceDataColumns()
{
    const std::string t = "PerformanceData";
    Columns c;
    add<ValuePrimaryKey<long long>>(c, t, "id", true, true, false, false);
    add<Value<bool>>(c, t, "isAnalyzed");
    add<Value<bool>>(c, t, "isRendered");
    for (const char* blob :
        { "trackData", "highResolutionWaveFormData", "overviewWaveFormData", "beatData", "quickCues", "loops" })
        add<ValueNullable<Bytes>>(c, t, blob);
    add<Value<bool>>(c, t, "hasSeratoValues");
    add<Value<bool>>(c, t, "hasRekordboxValues");
    add<Value<bool>>(c, t, "hasTraktorValues");
    return c;
}

Columns informationColumns()
{
    const Information scratch;
    Columns c;
    add<ValuePrimaryKey<long long>>(c, scratch._id);
    add<Value<std::string>>(c, scratch._uuid);
    add<Value<int>>(c, scratch._schemaVersionMajor);
    add<Value<int>>(c, scratch._schemaVersionMinor);
    add<Value<int>>(c, scratch._schemaVersionPatch);
    add<Value<long long>>(c, scratch._currentPlayedIndicator);
    add<Value<int>>(c, scratch._lastRekordBoxLibraryImportReadCounter);
    return c;
}

// The views and triggers that follow a list table in a new meta-data file:
// the list views, then with the entries their views and every list and entry
// trigger, then the hierarchy's and the parent links' own.
EErrorCode createListSchemaObjects(DatabaseConnectionInterface& connection, const std::string& tableName)
{
    if (tableName == List::kTableName)
        return List::createViews(connection, true);
    if (tableName == ListTrackList::kTableName) {
        EErrorCode result = ListTrackList::createViews(connection, true);
        if (result == Ok)
            result = List::createTriggers(connection, true, true, true, true);
        if (result == Ok)
            result = ListTrackList::createTriggers(connection, true);
        return result;
    }
    if (tableName == ListHierarchy::kTableName) {
        const EErrorCode result = ListHierarchy::createViews(connection);
        return result == Ok ? ListHierarchy::createTriggers(connection) : result;
    }
    if (tableName == ListParentList::kTableName) {
        const EErrorCode result = ListParentList::createViews(connection);
        return result == Ok ? ListParentList::createTriggers(connection) : result;
    }
    return Ok;
}

} // namespace

std::vector<std::string> Schema::tableNames(EDatabaseSchemaType schemaType)
{
    if (schemaType == PerformanceDataSchema)
        return { "PerformanceData", "Information" };
    if (schemaType == MetaDataSchema)
        return { "Track", "Information", "MetaData", "MetaDataInteger", "AlbumArt", "CopiedTrack", "List",
            "ListTrackList", "ListHierarchy", "ListParentList" };
    return {};
}

std::vector<std::unique_ptr<ValueBase>> Schema::columnsOf(const std::string& tableName)
{
    if (tableName == "Track")
        return trackColumns();
    if (tableName == Information::kTableName)
        return informationColumns();
    if (tableName == "MetaData")
        return metaDataColumns(tableName, false);
    if (tableName == "MetaDataInteger")
        return metaDataColumns(tableName, true);
    if (tableName == "AlbumArt")
        return albumArtColumns();
    if (tableName == "CopiedTrack")
        return copiedTrackColumns();
    if (tableName == "List")
        return listColumns();
    if (tableName == "ListTrackList")
        return listTrackListColumns();
    if (tableName == "ListHierarchy")
        return listHierarchyColumns();
    if (tableName == "ListParentList")
        return listParentListColumns();
    if (tableName == "PerformanceData")
        return performanceDataColumns();
    return {};
}

EErrorCode Schema::createTableIfMissing(DatabaseConnectionInterface& connection, const std::string& tableName)
{
    if (connection.isTableOrViewAvailable(tableName))
        return Ok;
    const Columns owned = columnsOf(tableName);
    if (owned.empty())
        return UnknownSchemaType;
    std::vector<const ValueBase*> columns;
    for (const auto& column : owned)
        columns.push_back(column.get());
    return connection.createTableWithColumnsAndIndexes(tableName, columns);
}

EErrorCode Schema::create(DatabaseConnectionInterface& connection, EDatabaseSchemaType schemaType)
{
    const std::vector<std::string> tables = tableNames(schemaType);
    if (tables.empty())
        return UnknownSchemaType;
    for (const std::string& table : tables) {
        EErrorCode result = createTableIfMissing(connection, table);
        if (result == Ok && table == Information::kTableName)
            result = Information::checkAndCreateData(connection);
        if (result == Ok && schemaType == MetaDataSchema)
            result = createListSchemaObjects(connection, table);
        if (result != Ok)
            return result;
    }
    return Ok;
}

} // namespace librarian
