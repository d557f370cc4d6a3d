#pragma once
// A discoverer that knows its peers from the start instead of greeting: each
// peer is told with its uuid, an address and its directory port, and is
// reported added at once and kept alive (its address renewed every second)
// until it is removed. Nothing is sent or heard on the discovery port, so it
// works where broadcasting does not: on loopback, between the peers of one
// machine, and for tools told their peers' ports.
//
// The records live on a thread of the discoverer's own; the calls may come
// from any thread.

#include "network/discovery/discoverer.h"

#include <QHostAddress>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

namespace ulvoDiscoverer
{

class StaticDiscoverer : public AbstractDiscoverer
{
    Q_OBJECT
public:
    static constexpr int kRenewalMs = 1000;

    explicit StaticDiscoverer(QUuid uuid = QUuid::createUuid(), QString applicationName = QStringLiteral("Static"));
    // Stops.
    ~StaticDiscoverer() override;

    QList<ulvo::weakptr<Host>> getHosts() const override;
    // Notes the directory port this side announces (maintenancePort).
    void start(quint16 maintenancePort) override;
    // Reports every peer removed and ends the records' thread.
    void stop() override;
    QUuid getUuid() const override { return m_uuid; }
    quint16 maintenancePort() const noexcept { return m_port.load(std::memory_order_acquire); }

    // Reports the peer `uuid` at `address`, its directory server on `port`
    // (a peer already known is replaced).
    void addPeer(const QUuid& uuid, const QHostAddress& address, quint16 port, const QString& name = QString());
    void removePeer(const QUuid& uuid);

private:
    // On the records' thread.
    void renew();
    void drop(const QUuid& uuid);

    const QUuid m_uuid;
    const QString m_applicationName;
    std::atomic<quint16> m_port { 0 };
    QThread m_thread;
    // Lives on m_thread: the context of the calls made there, and the
    // parent of the renewal timer.
    std::unique_ptr<QObject> m_context;
    mutable std::mutex m_mutex; // guards m_hosts
    QList<ulvo::refptr<Host>> m_hosts;
};

} // namespace ulvoDiscoverer
