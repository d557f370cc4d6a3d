#pragma once
// The root controller of the library browser, the state node
// "/Client/Librarian". Made with its setup (the full constructor) it
// publishes the library node's properties, makes and holds every child
// controller of the browser (analysis, packing, the track list, the prepare
// list, the list trees, the drives view, the filter box, the Rekordbox drive
// import, the zone player, the older-controller conversion), registers its
// callbacks and observers with the librarian, follows the hot plugger and
// runs the search for new drives on a thread of its own. Made from a
// librarian alone it is a detached node that offers only the services below
// (tools and tests that need no browser).
//
// What the library's track data needs of it: edits of a track's record by
// collection role and of a file's tags by metadata field, a new reading of
// tracks' tags, the type of the volume a file lies on, and the save of every
// loaded track data. Edits run in the order given on a worker thread of the
// controller's own, never on the caller's; the controller waits for them
// when it is destroyed.

#include "library/libraryaccess/librarianpointers.h"
#include "library/librarycontrol/browserjobs.h"
#include "library/librarycontrol/deferredtagwrites.h"
#include "trackdata/metadata/metadatawriter.h"
#include "library/librarycontrol/devicesearchworker.h"
#include "library/librarycontrol/librarianchild.h"
#include "library/librarycontrol/searchcontroller.h"

#include "devices/ulvodevicehotplugger.h"

#include "librarian/tracks/trackcolumn.h"

#include "network/nfs/nfsdeviceinformation.h"

#include "state/statemap.h"
#include "state/statenode.h"

#include "ulvo/refcounted.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QVariant>
#include <QVector>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace librarian
{
class Device;
class Librarian;
class List;
} // namespace librarian
namespace ulvo
{
class TimeService;
} // namespace ulvo
class AbstractCollectionController;
class AnalysisController;
class BroadcastController;
class BrowserJobs;
class DevicesController;
class ITrackDataFactory;
class LibrarianChildren;
class LibrarianCollectionController;
class LibrarianControllerTrackChangeObserver;
class LibrarianDeviceChangeObserver;
class JobController;
class JobEndBeacon;
class LibraryPreferences;
class OutsideChangeWatcher;
class PackingController;
class PeerEjectionGate;
class RemoteLibrarianNotifier;
class RemoteLibrarianObserver;
class QQmlContext;
class SearchController;
class StateMap;
class ZonePlayerInterface;
class ulvoDeviceManager;
class ulvoNfs;
class ulvoNfsDirectory;

// What the full constructor builds the browser from.
struct LibrarianControllerSetup {
    LibrarianControllerSetup();
    ~LibrarianControllerSetup();
    LibrarianControllerSetup(const LibrarianControllerSetup&) = delete;
    LibrarianControllerSetup& operator=(const LibrarianControllerSetup&) = delete;

    // Kept weakly; handed to the analysis controller.
    ulvo::refptr<ITrackDataFactory> trackDataFactory;
    // The idle-thread scheduler of the analysis and collection controllers.
    ulvo::TimeService* timer = nullptr;
    std::shared_ptr<librarian::Librarian> librarian;
    // Its hot plugger is kept and observed (may be null: no drives).
    ulvo::refptr<ulvoDeviceManager> deviceManager;
    ulvo::weakptr<JobController> jobController;
    // The folder of the computer's library (librarian::Librarian::addDefaultDevice).
    std::string defaultDevicePath;
    ulvo::refptr<ulvoNfs> nfs;
    // The library broadcasts to and from networked players (may be null:
    // peers hear nothing, and their ejections are not followed).
    ulvo::refptr<BroadcastController> broadcastController;
    // The controllers of the floors above; null leaves them out.
    LibrarianChildren* children = nullptr;
    // The library jobs the browser starts (collection jobs, file checks,
    // metadata updates); without them the track list shows no collection
    // and edits run on the controller's own edit thread.
    std::shared_ptr<BrowserJobs> browserJobs;
    // The user's preferences the library follows, where the program keeps
    // them; null: a free-standing set over the map (tools and tests).
    std::shared_ptr<const LibraryPreferences> preferences;
};

class LibrarianController : public QObject, public StateNode, public ulvoDeviceHotPluggerObserver
{
    Q_OBJECT
    Q_PROPERTY(QObject* abstractCollectionController READ getCurrentCollectionController NOTIFY
            abstractCollectionControllerChanged)
    Q_PROPERTY(QObject* collectionController READ collectionControllerObject NOTIFY collectionControllerChanged)
    Q_PROPERTY(QObject* preparelistController READ preparelistControllerObject NOTIFY preparelistControllerChanged)
    Q_PROPERTY(QObject* fileBrowserController READ fileBrowserControllerPtr NOTIFY fileBrowserControllerChanged)
    Q_PROPERTY(QObject* playlistsController READ playlistsControllerPtr NOTIFY playlistsControllerChanged)
    Q_PROPERTY(
        QObject* iTunesPlaylistsController READ iTunesPlaylistsControllerPtr NOTIFY iTunesPlaylistsControllerChanged)
    Q_PROPERTY(QObject* cratesController READ cratesControllerPtr NOTIFY cratesControllerChanged)
    Q_PROPERTY(QObject* iTunesController READ iTunesControllerPtr NOTIFY iTunesControllerChanged)
    Q_PROPERTY(QObject* seratoController READ seratoControllerPtr NOTIFY seratoControllerChanged)
    Q_PROPERTY(QObject* traktorController READ traktorControllerPtr NOTIFY traktorControllerChanged)
    Q_PROPERTY(QObject* rekordBoxController READ rekordBoxControllerPtr NOTIFY rekordBoxControllerChanged)
    Q_PROPERTY(QObject* seratoCratesController READ seratoCratesControllerPtr NOTIFY seratoCratesControllerChanged)
    Q_PROPERTY(QObject* traktorNmlController READ traktorNmlControllerPtr NOTIFY traktorNmlControllerChanged)
    Q_PROPERTY(QObject* rekordBoxXmlController READ rekordBoxXmlControllerPtr NOTIFY rekordBoxXmlControllerChanged)
    Q_PROPERTY(QObject* historylistsController READ historylistsControllerPtr NOTIFY historylistsControllerChanged)
    Q_PROPERTY(QObject* zoneOutController READ zonePlayerControllerObject NOTIFY zoneOutControllerChanged)
    Q_PROPERTY(QObject* devicesController READ devicesControllerObject NOTIFY devicesControllerChanged)
    Q_PROPERTY(QObject* filterBoxController READ filterBoxControllerPtr NOTIFY filterBoxControllerChanged)
    Q_PROPERTY(QObject* packingController READ packingControllerObject NOTIFY packingControllerChanged)
    Q_PROPERTY(QObject* rekordBoxImportJobController READ rekordBoxImportJobController NOTIFY
            rekordBoxImportJobControllerChanged)
    Q_PROPERTY(QObject* jobController READ jobControllerObject NOTIFY jobControllerChanged)
    Q_PROPERTY(QObject* zvx7000Controller READ zvx7000ControllerPtr NOTIFY zvx7000ControllerChanged)
    Q_PROPERTY(
        bool isCleanupDatabasesInProgress READ isCleanupDatabasesInProgress NOTIFY isCleanupDatabasesInProgressChanged)
    Q_PROPERTY(bool isChangingDevices READ isChangingDevices NOTIFY isDeviceChangingChanged)
    Q_PROPERTY(bool deviceEjectedImproperly READ deviceEjectedImproperly WRITE setDeviceEjectedImproperly NOTIFY
            deviceEjectedImproperlyChanged)
    Q_PROPERTY(int sourceViewIndex READ sourceViewIndex WRITE setSourceViewIndex NOTIFY sourceViewIndexChanged)
    Q_PROPERTY(bool reimportMetaDataOnTrackMoved READ reimportMetaDataOnTrackMoved WRITE setReimportMetaDataOnTrackMoved
            NOTIFY reimportMetaDataOnTrackMovedChanged)

public:
    // Analyser processes the library browser adds to one per deck.
    static constexpr int kNumberOfBrowserAnalyzers = 5;
    // fileSystemType(): the hot plugger's file-system bit of the drive
    // (ulvoDeviceHotPlugger::FileSystemBit; 2 is FAT32, whose files are
    // limited to 4,294,967,295 bytes), else that of the volume the path lies
    // on; 0 for every other volume.
    static constexpr int kFileSystemTypeOther = 0;
    static constexpr int kFileSystemTypeFileSizeLimited = 2;

