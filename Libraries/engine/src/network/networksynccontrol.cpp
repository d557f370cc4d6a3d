#include "engine/network/networksynccontrol.h"

#include "engine/network/networktimecontroller.h"
#include "engine/preferences/enginepreferences.h"

#include "network/discovery/discoverer.h"
#include "network/exchange/host.h"
#include "network/exchange/hostenumerator.h"
#include "network/exchange/network.h"

#include "state/propertyvalues.h"
#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace
{

const QString kServiceName = QStringLiteral("Syncing");
constexpr const char* kSampleRatesPath = "/Host/AudioDeviceSampleRates";
// A phase reset of the master's own clock by more than this gives up the lead.
constexpr double kMasterShiftLimit = 1e-12;
// Sync source numbers that name no deck.
constexpr int kDelegationCheckSource = 4;
constexpr int kDelegateMessageSource = 6;

bool samePhase(const NetworkSync::BarPhase& a, const NetworkSync::BarPhase& b)
{
    // A comparison with NaN counts as different.
    return a.barPhase == b.barPhase && a.tempo == b.tempo;
}

} // namespace

NetworkSyncControl::NetworkSyncControl(ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> network, ulvo::INode* parent,
    StateMap* map, const EnginePreferences& preferences,
    ulvo::refptr<NetworkService::NetworkTimeController> timeController, std::shared_ptr<NetworkSyncDecks> decks)
    : RefcountedStateNode(parent, "Network", map, false)
    , m_decks(std::move(decks))
    , m_timeController(std::move(timeController))
{
    if (network) {
        m_enumerator
            = std::make_unique<ulvoNetworkExchange::HostEnumerator>(network, QStringList { kServiceName }, true, false);
        if (const ulvo::refptr<ulvoDiscoverer::AbstractDiscoverer> discoverer = network->getDiscoverer().lock())
            m_ownUuid = discoverer->getUuid();
    }
    m_syncStateSince = timeStampNanoSeconds();
    if (!QElapsedTimer::isMonotonic())
        qFatal("The timer is not monotonic and could overflow; Check if this is feasible");

    m_masterStatus = registerProperty(
        "MasterStatus", TwoStateTranslator::createInitialState(false, false, "Slave", "Master", false), 0);
    m_requestMaster = registerProperty(
        "RequestMaster", ActionTriggerTranslator::createInitialState(), Observe | AssignableInput | NotifyInIdle);
    PropertyValues::setEditable(m_requestMaster, false);

    if (map) {
        m_syncToExternalPreference = preferences.property(EnginePreference::SyncToExternal);
        m_sampleRatesProperty = map->getProperty(kSampleRatesPath);
        for (const ulvo::refptr<Property>& followed : { m_syncToExternalPreference, m_sampleRatesProperty }) {
            if (!followed)
                continue;
            applyPreference(followed.get());
            followed->addObserver(this);
        }
    }

    if (m_enumerator) {
        connect(m_enumerator.get(), &ulvoNetworkExchange::HostEnumerator::hostAdded, this,
            &NetworkSyncControl::hostAdded, Qt::DirectConnection);
        connect(m_enumerator.get(), &ulvoNetworkExchange::HostEnumerator::hostRemoved, this,
            &NetworkSyncControl::hostRemoved, Qt::DirectConnection);
    }
    m_timer = new QTimer(this);
    m_timer->setInterval(1000 / kUpdatesPerSecond);
    connect(m_timer, &QTimer::timeout, this, &NetworkSyncControl::updateConnectionMetrics);
    m_timer->start();
    if (m_enumerator)
        m_enumerator->start();
}

NetworkSyncControl::~NetworkSyncControl()
{
    if (!m_shutDown && thread() == QThread::currentThread())
        shutdown();
    m_enumerator.reset();
    for (const ulvo::refptr<SyncableHost>& host : m_hosts)
        host->detach();
}

void NetworkSyncControl::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    if (m_timer)
        m_timer->stop();
    if (m_syncToExternalPreference)
        m_syncToExternalPreference->removeObserver(this);
    if (m_sampleRatesProperty)
        m_sampleRatesProperty->removeObserver(this);
    m_enumerator.reset();
    if (m_timeController)
        m_timeController->removeAllHosts();
    {
        const std::lock_guard<std::mutex> lock(m_pendingMutex);
        for (const ulvo::refptr<SyncableHost>& host : m_pendingAddedHosts)
            host->detach();
        m_pendingAddedHosts.clear();
        m_pendingRemovedHosts.clear();
    }
    for (const ulvo::refptr<SyncableHost>& host : m_hosts)
        host->detach();
    setMasterHost(nullptr);
    const std::lock_guard<std::mutex> lock(m_hostsMutex);
    m_hosts.clear();
}

