#pragma once
// What the records of a library (its connections, tracks and lists, and the
// library's own operations) need from the Librarian above them, one small
// interface per concern; RecordContext joins them.
//
// The Librarian implements RecordContext and hands it to every library it
// opens or takes in; the library holds it weakly and hands it on to the
// connections and records it makes. A library without one (or whose
// Librarian is gone) gets none: its records then fall back as they always
// did (default date formats, universal ids -1, no notifications,
// NoLibrarian or ListHasNoLibrarian where an answer needs the Librarian).

#include "librarian/errorcode.h"
#include "librarian/listtype.h"
#include "librarian/loggingobject.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace librarian
{

class Database;
class DatabaseConnectionInterface;
class List;
class ListChangeObserverInterface;
class ListStructureObserver;
class Track;
class TrackChangeObserverInterface;
class TrackCollection;
enum ETrackCollectionType : int;

// How the user sees values: what searching and sorting shown text follows.
class DisplaySettings
{
public:
    virtual ~DisplaySettings() = default;

    // strftime patterns of a date and of a date with time.
    virtual std::string getDateFormatString() const = 0;
    virtual std::string getTimeAndDateFormatString() const = 0;
    virtual unsigned long getNumberOfDecimalsToShowForBpmAnalyzed() const = 0;
    // The key notation (a Key::Format); empty when none is chosen.
    virtual std::function<int()> getFunctionToGetKeyDisplayMode() const = 0;
};

// Numbers unique over every library, handed out once each.
class IdentifierIssuer
{
public:
    virtual ~IdentifierIssuer() = default;

    // A new universal track id; look-ups of it ask `taker` first.
    virtual long long getNextAvailableUniversalId(const std::weak_ptr<Database>& taker) = 0;
    virtual long long getNextAvailableUniqueListId() = 0;
};

// The track-change observers: told at once, on the thread of the change.
class TrackChangeNotifier
{
public:
    virtual ~TrackChangeNotifier() = default;

    virtual void registerTrackChangeObserver(std::weak_ptr<TrackChangeObserverInterface> observer) = 0;
    virtual void notifyTrackChangeObserversTrackChanged(const Track& track, bool flag) = 0;
    virtual void notifyTrackChangeObserversTracksRemoved(const std::vector<long long>& universalIds) = 0;
    // Only the file-availability mark of these tracks was stored.
    virtual void notifyTrackChangeObserversTracksAvailabilityChanged(
        const std::vector<long long>& universalIds, bool available)
        = 0;
};

// The list observers, of contents and of the tree. A transaction key of 0
// delivers at once; another key keeps the notification until that key is
// delivered or discarded.
class ListChangeNotifier
{
public:
    using TransactionKey = unsigned long long;
    using ListStructureNotification = std::function<void(ListStructureObserver&)>;

    virtual ~ListChangeNotifier() = default;

    virtual void registerListChangeObserver(const std::shared_ptr<ListChangeObserverInterface>& observer) = 0;
    // Held weakly.
    virtual void registerListStructureObserver(const std::shared_ptr<ListStructureObserver>& observer) = 0;
    virtual void notifyListChangeObserversTrackNumberChanged(
        long long uniqueListId, TransactionKey transactionKey, bool flag)
        = 0;
    // The crate form: a crate is named by its path, over every library.
    virtual void notifyListChangeObserversTrackNumberChanged(
        const std::vector<std::string>& listPath, EListType type, TransactionKey transactionKey, bool flag)
        = 0;
    virtual void notifyListChangeObserversTracksInserted(
        long long uniqueListId, const std::vector<long long>& universalIds, int firstTrackNumber)
        = 0;
    virtual void notifyListChangeObserversTracksRearranged(long long uniqueListId, bool flag) = 0;
    virtual void notifyListChangeObserversListOrderChanged(long long uniqueListId) = 0;
    virtual void notifyListStructureObservers(
        const ListStructureNotification& notification, TransactionKey transactionKey)
        = 0;
    // The notifications kept under the key: tree ones first, then contents
    // ones, each in the order raised.
    virtual void deliverDeferredListNotifications(TransactionKey transactionKey) = 0;
    virtual void discardDeferredListNotifications(TransactionKey transactionKey) = 0;
};

// The observers of a library's migration.
class MigrationProgressNotifier
{
public:
    virtual ~MigrationProgressNotifier() = default;

    virtual void notifyMigrationSchemaProgressIncrement(Database& database, float increment) = 0;
    virtual void notifyMigrationDataProgressIncrement(Database& database, float increment) = 0;
    virtual void notifyMigrationOverallProgress(Database& database, float progress) = 0;
};

// The device (drive or folder) a library was opened on, as it was when asked.
struct LibraryDevice {
    std::string path;
    bool isMain = false;
    // The device's libraries, in the order they were added.
    std::vector<std::shared_ptr<Database>> libraries;
};

// What lies around a library: its device, the drives, the other libraries
// and their live tracks.
class LibraryDirectory
{
public:
    virtual ~LibraryDirectory() = default;

    // Empty when the library lies on no known device.
    virtual std::optional<LibraryDevice> getDeviceOfLibrary(const Database& database) const = 0;
    // The mount point of the drive that holds the path.
    virtual std::filesystem::path getDriveMountPoint(const std::filesystem::path& path) const = 0;
    // Every library of every device: device order, then library order.
    virtual std::vector<std::shared_ptr<Database>> getAllDatabases() const = 0;
    virtual std::shared_ptr<Database> getDatabaseByMetaDataDatabaseUuid(const std::string& uuid) const = 0;
    virtual std::shared_ptr<Database> getDatabaseForTrackUniversalId(long long universalId) const = 0;
    // The live track of the id in whichever library knows it.
    virtual std::shared_ptr<Track> getTrackByUniversalId(long long universalId) const = 0;
};

// Work over several libraries (or over the Librarian's own objects) that a
// library's records hand up.
class LibraryOperations
{
public:
    virtual ~LibraryOperations() = default;

    // Removes the tracks with their references; `notify`: tell the track
    // observers.
    virtual bool removeTracks(const std::vector<long long>& universalIds, bool notify) = 0;
    // Numbers the list's entries 1..n in every library that holds it.
    virtual EErrorCode removeHolesInList(long long uniqueListId, unsigned long long transactionKey) = 0;
    virtual EErrorCode createList(
        EListType type, const std::shared_ptr<Database>& database, const std::string& title, bool isFolder, List& out)
        = 0;
    // Hands each track to the crate of the path in the library that should
    // hold it.
    virtual EErrorCode addTracksToCrateWithListPath(const std::vector<std::shared_ptr<Track>>& tracks,
        const std::vector<std::string>& path, int databaseTypes, int position)
        = 0;
    virtual EErrorCode copyOrUpdateTrackReferenceToDatabase(
        const std::shared_ptr<Database>& database, const Track& track)
        = 0;
    virtual EErrorCode moveTracksFromDatabaseToLibrarianAndReturnMovedTracks(
        const std::vector<std::shared_ptr<Track>>& tracks, std::vector<Track>& moved, std::vector<EErrorCode>* results)
        = 0;
    // The universal ids of the reference rows that stand for the track in
    // every other library.
    virtual EErrorCode findAllTracksReferencingTrackAndReturnListOfUniversalIds(
        const Track& track, std::vector<long long>& universalIds) const = 0;
    // An empty collection, registered at the Librarian as observer.
    virtual std::shared_ptr<TrackCollection> createTrackCollection(ETrackCollectionType type, bool calculateTotals) = 0;
};

// What is done about a library file found corrupted.
class CorruptedFileHandler
{
public:
    virtual ~CorruptedFileHandler() = default;

    virtual bool handleCorruptedDatabaseConnection(DatabaseConnectionInterface& connection, bool check) = 0;
    virtual void handleCorruptedDatabaseConnections(const std::vector<DatabaseConnectionInterface*>& connections) = 0;
};

class RecordContext : public DisplaySettings,
                      public IdentifierIssuer,
                      public TrackChangeNotifier,
                      public ListChangeNotifier,
                      public MigrationProgressNotifier,
                      public LibraryDirectory,
                      public LibraryOperations,
                      public CorruptedFileHandler
{
public:
    // Where records' messages about work for the Librarian go.
    virtual LoggingObject::LogCallback getLogCallback() const = 0;
};

} // namespace librarian
