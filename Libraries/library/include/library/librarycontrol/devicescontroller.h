#pragma once
// The state node behind the interface's drive list
// ("/Client/Librarian/DevicesController"): it owns the device list model,
// publishes the listed drives ("Devices", "DeviceSlots"), the recording
// targets ("RecordingDevices": "NO DEVICE" and the writable local drives),
// the current device with its name, type, network path and artwork, and
// whether USB or SD media are attached. It switches the current device
// through a job ("Device Switch"), ejects drives ("Eject"), upgrades the
// libraries of found drives, checks their tracks for the older controller
// and writes the update feed onto them. The jobs come from the floors above
// through JobMakers. Everything runs on the controller's (main) thread
// unless said otherwise.

#include "library/librarycontrol/devicelists.h"
#include "library/librarycontrol/devicemodel.h"
#include "library/libraryaccess/listsmodel.h"

#include "jobs/framework/jobcontroller.h"

#include "state/statemap.h"
#include "state/statenode.h"

#include "ulvo/refcounted.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QObject>
#include <QSharedPointer>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>
#include <mutex>

namespace librarian
{
class DatabaseMigrationProgressObserverInterface;
class Device;
class Librarian;
} // namespace librarian
namespace ThreadWeaver
{
class JobInterface;
} // namespace ThreadWeaver
class AbstractCollectionModel;
class DriveEjection;
class JobEndBeacon;
class QTimer;
class LibrarianController;
class ulvoNfs;
class StateMap;
class ZonePlayerInterface;

class DevicesController : public QObject, public StateNode
{
    Q_OBJECT
    Q_PROPERTY(DeviceModel* deviceModel READ deviceModelPtr NOTIFY deviceModelChanged)
    Q_PROPERTY(bool isMigrating READ isMigrating NOTIFY isMigratingChanged)
    Q_PROPERTY(QStringList migratingDrives READ migratingDrives NOTIFY migratingDrivesChanged)
    // The drives whose library could not be opened (their paths): listed
    // with no library until they are found anew.
    Q_PROPERTY(QStringList unopenedDrives READ unopenedDrives NOTIFY unopenedDrivesChanged)
    // The current drive's part of each list tree, the file browser and the
    // prepare list.
    Q_PROPERTY(QModelIndex selectedDeviceCratesRootModelIndex READ getSelectedDeviceCratesRootModelIndex NOTIFY
            selectedDeviceCratesRootModelIndexChanged)
    Q_PROPERTY(
        ListsModel* selectedDeviceCratesModel READ getSelectedDeviceCratesModel NOTIFY selectedDeviceCratesModelChanged)
    Q_PROPERTY(QModelIndex selectedDevicePlaylistsRootModelIndex READ getSelectedDevicePlaylistsRootModelIndex NOTIFY
            selectedDevicePlaylistsRootModelIndexChanged)
    Q_PROPERTY(ListsModel* selectedDevicePlaylistsModel READ getSelectedDevicePlaylistsModel NOTIFY
            selectedDevicePlaylistsModelChanged)
    Q_PROPERTY(QModelIndex selectedDeviceHistorylistsRootModelIndex READ getSelectedDeviceHistorylistsRootModelIndex
            NOTIFY selectedDeviceHistorylistsRootModelIndexChanged)
    Q_PROPERTY(ListsModel* selectedDeviceHistorylistsModel READ getSelectedDeviceHistorylistsModel NOTIFY
            selectedDeviceHistorylistsModelChanged)
    Q_PROPERTY(QModelIndex selectedDeviceFilesRootModelIndex READ getSelectedDeviceFilesRootModelIndex NOTIFY
            selectedDeviceFilesRootModelIndexChanged)
    Q_PROPERTY(QAbstractItemModel* selectedDeviceFilesModel READ getSelectedDeviceFilesModel NOTIFY
            selectedDeviceFilesModelChanged)
    Q_PROPERTY(QModelIndex selectedDevicePreparelistRootModelIndex READ getSelectedDevicePreparelistRootModelIndex
            NOTIFY selectedDevicePreparelistRootModelIndexChanged)
    Q_PROPERTY(QAbstractItemModel* selectedDevicePreparelistModel READ getSelectedDevicePreparelistModel NOTIFY
            selectedDevicePreparelistModelChanged)

public:
    // isDeviceBlocked bits.
    enum Blocker : int {
        kLoadedOnDeck = 1, // a deck or the zone player has something from the drive
        kUsedByJob = 2, // a job uses the drive, or every drive
        kAnalysed = 4, // a track of the drive waits for analysis or is analysed
        kRecordedTo = 8, // the recorder records to the drive
    };
    // The same bits under the names the interface reads.
    enum EjectionBlocker {
        NOT_BLOCKED = 0,
        BLOCKED_BY_LOADED = kLoadedOnDeck,
        BLOCKED_BY_RUNNING_JOBS = kUsedByJob,
        BLOCKED_BY_ANALYZATION = kAnalysed,
        BLOCKED_BY_RECORDING = kRecordedTo,
    };
    Q_ENUM(EjectionBlocker)
    // What the blocker test looks at; each is optional.
    struct BlockerSources {
        StateMap* stateMap = nullptr; // decks and recorder properties
        unsigned numberOfDecks = 0;
        ulvo::refptr<JobController> jobController;
        QPointer<ZonePlayerInterface> zonePlayer;
        // Whether a track of the drive at the root waits for or is in analysis.
        std::function<bool(const QString& root)> analysisUsesDrive;
        // The folder the recorder writes to.
        std::function<QString()> recordingDestination;
    };