    // Collection names: the entries of "Collections" and QML context properties.
    static const QString kCollectionNameCrates;
    static const QString kCollectionNamePlaylists;
    static const QString kCollectionNameITunes;
    static const QString kCollectionNameSerato;
    static const QString kCollectionNameTraktor;
    static const QString kCollectionNameRekordBox;
    static const QString kCollectionNameFiles;
    static const QString kCollectionNameHotlist;
    static const QString kCollectionNameHistory;
    static const QString kCollectionNameSearch;
    static const QString kCollectionNameDevice;
    static constexpr int kCollectionsViewIndex = 0;
    static constexpr qint64 kInvalidTrackId = -1;
    static constexpr const char* kDeviceSearchThreadName = "Librarian device search worker";
    // The track roles searched at first, all of them ("SearchAll"), and the
    // settings key that keeps the chosen ones between runs.
    static const QList<int> kDefaultSearchConstraintRoles;
    static const QList<int> kSearchAllConstraintRoles;
    static const QString kSearchConstraintRoleSettingsKey;

    // The track list and a list tree in the signals the interface names by
    // type (the list trees live in the program above this library).
    using LibrarianCollectionControllerPtr = LibrarianCollectionController*;
    using ListsControllerPtr = QObject*;

    // The kind of library view.
    enum EViewType : int {
        kViewCrates = 0,
        kViewPlaylists = 1,
        kViewITunes = 2,
        kViewSerato = 3,
        kViewTraktor = 4,
        kViewRekordBox = 5,
        kViewFiles = 6,
    };

    // The detached form: no node in a tree, no children, services only.
    explicit LibrarianController(std::shared_ptr<librarian::Librarian> librarian, QObject* parent = nullptr);
    // The node "Librarian" under `parentNode` with every child controller.
    LibrarianController(
        StateNode* parentNode, StateMap* map, const LibrarianControllerSetup& setup, QObject* parent = nullptr);
    // Releases: stops the drive search thread and leaves the hot plugger,
    // the observed properties and the librarian where prepareExit did not;
    // waits for the edits. The exit work itself is prepareExit's.
    ~LibrarianController() override;

    // Let the foreign-library and older-controller conversion controllers
    // start their background workers (once start-up is complete).
    void startWorker();
    // Exit, on the controller's thread: blocking hops into that thread
    // return at once from now on, the analysis queue stops, the drive search
    // thread ends, the observers are taken off, the empty history lists are
    // removed and the search roles are stored. Once; later calls do nothing.
    void prepareExit();
    bool isClosing() const { return m_closing->load(std::memory_order_acquire); }
    // The closing state shared with waiters that may outlive the controller.
    std::shared_ptr<const std::atomic<bool>> closingFlag() const { return m_closing; }

    // Makes the history list of the current session; false (with the
    // warning "Failed to create history list for current session. Error
    // code: N") when the librarian refused it.
    bool createHistorylistEntryForSession();

    // The entries of "Collections" for the integration switches.
    QStringList assembleCollectionList(bool iTunes, bool serato, bool traktor, bool rekordBox) const;
    EViewType getViewType() const;
    int getDatabaseTypeForCurrentViewType() const;
    int getTrackCollectionTypeForCurrentViewType() const;
    static int databaseTypeForViewType(int viewType);
    static int trackCollectionTypeForViewType(int viewType);
    int sourceViewIndex() const { return m_sourceViewIndex; }
    void setSourceViewIndex(int index);
    // The collection names, the collections view index and the drag kinds.
    static void registerContextProperties(QQmlContext* context);
    void setLibraryDir(const QString& path);
    QString getCurrentDevicePath() const;
    unsigned numberOfDecks() const { return m_numberOfDecks; }

