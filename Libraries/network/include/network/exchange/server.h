#pragma once
// The listening sides of the network exchange. Server is a TCP server on
// every address of the machine, on a port the system picks, with a table of
// outgoing connection attempts still under way (at most one per local
// address, remote address and remote port). ServiceServer listens for one
// offered service and hands every accepted connection on with the name of
// its service.
//
// Servers live on the exchange thread; the table has no lock.

#include "ulvo/refcounted.h"

#include <QHostAddress>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <vector>

class QTcpSocket;

namespace ulvoNetworkExchange
{

// One service this instance offers.
struct ServiceInfo {
    QString name;
    // The service's connections get the low-delay socket option (no send
    // coalescing): those accepted and those this side opens to a peer.
    bool lowDelay = false;
};

class Server : public QTcpServer
{
    Q_OBJECT
public:
    Server();
    ~Server() override;

    // Listens on the any-address (IPv4 and IPv6) on a port the system picks.
    bool start();

    // Whether an attempt from `local` to `remote` on `port` is under way.
    // Addresses are compared in their IPv6 forms.
    bool hasConnectingSocket(const QHostAddress& local, const QHostAddress& remote, quint16 port) const;
    // Enters or replaces the entry of the socket.
    void addConnectingSocket(QTcpSocket* socket, const QHostAddress& remote, quint16 port);
    void removeConnectingSocket(QTcpSocket* socket);

private:
    struct ConnectingSocket {
        QPointer<QTcpSocket> socket;
        QHostAddress remote;
        quint16 port;
    };
    std::vector<ConnectingSocket> m_connectingSockets;
};

class ServiceServer : public Server, public virtual ulvo::refcounted
{
    Q_OBJECT
public:
    explicit ServiceServer(const ServiceInfo& info);
    ~ServiceServer() override;

    QString getServiceId() const { return m_serviceName; }
    bool lowDelay() const { return m_lowDelay; }

signals:
    // One per accepted connection; the socket stays a child of the server.
    void newServiceRequest(QString serviceId, QTcpSocket* tcpSocket);

protected slots:
    void onNewConnection();

private:
    const QString m_serviceName;
    const bool m_lowDelay;
};

} // namespace ulvoNetworkExchange
