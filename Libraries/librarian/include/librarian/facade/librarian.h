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

#include "librarian/errorcode.h"
#include "librarian/facade/librarianobserverregistry.h"
#include "librarian/facade/listchangeobserverinterface.h"
#include "librarian/listtype.h"
#include "librarian/loggingobject.h"
#include "librarian/tracks/trackcolumn.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace librarian
{

class Database;
class Device;
class List;
class Track;
class TrackChangeObserverInterface;
class TrackCollection;

class Librarian : public std::enable_shared_from_this<Librarian>
{
public:
    static const std::string kNetworkProtocol;
    static constexpr long long kInvalidTrackId = -1;
    static constexpr long long kInvalidListId = -1;
    static const std::string kDefaultDateFormatString;
    static const std::string kDefaultTimeAndDateFormatString;

    Librarian();
    Librarian(const Librarian&) = delete;
    Librarian& operator=(const Librarian&) = delete;

    static bool isNetworkPath(const std::string& path);
    static bool isNetworkPath(const char* path);
    // The form a path is stored in by that library: unchanged for mirror and
    // temporary libraries and for relative paths, else relative to the
    // library folder (unchanged when it cannot be made relative).
    static std::filesystem::path makePathRelativeToDatabasePath(
        const std::filesystem::path& path, const Database& database);
    // The mount point of the drive that holds the path ("/" for the computer).
    std::string getDriveMountPoint(const std::filesystem::path& path) const;

    void addDevice(const std::shared_ptr<Device>& device);
    std::vector<std::shared_ptr<Device>> getDevices() const;
    std::vector<std::shared_ptr<Database>> getAllDatabases() const;
    std::shared_ptr<Device> getDeviceOfDatabase(const Database& database) const;
    std::shared_ptr<Database> getDatabaseByMetaDataDatabaseUuid(const std::string& uuid) const;

    long long getNextAvailableUniversalId() { return _nextUniversalId++; }
    long long getNextAvailableUniqueListId() { return _nextUniqueListId++; }
    std::shared_ptr<Database> getDatabaseForTrackUniversalId(long long universalId) const;
    std::shared_ptr<Track> getTrackByUniversalId(long long universalId) const;
    // Removes the tracks from their libraries (one transaction per library)
    // and tells the observers; false when a removal failed.
    bool removeTracks(const std::vector<long long>& universalIds);
    void updateTracksByUniversalIdsToAvailablibilityState(const std::vector<long long>& universalIds, bool available);

    void registerTrackChangeObserver(std::weak_ptr<TrackChangeObserverInterface> observer);
    void notifyTrackChangeObserversTrackChanged(const Track& track, bool flag);
    void notifyTrackChangeObserversTracksRemoved(const std::vector<long long>& universalIds);
    // `remote`: the change was reported by another host.
    void notifyPerformanceDataChangeObservers(long long universalId, bool remote);
    // Drops the expired entries of every library's record caches.
    void cleanupStailCache();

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

    // Where the library layer's messages go (nowhere until set).
    void setLogCallback(LoggingObject::LogCallback callback);
    LoggingObject::LogCallback getLogCallback() const;

    // The universal ids of the reference rows that stand for the track in
    // every other library.
    EErrorCode findAllTracksReferencingTrackAndReturnListOfUniversalIds(
        const Track& track, std::vector<long long>& universalIds) const;
    // Writes (inserts or refreshes) the track's reference row in a library.
    EErrorCode copyOrUpdateTrackReferenceToDatabase(const std::shared_ptr<Database>& database, const Track& track);

    // Column values of `track` for the ordering pairs; the collection form
    // points the list-position columns at the collection's list.
    ValueBaseOrdering transformToValueBaseOrdering(Track& track, const TrackOrdering& ordering) const;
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

private:
    std::atomic<long long> _nextUniversalId { 1 };
    std::atomic<long long> _nextUniqueListId { 1 };
    LibrarianObserverRegistry<ListChangeObserverInterface> _listChangeObservers;
    LibrarianObserverRegistry<ListStructureObserver> _listStructureObservers;
    mutable std::mutex _logMutex;
    LoggingObject::LogCallback _logCallback;
    std::atomic<unsigned long> _bpmDecimals { 0 };
    mutable std::shared_mutex _devicesMutex;
    std::vector<std::shared_ptr<Device>> _devices;
    std::mutex _observersMutex;
    std::vector<std::weak_ptr<TrackChangeObserverInterface>> _trackChangeObservers;
    mutable std::shared_mutex _settingsMutex;
    std::string _dateFormat;
    std::string _timeAndDateFormat;
    std::function<int()> _keyDisplayMode;
};

} // namespace librarian
