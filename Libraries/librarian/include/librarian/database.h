#pragma once
// One library: the database pair in one library folder (meta data and
// performance data, named by the library's type), a connection pool per
// file, and the pins of threads that need one connection per file.
//
// Design notes:
// - Creating a Database opens no file; connections are opened on demand by
//   the pools, through the file layer the database was given.
// - A filesystem mirror's files are thrown away when its Database is made
//   and again when it goes: the mirror is rebuilt from the folders each time.
//   Programs that have the same library open share them: each holds a shared
//   lock on ".fsm.db.users" beside them, and only one that finds no other
//   holder throws them away (and, as the last one goes, the users' file).
// - Pinning stores nothing when either connection cannot be had, so a pinned
//   thread never holds an empty connection.
// - Closing all connections marks both pools closed, interrupts the leased
//   connections (they are closed when their leases give them back) and
//   closes the idle ones; nothing is freed under a lease.
// - What the library's connections and records need from the Librarian
//   above (date formats, new ids, observers, devices, work over several
//   libraries) comes through the RecordContext the Librarian hands down
//   (librarian/database/recordcontext.h), held weakly.
// - Universal track ids and unique list ids live in memory only: a row gets
//   one from the Librarian the first time it is converted (-1 without a
//   Librarian), under one exclusive lock, so two threads converting a row
//   get the same id.
// - The record caches hold weak references: everybody who asks for a track
//   (or its performance data) by universal id gets the same object while
//   somebody holds it. A cache hit needs neither a connection nor SQL.
// - Multi-step writes to both files run in a Database::Transaction
//   (librarian/database/transaction.h).

