// Drives coming and going as the hot plugger reports them, and what is
// loaded from a drive.
#include "library/librarycontrol/librariancontroller.h"

#include "queuedwhileopen.h"

#include "library/librarycontrol/browserjobs.h"
#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/zoneplayerinterface.h"
#include "library/librarylogging.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include "network/nfs/ulvonfs.h"

#include "state/files/configuration.h"
#include "state/translator.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/stringtranslator.h"

#include <QLoggingCategory>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>

namespace
{

QString textOf(const ulvo::refptr<Property>& property)
{
    return property && property->stateType() == StringTranslator::kStateType
        ? StringTranslator::stringFromState(property->state())
        : QString();
}

void setActionEditable(const ulvo::refptr<Property>& property, bool editable)
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    if (auto* control = dynamic_cast<ExternalControllerTranslator*>(translator.get()))
        control->setEditable(editable);
}

bool anyLoadedFrom(const QString& path, const std::vector<ulvo::refptr<Property>>& properties)
{
    for (const ulvo::refptr<Property>& property : properties)
        if (LibrarianController::isPathSubPathOf(textOf(property), path))
            return true;
    return false;
}

} // namespace

void LibrarianController::notifyDeviceChanged(int kind, const QString& path)
{
    if (kind != kStorageDeviceAdded && kind != kStorageDeviceRemoved)
        return;
    // The notice comes on the hot plugger's thread: the work is queued to the
    // controller's thread and this call returns at once.
    librarycontrol::queueWhileOpen(this, [kind, path](LibrarianController* self) {
        self->updatePaths();
        if (kind == kStorageDeviceAdded) {
            // The drive is listed at once, with or without a library.
            self->handleDeviceChange();
            emit self->searchForNewDevices();
            if (const ulvo::refptr<StateMap> map = self->stateMap(); map && Configuration::isEmbedded(map.get()))
                if (DevicesController* devices = self->devicesControllerPtr())
                    devices->checkDeviceForFirmwareUpdate(path);
            if (self->isZvx7000CompatibilityEnabled() && !self->isDeviceZVX7000Compatible(path))
                emit self->zvx7000DeviceIssueDetected(self->deviceName(path));
            // Tag edits kept while the drive was away are written now.
            self->writeDeferredTags();
            return;
        }
        if (const ulvo::refptr<JobController> jobs = self->jobController())
            jobs->requestAbortJobsUsingDrive(path);
        self->deviceRemoved(path);
    });
}

void LibrarianController::notifyDeviceEjectionFailed(const QString& path, const QString& reason)
{
    librarycontrol::queueWhileOpen(this, [path, reason](LibrarianController* self) {
        qCWarning(log_library).noquote() << "Failed to unmount device: " + path << reason;
        if (const std::shared_ptr<ulvoDeviceHotPlugger> plugger = self->hotPlugger())
            emit self->deviceCanNotBeEjected(plugger->deviceName(path));
    });
}

void LibrarianController::deviceRemoved(const QString& path)
{
    // Called from another thread, it goes to the controller's thread first:
    // the zone player and the devices view are touched there only.
    if (QThread::currentThread() != thread()) {
        const QPointer<LibrarianController> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, path] {
                if (self && !self->isClosing())
                    self->deviceRemoved(path);
            },
            Qt::QueuedConnection);
        return;
    }
    const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
    if (librarian && m_browserJobs)
        (void)enqueue(m_browserJobs->makeRemoveTracksFromFilesystemDatabaseJob(librarian, path),
            QStringLiteral("Removing tracks of %1 from filesystem database").arg(path), JobController::kIconDefault,
            false);
    DevicesController* devices = devicesControllerPtr();
    // Only a library open for writing (or being migrated) can be damaged by
    // the pulling: a fresh drive (a device without a library), one whose
    // library could not be opened and one whose older library is only read
    // had none.
    if (!ulvoNfs::isNetworkPath(path)
        && ((devices && devices->isDriveMigrating(path)) || hasLibraryOpenForWriting(path))
        && !(devices && devices->unopenedDrives().contains(path)))
        setDeviceEjectedImproperly(true, path);
    if (ZonePlayerInterface* zonePlayer = zonePlayerController())
        if (isPathSubPathOf(zonePlayer->currentTrackPath(), path))
            zonePlayer->setEmptyCollection();
    if (librarian) {
        const QByteArray bytes = path.toUtf8();
        const std::shared_ptr<librarian::Device> device
            = librarian->getDeviceByPath(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (device && QString::fromStdString(device->getPath()) == path && librarian->removeDevice(*device))
            announceOwnRemoval(*librarian, device);
    }
    // The devices controller tells deviceRemoved when a listed drive's row
    // goes; a drive it does not list is told here.
    if (devices && !devices->deviceModel()->hasDrive(path))
        emit devices->deviceRemoved(path);
    {
        QMutexLocker lock(&m_corruptLock);
        m_corruptDrivePaths.removeAll(path);
    }
    // The drive leaves the list before its marks go: a drive unmarked while
    // still listed would show a moment as a drive of its own.
    if (devices) {
        (void)devices->updateDeviceModel();
        devices->removeDeviceFromMigratingDevices(path);
    }
    onDevicesChanged();
}

