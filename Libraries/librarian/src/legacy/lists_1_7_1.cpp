// The list tables of schema 1.7.1: playlists, history lists and prepare
// lists with their entries, read whole, saved with derived ids and
// converted from playlist entries into prepare-list entries.
#include "librarian/legacy/records_1_7_1.h"

#include "librarian/tracks/track.h"

#include "legacysql.h"

namespace librarian
{

const std::string Playlist_1_7_1::kTableName = "Playlist";
const std::string Playlist_1_7_1::kColumnNameId = "id";
const std::string Playlist_1_7_1::kColumnNameTitle = "title";
const TrackOrdering Playlist_1_7_1::kDefaultOrder = createPlaylistDefaultOrder();
const std::string Historylist_1_7_1::kTableName = "Historylist";
const std::string Historylist_1_7_1::kColumnNameId = "id";
const std::string Historylist_1_7_1::kColumnNameTitle = "title";
const TrackOrdering Historylist_1_7_1::kDefaultOrder = createHistorylistDefaultOrder();
const std::string Preparelist_1_7_1::kTableName = "Preparelist";
const std::string Preparelist_1_7_1::kColumnNameId = "id";
const std::string Preparelist_1_7_1::kColumnNameTitle = "title";
const TrackOrdering Preparelist_1_7_1::kDefaultOrder = createPreparelistDefaultOrder();

const std::string PlaylistTrackList_1_7_1::kTableName = "PlaylistTrackList";
const std::string PlaylistTrackList_1_7_1::kColumnNamePlaylistId = "playlistId";
const std::string PlaylistTrackList_1_7_1::kColumnNameTrackId = "trackId";
const std::string PlaylistTrackList_1_7_1::kColumnNameTrackIdInOriginDatabase = "trackIdInOriginDatabase";
const std::string PlaylistTrackList_1_7_1::kColumnNameTrackIdOnOriginDatabase = kColumnNameTrackIdInOriginDatabase;
const std::string PlaylistTrackList_1_7_1::kColumnNameDatabaseUuid = "databaseUuid";
const std::string PlaylistTrackList_1_7_1::kColumnNameTrackNumber = "trackNumber";
const std::string PreparelistTrackList_1_7_1::kTableName = "PreparelistTrackList";
const std::string PreparelistTrackList_1_7_1::kColumnNamePlaylistId = PlaylistTrackList_1_7_1::kColumnNamePlaylistId;
const std::string HistorylistTrackList_1_7_1::kTableName = "HistorylistTrackList";
const std::string HistorylistTrackList_1_7_1::kColumnNameHistorylistId = "historylistId";
const std::string HistorylistTrackList_1_7_1::kColumnNameTrackId = "trackId";
const std::string HistorylistTrackList_1_7_1::kColumnNameTrackIdInOriginDatabase = "trackIdInOriginDatabase";
const std::string HistorylistTrackList_1_7_1::kColumnNameTrackIdOnOriginDatabase = kColumnNameTrackIdInOriginDatabase;
const std::string HistorylistTrackList_1_7_1::kColumnNameDatabaseUuid = "databaseUuid";
const std::string HistorylistTrackList_1_7_1::kColumnNameDate = "date";

// --- Lists -----------------------------------------------------------------

TrackOrdering createPlaylistDefaultOrder()
{
    return { { TrackColumnPlaylistPosition, OrderAscending } };
}

TrackOrdering createHistorylistDefaultOrder()
{
    return {};
}

TrackOrdering createPreparelistDefaultOrder()
{
    return { { TrackColumnPreparelistPosition, OrderAscending } };
}

Playlist_1_7_1::Playlist_1_7_1()
    : Playlist_1_7_1(staticNames<&kTableName, &kColumnNameId>, staticNames<&kTableName, &kColumnNameTitle>)
{
}

Playlist_1_7_1::Playlist_1_7_1(const std::shared_ptr<Database>& database)
    : Playlist_1_7_1()
{
    _database = database;
}

Playlist_1_7_1::Playlist_1_7_1(const std::shared_ptr<Database>& database, const std::string& tableName)
    : Playlist_1_7_1(tableName)
{
    _database = database;
}

Playlist_1_7_1::Playlist_1_7_1(const std::string& tableName)
    : _id(tableName, kColumnNameId, true, true, true, false)
    , _title(tableName, kColumnNameTitle, false, false)
{
}

Playlist_1_7_1::Playlist_1_7_1(const ColumnNames& id, const ColumnNames& title)
    : _id(id, true, true, true, false)
    , _title(title, false, false)
{
}

Playlist_1_7_1::Playlist_1_7_1(const Playlist_1_7_1& other)
    : MappingClass<Playlist_1_7_1>()
    , std::enable_shared_from_this<Playlist_1_7_1>()
    , _id(other._id)
    , _title(other._title)
    , _database(other._database)
{
}

Playlist_1_7_1& Playlist_1_7_1::operator=(const Playlist_1_7_1& other)
{
    if (this == &other)
        return *this;
    _id = other._id;
    _title = other._title;
    _database = other._database;
    return *this;
}

std::vector<Playlist_1_7_1::ColumnAccessor> Playlist_1_7_1::initOffsets()
{
    return { &column<&Playlist_1_7_1::_id>, &column<&Playlist_1_7_1::_title> };
}

std::vector<Playlist_1_7_1::ColumnAccessor> initOffsetsPlaylist()
{
    return Playlist_1_7_1::initOffsets();
}

// The record template's insert into the record's own table (getTableName:
// a record bound to another table writes there); an id not set is the
// table's highest plus one.
EErrorCode Playlist_1_7_1::save(DatabaseConnectionInterface& connection)
{
    return legacysql::caught([&] { return insertRecordInto(connection, makeInsertShape(getTableName())); });
}

void Playlist_1_7_1::setDatabase(const std::shared_ptr<Database>& database)
{
    _database = database;
}

std::shared_ptr<Database> Playlist_1_7_1::getDatabase() const
{
    return _database.lock();
}

// The record template's select without conditions, on List's table:
// "SELECT t.id, t.title FROM table as t " cached under the tag, the table
// and the combiner digit 0; each row a new record (a NULL keeps the
// initial value), appended.
template <typename List>
EErrorCode Playlist_1_7_1::findAllOf(DatabaseConnectionInterface& connection, std::vector<std::shared_ptr<List>>& lists)
{
    const std::shared_ptr<Database> database = connection.getDatabase();
    const std::string& table = List::kTableName;
    std::string query;
    // The columns point into the record: it must outlive the loop.
    const List record;
    for (const ValueBase* value : record.columns())
        query += (query.empty() ? "SELECT t." : ", t.") + value->getColumnName();
    query += " FROM " + table + " as t ";
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = legacysql::cached(connection, kStatementKeyTag + table + std::to_string(CombineAnd),
        DatabaseConnectionInterface::StatementFindAllWhere, query, statement);
    if (result != Ok)
        return result;
    {
        std::lock_guard<StatementInterface> lock(*statement);
        result = readRecords(*statement, lists);
    }
    if (result != Ok)
        return result;
    for (const std::shared_ptr<List>& list : lists)
        if (list)
            list->setDatabase(database);
    return Ok;
}

EErrorCode Playlist_1_7_1::findAll(DatabaseConnectionInterface& connection, std::vector<Pointer>& playlists)
{
    return findAllOf(connection, playlists);
}

Historylist_1_7_1::Historylist_1_7_1()
    : Playlist_1_7_1(staticNames<&kTableName, &kColumnNameId>, staticNames<&kTableName, &kColumnNameTitle>)
{
}

Historylist_1_7_1::Historylist_1_7_1(const std::shared_ptr<Database>& database)
    : Historylist_1_7_1()
{
    setDatabase(database);
}

EErrorCode Historylist_1_7_1::findAll(DatabaseConnectionInterface& connection, std::vector<Pointer>& historylists)
{
    return findAllOf(connection, historylists);
}

bool Historylist_1_7_1::operator==(const Historylist_1_7_1& other) const
{
    return _id.getValue() == other._id.getValue() && _title.getValue() == other._title.getValue();
}

std::ostream& operator<<(std::ostream& stream, const Historylist_1_7_1& list)
{
    return stream << "history list (id: '" << list._id.getValue() << "' title: '" << list._title.getValue() << "')";
}

std::vector<Playlist_1_7_1::ColumnAccessor> initOffsetsHistorylist()
{
    return Playlist_1_7_1::initOffsets();
}

Preparelist_1_7_1::Preparelist_1_7_1()
    : Playlist_1_7_1(staticNames<&kTableName, &kColumnNameId>, staticNames<&kTableName, &kColumnNameTitle>)
{
}

Preparelist_1_7_1::Preparelist_1_7_1(const std::shared_ptr<Database>& database)
    : Preparelist_1_7_1()
{
    setDatabase(database);
}

EErrorCode Preparelist_1_7_1::findAll(DatabaseConnectionInterface& connection, std::vector<Pointer>& preparelists)
{
    return findAllOf(connection, preparelists);
}

std::vector<Playlist_1_7_1::ColumnAccessor> initOffsetsPreparelist()
{
    return Playlist_1_7_1::initOffsets();
}

// --- Entries ---------------------------------------------------------------

PlaylistTrackList_1_7_1::PlaylistTrackList_1_7_1()
    : PlaylistTrackList_1_7_1(EntryNames { staticNames<&kTableName, &kColumnNamePlaylistId>,
        staticNames<&Playlist_1_7_1::kTableName, &Playlist_1_7_1::kColumnNameId>,
        staticNames<&kTableName, &kColumnNameTrackId>, staticNames<&kTableName, &kColumnNameTrackIdInOriginDatabase>,
        staticNames<&kTableName, &kColumnNameDatabaseUuid>, staticNames<&kTableName, &kColumnNameTrackNumber> })
{
}

PlaylistTrackList_1_7_1::PlaylistTrackList_1_7_1(
    const std::string& tableName, const std::string& referencedTableName, const std::string& referencedColumnName)
    : _playlistId(tableName, kColumnNamePlaylistId, referencedTableName, referencedColumnName, Cascade, NoAction, true)
    , _trackId(tableName, kColumnNameTrackId, Track::kTableName, Track::kColumnNameId, Cascade, NoAction, true)
    , _trackIdInOriginDatabase(tableName, kColumnNameTrackIdInOriginDatabase, false, false)
    , _databaseUuid(tableName, kColumnNameDatabaseUuid, false, false)
    , _trackNumber(tableName, kColumnNameTrackNumber, false, false)
{
}

PlaylistTrackList_1_7_1::PlaylistTrackList_1_7_1(const EntryNames& names)
    : _playlistId(names.list, names.referenced, Cascade, NoAction, true)
    , _trackId(names.track, staticNames<&Track::kTableName, &Track::kColumnNameId>, Cascade, NoAction, true)
    , _trackIdInOriginDatabase(names.origin, false, false)
    , _databaseUuid(names.uuid, false, false)
    , _trackNumber(names.number, false, false)
{
}

PlaylistTrackList_1_7_1::PlaylistTrackList_1_7_1(const PlaylistTrackList_1_7_1& other)
    : MappingClass<PlaylistTrackList_1_7_1>()
    , _playlistId(other._playlistId)
    , _trackId(other._trackId)
    , _trackIdInOriginDatabase(other._trackIdInOriginDatabase)
    , _databaseUuid(other._databaseUuid)
    , _trackNumber(other._trackNumber)
    , _universalId(other._universalId)
{
}

PlaylistTrackList_1_7_1& PlaylistTrackList_1_7_1::operator=(const PlaylistTrackList_1_7_1& other)
{
    if (this == &other)
        return *this;
    _playlistId = other._playlistId;
    _trackId = other._trackId;
    _trackIdInOriginDatabase = other._trackIdInOriginDatabase;
    _databaseUuid = other._databaseUuid;
    _trackNumber = other._trackNumber;
    _universalId = other._universalId;
    return *this;
}

std::vector<PlaylistTrackList_1_7_1::ColumnAccessor> PlaylistTrackList_1_7_1::initOffsets()
{
    return { &column<&PlaylistTrackList_1_7_1::_playlistId>, &column<&PlaylistTrackList_1_7_1::_trackId>,
        &column<&PlaylistTrackList_1_7_1::_trackIdInOriginDatabase>, &column<&PlaylistTrackList_1_7_1::_databaseUuid>,
        &column<&PlaylistTrackList_1_7_1::_trackNumber> };
}

std::vector<PlaylistTrackList_1_7_1::ColumnAccessor> initOffsetsPlaylistTrackList()
{
    return PlaylistTrackList_1_7_1::initOffsets();
}

EErrorCode PlaylistTrackList_1_7_1::save(DatabaseConnectionInterface& connection)
{
    return legacysql::caught([&] { return insertRecordInto(connection, makeInsertShape(getTableName())); });
}

PreparelistTrackList_1_7_1::PreparelistTrackList_1_7_1()
    : PlaylistTrackList_1_7_1(EntryNames { staticNames<&kTableName, &kColumnNamePlaylistId>,
        staticNames<&Preparelist_1_7_1::kTableName, &Preparelist_1_7_1::kColumnNameId>,
        staticNames<&kTableName, &kColumnNameTrackId>, staticNames<&kTableName, &kColumnNameTrackIdInOriginDatabase>,
        staticNames<&kTableName, &kColumnNameDatabaseUuid>, staticNames<&kTableName, &kColumnNameTrackNumber> })
{
}

PreparelistTrackList_1_7_1::PreparelistTrackList_1_7_1(const std::shared_ptr<PlaylistTrackList_1_7_1>& entry)
    : PreparelistTrackList_1_7_1()
{
    if (!entry)
        return;
    // The typed setters mark a column changed only when its value differs.
    _playlistId.setValue(entry->_playlistId.getValue());
    _trackId.setValue(entry->_trackId.getValue());
    _trackIdInOriginDatabase.setValue(entry->_trackIdInOriginDatabase.getValue());
    _databaseUuid.setValue(entry->_databaseUuid.getValue());
    _trackNumber.setValue(entry->_trackNumber.getValue());
    _universalId = entry->_universalId;
}

EErrorCode PreparelistTrackList_1_7_1::findAll(DatabaseConnectionInterface& connection, std::vector<Pointer>& entries)
{
    static const std::string key = kStatementKeyTag + kTableName;
    static const std::string query = [] {
        const PreparelistTrackList_1_7_1 scratch;
        std::string text;
        for (const ValueBase* value : scratch.columns())
            text += (text.empty() ? "SELECT " : ", ") + value->getColumnName();
        return text + " FROM " + scratch.getTableName();
    }();
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared
        = legacysql::cached(connection, key, DatabaseConnectionInterface::StatementFindAllWhere, query, statement);
    if (prepared != Ok)
        return prepared;
    std::lock_guard<StatementInterface> lock(*statement);
    return readRecords(*statement, entries);
}

std::vector<PlaylistTrackList_1_7_1::ColumnAccessor> initOffsetsPreparelistTrackList()
{
    return PlaylistTrackList_1_7_1::initOffsets();
}

const ColumnNames& HistoryEntryListTarget::names()
{
    return staticNames<&Historylist_1_7_1::kTableName, &Historylist_1_7_1::kColumnNameId>;
}

const ColumnNames& HistoryEntryTrackTarget::names()
{
    return staticNames<&Track::kTableName, &Track::kColumnNameId>;
}

HistorylistTrackList_1_7_1::HistorylistTrackList_1_7_1()
    : _historylistId(staticNames<&kTableName, &kColumnNameHistorylistId>, true)
    , _trackId(staticNames<&kTableName, &kColumnNameTrackId>, true)
    , _trackIdInOriginDatabase(staticNames<&kTableName, &kColumnNameTrackIdInOriginDatabase>, false, false)
    , _databaseUuid(staticNames<&kTableName, &kColumnNameDatabaseUuid>, false, false)
    , _date(staticNames<&kTableName, &kColumnNameDate>, true, false)
{
}

HistorylistTrackList_1_7_1::HistorylistTrackList_1_7_1(const HistorylistTrackList_1_7_1& other)
    : MappingClass<HistorylistTrackList_1_7_1>()
    , _historylistId(other._historylistId)
    , _trackId(other._trackId)
    , _trackIdInOriginDatabase(other._trackIdInOriginDatabase)
    , _databaseUuid(other._databaseUuid)
    , _date(other._date)
    , _universalId(other._universalId)
{
}

HistorylistTrackList_1_7_1& HistorylistTrackList_1_7_1::operator=(const HistorylistTrackList_1_7_1& other)
{
    if (this == &other)
        return *this;
    _historylistId = other._historylistId;
    _trackId = other._trackId;
    _trackIdInOriginDatabase = other._trackIdInOriginDatabase;
    _databaseUuid = other._databaseUuid;
    _date = other._date;
    _universalId = other._universalId;
    return *this;
}

std::vector<HistorylistTrackList_1_7_1::ColumnAccessor> HistorylistTrackList_1_7_1::initOffsets()
{
    return { &column<&HistorylistTrackList_1_7_1::_historylistId>, &column<&HistorylistTrackList_1_7_1::_trackId>,
        &column<&HistorylistTrackList_1_7_1::_trackIdInOriginDatabase>,
        &column<&HistorylistTrackList_1_7_1::_databaseUuid>, &column<&HistorylistTrackList_1_7_1::_date> };
}

std::vector<HistorylistTrackList_1_7_1::ColumnAccessor> initOffsetsHistorylistTrackList()
{
    return HistorylistTrackList_1_7_1::initOffsets();
}

EErrorCode HistorylistTrackList_1_7_1::save(DatabaseConnectionInterface& connection)
{
    return legacysql::caught([&] { return insertRecord(connection); });
}

} // namespace librarian
