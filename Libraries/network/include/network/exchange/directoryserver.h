#pragma once
// The TCP server behind this system's maintenance port. It keeps one exchange
// host for every peer that discovery reports and carries out the directory
// protocol with all of them: it opens directory connections to every peer
// with a larger uuid over every pair of local and peer address that share a
// subnet, accepts those of peers with a smaller one, identifies each by its
// who-is, announces this system's services, answers the peers' pings and
// measures its own every 5 s, drops broken and stale connections, and hands
// every accepted service connection to the host and service its opening
// message names.
//
// A peer is what its addresses say: a connection claiming a uuid is taken
// only from one of that host's discovered addresses, and a service connection
// only for the service of the server that accepted it. Connections that are
// never identified or assigned are closed after a timeout, and there are at
// most kMaxUnidentifiedSockets and kMaxUnassignedSockets of them at a time.
//
// The server lives on the exchange thread; getHosts may be called from any.

#include "network/discovery/host.h"
#include "network/exchange/directoryservermessage.h"
#include "network/exchange/host.h"
#include "network/exchange/server.h"

#include "ulvo/refcounted.h"

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <mutex>

class QTcpSocket;

namespace ulvoNetworkExchange
{

class NetworkExchange;

class DirectoryServer : public Server, public virtual ulvo::refcounted
{
    Q_OBJECT
public:
    static constexpr int kPingIntervalMs = 5000;
    // Time a connection has to say who it is (directory) or which service it
    // is for (service) before it is closed.
    static constexpr int kDefaultAssignmentTimeoutMs = 10000;
    // Directory connections not yet attached to a host, waiting ones included.
    static constexpr int kMaxUnidentifiedSockets = 64;
    // Accepted service connections whose opening message has not been read.
    static constexpr int kMaxUnassignedSockets = 64;
    // Bytes a connection may have waiting before this side reads them.
    static constexpr qint64 kReadBufferSize = 16 * 1024;

    DirectoryServer(const QUuid& localUuid, ulvo::refptr<NetworkExchange> network);
    ~DirectoryServer() override;

    QList<ulvo::refptr<Host>> getHosts() const;
    QUuid localUuid() const { return m_localUuid; }
    int numberOfOpenSockets() const { return m_openSockets.size(); }

    void setAssignmentTimeout(int milliseconds) { m_assignmentTimeoutMs = milliseconds; }

    // Stops listening and pinging and closes every connection, so that
    // nothing of the server is left running; on its thread, before release.
    void shutdown();

    // Opens the missing directory connections to the host (when this side
    // opens them) and drops those whose local address has left the machine.
    void checkConnections(ulvo::refptr<Host> host);
    void connectToHost(const QHostAddress& local, const QHostAddress& remote, quint16 port, const QUuid& remoteUuid);
    ulvo::refptr<Host> findHost(const QUuid& uuid) const;
    void sendServiceInfo(ulvo::refptr<Host> host, QTcpSocket* socket);

signals:
    void hostAdded(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void hostRemoved(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void numberOfDirectorySocketsChanged(int numberOfDirectorySockets);

public slots:
    void onHostAdded(ulvo::refptr<ulvoDiscoverer::Host> host);
    void onHostRemoved(ulvo::refptr<ulvoDiscoverer::Host> host);
    void onServiceRequest(QString serviceId, QTcpSocket* tcpSocket);
    void onHostServiceBecameUnready(const ulvo::refptr<ulvoNetworkExchange::Host>& host);

protected slots:
    void onReadyRead();
    void onNewConnection();
    void onPingTimerTimeout();
    void onSocketConnected();
    void onSocketDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void onCheckConnections();
    void onUnassignedServiceSocketReadyRead();

private:
    void onNewSocket(QTcpSocket* socket);
    void onPingReturned(QTcpSocket* socket, const message::DirectoryServerMessage& message);
    void onWhois(QTcpSocket* socket, const message::DirectoryServerMessage& message);
    void onServiceInfo(QTcpSocket* socket, const message::DirectoryServerMessage& message);
    void assignServiceSocket(QTcpSocket* socket, const message::DirectoryServerMessage& message);
    // With the mutex held.
    ulvo::refptr<Host> findHostLocked(const QUuid& uuid) const;
    bool isIdentified(QTcpSocket* socket) const;
    int unidentifiedSocketCount() const;
    void removeHost(const QUuid& uuid);
    // Closes a directory connection and forgets it everywhere.
    void dropDirectorySocket(QTcpSocket* socket);
    // Closes an accepted service connection that was never assigned.
    void dropUnassignedSocket(QTcpSocket* socket);
    // Runs `expired` once the assignment timeout has passed, unless the socket is gone by then.
    void startSocketTimeout(QTcpSocket* socket, std::function<void()> expired);
    void closeAfterTimeoutUnlessIdentified(QTcpSocket* socket);
    void closeAfterTimeoutUnlessAssigned(QTcpSocket* socket);

    const QUuid m_localUuid;
    const ulvo::weakptr<NetworkExchange> m_network;
    QList<QPointer<QTcpSocket>> m_openSockets;
    QList<QPointer<QTcpSocket>> m_unassignedSockets;
    QMap<QUuid, QList<QPointer<QTcpSocket>>> m_pendingSockets;
    QList<ulvo::refptr<Host>> m_hosts;
    QTimer m_pingTimer;
    QElapsedTimer m_pingClock;
    mutable std::mutex m_mutex; // guards m_hosts and m_pendingSockets
    int m_assignmentTimeoutMs = kDefaultAssignmentTimeoutMs;
    bool m_shutDown = false;
};

} // namespace ulvoNetworkExchange
