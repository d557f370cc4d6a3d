#pragma once
// The library facade as the track records use it: the devices with their
// libraries, universal track ids, the track-change observers, references to
// tracks of other libraries, paths relative to a library folder and the
// display settings queries depend on (date formats, tempo decimals, key
// notation).
//
// Design notes:
// - Observers are held weakly and called on a snapshot, with no lock of the
//   Librarian held; no lock is held while SQL runs.
// - Universal ids and unique list ids start at 1 and are never handed out
//   twice.
// - A library joins the Librarian with its device (addDevice), which makes
//   the Librarian the library's own: the Librarian is the RecordContext
//   (librarian/database/recordcontext.h) it hands the library, through which
//   the library's connections and records reach it.
// - Drives are the folders directly below the device roots of the core path
//   utilities (/media/<user>, /run/media/<user>, /mnt and the extra roots
//   of the setting); every other absolute path lies on the computer ("/").
//   Network file systems are refused as drives; "net://" paths never reach
//   the file system and ".." never climbs above their share.
// - Lock order: device lock, then a device's lock, then a library's locks,
//   then the callback lock. No Librarian or device lock is held while SQL
//   runs, except while a device opens and migrates its libraries.

#include "librarian/database.h"
#include "librarian/database/recordcontext.h"
#include "librarian/databaseinterruptor.h"
#include "librarian/errorcode.h"
#include "librarian/facade/devicechangeobserverinterface.h"
#include "librarian/facade/devicemutex.h"
#include "librarian/facade/librarianobserverregistry.h"
#include "librarian/facade/listchangeobserverinterface.h"
#include "librarian/listtype.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/trackchangeobserverinterface.h"
#include "librarian/loggingobject.h"
#include "librarian/tracks/refusedtrack.h"
#include "librarian/tracks/track.h"
#include "librarian/tracks/trackcolumn.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

class ulvoFileFactory;

namespace librarian
{

class Database;
class DatabaseConnectionInterface;
class DatabaseConnectionSqliteVFS;
class DatabaseMigrationBase;
class Device;
class HistorylistTrackList_1_7_1;
class List;
class ListTrackList;
class MultipleDatabaseConnectionPool;
class PerformanceData;
class PlaylistTrackList_1_7_1;
class UniqueMultipleDatabaseConnection;
class CopiedTrack;
class ListStructureNode;
class ListTrackList;
class ValueBase;
class Track;
class TrackCollection;
class UniversalIdRoutes;
enum ETrackCollectionType : int;

// The default date and time patterns (strftime style; the locale is not
// consulted).
std::string createDefaultDateFormatStringDependingOnLocale();
std::string createDefaultTimeFormatStringDependingOnLocale();
std::string crateDefaultTimeAndDateStringDependingOnLocale();

class Librarian : public LoggingObject, public RecordContext, public std::enable_shared_from_this<Librarian>
{
public:
    static const std::string kDeviceNameMain;
    static const std::string kDefaultPreparelistTitle;
    static const std::string kNetworkProtocol;
    static const std::string kNetworkProtocolRoot;
    static const std::string kLibraryDirectory;
    static const std::string kDeviceRoot;
    static constexpr long long kInvalidTrackIndex = -1;
    static constexpr long long kInvalidTrackId = Database::kInvalidTrackId;
    static constexpr long long kInvalidListId = Database::kInvalidListId;
    static constexpr long long kInvalidCrateId = -1;
    static constexpr long long kInvalidDatabaseIndex = -1;
    static const std::string kDefaultDateFormatString;
    static const std::string kDefaultTimeAndDateFormatString;
    // The columns searched unless the user chose others.
    static const std::vector<ETrackColumn> kDefaultColumnsToIncludeInSearch;

    // No log, a file factory of its own, a random played indicator.
    Librarian();
    Librarian(const LogCallback& logCallback, std::shared_ptr<ulvoFileFactory> fileFactory, long long playedIndicator);
    // Empties the filesystem mirror and unregisters the network file system.
    ~Librarian() override;
    Librarian(const Librarian&) = delete;
    Librarian& operator=(const Librarian&) = delete;

    // This run's played indicator: two non-negative random 31-bit numbers,
    // the first shifted left by 32 bits and joined with the second.
    static long long createPlayedIndicator();
    long long getCurrentPlayedIndicator() const { return _playedIndicator; }

    static bool isNetworkPath(const std::string& path);
    static bool isNetworkPath(const char* path);
    static bool isNetworkPath(const std::filesystem::path& path);
    // `path` lexically relative to `base`; `base` itself for an empty path.
    static std::filesystem::path makeRelative(const std::filesystem::path& path, const std::filesystem::path& base);
    // Resolves the ".." and "." elements of a "net://" path below its share,
    // never above it; other paths unchanged.
    static std::string confineToNetworkShare(const std::string& path);
    // The database kind a collection of that kind reads, and back.
    static EDatabaseType getDatabaseTypeFromTrackCollectionType(int collectionType);
    static int getTrackCollectionTypeByDatabase(int databaseType);
    // The form a path is stored in by that library (Database::getPathAsStored).
    static std::filesystem::path makePathRelativeToDatabasePath(
        const std::filesystem::path& path, const Database& database);
    // The mount point of the drive that holds the path: "/" for the
    // computer, <device root>/<drive>, the share of a "net://" path, empty
    // for a relative or empty path.
    std::filesystem::path getDriveMountPoint(const std::filesystem::path& path) const override;
    // "net://host/share" of a "net://" path; other text unchanged.
    std::string getNetworkDeviceRootPath(const std::string& path) const;
    // The mount point followed by the rest of the path without "." elements.
    std::filesystem::path normalizeDrivePath(const std::filesystem::path& path) const;
    std::string normalizeDrivePath(const std::string& path) const;

