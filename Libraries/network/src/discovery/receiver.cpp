#include "network/discovery/receiver.h"

#include "network/discovery/message.h"
#include "network/networklogging.h"

#include <QUdpSocket>

namespace ulvoDiscoverer
{

namespace
{
// Datagrams handled per notification; the rest wait for the next turn of the
// event loop, so a flood cannot hold the discovery thread.
constexpr int kMaxDatagramsPerTurn = 256;

// Sources arrive in IPv6 form on the dual-stack socket; an IPv4 peer is
// known by its IPv4 address.
QHostAddress plainAddress(const QHostAddress& address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4) : address;
}
} // namespace

std::optional<quint16> Receiver::portOverride(const QStringList& arguments, quint16 current)
{
    const int at = arguments.indexOf(QStringLiteral("-discoPort"));
    if (at < 0)
        return std::nullopt;
    bool ok = false;
    const int port = at + 1 < arguments.size() ? arguments.at(at + 1).toInt(&ok, 10) : 0;
    return ok ? quint16(port) : current;
}

quint16 Receiver::listenPort(const QStringList& arguments)
{
    const std::optional<quint16> port = portOverride(arguments, kDefaultListenPort);
    if (!port)
        return kDefaultListenPort;
    qCWarning(log_ulvo_discoverer) << "Discoverer Port override requested, set to:" << *port;
    return *port;
}

Receiver::Receiver(quint16 port)
    : m_port(port)
    , m_socket(new QUdpSocket(this))
    , m_tooLong(QStringLiteral("bad discovery datagrams in the last second: too long"))
    , m_malformed(QStringLiteral("bad discovery datagrams in the last second: malformed"))
{
    if (!m_socket->bind(QHostAddress::Any, m_port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        qCWarning(log_ulvo_discoverer) << "Receiver failed to bind port:" << m_port;
    if (!connect(m_socket, &QUdpSocket::readyRead, this, &Receiver::processPendingDatagrams))
        qCWarning(log_ulvo_discoverer) << "Receiver failed to establish connection with UDP Socket";
    connect(m_socket, &QUdpSocket::errorOccurred, this, &Receiver::onError);
}

void Receiver::processPendingDatagrams()
{
    // One byte more than the largest datagram tells an oversized one apart.
    char buffer[message::kMaxDatagramSize + 1];
    for (int handled = 0; handled < kMaxDatagramsPerTurn && m_socket->hasPendingDatagrams(); ++handled) {
        QHostAddress source;
        const qint64 size = m_socket->readDatagram(buffer, sizeof(buffer), &source);
        if (size < 0)
            break;
        if (size > message::kMaxDatagramSize) {
            if (m_tooLong.admit())
                qCWarning(log_ulvo_discoverer) << "Dropped a discovery datagram longer than"
                                               << message::kMaxDatagramSize << "bytes from" << plainAddress(source);
            continue;
        }
        handleDatagram(QByteArray::fromRawData(buffer, int(size)), plainAddress(source));
    }
}

void Receiver::handleDatagram(const QByteArray& datagram, const QHostAddress& source)
{
    if (source.isLoopback())
        return;
    const message::Message message = message::decodeMessage(datagram);
    if (message.kind == QLatin1String(message::kGreeting))
        emit newHost(message.uuid, source, message.name, message.port, message.appId, message.appVersion);
    else if (message.kind == QLatin1String(message::kFarewell))
        emit removeHost(message.uuid, source);
    else if (m_malformed.admit())
        qCWarning(log_ulvo_discoverer) << "Dropped a datagram from" << source << "that is no discovery message";
}

void Receiver::onError(QAbstractSocket::SocketError error)
{
    qCWarning(log_ulvo_discoverer) << "Receiver UDP Socket error:" << error << m_socket->errorString();
}

} // namespace ulvoDiscoverer