    // The job that brings a found drive's library up to date (its migration
    // and its history list for the session), made by the library jobs.
    using DatabaseUpgradeJobMaker = std::function<ThreadWeaver::JobInterface*(
        const std::shared_ptr<librarian::Device>& device, const QString& displayName)>;

    // The jobs the controller starts, made one floor up; a missing one
    // leaves its operation out.
    struct JobMakers {
        // The switch of the browser from `from` to `to` (empty: the
        // computer's library).
        std::function<ThreadWeaver::JobInterface*(const QString& from, const QString& to)> switchDevice;
        // The ejection of the drive; the job also implements DriveEjection.
        std::function<QSharedPointer<ThreadWeaver::JobInterface>(
            const QString& drivePath, bool fromExternalRequest, bool wasCurrentDevice)>
            ejectDrive;
        // The older controller's compatibility check of a device's tracks.
        std::function<ThreadWeaver::JobInterface*(const std::shared_ptr<librarian::Device>& device)> compatibilityCheck;
        // The history list of the session on a drive that became current.
        std::function<ThreadWeaver::JobInterface*(const std::shared_ptr<librarian::Device>& device)> historyList;
    };

    // Entry 0 of "RecordingDevices": record nowhere.
    static constexpr const char* kDevicePathNone = "NO DEVICE";
    static constexpr const char* kDeviceArtworkFileName = "logo.png";
    static constexpr const char* kDeviceVersionFileName = "version";
    static constexpr int kMsBeforeDeviceAutoSelectionOnStartup = 3000;
    static constexpr unsigned kWeightMigrationJob = 99;
    static constexpr unsigned kWeightCreateHistorylistJob = 1;
    // The artwork read from a drive is bounded: bytes and pixels per side.
    static constexpr qint64 kMaxArtworkBytes = 4 * 1024 * 1024;
    static constexpr int kMaxArtworkSide = 4096;
    // How long a system unmount request waits for the ejection it started.
    static constexpr int kMsEjectionVoteLimit = 5000;

    // A detached node (tools and tests that need no devices view).
    explicit DevicesController(QObject* parent = nullptr);
    // The node "DevicesController" under `parentNode`.
    DevicesController(StateNode* parentNode, StateMap* map, LibrarianController* librarianController,
        std::shared_ptr<librarian::Librarian> librarian, const ulvo::weakptr<JobController>& jobController,
        const ulvo::refptr<ulvoNfs>& nfs, QObject* parent = nullptr);
    ~DevicesController() override;