    // The children (null when not made). The current collection controller
    // is the one the focus is on ("/Qml/ControlFocus/FocusArea": "Tracklist"
    // the track list, "Prepare" the prepare list; on embedded configurations
    // the collection "Hotlist" is the prepare list); null elsewhere.
    Q_INVOKABLE QObject* getCurrentCollectionController() const;
    AbstractCollectionController* currentCollectionController() const;
    QObject* collectionControllerObject() const;
    QObject* preparelistControllerObject() const;
    QObject* fileBrowserControllerPtr() const { return m_fileBrowser.object(); }
    QObject* playlistsControllerPtr() const { return m_playlists.object(); }
    QObject* iTunesPlaylistsControllerPtr() const { return m_iTunesPlaylists.object(); }
    QObject* cratesControllerPtr() const { return m_crates.object(); }
    QObject* iTunesControllerPtr() const { return m_iTunes.object(); }
    QObject* seratoControllerPtr() const { return m_serato.object(); }
    QObject* traktorControllerPtr() const { return m_traktor.object(); }
    QObject* rekordBoxControllerPtr() const { return m_rekordBox.object(); }
    QObject* seratoCratesControllerPtr() const { return m_seratoCrates.object(); }
    QObject* traktorNmlControllerPtr() const { return m_traktorNml.object(); }
    QObject* rekordBoxXmlControllerPtr() const { return m_rekordBoxXml.object(); }
    QObject* historylistsControllerPtr() const { return m_historylists.object(); }
    QObject* zonePlayerControllerObject() const { return m_zonePlayer.object(); }
    QObject* devicesControllerObject() const;
    QObject* filterBoxControllerPtr() const { return m_filterBox.object(); }
    QObject* packingControllerObject() const;
    QObject* rekordBoxImportJobController() const { return m_rekordBoxImport.object(); }
    QObject* jobControllerObject() const;
    QObject* zvx7000ControllerPtr() const { return m_zvx7000.object(); }
    AnalysisController* analysisController() const;
    PackingController* packingController() const;
    SearchController* searchController() const { return m_search.get(); }
    std::shared_ptr<librarian::Librarian> librarian() const { return _librarian.lock(); }
    // While a clean-up of the databases runs (cleanupDatabases): on until
    // the last of overlapping runs has ended.
    bool isCleanupDatabasesInProgress() const { return m_cleanupInProgress; }
    // Emits isCleanupDatabasesInProgressChanged only when the value changes.
    void setIsCleanupDatabasesInProgress(bool inProgress);
    bool isChangingDevices() const { return m_changingDevices; }
    // Emits isDeviceChangingChanged only when the flag changes.
    void setIsChangingDevices(bool changing);
    // Whether a track that moved into the library has its tags read again
    // (off until the client switches it on; onTrackMovedToLibrarian). Any
    // thread.
    bool reimportMetaDataOnTrackMoved() const { return m_reimportMetaDataOnTrackMoved.load(); }
    // The thread of the drive search worker.
    const QThread& deviceSearchThread() const { return m_deviceSearchThread; }
    // The drives the device search looks at now (corrupt ones left out).
    QStringList deviceSearchDrivePaths() const;

    void stateChanged(Property* property) override;
    // Hot plugger notifications (its thread), handled on the controller's
    // thread: a mounted drive (kind 6) refreshes the drive lists, starts a
    // drive search and warns when it does not suit the ZVX7000; a removed
    // one (kind 7) refreshes the lists, aborts its jobs and is removed
    // (deviceRemoved). Other kinds change nothing.
    void notifyDeviceChanged(int kind, const QString& path) override;
    // The unmount failed: the warning "Failed to unmount device: " with the
    // reason and deviceCanNotBeEjected with the drive's name (controller's
    // thread).
    void notifyDeviceEjectionFailed(const QString& path, const QString& reason) override;
    // The drive at `path` went away (on the controller's thread; a call from
    // another thread is queued there): its tracks leave
    // the computer's filesystem mirror ("Removing tracks of %1 from
    // filesystem database"), a local drive the librarian had is marked
    // ejected improperly, the zone player lets go of it, its device leaves
    // the librarian, its corrupt mark is forgotten and the device lists are
    // rebuilt.
    void deviceRemoved(const QString& path);
    // The librarian added a device (controller's thread): the device model
    // is brought up to date (handleDeviceChange).
    void deviceAdded(const QString& path);
    // The devices view learns of a library's migration; a finished or
    // failed one rebuilds the device lists. Any thread: the work runs on
    // the controller's thread.
    void deviceAboutToMigrate(const QString& path);
    void deviceMigrated(const QString& path);
    void deviceMigrationFailed(const QString& path);
    // Whether this controller is itself taking the device at `path` out of
    // the librarian just now (its own notification is not handled again).
    // Any thread.
    bool isRemovingDeviceItself(const QString& path) const;
    // A drive the program cannot use: unsupportedStorageDeviceDetected with
    // its name, on the controller's thread.
    void notifyUnsupportedStorageDeviceDetected(const QString& path) override;

    // The library jobs of the browser (null: none); set before the children
    // use them.
    std::shared_ptr<BrowserJobs> browserJobs() const { return m_browserJobs; }
    void setBrowserJobs(std::shared_ptr<BrowserJobs> jobs) { m_browserJobs = std::move(jobs); }

    // Changes one value (by collection role) of the library record of a
    // track, saved and announced to the track observers: a "Metadata update"
    // job where there are browser jobs and a job controller.
    void updateMetaData(qint64 universalId, int role, const QVariant& value);
    // The same, and once the library stored it the file's tag `field` (a
    // MetaData::MetaDataField) of `path` takes `tagValue`: a change the
    // library refused (another program writing it) leaves the file as it was.
    void updateMetaDataAndTag(
        qint64 universalId, int role, const QVariant& value, const QString& path, int field, const QVariant& tagValue);
    // The same for an edit made where the file may be in use (a deck's edit
    // of the track it plays): the tag is written at once when the file is
    // free, else kept and written once it is; a file in use is no failure,
    // and nothing waits for it. A kept tag whose write fails for another
    // reason is written the ordinary way, whose job tells the failure.
    void updateMetaDataAndTagWhenFree(
        qint64 universalId, int role, const QVariant& value, const QString& path, int field, const QVariant& tagValue);
    // Writes the kept tag edits whose files are free now, on the edit
    // thread. While some stay in use it tries again a few times, a quarter
    // second apart (a deck's players let go of a file a moment after its
    // track data); it is asked again on every deck's load or unload, and the
    // end writes what is left.
    void writeDeferredTags();
    // Tag edits kept for files in use.
    std::size_t deferredTagCount() const { return m_deferredTags.count(); }
    // Keeps the tag edits for files in use in `file` (the program's: in the
    // user state folder), so that a crash loses none; the edits a crashed
    // run left there are written now, with the library's current values.
    void keepTagEditsIn(const QString& file);
    // Writes one field (a MetaData::MetaDataField) into the file's tags.
    void updateMetaData(const QString& path, int field, const QVariant& value);
    // Reads the tracks' tags again ("Re-import track information", one at a
    // time); nothing without ids. A silent one cannot be interrupted and
    // leaves the re-read actions as they are; otherwise they are not
    // editable until it is done.
    Q_INVOKABLE void reimportTracksMetadata(const QVector<int64_t>& universalIds, bool silent = false);