void LibrarianController::announceOwnRemoval(
    librarian::Librarian& librarian, const std::shared_ptr<librarian::Device>& device)
{
    const QString path = QString::fromStdString(device->getPath());
    {
        QMutexLocker lock(&m_ownRemovalsLock);
        m_ownRemovals.append(path);
    }
    librarian.deviceRemoved(device);
    QMutexLocker lock(&m_ownRemovalsLock);
    m_ownRemovals.removeOne(path);
}

bool LibrarianController::isRemovingDeviceItself(const QString& path) const
{
    QMutexLocker lock(&m_ownRemovalsLock);
    return m_ownRemovals.contains(path);
}

void LibrarianController::deviceAdded(const QString& path)
{
    Q_UNUSED(path)
    handleDeviceChange();
    // The drive's library is there now (its row may have shown before it):
    // the shown lists' rows of its files are checked again, and tag edits
    // kept for its files take the library's values now.
    checkShownFilesAgain();
    writeDeferredTags();
}

void LibrarianController::checkShownFilesAgain()
{
    if (isClosing())
        return;
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this] { checkShownFilesAgain(); }, Qt::QueuedConnection);
        return;
    }
    for (LibrarianCollectionController* list : { collectionController(), preparelistController() })
        if (list)
            list->checkFilesOfShownCollectionAgain();
}

void LibrarianController::handleDeviceChange()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "handleDeviceChange", Qt::QueuedConnection);
        return;
    }
    DevicesController* devices = devicesControllerPtr();
    if (devices && devices->updateDeviceModel())
        onDevicesChanged();
}

void LibrarianController::deviceAboutToMigrate(const QString& path)
{
    if (DevicesController* devices = devicesControllerPtr())
        devices->deviceAboutToMigrate(path);
}

void LibrarianController::deviceMigrated(const QString& path)
{
    if (DevicesController* devices = devicesControllerPtr())
        devices->deviceMigrated(path);
    onDevicesChanged();
}

void LibrarianController::deviceMigrationFailed(const QString& path)
{
    if (DevicesController* devices = devicesControllerPtr())
        devices->deviceMigrationFailed(path);
    onDevicesChanged();
}

void LibrarianController::setIsChangingDevices(bool changing)
{
    if (m_changingDevices == changing)
        return;
    m_changingDevices = changing;
    emit isDeviceChangingChanged();
}

void LibrarianController::onDevicesChanged()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "onDevicesChanged", Qt::QueuedConnection);
        return;
    }
    setIsChangingDevices(true);
    updatePaths();
    reReadListStructuresAndAnalysisQueue();
    setIsChangingDevices(false);
    // A list shown meanwhile may hold tracks of the drive that came or went
    // (a computer's list its reference rows): their files are checked again.
    checkShownFilesAgain();
    // The media flags follow, and a current drive that left is replaced by
    // the computer's library (a switch that waits for the change above).
    if (DevicesController* devices = devicesControllerPtr())
        devices->onNetworkDrivesChanged();
}

void LibrarianController::disableAnalysis()
{
    for (const ulvo::refptr<Property>* action : { &m_analyzeUnanalyzed, &m_analyzeSelectedTracks,
             &m_reAnalyzeSelectedTracks, &m_stopAnalysis, &m_stopTrackAnalysis })
        setActionEditable(*action, false);
}

void LibrarianController::enableAnalysis()
{
    for (const ulvo::refptr<Property>* action : { &m_analyzeUnanalyzed, &m_analyzeSelectedTracks,
             &m_reAnalyzeSelectedTracks, &m_stopAnalysis, &m_stopTrackAnalysis })
        setActionEditable(*action, true);
}

QStringList LibrarianController::getDeviceList() const
{
    QStringList paths;
    const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
    if (!librarian)
        return paths;
    for (const std::shared_ptr<librarian::Device>& device : librarian->getDevices())
        if (device && !device->getPath().empty())
            paths.append(QString::fromStdString(device->getPath()));
    return paths;
}

QStringList LibrarianController::corruptDrivePaths() const
{
    QMutexLocker lock(&m_corruptLock);
    return m_corruptDrivePaths;
}

void LibrarianController::addCorruptDrivePath(const QString& path)
{
    QMutexLocker lock(&m_corruptLock);
    if (!path.isEmpty() && !m_corruptDrivePaths.contains(path))
        m_corruptDrivePaths.append(path);
}

bool LibrarianController::isAnythingLoadedToTrackDeckFromPath(const QString& path) const
{
    return anyLoadedFrom(path, m_trackName);
}

bool LibrarianController::isAnythingLoadedToClipDeckFromPath(const QString& path) const
{
    return anyLoadedFrom(path, m_samplerPadSamples);
}

bool LibrarianController::isAnythingLoadedToDrumDeckFromPath(const QString& path) const
{
    return anyLoadedFrom(path, m_drumPadSamples);
}

bool LibrarianController::isAnythingLoadedToZonePlayerFromPath(const QString& path) const
{
    const ZonePlayerInterface* zonePlayer = zonePlayerController();
    return zonePlayer && isPathSubPathOf(zonePlayer->currentTrackPath(), path);
}