    void stateChanged(Property* property) override;

    void setJobMakers(JobMakers makers);
    // The device's path: whether it holds a foreign export to import, and
    // the request of that import (the foreign libraries sit above).
    struct ForeignImport {
        std::function<bool(const QString& drivePath)> hasExport;
        std::function<void(const QString& drivePath)> request;
    };
    void setForeignImport(ForeignImport import);

    // The view and track collection types of the devices view's selection.
    int getViewType() const { return m_viewType; }
    int getTrackCollectionType() const { return m_trackCollectionType; }
    // The librarian controller's current device (empty when none).
    Q_INVOKABLE QString getCurrentDevicePath() const;
    Q_INVOKABLE bool hasCurrentDevice() const { return !getCurrentDevicePath().isEmpty(); }
    // The librarian's device at the current path; null for the computer's
    // library or a path no row lists.
    std::shared_ptr<librarian::Device> getCurrentDevice() const;
    // The current path's entry in "Devices"; -1 when empty or not listed.
    Q_INVOKABLE int getCurrentDeviceIndex() const;
    bool isCurrentDeviceAvailable() const;
    Q_INVOKABLE int numberOfDevices() const;
    Q_INVOKABLE bool isDeviceMountable(const QString& path) const;
    Q_INVOKABLE bool isDeviceMigrated(const QString& path) const;
    // Lists the devices, then sets "HasUsbDeviceConnected" and
    // "HasSDCardConnected" from the rows' types.
    void updateIsMediaConnected();
    bool isMediaConnected() const { return m_isMediaConnected; }
    // Makes `path` current through a "Device Switch" job; an empty path is
    // the computer's library. A drive not both mountable and migrated is
    // refused, the current one only offers its profile again.
    Q_INVOKABLE void changeCurrentDevice(const QString& path);
    // The current device left the list: the computer's library becomes
    // current and "/GUI/SelectDatabaseSource" is switched on.
    void updateCurrentDeviceIfNotSet();
    void updateCurrentDeviceName();
    void updateCurrentDeviceName(const QString& path);
    void updateCurrentDeviceArtwork();
    // Writes "/GUI/AutoUpdate/UpdatesXML" to the rows first..last that are
    // not network drives.
    void writeUpdatesXMLToDevices(int first, int last);
    // The version file of the drive replaced by `bytes` (temporary file and
    // rename); true only when every byte was committed.
    static bool writeUpdatesXMLToDevice(const QByteArray& bytes, const QString& drivePath);
    // "<drive>/Korvel Library/version".
    static QString versionFilePath(const QString& drivePath);
    // The start-up selection: after 3000 ms the only listed drive becomes
    // current when "/Configuration/AutoSelectSingleSource" is on.
    Q_INVOKABLE void autoSelectDevice();
    bool autoSelectionDone() const { return m_autoSelectionDone; }
    // Queues the older controller's check of the device's unchecked tracks
    // when the Zvx7000Compatibility preference and
    // "/Configuration/ZVX7000Support" are on.
    void startZvxCompatiblityJob(const QString& devicePath);
    void onZvx7000CompatilitiyChanged();

    void setDatabaseUpgradeJobMaker(DatabaseUpgradeJobMaker maker);
    // Queues, for each drive found by a drive search, the upgrade of its
    // library titled "Upgrading database of NAME". Nothing without a job
    // controller or a job maker.
    void onNewDevicesFound(const std::vector<std::shared_ptr<librarian::Device>>& devices);
    // The titles of the upgrades queued so far.
    QStringList queuedUpgradeTitles() const;

