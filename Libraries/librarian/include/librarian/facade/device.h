#pragma once
// A device that holds libraries: the computer itself (the main device), a
// drive, or a peer's share reached through a "net://" path. It owns the open
// libraries of that place and answers questions that span them.
//
// Design notes:
// - The libraries vector is guarded by a reader/writer lock; lookups copy it
//   (or weak references to it) and ask the libraries without the lock, so no
//   lock is held while SQL runs. Openings (and migrations) run one at a time
//   beside it, taking it only to enter the opened library: the libraries
//   stay readable, and the device removable, meanwhile.
// - Lock order: the Librarian's device lock, then a device's lock, then a
//   library's own locks.

#include "librarian/database.h"
#include "librarian/databaseinterruptor.h"
#include "librarian/errorcode.h"
#include "librarian/listtype.h"
#include "librarian/loggingobject.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace librarian
{

class Librarian;
class List;
class PerformanceData;
class Track;
class TrackCollection;

class Device : public LoggingObject
{
public:
    Device(const LogCallback& logCallback, const std::string& path, bool isMain,
        const std::shared_ptr<Librarian>& librarian);
    // A device outside any Librarian (its libraries are added ready-made).
    Device(std::string path, bool isMain);
    ~Device() override = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    std::string getPath() const { return _path; }
    bool isMain() const { return _isMain; }
    // Same path, same main flag, the same library objects in the same order.
    bool operator==(const Device& other) const;
    bool operator!=(const Device& other) const { return !(*this == other); }

    // The folder of the device's library at `location` (relative to the
    // device, as the libraries below are opened there).
    std::string folderOf(const std::string& location) const;
    // Whether `folder`, with every link followed, lies off the device (false
    // while it does not exist).
    bool leadsOffTheDrive(const std::string& folder) const;
    // Opens (creates when `create`, migrates when `migrate`) the library in a
    // folder below the device's root; empty on failure.
    std::shared_ptr<Database> addDatabaseLocationRelative(
        const std::string& location, bool migrate, bool create, EDatabaseType type, DatabaseInterruptor interruptor);
    std::shared_ptr<Database> addDatabaseLocationAbsolute(
        const std::string& path, bool migrate, bool create, EDatabaseType type, DatabaseInterruptor interruptor);
    // Appends without looking for a duplicate.
    void addDatabase(const std::shared_ptr<Database>& database);
    // Whether the library in `folder` is being opened and not yet entered:
    // damage met in its files meanwhile fails its opening, which keeps the
    // reason (unusableMessage), and does not drop the device.
    bool isOpening(const std::string& folder) const;

    // The caller holds the device's lock.
    std::shared_ptr<Database> findDatabaseByPathAndType(const std::string& path, EDatabaseType type) const;
    std::vector<std::shared_ptr<Database>> getDatabases() const;
    std::vector<std::shared_ptr<Database>> getDatabasesWithoutLocking() const { return _databases; }
    std::vector<std::weak_ptr<Database>> getDatabasesForLocalUse() const;
    std::size_t getNumberOfDatabases() const;
    // Why a library of the device could not be opened: another program held
    // its files ("the library on DRIVE is in use by another program") or its
    // writer lock ("the library on DRIVE is busy: ..."), or its files are not
    // the drive's own; empty when none. Taking it clears it.
    std::string takeUnusableMessage();
    // The same, kept for the next taker.
    std::string unusableMessage() const;
    // Keeps why the device's library could not be opened (its writer lock
    // stayed held), for takeUnusableMessage.
    void noteUnusable(std::string message);
    // The first library of one of the types.
    std::shared_ptr<Database> getDatabase(int types) const;
    std::shared_ptr<Database> getDatabaseContainingUniversalId(long long universalId) const;
    bool holdsDatabase(const Database& database) const;
    std::vector<std::shared_ptr<DatabaseConnectionInterface>> getDatabaseConnectionMetaDataOfAllDatabases() const;
    std::vector<std::shared_ptr<DatabaseConnectionInterface>> getDatabaseConnectionMetaDataOfAllDatabases(
        int types) const;

    bool closeAllDatabases();
    bool closeAllDtabasesWithoutLocking();
    bool interruptAllDatabases();

    // The first library that knows the id answers.
    std::shared_ptr<Track> getTrackByUniversalId(long long universalId) const;
    std::shared_ptr<List> getListByUniqueListId(long long uniqueListId) const;
    std::shared_ptr<PerformanceData> getPerformanceDataByUniversalId(long long universalId) const;
    bool wasTrackFileCopiedForTrackByUniversalId(long long universalId) const;
    // Held by one of the libraries; the filesystem mirror does not count.
    bool isTrackOnDevice(const std::filesystem::path& path) const;
    bool isTrackOnDevice(long long universalId) const;
    bool hasTracks() const;
    // The lists of the type of every library of the kinds, in library order.
    std::vector<std::shared_ptr<List>> getLists(EListType type, int types) const;
    // The lists of the type read through the connections; a connection that
    // fails is logged and left out.
    std::vector<std::shared_ptr<List>> getLists(
        EListType type, const std::vector<std::shared_ptr<DatabaseConnectionInterface>>& connections) const;
    // The first failure stops it; the libraries after it are not asked.
    EErrorCode removeEmptyHistorylists(EListType type);
    // Only the first library is asked.
    bool hasHistorylistForCurrentSession() const;
    // Stops early when a library was added meanwhile; true without
    // libraries. `notify`: each library tells the track observers.
    bool removeTracks(const std::vector<long long>& universalIds, bool notify = true);

    // The main device always; a network device without asking the network;
    // otherwise while its folder exists.
    bool isValid() const;

    std::shared_mutex& getLock() const { return _lock; }

    // The tracks of the device's libraries of the kinds, library after
    // library, as one registered collection; null once the Librarian is
    // gone. A library whose read fails is left out.
    std::shared_ptr<TrackCollection> getAllTracks(EDatabaseType kinds) const;
    // The same, naming in `unread` the folder of each library left out
    // because its read failed.
    std::shared_ptr<TrackCollection> getAllTracks(EDatabaseType kinds, std::vector<std::string>& unread) const;
    // The same, but null when the read of any of those libraries fails: an
    // empty collection is libraries read whole that hold no track.
    std::shared_ptr<TrackCollection> readAllTracks(EDatabaseType kinds) const;
    // The same for the tracks not analysed yet, but null when the read of
    // any of those libraries fails.
    std::shared_ptr<TrackCollection> getAllUnanalyzedTracks(EDatabaseType kinds, DatabaseInterruptor interruptor) const;

private:
    const std::string _path;
    const bool _isMain;
    const std::weak_ptr<Librarian> _librarian;
    std::vector<std::shared_ptr<Database>> _databases;
    mutable std::shared_mutex _lock;
    class OpeningMark;
    std::mutex _openingMutex;
    mutable std::mutex _openingFolderMutex;
    std::string _openingFolder; // empty while nothing is being opened
    mutable std::mutex _unusableMutex;
    std::string _unusableMessage;
};

} // namespace librarian