// ---- time ----

std::int64_t NetworkSyncControl::timeStampNanoSeconds() const noexcept
{
    return m_timeController ? m_timeController->localTimeStamp() : 0;
}

std::int64_t NetworkSyncControl::nanoSecondsSinceLastSyncChange() const noexcept
{
    return elapsedSince(timeStampNanoSeconds(), m_syncStateSince);
}

// ---- the audio side ----

bool NetworkSyncControl::setBarPhaseInAudio(double barPhase) noexcept
{
    const std::int64_t renderStart
        = m_timeController ? m_timeController->getAbsoluteTimeAtRenderStartInNanoSeconds() : 0;
    m_localPhase.store({ renderStart, barPhase, tempo() });
    return true;
}

double NetworkSyncControl::projectedDifference(
    const NetworkSync::BarPhase& master, double localBarPhase, std::int64_t elapsedNs) noexcept
{
    const double projected
        = std::fmod(master.barPhase + (static_cast<double>(elapsedNs) / 1e9) * (master.tempo / 60.0), 4.0);
    double difference = projected - localBarPhase;
    if (difference > 2.0)
        difference -= 4.0;
    else if (difference < -2.0)
        difference += 4.0;
    return difference;
}

double NetworkSyncControl::tolerance(double tempo, double sampleRate) noexcept
{
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return std::numeric_limits<double>::infinity();
    return tempo / (sampleRate * 60.0) * kMaxSamplesOffsetWhenNetworkSynced;
}

bool NetworkSyncControl::leadsBefore(
    std::int64_t ownSince, const QUuid& own, std::int64_t peerSince, const QUuid& peer) noexcept
{
    // Compared as a difference of two non-negative ages: no overflow.
    const std::int64_t lead = ownSince - peerSince;
    if (own == peer || lead > kTieWindowNs || lead < -kTieWindowNs)
        return lead > 0;
    return own < peer;
}

bool NetworkSyncControl::leadsBefore(const ulvo::refptr<SyncableHost>& candidate) const noexcept
{
    return leadsBefore(
        nanoSecondsSinceLastSyncChange(), m_ownUuid, candidate->reliableSyncSourceSinceNS(), candidate->hostID());
}

bool NetworkSyncControl::hasSmallestSyncedUuid() const
{
    if (m_ownUuid.isNull())
        return false;
    return std::none_of(m_hosts.begin(), m_hosts.end(), [&](const ulvo::refptr<SyncableHost>& host) {
        return host->isBeatOrBarSynced() && !(m_ownUuid < host->hostID());
    });
}

MasterPhaseFollower::Result MasterPhaseFollower::follow(const NetworkSync::BarPhase& m, std::int64_t offset,
    double localBarPhase, std::int64_t now, double sampleRate) noexcept
{
    Result result;
    if (offset == 0)
        return result;
    // Outside values that cannot be followed mean no correction.
    if (!std::isfinite(m.tempo) || m.tempo <= 0.0 || !std::isfinite(m.barPhase) || !std::isfinite(localBarPhase))
        return result;
    if (m.timeStamp == m_applied.timeStamp && m.tempo == m_applied.tempo)
        return result;
    if (m.timeStamp < m_applied.timeStamp) {
        m_applied = m;
        return result;
    }
    const std::int64_t elapsed = NetworkService::wrappingSub(now, m.timeStamp);
    if (elapsed <= 0)
        return result;
    result.tempoTaken = true;
    result.tempo = m.tempo;
    const double difference = NetworkSyncControl::projectedDifference(m, localBarPhase, elapsed);
    if (std::fabs(difference) < NetworkSyncControl::tolerance(m.tempo, sampleRate)) {
        result.matched = true;
        return result;
    }
    m_applied = m;
    result.difference = difference;
    return result;
}

