#include "library/librarycontrol/devicescontroller.h"

#include "library/librarycontrol/devicefiltermodel.h"
#include "library/librarycontrol/devicemodel.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarycontrol/librariancontrollertrackchangeobserver.h"
#include "library/librarycontrol/migrationprogressobserver.h"
#include "library/librarycontrol/zoneplayerinterface.h"

#include "jobs/framework/jobcontroller.h"

#include "network/nfs/ulvonfs.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/pathutils.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>

namespace
{

QString textAt(StateMap& map, const std::string& path)
{
    const ulvo::refptr<Property> property = map.findProperty(path);
    return property ? StringTranslator::stringFromState(property->state()) : QString();
}

bool isOnAt(StateMap& map, const std::string& path)
{
    const ulvo::refptr<Property> property = map.findProperty(path);
    return property && TwoStateTranslator::isTwoStateType(property->stateType())
        && TwoStateTranslator::getStateFromState(property->state());
}

// The local drives whose library is migrated: the ones shared with peers.
std::shared_ptr<QAbstractItemModel> localMigratedDrives(DeviceModel* model)
{
    return std::make_shared<DeviceFilterModel>(model,
        DeviceFilterModel::Filter {
            { DeviceModel::IsLocalRole, QVariant(true) }, { DeviceModel::IsMigratedRole, QVariant(true) } });
}

} // namespace

DevicesController::DevicesController(QObject* parent)
    : QObject(parent)
    , StateNode(nullptr, "DevicesController", nullptr, false)
    , m_deviceModel(new DeviceModel(this))
    , m_localMigratedDeviceModel(localMigratedDrives(m_deviceModel))
{
}

DevicesController::DevicesController(StateNode* parentNode, StateMap* map, LibrarianController* librarianController,
    std::shared_ptr<librarian::Librarian> librarian, const ulvo::weakptr<JobController>& jobController,
    const ulvo::refptr<ulvoNfs>& nfs, QObject* parent)
    : QObject(parent)
    , StateNode(parentNode, "DevicesController", map, parentNode != nullptr)
    , m_deviceModel(new DeviceModel(map, this))
    , m_localMigratedDeviceModel(localMigratedDrives(m_deviceModel))
    , m_librarianController(librarianController)
    , m_librarian(librarian)
    , m_jobController(jobController)
    , m_nfs(nfs)
{
    m_devices = registerProperty("Devices", StringListTranslator::createInitialState(0, 0, QStringList(), 0, false), 0);
    // The recorder observes this list (embedded configurations).
    m_recordingDevices = registerProperty("RecordingDevices",
        StringListTranslator::createInitialState(0, 0, QStringList { QString::fromLatin1(kDevicePathNone) }, 0, false),
        0);
    // The ejection job reads the current device from here (and empties it
    // when that device goes).
    m_currentDevice = registerProperty("CurrentDevice", StringTranslator::createInitialState(std::string(), false), 0);
    m_currentDeviceName
        = registerProperty("CurrentDeviceName", StringTranslator::createInitialState(std::string(), false), 0);
    if (librarianController) {
        const QString current = librarianController->currentDevicePath();
        if (!current.isEmpty())
            setCurrentDeviceText(current);
        connect(librarianController, &LibrarianController::currentDeviceChanged, this,
            [this](const QString&, const QString& currentPath) { setCurrentDeviceText(currentPath); });
    }
}

void DevicesController::setCurrentDeviceText(const QString& path)
{
    const ulvo::refptr<Translator> translator
        = m_currentDevice ? m_currentDevice->translator() : ulvo::refptr<Translator>();
    if (auto* text = qobject_cast<StringTranslator*>(translator.get()))
        text->setString(path);
    updateCurrentDeviceName(path);
}

