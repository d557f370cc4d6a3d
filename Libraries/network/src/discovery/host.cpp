#include "network/discovery/host.h"

#include "network/addressutils.h"
#include "ulvo/ownthreaddeleter.h"

#include <QThread>
#include <QTimer>

namespace ulvoDiscoverer
{

using ulvoUtils::qt::network::compareAsIpv6;

HostAddressHelper::HostAddressHelper(QHostAddress address)
    : m_address(std::move(address))
    , m_lifespanTimer(new QTimer())
{
    m_lifespanTimer->setObjectName(QStringLiteral("Lifespan Timer"));
    connect(m_lifespanTimer, &QTimer::timeout, this, &HostAddressHelper::onTimeout);
    m_lifespanTimer->start(kLifespanMs);
}

HostAddressHelper::~HostAddressHelper()
{
    if (!m_lifespanTimer)
        return;
    // The last reference may go on any thread; a timer is stopped on its own.
    QThread* home = m_lifespanTimer->thread();
    if (home == QThread::currentThread())
        delete m_lifespanTimer;
    else
        ulvo::deleteLaterWhileItsThreadRuns(m_lifespanTimer);
}

void HostAddressHelper::setPing(qint64 ping)
{
    if (m_ping.exchange(ping, std::memory_order_acq_rel) != ping)
        emit pingChanged();
}

void HostAddressHelper::renewLifespan()
{
    if (m_lifespanTimer)
        m_lifespanTimer->start(kLifespanMs);
}

void HostAddressHelper::endLifespan()
{
    delete m_lifespanTimer;
    m_lifespanTimer = nullptr;
}

void HostAddressHelper::onTimeout()
{
    if (!m_lifespanTimer)
        return;
    m_lifespanTimer->disconnect();
    m_lifespanTimer->deleteLater();
    m_lifespanTimer = nullptr;
    emit removeAddressHelper(ulvo::refptr<HostAddressHelper>(this));
}

Host::Host(QThread* thread, QUuid uuid, const QList<QHostAddress>& addresses, QString name, quint16 port, QString appId,
    QString appVersion)
    : m_uuid(uuid)
    , m_appId(std::move(appId))
    , m_appVersion(std::move(appVersion))
    , m_name(std::move(name))
    , m_port(port)
{
    // Addresses beyond kMaxAddresses are left out, as for later greetings.
    for (const QHostAddress& address : addresses) {
        if (!addAddress(address))
            break;
    }
    moveToThread(thread);
}

Host::~Host() = default;

HostAddressHelper* Host::findAddress(const QHostAddress& address) const
{
    for (const ulvo::refptr<HostAddressHelper>& entry : m_addresses) {
        if (compareAsIpv6(entry->getHostAddress(), address))
            return entry.get();
    }
    return nullptr;
}

bool Host::addAddress(const QHostAddress& address)
{
    bool added = false;
    bool ignored = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (HostAddressHelper* known = findAddress(address)) {
            known->renewLifespan();
        } else if (m_addresses.size() < kMaxAddresses) {
            ulvo::refptr<HostAddressHelper> entry(new HostAddressHelper(address));
            entry->moveToThread(thread());
            connect(entry.get(), &HostAddressHelper::removeAddressHelper, this, &Host::onRemoveAddressHelper);
            connect(entry.get(), &HostAddressHelper::pingChanged, this, &Host::pingChanged);
            m_addresses.append(entry);
            added = true;
        } else {
            ignored = true;
        }
    }
    if (added)
        emit addressesChanged();
    emit beacon();
    return !ignored;
}

QList<QHostAddress> Host::getAddresses() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    QList<QHostAddress> addresses;
    addresses.reserve(m_addresses.size());
    for (const ulvo::refptr<HostAddressHelper>& entry : m_addresses)
        addresses.append(entry->getHostAddress());
    return addresses;
}

QStringList Host::getAddressStrings() const
{
    QStringList texts;
    for (const QHostAddress& address : getAddresses())
        texts.append(address.toString());
    return texts;
}

bool Host::hasAddress(const QHostAddress& address) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return findAddress(address) != nullptr;
}

qint64 Host::getPing() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    qint64 best = -1;
    for (const ulvo::refptr<HostAddressHelper>& entry : m_addresses) {
        const qint64 ping = entry->getPing();
        if (best == -1 || (ping >= 0 && ping < best))
            best = ping;
    }
    return best;
}

qint64 Host::getPing(const QHostAddress& address) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const HostAddressHelper* entry = findAddress(address);
    return entry ? entry->getPing() : -1;
}

void Host::setPing(const QHostAddress& address, qint64 ping)
{
    ulvo::refptr<HostAddressHelper> entry;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        entry = findAddress(address);
    }
    // Outside the lock: the signal may run a slot that reads the host.
    if (!entry)
        return;
    if (ping >= 0)
        confirm();
    entry->setPing(ping);
}

QString Host::getName() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_name;
}

void Host::setName(const QString& name)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_name == name)
            return;
        m_name = name;
    }
    emit nameChanged();
}

void Host::setPort(quint16 port)
{
    m_port.store(port, std::memory_order_release);
    emit portChanged();
}

void Host::endLifespans()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const ulvo::refptr<HostAddressHelper>& entry : m_addresses)
        entry->endLifespan();
}

void Host::onRemoveAddressHelper(ulvo::refptr<HostAddressHelper> hostAddressHelper)
{
    bool found = false;
    bool empty = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (int i = 0; i < m_addresses.size(); ++i) {
            if (m_addresses.at(i) == hostAddressHelper) {
                m_addresses.removeAt(i);
                found = true;
                break;
            }
        }
        empty = m_addresses.isEmpty();
    }
    if (found)
        emit addressesChanged();
    if (empty)
        emit removed(m_uuid);
}

} // namespace ulvoDiscoverer
