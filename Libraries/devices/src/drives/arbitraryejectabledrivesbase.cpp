#include "drives/arbitraryejectabledrivesbase.h"

#include "devices/devicelogging.h"

#include <QTimer>

namespace ulvoDrives
{

ArbitraryEjectableDrivesBase::ArbitraryEjectableDrivesBase(QObject* parent)
    : QObject(parent)
{
}

void ArbitraryEjectableDrivesBase::initDrives(const std::vector<DriveFacts>& current)
{
    m_unsupported.clear();
    m_known.clear();
    for (const DriveFacts& drive : current)
        if (isSupported(drive.fileSystem))
            m_known.append(drive.root);
}

void ArbitraryEjectableDrivesBase::updateDrives()
{
    onDrivesChanged(0);
}

void ArbitraryEjectableDrivesBase::onDrivesChanged(int tryCount)
{
    const std::optional<std::vector<DriveFacts>> drives = currentDrives();
    if (!drives)
        return;
    QStringList current;
    for (const DriveFacts& drive : *drives) {
        current.append(drive.root);
        if (isSupported(drive.fileSystem)) {
            if (!m_known.contains(drive.root)) {
                qCInfo(log_devicemanager_hotplugger) << "Storage Device Added:" << drive.root;
                driveAdded(drive);
            }
        } else if (!m_unsupported.contains(drive.root)) {
            m_unsupported.append(drive.root);
            qCInfo(log_devicemanager_hotplugger)
                << "Unsupported Storage Device Detected:" << drive.root << drive.fileSystemName;
            unsupportedDriveDetected(drive.root);
        }
    }
    for (const QString& root : QStringList(m_unsupported))
        if (!current.contains(root)) {
            m_unsupported.removeAll(root);
            driveRemoved(root);
        }
    for (const QString& root : m_unsupported)
        current.removeAll(root);
    for (const QString& root : m_known)
        if (!current.contains(root)) {
            qCInfo(log_devicemanager_hotplugger) << "Storage Device Removed:" << root;
            driveRemoved(root);
        }
    if (m_known != current) {
        m_known = current;
        return;
    }
    passFoundNoChange(tryCount);
    if (tryCount < kRetries)
        QTimer::singleShot(kRetryPause, Qt::PreciseTimer, this, [this, tryCount]() { onDrivesChanged(tryCount + 1); });
}

void ArbitraryEjectableDrivesBase::checkForUnsupportedStorageDevices()
{
    const std::optional<std::vector<DriveFacts>> drives = currentDrives();
    if (!drives)
        return;
    for (const DriveFacts& drive : *drives) {
        if (isSupported(drive.fileSystem) || m_unsupported.contains(drive.root))
            continue;
        m_unsupported.append(drive.root);
        qCInfo(log_devicemanager_hotplugger)
            << "Unsupported Storage Device Detected:" << drive.root << drive.fileSystemName;
        unsupportedDriveDetected(volumeName(drive));
    }
}

void ArbitraryEjectableDrivesBase::removeDriveFromDrives(const QString& root)
{
    m_known.removeAll(root);
}

} // namespace ulvoDrives