#include "librarian/databaseconnectioninterface.h"
#include "librarian/databaseconnectionpool.h"
#include "librarian/database/sharedrecordcache.h"
#include "librarian/databaseversion.h"
#include "librarian/foreignfilebounds.h"
#include "librarian/listtype.h"
#include "librarian/loggingobject.h"
#include "librarian/tracks/refusedtrack.h"
#include "librarian/tracks/trackchangeobserverinterface.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace librarian
{

class DatabaseBackupManagerInterface;
class DatabaseConnectionSqliteVFS;
class DatabaseInterruptor;
class DatabaseMigrationManagerInterface;
class List;
class PerformanceData;
class RecordContext;
class Track;
class TrackCollection;
class TrackSearchIndexHolder;

// One bit per kind of library; filters combine several.
enum EDatabaseType : int {
    NormalDatabase = 1,
    FilesystemDatabase = 2,
    ITunesDatabase = 4,
    SeratoDatabase = 8,
    TraktorDatabase = 16,
    RekordBoxDatabase = 32,
    AllDatabaseTypes = 63,
};

class Database : public LoggingObject,
                 public TrackChangeObserverInterface,
                 public std::enable_shared_from_this<Database>
{
public:
    class Transaction;

    static const std::string kDatabaseNameMetaData;
    static const std::string kDatabaseNamePerformanceData;
    static const std::string kDatabaseNameFilesystemMetaData;
    static const std::string kDatabaseNameFilesystemPerformanceData;
    static const std::string kDatabaseNameITunesMetaData;
    static const std::string kDatabaseNameITunesPerformanceData;
    static const std::string kDatabaseNameSeratoMetaData;
    static const std::string kDatabaseNameSeratoPerformanceData;
    static const std::string kDatabaseNameTraktorMetaData;
    static const std::string kDatabaseNameTraktorPerformanceData;
    static const std::string kDatabaseNameRekordBoxMetaData;
    static const std::string kDatabaseNameRekordBoxPerformanceData;
    static const std::string kDatabaseNameInMemorySqlite;
    static const std::string kDatabaseStoragePathForInMemoryDatabaseSqlite;
    // No track (as universal id or row id) and no list.
    static constexpr long long kInvalidTrackId = -1;
    static constexpr long long kInvalidListId = -1;

    // The library in `path`. Empty without a file layer, or when the folder
    // does not exist and `create` is false (the folder is then made when the
    // first connection opens). A library made with a context joins it.
    // A library from elsewhere gets `foreignBounds`: its files are checked
    // when opened and bounded while used.
    static std::shared_ptr<Database> create(const LogCallback& logCallback, const std::string& path,
        const std::shared_ptr<DatabaseConnectionSqliteVFS>& fileSystem, bool create, int connectionType,
        EDatabaseType databaseType, const std::shared_ptr<RecordContext>& context = nullptr,
        const std::optional<ForeignFileBounds>& foreignBounds = std::nullopt);

    // Use create(); public for make_shared only.
    struct Token {
    };
    Database(Token, const LogCallback& logCallback, const std::string& path,
        const std::shared_ptr<DatabaseConnectionSqliteVFS>& fileSystem, int connectionType, EDatabaseType databaseType);
    ~Database() override;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The file name of a type's meta-data / performance-data file; throws
    // librarian::exception "Unsupported database type" (111) for others.
    static const std::string& metaDataFileName(int databaseType);
    static const std::string& performanceDataFileName(int databaseType);
    static bool isMetaDataDatabase(const std::string& path);
    static bool isPerformanceDataDatabase(const std::string& path);

    std::shared_ptr<Database> getAsSmartPointer() { return shared_from_this(); }
    std::string getPathToDatabase() const { return _path; }
    std::string getPathOfFile(EDatabaseSchemaType schemaType) const;
    // The form a path is stored in by this library: unchanged for mirror and
    // temporary libraries and for relative paths, else relative to the
    // library folder (unchanged when it cannot be made relative).
    std::filesystem::path getPathAsStored(const std::filesystem::path& path) const;
    // The file a path names: an absolute or network path as it is, a stored
    // (relative) one below the library folder.
    std::string getAbsolutePath(const std::string& path) const;
    EDatabaseType getDatabaseType() const { return _databaseType; }
    void setDatabaseType(EDatabaseType type) { _databaseType = type; }
    int getDatabaseConnectionType() const { return _connectionType; }
    bool isTemporaryDatabase() const { return false; }
    bool isNormalDatabase() const { return isOfDatabaseType(NormalDatabase); }
    bool isFilesystemDatabase() const { return isOfDatabaseType(FilesystemDatabase); }
    bool isITunesDatabase() const { return isOfDatabaseType(ITunesDatabase); }
    bool isSeratoDatabase() const { return isOfDatabaseType(SeratoDatabase); }
    bool isTraktorDatabase() const { return isOfDatabaseType(TraktorDatabase); }
    bool isRekordBoxDatabase() const { return isOfDatabaseType(RekordBoxDatabase); }
    bool isOfDatabaseType(int types) const { return (_databaseType & types) != 0; }
    bool operator==(const Database& other) const;
    bool operator!=(const Database& other) const { return !(*this == other); }

    // The file layer connections of this library open their files through;
    // null for SQLite's own.
    const std::shared_ptr<DatabaseConnectionSqliteVFS>& getFileSystem() const { return _fileSystem; }
    // Set for a library from elsewhere (not the computer's own).
    const std::optional<ForeignFileBounds>& getForeignFileBounds() const { return _foreignBounds; }
    // A damaged row of one of the library's files was passed over: the
    // first one is named in a warning, the others only counted.
    void noteDamagedRow(const std::string& file, const std::string& table, std::optional<long long> rowId);
    std::size_t getNumberOfDamagedRowsPassedOver() const { return _damagedRows.load(); }
    // The root of the drive the library lies on, and whether that is the
    // computer's own; named when the library is found in use.
    void setDevice(const std::string& root, bool main);
    // "the library on DRIVE is in use by another program" (the computer's
    // library is named by its folder).
    std::string inUseMessage() const;
    // The root of the drive when the library is a drive's (not the computer's).
    std::optional<std::string> driveRoot() const;
    // Whether the file lies on the library's drive; true for the computer's library.
    bool holdsPathOnItsDrive(const std::string& path) const;
    // A wait for one of the library's files ran out: warned about, and
    // remembered until taken.
    void noteFoundInUse();
    bool takeFoundInUse() { return _foundInUse.exchange(false); }
    // A file of the library would not open as one (damaged, cut short, not
    // a library): why, kept until taken.
    void noteDamaged(const std::string& why);
    // "the library on DRIVE is damaged: WHY" (the computer's library named
    // by its folder) when a file was found damaged since the last call;
    // empty when none was.
    std::string takeDamagedMessage();

    void clearDatabaseIfFilesystemDatabase();
    // A filesystem mirror's: takes the shared lock of its users, throwing the
    // files away first when there is no other user.
    void takeScratchFiles();
    // The filesystem mirror's users' file: each program using the mirror
    // holds a shared lock on it; the last removes it as it goes.
    std::string scratchUsersFile() const;
    EErrorCode clear();
    // A filesystem mirror's rows, cleared only where it has no users' file:
    // with one, its files go with its last user (takeScratchFiles, the
    // destructor), and the rows may be another running program's records.
    EErrorCode clearUnsharedScratch();
    DatabaseVersion getDatabaseVersion();
    EErrorCode setDatabaseVersion(const DatabaseVersion& version);
    long long getCurrentPlayedIndicator();
    void setCurrentPlayedIndicator(long long value);
    std::shared_ptr<DatabaseBackupManagerInterface> getDatabaseBackupManager();
    // A new migration manager for this library (SQLite connections only).
    std::shared_ptr<DatabaseMigrationManagerInterface> getDatabaseMigrationManager();
    // A pair that could not be brought to the current schema is used read
    // only (query_only on every connection handed out from now on).
    void setNotMigrated(bool notMigrated) { _notMigrated = notMigrated; }
    bool isNotMigrated() const { return _notMigrated; }

    // The calling thread's pinned connection, else a new lease; empty when no
    // connection can be had.
    std::shared_ptr<DatabaseConnectionInterface> getDatabaseConnectionMetaData() const;
    std::shared_ptr<DatabaseConnectionInterface> getDatabaseConnectionPerformanceData() const;
    std::shared_ptr<DatabaseConnectionInterface> getDatabaseConnection(int schemaType) const;
    // True when this call pinned the thread; false when it was pinned
    // already or a connection could not be had.
    bool lockThisThreadToOneConnection();
    void unlockThisThread();
    bool isThisThreadPinned() const;
    bool areDatabasesAvailable() const;
    bool closeAllDatabaseConnections();
    bool interruptAllDatabaseConnections();
    // Whether a transaction is open on one of the meta-data connections in
    // use (its writes are still to be committed).
    bool isMetaDataTransactionOpen() const;
    // Whether the calling thread has a transaction open on this library.
    bool isInTransactionOnThisThread() const;
    // Runs `work` once the calling thread's open transaction on this library
    // commits, and drops it when that transaction rolls back or its commit
    // fails; at once when the thread has none open. The transaction settles
    // it (settleAfterCommit).
    void whenCommitted(std::function<void()> work);
    void settleAfterCommit(unsigned long long transactionKey, bool committed);
    // Connections handed out by both pools (leases alive).
    int connectionsHandedOut() const;
    // Closes both pools for work on the files themselves, outside any
    // connection; false, with both pools open again, while a connection is
    // handed out. reopenPools() ends the work.
    [[nodiscard]] bool closeUnusedPools();
    void reopenPools();
    std::shared_mutex& getAccessMutexForSchemaType(int schemaType);

    // The context of the Librarian the library belongs to; empty when none
    // (or it is gone).
    std::shared_ptr<RecordContext> getRecordContext() const;
    // Joins the Librarian of the context: the library also follows its
    // track changes.
    void setRecordContext(const std::shared_ptr<RecordContext>& context);

    // The library's search index (made on first use, dropped with the
    // library and when its connections are closed).
    TrackSearchIndexHolder& searchIndex();

    // Universal track ids of this library's track rows.
    long long convertIdToUniversalId(long long rowId);
    std::vector<long long> convertIdsToUniversalIds(const std::vector<long long>& rowIds);
    bool containsUniversalId(long long universalId) const;
    bool isTrackInDatabase(long long universalId) const { return containsUniversalId(universalId); }
    // The row id, or -1 for an id this library never handed out.
    long long convertUniversalIdToId(long long universalId) const;
    // The row ids of those universal ids that belong to this library, in order.
    std::vector<long long> convertUniversalIdsToTrackIds(const std::vector<long long>& universalIds) const;
    // The same look-ups for code of the library that holds the identifier
    // map's mutex already.
    bool containsUniversalIdWithoutLocking(long long universalId) const;
    long long convertUniversalIdToIdWithoutLocking(long long universalId) const;
    std::vector<long long> convertUniversalIdsToTrackIdsWithoutLocking(
        const std::vector<long long>& universalIds) const;

    // Unique list ids of this library's lists (id, type): handed out on first
    // conversion (-1 without a Librarian); (-1, 0) for an id not of this library.
    long long convertIdToUniqueListId(long long listId, EListType type);
    std::pair<long long, EListType> convertUniqueListIdToId(long long uniqueListId) const;
    bool containsUniqueListId(long long uniqueListId) const;
    bool isListInDatabase(long long uniqueListId) const { return containsUniqueListId(uniqueListId); }
    std::pair<long long, EListType> convertUniqueListIdToIdWithoutLocking(long long uniqueListId) const;
    bool containsUniqueListIdWithoutLocking(long long uniqueListId) const;
    bool containsOneOfTheseUniqueListIds(const std::vector<long long>& uniqueListIds) const;

    // The live track of a universal id (loaded on first request); empty when
    // the id is not this library's or the row cannot be read. A live track is
    // shared between threads and never rewritten by a save of another
    // object: that save leaves it to its holders as it was and the next
    // request gets the saved state (savedElsewhere). Only a removal or a move
    // to another id marks it, atomically.
    std::shared_ptr<Track> getTrackByUniversalId(long long universalId);
    // The live tracks of the ids that somebody holds now, in the order given
    // (null for the others); nothing is read from the file. A live track may
    // hold changes not saved yet.
    std::vector<std::shared_ptr<Track>> findLiveTracks(const std::vector<long long>& universalIds) const;
    // The live performance data of a track (loaded on first request); empty
    // likewise.
    std::shared_ptr<PerformanceData> getPerformanceDataByUniversalId(long long universalId);
    // A track stored by its record: the next request returns it.
    void updateTrackCache(long long universalId, std::weak_ptr<Track> track);
    // A track of this library was saved from `saved`: a live track that is
    // another object leaves the cache (its holders keep it unchanged).
    void savedElsewhere(const Track& saved);
    // A live track whose row now belongs to another id is marked moved.
    void notifyTrackUniversalIdChanged(long long oldId, long long newId) override;
    // Changed performance data reported from elsewhere (`remote`) is read
    // again on the next request; holders of the old record keep it.
    void notifyPerformanceDataChanged(long long universalId, bool remote) override;
    // Drops the entries of records nobody holds any more.
    void cleanupStailCache();
    std::size_t cachedTrackEntries() const { return _trackCache.size(); }
    std::size_t cachedPerformanceDataEntries() const { return _performanceDataCache.size(); }

    using TrackWithPerformanceData = std::pair<std::shared_ptr<Track>, std::shared_ptr<PerformanceData>>;
    // Inserts the tracks (joining this library) and the performance data of
    // those that have one, in bulk, in one transaction (the caller's when
    // there is one). When the bulk insert fails (but for an interruption),
    // each track is inserted alone: the ones the library refuses keep a null
    // id, are appended to `refused` and logged, the others are stored with
    // their performance data. Ok only when every track was stored, else the
    // first failure. A failure that rolls back its own transaction leaves
    // every track of the batch without an id. Each track's album art is
    // looked up (added when missing) in the same transaction, once per
    // hash. NoConnection without a meta-data connection,
    // PerformanceDataConnectionMissing without a performance-data one.
    EErrorCode addTracksWithPerformanceData(const std::vector<TrackWithPerformanceData>& tracks,
        DatabaseInterruptor interruptor, std::vector<RefusedTrack>* refused = nullptr);
    // Removes the tracks of this library among the ids with their list
    // entries (the lists are numbered 1..n again) and performance data, in
    // one transaction; ids of other libraries are skipped. False, with
    // nothing changed, when a step fails or there is no connection. Inside a
    // transaction of the caller's the removal is kept or lost with it: the
    // ids are forgotten (and `notify`: the track observers told) once the
    // rows are gone for good, when that transaction commits.
    bool removeTracks(const std::vector<long long>& universalIds, bool notify);
    // The ids among `universalIds` that name tracks of this library.
    std::vector<long long> knownUniversalIds(const std::vector<long long>& universalIds) const;
    bool removeTracks(const std::vector<long long>& universalIds) { return removeTracks(universalIds, true); }
    // Gives every track of the meta-data file without a row in the
    // performance-data file the row of a track not analysed yet (left by a
    // program killed between the two files' commits, or a batch of an older
    // one whose second commit was refused), and drops the rows without a
    // track (left by a kill in a removal between the two files' writes). The
    // files are read first without writing; only where rows are unmatched
    // does it take both files for writing (the library's writer lock) and
    // read them again. `restored` counts the rows made. An error on the way
    // stores nothing.
    EErrorCode reconcilePerformanceData(std::size_t* restored = nullptr);
    // The tracks whose analysis is missing by their metadata or their
    // performance data; null when either read fails or is interrupted.
    std::shared_ptr<TrackCollection> getAllUnanalyzedTracks(DatabaseInterruptor interruptor);

    // All tracks of the library as a collection; empty without a connection
    // or on a failed read.
    std::shared_ptr<TrackCollection> getAllTracks();
    // A complete collection of the ids, known to the Librarian; empty
    // without one.
    std::shared_ptr<TrackCollection> createTrackCollection(std::vector<long long>&& universalIds, int type);
    // Whether a track row has this path (made relative to the library folder
    // when it lies below it), spelled as given or, failing that, in another
    // spelling (Track::findByPath).
    bool isTrackInDatabase(const std::string& path);
    // A new record read from the library on every call (not shared), or
    // empty; spellings as for isTrackInDatabase.
    std::shared_ptr<Track> findTrackByPath(const std::string& path);
    // The tracks whose file name equals the last part of the path (spelled
    // as given, or failing that in another spelling).
    std::vector<std::shared_ptr<Track>> findAllTracksByFilename(const std::string& path);
    // The same for many at once, as each would answer, in the order given;
    // the names as spelled are looked up together (one statement per few
    // hundred), only those not found under another spelling one by one.
    std::vector<std::shared_ptr<Track>> findTracksByPaths(const std::vector<std::string>& paths);
    std::vector<std::vector<std::shared_ptr<Track>>> findAllTracksByFilenames(const std::vector<std::string>& names);
    bool hasTracks();
    // Whether any track row stands for a track of another library (true
    // when that cannot be told).
    bool hasExternalTracks();
    // Whether any copied-track row exists (true when that cannot be told).
    bool hasCopiedTracks();
    EErrorCode findAlbumArtIdForHashValue(const std::string& hash, long long& id);
    // Whether a copied-track row exists for a track of this library.
    bool isTrackPacked(const Track& track);
    bool wasTrackFileCopiedForTrackByUniversalId(long long universalId);

    // Lists found or created from a list path, level by level: each missing
    // level is created (the ordering applies to the last level, the others
    // go after their siblings). Only playlist folders hold lists: the levels
    // above a playlist are made as folders, and a plain playlist among them
    // refuses it (ListParentNotAFolder, checkListForTracks) before anything
    // is made. `list` ends up holding the last level; `created` tells
    // whether that one was created. An empty path does nothing.
    EErrorCode getOrCreateListForListPath(EListType type, const std::vector<std::string>& path, bool isFolder,
        int ordering, List& list, bool* created = nullptr);
    // Whether a list of `type` at `path` can take tracks (playlists: the
    // levels above it are folders, ListParentNotAFolder where one is a plain
    // playlist, and it is no folder itself, ListIsAFolder; a missing level
    // passes). `withList` false checks the levels above it only.
    EErrorCode checkListForTracks(EListType type, const std::vector<std::string>& path, bool withList = true);
    EErrorCode getOrCreateListForNoListParentAndTitle(
        EListType type, const std::string& title, bool isFolder, int ordering, List& list, bool* created = nullptr);
    EErrorCode getOrCreateListForListParentByIdAndTitle(EListType type, long long parentId, EListType parentType,
        const std::string& title, bool isFolder, int ordering, List& list, bool* created = nullptr);
    // A new list row with its parent link (parent -1: a top-level list) and
    // its place in the ordering (-1: after its siblings), all or nothing.
    // The list observers hear of it at once, or, inside a transaction, when
    // the transaction commits.
    EErrorCode createNewListEntryWithParent(List& list, const std::string& title, long long parentId, EListType type,
        const std::vector<std::string>& parentPath, bool isFolder, int ordering);
    // The highest ordering among the lists below the parent (`fallback`
    // when it has none), or of the type for parent -1 (0 when there is
    // none); -1 on failure.
    int getChildHighestOrderOf(int fallback, long long parentId, EListType type);
    // All lists of the type by id; none when this library is not of one of
    // the database types.
    std::vector<std::shared_ptr<List>> getLists(EListType type, int databaseTypes = AllDatabaseTypes);
    bool isListWithPathInDatabase(const std::string& listPath, EListType type, int databaseTypes);
    // A new record on every call, or empty.
    std::shared_ptr<List> getListByUniqueListId(long long uniqueListId);
    // Numbers the list's entries 1..n in play order (Ok for a list of
    // another library).
    EErrorCode removeHolesInTrackNumbersOfList(long long uniqueListId);
    EErrorCode removeEmptyLists(EListType type);
    // The history list of the running session (empty until made or chosen).
    std::shared_ptr<List> getHistorylistOfCurrentSession() const { return _historyListOfSession; }
    std::shared_ptr<List> createHistorylistOfCurrentSession(const std::string& title);
    // The newest history list of the library becomes the session's.
    std::shared_ptr<List> makeLatestHistorylistHistoryListOfSession();

    // Pins the thread for its scope (nested scopes leave the outer pin).
    class ConnectionThreadLock
    {
    public:
        explicit ConnectionThreadLock(std::shared_ptr<Database> database);
        ~ConnectionThreadLock();
        ConnectionThreadLock(const ConnectionThreadLock&) = delete;
        ConnectionThreadLock& operator=(const ConnectionThreadLock&) = delete;
        bool pinned() const { return _pinned; }

    private:
        std::shared_ptr<Database> _database;
        bool _pinned = false;
    };

private:
    using PinMap = std::map<std::thread::id, std::shared_ptr<DatabaseConnectionInterface>>;

    std::shared_ptr<DatabaseConnectionInterface> connectionFrom(
        const PinMap& pins, const std::shared_ptr<DatabaseConnectionPool>& pool) const;
    bool closePool(DatabaseConnectionPool& pool, bool close);
    // A complete collection of the ids, known to the Librarian, that only
    // holds them (no totals, no distinct values); empty without one.
    std::shared_ptr<TrackCollection> createIdCollection(std::vector<long long>&& universalIds);

    std::string _path;
    std::shared_ptr<DatabaseConnectionSqliteVFS> _fileSystem;
    int _connectionType;
    EDatabaseType _databaseType;
    std::optional<ForeignFileBounds> _foreignBounds;
    std::atomic<std::size_t> _damagedRows { 0 };
    std::atomic<bool> _foundInUse { false };
    // A filesystem mirror's shared lock of its users (-1: none).
    int _scratchUsers = -1;
    mutable std::mutex _deviceMutex;
    std::string _deviceRoot;
    bool _onMainDevice = false;
    std::string _damage; // guarded by _deviceMutex
    std::atomic<bool> _notMigrated { false };
    mutable std::shared_mutex _pinMutex;
    std::shared_mutex _metaDataAccessMutex;
    std::shared_mutex _performanceDataAccessMutex;
    std::shared_ptr<DatabaseConnectionPool> _metaDataPool;
    std::shared_ptr<DatabaseConnectionPool> _performanceDataPool;
    std::mutex _playedIndicatorMutex;
    bool _playedIndicatorKnown = false;
    long long _playedIndicator = 0;
    PinMap _metaDataPins;
    PinMap _performanceDataPins;
    std::once_flag _searchIndexOnce;
    std::shared_ptr<TrackSearchIndexHolder> _searchIndex;
    mutable std::mutex _contextMutex;
    std::weak_ptr<RecordContext> _context;

    // Under _trackIdsMutex (exclusively).
    void forgetUniversalIdsLocked(const std::vector<long long>& universalIds);
    // The removed tracks' ids and cached records, once their rows are gone.
    void forgetRemovedTracks(const std::vector<long long>& universalIds);
    // Drops the performance-data rows among `rowIds` whose track is no longer
    // stored, in a write of its own; a failure is logged and leaves them to
    // the next reconcilePerformanceData.
    void removePerformanceDataOfRemovedTracks(const std::vector<long long>& rowIds);

    std::mutex _afterCommitMutex;
    // Work waiting for a transaction's commit, by the transaction's key.
    std::vector<std::pair<unsigned long long, std::function<void()>>> _afterCommit;

    mutable std::shared_mutex _trackIdsMutex;
    std::unordered_map<long long, long long> _rowIdOfUniversalId;
    // Row ids are dense: small ones index a vector (-1: none yet), others a map.
    std::vector<long long> _universalIdOfSmallRowId;
    std::unordered_map<long long, long long> _universalIdOfRowId;
    mutable std::shared_mutex _listIdsMutex;
    std::map<std::pair<long long, int>, long long> _uniqueListIdOfList;
    std::unordered_map<long long, std::pair<long long, EListType>> _listOfUniqueListId;
    SharedRecordCache<Track> _trackCache;
    SharedRecordCache<PerformanceData> _performanceDataCache;
    // Set and read by the Librarian from its own calls.
    std::shared_ptr<List> _historyListOfSession;
};

} // namespace librarian
