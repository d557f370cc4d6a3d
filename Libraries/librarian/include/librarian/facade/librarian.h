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
//   the Librarian the library's own.
// - Drives are the folders directly below the device roots of the core path
//   utilities (/media/<user>, /run/media/<user>, /mnt and the extra roots
//   of the setting); every other absolute path lies on the computer ("/").
//   Network file systems are refused as drives; "net://" paths never reach
//   the file system and ".." never climbs above their share.
// - Lock order: device lock, then a device's lock, then a library's locks,
//   then the callback lock. No Librarian or device lock is held while SQL
//   runs, except while a device opens and migrates its libraries.

#include "librarian/database.h"
#include "librarian/databaseinterruptor.h"
#include "librarian/errorcode.h"
#include "librarian/facade/devicechangeobserverinterface.h"
#include "librarian/facade/devicemutex.h"
#include "librarian/facade/librarianobserverregistry.h"
#include "librarian/facade/listchangeobserverinterface.h"
#include "librarian/listtype.h"
#include "librarian/tracks/trackchangeobserverinterface.h"
#include "librarian/loggingobject.h"
#include "librarian/tracks/trackcolumn.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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

class Librarian : public LoggingObject, public std::enable_shared_from_this<Librarian>
{
public:
    static const std::string kDeviceNameMain;
    static const std::string kDefaultPreparelistTitle;
    static const std::string kNetworkProtocol;
    static const std::string kNetworkProtocolRoot;
    static const std::string kLibraryDirectory;
    static const std::string kDeviceRoot;
    static constexpr long long kInvalidTrackIndex = -1;
    static constexpr long long kInvalidTrackId = -1;
    static constexpr long long kInvalidListId = -1;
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
    // The form a path is stored in by that library: unchanged for mirror and
    // temporary libraries and for relative paths, else relative to the
    // library folder (unchanged when it cannot be made relative).
    static std::filesystem::path makePathRelativeToDatabasePath(
        const std::filesystem::path& path, const Database& database);
    // The mount point of the drive that holds the path: "/" for the
    // computer, <device root>/<drive>, the share of a "net://" path, empty
    // for a relative or empty path.
    std::filesystem::path getDriveMountPoint(const std::filesystem::path& path) const;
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
    std::shared_ptr<Database> getDatabaseByConnectionUuid(const std::string& uuid) const;

    // Drive search: the mount paths last reported, and devices for new ones.
    void setDrivePaths(const std::vector<std::string>& paths);
    std::vector<std::string> getDrivePaths() const;
    std::vector<std::shared_ptr<Device>> searchForNewDevices(const std::vector<std::string>& mountPaths);
    std::shared_ptr<Device> addDeviceIfContainsDatabase(const std::string& path);
    std::vector<std::shared_ptr<Device>> searchForInitialDevices();

    // A library file found corrupted: its device is dropped (at once, or as
    // soon as the device lock is free when it is busy) and the corrupted-
    // database callback is told. With `check`, an intact file is left alone.
    bool handleCorruptedDatabaseConnection(DatabaseConnectionInterface& connection, bool check);
    void handleCorruptedDatabaseConnections(const std::vector<DatabaseConnectionInterface*>& connections);

    std::vector<std::shared_ptr<Device>> getDevices() const;
    std::vector<std::weak_ptr<Device>> getDevicesForLocalUse() const;
    std::vector<std::shared_ptr<Database>> getAllDatabases() const;
    std::shared_ptr<Device> getDeviceOfDatabase(const Database& database) const;
    // The caller holds the device lock.
    std::shared_ptr<Device> getDeviceOfDatabaseWithoutLocking(const Database& database) const;
    std::shared_ptr<Database> getDatabaseByMetaDataDatabaseUuid(const std::string& uuid) const;

    long long getNextAvailableUniversalId() { return _nextUniversalId.fetch_add(1); }
    // The same, remembering which library took it (look-ups go there first).
    long long getNextAvailableUniversalId(const std::weak_ptr<Database>& taker);
    long long getNextAvailableUniqueListId() { return _nextUniqueListId.fetch_add(1); }
    long long getNextAvailableUniqueCrateId() { return _nextUniqueCrateId.fetch_add(1); }
    // A lease of the connection on which every library is attached; empty
    // when the pool cannot give one.
    std::shared_ptr<UniqueMultipleDatabaseConnection> getMultipleDatabaseConnection();
    std::shared_ptr<MultipleDatabaseConnectionPool> getMultipleDatabaseConnectionPool() const { return _pool; }
    std::shared_ptr<Database> getDatabaseForTrackUniversalId(long long universalId) const;
    // The first device (in the order added) whose library knows the id.
    std::shared_ptr<Track> getTrackByUniversalId(long long universalId) const;
    std::shared_ptr<List> getListByUniqueListId(long long uniqueListId) const;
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
    // Removes the tracks from their libraries (one transaction per library)
    // and tells the observers; false when a removal failed.
    bool removeTracks(const std::vector<long long>& universalIds);
    void updateTracksByUniversalIdsToAvailablibilityState(const std::vector<long long>& universalIds, bool available);

