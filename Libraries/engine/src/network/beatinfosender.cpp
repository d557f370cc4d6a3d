#include "engine/network/beatinfosender.h"

#include "network/exchange/host.h"
#include "network/exchange/hostenumerator.h"
#include "network/exchange/network.h"
#include "network/exchange/service.h"

#include <QMetaType>

#include <algorithm>
#include <cstring>

namespace NetworkService
{

namespace
{
const QString kServiceName = QStringLiteral("BeatInfo");

std::uint64_t bitsOf(double value) noexcept
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double doubleOf(std::uint64_t bits) noexcept
{
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
} // namespace

void registerMetaTypes()
{
    qRegisterMetaType<ulvo::refptr<BeatInfoHost>>("ulvo::refptr<BeatInfoHost>");
    qRegisterMetaType<ulvo::refptr<BeatInfoHost>>("ulvo::refptr<NetworkService::BeatInfoHost>");
}

// ---- BeatInfoRecords ----

BeatInfoRecords::BeatInfoRecords()
    : m_words(new std::atomic<std::uint64_t>[BeatInfoMessage::kMaxRecords * kWordsPerRecord])
{
    for (int i = 0; i < BeatInfoMessage::kMaxRecords * kWordsPerRecord; ++i)
        m_words[i].store(0, std::memory_order_relaxed);
}

void BeatInfoRecords::store(std::int64_t time, const std::vector<DeckBeatInfo>& records) noexcept
{
    const int count = static_cast<int>(std::min<std::size_t>(records.size(), BeatInfoMessage::kMaxRecords));
    const std::uint64_t sequence = m_sequence.load(std::memory_order_relaxed);
    m_sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    m_time.store(time, std::memory_order_relaxed);
    m_count.store(count, std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) {
        const DeckBeatInfo& info = records[static_cast<std::size_t>(i)];
        std::atomic<std::uint64_t>* words = &m_words[i * kWordsPerRecord];
        words[0].store(bitsOf(info.beat), std::memory_order_relaxed);
        words[1].store(bitsOf(info.beatLength), std::memory_order_relaxed);
        words[2].store(bitsOf(info.tempo), std::memory_order_relaxed);
        words[3].store(bitsOf(info.positionInSamples), std::memory_order_relaxed);
    }
    m_sequence.store(sequence + 2, std::memory_order_release);
}

int BeatInfoRecords::load(DeckBeatInfo* out, int capacity, std::int64_t& time) const noexcept
{
    constexpr int kMaxAttempts = 64;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const std::uint64_t before = m_sequence.load(std::memory_order_acquire);
        if (before & 1u)
            continue;
        const std::int64_t stamp = m_time.load(std::memory_order_relaxed);
        const int count = m_count.load(std::memory_order_relaxed);
        const int copied = std::clamp(count, 0, std::max(capacity, 0));
        for (int i = 0; i < copied; ++i) {
            const std::atomic<std::uint64_t>* words = &m_words[i * kWordsPerRecord];
            out[i].beat = doubleOf(words[0].load(std::memory_order_relaxed));
            out[i].beatLength = doubleOf(words[1].load(std::memory_order_relaxed));
            out[i].tempo = doubleOf(words[2].load(std::memory_order_relaxed));
            out[i].positionInSamples = doubleOf(words[3].load(std::memory_order_relaxed));
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if (m_sequence.load(std::memory_order_relaxed) == before) {
            time = stamp;
            return count;
        }
    }
    return -1;
}

// ---- BeatInfoHost ----

BeatInfoHost::BeatInfoHost(ulvo::refptr<ulvoNetworkExchange::Host> host)
    : m_host(std::move(host))
    , m_service(m_host ? m_host->getService(kServiceName).lock() : ulvo::refptr<ulvoNetworkExchange::Service>())
{
    if (m_service)
        connect(m_service.get(), &ulvoNetworkExchange::Service::readyRead, this, &BeatInfoHost::readyRead);
}

BeatInfoHost::~BeatInfoHost()
{
    // The service may go on the exchange's side once let go of: its
    // connection to this object is cut while it is still held, since cutting
    // it reads the service.
    if (m_service)
        disconnect(m_service.get(), nullptr, this, nullptr);
}

QUuid BeatInfoHost::id() const
{
    return m_host ? m_host->getUuid() : QUuid();
}

QString BeatInfoHost::name() const
{
    return m_host ? m_host->getName() : QString();
}

std::vector<DeckBeatInfo> BeatInfoHost::beatInfos() const
{
    std::vector<DeckBeatInfo> records(BeatInfoMessage::kMaxRecords);
    std::int64_t time = 0;
    const int count = m_records.load(records.data(), BeatInfoMessage::kMaxRecords, time);
    records.resize(static_cast<std::size_t>(std::max(count, 0)));
    return records;
}

void BeatInfoHost::write(const QByteArray& packet)
{
    if (m_service && sendingEnabled() && !packet.isEmpty())
        m_service->writePacketNonBlocking(packet);
}

void BeatInfoHost::setEnabled(bool enabled)
{
    if (m_service)
        m_service->writePacketNonBlocking(BeatInfoMessage::Message::encode(BeatInfoMessage::Message(enabled)));
}

void BeatInfoHost::receive(const QByteArray& packet)
{
    const BeatInfoMessage::Message message = BeatInfoMessage::Message::decode(packet);
    m_records.store(message.time, message.beatInfos);
    m_lastTime.store(message.time, std::memory_order_relaxed);
    m_lastPacketBytes.store(packet.size(), std::memory_order_relaxed);
    emit beatInfoChanged();
    if (message.type == BeatInfoMessage::kEnableBeatInfo)
        m_sendingEnabled.store(true, std::memory_order_release);
    else if (message.type == BeatInfoMessage::kDisableBeatInfo)
        m_sendingEnabled.store(false, std::memory_order_release);
}

void BeatInfoHost::readyRead()
{
    if (!m_service)
        return;
    while (m_service->packetsAvailable())
        receive(m_service->readPacket());
}

// ---- BeatInfoSender ----

BeatInfoSender::BeatInfoSender(ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> network)
    : m_network(std::move(network))
{
    registerMetaTypes();
    if (!m_network)
        return;
    m_enumerator
        = std::make_unique<ulvoNetworkExchange::HostEnumerator>(m_network, QStringList { kServiceName }, true, false);
    connect(m_enumerator.get(), &ulvoNetworkExchange::HostEnumerator::hostAdded, this, &BeatInfoSender::hostAdded,
        Qt::DirectConnection);
    connect(m_enumerator.get(), &ulvoNetworkExchange::HostEnumerator::hostRemoved, this, &BeatInfoSender::hostRemoved,
        Qt::DirectConnection);
}

BeatInfoSender::~BeatInfoSender()
{
    m_enumerator.reset();
}

void BeatInfoSender::registerBeatInfoSenders(const std::vector<ulvo::refptr<BeatInfoInterface>>& sources)
{
    const std::lock_guard<std::mutex> lock(m_messageMutex);
    m_sources = sources;
    if (m_sources.size() > static_cast<std::size_t>(BeatInfoMessage::kMaxRecords))
        m_sources.resize(BeatInfoMessage::kMaxRecords);
    m_message.count = static_cast<std::int32_t>(m_sources.size());
    m_message.beatInfos.assign(m_sources.size(), DeckBeatInfo {});
}

void BeatInfoSender::init()
{
    if (m_enumerator)
        m_enumerator->start();
}

void BeatInfoSender::audio(std::int64_t renderStartNs) noexcept
{
    std::unique_lock<std::mutex> lock(m_messageMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    m_message.time = renderStartNs;
    const std::size_t count = m_sources.size();
    for (std::size_t i = 0; i < count; ++i)
        m_message.beatInfos[i] = m_sources[i]->beatInfo();
}

BeatInfoMessage::Message BeatInfoSender::currentMessage() const
{
    const std::lock_guard<std::mutex> lock(m_messageMutex);
    return m_message;
}

std::vector<ulvo::refptr<BeatInfoHost>> BeatInfoSender::hosts() const
{
    const std::lock_guard<std::mutex> lock(m_hostsMutex);
    return m_hosts;
}

void BeatInfoSender::idle()
{
    const std::vector<ulvo::refptr<BeatInfoHost>> peers = hosts();
    if (peers.empty())
        return;
    const QByteArray packet = BeatInfoMessage::Message::encode(currentMessage());
    for (const ulvo::refptr<BeatInfoHost>& peer : peers)
        peer->write(packet);
}

void BeatInfoSender::hostAdded(ulvo::refptr<ulvoNetworkExchange::Host> host)
{
    if (!host)
        return;
    const ulvo::refptr<BeatInfoHost> peer(new BeatInfoHost(host));
    const std::lock_guard<std::mutex> lock(m_hostsMutex);
    m_hosts.push_back(peer);
    emit beatInfoHostAdded(peer);
}

void BeatInfoSender::hostRemoved(ulvo::refptr<ulvoNetworkExchange::Host> host)
{
    if (!host)
        return;
    ulvo::refptr<BeatInfoHost> removed;
    const std::lock_guard<std::mutex> lock(m_hostsMutex);
    const QUuid uuid = host->getUuid();
    const auto found = std::find_if(
        m_hosts.begin(), m_hosts.end(), [&](const ulvo::refptr<BeatInfoHost>& peer) { return peer->id() == uuid; });
    if (found == m_hosts.end())
        return;
    removed = *found;
    emit beatInfoHostRemoved(removed);
    m_hosts.erase(found);
}

} // namespace NetworkService
