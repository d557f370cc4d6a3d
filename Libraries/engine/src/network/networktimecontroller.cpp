#include "engine/network/networktimecontroller.h"

#include "engine/network/seqlocked.h"

#include "network/exchange/host.h"
#include "network/exchange/hostenumerator.h"
#include "network/exchange/network.h"
#include "network/exchange/service.h"

#include <QThread>
#include <QTimer>

namespace NetworkService
{

namespace
{
const QString kServiceName = QStringLiteral("TimeSynchronization");
}

// ---- HostTimeController ----

HostTimeController::HostTimeController(
    ulvo::refptr<ulvoNetworkExchange::Service> service, ulvo::weakptr<NetworkTimeController> owner)
    : m_service(std::move(service))
    , m_owner(std::move(owner))
{
    if (m_service)
        connect(m_service.get(), &ulvoNetworkExchange::Service::readyRead, this, &HostTimeController::readyRead);
}

HostTimeController::~HostTimeController()
{
    // The service may go on the exchange's side once let go of: its
    // connection to this object is cut while it is still held, since cutting
    // it reads the service.
    if (m_service)
        disconnect(m_service.get(), nullptr, this, nullptr);
}

std::int64_t HostTimeController::now() const noexcept
{
    const ulvo::refptr<NetworkTimeController> owner = m_owner.lock();
    return owner ? owner->localTimeStamp() : 0;
}

std::int64_t HostTimeController::toLocalTimeStamp(std::int64_t peerTime) const noexcept
{
    return wrappingAdd(peerTime, offsetInNanoSeconds());
}

bool HostTimeController::takeAnswer(std::int64_t now, std::int64_t requestTime, std::int64_t peerTime) noexcept
{
    // Only this thread writes the minimum: the loads see its own stores.
    std::int64_t minimum = m_minHalfRoundTrip.load(std::memory_order_relaxed);
    const std::int64_t trip = wrappingSub(now, requestTime);
    const bool inOrder = minimum == kNoEstimate || (trip >= 0 && peerTime >= m_lastPeerTime);
    if (inOrder) {
        if (trip >= 2 && trip / 2 < minimum) {
            minimum = trip / 2;
            m_offset.store(wrappingSub(wrappingSub(now, minimum), peerTime), std::memory_order_relaxed);
        } else if (minimum < kAgingBound) {
            minimum += kAgingPerAnswer;
        }
        m_minHalfRoundTrip.store(minimum, std::memory_order_relaxed);
        m_lastPeerTime = peerTime;
        return true;
    }
    // Out of order: re-anchor with the best one-way delay known.
    m_offset.store(wrappingSub(wrappingSub(now, minimum), peerTime), std::memory_order_relaxed);
    m_lastPeerTime = peerTime;
    return false;
}

void HostTimeController::readyRead()
{
    if (!m_service || m_owner.expired())
        return;
    while (m_service->packetsAvailable()) {
        const TimeSynchronization::Message message = TimeSynchronization::decodeMessage(m_service->readPacket());
        if (message.type == TimeSynchronization::kTimeRequest) {
            TimeSynchronization::Message answer;
            answer.type = TimeSynchronization::kTimeResponse;
            answer.requestTime = message.requestTime;
            answer.responseTime = now();
            m_service->writePacketNonBlocking(TimeSynchronization::encodeMessage(answer));
        } else if (message.type == TimeSynchronization::kTimeResponse) {
            if (!takeAnswer(now(), message.requestTime, message.responseTime))
                return;
        }
    }
}

void HostTimeController::updateConnectionMetrics()
{
    if (!m_service)
        return;
    TimeSynchronization::Message ping;
    ping.type = TimeSynchronization::kTimeRequest;
    ping.requestTime = now();
    m_service->writePacketNonBlocking(TimeSynchronization::encodeMessage(ping));
}

// ---- NetworkTimeController ----

NetworkTimeController::NetworkTimeController(ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> network)
    : m_network(std::move(network))
{
    if (!m_network)
        return;
    m_enumerator
        = std::make_unique<ulvoNetworkExchange::HostEnumerator>(m_network, QStringList { kServiceName }, true, false);
    connect(m_enumerator.get(), &ulvoNetworkExchange::HostEnumerator::hostAdded, this,
        &NetworkTimeController::hostAdded, Qt::DirectConnection);
    connect(m_enumerator.get(), &ulvoNetworkExchange::HostEnumerator::hostRemoved, this,
        &NetworkTimeController::hostRemoved, Qt::DirectConnection);

    // The pings go out on the exchange thread. The timer holds the
    // controller weakly (a tick after the controller has gone does nothing)
    // and goes with that thread, which may end before or after this object.
    QThread* thread = m_network->networkThread();
    if (thread) {
        auto* timer = new QTimer;
        timer->setInterval(1000 / kUpdatesPerSecond);
        const ulvo::weakptr<NetworkTimeController> self(this);
        connect(
            timer, &QTimer::timeout, timer,
            [self] {
                if (const ulvo::refptr<NetworkTimeController> controller = self.lock())
                    controller->updateConnectionMetrics();
            },
            Qt::DirectConnection);
        timer->moveToThread(thread);
        connect(thread, &QThread::finished, timer, &QObject::deleteLater);
        QMetaObject::invokeMethod(timer, "start", Qt::QueuedConnection);
    }
    m_enumerator->start();
}

NetworkTimeController::~NetworkTimeController()
{
    // The enumerator waits for its slots on the exchange thread to end.
    m_enumerator.reset();
    removeAllHosts();
}

std::int64_t NetworkTimeController::localTimeStamp() const noexcept
{
    return wrappingAdd(static_cast<std::int64_t>(m_clock.getAbsoluteTimeInNanoSeconds()),
        m_clockShift.load(std::memory_order_relaxed));
}

std::int64_t NetworkTimeController::offsetInNanoSeconds(const QUuid& peer) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_hosts.find(peer);
    return found == m_hosts.end() ? 0 : found->second->offsetInNanoSeconds();
}