    // Devices. A device added here starts without libraries.
    bool addDefaultDevice(const std::string& libraryFolder);
    std::shared_ptr<Device> addDevice(const std::string& path, bool isMain, DeviceMutex& lock);
    std::shared_ptr<Device> addMainDevice(const std::string& path);
    std::shared_ptr<Device> addDevice(const std::string& path);
    // A ready-made device with its libraries (tests and tools that open
    // libraries in any folder).
    void addDevice(const std::shared_ptr<Device>& device);
    // Opens (makes when `create`) the library in `folder` of the device with
    // its Serato mirror; a drive's library not yet open is opened under the
    // drive's writer lock, and when that stays held past its bounded wait
    // nothing is written and the device keeps why ("the library on DRIVE is
    // busy: ...", Device::takeUnusableMessage). Empty on failure.
    std::shared_ptr<Database> createDatabasesForDevice(const std::shared_ptr<Device>& device, const std::string& folder,
        bool migrate, bool create, DatabaseInterruptor interruptor);
    bool appendDatabaseToMultiConnection(const std::shared_ptr<Database>& database);
    std::shared_ptr<Device> findOrCreateDeviceForPath(const std::filesystem::path& path, bool create);
    std::shared_ptr<Device> findOrCreateDeviceForPathWithoutLocking(const std::filesystem::path& path);
    void createDatabasesIfNotSet(const std::shared_ptr<Device>& device, bool create);
    // The caller holds the device lock.
    std::shared_ptr<Device> findDeviceInMapOfDeviceRootPaths(const std::filesystem::path& path) const;
    std::shared_ptr<Device> findDeviceForPath(const std::filesystem::path& path) const;
    std::shared_ptr<Device> getDeviceByPath(const std::string& path) const;
    // The library of the drive that holds the file; empty when none.
    std::shared_ptr<Database> getDatabaseForFilePath(const std::filesystem::path& path) const;
    bool removeDevice(const Device& device);
    bool removeDevice(const std::shared_ptr<Device>& device);
    bool removeDeviceWithoutLocking(const Device& device);
    bool removeDeviceForPath(const std::filesystem::path& path);
    bool removeDeviceFromAdditionalInternalTracking(const Device& device);
    // The database-changed callback, then the device observers.
    void deviceRemoved(const std::shared_ptr<Device>& device);
    void deviceAdded() { notifyFunctionToCallWhenDatabaseChanges(); }
    std::shared_ptr<Device> getDefaultDevice() const;
    std::shared_ptr<Database> getFilesystemDatabase() const { return _filesystemDatabase; }
    std::shared_ptr<Database> getITunesDatabase() const { return _iTunesDatabase; }
    std::shared_ptr<Database> getTraktorDatabase() const { return _traktorDatabase; }
    std::shared_ptr<Database> getRekordBoxDatabase() const { return _rekordBoxDatabase; }
    std::shared_ptr<Database> getSeratoDatabase(const std::string& devicePath) const;
    // The opened library of the drive at `devicePath`, without waiting on
    // the drive (its library may be being migrated): null until the opening
    // has entered it, and once the drive went.
    std::shared_ptr<Database> getLibraryOfDrive(const std::string& devicePath) const;
    std::shared_ptr<Database> getDatabaseByConnectionUuid(const std::string& uuid) const;

    // Drive search: the mount paths last reported, and devices for new ones.
    void setDrivePaths(const std::vector<std::string>& paths);
    std::vector<std::string> getDrivePaths() const;
    std::vector<std::shared_ptr<Device>> searchForNewDevices(const std::vector<std::string>& mountPaths);
    std::shared_ptr<Device> addDeviceIfContainsDatabase(const std::string& path);
    std::vector<std::shared_ptr<Device>> searchForInitialDevices();

    // The bounds on the libraries of drives and network shares, for those
    // opened afterwards.
    void setForeignFileBounds(const ForeignFileBounds& bounds);
    ForeignFileBounds getForeignFileBounds() const;
    // Whether a drive's library is checked whole (SQLite's integrity check
    // of both files) as it is first opened, and refused as damaged when it
    // fails: a damaged page the open does not read would otherwise show as
    // a library without its tracks. Off unless set.
    void setDriveLibrariesCheckedOnOpen(bool checked) { _checkDriveLibraries = checked; }
    bool driveLibrariesCheckedOnOpen() const { return _checkDriveLibraries; }

    // A library file found corrupted: its device is dropped (at once, or as
    // soon as the device lock is free when it is busy) and the corrupted-
    // database callback is told. With `check`, an intact file is left alone.
    // A library still being opened is left to its opening (Device::isOpening).
    bool handleCorruptedDatabaseConnection(DatabaseConnectionInterface& connection, bool check) override;
    void handleCorruptedDatabaseConnections(const std::vector<DatabaseConnectionInterface*>& connections) override;

    std::vector<std::shared_ptr<Device>> getDevices() const;
    std::vector<std::weak_ptr<Device>> getDevicesForLocalUse() const;
    std::vector<std::shared_ptr<Database>> getAllDatabases() const override;
    // Why libraries could not be used since the last call, one message per
    // library: found in use by another program ("the library on DRIVE is in
    // use by another program"), or refused at opening.
    std::vector<std::string> takeUnusableLibraries() const;
    std::shared_ptr<Device> getDeviceOfDatabase(const Database& database) const;
    // The caller holds the device lock.
    std::shared_ptr<Device> getDeviceOfDatabaseWithoutLocking(const Database& database) const;
    std::optional<LibraryDevice> getDeviceOfLibrary(const Database& database) const override;
    std::shared_ptr<Database> getDatabaseByMetaDataDatabaseUuid(const std::string& uuid) const override;

    // Held while a bulk import runs: the track browser then starts no
    // file-existence checks when a collection completes. Imports may
    // overlap; the flag is set while any one of them holds its guard.
    class ImportRunning
    {
    public:
        explicit ImportRunning(Librarian& librarian)
            : _librarian(librarian)
        {
            _librarian._importsRunning.fetch_add(1);
        }
        ~ImportRunning() { _librarian._importsRunning.fetch_sub(1); }
        ImportRunning(const ImportRunning&) = delete;
        ImportRunning& operator=(const ImportRunning&) = delete;

    private:
        Librarian& _librarian;
    };
    bool isImportRunning() const { return _importsRunning.load() > 0; }