double NetworkSyncControl::getMasterBarPhaseDifference() const noexcept
{
    if (isMaster())
        return 0.0;
    MasterSnapshot snapshot;
    if (!m_master.tryLoad(snapshot) || !snapshot.valid)
        return 0.0;
    if (snapshot.appliedGeneration != m_seenAppliedGeneration) {
        m_follower.setApplied(snapshot.applied);
        m_seenAppliedGeneration = snapshot.appliedGeneration;
    }
    const MasterPhaseFollower::Result result = m_follower.follow(snapshot.phase, snapshot.offset,
        m_localPhase.load().barPhase, timeStampNanoSeconds(), m_sampleRate.load(std::memory_order_relaxed));
    if (result.tempoTaken)
        m_tempo.store(result.tempo, std::memory_order_relaxed);
    if (result.matched)
        m_phaseMatched.store(true, std::memory_order_relaxed);
    return result.difference;
}

void NetworkSyncControl::phaseResetAppliedToMaster(double, double shift) noexcept
{
    if (m_claimMasterAfterPhaseReset.exchange(false, std::memory_order_acq_rel)) {
        m_claimRequested.store(true, std::memory_order_release);
        return;
    }
    if (isMaster() && std::fabs(shift) > kMasterShiftLimit)
        m_releaseRequested.store(true, std::memory_order_release);
}

bool NetworkSyncControl::isMaster() const noexcept
{
    return m_syncToExternal.load(std::memory_order_relaxed) && m_masterFlag.load(std::memory_order_acquire);
}

bool NetworkSyncControl::isSlave() const noexcept
{
    return m_syncToExternal.load(std::memory_order_relaxed) && !m_masterFlag.load(std::memory_order_acquire)
        && m_hasMasterHost.load(std::memory_order_acquire);
}

bool NetworkSyncControl::isAnyOtherDeviceMaster() const noexcept
{
    return m_anyOtherMaster.load(std::memory_order_relaxed);
}

bool NetworkSyncControl::isAnyOtherDeviceSyncedAndPlaying() const noexcept
{
    return m_syncToExternal.load(std::memory_order_relaxed) && m_anyOtherSynced.load(std::memory_order_relaxed);
}

bool NetworkSyncControl::isAnyOtherDeviceBeatOrBarSyncedAndPlaying() const noexcept
{
    return m_anyOtherBeatSynced.load(std::memory_order_relaxed);
}

QUuid NetworkSyncControl::masterUuid() const
{
    return m_masterHost ? m_masterHost->hostID() : QUuid();
}

void NetworkSyncControl::setTempoInBpm(double bpm)
{
    if (std::isfinite(bpm) && bpm > 0.0)
        m_tempo.store(bpm, std::memory_order_relaxed);
}

// ---- the main thread's side ----

std::vector<ulvo::refptr<SyncableHost>> NetworkSyncControl::hosts() const
{
    const std::lock_guard<std::mutex> lock(m_hostsMutex);
    return m_hosts;
}

ulvo::refptr<SyncableHost> NetworkSyncControl::refOf(SyncableHost* host) const
{
    return ulvo::refptr<SyncableHost>(host);
}

void NetworkSyncControl::setMasterHost(const ulvo::refptr<SyncableHost>& host)
{
    m_masterHost = host;
    m_hasMasterHost.store(static_cast<bool>(host), std::memory_order_release);
    publishMaster();
}

void NetworkSyncControl::setAppliedMasterPhase(const NetworkSync::BarPhase& phase)
{
    m_mainAppliedPhase = phase;
    ++m_appliedGeneration;
    publishMaster();
}

void NetworkSyncControl::publishMaster()
{
    MasterSnapshot snapshot;
    snapshot.valid = static_cast<bool>(m_masterHost);
    if (m_masterHost) {
        snapshot.offset = m_masterHost->offsetInNanoSeconds();
        snapshot.phase = m_masterHost->barPhase();
    }
    snapshot.appliedGeneration = m_appliedGeneration;
    snapshot.applied = m_mainAppliedPhase;
    m_master.store(snapshot);
}

void NetworkSyncControl::publishPeerSummary()
{
    bool master = false;
    bool synced = false;
    bool beatSynced = false;
    for (const ulvo::refptr<SyncableHost>& host : m_hosts) {
        master = master || host->isMaster();
        synced = synced || host->isTempoSynced() || host->isBeatOrBarSynced();
        beatSynced = beatSynced || host->isBeatOrBarSynced();
    }
    m_anyOtherMaster.store(master, std::memory_order_relaxed);
    m_anyOtherSynced.store(synced, std::memory_order_relaxed);
    m_anyOtherBeatSynced.store(beatSynced, std::memory_order_relaxed);
}

