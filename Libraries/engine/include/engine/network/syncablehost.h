#pragma once
// One peer that offers "Syncing": what it last said about itself (bar
// phase, master claim, sync state and since when), whether a master peer
// has fallen silent, and its clock offset. Packets are read and checked on
// the exchange thread; each whole message is handed to the owner's thread
// in order, where the record is updated and the owner told.

#include "engine/network/networksyncmessage.h"

#include "network/exchange/host.h"

#include "ulvo/refcounted.h"

#include <QObject>
#include <QUuid>

#include <atomic>
#include <cstdint>

namespace ulvoNetworkExchange
{
class AbstractNetwork;
class HostEnumerator;
} // namespace ulvoNetworkExchange

namespace NetworkService
{
class NetworkTimeController;
}

// What a peer's messages reach (the network sync control), on its thread.
class SyncableHost;

class SyncableHostOwner
{
public:
    virtual ~SyncableHostOwner() = default;
    virtual std::int64_t timeStampNanoSeconds() const noexcept = 0;
    virtual NetworkService::NetworkTimeController* networkTimeController() const noexcept = 0;
    // The QObject whose thread handles the messages; null handles them at once.
    virtual QObject* messageContext() = 0;
    virtual void receivedMasterPhaseFromHost(SyncableHost* host, const NetworkSync::BarPhase& phase) = 0;
    virtual void hostRequestedToBeMaster(SyncableHost* host, const NetworkSync::BarPhase& phase) = 0;
    virtual void receivedSyncStateUpdateFromHost(SyncableHost* host, NetworkSync::SyncState state) = 0;
    virtual void receivedMasterDelegateFromHost(SyncableHost* host) = 0;
    virtual void connectionLostToMaster(SyncableHost* host) = 0;
    // The peer's bar phase changed (the master's is what the audio side follows).
    virtual void barPhaseOfHostChanged(SyncableHost* host) = 0;
};

class SyncableHost : public QObject, public ulvo::refcounted
{
    Q_OBJECT
public:
    static constexpr int kUpdatesPerSecond = 8;
    // Ticks without a phase after which a master peer counts as lost: on
    // the 25th silent tick.
    static constexpr int kMasterSilenceTicks = 3 * kUpdatesPerSecond;

    // `owner` outlives the host's messages (it drops its hosts first).
    SyncableHost(SyncableHostOwner* owner, ulvo::refptr<ulvoNetworkExchange::Host> host);
    ~SyncableHost() override;

    NetworkSync::BarPhase barPhase() const noexcept { return m_barPhase; }
    bool isMaster() const noexcept { return m_isMaster; }
    bool isBeatOrBarSynced() const noexcept { return m_syncState == NetworkSync::BeatOrBarSynced; }
    bool isTempoSynced() const noexcept { return m_syncState == NetworkSync::TempoSynced; }
    NetworkSync::SyncState syncState() const noexcept { return m_syncState; }
    std::int64_t offsetInNanoSeconds() const noexcept { return m_clockOffset; }
    QUuid hostID() const;
    ulvo::refptr<ulvoNetworkExchange::Host> host() const { return m_host; }
    // 0 while not synced; else the time since the last change of state.
    std::int64_t reliableSyncSourceSinceNS() const noexcept;
    // The peer's bar phases are not passed on for one second.
    void temporaryIgnorePhaseUpdate() noexcept { m_phaseIgnoreTicks = kUpdatesPerSecond; }
    int phaseIgnoreTicks() const noexcept { return m_phaseIgnoreTicks; }
    int ticksWithoutPhase() const noexcept { return m_ticksWithoutPhase; }

    // Never waits; dropped when the peer is not connected.
    void sendMessageData(const QByteArray& bytes);
    // Owner's thread, every tick.
    void updateConnectionMetrics();
    // Owner's thread: one whole message of the peer.
    void handleMessage(const NetworkSync::Message& message);
    // Exchange thread: checks a packet and hands a whole message on.
    void receivePacket(const QByteArray& packet);
    // Cuts the link to the owner (it is going).
    void detach() noexcept { m_owner.store(nullptr, std::memory_order_release); }

public slots:
    void readyRead();

private:
    std::int64_t toLocal(std::int64_t peerTime) const noexcept;

    std::atomic<SyncableHostOwner*> m_owner;
    const ulvo::refptr<ulvoNetworkExchange::Host> m_host;
    const ulvo::refptr<ulvoNetworkExchange::Service> m_service;
    NetworkSync::BarPhase m_barPhase;
    bool m_isMaster = false;
    NetworkSync::SyncState m_syncState = NetworkSync::NotSynced;
    std::int64_t m_syncStateSince = 0;
    int m_phaseIgnoreTicks = 0;
    int m_ticksWithoutPhase = 0;
    std::int64_t m_clockOffset = 0;
};

// Elapsed time from `since` to `now`; a difference of zero or less counts as
// that difference plus 2^63 - 1 (a start at or after now is the longest time).
std::int64_t elapsedSince(std::int64_t now, std::int64_t since) noexcept;