    long long getNextAvailableUniversalId() { return _nextUniversalId.fetch_add(1); }
    // The same, remembering which library took it (look-ups go there first).
    long long getNextAvailableUniversalId(const std::weak_ptr<Database>& taker) override;
    long long getNextAvailableUniqueListId() override { return _nextUniqueListId.fetch_add(1); }
    long long getNextAvailableUniqueCrateId() { return _nextUniqueCrateId.fetch_add(1); }
    // A lease of the connection on which every library is attached; empty
    // when the pool cannot give one.
    std::shared_ptr<UniqueMultipleDatabaseConnection> getMultipleDatabaseConnection();
    std::shared_ptr<MultipleDatabaseConnectionPool> getMultipleDatabaseConnectionPool() const { return _pool; }
    std::shared_ptr<Database> getDatabaseForTrackUniversalId(long long universalId) const override;
    // The first device (in the order added) whose library knows the id.
    std::shared_ptr<Track> getTrackByUniversalId(long long universalId) const override;
    std::shared_ptr<List> getListByUniqueListId(long long uniqueListId) const;
    // What walkers of long track lists (auto play) need of a track's file.
    struct TrackFileState {
        std::string absolutePath;
        int trackType = 0; // 1 audio track, 2 drum set, 3 clip set, 0 undefined
        bool available = false; // the availability flag
        bool found = false; // false: no library holds the id
    };
    // One state per id, in the order given. A track its library holds in
    // memory is taken as it is now (with changes not saved yet); the other
    // rows of each library are read in batches of a statement each, without
    // their whole records; references and ids of libraries not routed are
    // read as their live tracks. Without `withAvailability` the flag of the
    // rows read so is not read (false), which makes the read much cheaper.
    std::vector<TrackFileState> getTrackFileStatesByUniversalIds(
        const std::vector<long long>& universalIds, bool withAvailability = true) const;
    // One track per id, in the order given, null where no library holds it:
    // a track its library holds in memory as it is now, the other rows of
    // each library read in batches of a statement each (Track::findByIds)
    // as new records the cache does not keep, ids of libraries not routed
    // one by one as getTrackByUniversalId reads them. The rows read leave
    // out what `parts` leaves out.
    std::vector<std::shared_ptr<Track>> getTracksByUniversalIds(
        const std::vector<long long>& universalIds, const Track::RowParts& parts = {}) const;
    std::shared_ptr<PerformanceData> getPerformanceDataByUniversalId(long long universalId) const;
    // The stored performance data, else a new unsaved record keyed by the
    // track's row id; empty when no library knows the id.
    std::shared_ptr<PerformanceData> getOrCreatePerformanceDataByUniversalId(long long universalId) const;
    bool isTrackInLibrarian(long long universalId) const;
    // The library of the file's drive holds a track with that path.
    bool isTrackInLibrarian(const std::filesystem::path& path) const;
    bool isTrackInFilesystemDatabase(long long universalId) const;
    bool isTrackInITunesDatabase(long long universalId) const;
    bool isTrackInTraktorDatabase(long long universalId) const;
    bool isTrackInRekordBoxDatabase(long long universalId) const;
    bool isTrackInSeratoDatabase(long long universalId) const;
    bool isTrackInFilesystemDatabase(const std::filesystem::path& path) const;
    bool isTrackInITunesDatabase(const std::filesystem::path& path) const;
    bool isTrackInTraktorDatabase(const std::filesystem::path& path) const;
    bool isTrackInRekordBoxDatabase(const std::filesystem::path& path) const;
    bool isTrackInSeratoDatabase(const std::filesystem::path& path) const;
    // Appends the tracks without album art of every library; stops at the
    // first failure and returns its code.
    EErrorCode findTracksWithoutAlbumArt(std::vector<std::shared_ptr<Track>>& tracks) const;

    // Track observers: told at once on the thread that made the change.
    void registerTrackChangeObserver(std::weak_ptr<TrackChangeObserverInterface> observer) override;
    LibrarianObserverRegistry<TrackChangeObserverInterface>& getTrackChangeObservers() { return _trackChangeObservers; }
    // One notification per id, in order.
    void notifyTrackChangeObserversTrackChanged(const std::vector<long long>& universalIds, bool remote);
    void notifyTrackChangeObserversTrackChanged(long long universalId, bool remote);
    void notifyTrackChangeObserversTrackChanged(const Track& track, bool flag) override;
    void notifyTrackChangeObserversTrackChanged(const std::shared_ptr<Track>& track, bool remote);
    void notifyTrackChangeObserversTrackUniversalIdChanged(long long oldId, long long newId);
    void notifyTrackChangeObserversTracksRemoved(const std::vector<long long>& universalIds) override;
    void notifyTrackChangeObserversTracksAvailabilityChanged(
        const std::vector<long long>& universalIds, bool available) override;
    // Another process added these tracks (OutsideTrackAdditions): the track
    // observers are told, then the database-changed callback runs.
    void notifyTrackChangeObserversTracksAddedElsewhere(const std::vector<long long>& universalIds);
    // `remote`: the change was reported by another host.
    void notifyPerformanceDataChangeObservers(long long universalId, bool remote);
    void notifyTrackChangeObserversTrackMovedToLibrarian(long long oldId, long long newId);

    // List observers: contents and tree. A transaction key of 0 delivers at
    // once on the calling thread; another key keeps the notification until
    // the transaction of that key delivers or drops it.
    void registerListChangeObserver(const std::shared_ptr<ListChangeObserverInterface>& observer) override;
    void registerListStructureObserver(const std::shared_ptr<ListStructureObserver>& observer) override;
    LibrarianObserverRegistry<ListChangeObserverInterface>& getListChangeObservers() { return _listChangeObservers; }
    LibrarianObserverRegistry<ListStructureObserver>& getListStructureObservers() { return _listStructureObservers; }
    void notifyListChangeObserversTrackNumberChanged(
        long long uniqueListId, unsigned long long transactionKey, bool flag) override;
    void notifyListChangeObserversTrackNumberChanged(const std::vector<std::string>& listPath, EListType type,
        unsigned long long transactionKey, bool flag) override;
    void notifyListChangeObserversTracksInserted(
        long long uniqueListId, const std::vector<long long>& universalIds, int firstTrackNumber) override;
    void notifyListChangeObserversTracksRearranged(long long uniqueListId, bool flag) override;
    void notifyListChangeObserversListOrderChanged(long long uniqueListId) override;
    void notifyListStructureObservers(
        const ListStructureNotification& notification, unsigned long long transactionKey) override;
    void deliverDeferredListNotifications(unsigned long long transactionKey) override;
    void discardDeferredListNotifications(unsigned long long transactionKey) override;

    // Numbers the list's entries 1..n again in every library that holds it;
    // then the list observers hear that its track count changed (with the
    // key of a transaction: when it commits). The first failure stops it.
    EErrorCode removeHolesInList(long long uniqueListId, unsigned long long transactionKey = 0) override;

    // Device observers: told after the device lock is released.
    LibrarianObserverRegistry<DeviceChangeObserverInterface>& getDeviceChangeObservers()
    {
        return _deviceChangeObservers;
    }
    LibrarianObserverRegistry<DatabaseMigrationProgressObserverInterface>& databaseMigrationProgressNotification()
    {
        return _migrationProgressObservers;
    }
    void notifyDeviceChangeObserversDeviceAdded(const std::shared_ptr<Device>& device);
    void notifyDeviceChangeObserversDeviceRemoved(const std::shared_ptr<Device>& device);
    void notifyDeviceChangeObserversAboutToMigrate(const std::shared_ptr<Device>& device);
    void notifyDeviceChangeObserversDeviceMigrated(const std::shared_ptr<Device>& device, bool success);
    void notifyMigrationSchemaProgressIncrement(Database& database, float increment) override;
    void notifyMigrationDataProgressIncrement(Database& database, float increment) override;
    void notifyMigrationOverallProgress(Database& database, float progress) override;

    // Where the library layer's messages go; set at start-up, before other
    // threads use the Librarian (objects made before keep their copy).
    void setLogCallback(LoggingObject::LogCallback callback);
    LoggingObject::LogCallback getLogCallback() const override;

