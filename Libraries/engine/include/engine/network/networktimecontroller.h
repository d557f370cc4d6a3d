#pragma once
// The clock offset of every peer that offers "TimeSynchronization": each
// peer is pinged every 125 ms from the exchange thread, its answers give
// offset = local time - peer time from the answer with the shortest round
// trip (half of it counted as the one-way delay). The controller also holds
// the render-start time of the current local audio cycle, on the same
// monotonic clock as localTimeStamp(), so the network features read both
// from one place.

#include "engine/network/timesynchronizationmessage.h"

#include "network/exchange/host.h"
#include "network/exchange/network.h"

#include "ulvo/refcounted.h"
#include "ulvo/timing.h"

#include <QObject>
#include <QUuid>

#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

namespace ulvoNetworkExchange
{
class HostEnumerator;
} // namespace ulvoNetworkExchange

namespace NetworkService
{

class NetworkTimeController;

// One peer's estimate. Lives on the exchange thread, which alone writes it;
// the offset is read from any thread.
class HostTimeController : public QObject, public ulvo::refcounted
{
    Q_OBJECT
public:
    // No estimate yet.
    static constexpr std::int64_t kNoEstimate = std::numeric_limits<std::int64_t>::max();
    // How much the retained minimum grows per answer that does not beat it.
    static constexpr std::int64_t kAgingPerAnswer = 3152;
    // Below this the minimum ages; at or above it, it stays.
    static constexpr std::int64_t kAgingBound = kNoEstimate - kAgingPerAnswer;

    // `service` may be null (a guard: such a peer never pings and keeps offset 0).
    HostTimeController(ulvo::refptr<ulvoNetworkExchange::Service> service, ulvo::weakptr<NetworkTimeController> owner);
    ~HostTimeController() override;

    std::int64_t offsetInNanoSeconds() const noexcept { return m_offset.load(std::memory_order_relaxed); }
    std::int64_t toLocalTimeStamp(std::int64_t peerTime) const noexcept;
    // Written on the exchange thread; any thread may read it.
    std::int64_t minHalfRoundTrip() const noexcept { return m_minHalfRoundTrip.load(std::memory_order_relaxed); }
    bool hasEstimate() const noexcept { return minHalfRoundTrip() != kNoEstimate; }

    // One answer to our ping, taken at local time `now`. False when it came
    // out of order: the packets after it wait for the next notification.
    bool takeAnswer(std::int64_t now, std::int64_t requestTime, std::int64_t peerTime) noexcept;

public slots:
    void readyRead();
    // Sends one ping.
    void updateConnectionMetrics();

private:
    std::int64_t now() const noexcept;

    const ulvo::refptr<ulvoNetworkExchange::Service> m_service;
    const ulvo::weakptr<NetworkTimeController> m_owner;
    std::atomic<std::int64_t> m_offset { 0 };
    std::atomic<std::int64_t> m_minHalfRoundTrip { kNoEstimate };
    std::int64_t m_lastPeerTime = std::numeric_limits<std::int64_t>::min();
};

class NetworkTimeController : public QObject, public ulvo::refcounted
{
    Q_OBJECT
public:
    static constexpr int kUpdatesPerSecond = 8;

    // A null network gives a controller without peers (the clock still runs).
    explicit NetworkTimeController(ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> network);
    ~NetworkTimeController() override;

    // Any thread; no lock, no allocation.
    std::int64_t localTimeStamp() const noexcept;
    // Moves this controller's clock by `ns` (tools and tests stand for
    // another machine's clock with it); 0 unless set.
    void setClockShift(std::int64_t ns) noexcept { m_clockShift.store(ns, std::memory_order_relaxed); }
    // 0 for a peer without entry or without estimate.
    std::int64_t offsetInNanoSeconds(const QUuid& peer) const;
    std::int64_t getAbsoluteTimeAtRenderStartInNanoSeconds() const noexcept
    {
        return m_renderStart.load(std::memory_order_relaxed);
    }
    // Audio thread, at the start of every cycle.
    void setAbsoluteTimeAtRenderStartInNanoSeconds(std::int64_t ns) noexcept
    {
        m_renderStart.store(ns, std::memory_order_relaxed);
    }
    void removeAllHosts();
    // The peer's controller, or null (tests and tools).
    ulvo::refptr<HostTimeController> hostController(const QUuid& peer) const;
    // The peers with an entry, in ascending uuid order.
    std::map<QUuid, std::int64_t> offsets() const;

public slots:
    void updateConnectionMetrics();
    void hostAdded(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void hostRemoved(ulvo::refptr<ulvoNetworkExchange::Host> host);

private:
    using HostMap = std::map<QUuid, ulvo::refptr<HostTimeController>>;

    const ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> m_network;
    std::unique_ptr<ulvoNetworkExchange::HostEnumerator> m_enumerator;
    mutable std::mutex m_mutex; // guards m_hosts alone
    HostMap m_hosts;
    HighPerformanceTimer m_clock;
    std::atomic<std::int64_t> m_renderStart { 0 };
    std::atomic<std::int64_t> m_clockShift { 0 };
};

} // namespace NetworkService

Q_DECLARE_METATYPE(ulvo::refptr<NetworkService::HostTimeController>)