    // --- adding, importing and loading tracks (librariancontrolleradding.cpp) ---
    // Adds files and folders ("Import files from filesystem", under the
    // shared import restriction) to `list` at `position`, else, with
    // `toCrate`, to a new top-level crate named after a single dropped
    // folder, else to the library only. `notify` sees the insertion start
    // and end. False when no job was queued.
    [[nodiscard]] bool addTracksToLibrarian(const QList<QUrl>& urls, const std::shared_ptr<librarian::List>& list,
        int position, LibrarianCollectionController* notify, bool toCrate);
    // With exactly one URL naming a folder: appends the first free crate
    // name of the folder (a volume root: its label, else its mount path),
    // "Name", "Name (1)", "Name (2)"…
    void appendFolderNameToCratePathIfUrlListOnlyContainsOneEntryAndIsFolder(
        const QList<QUrl>& urls, std::vector<std::string>& cratePath) const;
    // Puts tracks by id into the list at `listPath` (its first entry names
    // the destination); with `fileSource` they are packed to that drive.
    Q_INVOKABLE void addTracksToList(const QStringList& listPath, const QStringList& ids, bool fileSource, int type);
    // Writes `path` into "/Engine/Deck<deck>/LoadToDeck"; from the prepare
    // list the loading row is recorded unless the deck plays and playing
    // decks are locked.
    void loadToDeck(int deck, const QString& path, bool fromPrepareList);
    // Stores the deck's edited tempo for its track ("Updating track"); not
    // while the track's drive is being ejected. `index` 0 is deck 1.
    void handleTempoChangeToTrackOfDeck(unsigned long index);
    // A track moved into the library gets its tags read (silently) when
    // reimportMetaDataOnTrackMoved is on and they were never read; the
    // moves of one turn of the event loop share one job.
    void onTrackMovedToLibrarian(qint64 universalIdOld, qint64 universalIdNew);
    // The supported file types (with the deck-set types unless locked).
    QStringList getSupportedFileTypes() const { return m_fileTypes; }
    bool isZvx7000CompatibilityEnabled() const;
    // The preferences it was made with (the children follow them too).
    const LibraryPreferences& preferences() const { return *m_preferences; }
    // Where the modified tracks of a drive come from (the track change
    // observer); without one the drive's modified tracks are read.
    using ModifiedTracksSource = std::function<std::set<long long>(const std::shared_ptr<librarian::Device>&)>;
    void setModifiedTracksSource(ModifiedTracksSource source) { m_modifiedTracksSource = std::move(source); }

    int fileSystemType(const QString& path) const;

    // The title of a new history list: a marker that the user did not name
    // it, then the current time in seconds since the epoch.
    static QString generateHistorylistTitle();
    static constexpr const char* kTitleNotEditedMarker = "%%%TITLE_NOT_EDITED%%%";
    // A history list made for the session (by the library access, on its
    // thread), for the browser's list tree; the tree shows none yet.
    void addHistorylistToPlaylistController(qint64 listId, const QString& title, int position);

    // The factory whose track data saveLoadedTrackData() stores.
    void setTrackDataFactory(const ulvo::refptr<ITrackDataFactory>& factory);
    ulvo::refptr<ITrackDataFactory> trackDataFactory() const;
    // Stores every loaded track data; false when the factory is gone.
    bool saveLoadedTrackData();

    // Waits for the queued edits (tests and tools).
    void waitForEdits();
    // Whether edits are queued or running.
    bool hasEdits();

    // The drives view's controller, the job queue and the network file
    // service, where the program has them (set while it starts; none in
    // tools that run without them).
    DevicesController* devicesControllerPtr() const;
    void setDevicesController(DevicesController* controller);
    ulvo::refptr<JobController> jobController() const;
    void setJobController(const ulvo::refptr<JobController>& controller);
    ulvo::refptr<ulvoNfs> nfs() const;
    void setNfs(const ulvo::refptr<ulvoNfs>& nfs);
    // The universal ids of the tracks loaded on the four decks (-1 for an
    // empty deck), from the source the engine's owner sets; all -1 without.
    // Callable from any thread.
    std::array<qint64, 4> loadedTracksUniversalIds() const;
    void setLoadedTracksSource(std::function<std::array<qint64, 4>()> source);
    // Without a source: the slot of deck 1 to 4 (atomic; others are ignored).
    void setLoadedTrackUniversalId(unsigned deck, qint64 universalId);
    // The track browser's and the prepare list's collection controllers.
    LibrarianCollectionController* collectionController() const;
    LibrarianCollectionController* preparelistController() const;
    // The files of the track list's and the prepare list's rows are checked
    // again (a drive came or went).
    void checkShownFilesAgain();
    void setCollectionControllers(
        LibrarianCollectionController* collection, LibrarianCollectionController* preparelist);

    // The device whose libraries the browser shows (empty: none yet).
    QString currentDevicePath() const;
    // Makes `newPath` the current device while `currentPath` still is; the
    // new path is a device of the librarian, or empty for none. True when
    // the new device is now the current one. Callable from any thread;
    // currentDeviceChanged reaches receivers on their own threads.
    bool changeCurrentDevice(const QString& currentPath, const QString& newPath);
    // The drives' hot plugger and the zone player, where there are any.
    std::shared_ptr<ulvoDeviceHotPlugger> hotPlugger() const;
    void setHotPlugger(const std::shared_ptr<ulvoDeviceHotPlugger>& hotPlugger);
    // Asks the device search worker for newly attached devices (searchForNewDevices).
    void searchForDevices();
    // Has the hot plugger look at the drives again now, which reports every
    // attached drive it cannot use that was not reported yet.
    void checkForUnsupportedStorageDevices();
    ZonePlayerInterface* zonePlayerController() const;
    void setZonePlayerController(ZonePlayerInterface* controller);

