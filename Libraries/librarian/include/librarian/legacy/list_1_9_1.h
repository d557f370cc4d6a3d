#pragma once
// The one list table "List" as it stood at schema 1.9.1 (id, type, title,
// path, isFolder) and at 1.10.0 (with trackCount): the rows, their path
// texts, their entries in "ListTrackList", the look-ups in one library, and
// the compatibility views "Playlist", "Historylist", "Preparelist" and
// "Crate" with their INSTEAD OF triggers. The migrations build exactly these
// layouts, so nothing here follows later changes of the current list record.
//
// Design notes:
// - View and trigger texts are schema of their version and stay as they
//   were, byte for byte. The insert triggers write the path as
//   NEW.title || ";": SQLite reads ";" as the text ';' (no column has that
//   name). The 1.9.1 update trigger does not test the type; the records
//   never write through the views.
// - Adding tracks runs in a savepoint: a failure rolls back only what the
//   call wrote, never a transaction the caller holds. Renumbering updates
//   the entries in place inside a savepoint, so a failure leaves the list
//   as it was.
// - A select that fails is reported with its code, never as nothing found.
// - Statements are cached under keys of their own (kStatementKeyTag), so
//   they never meet those of the current list record.
// - A path and its sub-lists are matched as a byte-exact prefix of the path
//   text, never by LIKE (which ignores ASCII case and would take "a;b;"
//   for "A;B;").
// - Look-ups across libraries run once per group of attached files and
//   merge the groups' rows as the one UNION statement would give them.
// - The list query builder binds the drive text and escape characters
//   instead of writing them into the statement.

