#pragma once
// Tempo and bar phase kept together with the other devices that offer
// "Syncing": at most one is master, the others follow it. The node
// "/Engine/Sync/GlobalSync/Network" shows the role in "MasterStatus"
// ("Slave"/"Master") and takes the user's claim in "RequestMaster".
//
// Threads: the election runs on the main thread, on the 125 ms tick and in
// the peers' messages, which the exchange thread hands over in order. The
// audio thread only stores its bar phase, reads a snapshot of the master's
// latest phase and sets claim and release requests that the next tick
// carries out; it never sends, allocates or waits.

#include "engine/network/networksyncdecks.h"
#include "engine/network/networksyncmessage.h"
#include "engine/network/seqlocked.h"
#include "engine/network/syncablehost.h"
#include "engine/sync/networksynccontrolbase.h"

#include "network/exchange/network.h"

#include "state/statenode.h"

#include <QObject>
#include <QUuid>

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class EnginePreferences;
class QTimer;

namespace ulvoNetworkExchange
{
class HostEnumerator;
} // namespace ulvoNetworkExchange

// The audio side of a slave: how far the local bar phase is from the
// master's last observation projected to now, each observation applied once.
class MasterPhaseFollower
{
public:
    struct Result {
        double difference = 0.0;
        bool matched = false; // within the tolerance: the master was found
        bool tempoTaken = false; // `tempo` holds the master's
        double tempo = 0.0;
    };

    // `offset` 0 means the master's clock is not known yet.
    Result follow(const NetworkSync::BarPhase& master, std::int64_t offset, double localBarPhase, std::int64_t now,
        double sampleRate) noexcept;
    void setApplied(const NetworkSync::BarPhase& phase) noexcept { m_applied = phase; }
    const NetworkSync::BarPhase& applied() const noexcept { return m_applied; }

private:
    NetworkSync::BarPhase m_applied;
};