void NetworkTimeController::removeAllHosts()
{
    HostMap released;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        released.swap(m_hosts);
    }
}

ulvo::refptr<HostTimeController> NetworkTimeController::hostController(const QUuid& peer) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_hosts.find(peer);
    return found == m_hosts.end() ? ulvo::refptr<HostTimeController>() : found->second;
}

std::map<QUuid, std::int64_t> NetworkTimeController::offsets() const
{
    std::map<QUuid, std::int64_t> result;
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [uuid, host] : m_hosts)
        result.emplace(uuid, host->offsetInNanoSeconds());
    return result;
}

void NetworkTimeController::updateConnectionMetrics()
{
    HostMap snapshot;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        snapshot = m_hosts;
    }
    for (const auto& entry : snapshot)
        entry.second->updateConnectionMetrics();
}

void NetworkTimeController::hostAdded(ulvo::refptr<ulvoNetworkExchange::Host> host)
{
    if (!host)
        return;
    const ulvo::refptr<HostTimeController> controller(
        new HostTimeController(host->getService(kServiceName).lock(), ulvo::weakptr<NetworkTimeController>(this)));
    ulvo::refptr<HostTimeController> replaced;
    const std::lock_guard<std::mutex> lock(m_mutex);
    ulvo::refptr<HostTimeController>& slot = m_hosts[host->getUuid()];
    replaced = slot;
    slot = controller;
}

void NetworkTimeController::hostRemoved(ulvo::refptr<ulvoNetworkExchange::Host> host)
{
    if (!host)
        return;
    ulvo::refptr<HostTimeController> removed;
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_hosts.find(host->getUuid());
    if (found == m_hosts.end())
        return;
    removed = found->second;
    m_hosts.erase(found);
}

} // namespace NetworkService
