#include "network/exchange/service.h"

#include "network/addressutils.h"
#include "network/exchange/directoryservermessage.h"
#include "network/exchange/host.h"
#include "network/networklogging.h"
#include "ulvo/ownthreaddeleter.h"

#include <QNetworkAddressEntry>
#include <QTcpSocket>
#include <QThread>

namespace ulvoNetworkExchange
{

using ulvoUtils::qt::network::compareAsIpv6;
using ulvoUtils::qt::network::isInSubnet;
using ulvoUtils::qt::network::isOneOf;
using ulvoUtils::qt::network::localAddressEntries;

namespace
{
// The function named by the warnings of failed writes.
const char* const kWriteSignature = "bool ulvoNetworkExchange::Service::write(const QByteArray &, bool)";
// The peer address an attempt still connecting goes to.
const char* const kRemoteProperty = "ulvo.remote";
} // namespace

Service::Service(ulvo::refptr<Host> host, const QString& name, quint16 port, const QUuid& ownIdentifier)
    : m_host(host)
    , m_name(name)
    , m_port(port)
    , m_ownIdentifier(ownIdentifier)
{
}

Service::~Service()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    // The last reference may go after the exchange thread ended.
    for (const QPointer<PacketStream>& stream : qAsConst(m_streams))
        ulvo::deleteLaterWhileItsThreadRuns(stream.data());
    m_streams.clear();
    m_streamCount.store(0, std::memory_order_release);
}

ulvo::refptr<Host> Service::host() const
{
    return m_host.lock();
}

QList<QPointer<QTcpSocket>> Service::sockets()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    QList<QPointer<QTcpSocket>> result;
    for (const QPointer<PacketStream>& stream : qAsConst(m_streams)) {
        if (stream && stream->socket())
            result.append(QPointer<QTcpSocket>(stream->socket()));
    }
    return result;
}

void Service::updateStreamCount()
{
    int live = 0;
    for (const QPointer<PacketStream>& stream : qAsConst(m_streams))
        live += stream ? 1 : 0;
    m_streamCount.store(live, std::memory_order_release);
}

bool Service::calledFromForeignThread() const
{
    QThread* home = thread();
    return home && home != QThread::currentThread() && !ulvo::hasEnded(*home);
}

void Service::connectToHost()
{
    const QList<QNetworkAddressEntry> entries = localAddressEntries();
    const QList<QPointer<QTcpSocket>> current = sockets();
    if (const ulvo::refptr<Host> host = m_host.lock()) {
        // Only connections opened from this side count (their peer port is
        // the service's); attempts still under way count too, so several
        // announcements in a row open each connection once.
        const auto served = [&](const QHostAddress& local, const QHostAddress& remote) {
            for (const QPointer<QTcpSocket>& socket : current) {
                if (socket && socket->peerPort() == m_port && compareAsIpv6(socket->peerAddress(), remote)
                    && compareAsIpv6(socket->localAddress(), local))
                    return true;
            }
            for (QTcpSocket* connecting : findChildren<QTcpSocket*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (compareAsIpv6(connecting->property(kRemoteProperty).value<QHostAddress>(), remote)
                    && compareAsIpv6(connecting->localAddress(), local))
                    return true;
            }
            return false;
        };
        QList<QPair<QHostAddress, QHostAddress>> missing;
        for (const QHostAddress& remote : host->getAddresses()) {
            for (const QNetworkAddressEntry& entry : entries) {
                if (isInSubnet(remote, entry) && !served(entry.ip(), remote))
                    missing.append({ entry.ip(), remote });
            }
        }
        for (const auto& pair : missing)
            connectToHost(pair.first, pair.second);
    }
    for (const QPointer<QTcpSocket>& socket : current) {
        if (socket && !isOneOf(socket->localAddress(), entries))
            socket->disconnectFromHost();
    }
}

void Service::connectToHost(const QHostAddress& local, const QHostAddress& remote)
{
    // A child of the service while it connects; adopted by a stream once connected.
    auto* socket = new QTcpSocket(this);
    if (!socket->bind(local, 0)) {
        qCWarning(log_network_directory) << "Unable to bind local address:" << local;
        socket->deleteLater();
        return;
    }
    socket->setProperty(kRemoteProperty, QVariant::fromValue(remote));
    connect(socket, &QTcpSocket::connected, this, &Service::onSocketConnected);
    connect(socket, &QTcpSocket::errorOccurred, this, &Service::onSocketError);
    socket->connectToHost(remote, m_port, QIODevice::ReadWrite);
}

