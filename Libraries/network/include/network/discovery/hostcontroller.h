#pragma once
// The registry of discovered peers: turns the receiver's greetings and
// farewells into one host record per uuid. Lives on the discovery thread;
// getHosts may be called from any thread.
//
// The table holds at most kMaxHosts records. A greeting is easy to forge, so
// when the table is full a new host takes the place of the least recently
// seen host that is not confirmed yet (see Host::isConfirmed); confirmed
// hosts are never pushed out. A host greeting again, also one pushed out
// a moment ago, is confirmed.

#include "network/discovery/host.h"
#include "network/discovery/recentgreeters.h"
#include "network/discovery/warningthrottle.h"

#include "ulvo/refcounted.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QUuid>

#include <list>
#include <map>
#include <mutex>

namespace ulvoDiscoverer
{

class HostController : public QObject
{
    Q_OBJECT
public:
    // A network cannot flood the program with more records than this.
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
    // one (false). The own uuid and the null uuid are ignored, and so is a
    // new peer while the table is full of confirmed hosts.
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
    using Unconfirmed = std::list<QUuid>;
    struct Entry {
        ulvo::refptr<Host> host;
        // The host's place in m_unconfirmed, or its end.
        Unconfirmed::iterator waiting;
    };

    // The record of `uuid` or null. On the discovery thread, which alone writes the map.
    ulvo::refptr<Host> find(const QUuid& uuid) const;
    // Another greeting of a known host.
    void updateHost(Entry& entry, const QHostAddress& address, const QString& name, ushort port);
    // Makes room for one more host when the table is full; false when every host is confirmed.
    bool makeRoom();

    const QUuid m_ownUuid;
    mutable std::mutex m_mutex; // guards m_hosts
    std::map<QUuid, Entry> m_hosts;
    // Hosts not confirmed yet, least recently seen first; some may have been
    // confirmed by the network exchange since.
    Unconfirmed m_unconfirmed;
    RecentGreeters m_recentGreeters;
    WarningThrottle m_tableFull;
    WarningThrottle m_strayFarewells;
    WarningThrottle m_surplusAddresses;
};

} // namespace ulvoDiscoverer
