#include "network/exchange/server.h"

#include "network/addressutils.h"

#include <QTcpSocket>

#include <algorithm>

namespace ulvoNetworkExchange
{

using ulvoUtils::qt::network::compareAsIpv6;

Server::Server() = default;

Server::~Server() = default;

bool Server::start()
{
    return listen(QHostAddress::Any, 0);
}

bool Server::hasConnectingSocket(const QHostAddress& local, const QHostAddress& remote, quint16 port) const
{
    return std::any_of(m_connectingSockets.begin(), m_connectingSockets.end(), [&](const ConnectingSocket& entry) {
        return entry.socket && entry.port == port && compareAsIpv6(entry.remote, remote)
            && compareAsIpv6(entry.socket->localAddress(), local);
    });
}

void Server::addConnectingSocket(QTcpSocket* socket, const QHostAddress& remote, quint16 port)
{
    if (!socket)
        return;
    // Entries of sockets that are gone are dropped on the way.
    m_connectingSockets.erase(
        std::remove_if(m_connectingSockets.begin(), m_connectingSockets.end(),
            [socket](const ConnectingSocket& entry) { return !entry.socket || entry.socket.data() == socket; }),
        m_connectingSockets.end());
    m_connectingSockets.push_back({ QPointer<QTcpSocket>(socket), remote, port });
}

void Server::removeConnectingSocket(QTcpSocket* socket)
{
    m_connectingSockets.erase(
        std::remove_if(m_connectingSockets.begin(), m_connectingSockets.end(),
            [socket](const ConnectingSocket& entry) { return !entry.socket || entry.socket.data() == socket; }),
        m_connectingSockets.end());
}

ServiceServer::ServiceServer(const ServiceInfo& info)
    : m_serviceName(info.name)
    , m_lowDelay(info.lowDelay)
{
    connect(this, &QTcpServer::newConnection, this, &ServiceServer::onNewConnection);
}

ServiceServer::~ServiceServer() = default;

void ServiceServer::onNewConnection()
{
    while (QTcpSocket* socket = nextPendingConnection()) {
        if (m_lowDelay)
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        emit newServiceRequest(m_serviceName, socket);
    }
}

} // namespace ulvoNetworkExchange
