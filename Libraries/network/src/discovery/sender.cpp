#include "network/discovery/sender.h"

#include "network/discovery/interfacewatcher.h"
#include "network/discovery/message.h"
#include "network/networklogging.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QUdpSocket>

namespace ulvoDiscoverer
{

namespace
{
constexpr int kGreetingIntervalMs = 1000;
constexpr qint64 kAnswerIntervalMs = 1000;
// A greeting later than this after the one before is worth a warning.
constexpr qint64 kLateGreetingMs = 2000;
} // namespace

Sender::Sender(QUuid uuid, quint16 port, QString appId, QString appVersion)
    : m_uuid(uuid)
    , m_destinationPort(port)
    , m_appId(std::move(appId))
    , m_appVersion(std::move(appVersion))
    , m_interfaceWatcher(new InterfaceWatcher(this))
{
    connect(m_interfaceWatcher, &InterfaceWatcher::changed, this, &Sender::configurationChanged);
    connect(&m_greetingTimer, &QTimer::timeout, this, &Sender::sendGreeting);
    m_greetingTimer.setInterval(kGreetingIntervalMs);
    m_greetingTimer.start();
}

Sender::~Sender() = default;

void Sender::setMaintenancePort(quint16 port)
{
    m_maintenancePort = port;
}

void Sender::start()
{
    m_sinceLastGreeting.start();
    m_greetingTimer.start();
    sendGreeting();
}

void Sender::stop()
{
    sendFarewell();
    m_greetingTimer.stop();
}

qint64 Sender::sendGreeting()
{
    const qint64 sent = broadcast(message::kGreeting);
    if (m_sinceLastGreeting.isValid()) {
        const qint64 elapsed = m_sinceLastGreeting.restart();
        if (elapsed > kLateGreetingMs)
            qCWarning(log_ulvo_discoverer) << "Late Greeting:" << elapsed;
    }
    return sent;
}

qint64 Sender::answerNewHost()
{
    if (m_sinceLastAnswer.isValid() && m_sinceLastAnswer.elapsed() < kAnswerIntervalMs)
        return 0;
    m_sinceLastAnswer.start();
    return sendGreeting();
}

qint64 Sender::sendFarewell()
{
    return broadcast(message::kFarewell);
}

void Sender::configurationChanged()
{
    sendGreeting();
}

qint64 Sender::broadcast(const char* kind)
{
    message::Message message;
    message.uuid = m_uuid;
    message.name = QHostInfo::localHostName();
    message.kind = QString::fromLatin1(kind);
    message.appId = m_appId;
    message.appVersion = m_appVersion;
    message.port = m_maintenancePort;
    const QByteArray datagram = message::encodeMessage(message);
    if (datagram.size() > message::kMaxDatagramSize)
        return 0;

    qint64 total = 0;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.isLoopback())
                continue;
            QUdpSocket socket;
            if (!socket.bind(address, 0)) {
                qCWarning(log_ulvo_discoverer)
                    << "Sender was unable to bind any port" << socket.error() << socket.errorString() << address;
                continue;
            }
            socket.setMulticastInterface(interface);
            // A datagram socket sends at once: there is nothing to wait for.
            const qint64 written = socket.writeDatagram(datagram, QHostAddress::Broadcast, m_destinationPort);
            total += written > 0 ? written : 0;
        }
    }
    return total;
}

} // namespace ulvoDiscoverer