#include "librarian/database.h"
#include "librarian/facade/listchangeobserverinterface.h"
#include "librarian/listtype.h"
#include "librarian/mappingclass.h"
#include "librarian/tracks/trackcolumn.h"
#include "librarian/value.h"

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace librarian
{

class Device;
class ListTrackList;
class MultipleDatabaseConnectionInterface;
class RecordContext;
class Track;
class TrackCollection;

class List_1_9_1 : public MappingClass<List_1_9_1>, public std::enable_shared_from_this<List_1_9_1>
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameId;
    static const std::string kColumnNameType;
    static const std::string kColumnNameTitle;
    static const std::string kColumnNamePath;
    static const std::string kColumnNameIsFolder;
    static const std::string kTriggerPrefixInsert;
    static const std::string kTriggerPrefixUpdate;
    static const std::string kTriggerPrefixDelete;
    static const TrackOrdering kDefaultOrder;
    static constexpr char kPathSeparator = ';';
    static constexpr int kIndexBehindLastEntry = -1;
    static constexpr int kNumberOfTracksToAddToPlaylistTrackListAtOnce = 500;
    static constexpr int kInvalidDatabaseIndex = -1;
    static constexpr long long kInvalidResultId = -1;
    static constexpr const char* kStatementKeyTag = "list-1.9.1:";

    // Statement kinds cached under the record's keys.
    static constexpr auto kStatementIsTitleAvailable = static_cast<DatabaseConnectionInterface::EStatementType>(11);
    static constexpr auto kStatementHighestId = static_cast<DatabaseConnectionInterface::EStatementType>(48);
    static constexpr auto kStatementFindByTitleAndNoParent
        = static_cast<DatabaseConnectionInterface::EStatementType>(57);
    static constexpr auto kStatementFindByParentIdAndTitle
        = static_cast<DatabaseConnectionInterface::EStatementType>(58);
    static constexpr auto kStatementFindAllRootLists = static_cast<DatabaseConnectionInterface::EStatementType>(59);
    static constexpr auto kStatementRemoveAll = static_cast<DatabaseConnectionInterface::EStatementType>(27);
    static constexpr auto kStatementRemoveAllEmpty = static_cast<DatabaseConnectionInterface::EStatementType>(30);
    static constexpr auto kStatementRenameByPath = static_cast<DatabaseConnectionInterface::EStatementType>(60);

    using Pointer = std::shared_ptr<List_1_9_1>;
    using Lists = std::vector<Pointer>;
    using Titles = std::vector<std::string>;
    using Connections = std::vector<std::shared_ptr<DatabaseConnectionInterface>>;
    using Aliases = std::map<std::string, std::string>;

    static std::vector<ColumnAccessor> initOffsets();

    List_1_9_1();
    // Takes the library's Librarian context; the library link stays empty
    // until the record is saved or given one.
    explicit List_1_9_1(const std::shared_ptr<Database>& database);
    // Copies the columns only (assign).
    List_1_9_1& operator=(const List_1_9_1& other);
    ~List_1_9_1() override = default;

    // Empty when no shared pointer owns the record.
    std::shared_ptr<List_1_9_1> thisAsShared();

    // Copies the five column values; links and devices stay.
    virtual void assign(const List_1_9_1& other);
    virtual void setDatabase(const std::shared_ptr<Database>& database);
    virtual std::shared_ptr<Database> getDatabase() const { return _database.lock(); }
    void setLibrarian(const std::shared_ptr<RecordContext>& context);
    std::shared_ptr<RecordContext> getLibrarian() const { return _context.lock(); }
    // A device whose path a live linked device has already is not added again.
    void addDevice(const std::shared_ptr<Device>& device);
    void addDevices(const std::vector<std::shared_ptr<Device>>& devices);
    std::size_t numberOfDevices() const { return _devices.size(); }
    bool isType(EListType type) const { return _type.getValue() == static_cast<int>(type); }
    // -1 without a live library.
    virtual long long getUniqueId() const;

    std::string getTitle() const { return _title.getValue(); }
    std::string getPath() const { return _path.getValue(); }
    // Throws as convertFromStringListPathToVectorListPath.
    Titles getListPath() const;
    // Replaces the last title of the path (the title alone while the path
    // is empty); InvalidListPath (115) leaves the record unchanged.
    EErrorCode setTitle(const std::string& title);
    // Path and title together; InvalidListPath leaves the record unchanged.
    EErrorCode setPath(const Titles& parts);
    EErrorCode setPath(const std::string& path);
    // setTitle, then update().
    EErrorCode rename(const std::string& title);

    // "A;B;" from A and B, "" from none; throws librarian::exception "List
    // path is invalid" (115) for an empty part or one that holds ";".
    static std::string convertFromVectorListPathToStringListPath(const Titles& parts);
    // The parts of a path text; throws the same for a text that is not
    // empty and does not end with ";".
    static Titles convertFromStringListPathToVectorListPath(const std::string& path);
    // A title with every ";" replaced by U+037E, which looks alike.
    static std::string replacePathSeperator(const std::string& title);
    // Playlists, history and prepare lists keep their type; others give 0.
    static int convertListTypeToPlaylistType(EListType type);

    // Inserts the row (an empty path becomes the title and ";", missing
    // keys the table's highest plus one) and links the connection's library.
    EErrorCode save(DatabaseConnectionInterface& connection) override;
    // Through the linked library: ListHasNoDatabase (104) without one,
    // NoMetaDataConnection (46) without its connection.
    virtual EErrorCode save();
    // Deletes the record's own row (entries and link rows stay to their
    // tables' constraints); the file is compacted at the next clean-up.
    virtual EErrorCode remove();
    // Writes every column to the row of (id, type).
    virtual EErrorCode update();
    // Deletes the record's entries (NoConnection (14) without the
    // library's connection) and tells the list observers.
    virtual EErrorCode clear();

    // Tree edits in one library (no transaction of their own; a failure
    // part-way leaves what was written to the caller's transaction).
    // The lists of a type; `clear` also marks the file for compaction.
    static EErrorCode clear(EListType type, DatabaseConnectionInterface& connection);
    static EErrorCode removeAll(EListType type, DatabaseConnectionInterface& connection);
    // The lists of the type without an entry of their own.
    static EErrorCode removeAllEmpty(EListType type, DatabaseConnectionInterface& connection);
    // The list of the path and every list below it: the paths that begin
    // with its path text, byte for byte.
    static EErrorCode removeListAndSubListsByListPath(
        DatabaseConnectionInterface& connection, EListType type, const Titles& path);
    // Every path of the type that begins with the old text gets the new
    // text instead (an empty old path: the new one in front of every path).
    static EErrorCode updateListPathsFrom(
        DatabaseConnectionInterface& connection, EListType type, const Titles& oldPath, const Titles& newPath);
    // The new title is checked first (InvalidListPath, nothing written).
    static EErrorCode renameListByListPath(
        DatabaseConnectionInterface& connection, EListType type, const Titles& path, const std::string& title);
    // The list with everything below it under the target (the list itself
    // as target makes it a root). A target among its own sub-lists is
    // refused (InvalidValue) before anything is written.
    static EErrorCode moveListByIdToListById(DatabaseConnectionInterface& connection, long long id, EListType type,
        long long targetId, EListType targetType);

    // Entries. The connection is the list library's meta-data connection.
    // Every non-empty record of the list gets the library: 104 without one.
    static EErrorCode setDatabaseToLists(const std::shared_ptr<Database>& database, const Lists& lists);
    static EErrorCode addTracksToLists(
        DatabaseConnectionInterface& connection, const std::vector<std::shared_ptr<ListTrackList>>& entries);
    // The number of the list's entries (0 on any failure).
    virtual long long getTrackCount();
    // The same, with the failure: the callers that number from it.
    EErrorCode countEntries(long long& count) const;
    // 0 for a list without entries or on failure (which is written out).
    virtual long long getHighestTrackNumber() const;
    // The ETrackCollectionType bits the list shows as.
    int getTrackCollectionType() const;
    virtual EErrorCode addTrack(const std::shared_ptr<Track>& track, int position, bool cratePath, bool shift);
    // Adds the tracks numbered from position + 1 (kIndexBehindLastEntry:
    // behind the entries counted); with `shift` the entries from there on
    // move down by the number of elements given first; with `cratePath` a
    // crate hands them to the Librarian's crates of its path. A track of
    // another library is entered through its reference row here, made by
    // the Librarian (UniversalIdNotInDatabase without one). All or nothing.
    virtual EErrorCode addTracks(
        const std::vector<std::shared_ptr<Track>>& tracks, int position, bool cratePath, bool shift);
    virtual EErrorCode addTracks(const std::vector<long long>& universalIds, int position);
    // Tracks of the first track's library, numbered behind the highest number
    // read there (a failed read fails the add); notified only on success.
    EErrorCode addTracksWithoutCheck(const std::vector<std::shared_ptr<Track>>& tracks, bool notify);
    // Entries 1 … n for the ids of the list's own library (ListHasNoDatabase
    // without its library or connection).
    virtual EErrorCode setAndInsertTracksWithoutDatabaseCheck(const std::vector<long long>& universalIds);
    // Remove entries and renumber the rest 1 … n in their old order, in
    // place and in one savepoint.
    virtual EErrorCode removeTracksByUniversalId(const std::vector<long long>& universalIds);
    virtual EErrorCode removeTracksByTrackNumber(const std::vector<int>& numbers);
    // A played track of the list's library, entered with number 0; a negative
    // time is refused (InvalidValue) before anything is written.
    EErrorCode addEntryForTrackWithUniversalIdAndTime(long long universalId, long long time);

    // Look-ups in one library. Records read are linked to the connection's
    // library. Single-list look-ups give NoMoreRows (9) when nothing is
    // found and the select's code when it failed.
    static EErrorCode findAll(EListType type, DatabaseConnectionInterface& connection, Lists& out);
    static EErrorCode findAllOrderByIdAscending(EListType type, DatabaseConnectionInterface& connection, Lists& out);
    // Replaces `out`.
    static EErrorCode findAllRootLists(
        EListType type, DatabaseConnectionInterface& connection, bool orderedByTitle, Lists& out);
    static EErrorCode findByTitleAndNoParent(
        DatabaseConnectionInterface& connection, EListType type, const std::string& title, List_1_9_1& out);
    static EErrorCode findByParentIdAndTitle(DatabaseConnectionInterface& connection, EListType parentType,
        long long parentId, EListType type, const std::string& title, List_1_9_1& out);
    // An empty crate path is the level above the top crates (id -1).
    static EErrorCode findByPath(
        DatabaseConnectionInterface& connection, EListType type, const Titles& path, List_1_9_1& out);
    static EErrorCode findByIdAndType(
        long long id, EListType type, DatabaseConnectionInterface& connection, List_1_9_1& out);
    static EErrorCode isListWithTitleAlreadyAvailable(
        DatabaseConnectionInterface& connection, EListType type, const std::string& title, bool& out);
    // NullValue (87) when there is no list of the type (out untouched).
    static EErrorCode getHighestId(DatabaseConnectionInterface& connection, EListType type, long long& out);
    // A new unsaved record of the type linked to the library.
    static Pointer createList(EListType type, const std::shared_ptr<Database>& database);

    // Look-ups across the libraries attached to `multi` that belong to the
    // connections (or are of the database kinds). Records read carry their
    // library where the look-up reads its number. Titles and the ordered
    // look-ups come in ascending order of the upper-case title over all
    // libraries together; equal rows of several libraries come once where
    // the UNION removes them. With no library taking part the look-ups give
    // Ok with nothing found, getUniqueListIdsForListPath
    // NoDatabaseInMultiConnection (89) with a log of the attached libraries.
    static EErrorCode findAllRootLists(
        EListType type, MultipleDatabaseConnectionInterface& multi, EDatabaseType kinds, bool ordered, Lists& out);
    static EErrorCode findAllRootLists(EListType type, MultipleDatabaseConnectionInterface& multi,
        const Connections& connections, bool ordered, Lists& out);
    // The lists right below the parent's path (no file-system mirror).
    static EErrorCode findAllByListParent(MultipleDatabaseConnectionInterface& multi, const Connections& connections,
        const List_1_9_1& parent, Lists& out);
    // Root titles, each once (no file-system mirror); `out` is replaced.
    static EErrorCode findAllWithoutParentOrderedAlphabeticallyReturnCrateNames(
        MultipleDatabaseConnectionInterface& multi, EDatabaseType kinds, EListType type, Titles& out);
    static EErrorCode findAllWithoutParentOrderedAlphabeticallyReturnCrateNames(
        MultipleDatabaseConnectionInterface& multi, const Connections& connections, EListType type, Titles& out);
    static EErrorCode findAllWithoutParentOrderedAlphabeticallyReturnListNames(
        MultipleDatabaseConnectionInterface& multi, EDatabaseType kinds, EListType type, Titles& out);
    static EErrorCode findAllWithoutParentOrderedAlphabeticallyReturnListNames(
        MultipleDatabaseConnectionInterface& multi, const Connections& connections, EListType type, Titles& out);
    // Titles one level below the parent path, each once; `out` is replaced.
    static EErrorCode findAllWithParentOrderedAlphabeticallyReturnListNames(MultipleDatabaseConnectionInterface& multi,
        const Connections& connections, const Titles& parentPath, EListType type, Titles& out);
    // The lists right below the lists of the unique ids (per library the
    // first id it holds).
    static EErrorCode findByParentUniqueListId(
        MultipleDatabaseConnectionInterface& multi, const std::vector<long long>& parentIds, Lists& out);
    static EErrorCode getUniqueListIdsForListPath(MultipleDatabaseConnectionInterface& multi,
        const Connections& connections, EListType type, const Titles& path, std::vector<long long>& out);

    // The statement (not run) of the list's entries (track id, entry
    // number, entry id, and the drive when ordered by it) in the ordering,
    // narrowed by words that must all match and words of which one must
    // match, in the track columns not excluded. Its values: the drive text,
    // the join categories, the list id and type, then the search values.
    // NoJoinForColumn (23) for a plain column outside the track table; the
    // outputs are replaced on success only.
    static EErrorCode generateQueryForList(DatabaseConnectionInterface& connection, bool prefixEntryNumber,
        const Titles& allWords, const Titles& anyWords, const std::vector<ValueBase*>& excludedColumns,
        const TrackOrdering& ordering, const TrackCollection& collection, long long listId, EListType type,
        std::string& statement, std::vector<ColumnValue>& values);
    // The same with the ordering given as the columns it sorts by.
    static EErrorCode generateQueryForListOrderedBy(DatabaseConnectionInterface& connection, bool prefixEntryNumber,
        const Titles& allWords, const Titles& anyWords, const std::vector<ValueBase*>& excludedColumns,
        const ValueBaseOrdering& columns, long long listId, EListType type, std::string& statement,
        std::vector<ColumnValue>& values);
    // Appends one group of search conditions (each word must match, or one
    // of them) and the joins they need; only appends, also on failure.
    static EErrorCode generateSeach(bool everyWord, DatabaseConnectionInterface& connection, std::ostream& joins,
        std::ostream& conditions, const Titles& words, const std::vector<ValueBase*>& excludedColumns, Aliases& aliases,
        int& joinCounter, std::vector<ColumnValue>& conditionValues, std::vector<ColumnValue>& joinValues);

    // The compatibility views and their triggers of schema 1.9.1.
    static EErrorCode createViews(DatabaseConnectionInterface& connection, bool withCrates);
    static EErrorCode createCrateView(DatabaseConnectionInterface& connection);
    // Delete, update and insert trigger per view, view by view.
    static EErrorCode createTriggers(DatabaseConnectionInterface& connection, bool withCrates);
    static EErrorCode createCrateTriggers(DatabaseConnectionInterface& connection);

    ValuePrimaryKey<long long> _id;
    ValuePrimaryKey<int> _type;
    Value<bool> _isFolder;
    Value<std::string> _title;
    Value<std::string> _path;

private:
    // The list library's meta-data connection, or the code of what is missing.
    std::shared_ptr<DatabaseConnectionInterface> listConnection(EErrorCode& error) const;
    void notifyTrackNumbersChanged() const;

    std::weak_ptr<Database> _database;
    std::weak_ptr<RecordContext> _context;
    std::vector<std::weak_ptr<Device>> _devices;
};

