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
// - The list holds its library and Librarian weakly; it becomes a list
//   change observer only when it receives a Librarian while holding none.

#include "librarian/databaseinterruptor.h"
#include "librarian/facade/listchangeobserverinterface.h"
#include "librarian/listtype.h"
#include "librarian/mappingclass.h"
#include "librarian/tracks/trackcolumn.h"
#include "librarian/value.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace librarian
{

class Database;
class Device;
class Librarian;
class Track;
class TrackCollection;
enum EDatabaseType : int;
enum ETrackCollectionType : int;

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
    // A copy has the same columns, library, Librarian and devices and is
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
    // Copies every column of the other list; library, Librarian and devices stay.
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
    virtual void setLibrarianAndDatabaseType(const std::shared_ptr<Librarian>& librarian, EDatabaseType type);
    virtual std::shared_ptr<Database> getDatabase() const { return _database.lock(); }
    EDatabaseType getDatabaseType() const { return _databaseType; }
    std::shared_ptr<Librarian> getLibrarian() const { return _librarian.lock(); }
    // ListHasNoDatabase without a library.
    static EErrorCode setDatabaseToLists(
        const std::shared_ptr<Database>& database, const std::vector<std::shared_ptr<List>>& lists);
    void registerAsListChangeObserver(const std::shared_ptr<Librarian>& librarian);
    void registerAsListChangeObserverAndSetLibrarian(const std::shared_ptr<Librarian>& librarian);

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
    // Reads the stored ordering back and tells the list change observers.
    virtual EErrorCode updateOrdering();
    // Deletes the list and every list below it, with their entries and links.
    virtual EErrorCode remove();
    // Deletes the list's entries and tells the observers (ListHasNoLibrarian
    // when there is no Librarian to tell; the entries stay removed).
    virtual EErrorCode clear();
    // Deletes every list of the type and marks the file for clean-up.
    static EErrorCode clear(EListType type, DatabaseConnectionInterface& connection);

    // Look-ups of one library (NoMoreRows when nothing is found). A list read
    // into `out` is bound to the connection's library and its Librarian.
    static EErrorCode findByTitleAndNoParent(
        DatabaseConnectionInterface& connection, EListType type, const std::string& title, List& out);
    static EErrorCode findByParentIdAndTitle(DatabaseConnectionInterface& connection, EListType parentType,
        long long parentId, EListType type, const std::string& title, List& out);
    // InvalidListPath for a title that is empty or holds ";".
    static EErrorCode findByPath(
        DatabaseConnectionInterface& connection, EListType type, const std::vector<std::string>& path, List& out);
    static EErrorCode findByIdAndType(long long id, EListType type, DatabaseConnectionInterface& connection, List& out);
    // Appended to `out`.
    static EErrorCode findAllOrderByIdAscending(
        EListType type, DatabaseConnectionInterface& connection, std::vector<std::shared_ptr<List>>& out);
    // The lists of the type whose ordering lies in [from, to] (to -1: no
    // end), by ordering; appended to `out`.
    static EErrorCode findAll(EListType type, int from, int to, DatabaseConnectionInterface& connection,
        std::vector<std::shared_ptr<List>>& out);
    // The largest ordering of the type, or among the lists below the parent;
    // NoMoreRows (out untouched) when there is none.
    static EErrorCode getMaximumOrdering(DatabaseConnectionInterface& connection, EListType type, int& out);
    static EErrorCode getHighestChildOrder(
        DatabaseConnectionInterface& connection, long long parentId, EListType parentType, int& out);
    // Adds `amount` to the ordering of the lists of the type whose ordering
    // lies in [from, to] (to -1: no end); the moved lists read their ordering
    // again and tell the list observers.
    static EErrorCode incrementOrdering(
        DatabaseConnectionInterface& connection, EListType type, int amount, int from, int to = -1);
    // Deletes the lists of the type that have no entry.
    static EErrorCode removeAllEmpty(EListType type, DatabaseConnectionInterface& connection);

    // The number of the list's entries, counted in the database (0 on failure).
    virtual long long getTrackCount() const;
    void notifyTrackCountChanged(Librarian& librarian) const;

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

    std::weak_ptr<Database> _database;
    EDatabaseType _databaseType;
    std::weak_ptr<Librarian> _librarian;
    std::vector<std::weak_ptr<Device>> _devices;
};

// A new vector equal to List::kDefaultOrder.
TrackOrdering createListDefaultOrder();

} // namespace librarian
