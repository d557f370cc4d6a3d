#include "udisks2.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QLoggingCategory>
#include <QVariantMap>

Q_DECLARE_LOGGING_CATEGORY(log_ulvo_devices)

namespace ulvoDrives
{
namespace
{

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kManagerPath = QStringLiteral("/org/freedesktop/UDisks2/Manager");
const QString kManagerInterface = QStringLiteral("org.freedesktop.UDisks2.Manager");
const QString kFilesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString kBlockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kDriveInterface = QStringLiteral("org.freedesktop.UDisks2.Drive");

bool serviceAvailable(const QDBusConnection& bus)
{
    const QDBusConnectionInterface* names = bus.interface();
    if (!names)
        return false;
    if (names->isServiceRegistered(kService).value())
        return true;
    return names->activatableServiceNames().value().contains(kService);
}

// The block device's object path, or empty.
QString objectOfBlockDevice(const QDBusConnection& bus, const QString& blockDevice, int timeout, QString& error)
{
    QDBusInterface manager(kService, kManagerPath, kManagerInterface, bus);
    manager.setTimeout(timeout);
    const QVariantMap spec { { QStringLiteral("path"), blockDevice } };
    const QDBusReply<QList<QDBusObjectPath>> resolved
        = manager.call(QStringLiteral("ResolveDevice"), spec, QVariantMap());
    if (!resolved.isValid()) {
        error = resolved.error().message();
        return {};
    }
    if (resolved.value().isEmpty()) {
        error = QStringLiteral("UDisks2 does not know %1").arg(blockDevice);
        return {};
    }
    return resolved.value().first().path();
}

void powerOffDriveOf(const QDBusConnection& bus, const QString& block, int timeout)
{
    QDBusInterface blockInterface(kService, block, kBlockInterface, bus);
    const QString drive = blockInterface.property("Drive").value<QDBusObjectPath>().path();
    if (drive.isEmpty() || drive == QLatin1String("/"))
        return;
    QDBusInterface driveInterface(kService, drive, kDriveInterface, bus);
    if (!driveInterface.property("CanPowerOff").toBool())
        return;
    driveInterface.setTimeout(timeout);
    const QDBusMessage reply = driveInterface.call(QStringLiteral("PowerOff"), QVariantMap());
    if (reply.type() == QDBusMessage::ErrorMessage)
        qCWarning(log_ulvo_devices) << "Could not power off the drive" << drive << ":" << reply.errorMessage();
}

} // namespace

bool unmountThroughUDisks2(const QString& blockDevice, std::chrono::milliseconds timeout, QString& error)
{
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        error = QStringLiteral("the system bus is not available, so UDisks2 cannot unmount it");
        return false;
    }
    if (!serviceAvailable(bus)) {
        error = QStringLiteral("the UDisks2 service is not running");
        return false;
    }
    const int milliseconds = static_cast<int>(timeout.count());
    const QString block = objectOfBlockDevice(bus, blockDevice, milliseconds, error);
    if (block.isEmpty())
        return false;
    QDBusInterface filesystem(kService, block, kFilesystemInterface, bus);
    filesystem.setTimeout(milliseconds);
    const QDBusMessage reply = filesystem.call(QStringLiteral("Unmount"), QVariantMap());
    if (reply.type() == QDBusMessage::ErrorMessage) {
        error = reply.errorMessage();
        return false;
    }
    powerOffDriveOf(bus, block, milliseconds);
    return true;
}

QString labelThroughUDisks2(const QString& blockDevice, std::chrono::milliseconds timeout)
{
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (blockDevice.isEmpty() || !bus.isConnected() || !serviceAvailable(bus))
        return {};
    QString error;
    const QString block = objectOfBlockDevice(bus, blockDevice, static_cast<int>(timeout.count()), error);
    if (block.isEmpty())
        return {};
    QDBusInterface blockInterface(kService, block, kBlockInterface, bus);
    blockInterface.setTimeout(static_cast<int>(timeout.count()));
    return blockInterface.property("IdLabel").toString();
}

} // namespace ulvoDrives
