#include "network/exchange/directoryserver.h"

#include "network/addressutils.h"
#include "network/exchange/network.h"
#include "network/networklogging.h"

#include <QNetworkAddressEntry>
#include <QTcpSocket>

namespace ulvoNetworkExchange
{

using message::DecodeResult;
using message::DirectoryServerMessage;
using ulvoUtils::qt::network::compareAsIpv6;
using ulvoUtils::qt::network::isInSubnet;
using ulvoUtils::qt::network::isOneOf;
using ulvoUtils::qt::network::localAddressEntries;

namespace
{
// The uuid a directory connection claimed with its first who-is.
const char* const kClaimedUuidProperty = "ulvo.claimedUuid";
// The service of the server that accepted a service connection.
const char* const kAcceptingServiceProperty = "ulvo.acceptingService";

bool writeAndFlush(QTcpSocket* socket, const DirectoryServerMessage& message)
{
    message::encodeMessage(socket, message);
    return socket->flush();
}

QList<QTcpSocket*> live(const QList<QPointer<QTcpSocket>>& sockets)
{
    QList<QTcpSocket*> result;
    for (const QPointer<QTcpSocket>& socket : sockets) {
        if (socket)
            result.append(socket.data());
    }
    return result;
}
} // namespace

DirectoryServer::DirectoryServer(const QUuid& localUuid, ulvo::refptr<NetworkExchange> network)
    : m_localUuid(localUuid)
    , m_network(network)
{
    qCInfo(log_network_connection) << "Local Uuid:" << m_localUuid;
    m_pingTimer.setInterval(kPingIntervalMs);
    connect(&m_pingTimer, &QTimer::timeout, this, &DirectoryServer::onPingTimerTimeout);
    m_pingTimer.start();
    m_pingClock.start();
    connect(this, &QTcpServer::newConnection, this, &DirectoryServer::onNewConnection);
}

DirectoryServer::~DirectoryServer()
{
    for (QTcpSocket* socket : live(m_openSockets) + live(m_unassignedSockets)) {
        disconnect(socket, nullptr, this, nullptr);
        socket->close();
        socket->deleteLater();
    }
}

void DirectoryServer::shutdown()
{
    m_shutDown = true;
    m_pingTimer.stop();
    close();
    QList<ulvo::refptr<Host>> hosts;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        hosts.swap(m_hosts);
        m_pendingSockets.clear();
    }
    for (const ulvo::refptr<Host>& host : hosts) {
        disconnect(host.get(), nullptr, this, nullptr);
        host->abortAllSockets();
    }
    for (QTcpSocket* socket : live(m_openSockets))
        dropDirectorySocket(socket);
    for (QTcpSocket* socket : live(m_unassignedSockets))
        dropUnassignedSocket(socket);
    // Attempts still connecting are children of the server.
    for (QTcpSocket* socket : findChildren<QTcpSocket*>(QString(), Qt::FindDirectChildrenOnly)) {
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }
}

QList<ulvo::refptr<Host>> DirectoryServer::getHosts() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_hosts;
}

ulvo::refptr<Host> DirectoryServer::findHostLocked(const QUuid& uuid) const
{
    for (const ulvo::refptr<Host>& host : m_hosts) {
        if (host->getUuid() == uuid)
            return host;
    }
    return {};
}

ulvo::refptr<Host> DirectoryServer::findHost(const QUuid& uuid) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return findHostLocked(uuid);
}

bool DirectoryServer::isIdentified(QTcpSocket* socket) const
{
    for (const ulvo::refptr<Host>& host : getHosts()) {
        if (host->hasDirectorySocket(socket))
            return true;
    }
    return false;
}

int DirectoryServer::unidentifiedSocketCount() const
{
    int count = 0;
    for (QTcpSocket* socket : live(m_openSockets))
        count += isIdentified(socket) ? 0 : 1;
    return count;
}

// --- connections ---------------------------------------------------------------

void DirectoryServer::checkConnections(ulvo::refptr<Host> host)
{
    const QList<QNetworkAddressEntry> entries = localAddressEntries();
    if (host && host->getPort() != 0) {
        const quint16 port = host->getPort();
        QList<QPair<QHostAddress, QHostAddress>> missing;
        for (const QHostAddress& remote : host->getAddresses()) {
            for (const QNetworkAddressEntry& entry : entries) {
                if (!isInSubnet(remote, entry))
                    continue;
                const QHostAddress local = entry.ip();
                bool served = false;
                for (QTcpSocket* socket : live(m_openSockets)) {
                    if (compareAsIpv6(socket->peerAddress(), remote) && compareAsIpv6(socket->localAddress(), local)
                        && socket->peerPort() == port) {
                        served = true;
                        break;
                    }
                }
                if (!served)
                    missing.append({ local, remote });
            }
        }
        for (const auto& pair : missing)
            connectToHost(pair.first, pair.second, port, host->getUuid());
    }
    if (m_openSockets.size() >= 2) {
        for (QTcpSocket* socket : live(m_openSockets)) {
            if (!isOneOf(socket->localAddress(), entries))
                socket->disconnectFromHost();
        }
    }
}

