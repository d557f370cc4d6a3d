#include "engine/network/syncablehost.h"

#include "engine/network/networktimecontroller.h"
#include "engine/network/seqlocked.h"

#include "network/exchange/host.h"
#include "network/exchange/service.h"

#include <QLoggingCategory>

#include <algorithm>
#include <limits>

namespace
{
Q_LOGGING_CATEGORY(lcSyncing, "ulvo.vantor.networksync", QtWarningMsg)
const QString kServiceName = QStringLiteral("Syncing");
} // namespace

std::int64_t elapsedSince(std::int64_t now, std::int64_t since) noexcept
{
    const std::int64_t elapsed = NetworkService::wrappingSub(now, since);
    if (elapsed > 0)
        return elapsed;
    return NetworkService::wrappingAdd(elapsed, std::numeric_limits<std::int64_t>::max());
}

SyncableHost::SyncableHost(SyncableHostOwner* owner, ulvo::refptr<ulvoNetworkExchange::Host> host)
    : m_owner(owner)
    , m_host(std::move(host))
    , m_service(m_host ? m_host->getService(kServiceName).lock() : ulvo::refptr<ulvoNetworkExchange::Service>())
    , m_syncStateSince(owner ? owner->timeStampNanoSeconds() : 0)
{
    if (m_service)
        connect(m_service.get(), &ulvoNetworkExchange::Service::readyRead, this, &SyncableHost::readyRead);
}

SyncableHost::~SyncableHost()
{
    // The service may go on the exchange's side once let go of: its
    // connection to this object is cut while it is still held, since cutting
    // it reads the service.
    if (m_service)
        disconnect(m_service.get(), nullptr, this, nullptr);
}

QUuid SyncableHost::hostID() const
{
    return m_host ? m_host->getUuid() : QUuid();
}

std::int64_t SyncableHost::toLocal(std::int64_t peerTime) const noexcept
{
    return NetworkService::wrappingAdd(peerTime, m_clockOffset);
}

std::int64_t SyncableHost::reliableSyncSourceSinceNS() const noexcept
{
    SyncableHostOwner* const owner = m_owner.load(std::memory_order_acquire);
    if (m_syncState <= NetworkSync::NotSynced || !owner)
        return 0;
    return elapsedSince(owner->timeStampNanoSeconds(), m_syncStateSince);
}

void SyncableHost::sendMessageData(const QByteArray& bytes)
{
    if (m_service && m_host && m_host->isConnected() && !bytes.isEmpty())
        m_service->writePacketNonBlocking(bytes);
}

void SyncableHost::updateConnectionMetrics()
{
    SyncableHostOwner* const owner = m_owner.load(std::memory_order_acquire);
    m_phaseIgnoreTicks = std::max(m_phaseIgnoreTicks - 1, 0);
    if (m_isMaster) {
        if (m_ticksWithoutPhase++ >= kMasterSilenceTicks) {
            m_isMaster = false;
            if (owner)
                owner->connectionLostToMaster(this);
        }
    }
    if (owner && owner->networkTimeController())
        m_clockOffset = owner->networkTimeController()->offsetInNanoSeconds(hostID());
}

void SyncableHost::handleMessage(const NetworkSync::Message& message)
{
    SyncableHostOwner* const owner = m_owner.load(std::memory_order_acquire);
    if (!owner)
        return;
    switch (message.type) {
    case NetworkSync::BarPhaseUpdate:
        m_barPhase = { toLocal(message.timeStamp), message.barPhase, message.tempo };
        m_ticksWithoutPhase = 0;
        owner->barPhaseOfHostChanged(this);
        if (m_phaseIgnoreTicks == 0)
            owner->receivedMasterPhaseFromHost(this, m_barPhase);
        break;
    case NetworkSync::MasterReleased:
        m_isMaster = false;
        owner->hostRequestedToBeMaster(nullptr, NetworkSync::BarPhase {});
        break;
    case NetworkSync::MasterRequest:
        m_barPhase = { toLocal(message.timeStamp), message.barPhase, message.tempo };
        m_isMaster = true;
        m_ticksWithoutPhase = 0;
        owner->barPhaseOfHostChanged(this);
        owner->hostRequestedToBeMaster(this, m_barPhase);
        break;
    case NetworkSync::SyncStateUpdate:
        m_syncStateSince = toLocal(message.timeStamp);
        m_syncState = message.syncState == NetworkSync::TempoSynced ? NetworkSync::TempoSynced
            : message.syncState == NetworkSync::BeatOrBarSynced     ? NetworkSync::BeatOrBarSynced
                                                                    : NetworkSync::NotSynced;
        owner->receivedSyncStateUpdateFromHost(this, m_syncState);
        break;
    case NetworkSync::MasterDelegate:
        owner->receivedMasterDelegateFromHost(this);
        break;
    default:
        break;
    }
}

void SyncableHost::receivePacket(const QByteArray& packet)
{
    if (packet.isEmpty())
        return;
    const std::optional<NetworkSync::Message> message = NetworkSync::decodeCompleteMessage(packet);
    if (!message) {
        qCWarning(lcSyncing) << "A sync message of" << packet.size()
                             << "bytes is shorter than its type's body; ignored";
        return;
    }
    SyncableHostOwner* const owner = m_owner.load(std::memory_order_acquire);
    if (!owner)
        return;
    QObject* const context = owner->messageContext();
    if (!context) {
        handleMessage(*message);
        return;
    }
    // In order, on the owner's thread; the host stays alive until handled.
    const ulvo::refptr<SyncableHost> self(this);
    const NetworkSync::Message copy = *message;
    QMetaObject::invokeMethod(
        context, [self, copy] { self->handleMessage(copy); }, Qt::QueuedConnection);
}

void SyncableHost::readyRead()
{
    if (!m_service)
        return;
    while (m_service->packetsAvailable())
        receivePacket(m_service->readPacket());
}
