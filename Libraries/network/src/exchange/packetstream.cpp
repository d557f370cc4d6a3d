#include "network/exchange/packetstream.h"

#include "network/networklogging.h"
#include "ulvo/ownthreaddeleter.h"

#include <QTcpSocket>
#include <QtEndian>

#include <cstring>

namespace
{
// The function named by the warnings of short writes.
const char* const kSendPacketSignature = "bool PacketStream::sendPacket(const QByteArray &)";
} // namespace

PacketStream::PacketStream(QPointer<QTcpSocket> socket)
    : m_socket(socket.data())
{
    if (m_socket) {
        m_socket->setReadBufferSize(kReadBufferSize);
        connect(m_socket.data(), &QTcpSocket::readyRead, this, &PacketStream::onReadyRead);
        connect(m_socket.data(), &QTcpSocket::disconnected, this, &PacketStream::onSocketDisconnected);
        connect(m_socket.data(), &QTcpSocket::stateChanged, this, &PacketStream::onSocketStateChanged);
        connect(m_socket.data(), &QTcpSocket::errorOccurred, this, &PacketStream::onSocketError);
        connect(m_socket.data(), &QTcpSocket::bytesWritten, this, &PacketStream::bytesWritten);
    }
    // Frames that arrived before the stream existed (behind the opening
    // message of an accepted connection) would otherwise wait for more data.
    onReadyRead();
}

PacketStream::~PacketStream()
{
    qCInfo(log_network_service_packetstream) << "(destructor)" << this;
    close();
}

void PacketStream::close()
{
    if (!m_socket)
        return;
    QAbstractSocket* socket = m_socket.data();
    m_socket.clear();
    disconnect(socket, nullptr, this, nullptr);
    disconnect(this, nullptr, socket, nullptr);
    socket->close();
    ulvo::deleteLaterWhileItsThreadRuns(socket);
}

bool PacketStream::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void PacketStream::onReadyRead()
{
    if (!isConnected()) {
        qCWarning(log_network_service_packetstream) << "Got onReadyRead from no longer connected socket!";
        emit disconnected(this);
        return;
    }
    if (m_receivedPackets.size() >= kMaxQueuedPackets) {
        m_throttled = true;
        return;
    }
    const int before = m_receivedPackets.size();
    const ulvoNetworkExchange::FrameReader::Result result = m_reader.readFrom(*m_socket, m_receivedPackets);
    const int completed = m_receivedPackets.size() - before;
    updateQueuedCount();
    for (int i = 0; i < completed; ++i)
        emit packetReady();

    if (result == ulvoNetworkExchange::FrameReader::Result::kOk)
        return;
    // A bad length field leaves no way to find the next frame: end the
    // connection instead of reading payload bytes as lengths.
    if (result == ulvoNetworkExchange::FrameReader::Result::kNegativeLength)
        qCCritical(log_network_service_packetstream)
            << this << "Negative packet size received." << m_reader.badLength() << "Closing the connection.";
    else
        qCCritical(log_network_service_packetstream)
            << this << "Invalidly large packet received." << m_reader.badLength() << "bytes, more than"
            << ulvoNetworkExchange::FrameReader::kMaxFrameLength << "Closing the connection.";
    close();
    emit disconnected(this);
}

int PacketStream::packetsAvailable()
{
    return m_receivedPackets.size();
}

QByteArray PacketStream::nextPacket()
{
    if (m_receivedPackets.isEmpty())
        return QByteArray();
    QByteArray packet = m_receivedPackets.takeFirst();
    updateQueuedCount();
    if (m_throttled && m_receivedPackets.size() <= kMaxQueuedPackets / 2) {
        m_throttled = false;
        // What waits in the socket is read on the next turn of the event loop.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (isConnected())
                    onReadyRead();
            },
            Qt::QueuedConnection);
    }
    return packet;
}

void PacketStream::updateQueuedCount()
{
    m_queuedCount.store(m_receivedPackets.size(), std::memory_order_release);
}

bool PacketStream::sendPacket(const QByteArray& packet)
{
    if (!isConnected()) {
        qCWarning(log_network_service_packetstream) << "Tried sending packet via non-connected socket!";
        emit disconnected(this);
        return false;
    }
    const qint32 length = qint32(packet.size());
    if (length > ulvoNetworkExchange::FrameReader::kMaxFrameLength) {
        qCCritical(log_network_service_packetstream)
            << "Invalidly large packet sent." << length << "bytes, more than"
            << ulvoNetworkExchange::FrameReader::kMaxFrameLength << "- not sent.";
        return false;
    }
    // Length field and payload in one write: on a connection without send
    // coalescing, a separate 4-byte write would leave as a segment of its own.
    QByteArray frame(4 + length, Qt::Uninitialized);
    qToBigEndian<qint32>(length, frame.data());
    std::memcpy(frame.data() + 4, packet.constData(), std::size_t(length));
    const qint64 written = m_socket->write(frame);
    if (written < 4) {
        qCWarning(log_network_service_packetstream) << kSendPacketSignature << "Failed to send packet size";
        return false;
    }
    if (written != 4 + length) {
        qCWarning(log_network_service_packetstream) << kSendPacketSignature << "Failed to send packet";
        return false;
    }
    if (!isConnected()) {
        qCWarning(log_network_service_packetstream) << "Tried sending packet via non-connected socket?!?!?!";
        emit disconnected(this);
        return false;
    }
    return true;
}

QTcpSocket* PacketStream::socket()
{
    return qobject_cast<QTcpSocket*>(m_socket.data());
}

void PacketStream::disconnectFromHost()
{
    if (m_socket)
        m_socket->close();
}

void PacketStream::onSocketError(QAbstractSocket::SocketError error)
{
    qCWarning(log_network_service_packetstream) << this << "Socket error:" << error << ", will disconnect.";
    close();
    emit disconnected(this);
}

void PacketStream::onSocketStateChanged(QAbstractSocket::SocketState state)
{
    qCInfo(log_network_service_packetstream) << this << "Socket state changed:" << state;
    if (state == QAbstractSocket::ConnectedState)
        return;
    close();
    emit disconnected(this);
}

void PacketStream::onSocketDisconnected()
{
    qCInfo(log_network_service_packetstream) << this << "Socket disconnected";
    close();
}