void DevicesController::updateCurrentDeviceName(const QString& path)
{
    QString name;
    if (!path.isEmpty()) {
        const int row = m_deviceModel ? m_deviceModel->rowOf(path) : -1;
        if (row >= 0)
            name = m_deviceModel->data(m_deviceModel->index(row), DeviceModel::ShortNameRole).toString();
        if (name.isEmpty())
            name = QFileInfo(path).fileName();
    }
    const ulvo::refptr<Translator> translator
        = m_currentDeviceName ? m_currentDeviceName->translator() : ulvo::refptr<Translator>();
    if (auto* text = qobject_cast<StringTranslator*>(translator.get()))
        text->setString(name);
}

QModelIndex DevicesController::getDeviceModelIndexByPath(const QString& path) const
{
    const int row = m_deviceModel ? m_deviceModel->rowOf(path) : -1;
    return row >= 0 ? m_deviceModel->index(row) : QModelIndex();
}

void DevicesController::deviceIsCorrupted(const QString& path)
{
    if (m_deviceModel)
        m_deviceModel->setCorrupted(path, true);
}

QString DevicesController::getCurrentDevicePath() const
{
    return m_librarianController ? m_librarianController->currentDevicePath() : QString();
}

void DevicesController::updateIsMediaConnected()
{
    m_isMediaConnected = m_librarianController && !m_librarianController->ejectableDrivePaths().isEmpty();
}

void DevicesController::setDatabaseUpgradeJobMaker(DatabaseUpgradeJobMaker maker)
{
    m_upgradeJobMaker = std::move(maker);
}

void DevicesController::onNewDevicesFound(const std::vector<std::shared_ptr<librarian::Device>>& devices)
{
    const ulvo::refptr<JobController> jobs = m_jobController.lock();
    if (!jobs || !m_upgradeJobMaker)
        return;
    for (const std::shared_ptr<librarian::Device>& device : devices) {
        if (!device)
            continue;
        const QString name = ulvoUtils::path::lastPathElement(QString::fromStdString(device->getPath()));
        const QString title = QStringLiteral("Upgrading database") + QStringLiteral(" of %1").arg(name);
        ThreadWeaver::JobInterface* job = m_upgradeJobMaker(device, title);
        if (!job)
            continue;
        jobs->enqueueJob(job, title, QString::fromLatin1(JobController::kIconDefault), false, false);
        m_upgradeTitles.append(title);
    }
}

QStringList DevicesController::queuedUpgradeTitles() const
{
    return m_upgradeTitles;
}

DevicesController::~DevicesController() = default;

bool DevicesController::isDeviceBeingEjected(const QString& path) const
{
    const QString drive = ulvoUtils::path::getRootFromPath(path);
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_ejecting.contains(drive);
}

void DevicesController::setDeviceBeingEjected(const QString& drivePath, bool beingEjected)
{
    const QString drive = ulvoUtils::path::getRootFromPath(drivePath);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (beingEjected == m_ejecting.contains(drive))
            return;
        if (beingEjected)
            m_ejecting.insert(drive);
        else
            m_ejecting.remove(drive);
    }
    // No recording starts on a drive that is going away. The ejection runs
    // on a job thread; the list and the model belong to this thread.
    if (QThread::currentThread() == thread())
        updateRecordingDevices();
    else
        QMetaObject::invokeMethod(
            this, [this] { updateRecordingDevices(); }, Qt::QueuedConnection);
}

void DevicesController::setBlockerSources(BlockerSources sources)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_sources = std::move(sources);
}