void NetworkSyncControl::applyPreference(Property* property)
{
    if (!property)
        return;
    if (property == m_syncToExternalPreference.get()) {
        if (!PropertyValues::translatorAs<TwoStateTranslator>(property))
            return;
        setSyncToExternal(PropertyValues::isOn(property));
    } else if (property == m_sampleRatesProperty.get()) {
        const ulvo::refptr<StringListTranslator> list = PropertyValues::translatorAs<StringListTranslator>(property);
        if (!list)
            return;
        bool ok = false;
        const double rate = list->string().toDouble(&ok);
        setSampleRate(ok ? rate : 0.0);
    }
}

void NetworkSyncControl::stateChanged(Property* property)
{
    if (m_shutDown)
        return;
    if (thread() != QThread::currentThread()) {
        // Another thread's change: carried out on the main thread.
        const ulvo::refptr<NetworkSyncControl> self(this);
        const ulvo::refptr<Property> changed(property);
        QMetaObject::invokeMethod(
            this, [self, changed] { self->stateChanged(changed.get()); }, Qt::QueuedConnection);
        return;
    }
    if (property == m_requestMaster.get()) {
        if (PropertyValues::isOn(property) && isBeatOrBarSynced()) {
            setMasterStatus(true);
            PropertyValues::setOn(m_requestMaster, false);
        }
        return;
    }
    if (property == m_syncToExternalPreference.get() || property == m_sampleRatesProperty.get())
        applyPreference(property);
}

void NetworkSyncControl::setSyncToExternal(bool on)
{
    if (on == m_syncToExternal.load(std::memory_order_relaxed))
        return;
    m_syncToExternal.store(on, std::memory_order_relaxed);
    updateSyncableState();
    updateRequestMasterEditableStatus();
    updateSpeedSliderEditable();
    // Whether another device counts as playing synced follows the preference.
    if (m_decks)
        m_decks->networkSyncStatusChanged();
}

void NetworkSyncControl::updateSpeedSliderEditable()
{
    if (m_decks)
        m_decks->updateSpeedSlidersEditableStatus();
}

bool NetworkSyncControl::handOverToOwnThread(std::function<void()> call)
{
    if (thread() == QThread::currentThread())
        return false;
    const ulvo::refptr<NetworkSyncControl> self(this);
    QMetaObject::invokeMethod(
        this, [self, call = std::move(call)] { call(); }, Qt::QueuedConnection);
    return true;
}

void NetworkSyncControl::syncStateChanged()
{
    if (handOverToOwnThread([this] { syncStateChanged(); }))
        return;
    updateSyncableState();
    updateSpeedSliderEditable();
}

void NetworkSyncControl::updateSyncableState()
{
    NetworkSync::SyncState state = NetworkSync::NotSynced;
    if (m_syncToExternal.load(std::memory_order_relaxed) && m_decks) {
        if (m_decks->isAnyBarBeatSyncedDeckPlaying())
            state = NetworkSync::BeatOrBarSynced;
        else if (m_decks->isAnyLocalSyncedDeckPlaying())
            state = NetworkSync::TempoSynced;
    }
    if (state == m_syncState)
        return;
    m_syncState = state;
    m_syncStateSince = timeStampNanoSeconds();
    if ((state == NetworkSync::NotSynced || state == NetworkSync::TempoSynced) && m_masterFlag.load()) {
        setMasterStatus(false);
        delegateMasterIfNeeded(false);
        return;
    }
    if (m_syncToExternal.load(std::memory_order_relaxed) && !m_masterHost && !isMaster()
        && state == NetworkSync::BeatOrBarSynced) {
        const ulvo::refptr<SyncableHost> candidate = findPossibleMaster();
        if ((!candidate || leadsBefore(candidate)) && m_decks && m_decks->isAnyBarBeatSyncedDeckPlaying())
            m_claimMasterAfterPhaseReset.store(true, std::memory_order_release);
    }
}

void NetworkSyncControl::updateRequestMasterEditableStatus()
{
    const bool editable = m_syncToExternal.load(std::memory_order_relaxed) && !m_hosts.empty() && isBeatOrBarSynced();
    if (PropertyValues::isEditable(m_requestMaster) != editable)
        PropertyValues::setEditable(m_requestMaster, editable);
}

void NetworkSyncControl::updateMasterStatus()
{
    const bool master = m_masterFlag.load();
    if (PropertyValues::isOn(m_masterStatus) != master) {
        PropertyValues::setOn(m_masterStatus, master);
        updateSpeedSliderEditable();
    }
}

