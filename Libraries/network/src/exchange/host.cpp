#include "network/exchange/host.h"

#include "network/addressutils.h"
#include "network/networklogging.h"

#include <QTcpSocket>

#include <algorithm>

namespace ulvoNetworkExchange
{

using ulvoUtils::qt::network::compareAsIpv6;

Host::Host(ulvo::refptr<ulvoDiscoverer::Host> discoveryHost, const QUuid& localUuid)
    : m_uuid(discoveryHost ? discoveryHost->getUuid() : QUuid())
    , m_localUuid(localUuid)
    , m_discoveryHost(discoveryHost)
{
    if (!discoveryHost)
        return;
    connect(discoveryHost.get(), &ulvoDiscoverer::Host::pingChanged, this, &Host::onPingChanged);
    connect(discoveryHost.get(), &ulvoDiscoverer::Host::beacon, this, &Host::beacon);
    connect(discoveryHost.get(), &ulvoDiscoverer::Host::addressesChanged, this, &Host::onAddressesChanged);
}

Host::~Host()
{
    disconnect();
    for (const DirectorySocket& entry : m_sockets) {
        if (entry.guard)
            disconnect(entry.guard.data(), nullptr, this, nullptr);
    }
}

QString Host::debugText(const ulvo::refptr<ulvoDiscoverer::Host>& record)
{
    if (!record)
        return QStringLiteral("Host()");
    return QStringLiteral("Host(%1,(%2))")
        .arg(record->getUuid().toString(), record->getAddressStrings().join(QLatin1Char(',')));
}

QString Host::getName() const
{
    const ulvo::refptr<ulvoDiscoverer::Host> record = m_discoveryHost.lock();
    return record ? record->getName() : QString();
}

QList<QHostAddress> Host::getAddresses() const
{
    const ulvo::refptr<ulvoDiscoverer::Host> record = m_discoveryHost.lock();
    return record ? record->getAddresses() : QList<QHostAddress>();
}

quint16 Host::getPort() const
{
    const ulvo::refptr<ulvoDiscoverer::Host> record = m_discoveryHost.lock();
    return record ? record->getPort() : quint16(0);
}

QString Host::getAppId() const
{
    const ulvo::refptr<ulvoDiscoverer::Host> record = m_discoveryHost.lock();
    return record ? record->getAppId() : QString();
}

QString Host::getAppVersion() const
{
    const ulvo::refptr<ulvoDiscoverer::Host> record = m_discoveryHost.lock();
    return record ? record->getAppVersion() : QString();
}

bool Host::hasAddress(const QHostAddress& address) const
{
    const ulvo::refptr<ulvoDiscoverer::Host> record = m_discoveryHost.lock();
    return record && record->hasAddress(address);
}

qint64 Host::getPing() const
{
    const ulvo::refptr<ulvoDiscoverer::Host> record = m_discoveryHost.lock();
    return record ? record->getPing() : -1;
}

qint64 Host::getPing(const QHostAddress& address) const
{
    const ulvo::refptr<ulvoDiscoverer::Host> record = m_discoveryHost.lock();
    return record ? record->getPing(address) : -1;
}

bool Host::isConnected() const
{
    const ulvo::refptr<ulvoDiscoverer::Host> record = m_discoveryHost.lock();
    return record && m_connected.load(std::memory_order_acquire) && record->isAvailable();
}

void Host::setIsConnected(bool connected)
{
    if (const ulvo::refptr<ulvoDiscoverer::Host> record = m_discoveryHost.lock())
        qCInfo(log_network_host) << (connected ? "Connected:" : "Disconnected:") << debugText(record);
    if (m_connected.exchange(connected, std::memory_order_acq_rel) == connected)
        return;
    if (!connected) {
        QMap<QString, ulvo::refptr<Service>> released;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            released.swap(m_services);
        }
    }
    emit isConnectedChanged(ulvo::refptr<Host>(this));
}

std::vector<Host::DirectorySocket>::iterator Host::findSocket(QTcpSocket* socket)
{
    return std::find_if(
        m_sockets.begin(), m_sockets.end(), [socket](const DirectorySocket& e) { return e.socket == socket; });
}

