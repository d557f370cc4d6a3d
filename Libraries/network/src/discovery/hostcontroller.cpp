#include "network/discovery/hostcontroller.h"

#include "network/networklogging.h"

namespace ulvoDiscoverer
{

namespace
{
// The function named by the debug messages of removals.
const char* const kRemoveHostSignature = "bool ulvoDiscoverer::HostController::removeHost(const QUuid &)";
} // namespace

HostController::HostController(QUuid ownUuid)
    : m_ownUuid(ownUuid)
    , m_tableFull(QStringLiteral("new hosts in the last second: the host table is full of confirmed hosts"))
    , m_strayFarewells(QStringLiteral("farewells in the last second from addresses where their host was not seen"))
    , m_surplusAddresses(QStringLiteral("greetings in the last second from addresses beyond a host's limit"))
{
}

HostController::~HostController()
{
    removeAllHosts();
}

void HostController::removeAllHosts()
{
    QList<QUuid> remaining;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : m_hosts)
            remaining.append(entry.first);
    }
    for (const QUuid& uuid : remaining)
        removeHost(uuid);
}

QList<ulvo::weakptr<Host>> HostController::getHosts() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    QList<ulvo::weakptr<Host>> hosts;
    hosts.reserve(int(m_hosts.size()));
    for (const auto& entry : m_hosts)
        hosts.append(ulvo::weakptr<Host>(entry.second.host));
    return hosts;
}

ulvo::refptr<Host> HostController::find(const QUuid& uuid) const
{
    const auto found = m_hosts.find(uuid);
    return found != m_hosts.end() ? found->second.host : ulvo::refptr<Host>();
}

bool HostController::addHost(
    QUuid uuid, QHostAddress address, QString name, ushort port, QString appId, QString appVersion)
{
    if (uuid.isNull() || uuid == m_ownUuid)
        return false;

    const auto known = m_hosts.find(uuid);
    if (known != m_hosts.end()) {
        updateHost(known->second, address, name, port);
        return false;
    }
    // A uuid that greeted a moment ago, pushed out or expired since, greets again.
    const bool greetedBefore = m_recentGreeters.contains(uuid);
    m_recentGreeters.note(uuid);
    if (m_hosts.size() >= std::size_t(kMaxHosts) && !makeRoom()) {
        if (m_tableFull.admit())
            qCWarning(log_ulvo_discoverer) << "Ignoring new hosts: already" << kMaxHosts << "confirmed hosts known";
        return false;
    }

    const ulvo::refptr<Host> host(new Host(thread(), uuid, { address }, name, port, appId, appVersion));
    if (greetedBefore)
        host->confirm();
    const Unconfirmed::iterator waiting
        = greetedBefore ? m_unconfirmed.end() : m_unconfirmed.insert(m_unconfirmed.end(), uuid);
    connect(host.get(), &Host::removed, this, &HostController::removeHost);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_hosts.emplace(uuid, Entry { host, waiting });
    }
    emit hostAdded(host);
    return true;
}

void HostController::updateHost(Entry& entry, const QHostAddress& address, const QString& name, ushort port)
{
    if (entry.waiting != m_unconfirmed.end()) {
        m_unconfirmed.erase(entry.waiting);
        entry.waiting = m_unconfirmed.end();
    }
    Host& host = *entry.host;
    host.confirm();
    // The host's signals run with the mutex held (see getHosts).
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!host.addAddress(address) && m_surplusAddresses.admit())
        qCWarning(log_ulvo_discoverer) << "Host" << host.getUuid() << "has" << Host::kMaxAddresses
                                       << "addresses already, ignoring" << address;
    host.setName(name);
    host.setPort(port);
}

bool HostController::makeRoom()
{
    // Each entry leaves the list once, so the work is bounded by the hosts added.
    while (!m_unconfirmed.empty()) {
        const QUuid oldest = m_unconfirmed.front();
        const auto found = m_hosts.find(oldest);
        m_unconfirmed.pop_front();
        if (found == m_hosts.end())
            continue;
        found->second.waiting = m_unconfirmed.end();
        if (found->second.host->isConfirmed())
            continue; // the network exchange reached it
        return removeHost(oldest);
    }
    return false;
}

bool HostController::removeHost(QUuid uuid)
{
    if (uuid.isNull())
        return false;
    const ulvo::refptr<Host> host = find(uuid);
    if (!host) {
        qCDebug(log_ulvo_discoverer) << kRemoveHostSignature << "tried to remove unknown host";
        return false;
    }
    host->setAvailable(false);
    host->endLifespans();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_hosts.find(uuid);
        if (found == m_hosts.end() || found->second.host != host) {
            qCDebug(log_ulvo_discoverer) << kRemoveHostSignature << "failed to remove host" << uuid;
            return false;
        }
        if (found->second.waiting != m_unconfirmed.end())
            m_unconfirmed.erase(found->second.waiting);
        m_hosts.erase(found);
    }
    disconnect(host.get(), &Host::removed, this, &HostController::removeHost);
    emit hostRemoved(host);
    return true;
}

bool HostController::onFarewell(QUuid uuid, QHostAddress address)
{
    const ulvo::refptr<Host> host = find(uuid);
    if (host && !host->hasAddress(address)) {
        if (m_strayFarewells.admit())
            qCWarning(log_ulvo_discoverer)
                << "Ignored a farewell for" << uuid << "from" << address << "where that host was not seen";
        return false;
    }
    return removeHost(uuid);
}

} // namespace ulvoDiscoverer