    // Track observers: told at once on the thread that made the change.
    void registerTrackChangeObserver(std::weak_ptr<TrackChangeObserverInterface> observer);
    LibrarianObserverRegistry<TrackChangeObserverInterface>& getTrackChangeObservers() { return _trackChangeObservers; }
    // One notification per id, in order.
    void notifyTrackChangeObserversTrackChanged(const std::vector<long long>& universalIds, bool remote);
    void notifyTrackChangeObserversTrackChanged(long long universalId, bool remote);
    void notifyTrackChangeObserversTrackChanged(const Track& track, bool flag);
    void notifyTrackChangeObserversTrackChanged(const std::shared_ptr<Track>& track, bool remote);
    void notifyTrackChangeObserversTrackUniversalIdChanged(long long oldId, long long newId);
    void notifyTrackChangeObserversTracksRemoved(const std::vector<long long>& universalIds);
    // `remote`: the change was reported by another host.
    void notifyPerformanceDataChangeObservers(long long universalId, bool remote);
    // Drops the expired entries of every library's record caches.
    void cleanupStailCache();
    void notifyTrackChangeObserversTrackMovedToLibrarian(long long oldId, long long newId);

    // List observers: contents and tree. A transaction key of 0 delivers at
    // once on the calling thread; another key keeps the notification until
    // the transaction of that key delivers or drops it.
    void registerListChangeObserver(const std::shared_ptr<ListChangeObserverInterface>& observer);
    LibrarianObserverRegistry<ListChangeObserverInterface>& getListChangeObservers() { return _listChangeObservers; }
    LibrarianObserverRegistry<ListStructureObserver>& getListStructureObservers() { return _listStructureObservers; }
    void notifyListChangeObserversTrackNumberChanged(
        long long uniqueListId, unsigned long long transactionKey, bool flag);
    void notifyListChangeObserversTrackNumberChanged(
        const std::vector<std::string>& listPath, EListType type, unsigned long long transactionKey, bool flag);
    void notifyListChangeObserversTracksInserted(
        long long uniqueListId, const std::vector<long long>& universalIds, int firstTrackNumber);
    void notifyListChangeObserversTracksRearranged(long long uniqueListId, bool flag);
    void notifyListChangeObserversListOrderChanged(long long uniqueListId);

    // A top-level list of the type with the title in the library, found or
    // created; NoDatabase without a library.
    EErrorCode createList(
        EListType type, const std::shared_ptr<Database>& database, const std::string& title, bool isFolder, List& out);
    // Numbers the list's entries 1..n again in every library that holds it;
    // then the list observers hear that its track count changed (with the
    // key of a transaction: when it commits). The first failure stops it.
    EErrorCode removeHolesInList(long long uniqueListId, unsigned long long transactionKey = 0);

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

    // Where the library layer's messages go; set at start-up, before other
    // threads use the Librarian (objects made before keep their copy).
    void setLogCallback(LoggingObject::LogCallback callback);
    LoggingObject::LogCallback getLogCallback() const;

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

    // Callbacks of the interface. Each runs while its lock is held, so it
    // must not set or reset itself.
    void setFuctionToCallWhenDatabaseChanges(std::function<void()> function);
    void resetFuctionToCallWhenDatabaseChanges();
    void notifyFunctionToCallWhenDatabaseChanges();
    void setFunctionToCallOnCorruptedDatabase(std::function<void(std::shared_ptr<Device>)> function);
    std::function<void(std::shared_ptr<Device>)> getFunctionToCallOnCorruptedDatabase() const;
    void notifyFunctionToCallOnCorruptedDatabase(const std::shared_ptr<Device>& device);
    EErrorCode cleanupFilesystemDatabase();

    // The universal ids of the reference rows that stand for the track in
    // every other library.
    EErrorCode findAllTracksReferencingTrackAndReturnListOfUniversalIds(
        const Track& track, std::vector<long long>& universalIds) const;
    // Writes (inserts or refreshes) the track's reference row in a library.
    EErrorCode copyOrUpdateTrackReferenceToDatabase(const std::shared_ptr<Database>& database, const Track& track);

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

    unsigned long getNumberOfDecimalsToShowForBpmAnalyzed() const { return _bpmDecimals; }
    void setNumberOfDecimalsToShowForBpmAnalyzed(unsigned long decimals) { _bpmDecimals = decimals; }
    std::string getDateFormatString() const;
    std::string getTimeAndDateFormatString() const;
    void setDateFormatString(const std::string& format);
    void setTimeAndDateFormatString(const std::string& format);
    // The key notation searches match key names in (a Key::Format).
    std::function<int()> getFunctionToGetKeyDisplayMode() const;
    void setFunctionToGetKeyDisplayMode(std::function<int()> function);

    // --- Track collections: their filter columns and the track queries ---
    // The columns whose distinct values every completed collection carries.
    std::vector<ETrackColumn> getTrackCollectionColumnsToUpdateForUniqueValues() const;
    void setTrackCollectionColumnsToUpdateForUniqueValues(const std::vector<ETrackColumn>& columns);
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
    // The device's tracks changed since they were packed to it.
    std::shared_ptr<TrackCollection> getAllModifiedTracksOfDevice(
        const std::shared_ptr<Device>& device, EDatabaseType kinds, DatabaseInterruptor interruptor);

private:
    void setRegistriesLogCallback(const LogCallback& callback);
    template <Level L> debughelper<L> log() const { return debughelper<L>(getLogCallback(), _loggerName); }
    std::shared_ptr<Device> deviceForCorruptedDatabase(const Database& database) const;
    bool dropCorruptedDevice(const std::shared_ptr<Device>& device);
    void dropDevicesMarkedCorrupted();
    void detachRemovedDatabases();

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
    mutable std::mutex _migrationsMutex;
    std::vector<std::shared_ptr<DatabaseMigrationBase>> _migrations;
    mutable std::mutex _searchSettingsMutex;
    std::unique_ptr<Track> _searchTemplateTrack;
    std::vector<ValueBase*> _valuesExcludedFromSearch;
    std::vector<ETrackColumn> _columnsToIncludeInSearch;
    mutable std::shared_mutex _databaseChangedMutex;
    std::function<void()> _databaseChanged;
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