    std::shared_ptr<ulvoFileFactory> getFileFactory() const { return _fileFactory; }
    // The file layer ("NetworkVirtualFilesystem") libraries open files
    // through, registered for the Librarian's life.
    const std::shared_ptr<DatabaseConnectionSqliteVFS>& getNetworkFileSystem() const { return _networkFileSystem; }

    // Extra migration steps, handed to every library opened afterwards.
    void registerDatabaseMigration(const std::shared_ptr<DatabaseMigrationBase>& migration);
    std::vector<std::shared_ptr<DatabaseMigrationBase>> getMigrations() const;

    // Search settings: the columns searched, and the column values of the
    // search template track left out (not searchable, or not chosen).
    void setColumnsOfTrackToIncludeInSearch(const std::vector<ETrackColumn>& columns);
    std::vector<ETrackColumn> getColumnsToIncludeInSearch() const;
    std::vector<ValueBase*> getValuesExcludedFromSearch() const;
    // The program is ending: every open library's search index stops being
    // read (and is read no more); searches go to SQL from here on.
    void stopSearchIndexes();

    // Callbacks of the interface. Each runs while its lock is held, so it
    // must not set or reset itself.
    // Database changes reach every installed function; each installer keeps
    // its own token and removes only its own function with it (0 is never a
    // token).
    using DatabaseChangeToken = std::uint64_t;
    [[nodiscard]] DatabaseChangeToken setFuctionToCallWhenDatabaseChanges(std::function<void()> function);
    void resetFuctionToCallWhenDatabaseChanges(DatabaseChangeToken token);
    void notifyFunctionToCallWhenDatabaseChanges();
    void setFunctionToCallOnCorruptedDatabase(std::function<void(std::shared_ptr<Device>)> function);
    std::function<void(std::shared_ptr<Device>)> getFunctionToCallOnCorruptedDatabase() const;
    void notifyFunctionToCallOnCorruptedDatabase(const std::shared_ptr<Device>& device);
    EErrorCode cleanupFilesystemDatabase();

    // The universal ids of the reference rows that stand for the track in
    // every other library.
    EErrorCode findAllTracksReferencingTrackAndReturnListOfUniversalIds(
        const Track& track, std::vector<long long>& universalIds) const override;
    // The same, asking only the given libraries (in their order): callers
    // that look for the references of many tracks ask
    // getDatabasesHoldingReferences once instead of every library per track.
    EErrorCode findAllTracksReferencingTrackAndReturnListOfUniversalIds(const Track& track,
        std::vector<long long>& universalIds, const std::vector<std::shared_ptr<Database>>& databases) const;
    // The libraries, in the order of getAllDatabases, that hold reference rows.
    std::vector<std::shared_ptr<Database>> getDatabasesHoldingReferences() const;

    // Column values of `track` for the ordering pairs; the collection form
    // points the list-position columns at the collection's list.
    static ValueBaseOrdering transformToValueBaseOrdering(Track& track, const TrackOrdering& ordering);
    // The list-position columns point at the link's or entry's own value.
    static ValueBaseOrdering transformToValueBaseOrdering(
        Track& track, PlaylistTrackList_1_7_1& link, const TrackOrdering& ordering);
    static ValueBaseOrdering transformToValueBaseOrdering(
        Track& track, HistorylistTrackList_1_7_1& link, const TrackOrdering& ordering);
    static ValueBaseOrdering transformToValueBaseOrdering(
        Track& track, ListTrackList& entry, const TrackOrdering& ordering);
    ValueBaseOrdering transformToValueBaseOrdering(
        Track& track, const TrackOrdering& ordering, const TrackCollection& collection) const;

    unsigned long getNumberOfDecimalsToShowForBpmAnalyzed() const override { return _bpmDecimals; }
    void setNumberOfDecimalsToShowForBpmAnalyzed(unsigned long decimals) { _bpmDecimals = decimals; }
    std::string getDateFormatString() const override;
    std::string getTimeAndDateFormatString() const override;
    void setDateFormatString(const std::string& format);
    void setTimeAndDateFormatString(const std::string& format);
    // The key notation searches match key names in (a Key::Format).
    std::function<int()> getFunctionToGetKeyDisplayMode() const override;
    void setFunctionToGetKeyDisplayMode(std::function<int()> function);

    // --- Track collections: their filter columns and the track queries ---
    // The columns whose distinct values every completed collection carries.
    std::vector<ETrackColumn> getTrackCollectionColumnsToUpdateForUniqueValues() const;
    void setTrackCollectionColumnsToUpdateForUniqueValues(const std::vector<ETrackColumn>& columns);
    // An empty collection of the kind, registered here as track observer.
    std::shared_ptr<TrackCollection> createTrackCollection(ETrackCollectionType type, bool calculateTotals) override;
    // Unordered, over every device: device order, then library order.
    std::shared_ptr<TrackCollection> getAllTracks(EDatabaseType kinds, ETrackCollectionType collectionKind);
    std::shared_ptr<TrackCollection> getAllUnanalyzedTracks(EDatabaseType kinds, ETrackCollectionType collectionKind);
    // These fill the given collection in the ordering over the attached
    // libraries of the kinds and return it; the interruptor stops the query
    // (the collection then stays incomplete).
    std::shared_ptr<TrackCollection> getAllTracks(const TrackOrdering& ordering, EDatabaseType kinds,
        const std::shared_ptr<TrackCollection>& collection, DatabaseInterruptor interruptor);
    std::shared_ptr<TrackCollection> getAllTracksOfDevice(const std::shared_ptr<Device>& device,
        const TrackOrdering& ordering, EDatabaseType kinds, const std::shared_ptr<TrackCollection>& collection,
        DatabaseInterruptor interruptor);
    std::shared_ptr<TrackCollection> getAllTracksOfDevices(const std::vector<std::shared_ptr<Device>>& devices,
        const TrackOrdering& ordering, EDatabaseType kinds, const std::shared_ptr<TrackCollection>& collection,
        DatabaseInterruptor interruptor);
    // Tracks whose searchable values contain every text (matched literally).
    std::shared_ptr<TrackCollection> getAllTrackContainingText(const std::vector<std::string>& texts,
        const TrackOrdering& ordering, EDatabaseType kinds, const std::shared_ptr<TrackCollection>& collection,
        DatabaseInterruptor interruptor);
    // The same among the tracks of `within`.
    std::shared_ptr<TrackCollection> getAllTrackContainingText(const std::vector<std::string>& texts,
        const TrackOrdering& ordering, EDatabaseType kinds, const TrackCollection& within,
        const std::shared_ptr<TrackCollection>& collection, DatabaseInterruptor interruptor);
    // A new collection of one foreign library (empty for another kind).
    std::shared_ptr<TrackCollection> getAllTracksOfDatabase(EDatabaseType kind, const TrackOrdering& ordering);
    std::shared_ptr<TrackCollection> getAllTracksOfITunesDatabase(const TrackOrdering& ordering);
    std::shared_ptr<TrackCollection> getAllTracksOfSeratoDatabase(const TrackOrdering& ordering);
    std::shared_ptr<TrackCollection> getAllTracksOfTraktorDatabase(const TrackOrdering& ordering);
    std::shared_ptr<TrackCollection> getAllTracksOfRekordBoxDatabase(const TrackOrdering& ordering);
    // The device's tracks changed since they were packed to it (empty for a
    // device without a library); null when its library's read fails.
    std::shared_ptr<TrackCollection> getAllModifiedTracksOfDevice(
        const std::shared_ptr<Device>& device, EDatabaseType kinds, DatabaseInterruptor interruptor);