void NetworkSyncControl::takeAudioRequests()
{
    if (m_phaseMatched.exchange(false, std::memory_order_acq_rel))
        m_masterRetrievalCountdown = kDontWait;
    if (m_claimRequested.exchange(false, std::memory_order_acq_rel)) {
        if (!isMaster() && isBeatOrBarSynced())
            setMasterStatus(true);
    }
    if (m_releaseRequested.exchange(false, std::memory_order_acq_rel)) {
        if (isMaster()) {
            setMasterStatus(false);
            delegateMasterIfNeeded(false);
        }
    }
}

void NetworkSyncControl::updateConnectionMetrics()
{
    if (m_shutDown)
        return;
    takeAudioRequests();
    // The decks tell of their changes too; a tick catches any that did not.
    updateSyncableState();
    updateHostsInUIThread();
    updateMasterStatus();

    const bool stateDiffers = m_syncState != m_lastSentSyncState.state;
    if (stateDiffers || m_syncStateSince != m_lastSentSyncState.since) {
        if (stateDiffers) {
            if (m_masterFlag.load() && m_syncState != NetworkSync::BeatOrBarSynced) {
                setMasterStatus(false);
                delegateMasterIfNeeded(false);
            } else if (!isAnyOtherDeviceMaster()) {
                m_masterRetrievalCountdown = kMasterRetrievalCountMax;
            }
            updateRequestMasterEditableStatus();
        }
        NetworkSync::Message update;
        update.type = NetworkSync::SyncStateUpdate;
        update.timeStamp = m_syncStateSince;
        update.syncState = m_syncState;
        sendToAllHosts(update);
        m_lastSentSyncState = { m_syncState, m_syncStateSince };
    }

    const NetworkSync::BarPhase local = m_localPhase.load();
    if (isMaster() && !m_hosts.empty() && !samePhase(local, m_lastSentPhase)) {
        sendToAllHosts(phaseMessage(NetworkSync::BarPhaseUpdate));
        m_lastSentPhase = local;
    }

    if (m_masterRetrievalCountdown != kDontWait) {
        if (m_masterRetrievalCountdown-- <= 1) {
            if (m_syncToExternal.load(std::memory_order_relaxed) && m_decks && m_decks->isAnyBarBeatSyncedDeckPlaying())
                setMasterStatus(true);
            m_masterRetrievalCountdown = kDontWait;
        }
    }

    if (m_delegationCountdown-- <= 1) {
        checkAndDelegateMaster();
        m_delegationCountdown = kUpdatesPerSecond;
    }

    for (const ulvo::refptr<SyncableHost>& host : hosts())
        host->updateConnectionMetrics();
    publishMaster();
    publishPeerSummary();
}

void NetworkSyncControl::updateHostsInUIThread()
{
    std::vector<ulvo::refptr<SyncableHost>> added;
    std::vector<ulvo::refptr<ulvoNetworkExchange::Host>> removed;
    {
        const std::lock_guard<std::mutex> lock(m_pendingMutex);
        added.swap(m_pendingAddedHosts);
        removed.swap(m_pendingRemovedHosts);
    }
    for (const ulvo::refptr<SyncableHost>& host : added) {
        {
            const std::lock_guard<std::mutex> lock(m_hostsMutex);
            m_hosts.push_back(host);
        }
        sendSyncStateToHost(host);
    }
    if (!added.empty())
        updateRequestMasterEditableStatus();
    bool anyGone = false;
    for (const ulvo::refptr<ulvoNetworkExchange::Host>& gone : removed) {
        const auto found = std::find_if(m_hosts.begin(), m_hosts.end(),
            [&](const ulvo::refptr<SyncableHost>& host) { return host->host() == gone; });
        if (found == m_hosts.end())
            continue;
        anyGone = true;
        const ulvo::refptr<SyncableHost> entry = *found;
        if (entry == m_masterHost)
            connectionLostToMaster(entry.get());
        entry->detach();
        {
            const std::lock_guard<std::mutex> lock(m_hostsMutex);
            m_hosts.erase(std::find(m_hosts.begin(), m_hosts.end(), entry));
        }
        updateRequestMasterEditableStatus();
    }
    publishPeerSummary();
    // A peer that left plays no longer, whatever it told last.
    if (anyGone && m_decks)
        m_decks->networkSyncStatusChanged();
}

