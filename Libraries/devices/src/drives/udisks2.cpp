#include "drives/udisks2.h"

#include "devices/devicelogging.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QUuid>
#include <QVariantMap>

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
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

QDBusConnection connectTo(const QString& address, const QString& name)
{
    if (address.isEmpty())
        return QDBusConnection::systemBus();
    return QDBusConnection::connectToBus(address, name);
}

// The first object path of a ResolveDevice reply, or empty.
QString firstObject(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("ao"))
        return {};
    const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
    QList<QDBusObjectPath> objects;
    argument >> objects;
    return objects.isEmpty() ? QString() : objects.constFirst().path();
}

QString objectPathOf(const QDBusMessage& propertyReply)
{
    if (propertyReply.type() != QDBusMessage::ReplyMessage || propertyReply.arguments().isEmpty())
        return {};
    return propertyReply.arguments().constFirst().value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
}

} // namespace

UDisks2::UDisks2(const QString& busAddress, std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent)
    , m_connectionName(
          busAddress.isEmpty() ? QString() : QStringLiteral("ulvo-udisks2-") + QUuid::createUuid().toString())
    , m_bus(connectTo(busAddress, m_connectionName))
    , m_timeout(static_cast<int>(timeout.count()))
{
}

UDisks2::~UDisks2()
{
    // The calls still out go first: once the connection is let go, Qt's bus
    // thread frees their pending replies, which the watchers would otherwise
    // release afterwards among this object's children.
    qDeleteAll(findChildren<QDBusPendingCallWatcher*>(QString(), Qt::FindDirectChildrenOnly));
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

void UDisks2::call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments,
    std::function<void(const QDBusMessage&)> reply)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, m_timeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, reply = std::move(reply)]() {
        watcher->deleteLater();
        reply(watcher->reply());
    });
}

void UDisks2::unmount(const QString& blockDevice, Done done)
{
    if (!m_bus.isConnected()) {
        done(false,
            QStringLiteral("The system's disk service (UDisks2) cannot be reached: there is no D-Bus system bus."));
        return;
    }
    if (!blockDevice.startsWith(QLatin1String("/dev/"))) {
        done(false, QStringLiteral("It is no disk the system can unmount (%1).").arg(blockDevice));
        return;
    }
    const QVariantMap spec { { QStringLiteral("path"), blockDevice } };
    call(kManagerPath, kManagerInterface, QStringLiteral("ResolveDevice"), { spec, QVariantMap() },
        [this, blockDevice, done](const QDBusMessage& resolved) {
            if (resolved.type() == QDBusMessage::ErrorMessage) {
                done(false, resolved.errorMessage());
                return;
            }
            const QString block = firstObject(resolved);
            if (block.isEmpty()) {
                done(false, QStringLiteral("The system's disk service (UDisks2) does not know %1.").arg(blockDevice));
                return;
            }
            call(block, kFilesystemInterface, QStringLiteral("Unmount"), { QVariantMap() },
                [this, block, done](const QDBusMessage& unmounted) {
                    if (unmounted.type() == QDBusMessage::ErrorMessage) {
                        done(false, unmounted.errorMessage());
                        return;
                    }
                    done(true, QString());
                    powerOffDriveOf(block);
                });
        });
}

void UDisks2::powerOffDriveOf(const QString& block)
{
    call(block, kProperties, QStringLiteral("Get"), { kBlockInterface, QStringLiteral("Drive") },
        [this](const QDBusMessage& property) {
            const QString drive = objectPathOf(property);
            if (property.type() == QDBusMessage::ErrorMessage || drive.isEmpty() || drive == QLatin1String("/"))
                return;
            call(drive, kDriveInterface, QStringLiteral("PowerOff"), { QVariantMap() },
                [drive](const QDBusMessage& reply) {
                    if (reply.type() == QDBusMessage::ErrorMessage)
                        qCWarning(log_devicemanager_hotplugger)
                            << "Could not power off the drive" << drive << ":" << reply.errorMessage();
                });
        });
}

QString UDisks2::label(const QString& blockDevice, std::chrono::milliseconds timeout)
{
    if (blockDevice.isEmpty() || !m_bus.isConnected())
        return {};
    const int milliseconds = static_cast<int>(timeout.count());
    QDBusMessage resolve
        = QDBusMessage::createMethodCall(kService, kManagerPath, kManagerInterface, QStringLiteral("ResolveDevice"));
    resolve.setArguments({ QVariantMap { { QStringLiteral("path"), blockDevice } }, QVariantMap() });
    // Not auto-started: a missing service answers at once.
    resolve.setAutoStartService(false);
    const QString block = firstObject(m_bus.call(resolve, QDBus::Block, milliseconds));
    if (block.isEmpty())
        return {};
    QDBusMessage get = QDBusMessage::createMethodCall(kService, block, kProperties, QStringLiteral("Get"));
    get.setArguments({ kBlockInterface, QStringLiteral("IdLabel") });
    get.setAutoStartService(false);
    const QDBusMessage reply = m_bus.call(get, QDBus::Block, milliseconds);
    if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
}

} // namespace ulvoDrives
