#include "network/nfs/ulvonfshost.h"

#include "network/nfs/nfslogging.h"

#include <QMetaObject>

ulvoNfsHost::ulvoNfsHost(const ulvo::refptr<ulvoNetworkExchange::Host>& host)
    : m_host(host)
    , m_uuid(host ? host->getUuid() : QUuid())
    , m_rootUrl(rootUrlOf(m_uuid))
{
    ulvoNfsMessages::registerMetaType();
    if (!host)
        return;
    m_service.store(host->getService(QLatin1String(kServiceName)).lock());
    using ulvoNetworkExchange::Host;
    connect(host.get(), &Host::servicesChanged, this, &ulvoNfsHost::onServicesChanged);
    connect(host.get(), &Host::serviceBroadcast, this, &ulvoNfsHost::onServicesChanged);
    connect(host.get(), &Host::addressChanged, this, &ulvoNfsHost::addressesChanged);
}

ulvoNfsHost::ulvoNfsHost(const QUrl& rootUrl)
    : m_rootUrl(rootUrl)
{
}

ulvoNfsHost::~ulvoNfsHost() = default;

QUrl ulvoNfsHost::rootUrlOf(const QUuid& uuid)
{
    return QUrl(QStringLiteral("net://") + uuid.toString(QUuid::WithoutBraces).toLower());
}

void ulvoNfsHost::startReceiving()
{
    m_receiving.store(true);
    onServicesChanged(m_host.load());
}

QByteArray ulvoNfsHost::packetOf(const ulvoNfsMessages::Message& message)
{
    QByteArray packet = ulvoNfsMessages::encodeMessage(message);
    if (packet.size() <= ulvoNfsMessages::kMaxPacketSize)
        return packet;
    qCWarning(log_ulvo_nfs) << "Message too large for one packet, not sent:" << packet.size() << "bytes";
    return QByteArray();
}

bool ulvoNfsHost::writeMessage(const ulvoNfsMessages::Message& message)
{
    const ulvo::refptr<ulvoNetworkExchange::Service> service = m_service.load();
    if (!service || m_unavailable.load())
        return false;
    const QByteArray packet = packetOf(message);
    return !packet.isEmpty() && service->writePacket(packet);
}

bool ulvoNfsHost::writeMessageNonBlocking(const ulvoNfsMessages::Message& message)
{
    const ulvo::refptr<ulvoNetworkExchange::Service> service = m_service.load();
    if (!service || m_unavailable.load())
        return false;
    const QByteArray packet = packetOf(message);
    if (packet.isEmpty())
        return false;
    service->writePacketNonBlocking(packet);
    return true;
}

ulvo::refptr<ulvoNetworkExchange::Host> ulvoNfsHost::exchangeHost() const
{
    return m_host.load();
}

QUuid ulvoNfsHost::uuid() const
{
    return m_host.peek() ? m_uuid : QUuid();
}

bool ulvoNfsHost::compareHost(const ulvoNetworkExchange::Host* host) const
{
    return host && m_host.peek() == host;
}

QString ulvoNfsHost::hostName() const
{
    const ulvo::refptr<ulvoNetworkExchange::Host> host = m_host.load();
    return host ? host->getName() : QString();
}

QString ulvoNfsHost::name() const
{
    const std::lock_guard<std::mutex> lock(m_nameMutex);
    return m_name;
}

bool ulvoNfsHost::isConnected() const
{
    const ulvo::refptr<ulvoNetworkExchange::Host> host = m_host.load();
    return !m_unavailable.load() && host && host->isConnected();
}

void ulvoNfsHost::setIsUnavailable()
{
    m_unavailable.store(true);
    const ulvo::refptr<ulvoNetworkExchange::Service> service = m_service.exchange({});
    if (service)
        disconnect(service.get(), nullptr, this, nullptr);
    const ulvo::refptr<ulvoNetworkExchange::Host> host = m_host.exchange({});
    if (host)
        disconnect(host.get(), nullptr, this, nullptr);
}

bool ulvoNfsHost::isUnavailable() const
{
    return m_unavailable.load() || !isConnected();
}

void ulvoNfsHost::setName(const QString& name)
{
    {
        const std::lock_guard<std::mutex> lock(m_nameMutex);
        if (name == m_name)
            return;
        m_name = name;
    }
    emit nameChanged(m_rootUrl, name);
}

void ulvoNfsHost::onServicesChanged(ulvo::refptr<ulvoNetworkExchange::Host> host)
{
    if (!host || !compareHost(host.get()) || !m_receiving.load())
        return;
    rebindService(host->getService(QLatin1String(kServiceName)).lock());
}

void ulvoNfsHost::rebindService(const ulvo::refptr<ulvoNetworkExchange::Service>& service)
{
    if (m_unavailable.load())
        return;
    const ulvo::refptr<ulvoNetworkExchange::Service> old = m_service.exchange(service);
    if (old)
        disconnect(old.get(), nullptr, this, nullptr);
    qCDebug(log_ulvo_nfs) << "Host service changed from:" << old.get();
    qCDebug(log_ulvo_nfs) << "Host service changed to:" << service.get();
    if (!service)
        return;
    using ulvoNetworkExchange::Service;
    connect(service.get(), &Service::readyRead, this, &ulvoNfsHost::onReadyRead);
    connect(service.get(), &Service::bytesWritten, this, &ulvoNfsHost::bytesWritten);
    onReadyRead();
}

void ulvoNfsHost::onReadyRead()
{
    m_readPending = false;
    int packets = 0;
    for (;;) {
        const ulvo::refptr<ulvoNetworkExchange::Service> service = m_service.load();
        if (!service || m_unavailable.load() || !service->packetsAvailable())
            return;
        if (packets++ == kPacketsPerRead) {
            // The rest waits for the next turn of the thread's loop.
            if (!m_readPending) {
                m_readPending = true;
                QMetaObject::invokeMethod(this, &ulvoNfsHost::onReadyRead, Qt::QueuedConnection);
            }
            return;
        }
        for (const ulvoNfsMessages::Message& message : ulvoNfsMessages::decodeMessages(service->readPacket())) {
            if (log_ulvo_nfs_detailed().isDebugEnabled())
                qCDebug(log_ulvo_nfs_detailed) << "Data received from" << m_uuid << message;
            if (message.type == ulvoNfsMessages::eDeviceInfo)
                setName(message.deviceName);
            else
                emit messageReceived(this, message);
        }
    }
}