void NetworkSyncControl::hostAdded(ulvo::refptr<ulvoNetworkExchange::Host> host)
{
    if (!host)
        return;
    const ulvo::refptr<SyncableHost> peer(new SyncableHost(this, host));
    const std::lock_guard<std::mutex> lock(m_pendingMutex);
    if (!m_shutDown)
        m_pendingAddedHosts.push_back(peer);
}

void NetworkSyncControl::hostRemoved(ulvo::refptr<ulvoNetworkExchange::Host> host)
{
    if (!host)
        return;
    const std::lock_guard<std::mutex> lock(m_pendingMutex);
    m_pendingRemovedHosts.push_back(host);
}

ulvo::refptr<SyncableHost> NetworkSyncControl::findPossibleMaster() const
{
    ulvo::refptr<SyncableHost> best;
    std::int64_t bestSince = 0;
    for (const ulvo::refptr<SyncableHost>& host : m_hosts) {
        const std::int64_t since = host->reliableSyncSourceSinceNS();
        if (host->isBeatOrBarSynced() && since > bestSince) {
            best = host;
            bestSince = since;
        }
    }
    if (best)
        return best;
    for (const ulvo::refptr<SyncableHost>& host : m_hosts) {
        const std::int64_t since = host->reliableSyncSourceSinceNS();
        if (since > bestSince) {
            best = host;
            bestSince = since;
        }
    }
    return best;
}

void NetworkSyncControl::delegateMasterIfNeeded(bool urgent)
{
    if (handOverToOwnThread([this, urgent] { delegateMasterIfNeeded(urgent); }))
        return;
    if (const ulvo::refptr<SyncableHost> candidate = findPossibleMaster()) {
        NetworkSync::Message delegate;
        delegate.type = NetworkSync::MasterDelegate;
        candidate->sendMessageData(NetworkSync::encodeMessage(delegate));
    }
}

void NetworkSyncControl::checkAndDelegateMaster()
{
    if (!m_syncToExternal.load(std::memory_order_relaxed) || m_masterHost || isMaster()) {
        m_delegationAttempts = 0;
        m_tieChecks = 0;
        return;
    }
    if (m_syncState != NetworkSync::BeatOrBarSynced)
        m_tieChecks = 0;
    const std::int64_t elapsed = nanoSecondsSinceLastSyncChange();
    switch (m_syncState) {
    case NetworkSync::TempoSynced: {
        const ulvo::refptr<SyncableHost> candidate = findPossibleMaster();
        if (candidate && elapsed <= candidate->reliableSyncSourceSinceNS()) {
            if (m_delegationAttempts++ >= 3) {
                if (m_decks && m_decks->switchLongestPlayingTempoSyncedDeckToBeatSync(kDelegationCheckSource))
                    m_claimMasterAfterPhaseReset.store(true, std::memory_order_release);
                else
                    m_delegationAttempts = 0;
            }
        } else if (m_decks && m_decks->switchLongestPlayingTempoSyncedDeckToBeatSync(kDelegationCheckSource)) {
            m_claimMasterAfterPhaseReset.store(true, std::memory_order_release);
        } else {
            ++m_delegationAttempts;
        }
        break;
    }
    case NetworkSync::BeatOrBarSynced: {
        const ulvo::refptr<SyncableHost> candidate = findPossibleMaster();
        // When the ages' comparison has left every device waiting (each
        // side's estimate erred the other way), the uuids alone decide.
        const bool claim
            = !candidate || leadsBefore(candidate) || (m_tieChecks++ >= kTieChecksMax && hasSmallestSyncedUuid());
        if (claim && m_decks && m_decks->isAnyBarBeatSyncedDeckPlaying())
            setMasterStatus(true);
        break;
    }
    case NetworkSync::NotSynced:
        break;
    }
}

NetworkSync::Message NetworkSyncControl::phaseMessage(std::int32_t type) const
{
    const NetworkSync::BarPhase local = m_localPhase.load();
    NetworkSync::Message message;
    message.type = type;
    message.timeStamp = local.timeStamp;
    message.barPhase = local.barPhase;
    message.tempo = local.tempo;
    return message;
}