    // Whether the path is a drive being ejected or lies below one ("/"
    // boundary, case-sensitive). Any thread.
    Q_INVOKABLE bool isDeviceBeingEjected(const QString& path) const;
    // Marks the drive at `drivePath` (any path on it) while its ejection runs;
    // the recording devices are listed again. Any thread.
    void setDeviceBeingEjected(const QString& drivePath, bool beingEjected);
    // How "CancelEjection" aborts the running ejection job when this
    // controller did not start it; empty when none runs. Set and cleared by
    // the job; called under the controller's lock.
    void setEjectionAbort(std::function<void()> abort);

    void setBlockerSources(BlockerSources sources);
    // The uses of the drive of `path` as Blocker bits; 0 when nothing uses it.
    // Any thread.
    Q_INVOKABLE int isDeviceBlocked(const QString& path) const;

    // The drives' list model (a child of this controller).
    DeviceModel* deviceModel() const { return m_deviceModel; }
    // The computer's own drives whose library is migrated, a view of the
    // drives' list (what the file transfer shares with the peers).
    std::shared_ptr<QAbstractItemModel> localMigratedDeviceModel() const { return m_localMigratedDeviceModel; }
    // The device model's index of the drive `path`; invalid without a row.
    QModelIndex getDeviceModelIndexByPath(const QString& path) const;
    // The drive's library was reported corrupt: marked in the device model.
    void deviceIsCorrupted(const QString& path);
    // Shows the migration progress of the librarian's libraries in the
    // device model for as long as this controller lives.
    void watchMigrations(librarian::Librarian& librarian);

    // The device model drops vanished local drives and takes new ones with
    // the librarian controller's facts of them; true when local drives were
    // removed or inserted.
    bool updateDeviceModel();
    // "NO DEVICE" followed by the model's writable local drives, in row
    // order, leaving out those whose root (getRootFromPath) is in
    // `ejectingRoots`.
    static QStringList recordingTargets(const DeviceModel& model, const QSet<QString>& ejectingRoots = {});
    // "Devices": the path of every listed device, the current one selected.
    void updateDevicesList();
    // Lists the recording targets in "RecordingDevices" (not the drives being
    // ejected), keeping the chosen one while it is still listed (else entry
    // 0); written only when the list or the choice changes. Run by
    // updateDeviceModel and when a drive's ejection starts or ends.
    void updateRecordingDevices();
    // Whether the drive listed at `path` can be ejected; false when it is
    // not listed.
    Q_INVOKABLE bool isDeviceEjectable(const QString& path) const;
    // Has the update checker read the update feed kept on the drive at
    // `devicePath` (the "version" file of its library folder); nothing for
    // an empty path or without the checker's property.
    Q_INVOKABLE void checkDeviceForFirmwareUpdate(const QString& devicePath);

    // The libraries being migrated: a listed local drive whose migration
    // starts is marked until it ends, fails or the drive goes. Any thread
    // (the work runs on the controller's thread).
    void deviceAboutToMigrate(const QString& path);
    void deviceMigrated(const QString& path);
    void deviceMigrationFailed(const QString& path);
    void removeDeviceFromMigratingDevices(const QString& path);
    bool isMigrating() const { return !m_migratingDrives.isEmpty(); }
    // The names of the drives being migrated, in the order of their paths.
    QStringList migratingDrives() const { return m_migratingDrives.values(); }
    // Whether the library of the drive at `path` is being migrated (written).
    bool isDriveMigrating(const QString& path) const { return m_migratingDrives.contains(path); }
    QStringList unopenedDrives() const { return m_unopenedDrives; }

    DeviceModel* deviceModelPtr() const { return m_deviceModel; }