    // ---- Tracks and lists by path --------------------------------------

    using TrackWithPerformanceData = Database::TrackWithPerformanceData;
    using DatabaseConnections = std::vector<std::shared_ptr<DatabaseConnectionInterface>>;

    // The library of the file's drive (type 1, opened or created in the
    // drive's library folder), the Serato mirror of its drive (8) or the
    // one mirror of the type (2, 4, 16, 32); empty for any other type.
    std::shared_ptr<Database> getOrCreateDatabaseForFilePath(const std::filesystem::path& path, int type);
    std::shared_ptr<Database> getOrCreateDatabaseForDatabaseRootPath(const std::filesystem::path& path);
    std::shared_ptr<Database> getSeratoDatabaseForFilePath(const std::filesystem::path& path) const;
    std::shared_ptr<Database> getOrCreateSeratoDatabaseForFilePath(const std::filesystem::path& path);
    // Remembers a drive without a Serato mirror (an empty entry).
    std::shared_ptr<Database> getOrCreateSeratoDatabaseForDatabaseRootPath(const std::filesystem::path& root);
    std::shared_ptr<Database> getDatabaseForUniversalId(long long universalId) const;
    // A file's track: in the library of its drive, in one library, in a
    // mirror, or anywhere (libraries before mirrors, references last).
    std::shared_ptr<Track> findTrackByPath(const std::filesystem::path& path) const;
    std::shared_ptr<Track> findTrackByPathInDatabase(
        const std::filesystem::path& path, const std::shared_ptr<Database>& database) const;
    std::shared_ptr<Track> findTrackByPathInFilesystemDatabase(const std::filesystem::path& path) const;
    std::shared_ptr<Track> findTrackByPathInITunesDatabase(const std::filesystem::path& path) const;
    std::shared_ptr<Track> findTrackByPathInTraktorDatabase(const std::filesystem::path& path) const;
    std::shared_ptr<Track> findTrackByPathInRekordBoxDatabase(const std::filesystem::path& path) const;
    std::shared_ptr<Track> findTrackByPathInSeratoDatabase(const std::filesystem::path& path) const;
    std::shared_ptr<Track> findTrackByPathInAllDatabases(const std::filesystem::path& path) const;
    // The same for many paths at once (each library asked once for all),
    // in the order given.
    std::vector<std::shared_ptr<Track>> findTracksByPathsInAllDatabases(const std::vector<std::string>& paths) const;
    long long findUniversalTrackIdByTrackPath(const std::filesystem::path& path) const;

    // References: a track row of another library standing for the track.
    // `rowId` receives the reference's row id once the row exists.
    EErrorCode copyOrUpdateTrackReferenceToDatabase(
        const std::shared_ptr<Database>& database, const Track& track, long long& rowId);
    EErrorCode copyOrUpdateTrackReferenceToDatabase(
        const std::shared_ptr<Database>& database, const Track& track) override;
    EErrorCode copyOrUpdateTrackReferenceToITunesDatabase(const Track& track, long long& rowId);
    EErrorCode copyOrUpdateTrackReferenceToITunesDatabase(const Track& track);
    EErrorCode copyOrUpdateTrackReferenceToSeratoDatabase(const Track& track, long long& rowId);
    EErrorCode copyOrUpdateTrackReferenceToSeratoDatabase(const Track& track);
    EErrorCode copyOrUpdateTrackReferenceToTraktorDatabase(const Track& track, long long& rowId);
    EErrorCode copyOrUpdateTrackReferenceToTraktorDatabase(const Track& track);
    EErrorCode copyOrUpdateTrackReferenceToRekordBoxDatabase(const Track& track, long long& rowId);
    EErrorCode copyOrUpdateTrackReferenceToRekordBoxDatabase(const Track& track);
    // Copied marks: one row, or many in statements of at most 800 values.
    static EErrorCode insertCopiedTrack(DatabaseConnectionInterface& connection, CopiedTrack& row);
    static EErrorCode insertCopiedTracks(DatabaseConnectionInterface& connection, std::vector<CopiedTrack>& rows);

    // Adding tracks. A batch is stored per library of the files' drives
    // with paths relative to the library; the first failure is the result.
    // A record that cannot be stored (no library for its path, a path that
    // cannot be made relative to it, a row its library refuses) keeps a
    // null id and is appended to `refused`; the others are stored. Tracks
    // remembered as copied are written with their marks in one transaction
    // per library, committed before anyone is told; a library whose commit
    // fails keeps none of them, and they keep no id.
    EErrorCode addTrack(Track& track);
    EErrorCode addTrackToDatabase(Track& track, const std::shared_ptr<Database>& database);
    EErrorCode addTracksWithPerformanceData(std::vector<TrackWithPerformanceData>& tracks, EDatabaseType type,
        DatabaseInterruptor interruptor, std::vector<RefusedTrack>* refused = nullptr);
    EErrorCode addTracksWithPerformanceDataAndRememberTracksAsCopied(std::vector<TrackWithPerformanceData>& tracks,
        EDatabaseType type, DatabaseInterruptor interruptor, std::vector<RefusedTrack>* refused = nullptr);
    EErrorCode addTracksWithPerformanceData(std::vector<TrackWithPerformanceData>& tracks, bool rememberAsCopied,
        EDatabaseType type, DatabaseInterruptor interruptor, std::vector<RefusedTrack>* refused = nullptr);
    EErrorCode addTracksWithPerformanceDataToDatabase(std::vector<TrackWithPerformanceData>& tracks,
        const std::shared_ptr<Database>& database, DatabaseInterruptor interruptor,
        std::vector<RefusedTrack>* refused = nullptr);
    static std::vector<long long> getUniversalIdsOfTracksWithPerformanceData(
        const std::vector<TrackWithPerformanceData>& tracks);
    bool wasTrackFileCopiedForTrackByUniversalId(long long universalId) const;
    EErrorCode findAlbumArtIdForHashValueAndFileWithPath(
        const std::filesystem::path& path, const std::string& hash, long long& id) const;
    EErrorCode findAlbumArtIdForHashValueInDatabase(
        const std::shared_ptr<Database>& database, const std::string& hash, long long& id) const;
    EErrorCode findAlbumArtIdForHashValueInITunesDatabase(const std::string& hash, long long& id) const;