    // The five analysis actions (analyse unanalysed, selected, re-analyse,
    // stop, stop the track's analysis) not editable, and editable again.
    void disableAnalysis();
    void enableAnalysis();

public slots:
    // Releasing and re-adding a drive (librariancontrollerdevices.cpp). Both
    // run on the controller's thread: a call from another thread waits there.
    // releaseDevice stops the library's uses of the drive and removes its
    // device from the librarian: true when it was removed (or the drive has
    // no library), false with a warning when the librarian kept it.
    // Refused (false, with the warning "Rejecting ejection request, because
    // there is a remote device ejection in progress (started Nms ago).")
    // while the peer ejection gate holds releases back.
    bool releaseDevice(const QString& path);

public:
    // releaseDevice that, when it answers false, sets `refusal` to why, in
    // words for the user (who holds the drive).
    bool releaseDevice(const QString& path, QString& refusal);
    // Stops reading the drive: its device's databases are interrupted. Any
    // thread.
    void stopUsageOfDevice(const QString& path);
    // Networked players' ejections (set while the program starts; none: no
    // release is held back).
    void setPeerEjectionGate(std::shared_ptr<PeerEjectionGate> gate);
    std::shared_ptr<PeerEjectionGate> peerEjectionGate() const { return m_peerEjections; }
    // A peer announced that it ejects its drive `deviceName`: counted by the
    // gate (a known peer, a plain folder name), the peer's drive is no
    // longer read.
    void onPeerDeviceEjected(const QString& peerId, const QString& deviceName, bool knownPeer);
    // Adds the drive's device again when the drive holds a library, and
    // opens that library (false when it does not open).
    bool addDevice(const QString& path);
    // A drive left without being ejected: stored, the jobs on the path's
    // drive (none for an empty path) are asked to abort and the change is
    // signalled with the path.
    void setDeviceEjectedImproperly(bool improperly, const QString& path);
    // The property's write (from QML): names no drive.
    void setDeviceEjectedImproperly(bool improperly) { setDeviceEjectedImproperly(improperly, QString()); }
    bool deviceEjectedImproperly() const;
    // The librarian's devices (their root paths, in its order, empty ones
    // left out) and whether one has exactly this root. isDeviceRegistered
    // runs on the controller's thread like releaseDevice.
    // The devices view's eject button: "Ejecting NAME" releases the drive
    // from the library and unmounts it (the eject dialog follows it through
    // the devices controller's properties). False when no job was queued.
    Q_INVOKABLE bool ejectDevice(const QString& path);
    Q_INVOKABLE QStringList getDeviceList() const;
    Q_INVOKABLE bool isDeviceRegistered(const QString& path);
    // Whether the device of exactly this root has its library open for
    // writing (a fresh drive, one whose library could not be opened and one
    // whose older library is only read have none): only such a drive is
    // damaged by being pulled out. Runs on the controller's thread.
    bool hasLibraryOpenForWriting(const QString& path);
    // Whether anything on the decks, the sampler and drum pads or the zone
    // player is loaded from the drive folder `path` or below it. Any thread.
    bool isAnythingLoadedToTrackDeckFromPath(const QString& path) const;
    bool isAnythingLoadedToClipDeckFromPath(const QString& path) const;
    bool isAnythingLoadedToDrumDeckFromPath(const QString& path) const;
    bool isAnythingLoadedToZonePlayerFromPath(const QString& path) const;
    // Whether `path` lies on the drive at `root`: both non-empty and the path
    // is the root or begins with root + "/" (".../Drive2" is not on ".../Drive").
    static bool isPathSubPathOf(const QString& path, const QString& root);

    // The drives the library may show, as the drive search last reported
    // them: every available drive (the computer's own "/" first, then the
    // removable ones) and the removable (ejectable) drives alone. Callable
    // from any thread.
    QStringList availableDrivePaths() const;
    QStringList ejectableDrivePaths() const;
    // The drives the peers offer ("net://host/share"), each host asked in
    // turn and given at most 1000 ms to list them; empty without a network
    // file service. It waits: call it off the main thread (a list-structure
    // job reads them in its run). Folder names that cannot stand as one path
    // segment are skipped.
    QStringList getNetworkDevicePaths() const;
    static QStringList networkDevicePaths(const ulvo::refptr<ulvoNfs>& service);
    // Drives whose library was reported corrupt (forgotten when the drive
    // goes). Callable from any thread.
    QStringList corruptDrivePaths() const;
    void addCorruptDrivePath(const QString& path);
    // A drive's display name: for a "net://host/Drive/..." path the shared
    // folder's name (Drive); else the hot plugger's name (its label, else its
    // folder's name); else its folder's name, or the computer's host name
    // for "/".
    Q_INVOKABLE QString deviceName(const QString& path) const;
    // The shared folder's name of a "net://host/Drive/..." path (any thread).
    static QString networkDeviceName(const QString& path);
    // Facts of the drive that holds `path`, from the hot plugger (0, false
    // and the 64-bit limit without one or for an unknown drive).
    bool isMainDevice(const QString& path) const;
    bool isEjectable(const QString& path) const;
    // A "net:" path asks its peer through the network file service and
    // waits at most 1000 ms: read-only when the path is missing or not
    // writable, and (with the warning "No info received while checking read
    // only state of") when no answer came.
    bool isReadOnly(const QString& path) const;
    ulvoDeviceHotPlugger::DeviceType deviceType(const QString& path) const;
    std::int64_t fileSizeLimit(const QString& path) const;
    // Whether the older controller can read the drive: its file system is
    // FAT32; false without a hot plugger.
    bool isDeviceZVX7000Compatible(const QString& path) const;