void NetworkSyncControl::setMasterStatus(bool master)
{
    if (handOverToOwnThread([this, master] { setMasterStatus(master); }))
        return;
    if (master) {
        if (m_syncState != NetworkSync::BeatOrBarSynced)
            return;
        m_masterFlag.store(true, std::memory_order_release);
        if (m_masterHost) {
            m_masterHost->temporaryIgnorePhaseUpdate();
            setMasterHost(nullptr);
        }
        m_masterRetrievalCountdown = kDontWait;
        m_delegationCountdown = -1;
        sendToAllHosts(phaseMessage(NetworkSync::MasterRequest));
        return;
    }
    if (!m_masterFlag.load())
        return;
    m_masterFlag.store(false, std::memory_order_release);
    NetworkSync::Message released;
    released.type = NetworkSync::MasterReleased;
    sendToAllHosts(released);
    if (!m_masterHost)
        m_delegationCountdown = kUpdatesPerSecond;
}

void NetworkSyncControl::sendToAllHosts(const NetworkSync::Message& message)
{
    const QByteArray bytes = NetworkSync::encodeMessage(message);
    for (const ulvo::refptr<SyncableHost>& host : hosts())
        host->sendMessageData(bytes);
}

void NetworkSyncControl::sendSyncStateToHost(const ulvo::refptr<SyncableHost>& host)
{
    NetworkSync::Message update;
    update.type = NetworkSync::SyncStateUpdate;
    update.timeStamp = m_syncStateSince;
    update.syncState = m_syncState;
    host->sendMessageData(NetworkSync::encodeMessage(update));
}

// ---- the peers' messages ----

void NetworkSyncControl::barPhaseOfHostChanged(SyncableHost* host)
{
    if (host && host == m_masterHost.get())
        publishMaster();
}

void NetworkSyncControl::receivedMasterPhaseFromHost(SyncableHost* host, const NetworkSync::BarPhase& phase)
{
    if (m_syncToExternal.load(std::memory_order_relaxed) && !m_masterHost)
        hostRequestedToBeMaster(host, phase);
}

void NetworkSyncControl::hostRequestedToBeMaster(SyncableHost* host, const NetworkSync::BarPhase& phase)
{
    setMasterHost(host ? refOf(host) : ulvo::refptr<SyncableHost>());
    if (host) {
        m_masterRetrievalCountdown = kDontWait;
        m_delegationCountdown = -1;
        if (isMaster()) {
            setAppliedMasterPhase(phase);
            setMasterStatus(false);
        }
    } else {
        syncStateChanged();
        if (!isMaster())
            m_delegationCountdown = kUpdatesPerSecond;
    }
    publishPeerSummary();
    updateSpeedSliderEditable();
}

void NetworkSyncControl::receivedSyncStateUpdateFromHost(SyncableHost* host, NetworkSync::SyncState)
{
    if (host && host == m_masterHost.get() && isBeatOrBarSynced() && m_masterRetrievalCountdown == kDontWait)
        m_masterRetrievalCountdown = kMasterRetrievalCountMax;
    publishPeerSummary();
    if (m_decks)
        m_decks->networkSyncStatusChanged();
}

void NetworkSyncControl::receivedMasterDelegateFromHost(SyncableHost*)
{
    switch (m_syncState) {
    case NetworkSync::TempoSynced:
        if (m_decks && m_decks->switchLongestPlayingTempoSyncedDeckToBeatSync(kDelegateMessageSource))
            m_claimMasterAfterPhaseReset.store(true, std::memory_order_release);
        break;
    case NetworkSync::BeatOrBarSynced:
        setMasterStatus(true);
        break;
    case NetworkSync::NotSynced:
        break;
    }
}

void NetworkSyncControl::connectionLostToMaster(SyncableHost* host)
{
    if (host && host == m_masterHost.get()) {
        setMasterHost(nullptr);
        syncStateChanged();
        if (!isMaster())
            m_delegationCountdown = kUpdatesPerSecond;
        updateSpeedSliderEditable();
    }
    publishPeerSummary();
    if (isBeatOrBarSynced() && !m_masterHost) {
        ulvo::refptr<SyncableHost> longest;
        for (const ulvo::refptr<SyncableHost>& other : m_hosts) {
            if (other.get() != host && other->reliableSyncSourceSinceNS() > 0
                && (!longest || other->reliableSyncSourceSinceNS() > longest->reliableSyncSourceSinceNS()))
                longest = other;
        }
        if (!longest || leadsBefore(longest))
            setMasterStatus(true);
        else
            m_masterRetrievalCountdown = kMasterRetrievalCountMax;
    }
}