int DevicesController::isDeviceBlocked(const QString& path) const
{
    BlockerSources sources;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        sources = m_sources;
    }
    const QString root = ulvoUtils::path::getRootFromPath(path);
    int bits = 0;
    if (sources.stateMap)
        for (unsigned deck = 1; deck <= sources.numberOfDecks && !(bits & kLoadedOnDeck); ++deck)
            if (LibrarianController::isPathSubPathOf(
                    textAt(*sources.stateMap, "/Engine/Deck" + std::to_string(deck) + "/Track/TrackName"), root))
                bits |= kLoadedOnDeck;
    if (sources.zonePlayer && LibrarianController::isPathSubPathOf(sources.zonePlayer->currentTrackPath(), root))
        bits |= kLoadedOnDeck;
    if (sources.jobController
        && (sources.jobController->isDriveInUse(root) || sources.jobController->isAnyDriveInUse()))
        bits |= kUsedByJob;
    if (sources.analysisUsesDrive && sources.analysisUsesDrive(root))
        bits |= kAnalysed;
    if (sources.stateMap && sources.recordingDestination
        && isOnAt(*sources.stateMap, "/Engine/Mixer/Main/Recorder/Active")
        && LibrarianController::isPathSubPathOf(sources.recordingDestination(), root))
        bits |= kRecordedTo;
    return bits;
}

void DevicesController::watchMigrations(librarian::Librarian& librarian)
{
    if (!m_migrationObserver)
        m_migrationObserver = std::make_shared<MigrationProgressObserver>(*m_deviceModel);
    librarian.databaseMigrationProgressNotification().addObserver(m_migrationObserver);
}

bool DevicesController::updateDeviceModel()
{
    if (!m_librarianController)
        return false;
    const LibrarianController& librarian = *m_librarianController;
    const QStringList ejectable = librarian.ejectableDrivePaths();
    QVector<DeviceModel::DriveFacts> drives;
    for (const QString& path : librarian.availableDrivePaths()) {
        if (ulvoNfs::isNetworkPath(path))
            continue;
        DeviceModel::DriveFacts drive;
        drive.path = path;
        drive.name = librarian.deviceName(path);
        drive.isMainDevice = librarian.isMainDevice(path);
        drive.readOnly = librarian.isReadOnly(path);
        drive.type = static_cast<int>(librarian.deviceType(path));
        drive.zvx7000Compatible = librarian.isDeviceZVX7000Compatible(path);
        drive.ejectable = ejectable.contains(path);
        if (const std::shared_ptr<ulvoDeviceHotPlugger> plugger = librarian.hotPlugger()) {
            drive.fileSystemType = plugger->fileSystemType(path);
            drive.fileSizeLimit = plugger->fileSizeLimit(path);
            drive.supported = plugger->isSupportedFileSystemType(drive.fileSystemType);
            drive.slot = plugger->deviceSlot(path);
        }
        drives.append(drive);
    }
    const bool structureChanged = m_deviceModel->updateLocalDrives(drives);
    updateRecordingDevices();
    updateDevicesList();
    // A row made after its drive was reported corrupt, or after its modified
    // tracks were found, starts with those marks.
    const QStringList corrupt = librarian.corruptDrivePaths();
    const std::shared_ptr<LibrarianControllerTrackChangeObserver> observer = librarian.trackChangeObserver();
    for (const DeviceModel::DriveFacts& drive : drives) {
        if (corrupt.contains(drive.path))
            m_deviceModel->setCorrupted(drive.path, true);
        if (observer && observer->hasModifiedTracks(drive.path))
            (void)m_deviceModel->setData(
                m_deviceModel->index(m_deviceModel->rowOf(drive.path)), true, DeviceModel::HasModifiedTracksRole);
    }
    return structureChanged;
}

QStringList DevicesController::recordingTargets(const DeviceModel& model, const QSet<QString>& ejectingRoots)
{
    QStringList targets { QString::fromLatin1(kDevicePathNone) };
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        const QString path = model.data(index, DeviceModel::PathRole).toString();
        if (!path.isEmpty() && !ulvoNfs::isNetworkPath(path) && !model.data(index, DeviceModel::ReadOnlyRole).toBool()
            && !ejectingRoots.contains(ulvoUtils::path::getRootFromPath(path)))
            targets.append(path);
    }
    return targets;
}