    // The search columns (librariancontrollersearch.cpp). The roles chosen
    // (role numbers, in order, repeats kept), as the librarian's columns: all
    // 35 roles while "SearchAll" is on; a role without a column gives column 0.
    QList<int> searchConstraintRoles() const { return m_searchConstraintRoles; }
    std::vector<librarian::ETrackColumn> createLibrarianSearchRoles() const;
    void updateLibrarianSearchRoles();
    // Reads the stored roles ("SearchRestraintRoles": big-endian 32-bit
    // roles, no header); none keeps the defaults. The columns are given to
    // the librarian either way.
    void restoreSearchConstraintRoles();
    void storeSearchConstraintRoles() const;
    // Acts on a change of "SearchAll": new columns and a new search.
    void onSearchAllChanged();

public slots:
    // Role names; a name that is no role searches column 0.
    void setSearchConstraint(const QStringList& roles);
    void changeSearchConstraint(const QString& role, bool search);
    QStringList searchConstraintRolesList() const;

signals:
    // A record edit was stored (`stored` false: the track or record was not found).
    void metaDataUpdated(qint64 universalId, int role, bool stored);
    // A tag edit was written (`written` false: the file could not be written).
    void fileMetaDataUpdated(const QString& path, int field, bool written);
    void tracksMetadataReimportRequested(const QVector<int64_t>& universalIds, bool flag);
    void currentDeviceChanged(const QString& previousPath, const QString& currentPath);
    void deviceEjectedImproperlyChanged(const QString& path);
    void abstractCollectionControllerChanged();
    void collectionControllerChanged();
    void preparelistControllerChanged();
    void fileBrowserControllerChanged();
    void playlistsControllerChanged();
    void iTunesPlaylistsControllerChanged();
    void cratesControllerChanged();
    void iTunesControllerChanged();
    void seratoControllerChanged();
    void traktorControllerChanged();
    void rekordBoxControllerChanged();
    void seratoCratesControllerChanged();
    void traktorNmlControllerChanged();
    void rekordBoxXmlControllerChanged();
    void historylistsControllerChanged();
    void zoneOutControllerChanged();
    void devicesControllerChanged();
    void filterBoxControllerChanged();
    void packingControllerChanged();
    void rekordBoxImportJobControllerChanged();
    void jobControllerChanged();
    void zvx7000ControllerChanged();
    void isCleanupDatabasesInProgressChanged();
    void isDeviceChangingChanged();
    void sourceViewIndexChanged();
    // A device search ended (after the devices controller was told).
    void deviceSearchFinished();
    // Asks the drive search worker for a search (queued to its thread).
    void searchForNewDevices();
    void reimportMetaDataOnTrackMovedChanged(bool reimportMetaDataOnTrackMoved);
    // The interface's further signals. unsupportedStorageDeviceDetected
    // comes from the hot plugger; the drive warnings, the clean-up failure
    // and the corruption report from the slots below; nothing emits the
    // import, adding and reset signals yet.
    void importTracksToDatabase(QVector<int64_t> ids, LibrarianCollectionControllerPtr collectionController,
        ListsControllerPtr playlistsController);
    void addTracksToDatabase(QList<QUrl> trackList, QStringList supportedFileTypes,
        LibrarianCollectionControllerPtr collectionController, ListsControllerPtr cratesController);
    void stopTracksAdding();
    void updateTrack(QString pathToFile, double bpm);
    void resetPlayedTracks();
    void stopResetingTracks();
    void databaseWorkerGetAllTracks(bool isInFilebrowserView);
    void databaseWorkerGetAllTracksWithSorting(librarian::TrackOrdering sorting, bool isInFilebrowserView);
    void readMetaData(int64_t universalIdOfChangedTrack);
    void deviceCanNotBeEjected(QString name);
    void unsupportedStorageDeviceDetected(QString name);
    void zvx7000DeviceIssueDetected(QString names);
    void failureWhileOptimizingDatabases();
    void corruptedDevicePathChanged(QString devicePath, QString deviceName);

public slots:
    // --- network drives, storage checks and database upkeep
    // (librariancontrollernetwork.cpp) ---
    // A local drive withdrawn from, kept from and offered again to peers
    // through the network file service; "net:" paths and a missing service
    // do nothing.
    void removeDeviceFromNfs(const QString& pathToDevice);
    void blockDeviceForNfs(const QString& pathToDevice);
    void allowDeviceForNfs(const QString& pathToDevice);
    // A new list of the peers' drives: when its host paths differ from the
    // last ones (order counts), they and the host directories are kept and
    // the list trees rebuilt (onDevicesChanged).
    void onNetworkDevicesUpdateFinished(const NfsDeviceInformation& deviceInformation);
    void onNetworkDeviceRootContentChanged() { }
    // With the older controller's compatibility on: the attached drives that
    // are not FAT32, their names joined by ", " in zvx7000DeviceIssueDetected
    // (nothing when there are none). The skin calls it once it is loaded.
    void checkForIncompatibleStorageDevices();
    // The interface listens: the corrupt drives reported so far reach it
    // (corruptedDevicePathChanged), each once, and every later report at once.
    void startCorruptedDatabaseNotifications();
    // Optimises every library database in parallel on the save pool.
    void cleanupDatabases();
    void onCleanupDatabasesInParallelFinished(bool wasSuccessful);

public:
    // The librarian found a device's database corrupt (any thread; the work
    // runs on the controller's thread): "Device's database is corrupted"
    // with its path, the drive is left out of device searches and the
    // interface is told (at once once it listens, else when it starts to).
    Q_INVOKABLE void onDatabaseCorruption(LibrarianDevicePointer device);
    // The devices view marks the drive and the interface hears of it.
    void onCorruptedDevicePath(const QString& path);
    // A peer's drive went away; nothing to do here.
    void notifyNetworkDeviceUnavailable(const ulvoNfsDirectory& directory) { (void)directory; }
    // The peers' host paths and directories of the last update.
    QStringList knownHostPaths() const;
    // The library broadcasts (null: none).
    ulvo::refptr<BroadcastController> broadcastController() const;
    void setBroadcastController(const ulvo::refptr<BroadcastController>& controller);
    // The observer of the library's track changes (the full constructor's).
    std::shared_ptr<LibrarianControllerTrackChangeObserver> trackChangeObserver() const
    {
        return m_trackChangeObserver;
    }

public slots:
    // Imports tracks of another library ("Import tracks", one at a time);
    // list type 4 re-reads the crates tree, 1 the playlists tree. A
    // playlist takes them at `position` (-1: at its end).
    void importTracks(const QVector<int64_t>& universalIdsOfTracks, const std::vector<std::string>& listPath,
        int listType, const QString& devicePathOfList, int position = -1);
    // "Sync modified tracks of %1" for "SyncModifiedTracksDevice"; the action
    // is reset when the job is done, or at once when none could start.
    void syncModifiedTracks();
    // Emits reimportMetaDataOnTrackMovedChanged only when the value changes.
    void setReimportMetaDataOnTrackMoved(bool reimportMetaDataOnTrackMoved);
    // The drives changed: the drive paths are read again.
    void onDevicesChanged();
    // The device model drops gone drives and takes new ones; when that
    // changed its local drives the device lists are rebuilt.
    void handleDeviceChange();
    void updateDeviceModel() { handleDeviceChange(); }

private slots:
    void onSearchForNewDevicesFinished(const std::vector<std::shared_ptr<librarian::Device>>& newDevices);
    void onCratesModelUpdated();
    void onPlaylistsModelUpdated();
    void onHistorylistsModelUpdated();
    // A drive's Rekordbox import ended: on embedded configurations the crates
    // tree goes back to its root when that drive is the current one.
    void onRekordBoxImportFinished(const QString& drivePath);

private:
    // The dispatch of stateChanged (librariancontrolleractions.cpp).
    bool handleExclusiveProperty(Property* property);
    void handleDeckProperty(Property* property);
    void onSupportedFileTypesChanged();
    void onIntegrationPreferencesChanged(Property* property);
    void onImportSelectedTracks();
    void onResetPlayedTracks();
    void onAddToPrepareArea();
    void onImportKeysChanged();
    void saveDeckSet(unsigned deck, bool drumDeck);
    void updateLoadedTrack(unsigned deck);
    void onLoadToDeck(unsigned deck);
    void resetAction(const ulvo::refptr<Property>& property);
    // Takes this controller off every observed property and the librarian.
    void detachObservers();
    // Adding (librariancontrolleradding.cpp).
    // Whether a top-level crate name is taken: asks the crates tree, else
    // the library's top-level crates read once.
    std::function<bool(const QString&)> takenCrateNames() const;
    // Enqueues with the job controller; false (job dropped) when it is gone.
    bool enqueue(
        std::unique_ptr<ThreadWeaver::JobInterface> job, const QString& title, const char* icon, bool interruptable);
    // Enqueues and calls `end` on this thread once the job has left the
    // queue, whether it ran or was taken out unrun (cancelled, ejected).
    // False (job dropped, `end` not called) when it cannot be queued here.
    [[nodiscard]] bool enqueueWithEnd(std::unique_ptr<ThreadWeaver::JobInterface> job, const QString& title,
        const char* icon, bool interruptable, std::function<void()> end);
    // Writes one tag field and tells it (fileMetaDataUpdated); on the edit thread.
    void writeTagOnEditThread(const QString& path, int field, const QVariant& value);
    MetaDataWriter::Outcome writeTagNow(const QString& path, int field, const QVariant& value) const;
    // A kept edit's write; one without a value takes the library's. A file
    // on a drive that is being ejected, or gone with its drive, or whose
    // drive's library is not open yet stays kept ("in use").
    DeferredTagWrites::Outcome writeKeptTag(const QString& path, int field, QVariant value) const;
    DeferredTagWrites::Outcome writeKeptTagNow(const QString& path, int field, QVariant value) const;
    // Whether the drive at `root` is there: the hot plugger lists it (without
    // one: its folder is there).
    bool isDriveAttached(const QString& root) const;
    // The record edit, then (once stored) the tag: at once, or kept while
    // the file is in use.
    void updateRecordThenTag(qint64 universalId, int role, const QVariant& value, const QString& path, int field,
        const QVariant& tagValue, bool whenFree);
    void keepTagUntilFree(const QString& path, int field, const QVariant& value);
    // One try on the edit thread, within the tries left.
    void startDeferredTagWrite();
    // On the edit thread; `last`: the controller ends, nothing is tried again.
    void writeDeferredTagsOnEditThread(bool last);
    // Enqueues a "Metadata update" job whose end is told to `reply` (its
    // success); false when there is no job to run it (then nothing is done).
    bool enqueueMetaDataUpdate(const std::variant<QString, long long>& target, int field, const QVariant& value,
        std::function<void(bool)> reply);
    void registerProperties(const LibrarianControllerSetup& setup);
    void registerDeckProperties();
    void createChildren(const LibrarianControllerSetup& setup);
    // Watches the computer's library for tracks other processes add.
    void watchOutsideChanges(const std::shared_ptr<librarian::Librarian>& librarian);
    void createListsController(LibrarianChildren* children);
    // After a device change (librariancontrollerbrowser.cpp): the list trees
    // read their structure again (crates, playlists, history lists, Serato
    // crates, Traktor NML, Rekordbox XML) and the analysis queue drops the
    // tracks that are gone.
    void reReadListStructuresAndAnalysisQueue();
    // On KS05, Tessaro and ULVODJ the crates tree goes back to its root.
    void selectCratesRootOnDeviceRelease();
    void startDeviceSearch();
    void updatePaths();
    QString currentCollectionText() const;