std::vector<Host::DirectorySocket>::const_iterator Host::findSocket(QTcpSocket* socket) const
{
    return std::find_if(
        m_sockets.cbegin(), m_sockets.cend(), [socket](const DirectorySocket& e) { return e.socket == socket; });
}

void Host::onSocketDestroyed(QObject* socket)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (DirectorySocket& entry : m_sockets) {
        if (entry.socket == socket)
            entry.alive = false;
    }
}

void Host::addDirectorySocket(QTcpSocket* socket)
{
    if (!socket)
        return;
    QList<QTcpSocket*> replaced;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (findSocket(socket) != m_sockets.end())
            return;
        const QHostAddress local = socket->localAddress();
        const QHostAddress peer = socket->peerAddress();
        for (const DirectorySocket& entry : m_sockets) {
            if (entry.alive && entry.guard && compareAsIpv6(entry.peer, peer) && compareAsIpv6(entry.local, local))
                replaced.append(entry.socket);
        }
        const auto position = std::upper_bound(m_sockets.begin(), m_sockets.end(), socket,
            [](QTcpSocket* s, const DirectorySocket& e) { return std::less<QTcpSocket*>()(s, e.socket); });
        m_sockets.insert(position, DirectorySocket { socket, QPointer<QTcpSocket>(socket), local, peer });
    }
    connect(socket, &QObject::destroyed, this, &Host::onSocketDestroyed, Qt::DirectConnection);
    qCInfo(log_network_host) << "Socket added:" << debugText(m_discoveryHost.lock()) << socket->peerAddress();
    for (QTcpSocket* old : replaced)
        removeDirectorySocket(old);
    emit numberOfDirectorySocketsChanged(ulvo::refptr<Host>(this));
    setIsConnected(true);
}

void Host::removeDirectorySocket(QTcpSocket* socket)
{
    bool erased = false;
    int remaining = 0;
    QPointer<QTcpSocket> guard;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = findSocket(socket);
        if (found != m_sockets.end()) {
            guard = found->guard;
            m_sockets.erase(found);
            erased = true;
        }
        remaining = int(m_sockets.size());
    }
    if (erased) {
        if (guard)
            disconnect(guard.data(), &QObject::destroyed, this, &Host::onSocketDestroyed);
        emit numberOfDirectorySocketsChanged(ulvo::refptr<Host>(this));
        qCInfo(log_network_host) << "Socket removed:" << debugText(m_discoveryHost.lock())
                                 << (guard ? guard->peerAddress() : QHostAddress()) << ". Sockets left:" << remaining;
        if (guard)
            guard->disconnectFromHost();
    } else if (socket) {
        // Not held here: the caller still holds it alive.
        socket->disconnectFromHost();
    }
    setIsConnected(remaining > 0);
    updatePing();
}

bool Host::hasDirectorySocket(QTcpSocket* socket) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = findSocket(socket);
    return found != m_sockets.end() && found->alive;
}

QList<QPointer<QTcpSocket>> Host::directorySockets() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    QList<QPointer<QTcpSocket>> sockets;
    for (const DirectorySocket& entry : m_sockets)
        sockets.append(entry.guard);
    return sockets;
}

int Host::numberOfDirectorySockets() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_sockets.size());
}

void Host::abortAllSockets()
{
    setIsConnected(false);
    for (const QPointer<QTcpSocket>& socket : directorySockets()) {
        if (socket)
            socket->abort();
    }
    QMap<QString, ulvo::refptr<Service>> services;
    std::vector<DirectorySocket> dropped;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        dropped.swap(m_sockets);
        services = m_services;
    }
    for (const DirectorySocket& entry : dropped) {
        if (entry.guard)
            disconnect(entry.guard.data(), &QObject::destroyed, this, &Host::onSocketDestroyed);
    }
    for (const ulvo::refptr<Service>& service : qAsConst(services))
        service->disconnectFromHost();
}

