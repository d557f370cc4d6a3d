#pragma once
// The per-kind list tables of schema 1.7.1: "Playlist", "Historylist" and
// "Preparelist" (id, title) and their entries "PlaylistTrackList",
// "HistorylistTrackList" and "PreparelistTrackList". The migration to the
// list table of 1.8.0 reads them through these records; the compatibility
// views of the list tables still carry their names.
//
// Design notes:
// - The history and prepare lists are the playlist record bound to another
//   table, and the prepare-list entry is the playlist entry bound to
//   another table: their inherited inserts and selects name their own
//   table (getTableName), and their statements are cached under keys of
//   their own. The inserts are the record template's (two blanks after
//   VALUES; an id not set is the table's highest plus one, retried while
//   another writer takes it, at most ten times, 92 when the highest stays).
// - Reading stops at the first failure (a table that is gone gives the
//   prepare's code); the records read before it stay in the list.

#include "librarian/database.h"
#include "librarian/mappingclass.h"
#include "librarian/tracks/trackcolumn.h"
#include "librarian/value.h"
#include "librarian/valueblocktext.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace librarian
{

class Track;

class Playlist_1_7_1 : public MappingClass<Playlist_1_7_1>, public std::enable_shared_from_this<Playlist_1_7_1>
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameId;
    static const std::string kColumnNameTitle;
    static const TrackOrdering kDefaultOrder;
    static constexpr const char* kStatementKeyTag = "list-1.7.1:";

    using Pointer = std::shared_ptr<Playlist_1_7_1>;

    static std::vector<ColumnAccessor> initOffsets();

    Playlist_1_7_1();
    explicit Playlist_1_7_1(const std::shared_ptr<Database>& database);
    Playlist_1_7_1(const std::shared_ptr<Database>& database, const std::string& tableName);
    explicit Playlist_1_7_1(const std::string& tableName);
    Playlist_1_7_1(const Playlist_1_7_1& other);
    Playlist_1_7_1& operator=(const Playlist_1_7_1& other);
    ~Playlist_1_7_1() override = default;

    // Inserts the row; an id not set is the table's highest plus one.
    EErrorCode save(DatabaseConnectionInterface& connection) override;
    virtual void setDatabase(const std::shared_ptr<Database>& database);
    // Empty when none was set or it is gone.
    virtual std::shared_ptr<Database> getDatabase() const;

    // Appends every playlist; on success every record in the list, also
    // those that were there, is linked to the connection's database.
    static EErrorCode findAll(DatabaseConnectionInterface& connection, std::vector<Pointer>& playlists);

    ValuePrimaryKey<long long> _id;
    Value<std::string> _title;

protected:
    // The two columns on the table of the names (the static names of a
    // class bound to its own table).
    Playlist_1_7_1(const ColumnNames& id, const ColumnNames& title);

    // The rows of a table of this layout (List::kTableName) appended as
    // records of List, each record in the list then linked to the
    // connection's database.
    template <typename List>
    static EErrorCode findAllOf(DatabaseConnectionInterface& connection, std::vector<std::shared_ptr<List>>& lists);

private:
    std::weak_ptr<Database> _database;
};

std::vector<Playlist_1_7_1::ColumnAccessor> initOffsetsPlaylist();
TrackOrdering createPlaylistDefaultOrder();

class Historylist_1_7_1 : public Playlist_1_7_1
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameId;
    static const std::string kColumnNameTitle;
    static const TrackOrdering kDefaultOrder;
    static constexpr int kNumberOfTracksToAddToHistorylistTrackListAtOnce = 500;

    using Pointer = std::shared_ptr<Historylist_1_7_1>;

    Historylist_1_7_1();
    explicit Historylist_1_7_1(const std::shared_ptr<Database>& database);

    const std::string& getTableName() const override { return kTableName; }

    static EErrorCode findAll(DatabaseConnectionInterface& connection, std::vector<Pointer>& historylists);

    // The ids and titles alike (the database link and flags aside).
    bool operator==(const Historylist_1_7_1& other) const;
    bool operator!=(const Historylist_1_7_1& other) const { return !(*this == other); }
};

std::ostream& operator<<(std::ostream& stream, const Historylist_1_7_1& list);
std::vector<Playlist_1_7_1::ColumnAccessor> initOffsetsHistorylist();
TrackOrdering createHistorylistDefaultOrder();

class Preparelist_1_7_1 : public Playlist_1_7_1
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameId;
    static const std::string kColumnNameTitle;
    static const TrackOrdering kDefaultOrder;

    using Pointer = std::shared_ptr<Preparelist_1_7_1>;

    Preparelist_1_7_1();
    explicit Preparelist_1_7_1(const std::shared_ptr<Database>& database);

    const std::string& getTableName() const override { return kTableName; }

    static EErrorCode findAll(DatabaseConnectionInterface& connection, std::vector<Pointer>& preparelists);
};

std::vector<Playlist_1_7_1::ColumnAccessor> initOffsetsPreparelist();
TrackOrdering createPreparelistDefaultOrder();

