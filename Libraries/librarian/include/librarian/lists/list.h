#pragma once
// One user list of a library (playlist, history list, prepare list or
// crate): a row of "List", named by (id, type) and by its path of titles,
// with the library it belongs to, the Librarian told of its changes and the
// devices it was looked up on. The compatibility views and triggers around
// the table ("Playlist", "Crate", …, ordering and track counts) are made by
// its static creators.
//
// Design notes:
// - A list path is stored as its titles each followed by ";"; a title that
//   is empty or holds ";" cannot be part of a path. Saving a list whose path
//   would come from such a title is refused (InvalidListPath).
// - Removing a list removes the lists below it (through the parent links and
//   the hierarchy) in one savepoint, so no list is left without its parent.
// - The list holds its library and the record context of its Librarian
//   (librarian/database/recordcontext.h) weakly; it becomes a list change
//   observer only when it receives a context while holding none.

#include "librarian/databaseinterruptor.h"
#include "librarian/facade/listchangeobserverinterface.h"
#include "librarian/listtype.h"
#include "librarian/mappingclass.h"
#include "librarian/tracks/trackcolumn.h"
#include "librarian/value.h"

#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace librarian
{

class Database;
class Device;
class ListChangeNotifier;
class MultipleDatabaseConnectionInterface;
class ListTrackList;
class RecordContext;
class Track;
class TrackCollection;
enum EDatabaseType : int;
enum ETrackCollectionType : int;

// The order in which root lists and child lists are returned.
enum EListSorting : int {
    kListSortingNone = 0,
    kListSortingAlphabetical = 1,
    kListSortingIdAscending = 2,
    kListSortingIdDescending = 3,
    kListSortingDatabaseAscending = 4,
    kListSortingDatabaseDescending = 5,
    kListSortingOrdering = 6,
};

class List : public MappingClass<List>, public ListChangeObserverInterface, public std::enable_shared_from_this<List>
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameId;
    static const std::string kColumnNameType;
    static const std::string kColumnNameTitle;
    static const std::string kColumnNamePath;
    static const std::string kColumnNameIsFolder;
    static const std::string kColumnNameTrackCount;
    static const std::string kColumnNameOrdering;
    static const std::string kTriggerPrefixInsert;
    static const std::string kTriggerPrefixUpdate;
    static const std::string kTriggerPrefixDelete;
    static const std::string kTriggerPrefixAfterInsert;
    static constexpr char kPathSeparator = ';';
    static constexpr int kInvalidOrdering = -1;
    static constexpr int kIndexBehindLastEntry = -1;
    // Entry order: the list entry's track number, ascending.
    static const TrackOrdering kDefaultOrder;

    static std::vector<ColumnAccessor> initOffsets();

    List();
    // A copy has the same columns, library, context and devices and is
    // owned by no shared pointer.
    List(const List& other);
    // Copies the columns only (assign).
    List& operator=(const List& other);
    ~List() override = default;

    // A new, unsaved list of the type bound to the library.
    static std::shared_ptr<List> createList(EListType type, const std::shared_ptr<Database>& database);
    // Empty when no shared pointer owns the list.
    std::shared_ptr<List> thisAsShared();

    long long getId() const { return _id.getValue(); }
    EListType getType() const { return static_cast<EListType>(_type.getValue()); }
    bool isType(EListType type) const { return getType() == type; }
    bool isFolder() const { return _isFolder.getValue(); }
    // The library-wide number of the list (-1 without a live library).
    virtual long long getUniqueId() const;
    // Copies every column of the other list; library, context and devices stay.
    virtual void assign(const List& other);

    // Playlists, history lists and prepare lists keep their type; every
    // other type becomes 0.
    static EListType convertListTypeToPlaylistType(EListType type);

    std::string getTitle() const { return _title.getValue(); }
    std::string getPath() const { return _path.getValue(); }
    // The path's titles; throws as convertFromStringListPathToVectorListPath.
    std::vector<std::string> getListPath() const;
    // "A;B;" gives A and B, "" none; throws librarian::exception "List path
    // is invalid" (InvalidListPath) for a text that does not end with ";".
    static std::vector<std::string> convertFromStringListPathToVectorListPath(const std::string& path);
    // A and B give "A;B;", none gives ""; throws the same for an empty part
    // or one that holds ";".
    static std::string convertFromVectorListPathToStringListPath(const std::vector<std::string>& parts);
    // A title from outside with every ";" replaced by U+037E, which looks alike.
    static std::string replacePathSeperator(const std::string& title);
    // Path and title together; InvalidListPath leaves the list unchanged.
    EErrorCode setPath(const std::vector<std::string>& path);
    EErrorCode setPath(const std::string& path);
    // Replaces the last title of the path (the title alone while the path is empty).
    EErrorCode setTitle(const std::string& title);
    // setTitle, then update().
    EErrorCode rename(const std::string& title);

    virtual void setDatabase(const std::shared_ptr<Database>& database);
    virtual void setRecordContextAndDatabaseType(const std::shared_ptr<RecordContext>& context, EDatabaseType type);
    virtual std::shared_ptr<Database> getDatabase() const { return _database.lock(); }
    EDatabaseType getDatabaseType() const { return _databaseType; }
    // The context of the list's Librarian; empty when none (or it is gone).
    std::shared_ptr<RecordContext> getRecordContext() const { return _context.lock(); }
    // ListHasNoDatabase without a library.
    static EErrorCode setDatabaseToLists(
        const std::shared_ptr<Database>& database, const std::vector<std::shared_ptr<List>>& lists);
    // Registers at the Librarian of the context, unless the list has a
    // context already or no shared pointer owns it; the second also keeps
    // the context.
    void registerAsListChangeObserver(const std::shared_ptr<RecordContext>& context);
    void registerAsListChangeObserverAndSetLibrarian(const std::shared_ptr<RecordContext>& context);

    // The drives or folders the list was looked up on, one per path.
    void addDevice(const std::shared_ptr<Device>& device);
    void addDevices(const std::vector<std::shared_ptr<Device>>& devices);
    std::vector<std::shared_ptr<Device>> getDevices() const;

    ETrackCollectionType getTrackCollectionType() const;

    // Inserts the row (a missing id is generated); the path defaults to the
    // title followed by ";". Neither begins a transaction.
    EErrorCode save(DatabaseConnectionInterface& connection) override;
    virtual EErrorCode save();
    // Writes every column by (id, type) and tells the list-structure observers.
    virtual EErrorCode update();
    // The same on the given connection (inside the caller's savepoint).
    EErrorCode update(DatabaseConnectionInterface& connection);
    // Reads the stored ordering back and tells the list change observers.
    virtual EErrorCode updateOrdering();
    // Deletes the list and every list below it, with their entries and links.
    virtual EErrorCode remove();
    // Deletes the list's entries and tells the observers (ListHasNoLibrarian
    // when there is no Librarian to tell; the entries stay removed).
    virtual EErrorCode clear();
    // Deletes every list of the type and marks the file for clean-up.
    static EErrorCode clear(EListType type, DatabaseConnectionInterface& connection);

    using Lists = std::vector<std::shared_ptr<List>>;
    using Connections = std::vector<std::shared_ptr<DatabaseConnectionInterface>>;

    // Look-ups of one library. A list read is bound to the connection's
    // library and its Librarian; single-list look-ups give NoMoreRows when
    // nothing is found. Vector forms append to `out` unless said otherwise.
    static EErrorCode findAll(EListType type, DatabaseConnectionInterface& connection, Lists& out);
    // The lists whose ordering lies in [from, to] (to -1: no end), by ordering.
    static EErrorCode findAll(EListType type, int from, int to, DatabaseConnectionInterface& connection, Lists& out);
    static EErrorCode findAllOrderByOrderAscending(EListType type, DatabaseConnectionInterface& connection, Lists& out);
    static EErrorCode findAllOrderByIdAscending(EListType type, DatabaseConnectionInterface& connection, Lists& out);
    // Replaces `out` once the statement is at hand.
    static EErrorCode findAllRootLists(
        EListType type, DatabaseConnectionInterface& connection, EListSorting sorting, Lists& out);
    static EErrorCode findByTitleAndNoParent(
        DatabaseConnectionInterface& connection, EListType type, const std::string& title, List& out);
    static EErrorCode findByParentIdAndTitle(DatabaseConnectionInterface& connection, EListType parentType,
        long long parentId, EListType type, const std::string& title, List& out);
    // Creates the missing levels (not folders) below the deepest existing one.
    static EErrorCode findOrCreateByTitlePath(
        DatabaseConnectionInterface& connection, EListType type, const std::vector<std::string>& titles, List& out);
    // The path is compared exactly; InvalidListPath for a title that is empty
    // or holds ";". A crate with no titles is the level above the top crates.
    static EErrorCode findByPath(
        DatabaseConnectionInterface& connection, EListType type, const std::vector<std::string>& path, List& out);
    static EErrorCode findByIdAndType(long long id, EListType type, DatabaseConnectionInterface& connection, List& out);
    static EErrorCode isListWithTitleAlreadyAvailable(
        DatabaseConnectionInterface& connection, EListType type, const std::string& title, bool& out);
    // NullValue when there is no list of the type.
    static EErrorCode getHighestId(DatabaseConnectionInterface& connection, EListType type, long long& out);
    // The largest ordering of the type, or among the lists below the parent;
    // NoMoreRows (out untouched) when there is none.
    static EErrorCode getMaximumOrdering(DatabaseConnectionInterface& connection, EListType type, int& out);
    static EErrorCode getHighestChildOrder(
        DatabaseConnectionInterface& connection, long long parentId, EListType parentType, int& out);

    // Look-ups over the databases attached to one connection: one select per
    // taking part database, joined by UNION.
    static EErrorCode findAllRootLists(EListType type, MultipleDatabaseConnectionInterface& connection,
        int databaseTypes, EListSorting sorting, Lists& out);
    static EErrorCode findAllRootLists(EListType type, MultipleDatabaseConnectionInterface& connection,
        const Connections& connections, EListSorting sorting, Lists& out);
    // The children of the lists with the parent's path and type.
    static EErrorCode findAllByListParent(MultipleDatabaseConnectionInterface& connection,
        const Connections& connections, const List& parent, Lists& out);
    // Distinct titles, alphabetically; `out` is replaced.
    static EErrorCode findAllWithoutParentOrderedAlphabeticallyReturnCrateNames(
        MultipleDatabaseConnectionInterface& connection, int databaseTypes, EListType type,
        std::vector<std::string>& out);
    static EErrorCode findAllWithoutParentOrderedAlphabeticallyReturnCrateNames(
        MultipleDatabaseConnectionInterface& connection, const Connections& connections, EListType type,
        std::vector<std::string>& out);
    static EErrorCode findAllWithoutParentOrderedAlphabeticallyReturnListNames(
        MultipleDatabaseConnectionInterface& connection, int databaseTypes, EListType type,
        std::vector<std::string>& out);
    static EErrorCode findAllWithoutParentOrderedAlphabeticallyReturnListNames(
        MultipleDatabaseConnectionInterface& connection, const Connections& connections, EListType type,
        std::vector<std::string>& out);
    static EErrorCode findAllWithParentOrderedAlphabeticallyReturnListNames(
        MultipleDatabaseConnectionInterface& connection, const Connections& connections,
        const std::vector<std::string>& parentTitles, EListType type, std::vector<std::string>& out);
    // The children of the parents named by unique list ids (each database
    // asks for the first id it holds).
    static EErrorCode findByParentUniqueListId(MultipleDatabaseConnectionInterface& connection,
        const std::vector<long long>& parentUniqueIds, EListSorting sorting, Lists& out);
    // One unique list id per database with a list at the path.
    static EErrorCode getUniqueListIdsForListPath(MultipleDatabaseConnectionInterface& connection,
        const Connections& connections, EListType type, const std::vector<std::string>& titles,
        std::vector<long long>& out);
    // Every list of the connections with the place it hangs at: a top list,
    // or a child of the list of the parent type and path. The whole list
    // tree is built from it at once.
    struct Placed {
        std::shared_ptr<List> list;
        // The list's library: its index on the connection.
        std::size_t library = 0;
        bool isRoot = false;
        int parentType = 0;
        std::string parentPath;
    };
    static EErrorCode findAllPlaced(
        MultipleDatabaseConnectionInterface& connection, const Connections& connections, std::vector<Placed>& out);

    // Edits of the list tree. Those writing several rows run in a savepoint.
    // Adds `amount` to the ordering of the lists of the type whose ordering
    // lies in [from, to] (to -1: no end); the moved lists read their ordering
    // again and tell the list observers, also after a failure.
    static EErrorCode incrementOrdering(
        DatabaseConnectionInterface& connection, EListType type, int amount, int from, int to = -1);
    static EErrorCode removeAll(EListType type, DatabaseConnectionInterface& connection);
    // Deletes the lists of the type that have no entry.
    static EErrorCode removeAllEmpty(EListType type, DatabaseConnectionInterface& connection);
    // The list at the path and every list below it (paths compared exactly).
    static EErrorCode removeListAndSubListsByListPath(
        DatabaseConnectionInterface& connection, EListType type, const std::vector<std::string>& path);
    // Replaces the old path by the new one at the start of every path of the type.
    static EErrorCode updateListPathsFrom(DatabaseConnectionInterface& connection, EListType type,
        const std::vector<std::string>& oldPath, const std::vector<std::string>& newPath);
    // Refuses a title that is empty, holds ";" (InvalidListPath) or is taken
    // by a sibling (ConstraintViolation) before writing.
    static EErrorCode renameListByListPath(DatabaseConnectionInterface& connection, EListType type,
        const std::vector<std::string>& path, const std::string& title);
    // Moves the list with everything below it under the target; the list's
    // own id as target makes it a root list. A missing list or target gives
    // NoMoreRows, a target of another type or inside the moved subtree
    // InvalidValue, before anything is written.
    static EErrorCode moveListByIdToListById(DatabaseConnectionInterface& connection, long long listId,
        EListType listType, long long targetId, EListType targetType);

    // Tracks in the list. Adding at `position` numbers the new entries from
    // position + 1 (kIndexBehindLastEntry: behind the highest stored number);
    // with `shift` the entries from there on move up first. A track of
    // another library is entered through its reference row in this library,
    // the entry keeping the track's library uuid and id there. A crate takes
    // a track only once; with `cratePath` a crate hands the tracks to the
    // crates of its path in the libraries that should hold them.
    virtual EErrorCode addTrack(const std::shared_ptr<Track>& track, int position, bool cratePath, bool shift);
    virtual EErrorCode addTracks(
        const std::vector<std::shared_ptr<Track>>& tracks, int position, bool cratePath, bool shift);
    virtual EErrorCode addTracks(const std::vector<long long>& universalIds, int position);
    // Tracks of the first track's library, numbered behind the highest number.
    EErrorCode addTracksWithoutCheck(const std::vector<std::shared_ptr<Track>>& tracks, bool notify);
    // Adds each track to the crate of this crate's path in the library that
    // holds it (created there when missing): a reference is replaced by its
    // track; when the crate lies in a mirror library, a track of a device
    // with a library of that type is entered there through a reference row.
    // Tracks a crate already shows are left out. Problems with one track are
    // written to standard error; a failing track ends it before any entry.
    EErrorCode addTracksToListTypeCrate(const std::vector<std::shared_ptr<Track>>& tracks, bool notify);
    static EErrorCode addTracksToLists(
        DatabaseConnectionInterface& connection, const std::vector<std::shared_ptr<ListTrackList>>& entries);
    // Drops the tracks the list already holds (a null track stays).
    void removeAlreadyContainedTracks(std::vector<std::shared_ptr<Track>>& tracks);
    // Entries 1 … n for tracks of the list's own library.
    virtual EErrorCode setAndInsertTracksWithoutDatabaseCheck(const std::vector<long long>& universalIds);
    // Remove entries and renumber the rest 1 … n in place (ids and origins kept).
    virtual EErrorCode removeTracksByUniversalId(const std::vector<long long>& universalIds);
    virtual EErrorCode removeTracksByTrackNumber(const std::vector<int>& numbers);
    // Moves the entries at the 0-based inclusive position ranges behind
    // track number `target` (0: to the front) and renumbers 1 … n in place.
    virtual EErrorCode moveRanges(const std::vector<std::pair<int, int>>& ranges, unsigned long target);
    // Numbers the list's entries 1 … n in the order of the collection, which
    // must have been made for this very list object; each stored entry is
    // renumbered in place by its id, in one savepoint. Nothing is notified.
    virtual EErrorCode renumberByOrder(const std::shared_ptr<TrackCollection>& collection);
    // A played track entered in a history list with number 0.
    EErrorCode addEntryForTrackWithUniversalIdAndTime(long long universalId, long long time);
    // The list's tracks as a collection: the entries of the list and the
    // lists below it in the ordering (empty on failure). A crate shows the
    // crates of its path in every library of its library's type (or of its
    // devices); a crate without path every track there.
    virtual std::shared_ptr<TrackCollection> getTrackCollection(DatabaseInterruptor interruptor);
    virtual std::shared_ptr<TrackCollection> getTrackCollection(
        const TrackOrdering& ordering, DatabaseInterruptor interruptor);
    // NoResultCollection without a collection; for a crate `collection` is
    // replaced by the crate's.
    virtual EErrorCode getTrackCollection(
        std::shared_ptr<TrackCollection>& collection, const TrackOrdering& ordering, DatabaseInterruptor interruptor);
    // The crate's tracks over the libraries of `type` (on the list's devices,
    // or on every device) into `collection`, made when null. ListHasNoLibrarian
    // without a record context; the failure of the path or the query otherwise.
    EErrorCode getTrackCollectionOfCrate(EDatabaseType type, std::shared_ptr<TrackCollection>& collection,
        const TrackOrdering& ordering, DatabaseInterruptor interruptor);
    // Attaches the libraries of `type` a crate reads (on the list's devices,
    // or on every device) to `attached`; their own connections.
    Connections attachLibrariesOfCrate(EDatabaseType type, MultipleDatabaseConnectionInterface& attached) const;
    // The highest number of the list's entries; 0 for none or on failure.
    virtual int getHighestTrackNumber() const;

    // The number of the list's entries, counted in the database (0 on failure).
    virtual long long getTrackCount() const;
    void notifyTrackCountChanged(ListChangeNotifier& notifier) const;

    void notifyListTrackCountChanged(long long uniqueListId, bool flag) override;
    void notifyListTrackCountChanged(
        const std::vector<std::string>& listPath, EListType type, bool flag, const std::string& text) override;
    void notifyListTracksRearranged(long long uniqueListId, bool flag) override;
    void notifyListTracksAdded(
        long long uniqueListId, const std::vector<long long>& universalIds, int firstTrackNumber) override;
    void notifyListOrderChanged(long long uniqueListId) override;

    // Compatibility views "Playlist", "Historylist", "Preparelist" and (with
    // the flag) "Crate" over the list table.
    static EErrorCode createViews(DatabaseConnectionInterface& connection, bool withCrate);
    static EErrorCode createCrateView(DatabaseConnectionInterface& connection);
    static EErrorCode createInsertTrigger(bool withCrate, bool withOrdering, DatabaseConnectionInterface& connection);
    static EErrorCode createInsertTriggerForOrdering(DatabaseConnectionInterface& connection);
    static EErrorCode createAfterInsertInListTrigger(DatabaseConnectionInterface& connection);
    static EErrorCode createUpdateTriggerTrackAdded(DatabaseConnectionInterface& connection);
    static EErrorCode createUpdateTriggerTrackRemoved(DatabaseConnectionInterface& connection);
    static EErrorCode createTriggers(DatabaseConnectionInterface& connection, bool withCrate, bool withOrdering,
        bool withAfterInsert, bool withTrackCount);

    // The list's own search over its entries: the tracks that hold every
    // word in a column not excluded, in the ordering (entry order when it is
    // empty), appended to `result` in batches and completed.
    virtual EErrorCode findAndFillResultCollection(DatabaseConnectionInterface& connection,
        const std::vector<std::string>& words, const Track& track, const std::vector<ValueBase*>& excludedColumns,
        const TrackOrdering& ordering, const TrackCollection& collection,
        const std::shared_ptr<TrackCollection>& result, DatabaseInterruptor interruptor);

    // The statement of the list's entries (trackId, trackNumber, id) sorted
    // by the ordering and narrowed by the words: every all-word and at least
    // one any-word must occur in a column not excluded. The list is the one
    // of the path and type (with `withSubLists` also every list below it).
    // Its values are those of the joins, then those of the conditions.
    static EErrorCode generateQueryForList(DatabaseConnectionInterface& connection, bool alias,
        const std::vector<std::string>& allWords, const std::vector<std::string>& anyWords,
        const std::vector<ValueBase*>& excludedColumns, const TrackOrdering& ordering,
        const TrackCollection& collection, const std::string& listPath, EListType type, bool withSubLists,
        std::string& statement, std::vector<ColumnValue>& values);
    // Appends the joins the words need to `from` (sharing `aliases`, the
    // counter numbering new ones) and one group of conditions to `where`:
    // with `combine` each word must match, otherwise one of them.
    static EErrorCode generateSeach(bool combine, DatabaseConnectionInterface& connection, std::ostream& from,
        std::ostream& where, const std::vector<std::string>& words, const std::vector<ValueBase*>& excludedColumns,
        std::map<std::string, std::string>& aliases, int& joinCounter, std::vector<ColumnValue>& conditionValues,
        std::vector<ColumnValue>& joinValues, unsigned decimals);

    ValuePrimaryKey<long long> _id;
    ValuePrimaryKey<int> _type;
    Value<std::string> _title;
    Value<std::string> _path;
    Value<bool> _isFolder;
    Value<int> _trackCount;
    ValueNullable<int> _ordering;

private:
    // The path a list without one is saved with: its title followed by ";".
    EErrorCode fillEmptyPathFromTitle();
    std::shared_ptr<DatabaseConnectionInterface> metaDataConnection(EErrorCode& error, EErrorCode missing) const;
    template <typename Remove> EErrorCode removeAndRenumber(const char* name, Remove remove);

    std::weak_ptr<Database> _database;
    EDatabaseType _databaseType;
    std::weak_ptr<RecordContext> _context;
    std::vector<std::weak_ptr<Device>> _devices;
};

// A new vector equal to List::kDefaultOrder.
TrackOrdering createListDefaultOrder();

} // namespace librarian
