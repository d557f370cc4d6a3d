#include "network/exchange/hostenumerator.h"

#include "network/networklogging.h"
#include "ulvo/ownthreaddeleter.h"

#include <QMetaType>
#include <QThread>

#include <mutex>

namespace ulvoNetworkExchange
{

HostEnumerator::HostEnumerator(ulvo::refptr<AbstractNetwork> network, const QStringList& requiredServices,
    bool requireConnection, bool keepUntilRemoved)
    : m_network(std::move(network))
    , m_requiredServices(requiredServices)
    , m_requireConnection(requireConnection)
    , m_keepUntilRemoved(keepUntilRemoved)
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        qRegisterMetaType<ulvo::refptr<Host>>("ulvo::refptr<Host>");
        qRegisterMetaType<ulvo::refptr<Host>>("ulvo::refptr<ulvoNetworkExchange::Host>");
    });
}

HostEnumerator::~HostEnumerator()
{
    // Its connections are cut, and its lists let go, where its slots run: on
    // the exchange thread while that runs, after any slot that started before
    // and together with every call queued for it before; else here, once that
    // thread has ended. Its lists are the exchange thread's own.
    QThread* home = thread();
    if (home && home != QThread::currentThread() && !ulvo::hasEnded(*home))
        QMetaObject::invokeMethod(
            this, [this] { letGo(); }, Qt::BlockingQueuedConnection);
    else
        letGo();
    m_network.reset();
}

void HostEnumerator::letGo()
{
    if (m_network)
        disconnect(m_network.get(), nullptr, this, nullptr);
    for (const ulvo::refptr<Host>& host : qAsConst(m_knownHosts))
        disconnect(host.get(), nullptr, this, nullptr);
    for (const ulvo::refptr<Host>& host : qAsConst(m_reportedHosts))
        disconnect(host.get(), nullptr, this, nullptr);
    m_knownHosts.clear();
    m_reportedHosts.clear();
}

void HostEnumerator::start()
{
    if (!m_network)
        return;
    moveToThread(m_network->networkThread());
    connect(m_network.get(), &AbstractNetwork::hostAdded, this, &HostEnumerator::onHostAdded, Qt::DirectConnection);
    connect(m_network.get(), &AbstractNetwork::hostRemoved, this, &HostEnumerator::onHostRemoved, Qt::DirectConnection);
    for (const ulvo::refptr<Host>& host : m_network->getHosts())
        QMetaObject::invokeMethod(
            this, [this, host] { onHostAdded(host); }, Qt::QueuedConnection);
}

void HostEnumerator::onHostAdded(ulvo::refptr<Host> host)
{
    if (!host)
        return;
    m_knownHosts.append(host);
    connect(host.get(), &Host::servicesChanged, this, &HostEnumerator::onServiceChanged,
        Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    connect(host.get(), &Host::serviceIsReadyChanged, this, &HostEnumerator::onServiceIsReadyChanged,
        Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    connect(host.get(), &Host::isConnectedChanged, this, &HostEnumerator::onConnectedChanged,
        Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    checkHost(host);
}

void HostEnumerator::onServiceChanged(ulvo::refptr<Host> host)
{
    checkHost(host);
}

void HostEnumerator::onServiceIsReadyChanged(ulvo::refptr<Host> host)
{
    checkHost(host);
}

void HostEnumerator::onConnectedChanged(ulvo::refptr<Host> host)
{
    checkHost(host);
}

void HostEnumerator::checkHost(const ulvo::refptr<Host>& host)
{
    if (!host)
        return;
    const bool reported = m_reportedHosts.contains(host);
    bool someMissing = false;
    bool someUnready = false;
    bool anyFound = false;
    bool lastFoundReady = false;
    for (const QString& name : m_requiredServices) {
        const ulvo::refptr<Service> service = host->getService(name).lock();
        if (!service) {
            someMissing = true;
            continue;
        }
        anyFound = true;
        lastFoundReady = service->isReady();
        someUnready = someUnready || !lastFoundReady;
    }
    const bool available = !someMissing && !someUnready;
    const bool present = host->isConnected() || !m_requireConnection || (m_keepUntilRemoved && reported);

    if (available || (m_keepUntilRemoved && reported)) {
        if (present && !reported) {
            m_reportedHosts.append(host);
            emit hostAdded(host);
        } else if (reported && !present) {
            withdraw(host);
        }
        return;
    }
    if (!reported)
        return;
    if (present && !(anyFound && lastFoundReady))
        qCWarning(log_network_host) << "Host:" << host->getUuid()
                                    << "service has disappeared, but Host is still connected!";
    withdraw(host);
}

void HostEnumerator::withdraw(const ulvo::refptr<Host>& host)
{
    m_reportedHosts.removeOne(host);
    emit hostRemoved(host);
    if (m_reportedHosts.isEmpty())
        emit hostEnumeratorEmpty();
}

void HostEnumerator::onHostRemoved(ulvo::refptr<Host> host)
{
    if (m_reportedHosts.contains(host))
        withdraw(host);
    m_knownHosts.removeOne(host);
}

void HostEnumerator::broadcastServices()
{
    for (const ulvo::refptr<Host>& host : QList<ulvo::refptr<Host>>(m_reportedHosts))
        host->broadcastServices();
}

} // namespace ulvoNetworkExchange