void DirectoryServer::connectToHost(
    const QHostAddress& local, const QHostAddress& remote, quint16 port, const QUuid& remoteUuid)
{
    if (port == 0 || !(m_localUuid < remoteUuid) || m_shutDown)
        return;
    qCDebug(log_network_directory) << "Connecting to host:" << remote;
    if (hasConnectingSocket(local, remote, port)) {
        qCDebug(log_network_directory) << "Stopped connection attempt. Host already has connecting socket";
        return;
    }
    // A child of the server until it is established or has failed.
    auto* socket = new QTcpSocket(this);
    if (!socket->bind(local, 0)) {
        qCWarning(log_network_directory) << "Unable to bind local address:" << local;
        socket->deleteLater();
        return;
    }
    addConnectingSocket(socket, remote, port);
    connect(socket, &QTcpSocket::connected, this, &DirectoryServer::onSocketConnected);
    connect(socket, &QTcpSocket::errorOccurred, this, &DirectoryServer::onSocketError);
    socket->connectToHost(remote, port, QIODevice::ReadWrite);
}

void DirectoryServer::onSocketConnected()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket)
        return;
    qCInfo(log_network_connection) << "Connected to host:" << socket->peerAddress() << "via" << socket->localAddress();
    onNewSocket(socket);
    removeConnectingSocket(socket);
}

void DirectoryServer::onSocketError(QAbstractSocket::SocketError error)
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket)
        return;
    qCWarning(log_network_connection) << "Socket error:" << socket->peerAddress()
                                      << "(local address:" << socket->localAddress() << ") Error:" << error;
    removeConnectingSocket(socket);
    if (m_openSockets.contains(socket)) {
        dropDirectorySocket(socket);
    } else {
        disconnect(socket, nullptr, this, nullptr);
        socket->deleteLater();
    }
}

void DirectoryServer::onNewConnection()
{
    while (QTcpSocket* socket = nextPendingConnection()) {
        qCInfo(log_network_connection) << "New Connection:" << socket->peerAddress();
        if (unidentifiedSocketCount() >= kMaxUnidentifiedSockets) {
            qCWarning(log_network_connection)
                << "Refused a directory connection from" << socket->peerAddress() << ": already"
                << kMaxUnidentifiedSockets << "connections wait to be identified";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        onNewSocket(socket);
    }
}

void DirectoryServer::onNewSocket(QTcpSocket* socket)
{
    m_openSockets.append(QPointer<QTcpSocket>(socket));
    emit numberOfDirectorySocketsChanged(m_openSockets.size());
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setReadBufferSize(kReadBufferSize);
    connect(socket, &QTcpSocket::readyRead, this, &DirectoryServer::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &DirectoryServer::onSocketDisconnected);
    closeAfterTimeoutUnlessIdentified(socket);

    DirectoryServerMessage whois;
    whois.type = DirectoryServerMessage::kWhois;
    whois.uuid = m_localUuid;
    if (!writeAndFlush(socket, whois))
        qCWarning(log_network_directory) << "onNewSocket: Unable to flush socket. Socket state is:" << socket->state();
}

void DirectoryServer::startSocketTimeout(QTcpSocket* socket, std::function<void()> expired)
{
    // A child of the socket: it ends with the socket, on the socket's thread.
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, std::move(expired));
    timer->start(m_assignmentTimeoutMs);
}

void DirectoryServer::closeAfterTimeoutUnlessIdentified(QTcpSocket* socket)
{
    startSocketTimeout(socket, [this, socket] {
        if (!m_openSockets.contains(socket) || isIdentified(socket))
            return;
        qCWarning(log_network_connection) << "Closing the directory connection from" << socket->peerAddress()
                                          << ": not identified within" << m_assignmentTimeoutMs << "ms";
        dropDirectorySocket(socket);
    });
}