    // Removing, moving and tidying tracks. Removal takes the references of
    // a track along, and the origin of a reference outside the iTunes
    // mirror. A removal inside a transaction the caller holds on a library
    // is forgotten and told to the observers when that transaction commits
    // (never when it fails).
    bool removeTracks(const std::vector<long long>& universalIds, bool notify) override;
    bool removeTracks(const std::vector<long long>& universalIds) { return removeTracks(universalIds, true); }
    bool removeTrack(long long universalId, bool notify) { return removeTracks({ universalId }, notify); }
    bool removeTrack(long long universalId) { return removeTrack(universalId, true); }
    std::vector<long long> retrieveAllUniversalIdsIncludingReferencesAndReferendTracks(
        const std::vector<long long>& universalIds) const;
    // The library of the file's drive gets its own row; the old row and
    // every reference to it then stand for that row. Each library written
    // to is written in one transaction; the observers hear of the move
    // once it is committed.
    EErrorCode moveTrackFromDatabaseToLibrarianAndReturnMovedTrack(const std::shared_ptr<Track>& track, Track& moved);
    // The same for several tracks in one transaction per library written to
    // (`moved` receives one track per track handed in); the first failure.
    // `results`, when given, receives each track's own code (a failed commit
    // counts for every track).
    EErrorCode moveTracksFromDatabaseToLibrarianAndReturnMovedTracks(const std::vector<std::shared_ptr<Track>>& tracks,
        std::vector<Track>& moved, std::vector<EErrorCode>* results = nullptr) override;
    EErrorCode moveTrackByUniversalIdFromFilesystemDatabaseToLibrarian(long long universalId);
    EErrorCode updateTracksByUniversalIdsToAvailablibilityState(
        const std::vector<long long>& universalIds, bool available);
    EErrorCode cleanupDatabasesOfDevices();
    EErrorCode cleanupDatabasesOfDevice(const std::shared_ptr<Device>& device);
    EErrorCode cleanupDatabase(const std::shared_ptr<Database>& database);
    // Drops the expired entries of every library's record caches.
    void cleanupStailCache();

    // Lists by path. A crate is one list over all libraries; the other
    // types live in one library.
    std::vector<std::shared_ptr<List>> getLists(EListType type) const;
    std::vector<std::shared_ptr<List>> getLists(EListType type, int databaseTypes) const;
    std::vector<std::shared_ptr<List>> getListsFromITunesDatabase(EListType type) const;
    std::vector<std::shared_ptr<List>> getListsFromTraktorDatabase(EListType type) const;
    std::vector<std::shared_ptr<List>> getListsFromRekordBoxDatabase(EListType type) const;
    std::vector<std::shared_ptr<List>> getLists(
        EListType type, const std::vector<std::shared_ptr<Device>>& devices, int databaseTypes) const;
    std::vector<std::shared_ptr<List>> getLists(
        EListType type, const std::shared_ptr<Device>& device, int databaseTypes) const;
    std::vector<std::shared_ptr<List>> getLists(EListType type, const DatabaseConnections& connections) const;
    std::vector<std::string> getRootListNames(int databaseTypes, EListType type);
    std::vector<std::string> getRootListNamesOfDevice(
        const std::shared_ptr<Device>& device, int databaseTypes, EListType type);
    std::vector<std::string> getSubListNamesOfListOnDevice(
        const std::shared_ptr<Device>& device, int databaseTypes, EListType type, const std::vector<std::string>& path);
    std::vector<std::string> getSubListNamesOfList(
        int databaseTypes, EListType type, const std::vector<std::string>& path);
    // A top-level list of the type with the title in the library, found or
    // created; NoDatabase without a library.
    EErrorCode createList(EListType type, const std::shared_ptr<Database>& database, const std::string& title,
        bool isFolder, List& out) override;
    // With `makeUnique` a taken last title becomes "title 2", "title 3" …
    // in `path`.
    EErrorCode createList(EListType type, const std::shared_ptr<Database>& database, std::vector<std::string>& path,
        bool isFolder, int ordering, List& out, bool makeUnique);
    EErrorCode createList(EListType type, const std::shared_ptr<Database>& database, std::vector<std::string>& path,
        bool isFolder, List& out, bool makeUnique);
    // The same for a list that takes tracks (a drop's): a playlist's missing
    // levels above it are made as playlist folders, and a plain playlist
    // above it or a folder at its place refuses it
    // (Database::checkListForTracks) before anything is made.
    EErrorCode createListForTracks(EListType type, const std::shared_ptr<Database>& database,
        std::vector<std::string>& path, List& out, bool makeUnique);
    EErrorCode getListByListPath(EListType type, const std::vector<std::string>& path, int databaseTypes, List& out);
    EErrorCode getListByListPath(const std::shared_ptr<Device>& device, EListType type,
        const std::vector<std::string>& path, int databaseTypes, List& out);
    EErrorCode getSeratoListByListPath(EListType type, const std::vector<std::string>& path, List& out);
    EErrorCode getListByListPathOfDevice(const std::shared_ptr<Device>& device, EListType type,
        const std::vector<std::string>& path, int databaseTypes, List& out);
    EErrorCode getListByListPathOfDevices(const std::vector<std::shared_ptr<Device>>& devices, EListType type,
        const std::vector<std::string>& path, int databaseTypes, List& out);

    // The list tree over several libraries, merged by title at each place.
    EErrorCode getListsStructure(EListType type, int databaseTypes, EListSorting sorting, ListStructureNode& root);
    EErrorCode getListsStructure(
        EListType type, const DatabaseConnections& connections, EListSorting sorting, ListStructureNode& root);
    // The same over the libraries of the given types on one device alone
    // (the computer's tree: never a drive's lists of the same title).
    EErrorCode getListsStructureOfDevice(
        EListType type, const Device& device, int databaseTypes, EListSorting sorting, ListStructureNode& root);
    EErrorCode getListsStructureOfDatabase(
        EListType type, const std::shared_ptr<Database>& database, EListSorting sorting, ListStructureNode& root);
    EErrorCode addChildrenToStructureWithPathOfDatabaseConnections(EListType type, const std::vector<std::string>& path,
        const DatabaseConnections& connections, EListSorting sorting, ListStructureNode& node);
    EErrorCode addChildrenToStructureWithPathOfDatabaseConnection(EListType type, const std::vector<std::string>& path,
        const std::shared_ptr<DatabaseConnectionInterface>& connection, EListSorting sorting, ListStructureNode& node);
    // A list's tracks over several libraries into the collection (returned,
    // holding what was read also after a failure).
    std::shared_ptr<TrackCollection> getTrackCollectionForListWithOrdering(List& list, const TrackOrdering& ordering,
        int databaseTypes, std::shared_ptr<TrackCollection> collection, DatabaseInterruptor interruptor);
    std::shared_ptr<TrackCollection> getTrackCollectionForListWithOrdering(List& list, const TrackOrdering& ordering,
        const DatabaseConnections& connections, std::shared_ptr<TrackCollection> collection,
        DatabaseInterruptor interruptor);
    std::shared_ptr<TrackCollection> getTrackCollectionForCrateExcludingSubcratesWithOrdering(List& list,
        const TrackOrdering& ordering, const DatabaseConnections& connections,
        std::shared_ptr<TrackCollection> collection, DatabaseInterruptor interruptor);
    std::shared_ptr<TrackCollection> getTrackCollectionForListWithOrderingOfDevices(List& list,
        const TrackOrdering& ordering, const std::vector<std::shared_ptr<Device>>& devices, int databaseTypes,
        std::shared_ptr<TrackCollection> collection, DatabaseInterruptor interruptor);

