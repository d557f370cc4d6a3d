#pragma once
// A D-Bus session bus of the test's own (dbus-daemon in a temporary folder),
// and a UDisks2 peer on it that answers as the test says: it resolves the
// device nodes it was given, holds each Filesystem.Unmount until the test
// answers it, and tells no drive to power off. The system bus is never used.

#include "testsupport/tempfolder.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <mutex>
#include <vector>

namespace drivestest
{

class PrivateBus
{
public:
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        m_daemon.start(
            daemon, { "--session", "--nofork", "--print-address=1", "--address=unix:path=" + m_folder.file("bus") });
        if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead(10000))
            return;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        m_daemon.waitForFinished();
    }
    // Empty when no bus could be started.
    const QString& address() const { return m_address; }

private:
    testsupport::TempFolder m_folder;
    QProcess m_daemon;
    QString m_address;
};

class UDisks2Peer : public QDBusVirtualObject
{
public:
    // Owns "org.freedesktop.UDisks2" on the bus and knows `devices`
    // ("/dev/sdz1", ...) as block_devices/<n>.
    UDisks2Peer(const QString& address, const QStringList& devices)
        : m_devices(devices)
        , m_name(QUuid::createUuid().toString())
        , m_bus(QDBusConnection::connectToBus(address, m_name))
    {
        // Registered on this thread, then moved with what Qt made for it: Qt
        // gives the object a child of its own here, which it cannot do for an
        // object of another thread (that child was left without a parent).
        m_registered
            = m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/UDisks2"), this, QDBusConnection::SubPath)
            && m_bus.registerService(QStringLiteral("org.freedesktop.UDisks2"));
        m_thread.start();
        moveToThread(&m_thread);
    }
    ~UDisks2Peer() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.UDisks2"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/UDisks2"), QDBusConnection::UnregisterTree);
        m_thread.quit();
        m_thread.wait();
        QDBusConnection::disconnectFromBus(m_name);
    }

    bool isRegistered() const { return m_registered; }
    // The object paths of the Unmount calls not answered yet, in arrival order.
    QStringList heldUnmounts() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        QStringList paths;
        for (const QDBusMessage& call : m_held)
            paths << call.path();
        return paths;
    }
    // Answers the held Unmount of `objectPath`: done, or an error.
    bool answer(const QString& objectPath, bool unmounted)
    {
        QDBusMessage call;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            const auto found = std::find_if(
                m_held.begin(), m_held.end(), [&](const QDBusMessage& m) { return m.path() == objectPath; });
            if (found == m_held.end())
                return false;
            call = *found;
            m_held.erase(found);
        }
        return m_bus.send(unmounted ? call.createReply()
                                    : call.createErrorReply(QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy"),
                                        QStringLiteral("Target is busy")));
    }
    QString objectOf(const QString& device) const
    {
        const int index = m_devices.indexOf(device);
        return index < 0 ? QString() : QStringLiteral("/org/freedesktop/UDisks2/block_devices/d%1").arg(index);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        if (member == QLatin1String("ResolveDevice")) {
            const QString device = resolvedPath(message);
            QList<QDBusObjectPath> objects;
            if (!objectOf(device).isEmpty())
                objects << QDBusObjectPath(objectOf(device));
            return connection.send(message.createReply(QVariant::fromValue(objects)));
        }
        if (member == QLatin1String("Unmount")) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_held.push_back(message);
            return true;
        }
        if (member == QLatin1String("Get"))
            return connection.send(
                message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusObjectPath("/"))))));
        return false;
    }

private:
    static QString resolvedPath(const QDBusMessage& message)
    {
        QVariantMap spec;
        message.arguments().value(0).value<QDBusArgument>() >> spec;
        return spec.value(QStringLiteral("path")).toString();
    }

    QStringList m_devices;
    QString m_name;
    QDBusConnection m_bus;
    QThread m_thread;
    bool m_registered = false;
    mutable std::mutex m_mutex;
    std::vector<QDBusMessage> m_held;
};

} // namespace drivestest