void DirectoryServer::dropDirectorySocket(QTcpSocket* socket)
{
    if (!socket)
        return;
    disconnect(socket, nullptr, this, nullptr);
    removeConnectingSocket(socket);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_pendingSockets.begin(); it != m_pendingSockets.end();) {
            it.value().removeAll(QPointer<QTcpSocket>(socket));
            it = it.value().isEmpty() ? m_pendingSockets.erase(it) : std::next(it);
        }
    }
    for (const ulvo::refptr<Host>& host : getHosts()) {
        if (host->hasDirectorySocket(socket)) {
            host->removeDirectorySocket(socket);
            break;
        }
    }
    if (m_openSockets.removeAll(QPointer<QTcpSocket>(socket)) > 0)
        emit numberOfDirectorySocketsChanged(m_openSockets.size());
    socket->abort();
    socket->deleteLater();
}

void DirectoryServer::onSocketDisconnected()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket)
        return;
    qCInfo(log_network_connection) << "Socket Disconnected:" << socket->peerAddress();
    dropDirectorySocket(socket);
}

// --- directory messages --------------------------------------------------------

void DirectoryServer::onReadyRead()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket)
        return;
    const QPointer<QTcpSocket> guard(socket);
    while (guard && m_openSockets.contains(guard) && socket->bytesAvailable() > 0) {
        const DecodeResult result = message::decodeMessage(socket);
        if (result.status == DecodeResult::kIncomplete)
            return;
        if (result.status == DecodeResult::kDamaged) {
            qCWarning(log_network_directory) << "Closing the directory connection from" << socket->peerAddress()
                                             << ": a damaged record," << result.problem;
            dropDirectorySocket(socket);
            return;
        }
        DirectoryServerMessage received = result.message;
        if (received.type == DirectoryServerMessage::kPing) {
            if (received.uuid == m_localUuid) {
                onPingReturned(socket, received);
            } else {
                received.echoUuid = m_localUuid;
                if (!writeAndFlush(socket, received))
                    qCWarning(log_network_directory)
                        << "Ping send: Unable to flush socket. Socket state is:" << socket->state();
            }
            continue;
        }
        qCDebug(log_network_directory) << "Message received:" << received;
        if (received.type == DirectoryServerMessage::kWhois)
            onWhois(socket, received);
        else if (received.type == DirectoryServerMessage::kServiceInfo)
            onServiceInfo(socket, received);
    }
}

void DirectoryServer::onPingReturned(QTcpSocket* socket, const DirectoryServerMessage& message)
{
    const qint64 now = m_pingClock.nsecsElapsed();
    // Only our own clock readings come back; anything else is no round trip.
    if (message.timestamp < 0 || message.timestamp > now)
        return;
    if (const ulvo::refptr<Host> host = findHost(message.echoUuid))
        host->setPing(socket, now - message.timestamp);
}

void DirectoryServer::onWhois(QTcpSocket* socket, const DirectoryServerMessage& message)
{
    const QUuid claimed = message.uuid;
    if (claimed.isNull() || claimed == m_localUuid) {
        qCWarning(log_network_connection) << "Refused the directory connection from" << socket->peerAddress()
                                          << ": it claims" << (claimed.isNull() ? "no uuid" : "this system's uuid");
        dropDirectorySocket(socket);
        return;
    }
    const QVariant earlier = socket->property(kClaimedUuidProperty);
    if (earlier.isValid() && earlier.toUuid() != claimed) {
        qCWarning(log_network_connection) << "Refused the directory connection from" << socket->peerAddress()
                                          << ": it claimed" << earlier.toUuid() << "and now claims" << claimed;
        dropDirectorySocket(socket);
        return;
    }
    socket->setProperty(kClaimedUuidProperty, claimed);

    const ulvo::refptr<Host> host = findHost(claimed);
    if (!host) {
        // Discovery has not reported the peer yet: the connection waits.
        const std::lock_guard<std::mutex> lock(m_mutex);
        QList<QPointer<QTcpSocket>>& waiting = m_pendingSockets[claimed];
        if (!waiting.contains(socket))
            waiting.append(QPointer<QTcpSocket>(socket));
        return;
    }
    if (!host->hasAddress(socket->peerAddress())) {
        qCWarning(log_network_connection) << "Refused the directory connection from" << socket->peerAddress()
                                          << ": it claims to be" << claimed << "but that host was not seen there";
        dropDirectorySocket(socket);
        return;
    }
    host->addDirectorySocket(socket);
    sendServiceInfo(host, socket);
}