    // The list trees, file browser and prepare list of the program; the
    // models are taken at once (initializeModels) and looked up again when gone.
    void setDeviceLists(std::shared_ptr<DeviceLists> lists);
    QModelIndex getSelectedDeviceCratesRootModelIndex() const { return m_cratesRoot; }
    ListsModel* getSelectedDeviceCratesModel() const { return m_selectedCrates.lock().get(); }
    QModelIndex getSelectedDevicePlaylistsRootModelIndex() const { return m_playlistsRoot; }
    ListsModel* getSelectedDevicePlaylistsModel() const { return m_selectedPlaylists.lock().get(); }
    QModelIndex getSelectedDeviceHistorylistsRootModelIndex() const { return m_historylistsRoot; }
    ListsModel* getSelectedDeviceHistorylistsModel() const { return m_selectedHistorylists.lock().get(); }
    QModelIndex getSelectedDeviceFilesRootModelIndex() const { return m_filesRoot; }
    QAbstractItemModel* getSelectedDeviceFilesModel() const { return m_selectedFiles.data(); }
    QModelIndex getSelectedDevicePreparelistRootModelIndex() const { return m_preparelistRoot; }
    QAbstractItemModel* getSelectedDevicePreparelistModel() const;

public slots:
    // The trees' shared models (null without the tree) and the top item of
    // the drive `devicePath` in each (read from the taken model only).
    ListsModel* crateModel();
    ListsModel* playlistModel();
    ListsModel* historyListModel();
    ListsModel* seratoCrateModel();
    ListsModel* traktorNmlModel();
    ListsModel* rekordBoxXmlModel();
    QModelIndex crateModelRootModelIndex(const QString& devicePath) const;
    QModelIndex playlistModelRootModelIndex(const QString& devicePath) const;
    QModelIndex historylistModelRootModelIndex(const QString& devicePath) const;
    QModelIndex seratoCrateModelRootModelIndex(const QString& devicePath) const;
    QModelIndex traktorNmlModelRootModelIndex(const QString& devicePath) const;
    QModelIndex rekordBoxXmlModelRootModelIndex(const QString& devicePath) const;
    // A click on a list: handed to the tree of its kind, which opens the
    // source view after `sourceViewIndex` (8 bits: 255 opens 0).
    void select(int sourceViewIndex, const QVariant& modelIndexAsVariant);
    bool isDeviceRoot(const QVariant& modelIndexAsVariant) const;
    bool isPlaylistDeviceRoot(const QVariant& modelIndexAsVariant) const;
    bool isFileSystemTypeEmbbededCompatible(int fileSystemType) const;
    bool isModelType(const QVariant& modelIndexAsVariant, int listModelSubType) const;
    // The current drive's part of each, after a switch or a tree's update.
    void onCratesModelUpdated();
    void onPlaylistsModelUpdated();
    void onHistorylistsModelUpdated();
    void updateFileSystemModel();
    void updatePrepareListModel();