void Service::onSocketConnected()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket)
        return;
    // Without it a request and its answer wait for the peer's delayed
    // acknowledgement (the file service's reads ran 30 times slower).
    if (lowDelay())
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    message::DirectoryServerMessage opening;
    opening.type = message::DirectoryServerMessage::kServiceInfo;
    opening.uuid = m_ownIdentifier;
    opening.serviceId = m_name;
    opening.port = socket->localPort();
    message::encodeMessage(socket, opening);
    connectedToHost(socket);
}

void Service::onSocketError(QAbstractSocket::SocketError error)
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket) {
        qCWarning(log_network_service) << m_name << "socket error" << error;
        return;
    }
    qCWarning(log_network_service) << m_name << "socket error" << error << "(" << socket->errorString() << ")";
    disconnect(socket, nullptr, this, nullptr);
    socket->deleteLater();
}

void Service::connectedToHost(QTcpSocket* socket)
{
    if (!socket)
        return;
    disconnect(socket, nullptr, this, nullptr);
    disconnect(this, nullptr, socket, nullptr);
    if (socket->parent() == this)
        socket->setParent(nullptr);
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (m_streamCount.load(std::memory_order_relaxed) >= kMaxStreams) {
            qCWarning(log_network_service) << m_name << "refused a connection from" << socket->peerAddress()
                                           << ": already" << kMaxStreams << "connections";
            socket->abort();
            socket->deleteLater();
            return;
        }
    }

    auto* stream = new PacketStream(QPointer<QTcpSocket>(socket));
    stream->setObjectName(m_name + QStringLiteral("_stream_") + socket->peerAddress().toString());
    if (!stream->isConnected()) {
        // Gone before it could be used; the stream released the socket.
        stream->deleteLater();
        return;
    }
    qCInfo(log_network_service_packetstream)
        << "(new Stream)" << stream << socket->localAddress() << "=>" << socket->peerAddress();
    connect(stream, &PacketStream::packetReady, this, &Service::readyRead);
    // Queued: a stream reports its loss from inside sendPacket, which runs
    // under the lock.
    connect(stream, &PacketStream::disconnected, this, &Service::socketDisconnected, Qt::QueuedConnection);
    connect(stream, &PacketStream::bytesWritten, this, &Service::bytesWritten);

    bool wasReady = false;
    int waiting = 0;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        wasReady = m_streamCount.load(std::memory_order_relaxed) > 0;
        m_streams.append(QPointer<PacketStream>(stream));
        updateStreamCount();
        waiting = stream->queuedPacketCount();
    }
    if (!wasReady)
        emit isReadyChanged(ulvo::refptr<Service>(this));
    if (waiting > 0)
        emit readyRead();
    qCDebug(log_network_service) << m_name << "connected to host:" << socket->peerAddress() << socket->peerPort();
}

void Service::socketDisconnected(PacketStream* stream)
{
    bool removed = false;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        for (int i = 0; i < m_streams.size(); ++i) {
            PacketStream* listed = m_streams.at(i).data();
            // Only a listed stream that really lost its connection (a report
            // of a stream dropped earlier compares its address only).
            if (listed && listed == stream && !listed->isConnected()) {
                m_streams.removeAt(i);
                updateStreamCount();
                listed->deleteLater();
                removed = true;
                break;
            }
        }
    }
    if (removed)
        emit isReadyChanged(ulvo::refptr<Service>(this));
}

void Service::ipRemoved(QHostAddress address)
{
    PacketStream* dropped = nullptr;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        for (int i = 0; i < m_streams.size(); ++i) {
            PacketStream* stream = m_streams.at(i).data();
            if (stream && stream->socket() && compareAsIpv6(stream->socket()->peerAddress(), address)) {
                m_streams.removeAt(i);
                updateStreamCount();
                dropped = stream;
                break;
            }
        }
    }
    if (!dropped)
        return;
    qCInfo(log_network_service) << "Disconnecting stream to:" << address;
    dropped->disconnectFromHost();
    dropped->deleteLater();
    emit isReadyChanged(ulvo::refptr<Service>(this));
}