void DevicesController::updateRecordingDevices()
{
    const ulvo::refptr<Translator> translator
        = m_recordingDevices ? m_recordingDevices->translator() : ulvo::refptr<Translator>();
    auto* list = qobject_cast<StringListTranslator*>(translator.get());
    if (!list || !m_deviceModel)
        return;
    QSet<QString> ejecting;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ejecting = m_ejecting;
    }
    const QStringList targets = recordingTargets(*m_deviceModel, ejecting);
    const int current = list->currentIdx();
    const QString chosen = current > 0 ? list->string() : QString();
    const int index = chosen.isEmpty() ? 0 : std::max(0, static_cast<int>(targets.indexOf(chosen)));
    if (targets == list->getQStringList() && index == current)
        return;
    list->setQStringListWithIndex(targets, index, 0);
}

void DevicesController::updateDevicesList()
{
    const ulvo::refptr<Translator> translator = m_devices ? m_devices->translator() : ulvo::refptr<Translator>();
    auto* list = qobject_cast<StringListTranslator*>(translator.get());
    if (!list || !m_deviceModel)
        return;
    QStringList paths;
    for (int row = 0; row < m_deviceModel->rowCount(); ++row)
        paths << m_deviceModel->data(m_deviceModel->index(row), DeviceModel::PathRole).toString();
    const int index = std::max(0, static_cast<int>(paths.indexOf(getCurrentDevicePath())));
    if (paths == list->getQStringList() && index == list->currentIdx())
        return;
    list->setQStringListWithIndex(paths, index, 0);
}

bool DevicesController::isDeviceEjectable(const QString& path) const
{
    const int row = m_deviceModel->rowOf(path);
    return row >= 0 && m_deviceModel->data(m_deviceModel->index(row), DeviceModel::IsEjectableRole).toBool();
}

void DevicesController::checkDeviceForFirmwareUpdate(const QString& devicePath)
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (devicePath.isEmpty() || !map)
        return;
    const ulvo::refptr<Property> property = map->findProperty("/GUI/AutoUpdate/CheckFileForUpdates");
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    if (auto* text = qobject_cast<StringTranslator*>(translator.get()))
        text->setString(devicePath + QString::fromStdString(librarian::Librarian::kLibraryDirectory) + "/version");
}

void DevicesController::deviceAboutToMigrate(const QString& path)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, path] { deviceAboutToMigrate(path); }, Qt::QueuedConnection);
        return;
    }
    const int row = m_deviceModel->rowOf(path);
    if (row < 0 || ulvoNfs::isNetworkPath(path))
        return;
    m_deviceModel->setMigrating(path, true);
    if (m_migratingDrives.contains(path))
        return;
    const bool wasMigrating = isMigrating();
    m_migratingDrives.insert(
        path, m_deviceModel->data(m_deviceModel->index(row), DeviceModel::ShortNameRole).toString());
    emit migratingDrivesChanged(migratingDrives());
    if (!wasMigrating)
        emit isMigratingChanged(true);
}

void DevicesController::deviceMigrated(const QString& path)
{
    onMigrationFinished(path);
}

void DevicesController::deviceMigrationFailed(const QString& path)
{
    onMigrationFinished(path);
}

void DevicesController::onMigrationFinished(const QString& path)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, path] { onMigrationFinished(path); }, Qt::QueuedConnection);
        return;
    }
    if (ulvoNfs::isNetworkPath(path))
        return;
    m_deviceModel->setMigrating(path, false);
    removeMigratingDrive(path);
}

void DevicesController::removeDeviceFromMigratingDevices(const QString& path)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, path] { removeDeviceFromMigratingDevices(path); }, Qt::QueuedConnection);
        return;
    }
    removeMigratingDrive(path);
}

void DevicesController::removeMigratingDrive(const QString& path)
{
    if (!m_migratingDrives.remove(path))
        return;
    emit migratingDrivesChanged(migratingDrives());
    if (!isMigrating())
        emit isMigratingChanged(false);
}