    void checkCurrentDeviceIsReadOnly();
    void onNetworkDrivesChanged();
    void checkCurrentDeviceForFirmwareUpdate();
    void checkAllDevicesForFirmwareUpdate();
    // Ejects the drive unless an ejection runs.
    void ejectDevice(const QString& path);
    // Ejects every ejectable drive, the current one last; allEjected at the end.
    void ejectAllDevices();
    // On the controller's thread: the "Eject" sequence (a switch to the
    // computer's library first when the drive is current, then the
    // ejection). False without a job controller or eject job.
    Q_INVOKABLE bool startDeviceEjectJob(const QString& devicePath, bool fromExternalRequest);
    // The system asks whether the drive may be unmounted (hot plugger's
    // thread): an ejection of ours is allowed at once; otherwise one is
    // started and waited for, at most kMsEjectionVoteLimit, and the answer
    // is whether the library let go of the drive. False on the controller's
    // own thread and on time-out.
    Q_INVOKABLE bool notifyDeviceEjectionRequested(const QString& path);
    bool isEjecting() const;

signals:
    void deviceModelChanged();
    void deviceAdded(const QString& path);
    void currentDeviceIsReadOnly(const QString& deviceName);
    void allEjected();
    // A drive the window ejected is let go and unmounted: it may be pulled
    // out now (`name`: as the window names it).
    void deviceEjected(const QString& name);
    void deviceRemoved(const QString& path);
    void isMigratingChanged(bool isMigrating);
    void migratingDrivesChanged(const QStringList& migratingDrives);
    void unopenedDrivesChanged();
    void selectedDeviceCratesRootModelIndexChanged();
    void selectedDeviceCratesModelChanged();
    void selectedDevicePlaylistsRootModelIndexChanged();
    void selectedDevicePlaylistsModelChanged();
    void selectedDeviceHistorylistsRootModelIndexChanged();
    void selectedDeviceHistorylistsModelChanged();
    void selectedDeviceFilesRootModelIndexChanged();
    void selectedDeviceFilesModelChanged();
    void selectedDevicePreparelistRootModelIndexChanged();
    void selectedDevicePreparelistModelChanged();
    void cratesModelUpdated();
    void playlistsModelUpdated();
    void historylistsModelUpdated();

private:
    class WriteFilter;
    void registerProperties(StateMap* map);
    // Aborts the running ejection ("CancelEjection" pressed).
    void cancelEjection();
    void onSelectDeviceChanged();
    void onEjectDeviceChanged();
    void onDeviceModelRowsInserted(const QModelIndex& parent, int first, int last);
    void onDeviceModelRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void onCurrentDeviceJobFinished(const QString& from, const QString& to);
    void onEjectDriveJobDone();
    void forceEjectNext();
    void setCurrentDeviceType(const QString& text);
    void setIsSelectingDevice(bool selecting);
    void setMediaFlags(bool usb, bool sd);
    void loadUserProfile();
    void setMaximum(const ulvo::refptr<Property>& property, int count);
    void updateMaxima();
    void setOn(const ulvo::refptr<Property>& property, bool on);
    void setText(const ulvo::refptr<Property>& property, const QString& text);
    bool isOn(const ulvo::refptr<Property>& property) const;
    int intValue(const ulvo::refptr<Property>& property) const;
    QString rowText(int row, int role) const;
    void requestRekordBoxImport(const QString& path) const;
    // Queues "Creating history list for NAME" for the drive at `path`; when
    // it succeeds the history lists are read again.
    void enqueueHistoryList(const QString& path);
    void onHistoryListForDeviceCreated(JobEndBeacon* beacon);
    void initializeModels();
    ListsModel* listModel(DeviceLists::Tree tree);
    QModelIndex rootIn(DeviceLists::Tree tree, const QString& devicePath) const;
    // The current drive's root and model of one tree.
    void updateSelectedList(DeviceLists::Tree tree, bool byDevice, QPersistentModelIndex& root,
        ulvo::weakptr<ListsModel>& selected, void (DevicesController::*rootChanged)(),
        void (DevicesController::*modelChanged)());
    // No current drive: every root invalid, every model none.
    void resetSelectedLists();

    mutable std::mutex m_mutex;
    // The drives' roots (ulvoUtils::path::getRootFromPath).
    QSet<QString> m_ejecting;
    BlockerSources m_sources;
    DeviceModel* m_deviceModel;
    // Over m_deviceModel; a member, so it goes before its source.
    std::shared_ptr<QAbstractItemModel> m_localMigratedDeviceModel;
    std::shared_ptr<librarian::DatabaseMigrationProgressObserverInterface> m_migrationObserver;
    LibrarianController* m_librarianController = nullptr;
    std::weak_ptr<librarian::Librarian> m_librarian;
    ulvo::weakptr<JobController> m_jobController;
    ulvo::refptr<ulvoNfs> m_nfs;
    DatabaseUpgradeJobMaker m_upgradeJobMaker;
    QStringList m_upgradeTitles;
    int m_viewType = 0;
    int m_trackCollectionType = 1;
    bool m_isMediaConnected = false;
    ulvo::refptr<Property> m_devices;
    ulvo::refptr<Property> m_recordingDevices;
    // "CurrentDevice": the librarian controller's current device path.
    ulvo::refptr<Property> m_currentDevice;
    void setCurrentDeviceText(const QString& path);
    void onMigrationFinished(const QString& path, bool succeeded);
    void removeMigratingDrive(const QString& path);
    // Marks the drive as one whose library could not be opened, or clears the mark.
    void setUnopened(const QString& path, bool unopened);
    // Path to drive name.
    QMap<QString, QString> m_migratingDrives;
    QStringList m_unopenedDrives; // on the controller's thread