// The link records carry the value their entries are ordered by.
class PlaylistTrackList_1_7_1 : public MappingClass<PlaylistTrackList_1_7_1>
{
public:
    static const std::string kTableName;
    static const std::string kColumnNamePlaylistId;
    static const std::string kColumnNameTrackId;
    // "trackIdInOriginDatabase" (with In) under both names.
    static const std::string kColumnNameTrackIdInOriginDatabase;
    static const std::string kColumnNameTrackIdOnOriginDatabase;
    static const std::string kColumnNameDatabaseUuid;
    static const std::string kColumnNameTrackNumber;
    static constexpr const char* kStatementKeyTag = "list-1.7.1:";
    // Read by the hundred thousand and dropped together.
    static constexpr bool kReadInBlocks = true;

    using Pointer = std::shared_ptr<PlaylistTrackList_1_7_1>;

    static std::vector<ColumnAccessor> initOffsets();

    PlaylistTrackList_1_7_1();
    // Every column on `tableName`, the list column referring to the given
    // table and column.
    PlaylistTrackList_1_7_1(
        const std::string& tableName, const std::string& referencedTableName, const std::string& referencedColumnName);
    PlaylistTrackList_1_7_1(const PlaylistTrackList_1_7_1& other);
    PlaylistTrackList_1_7_1& operator=(const PlaylistTrackList_1_7_1& other);
    ~PlaylistTrackList_1_7_1() override = default;

    EErrorCode save(DatabaseConnectionInterface& connection) override;

    ValueForeignKey<long long, Playlist_1_7_1> _playlistId;
    ValueForeignKey<long long, Track> _trackId;
    Value<long long> _trackIdInOriginDatabase;
    ValueBlockText _databaseUuid;
    Value<int> _trackNumber;
    long long _universalId = Database::kInvalidTrackId;

protected:
    // The names of the five columns and of the column the list column
    // refers to.
    struct EntryNames {
        const ColumnNames& list;
        const ColumnNames& referenced;
        const ColumnNames& track;
        const ColumnNames& origin;
        const ColumnNames& uuid;
        const ColumnNames& number;
    };
    explicit PlaylistTrackList_1_7_1(const EntryNames& names);
};

std::vector<PlaylistTrackList_1_7_1::ColumnAccessor> initOffsetsPlaylistTrackList();

// Prepare-list entries named their list column like the playlist entries.
class PreparelistTrackList_1_7_1 : public PlaylistTrackList_1_7_1
{
public:
    static const std::string kTableName;
    static const std::string kColumnNamePlaylistId;

    using Pointer = std::shared_ptr<PreparelistTrackList_1_7_1>;

    PreparelistTrackList_1_7_1();
    // The entry's five values and universal id on the prepare-list table;
    // the columns whose values differ from the initial ones are marked changed.
    explicit PreparelistTrackList_1_7_1(const std::shared_ptr<PlaylistTrackList_1_7_1>& entry);

    const std::string& getTableName() const override { return kTableName; }

    // Appends every entry (the list is not cleared).
    static EErrorCode findAll(DatabaseConnectionInterface& connection, std::vector<Pointer>& entries);
};

std::vector<PlaylistTrackList_1_7_1::ColumnAccessor> initOffsetsPreparelistTrackList();

// The columns the history entries refer to, with their actions.
struct HistoryEntryListTarget {
    static const ColumnNames& names();
    static constexpr ForeignKeyAction onDelete = Cascade;
    static constexpr ForeignKeyAction onUpdate = NoAction;
};
struct HistoryEntryTrackTarget {
    static const ColumnNames& names();
    static constexpr ForeignKeyAction onDelete = Cascade;
    static constexpr ForeignKeyAction onUpdate = NoAction;
};

class HistorylistTrackList_1_7_1 : public MappingClass<HistorylistTrackList_1_7_1>
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameHistorylistId;
    static const std::string kColumnNameTrackId;
    // "trackIdInOriginDatabase" (with In) under both names.
    static const std::string kColumnNameTrackIdInOriginDatabase;
    static const std::string kColumnNameTrackIdOnOriginDatabase;
    static const std::string kColumnNameDatabaseUuid;
    static const std::string kColumnNameDate;
    static constexpr const char* kStatementKeyTag = "list-1.7.1:";
    // Read by the hundred thousand and dropped together.
    static constexpr bool kReadInBlocks = true;
    static constexpr int kNumberOfTracksToAddToHistorylistTrackListAtOnce = 500;
    static constexpr int kNumberOfTracksToRemoveFromHistorylistTrackListAtOnce = 500;

    using Pointer = std::shared_ptr<HistorylistTrackList_1_7_1>;

    static std::vector<ColumnAccessor> initOffsets();

    HistorylistTrackList_1_7_1();
    HistorylistTrackList_1_7_1(const HistorylistTrackList_1_7_1& other);
    HistorylistTrackList_1_7_1& operator=(const HistorylistTrackList_1_7_1& other);

    EErrorCode save(DatabaseConnectionInterface& connection) override;

    ValueFixedForeignKey<long long, Historylist_1_7_1, HistoryEntryListTarget> _historylistId;
    ValueFixedForeignKey<long long, Track, HistoryEntryTrackTarget> _trackId;
    Value<long long> _trackIdInOriginDatabase;
    ValueBlockText _databaseUuid;
    Value<long long> _date;
    long long _universalId = Database::kInvalidTrackId;
};

std::vector<HistorylistTrackList_1_7_1::ColumnAccessor> initOffsetsHistorylistTrackList();

} // namespace librarian
