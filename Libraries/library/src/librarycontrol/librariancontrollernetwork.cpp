// Network drives, storage checks, corrupt databases and the clean-up of the
// databases.
#include "library/librarycontrol/librariancontroller.h"

#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/librarycontrol/devicescontroller.h"
#include "library/librarylogging.h"

#include "librarian/facade/device.h"

#include "network/nfs/ulvonfs.h"

#include <QLoggingCategory>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QUrl>

namespace
{
// How long a peer has to list the drives it offers.
constexpr int kNetworkDirectoryWaitMs = 1000;
} // namespace

void LibrarianController::removeDeviceFromNfs(const QString& pathToDevice)
{
    if (const ulvo::refptr<ulvoNfs> service = nfs(); service && !ulvoNfs::isNetworkPath(pathToDevice))
        service->unmountDirectory(QUrl::fromLocalFile(pathToDevice));
}

void LibrarianController::blockDeviceForNfs(const QString& pathToDevice)
{
    if (const ulvo::refptr<ulvoNfs> service = nfs(); service && !ulvoNfs::isNetworkPath(pathToDevice))
        service->blockMountingOfDirectory(QUrl::fromLocalFile(pathToDevice));
}

void LibrarianController::allowDeviceForNfs(const QString& pathToDevice)
{
    const ulvo::refptr<ulvoNfs> service = nfs();
    if (!service || ulvoNfs::isNetworkPath(pathToDevice))
        return;
    const std::shared_ptr<ulvoDeviceHotPlugger> plugger = hotPlugger();
    service->allowMountingOfDirectory(QUrl::fromLocalFile(pathToDevice),
        plugger ? plugger->deviceName(pathToDevice) : QString(),
        plugger ? plugger->fileSizeLimit(pathToDevice) : fileSizeLimit(pathToDevice));
}

QStringList LibrarianController::getNetworkDevicePaths() const
{
    return networkDevicePaths(nfs());
}

QStringList LibrarianController::networkDevicePaths(const ulvo::refptr<ulvoNfs>& service)
{
    QStringList paths;
    if (!service)
        return paths;
    for (const ulvo::refptr<ulvoNfsHost>& host : service->getHosts()) {
        const QUrl root = host->getRootUrl();
        const ulvo::refptr<ulvoNfsDirectory> directory = service->getDirectory(root);
        if (!directory || !directory->waitForData(kNetworkDirectoryWaitMs))
            continue;
        bool ok = false;
        const QStringList folders = directory->entryList(QDir::Dirs | QDir::NoDotAndDotDot, ok);
        if (!ok)
            continue;
        const QString rootText = root.adjusted(QUrl::StripTrailingSlash).toString();
        // A peer's name becomes a path segment: one that could not is skipped.
        for (const QString& folder : folders)
            if (ulvoNfs::isValidEntryName(folder))
                paths.append(rootText + QLatin1Char('/') + folder);
    }
    return paths;
}

void LibrarianController::onNetworkDevicesUpdateFinished(const NfsDeviceInformation& deviceInformation)
{
    {
        QMutexLocker lock(&m_networkInfoLock);
        if (deviceInformation.getKnownHostPaths() == m_knownHostPaths)
            return;
        m_knownHostPaths = deviceInformation.getKnownHostPaths();
        m_hostDirectories = deviceInformation.getHostDirectories();
        m_driveDirectories = deviceInformation.getHostDirectories();
    }
    // Outside the lock: the rebuild reads the host paths again.
    onDevicesChanged();
}

QStringList LibrarianController::knownHostPaths() const
{
    QMutexLocker lock(&m_networkInfoLock);
    return m_knownHostPaths;
}

void LibrarianController::checkForIncompatibleStorageDevices()
{
    const std::shared_ptr<ulvoDeviceHotPlugger> plugger = hotPlugger();
    if (!plugger || !isZvx7000CompatibilityEnabled())
        return;
    QStringList names;
    for (const QString& path : plugger->getNonFAT32StorageDevices())
        names.append(plugger->deviceName(path));
    if (!names.isEmpty())
        emit zvx7000DeviceIssueDetected(names.join(QStringLiteral(", ")));
}

void LibrarianController::onDatabaseCorruption(LibrarianDevicePointer device)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, "onDatabaseCorruption", Qt::QueuedConnection, Q_ARG(LibrarianDevicePointer, device));
        return;
    }
    const QString path = device ? QString::fromStdString(device->getPath()) : QString();
    qCCritical(log_library).noquote() << "Device's database is corrupted" << path;
    if (!device || path.isEmpty())
        return;
    if (m_corruptionNotificationsStarted)
        onCorruptedDevicePath(path);
    else if (!m_pendingCorruptPaths.contains(path))
        m_pendingCorruptPaths.append(path);
    addCorruptDrivePath(path);
    // The device search leaves the drive alone from now on.
    updatePaths();
}

void LibrarianController::onCorruptedDevicePath(const QString& path)
{
    if (DevicesController* devices = devicesControllerPtr())
        devices->deviceIsCorrupted(path);
    emit corruptedDevicePathChanged(path, deviceName(path));
}

void LibrarianController::startCorruptedDatabaseNotifications()
{
    m_corruptionNotificationsStarted = true;
    const QStringList pending = std::exchange(m_pendingCorruptPaths, {});
    for (const QString& path : pending)
        onCorruptedDevicePath(path);
}

void LibrarianController::setIsCleanupDatabasesInProgress(bool inProgress)
{
    if (m_cleanupInProgress == inProgress)
        return;
    m_cleanupInProgress = inProgress;
    emit isCleanupDatabasesInProgressChanged();
}

void LibrarianController::cleanupDatabases()
{
    ++m_cleanupRuns;
    setIsCleanupDatabasesInProgress(true);
    AsynchronousLibrarianRunner::cleanupDatabasesInParallel(
        _librarian, { this, &LibrarianController::onCleanupDatabasesInParallelFinished });
}

void LibrarianController::onCleanupDatabasesInParallelFinished(bool wasSuccessful)
{
    // Overlapping runs: the flag stays on until the last one has ended.
    m_cleanupRuns = std::max(0, m_cleanupRuns - 1);
    setIsCleanupDatabasesInProgress(m_cleanupRuns > 0);
    if (!wasSuccessful) {
        qCWarning(log_library) << "Failure while optimizing databases";
        emit failureWhileOptimizingDatabases();
    }
}