    // Changing lists by path.
    EErrorCode addTrackToCrateWithListPath(
        const std::shared_ptr<Track>& track, const std::vector<std::string>& path, int databaseTypes, int position);
    EErrorCode addTrackToPlaylistWithListPath(
        const std::shared_ptr<Track>& track, const std::vector<std::string>& path, int databaseTypes, int position);
    EErrorCode addTrackByUniversalIdToCrateWithListPath(
        long long universalId, const std::vector<std::string>& path, int databaseTypes);
    EErrorCode addTrackByUniversalIdToPlaylistWithListPath(
        long long universalId, const std::vector<std::string>& path, int databaseTypes);
    EErrorCode addTrackByUniversalIdToSeratoCrateWithListPath(
        long long universalId, const std::vector<std::string>& path);
    EErrorCode addTracksToCrateWithListPath(const std::vector<std::shared_ptr<Track>>& tracks,
        const std::vector<std::string>& path, int databaseTypes, int notifyAfter, int position);
    EErrorCode addTracksToCrateWithListPath(const std::vector<std::shared_ptr<Track>>& tracks,
        const std::vector<std::string>& path, int databaseTypes, int position) override;
    EErrorCode addTracksToCrateWithListPath(const std::vector<long long>& universalIds,
        const std::vector<std::string>& path, int databaseTypes, int position);
    // The same into the crate of the path in the device's own library
    // (made when missing): tracks of other libraries enter it through
    // their reference rows there, never a crate of another library.
    EErrorCode addTracksToCrateWithListPathOfDevice(const std::shared_ptr<Device>& device,
        const std::vector<std::shared_ptr<Track>>& tracks, const std::vector<std::string>& path, int databaseTypes,
        int position);
    EErrorCode removeListsByListPath(EListType type, const std::vector<std::string>& path, int databaseTypes);
    EErrorCode removeListsByListPathFromDeviceAndDatabaseType(
        const std::shared_ptr<Device>& device, int databaseTypes, EListType type, const std::vector<std::string>& path);
    EErrorCode removeSeratoListsByListPath(EListType type, const std::vector<std::string>& path);
    EErrorCode removeSeratoLists(EListType type);
    EErrorCode renameListsByListPath(
        EListType type, const std::vector<std::string>& path, const std::string& title, int databaseTypes);
    EErrorCode renameListsByListPathFromDeviceAndDatabaseType(const std::shared_ptr<Device>& device, int databaseTypes,
        EListType type, const std::vector<std::string>& path, const std::string& title);
    // A move to a path at or below the list's own is refused (InvalidValue)
    // before any library is written.
    EErrorCode moveCrateByCratePathToCratePath(EListType sourceType, const std::vector<std::string>& sourcePath,
        EListType targetType, const std::vector<std::string>& targetPath, int databaseTypes);
    EErrorCode moveListByListPathToListPathOnDevice(const std::shared_ptr<Device>& device, EListType sourceType,
        const std::vector<std::string>& sourcePath, EListType targetType, const std::vector<std::string>& targetPath,
        int databaseTypes);
    // The tracks' entries in the list of the path and in the lists below it;
    // an empty path names no list and is refused (EmptyListPath).
    EErrorCode removeTracksByUniversalIdsFromListWithListPathAndListSiblings(const std::vector<long long>& universalIds,
        EListType type, const std::vector<std::string>& path, int databaseTypes);
    // The same in the libraries of one device only: a list of one library
    // loses its own entries, never those of the same path elsewhere.
    EErrorCode removeTracksByUniversalIdsFromListWithListPathAndListSiblingsOfDevice(
        const std::shared_ptr<Device>& device, const std::vector<long long>& universalIds, EListType type,
        const std::vector<std::string>& path, int databaseTypes);
    EErrorCode removeAllPlaylistsFromITunesDatabase();
    EErrorCode removeAllPlaylistsFromTraktorDatabase();
    EErrorCode removeAllPlaylistsFromRekordBoxDatabase();
    EErrorCode addPlaylistEntriesToITunesDatabase(const std::vector<std::shared_ptr<ListTrackList>>& entries);

    // History and prepare lists.
    std::shared_ptr<List> getOrCreatePreparelistOfDevice(const std::shared_ptr<Device>& device);
    std::shared_ptr<List> getOrCreateHistorylistOfDevice(
        const std::shared_ptr<Device>& device, const std::string& title);
    std::shared_ptr<List> makeLatestHistorylistOfDeviceToHistoryListOfSession(const std::shared_ptr<Device>& device);
    EErrorCode createHistorylistForCurrentSession(const std::string& title);
    std::shared_ptr<List> getCurrentHistorylist() const;
    EErrorCode addTrackToCurrentHistorylist(const Track& track, long long time);
    EErrorCode addTrackToCurrentHistorylist(long long universalId, long long time);
    EErrorCode addTrackToCurrentHistorylistOfTracksDevice(const Track& track, long long time);
    EErrorCode addTrackToCurrentHistorylistOfTracksDevice(long long universalId, long long time);
    EErrorCode removeAllEmptyListsOfDevice(EListType type, const std::shared_ptr<Device>& device);
    EErrorCode removeEmptyListsOfDeviceForPath(EListType type, const std::string& path);
    EErrorCode removeEmptyLists(EListType type);
    std::shared_ptr<Device> getOrCreateDeviceForPath(const std::string& path);

private:
    void setRegistriesLogCallback(const LogCallback& callback);
    template <Level L> debughelper<L> log() const { return debughelper<L>(getLogCallback(), _loggerName); }
    std::shared_ptr<Device> deviceForCorruptedDatabase(const Database& database) const;
    bool dropCorruptedDevice(const std::shared_ptr<Device>& device);
    void dropDevicesMarkedCorrupted();
    void detachRemovedDatabases();
    // Whether `device` (this very object) is still among the devices.
    bool isAttached(const std::shared_ptr<Device>& device) const;
    // Unless `device` is still among the devices, its libraries are taken
    // out of the maps and detached, as its removal does: true then.
    bool forgetUnlessAttached(const std::shared_ptr<Device>& device);
    // The device's library and Serato mirror in `folder`, entered in the
    // maps; `markPlayed` writes the played indicator into the library.
    std::shared_ptr<Database> openLibraryOfDevice(const std::shared_ptr<Device>& device, const std::string& folder,
        bool migrate, bool create, DatabaseInterruptor interruptor, bool markPlayed);
    // Every write into the drive's library in `folder` (below the device)
    // holds the drive's writer lock while the drive is attached; false when
    // it did already, or the folder is missing or leads off the drive.
    bool guardWritesOfDriveLibrary(const Device& device, const std::string& folder);
    // As the drive goes: its writes no longer take its lock.
    void stopGuardingWritesOfDriveLibrary(const std::string& devicePath);