void Host::setPing(QTcpSocket* socket, qint64 nanoseconds)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = findSocket(socket);
        if (found == m_sockets.end())
            return;
        found->ping = nanoseconds;
    }
    updatePing();
}

void Host::updatePing()
{
    const ulvo::refptr<ulvoDiscoverer::Host> record = m_discoveryHost.lock();
    if (!record)
        return;
    for (const QHostAddress& address : record->getAddresses()) {
        qint64 best = -1;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            for (const DirectorySocket& entry : m_sockets) {
                if (entry.alive && entry.ping >= 0 && compareAsIpv6(entry.peer, address)
                    && (best < 0 || entry.ping < best))
                    best = entry.ping;
            }
        }
        record->setPing(address, best);
    }
}

QPair<QHostAddress, QHostAddress> Host::getLowestPingConnection() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const DirectorySocket* chosen = nullptr;
    for (const DirectorySocket& entry : m_sockets) {
        if (entry.alive && (!chosen || entry.ping < chosen->ping))
            chosen = &entry;
    }
    if (!chosen)
        return { QHostAddress(), QHostAddress() };
    return { chosen->local, chosen->peer };
}

void Host::onAddressesChanged()
{
    const ulvo::refptr<ulvoDiscoverer::Host> record = m_discoveryHost.lock();
    if (!record)
        return;
    const QList<QHostAddress> addresses = record->getAddresses();
    struct Stale {
        QTcpSocket* socket;
        QPointer<QTcpSocket> guard;
        QHostAddress peer;
    };
    QList<Stale> stale;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (const DirectorySocket& entry : m_sockets) {
            const bool known = std::any_of(addresses.begin(), addresses.end(),
                [&](const QHostAddress& address) { return compareAsIpv6(address, entry.peer); });
            if (!entry.alive || !known)
                stale.append({ entry.socket, entry.guard, entry.peer });
        }
    }
    for (const Stale& entry : stale) {
        QList<ulvo::refptr<Service>> services;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            services = m_services.values();
        }
        for (const ulvo::refptr<Service>& service : services)
            service->ipRemoved(entry.peer);
        removeDirectorySocket(entry.guard ? entry.guard.data() : entry.socket);
    }
}

QStringList Host::getServiceList() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_services.keys();
}

ulvo::weakptr<Service> Host::getService(const QString& name) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_services.constFind(name);
    return found != m_services.constEnd() ? ulvo::weakptr<Service>(found.value()) : ulvo::weakptr<Service>();
}

ulvo::refptr<Service> Host::getOrCreateService(const QString& name, quint16 port, bool& created)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_services.constFind(name);
    if (found != m_services.constEnd()) {
        created = false;
        return found.value();
    }
    ulvo::refptr<Service> service(new Service(ulvo::refptr<Host>(this), name, port, m_localUuid));
    connect(service.get(), &Service::isReadyChanged, this, &Host::onServiceIsReadyChanged);
    m_services.insert(name, service);
    created = true;
    return service;
}

void Host::connectToService(const QString& name, quint16 port, bool lowDelay)
{
    bool created = false;
    const ulvo::refptr<Service> service = getOrCreateService(name, port, created);
    if (lowDelay)
        service->setLowDelay();
    service->connectToHost();
    if (created)
        emit servicesChanged(ulvo::refptr<Host>(this));
}

void Host::connectedToService(const QString& name, QTcpSocket* socket)
{
    bool created = false;
    const ulvo::refptr<Service> service = getOrCreateService(name, 0, created);
    service->connectedToHost(socket);
    if (created)
        emit servicesChanged(ulvo::refptr<Host>(this));
}

void Host::broadcastServices()
{
    emit serviceBroadcast(ulvo::refptr<Host>(this));
}

void Host::onPingChanged()
{
    emit pingChanged(ulvo::refptr<Host>(this));
}

void Host::onServiceIsReadyChanged(const ulvo::refptr<Service>& service)
{
    if (service && !service->isReady())
        emit serviceBecameUnready(ulvo::refptr<Host>(this));
    emit serviceIsReadyChanged(ulvo::refptr<Host>(this));
}

} // namespace ulvoNetworkExchange