    std::weak_ptr<librarian::Librarian> _librarian;
    ulvo::weakptr<ITrackDataFactory> _trackDataFactory;
    std::shared_ptr<BrowserJobs> m_browserJobs;
    // The handles of the metadata updates not done yet (controller's thread).
    std::vector<QSharedPointer<JobEndBeacon>> m_metaDataJobs;
    // Handles of queued jobs whose end resets a control (enqueueWithEnd).
    std::vector<QSharedPointer<JobEndBeacon>> m_endingJobs;
    QThreadPool _editThread;
    static constexpr int kDeferredTagRetries = 40;
    static constexpr int kDeferredTagRetryMs = 250;
    DeferredTagWrites m_deferredTags { [this](const QString& path, int field, const QVariant& value) {
        return writeKeptTag(path, field, value);
    } };
    std::atomic<int> m_deferredTagRetriesLeft { 0 };
    // The services above; made by the first setter.
    struct Services;
    std::shared_ptr<Services> _services;
    Services& services();
    mutable QMutex _currentDeviceLock;
    QString _currentDevicePath;
    std::atomic<bool> _deviceEjectedImproperly { false };
    mutable QMutex m_corruptLock;
    QStringList m_corruptDrivePaths;
    bool m_changingDevices = false;
    // Clean-up runs not ended yet, and the flag they hold on.
    int m_cleanupRuns = 0;
    bool m_cleanupInProgress = false;
    // Corruption reports (controller's thread): whether the interface
    // listens, and the drives reported before it did, each once.
    bool m_corruptionNotificationsStarted = false;
    QStringList m_pendingCorruptPaths;
    // The last network-device update (under its lock).
    mutable QMutex m_networkInfoLock;
    QStringList m_knownHostPaths;
    NfsDeviceInformation::HostDirectories m_hostDirectories;
    NfsDeviceInformation::HostDirectories m_driveDirectories;
    std::shared_ptr<RemoteLibrarianObserver> m_remoteObserver;
    // Keeps the observer alive too; the librarian holds it weakly.
    std::shared_ptr<RemoteLibrarianNotifier> m_remoteNotifier;
    // Tracks other processes add to the computer's library (main thread;
    // deleted later there, by prepareExit or at the latest the destructor).
    QPointer<OutsideChangeWatcher> m_outsideChanges;
    std::shared_ptr<PeerEjectionGate> m_peerEjections;

