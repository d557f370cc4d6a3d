#pragma once
// The drives view's controller as the library's track data and the drive
// ejection see it: which drives are being ejected, so that nothing new is
// written to them, and what still uses a drive. Its "Devices" list (the
// paths of the listed devices, empty until devices are listed) tells the
// interface whether a database source has to be chosen; its
// "RecordingDevices" list offers the recorder "NO DEVICE" and the writable
// local drives, the selected entry being the recording target.

#include "jobs/framework/jobcontroller.h"

#include "state/statemap.h"
#include "state/statenode.h"

#include "ulvo/refcounted.h"

#include <QAbstractItemModel>
#include <QModelIndex>
#include <QObject>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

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
class LibrarianController;
class ulvoNfs;
class DeviceModel;
class StateMap;
class ZonePlayerInterface;

class DevicesController : public QObject, public StateNode
{
    Q_OBJECT

public:
    // isDeviceBlocked bits.
    enum Blocker : int {
        kLoadedOnDeck = 1, // a deck or the zone player has something from the drive
        kUsedByJob = 2, // a job uses the drive, or every drive
        kAnalysed = 4, // a track of the drive waits for analysis or is analysed
        kRecordedTo = 8, // the recorder records to the drive
    };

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

    // Entry 0 of "RecordingDevices": record nowhere.
    static constexpr const char* kDevicePathNone = "NO DEVICE";

    // A detached node (tools and tests that need no devices view).
    explicit DevicesController(QObject* parent = nullptr);
    // The node "DevicesController" under `parentNode`.
    DevicesController(StateNode* parentNode, StateMap* map, LibrarianController* librarianController,
        std::shared_ptr<librarian::Librarian> librarian, const ulvo::weakptr<JobController>& jobController,
        const ulvo::refptr<ulvoNfs>& nfs, QObject* parent = nullptr);
    ~DevicesController() override;

    // The view and track collection types of the devices view's selection.
    int getViewType() const { return m_viewType; }
    int getTrackCollectionType() const { return m_trackCollectionType; }
    // The librarian controller's current device (empty when none).
    QString getCurrentDevicePath() const;
    // Whether a removable drive is connected.
    void updateIsMediaConnected();
    bool isMediaConnected() const { return m_isMediaConnected; }

    void setDatabaseUpgradeJobMaker(DatabaseUpgradeJobMaker maker);
    // Queues, for each drive found by a drive search, the upgrade of its
    // library titled "Upgrading database of NAME". Nothing without a job
    // controller or a job maker.
    void onNewDevicesFound(const std::vector<std::shared_ptr<librarian::Device>>& devices);
    // The titles of the upgrades queued so far.
    QStringList queuedUpgradeTitles() const;

    // Whether the drive that holds the path is being ejected.
    bool isDeviceBeingEjected(const QString& path) const;
    // Marks the drive at `drivePath` (any path on it) while its ejection runs;
    // the recording devices are listed again. Any thread.
    void setDeviceBeingEjected(const QString& drivePath, bool beingEjected);

    void setBlockerSources(BlockerSources sources);
    // The uses of the drive of `path` as Blocker bits; 0 when nothing uses it.
    // Any thread.
    int isDeviceBlocked(const QString& path) const;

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
    bool isDeviceEjectable(const QString& path) const;
    // Has the update checker read the update feed kept on the drive at
    // `devicePath` (the "version" file of its library folder); nothing for
    // an empty path or without the checker's property.
    void checkDeviceForFirmwareUpdate(const QString& devicePath);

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

signals:
    void deviceRemoved(const QString& path);
    void isMigratingChanged(bool isMigrating);
    void migratingDrivesChanged(const QStringList& migratingDrives);

private:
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
    // "CurrentDeviceName": the current device's name as the device list
    // shows it, written after "CurrentDevice" (the profiles read both).
    ulvo::refptr<Property> m_currentDeviceName;
    void setCurrentDeviceText(const QString& path);
    void updateCurrentDeviceName(const QString& path);
    void onMigrationFinished(const QString& path);
    void removeMigratingDrive(const QString& path);
    // Path to drive name.
    QMap<QString, QString> m_migratingDrives;
};