class NetworkSyncControl : public QObject,
                           public NetworkSyncControlBase,
                           public RefcountedStateNode,
                           public SyncableHostOwner
{
    Q_OBJECT
public:
    static constexpr int kUpdatesPerSecond = 8;
    static constexpr double kMaxSamplesOffsetWhenNetworkSynced = 30.0;
    static constexpr int kDontWait = -1;
    static constexpr int kMasterRetrievalCountMax = 8;

    // The node "Network" under `parent` (the global sync control's node);
    // the caller adds it to the parent's children. It follows the
    // SyncToExternal preference of `preferences`. Fatal when the system's
    // elapsed-time clock is not monotonic.
    NetworkSyncControl(ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> network, ulvo::INode* parent, StateMap* map,
        const EnginePreferences& preferences, ulvo::refptr<NetworkService::NetworkTimeController> timeController,
        std::shared_ptr<NetworkSyncDecks> decks);
    ~NetworkSyncControl() override;
    // Main thread, before the engine goes: stops the tick and lets go of the peers.
    void shutdown();

    // ---- the global clock's side ----
    bool setBarPhaseInAudio(double barPhase) noexcept override;
    double getMasterBarPhaseDifference() const noexcept override;
    void phaseResetAppliedToMaster(double newPhase, double shift) noexcept override;
    bool isSlave() const noexcept override;
    double tempo() const noexcept override { return m_tempo.load(std::memory_order_relaxed); }
    bool isMaster() const noexcept override;
    bool isAnyOtherDeviceMaster() const noexcept override;
    bool isAnyOtherDeviceSyncedAndPlaying() const noexcept override;
    bool isAnyOtherDeviceBeatOrBarSyncedAndPlaying() const noexcept override;
    QUuid masterUuid() const override;
    void setTempoInBpm(double bpm) override;
    void syncStateChanged() override;
    // Main thread; from another thread they are queued to it.
    void setMasterStatus(bool master) override;
    void delegateMasterIfNeeded(bool urgent) override;

    void stateChanged(Property* property) override;

    // ---- further operations (main thread) ----
    std::int64_t timeStampNanoSeconds() const noexcept override;
    NetworkService::NetworkTimeController* networkTimeController() const noexcept override
    {
        return m_timeController.get();
    }
    std::int64_t nanoSecondsSinceLastSyncChange() const noexcept;
    bool isBeatOrBarSynced() const noexcept { return m_syncState == NetworkSync::BeatOrBarSynced; }
    bool isTempoSynced() const noexcept { return m_syncState == NetworkSync::TempoSynced; }
    NetworkSync::SyncState syncState() const noexcept { return m_syncState; }
    void setSyncToExternal(bool on);
    void setSampleRate(double sampleRate) noexcept { m_sampleRate.store(sampleRate, std::memory_order_relaxed); }
    void updateSpeedSliderEditable();
    std::vector<ulvo::refptr<SyncableHost>> hosts() const;
    ulvo::refptr<SyncableHost> masterHost() const { return m_masterHost; }
    int masterRetrievalCountdown() const noexcept { return m_masterRetrievalCountdown; }
    int delegationCountdown() const noexcept { return m_delegationCountdown; }

    // The bar-phase difference a slave corrects by (pure arithmetic): the
    // master's phase projected `elapsedNs` on, minus the local phase,
    // wrapped into [-2, 2].
    static double projectedDifference(
        const NetworkSync::BarPhase& master, double localBarPhase, std::int64_t elapsedNs) noexcept;
    // The part of a beat that kMaxSamplesOffsetWhenNetworkSynced samples span;
    // infinite for a sample rate that is not a positive number.
    static double tolerance(double tempo, double sampleRate) noexcept;

    // Ages of two synced devices closer than this cannot be told apart: each
    // side sees the other's change time through an estimated clock offset.
    static constexpr std::int64_t kTieWindowNs = 1000000000 / kUpdatesPerSecond / 2;
    // Delegation checks without any leader after which the uuids alone decide.
    static constexpr int kTieChecksMax = 1;
    // Whether this device, synced for `ownSince` ns, goes before a synced
    // peer of `peerSince` ns in taking the lead: the one synced longer, and
    // within kTieWindowNs the smaller uuid, so that the two sides' answers
    // differ however their offset estimates err (equal uuids: the longer).
    static bool leadsBefore(
        std::int64_t ownSince, const QUuid& own, std::int64_t peerSince, const QUuid& peer) noexcept;

    // ---- the peers' messages (main thread) ----
    QObject* messageContext() override { return this; }
    void receivedMasterPhaseFromHost(SyncableHost* host, const NetworkSync::BarPhase& phase) override;
    void hostRequestedToBeMaster(SyncableHost* host, const NetworkSync::BarPhase& phase) override;
    void receivedSyncStateUpdateFromHost(SyncableHost* host, NetworkSync::SyncState state) override;
    void receivedMasterDelegateFromHost(SyncableHost* host) override;
    void connectionLostToMaster(SyncableHost* host) override;
    void barPhaseOfHostChanged(SyncableHost* host) override;

public slots:
    void updateConnectionMetrics();
    void checkAndDelegateMaster();
    void hostAdded(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void hostRemoved(ulvo::refptr<ulvoNetworkExchange::Host> host);

private:
    // What the audio side follows: the master's latest phase and offset,
    // and an applied phase the main thread sets when the master changes.
    struct MasterSnapshot {
        bool valid = false;
        std::int64_t offset = 0;
        NetworkSync::BarPhase phase;
        std::uint64_t appliedGeneration = 0;
        NetworkSync::BarPhase applied;
    };
    struct SentSyncState {
        NetworkSync::SyncState state = NetworkSync::NotSynced;
        std::int64_t since = 0;
    };

    void updateSyncableState();
    void updateHostsInUIThread();
    void updateMasterStatus();
    void updateRequestMasterEditableStatus();
    void takeAudioRequests();
    void setMasterHost(const ulvo::refptr<SyncableHost>& host);
    void setAppliedMasterPhase(const NetworkSync::BarPhase& phase);
    void publishMaster();
    void publishPeerSummary();
    ulvo::refptr<SyncableHost> findPossibleMaster() const;
    bool leadsBefore(const ulvo::refptr<SyncableHost>& candidate) const noexcept;
    // Whether this device's uuid is smaller than every beat-synced peer's.
    bool hasSmallestSyncedUuid() const;
    ulvo::refptr<SyncableHost> refOf(SyncableHost* host) const;
    void sendToAllHosts(const NetworkSync::Message& message);
    void sendSyncStateToHost(const ulvo::refptr<SyncableHost>& host);
    NetworkSync::Message phaseMessage(std::int32_t type) const;
    void applyPreference(Property* property);
    // Another thread's call, queued to this object's thread (true), or false
    // on that thread itself, where the caller goes on.
    bool handOverToOwnThread(std::function<void()> call);

    std::shared_ptr<NetworkSyncDecks> m_decks;
    const ulvo::refptr<NetworkService::NetworkTimeController> m_timeController;
    std::unique_ptr<ulvoNetworkExchange::HostEnumerator> m_enumerator;
    QTimer* m_timer = nullptr; // child of this object
    ulvo::refptr<Property> m_masterStatus;
    ulvo::refptr<Property> m_requestMaster;
    ulvo::refptr<Property> m_syncToExternalPreference;
    ulvo::refptr<Property> m_sampleRatesProperty;

    // Main thread.
    std::vector<ulvo::refptr<SyncableHost>> m_hosts;
    ulvo::refptr<SyncableHost> m_masterHost;
    NetworkSync::BarPhase m_lastSentPhase;
    NetworkSync::SyncState m_syncState = NetworkSync::NotSynced;
    std::int64_t m_syncStateSince = 0;
    SentSyncState m_lastSentSyncState;
    int m_masterRetrievalCountdown = kDontWait;
    int m_delegationCountdown = -1;
    int m_delegationAttempts = 0;
    int m_tieChecks = 0; // beat-synced delegation checks in a row that found no leader
    QUuid m_ownUuid; // null without a network
    std::uint64_t m_appliedGeneration = 0;
    NetworkSync::BarPhase m_mainAppliedPhase;
    std::atomic<bool> m_shutDown { false };

    // Read on any thread.
    std::atomic<bool> m_syncToExternal { true };
    std::atomic<bool> m_masterFlag { false };
    mutable std::atomic<double> m_tempo { 0.0 }; // a slave takes the master's on the audio side
    std::atomic<double> m_sampleRate { 44100.0 };
    std::atomic<bool> m_claimMasterAfterPhaseReset { false };
    std::atomic<bool> m_anyOtherMaster { false };
    std::atomic<bool> m_anyOtherSynced { false };
    std::atomic<bool> m_anyOtherBeatSynced { false };
    std::atomic<bool> m_hasMasterHost { false };
    // Requests of the audio side, carried out by the next tick.
    mutable std::atomic<bool> m_phaseMatched { false };
    std::atomic<bool> m_claimRequested { false };
    std::atomic<bool> m_releaseRequested { false };

    // Audio side.
    NetworkService::SeqLocked<NetworkSync::BarPhase> m_localPhase;
    NetworkService::SeqLocked<MasterSnapshot> m_master;
    mutable MasterPhaseFollower m_follower; // audio thread only
    mutable std::uint64_t m_seenAppliedGeneration = 0; // audio thread only

    // The hosts the exchange thread reported, for the next tick.
    mutable std::mutex m_pendingMutex;
    std::vector<ulvo::refptr<SyncableHost>> m_pendingAddedHosts;
    std::vector<ulvo::refptr<ulvoNetworkExchange::Host>> m_pendingRemovedHosts;
    // m_hosts as other threads may read it.
    mutable std::mutex m_hostsMutex;
};
