#pragma once
// One remote peer of the network exchange. It joins the peer's discovery
// record (name, addresses, maintenance port, availability, ping per address),
// the directory connections that lead to the peer with the round-trip time
// last measured on each, and the named services through which features
// exchange packets with the peer. It counts as connected while it holds a
// directory connection and discovery still sees the peer.
//
// A host lives on the exchange thread, where the directory server drives it.
// Other threads may call the identity queries, isConnected, getService,
// getServiceList, numberOfDirectorySockets and getLowestPingConnection, and
// connect to the signals (queued).

#include "network/discovery/host.h"
#include "network/exchange/service.h"

#include "ulvo/refcounted.h"

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <mutex>
#include <vector>

class QTcpSocket;

namespace ulvoNetworkExchange
{

class Host : public QObject, public virtual ulvo::refcounted
{
    Q_OBJECT
public:
    Host(ulvo::refptr<ulvoDiscoverer::Host> discoveryHost, const QUuid& localUuid);
    ~Host() override;

    // Identity, from the discovery record; once the record has gone: a null
    // name, no addresses, port 0, null application texts, ping -1.
    QUuid getUuid() const { return m_uuid; }
    QString getName() const;
    QList<QHostAddress> getAddresses() const;
    quint16 getPort() const;
    QString getAppId() const;
    QString getAppVersion() const;
    bool hasAddress(const QHostAddress& address) const;
    qint64 getPing() const;
    qint64 getPing(const QHostAddress& address) const;
    bool operator==(const Host& other) const { return m_uuid == other.m_uuid && m_localUuid == other.m_localUuid; }

    // Connected flag set, record alive and the peer available.
    bool isConnected() const;
    void setIsConnected(bool connected);

    // Directory sockets: at most one per pair of local and peer address (the
    // newest wins).
    void addDirectorySocket(QTcpSocket* socket);
    // Also asks a socket the host does not hold to disconnect.
    void removeDirectorySocket(QTcpSocket* socket);
    bool hasDirectorySocket(QTcpSocket* socket) const;
    // On the exchange thread.
    QList<QPointer<QTcpSocket>> directorySockets() const;
    int numberOfDirectorySockets() const;
    void abortAllSockets();

    // Books a round-trip time (nanoseconds) for a socket the host holds.
    void setPing(QTcpSocket* socket, qint64 nanoseconds);
    // Hands the best ping per address to the discovery record.
    void updatePing();
    // Local and peer address of the directory connection with the lowest
    // ping (one not measured yet counts as -1); two null addresses when none.
    QPair<QHostAddress, QHostAddress> getLowestPingConnection() const;

    QStringList getServiceList() const;
    ulvo::weakptr<Service> getService(const QString& name) const;
    ulvo::refptr<Service> getOrCreateService(const QString& name, quint16 port, bool& created);
    // The peer offers `name` on `port`: this side opens the connections,
    // with the low-delay socket option when `lowDelay`.
    void connectToService(const QString& name, quint16 port, bool lowDelay = false);
    // The peer opened a connection of service `name`.
    void connectedToService(const QString& name, QTcpSocket* socket);
    // Makes the host emit serviceBroadcast.
    void broadcastServices();

    // "Host(<uuid>,(<addresses>))" of a discovery record. Peer names are
    // never logged, so the text leaves the name out.
    static QString debugText(const ulvo::refptr<ulvoDiscoverer::Host>& record);

signals:
    void isConnectedChanged(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void pingChanged(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void numberOfDirectorySocketsChanged(ulvo::refptr<ulvoNetworkExchange::Host> host);
    // Declared for listeners; address changes are handled inside the host.
    void addressChanged();
    void beacon();
    void servicesChanged(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void serviceIsReadyChanged(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void serviceBroadcast(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void serviceBecameUnready(const ulvo::refptr<ulvoNetworkExchange::Host>& host);

private slots:
    void onPingChanged();
    void onServiceIsReadyChanged(const ulvo::refptr<ulvoNetworkExchange::Service>& service);
    void onAddressesChanged();

private:
    // A directory socket with the addresses it had when it was added: other
    // threads read these, never the socket object.
    struct DirectorySocket {
        QTcpSocket* socket; // identity only
        QPointer<QTcpSocket> guard; // read on the exchange thread only
        QHostAddress local;
        QHostAddress peer;
        qint64 ping = -1;
        bool alive = true; // cleared when the socket object is destroyed
    };

    std::vector<DirectorySocket>::iterator findSocket(QTcpSocket* socket);
    std::vector<DirectorySocket>::const_iterator findSocket(QTcpSocket* socket) const;
    void onSocketDestroyed(QObject* socket);

    const QUuid m_uuid;
    const QUuid m_localUuid;
    std::atomic<bool> m_connected { false };
    const ulvo::weakptr<ulvoDiscoverer::Host> m_discoveryHost;
    mutable std::mutex m_mutex; // guards m_services and m_sockets
    QMap<QString, ulvo::refptr<Service>> m_services;
    // In the order of the socket objects' addresses.
    std::vector<DirectorySocket> m_sockets;
};

} // namespace ulvoNetworkExchange

Q_DECLARE_METATYPE(ulvo::refptr<ulvoNetworkExchange::Host>)
