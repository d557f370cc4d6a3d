#pragma once
// The registry of discovered peers: turns the receiver's greetings and
// farewells into one host record per uuid. Lives on the discovery thread;
// getHosts may be called from any thread.

#include "network/discovery/host.h"

#include "ulvo/refcounted.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QUuid>

#include <map>
#include <mutex>

namespace ulvoDiscoverer
{

class HostController : public QObject
{
    Q_OBJECT
public:
    // Peers beyond this many are ignored (a network cannot flood the program
    // with records).
    static constexpr int kMaxHosts = 256;

    explicit HostController(QUuid ownUuid);
    // Removes every remaining host, each with hostRemoved.
    ~HostController() override;

    // Removes every host, each with hostRemoved. On the discovery thread.
    void removeAllHosts();

    // All records in ascending uuid order.
    QList<ulvo::weakptr<Host>> getHosts() const;

public slots:
    // A greeting: creates the record of a new peer (true) or updates a known
    // one (false). The own uuid and the null uuid are ignored.
    bool addHost(
        QUuid uuid, QHostAddress address, QString name, ushort port, QString appId, QString appVersion = QString());
    // Removes the record of `uuid`; true when there was one.
    bool removeHost(QUuid uuid);
    // A farewell from `address`: removes the record only when the host was
    // seen at that address, so nobody else can make a peer disappear.
    bool onFarewell(QUuid uuid, QHostAddress address);

signals:
    void hostAdded(ulvo::refptr<ulvoDiscoverer::Host> host);
    void hostRemoved(ulvo::refptr<ulvoDiscoverer::Host> host);

private:
    // The record of `uuid` or null. On the discovery thread, which alone writes the map.
    ulvo::refptr<Host> find(const QUuid& uuid) const;

    const QUuid m_ownUuid;
    mutable std::mutex m_mutex; // guards m_hosts
    std::map<QUuid, ulvo::refptr<Host>> m_hosts;
    bool m_limitWarned = false;
};

} // namespace ulvoDiscoverer