    // ---- Tracks and lists by path --------------------------------------
    EErrorCode addTrackToListWithListPath(EListType type, const std::shared_ptr<Track>& track,
        const std::vector<std::string>& path, int databaseTypes, int position);
    // The library a track of `database` is entered into for the types.
    EErrorCode targetDatabaseForTypes(
        const std::shared_ptr<Database>& database, int databaseTypes, std::shared_ptr<Database>& target) const;
    EErrorCode addTrackToCurrentHistorylist(const Track& track, long long time, int depth);
    // The tracks into the crate of the path in that library (made when missing).
    EErrorCode addTracksToCrateOfLibrary(const std::shared_ptr<Database>& target,
        const std::vector<std::shared_ptr<Track>>& tracks, const std::vector<std::string>& path, int position);
    // The entries of the tracks in the list (and below) in each library of the device.
    static EErrorCode removeTracksFromListOnDevice(Device& device, const std::vector<long long>& universalIds,
        EListType type, const std::vector<std::string>& path, int databaseTypes);
    std::vector<std::shared_ptr<DatabaseConnectionInterface>> attachedConnectionsOfTypes(
        UniqueMultipleDatabaseConnection& connection, int databaseTypes) const;
    std::shared_ptr<TrackCollection> fillCollectionWithListTracks(List& list, const TrackOrdering& ordering,
        const DatabaseConnections& connections, std::shared_ptr<TrackCollection> collection,
        DatabaseInterruptor interruptor, bool withSubLists);

    class MoveWrites;
    // One move of the batch, under the move lock.
    EErrorCode moveTrackToLibrarian(const std::shared_ptr<Track>& track, Track& moved, MoveWrites& writes);

    std::mutex _moveMutex;
    std::mutex _preparelistMutex;
    std::mutex _historylistMutex;
    std::shared_ptr<List> _currentHistorylist; // atomic_load / atomic_store

    std::atomic<int> _importsRunning { 0 };
    std::atomic<long long> _nextUniversalId { 1 };
    std::atomic<long long> _nextUniqueListId { 1 };
    std::atomic<long long> _nextUniqueCrateId { 1 };
    std::unique_ptr<UniversalIdRoutes> _routes;
    std::shared_ptr<ulvoFileFactory> _fileFactory;
    std::shared_ptr<DatabaseConnectionSqliteVFS> _networkFileSystem;
    long long _playedIndicator;
    std::shared_ptr<MultipleDatabaseConnectionPool> _pool;
    LibrarianObserverRegistry<ListStructureObserver> _listStructureObservers;
    LibrarianObserverRegistry<TrackChangeObserverInterface> _trackChangeObservers;
    LibrarianObserverRegistry<ListChangeObserverInterface> _listChangeObservers;
    LibrarianObserverRegistry<DeviceChangeObserverInterface> _deviceChangeObservers;
    LibrarianObserverRegistry<DatabaseMigrationProgressObserverInterface> _migrationProgressObservers;
    mutable std::mutex _logMutex;
    std::atomic<unsigned long> _bpmDecimals { 0 };
    // The device lock guards the device list and the maps below.
    mutable DeviceMutex _devicesMutex;
    std::vector<std::shared_ptr<Device>> _devices;
    std::map<std::string, std::shared_ptr<Device>> _deviceMap;
    std::map<std::string, std::shared_ptr<Database>> _libraryDatabaseMap;
    std::map<std::string, std::shared_ptr<Database>> _databaseUuidMap;
    std::map<std::string, std::shared_ptr<Database>> _seratoMap;
    // The library folders of attached drives whose writes are guarded, by
    // device path, as the file layer knows them.
    std::mutex _guardedDrivesMutex;
    std::map<std::string, std::string> _guardedDriveLibraries;
    std::shared_ptr<Device> _defaultDevice; // atomic_load / atomic_store
    std::shared_ptr<Database> _filesystemDatabase;
    std::shared_ptr<Database> _iTunesDatabase;
    std::shared_ptr<Database> _traktorDatabase;
    std::shared_ptr<Database> _rekordBoxDatabase;
    // Devices whose library was found corrupted while the device lock was
    // busy; dropped as soon as it is free.
    std::mutex _corruptedMutex;
    std::vector<std::weak_ptr<Database>> _corruptedDatabases;
    // Libraries of removed devices, detached from the multiple-database
    // connections once the device lock is released.
    std::mutex _detachMutex;
    std::vector<std::shared_ptr<Database>> _databasesToDetach;
    mutable std::mutex _drivePathsMutex;
    std::vector<std::string> _drivePaths;
    ForeignFileBounds _foreignFileBounds;
    std::atomic<bool> _checkDriveLibraries { false };
    mutable std::mutex _migrationsMutex;
    std::vector<std::shared_ptr<DatabaseMigrationBase>> _migrations;
    mutable std::mutex _searchSettingsMutex;
    std::unique_ptr<Track> _searchTemplateTrack;
    std::vector<ValueBase*> _valuesExcludedFromSearch;
    std::vector<ETrackColumn> _columnsToIncludeInSearch;
    mutable std::shared_mutex _databaseChangedMutex;
    std::vector<std::pair<DatabaseChangeToken, std::function<void()>>> _databaseChanged;
    DatabaseChangeToken _lastDatabaseChangeToken = 0;
    mutable std::shared_mutex _callbackMutex;
    std::function<void(std::shared_ptr<Device>)> _corruptedDatabase;
    mutable std::shared_mutex _settingsMutex;
    std::string _dateFormat;
    std::string _timeAndDateFormat;
    std::function<int()> _keyDisplayMode;
    // Track collections' filter columns; a track query's end in the log.
    void logQueryResult(EErrorCode result, const DatabaseInterruptor& interruptor, const char* interruptedMessage,
        const char* failurePrefix) const;
    mutable std::mutex _uniqueValueColumnsMutex;
    std::vector<ETrackColumn> _uniqueValueColumns;
};

} // namespace librarian