    JobMakers m_jobMakers;
    ForeignImport m_foreignImport;
    std::vector<ulvo::refptr<WriteFilter>> m_filters;
    WriteFilter* m_typeFilter = nullptr;
    WriteFilter* m_mediaFilter = nullptr;
    WriteFilter* m_selectingFilter = nullptr;
    ulvo::refptr<Property> m_ejectionInProgress;
    ulvo::refptr<Property> m_ejectionBlocker;
    ulvo::refptr<Property> m_nameOfDeviceBeingEjected;
    ulvo::refptr<Property> m_cancelEjection;
    ulvo::refptr<Property> m_forceEjection;
    ulvo::refptr<Property> m_ejectionFailed;
    std::function<void()> m_ejectionAbort; // under m_mutex
    ulvo::refptr<Property> m_ejectionRollback;
    ulvo::refptr<Property> m_deviceSlots;
    ulvo::refptr<Property> m_currentDeviceNetworkPath;
    ulvo::refptr<Property> m_currentDeviceName;
    ulvo::refptr<Property> m_currentDeviceArtwork;
    ulvo::refptr<Property> m_currentDeviceType;
    ulvo::refptr<Property> m_hasUsb;
    ulvo::refptr<Property> m_hasSd;
    ulvo::refptr<Property> m_selectDevice;
    ulvo::refptr<Property> m_isSelectingDevice;
    ulvo::refptr<Property> m_selectDatabaseSource;
    ulvo::refptr<Property> m_deviceEjectSelectionIndex;
    ulvo::refptr<Property> m_ejectDevice;
    ulvo::refptr<Property> m_deviceSourceSelectionIndex;
    ulvo::refptr<Property> m_checkFileForUpdates;
    ulvo::refptr<Property> m_updatesXML;
    // Whether the feed was stored since the controller watches it (an empty
    // but stored feed is written too).
    bool m_updatesXMLSet = false;
    ulvo::refptr<Property> m_playerPreference;
    ulvo::refptr<Property> m_zvxPreference;
    // The running ejection, held under m_mutex: read by the hot plugger's
    // thread, written on the controller's.
    QSharedPointer<ThreadWeaver::JobInterface> m_ejectJob;
    QSharedPointer<JobEndBeacon> m_ejectBeacon;
    QSharedPointer<JobEndBeacon> m_switchBeacon;
    QList<QSharedPointer<JobEndBeacon>> m_compatibilityChecks;
    // The queued history lists with their jobs (read for their status at the end).
    QList<QPair<QSharedPointer<JobEndBeacon>, QSharedPointer<ThreadWeaver::JobInterface>>> m_historyLists;
    // The recording target chosen in "RecordingDevices" (m_mutex).
    QString m_recordingTarget;
    QString m_ejectPath;
    // The name of the drive being ejected, taken as the ejection starts.
    QString m_ejectName;
    bool m_ejectAll = false;
    bool m_autoSelectionDone = false;
    QTimer* m_autoSelectTimer = nullptr;

    std::shared_ptr<DeviceLists> m_deviceLists;
    std::array<ulvo::weakptr<ListsModel>, DeviceLists::kNumberOfTrees> m_listModels;
    std::weak_ptr<AbstractCollectionModel> m_preparelistModel;
    QPersistentModelIndex m_cratesRoot;
    QPersistentModelIndex m_playlistsRoot;
    QPersistentModelIndex m_historylistsRoot;
    QPersistentModelIndex m_filesRoot;
    QPersistentModelIndex m_preparelistRoot;
    ulvo::weakptr<ListsModel> m_selectedCrates;
    ulvo::weakptr<ListsModel> m_selectedPlaylists;
    ulvo::weakptr<ListsModel> m_selectedHistorylists;
    QPointer<QAbstractItemModel> m_selectedFiles;
};