void DirectoryServer::onServiceInfo(QTcpSocket* socket, const DirectoryServerMessage& message)
{
    const ulvo::refptr<NetworkExchange> network = m_network.lock();
    if (!network || message.port == 0)
        return;
    bool offered = false;
    bool lowDelay = false;
    for (const ulvo::refptr<ServiceServer>& server : network->getServiceServers()) {
        if (server->getServiceId() == message.serviceId) {
            offered = true;
            lowDelay = lowDelay || server->lowDelay();
        }
    }
    if (!offered)
        return;
    const ulvo::refptr<Host> host = findHost(message.uuid);
    if (!host || host->getUuid() < m_localUuid)
        return;
    // A connection speaks only for the host it identified as.
    if (!host->hasDirectorySocket(socket)) {
        qCWarning(log_network_directory) << "Ignored an announcement for" << message.uuid
                                         << "over a connection that is not that host's";
        return;
    }
    host->connectToService(message.serviceId, message.port, lowDelay);
}

void DirectoryServer::sendServiceInfo(ulvo::refptr<Host> host, QTcpSocket* socket)
{
    const ulvo::refptr<NetworkExchange> network = m_network.lock();
    if (!host || !socket || !network || !(host->getUuid() < m_localUuid))
        return;
    for (const ulvo::refptr<ServiceServer>& server : network->getServiceServers()) {
        // A server that could not listen has nothing to offer.
        if (!server->isListening())
            continue;
        DirectoryServerMessage info;
        info.type = DirectoryServerMessage::kServiceInfo;
        info.uuid = m_localUuid;
        info.serviceId = server->getServiceId();
        info.port = server->serverPort();
        if (!writeAndFlush(socket, info))
            qCWarning(log_network_directory)
                << "onNewConnection: Unable to flush socket. Socket state is:" << socket->state();
    }
}

void DirectoryServer::onPingTimerTimeout()
{
    QList<QPointer<QTcpSocket>> broken;
    for (const QPointer<QTcpSocket>& socket : QList<QPointer<QTcpSocket>>(m_openSockets)) {
        if (!socket || !socket->isOpen() || socket->state() != QAbstractSocket::ConnectedState
            || !socket->isWritable()) {
            qCWarning(log_network_directory) << "Found broken socket.";
            broken.append(socket);
            continue;
        }
        DirectoryServerMessage ping;
        ping.type = DirectoryServerMessage::kPing;
        ping.uuid = m_localUuid;
        ping.timestamp = m_pingClock.nsecsElapsed();
        if (!writeAndFlush(socket, ping)) {
            qCWarning(log_network_directory) << "onPingTimerTimeout: Unable to flush socket.";
            broken.append(socket);
        }
    }
    for (const QPointer<QTcpSocket>& socket : broken) {
        m_openSockets.removeAll(socket);
        if (socket)
            disconnect(socket.data(), nullptr, this, nullptr);
        emit numberOfDirectorySocketsChanged(m_openSockets.size());
    }
    if (!broken.isEmpty()) {
        for (const ulvo::refptr<Host>& host : getHosts())
            checkConnections(host);
    }
}

// --- hosts ---------------------------------------------------------------------

void DirectoryServer::onCheckConnections()
{
    if (auto* host = qobject_cast<Host*>(sender()))
        checkConnections(ulvo::refptr<Host>(host));
}

void DirectoryServer::onHostAdded(ulvo::refptr<ulvoDiscoverer::Host> record)
{
    if (!record || m_shutDown)
        return;
    // A peer reported again without having been removed starts afresh.
    if (findHost(record->getUuid()))
        removeHost(record->getUuid());

    const ulvo::refptr<Host> host(new Host(record, m_localUuid));
    QList<QPointer<QTcpSocket>> waiting;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_hosts.append(host);
        waiting = m_pendingSockets.take(record->getUuid());
    }
    connect(host.get(), &Host::beacon, this, &DirectoryServer::onCheckConnections);
    connect(host.get(), &Host::serviceBecameUnready, this, &DirectoryServer::onHostServiceBecameUnready);
    for (QTcpSocket* socket : live(waiting)) {
        if (!host->hasAddress(socket->peerAddress())) {
            qCWarning(log_network_connection)
                << "Refused the directory connection from" << socket->peerAddress() << ": it claims to be"
                << record->getUuid() << "but that host was not seen there";
            dropDirectorySocket(socket);
            continue;
        }
        host->addDirectorySocket(socket);
        sendServiceInfo(host, socket);
    }
    checkConnections(host);
    qCDebug(log_network_directory) << "Host added:" << Host::debugText(record);
    emit hostAdded(host);
}

void DirectoryServer::onHostRemoved(ulvo::refptr<ulvoDiscoverer::Host> record)
{
    if (!record)
        return;
    qCDebug(log_network_directory) << "Host removed:" << Host::debugText(record);
    removeHost(record->getUuid());
}

