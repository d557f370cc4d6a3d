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
        hosts.append(ulvo::weakptr<Host>(entry.second));
    return hosts;
}

ulvo::refptr<Host> HostController::find(const QUuid& uuid) const
{
    const auto found = m_hosts.find(uuid);
    return found != m_hosts.end() ? found->second : ulvo::refptr<Host>();
}

bool HostController::addHost(
    QUuid uuid, QHostAddress address, QString name, ushort port, QString appId, QString appVersion)
{
    if (uuid.isNull() || uuid == m_ownUuid)
        return false;

    ulvo::refptr<Host> host;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (ulvo::refptr<Host> known = find(uuid)) {
            known->addAddress(address);
            known->setName(name);
            known->setPort(port);
            return false;
        }
        if (m_hosts.size() >= std::size_t(kMaxHosts)) {
            if (!m_limitWarned)
                qCWarning(log_ulvo_discoverer) << "Ignoring new hosts: already" << kMaxHosts << "hosts known";
            m_limitWarned = true;
            return false;
        }
        host = new Host(thread(), uuid, { address }, name, port, appId, appVersion);
        connect(host.get(), &Host::removed, this, &HostController::removeHost);
        m_hosts.emplace(uuid, host);
    }
    emit hostAdded(host);
    return true;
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
        if (found == m_hosts.end() || found->second != host) {
            qCDebug(log_ulvo_discoverer) << kRemoveHostSignature << "failed to remove host" << uuid;
            return false;
        }
        m_hosts.erase(found);
        m_limitWarned = false;
    }
    disconnect(host.get(), &Host::removed, this, &HostController::removeHost);
    emit hostRemoved(host);
    return true;
}

bool HostController::onFarewell(QUuid uuid, QHostAddress address)
{
    const ulvo::refptr<Host> host = find(uuid);
    if (host && !host->hasAddress(address)) {
        qCWarning(log_ulvo_discoverer) << "Ignored a farewell for" << uuid << "from" << address
                                       << "where that host was not seen";
        return false;
    }
    return removeHost(uuid);
}

} // namespace ulvoDiscoverer