void Service::disconnectFromHost()
{
    bool wasReady = false;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        wasReady = m_streamCount.load(std::memory_order_relaxed) > 0;
        for (const QPointer<PacketStream>& stream : qAsConst(m_streams)) {
            if (!stream)
                continue;
            disconnect(stream.data(), nullptr, this, nullptr);
            stream->disconnectFromHost();
            stream->deleteLater();
        }
        m_streams.clear();
        updateStreamCount();
    }
    // Attempts still connecting end too.
    for (QTcpSocket* connecting : findChildren<QTcpSocket*>(QString(), Qt::FindDirectChildrenOnly)) {
        disconnect(connecting, nullptr, this, nullptr);
        connecting->abort();
        connecting->deleteLater();
    }
    if (wasReady)
        emit isReadyChanged(ulvo::refptr<Service>(this));
}

bool Service::packetsAvailable()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    for (const QPointer<PacketStream>& stream : qAsConst(m_streams)) {
        if (stream && stream->queuedPacketCount() > 0)
            return true;
    }
    return false;
}

QByteArray Service::readPacket()
{
    if (calledFromForeignThread()) {
        QByteArray packet;
        QMetaObject::invokeMethod(
            this, [this] { return readPacket(); }, Qt::BlockingQueuedConnection, &packet);
        return packet;
    }
    const std::lock_guard<std::mutex> lock(m_lock);
    for (const QPointer<PacketStream>& stream : qAsConst(m_streams)) {
        if (!stream)
            continue;
        while (stream->packetsAvailable() > 0) {
            QByteArray packet = stream->nextPacket();
            if (!packet.isEmpty())
                return packet;
        }
    }
    return QByteArray();
}

bool Service::writePacket(const QByteArray& data)
{
    return write(data, true);
}

void Service::writePacketNonBlocking(const QByteArray& data)
{
    write(data, false);
}

bool Service::write(const QByteArray& data, bool blocking)
{
    if (calledFromForeignThread()) {
        if (blocking) {
            bool sent = false;
            QMetaObject::invokeMethod(
                this, [this, data] { return write(data, true); }, Qt::BlockingQueuedConnection, &sent);
            return sent;
        }
        // The packet keeps the service until it went out.
        const ulvo::refptr<Service> self(this);
        QMetaObject::invokeMethod(
            this, [self, data] { self->write(data, false); }, Qt::QueuedConnection);
        return false;
    }

    const std::lock_guard<std::mutex> lock(m_lock);
    const ulvo::refptr<Host> host = m_host.lock();
    if (!host) {
        qCWarning(log_network_directory) << kWriteSignature << "failed because host no longer available";
        return false;
    }
    // The lowest-ping connection is chosen once; later packets follow the
    // first until its stream goes, so that they cannot overtake each other.
    if (m_writeStream && m_writeStream->isConnected() && m_streams.contains(m_writeStream))
        return m_writeStream->sendPacket(data);
    const QPair<QHostAddress, QHostAddress> connection = host->getLowestPingConnection();
    PacketStream* first = nullptr;
    for (const QPointer<PacketStream>& stream : qAsConst(m_streams)) {
        if (stream) {
            first = stream.data();
            break;
        }
    }
    if (!first) {
        qCWarning(log_network_directory) << kWriteSignature << "failed to write, no streams available";
        return false;
    }
    if (connection.first.isNull() || connection.second.isNull()) {
        qCWarning(log_network_directory) << kWriteSignature
                                         << "failed because there is no lowest ping connection (Remote Id:"
                                         << host->getUuid() << ")";
        return false;
    }
    for (const QPointer<PacketStream>& stream : qAsConst(m_streams)) {
        QTcpSocket* socket = stream ? stream->socket() : nullptr;
        if (socket && compareAsIpv6(socket->localAddress(), connection.first)
            && compareAsIpv6(socket->peerAddress(), connection.second)) {
            m_writeStream = stream;
            return stream->sendPacket(data);
        }
    }
    m_writeStream = first;
    return first->sendPacket(data);
}

} // namespace ulvoNetworkExchange