void DirectoryServer::removeHost(const QUuid& uuid)
{
    ulvo::refptr<Host> host;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        host = findHostLocked(uuid);
        if (!host)
            return;
    }
    host->setIsConnected(false);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_hosts.removeAll(host);
    }
    disconnect(host.get(), nullptr, this, nullptr);
    emit hostRemoved(host);
    host->abortAllSockets();
}

void DirectoryServer::onHostServiceBecameUnready(const ulvo::refptr<Host>& host)
{
    if (!host || !getHosts().contains(host))
        return;
    qCInfo(log_network_directory) << "Service of host" << host->getUuid() << "became unready, resending service info.";
    for (const QPointer<QTcpSocket>& socket : host->directorySockets()) {
        if (socket)
            sendServiceInfo(host, socket.data());
    }
}

// --- service connections -------------------------------------------------------

void DirectoryServer::onServiceRequest(QString serviceId, QTcpSocket* tcpSocket)
{
    if (!tcpSocket)
        return;
    if (m_shutDown || live(m_unassignedSockets).size() >= kMaxUnassignedSockets) {
        qCWarning(log_network_connection)
            << "Refused a service connection from" << tcpSocket->peerAddress() << ": already" << kMaxUnassignedSockets
            << "service connections wait for their opening message";
        tcpSocket->abort();
        tcpSocket->deleteLater();
        return;
    }
    tcpSocket->setProperty(kAcceptingServiceProperty, serviceId);
    tcpSocket->setReadBufferSize(kReadBufferSize);
    connect(tcpSocket, &QTcpSocket::readyRead, this, &DirectoryServer::onUnassignedServiceSocketReadyRead);
    connect(tcpSocket, &QTcpSocket::disconnected, this, [this, tcpSocket] { dropUnassignedSocket(tcpSocket); });
    m_unassignedSockets.append(QPointer<QTcpSocket>(tcpSocket));
    closeAfterTimeoutUnlessAssigned(tcpSocket);
}

void DirectoryServer::closeAfterTimeoutUnlessAssigned(QTcpSocket* socket)
{
    startSocketTimeout(socket, [this, socket] {
        if (!m_unassignedSockets.contains(socket))
            return;
        qCWarning(log_network_connection) << "Closing the service connection from" << socket->peerAddress()
                                          << ": no opening message within" << m_assignmentTimeoutMs << "ms";
        dropUnassignedSocket(socket);
    });
}

void DirectoryServer::dropUnassignedSocket(QTcpSocket* socket)
{
    disconnect(socket, nullptr, this, nullptr);
    m_unassignedSockets.removeAll(QPointer<QTcpSocket>(socket));
    socket->abort();
    socket->deleteLater();
}

void DirectoryServer::onUnassignedServiceSocketReadyRead()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket)
        return;
    while (m_unassignedSockets.contains(socket) && socket->bytesAvailable() > 0) {
        const DecodeResult result = message::decodeMessage(socket);
        if (result.status == DecodeResult::kIncomplete)
            return;
        if (result.status == DecodeResult::kDamaged) {
            qCWarning(log_network_connection) << "Closing the service connection from" << socket->peerAddress()
                                              << ": a damaged opening message," << result.problem;
            dropUnassignedSocket(socket);
            return;
        }
        if (result.message.type == DirectoryServerMessage::kServiceInfo)
            assignServiceSocket(socket, result.message);
    }
}

void DirectoryServer::assignServiceSocket(QTcpSocket* socket, const DirectoryServerMessage& message)
{
    const ulvo::refptr<Host> host = findHost(message.uuid);
    if (!host) {
        qCWarning(log_network_directory) << "Couldn't find host:" << message.uuid;
        dropUnassignedSocket(socket);
        return;
    }
    const QString accepting = socket->property(kAcceptingServiceProperty).toString();
    if (message.serviceId != accepting) {
        qCWarning(log_network_connection) << "Refused the service connection from" << socket->peerAddress()
                                          << ": it asks for" << message.serviceId << "on the port of" << accepting;
        dropUnassignedSocket(socket);
        return;
    }
    if (!host->hasAddress(socket->peerAddress())) {
        qCWarning(log_network_connection) << "Refused the service connection from" << socket->peerAddress()
                                          << ": it claims to be" << message.uuid << "but that host was not seen there";
        dropUnassignedSocket(socket);
        return;
    }
    disconnect(socket, nullptr, this, nullptr);
    m_unassignedSockets.removeAll(QPointer<QTcpSocket>(socket));
    host->connectedToService(message.serviceId, socket);
}

} // namespace ulvoNetworkExchange