std::vector<List_1_9_1::ColumnAccessor> initOffsetsList();
TrackOrdering createList_1_9_1_DefaultOrder();

class List_1_10_0 : public MappingClass<List_1_10_0>,
                    public ListChangeObserverInterface,
                    public std::enable_shared_from_this<List_1_10_0>
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameId;
    static const std::string kColumnNameType;
    static const std::string kColumnNameTitle;
    static const std::string kColumnNamePath;
    static const std::string kColumnNameIsFolder;
    static const std::string kColumnNameTrackCount;
    static const std::string kTriggerPrefixInsert;
    static const std::string kTriggerPrefixUpdate;
    static const std::string kTriggerPrefixDelete;
    static const TrackOrdering kDefaultOrder;
    static constexpr char kPathSeparator = ';';
    static constexpr int kIndexBehindLastEntry = -1;
    static constexpr int kNumberOfTracksToAddToPlaylistTrackListAtOnce = 500;
    static constexpr int kInvalidDatabaseIndex = -1;
    static constexpr long long kInvalidResultId = -1;
    static constexpr const char* kStatementKeyTag = "list-1.10.0:";

    static std::vector<ColumnAccessor> initOffsets();

    List_1_10_0();
    ~List_1_10_0() override = default;

    // This record hears of no change.
    void notifyListTrackCountChanged(long long, bool) override { }
    void notifyListTrackCountChanged(const std::vector<std::string>&, EListType, bool, const std::string&) override { }
    void notifyListTracksRearranged(long long, bool) override { }
    void notifyListTracksAdded(long long, const std::vector<long long>&, int) override { }
    void notifyListOrderChanged(long long) override { }

    // The views of 1.10.0 (the texts of 1.9.1).
    static EErrorCode createViews(DatabaseConnectionInterface& connection, bool withCrates);
    static EErrorCode createCrateView(DatabaseConnectionInterface& connection);
    // The insert triggers that also write trackCount 0.
    static EErrorCode createInsertTrigger(bool withCrates, DatabaseConnectionInterface& connection);
    static EErrorCode createUpdateTriggerTrackAdded(DatabaseConnectionInterface& connection);
    static EErrorCode createUpdateTriggerTrackRemoved(DatabaseConnectionInterface& connection);
    // Every delete and update trigger first, then the insert triggers, then
    // (with the flag) the two track-count triggers.
    static EErrorCode createTriggers(
        DatabaseConnectionInterface& connection, bool withCrates, bool withTrackCountTriggers);

    ValuePrimaryKey<long long> _id;
    ValuePrimaryKey<int> _type;
    Value<bool> _isFolder;
    Value<int> _trackCount;
    Value<std::string> _title;
    Value<std::string> _path;
};

std::vector<List_1_10_0::ColumnAccessor> initOffsetsList_1_10_0();
TrackOrdering createListDefaultOrderList_1_10_0();

} // namespace librarian