    // --- the browser (full constructor only) ---
    unsigned m_numberOfDecks = 0;
    const std::shared_ptr<std::atomic<bool>> m_closing = std::make_shared<std::atomic<bool>>(false);
    int m_sourceViewIndex = 0;
    std::atomic<bool> m_reimportMetaDataOnTrackMoved { false };
    ulvo::weakptr<JobController> m_jobController;
    LibrarianChild m_analysis;
    LibrarianChild m_packing;
    LibrarianChild m_collection;
    LibrarianChild m_preparelist;
    LibrarianChild m_crates;
    ulvo::refptr<SearchController> m_search;
    LibrarianChild m_fileBrowser;
    LibrarianChild m_playlists;
    LibrarianChild m_historylists;
    LibrarianChild m_iTunesPlaylists;
    LibrarianChild m_iTunes;
    LibrarianChild m_seratoCrates;
    LibrarianChild m_serato;
    LibrarianChild m_traktorNml;
    LibrarianChild m_traktor;
    LibrarianChild m_rekordBoxXml;
    LibrarianChild m_rekordBox;
    LibrarianChild m_rekordBoxImport;
    LibrarianChild m_devices;
    LibrarianChild m_zonePlayer;
    LibrarianChild m_filterBox;
    LibrarianChild m_zvx7000;
    std::shared_ptr<const LibraryPreferences> m_preferences;
    // Own and fetched properties (the library node's property set).
    std::vector<ulvo::refptr<Property>> m_integrationPreferences;
    bool m_integrate[4] = { false, false, false, false };
    ulvo::refptr<Property> m_collections;
    ulvo::refptr<Property> m_addToPrepareArea;
    ulvo::refptr<Property> m_lockPlayingDeck;
    ulvo::refptr<Property> m_libraryPath;
    ulvo::refptr<Property> m_stopTrackAnalysis;
    ulvo::refptr<Property> m_analyzeUnanalyzed;
    ulvo::refptr<Property> m_analyzeSelectedTracks;
    ulvo::refptr<Property> m_reAnalyzeSelectedTracks;
    ulvo::refptr<Property> m_stopAnalysis;
    ulvo::refptr<Property> m_importKeys;
    ulvo::refptr<Property> m_focusArea;
    ulvo::refptr<Property> m_resetPlayedTracks;
    ulvo::refptr<Property> m_importSelectedTracks;
    ulvo::refptr<Property> m_supportedFileTypes;
    ulvo::refptr<Property> m_librarianFileTypes;
    ulvo::refptr<Property> m_searchAll;
    QList<int> m_searchConstraintRoles = kDefaultSearchConstraintRoles;
    bool m_lastSearchAll = false;
    ulvo::refptr<Property::Filter> m_collectionsFilter;
    ulvo::refptr<Property> m_searchAction;
    ulvo::refptr<Property> m_syncModifiedTracks;
    ulvo::refptr<Property> m_syncModifiedTracksDevice;
    ulvo::refptr<Property> m_autoAnalysis;
    ulvo::refptr<Property> m_addTrackToAnalysisQueue;
    std::vector<ulvo::refptr<Property>> m_loadToDeck;
    std::vector<ulvo::refptr<Property>> m_addAndLoad;
    std::vector<ulvo::refptr<Property>> m_trackTempo;
    std::vector<ulvo::refptr<Property>> m_trackName;
    std::vector<ulvo::refptr<Property>> m_songLoading;
    std::vector<ulvo::refptr<Property>> m_drumPadSamples;
    std::vector<ulvo::refptr<Property>> m_samplerPadSamples;
    std::vector<ulvo::refptr<Property>> m_drumSave;
    std::vector<ulvo::refptr<Property>> m_drumFileName;
    std::vector<ulvo::refptr<Property>> m_samplerSave;
    std::vector<ulvo::refptr<Property>> m_samplerFileName;
    std::array<std::atomic<qint64>, 4> m_loadedTracks {};
    QStringList m_fileTypes;
    bool m_importKeysOn = false;
    bool m_exitPrepared = false;
    bool m_observersDetached = false;
    ModifiedTracksSource m_modifiedTracksSource;
    // Registered with the librarian (full constructor only); let go when
    // the observers are taken off.
    std::shared_ptr<LibrarianControllerTrackChangeObserver> m_trackChangeObserver;
    std::shared_ptr<LibrarianDeviceChangeObserver> m_deviceChangeObserver;
    // Paths of the devices this controller is announcing as removed itself.
    mutable QMutex m_ownRemovalsLock;
    QStringList m_ownRemovals;
    // Tells the librarian's device observers that this controller removed
    // the device.
    void announceOwnRemoval(librarian::Librarian& librarian, const std::shared_ptr<librarian::Device>& device);
    // Tracks moved into the library since the last turn of the event loop,
    // read again together by reimportMovedTracks.
    QVector<int64_t> m_movedTracksPending;
    void reimportMovedTracks();
    std::unique_ptr<DeviceSearchWorker> m_deviceSearchWorker;
    QThread m_deviceSearchThread;

public:
    // An import request for the files with the configured folders and the
    // supported file types, as every import of this controller makes it.
    AddTracksRequest makeAddRequest(const QList<QUrl>& urls) const;
    // The per-deck property lists, for the interface's tests and tools.
    const std::vector<ulvo::refptr<Property>>& loadToDeckProperties() const { return m_loadToDeck; }
    const std::vector<ulvo::refptr<Property>>& drumPadSampleProperties() const { return m_drumPadSamples; }
    const std::vector<ulvo::refptr<Property>>& samplerPadSampleProperties() const { return m_samplerPadSamples; }
    const std::vector<ulvo::refptr<Property>>& trackNameProperties() const { return m_trackName; }
};
