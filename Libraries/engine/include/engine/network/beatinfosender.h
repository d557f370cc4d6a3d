#pragma once
// The sending and receiving sides of the "BeatInfo" service. The sender
// samples every registered deck on the audio thread (under a try-lock: a
// busy cycle is skipped) and sends the records on every idle tick to each
// peer that asked for them. A BeatInfoHost per peer keeps the peer's last
// message for readers on the main and audio threads, and whether the peer
// asked for ours.

#include "engine/network/beatinfomessage.h"
#include "engine/sync/beatinfointerface.h"

#include "network/exchange/host.h"
#include "network/exchange/network.h"

#include "ulvo/refcounted.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ulvoNetworkExchange
{
class HostEnumerator;
} // namespace ulvoNetworkExchange

namespace NetworkService
{

// The records of the last message of one peer, replaced whole on the
// exchange thread and read on others without waiting (a sequence counter
// over atomic words; fixed capacity, allocated once).
class BeatInfoRecords
{
public:
    BeatInfoRecords();
    // One writer.
    void store(std::int64_t time, const std::vector<DeckBeatInfo>& records) noexcept;
    // Up to `capacity` records of one message into `out`, with its time;
    // the message's record count, or -1 when the writer kept it busy.
    int load(DeckBeatInfo* out, int capacity, std::int64_t& time) const noexcept;

private:
    static constexpr int kWordsPerRecord = 4;
    std::atomic<std::uint64_t> m_sequence { 0 };
    std::atomic<std::int64_t> m_time { 0 };
    std::atomic<int> m_count { 0 };
    std::unique_ptr<std::atomic<std::uint64_t>[]> m_words;
};

class BeatInfoHost : public QObject, public ulvo::refcounted
{
    Q_OBJECT
public:
    explicit BeatInfoHost(ulvo::refptr<ulvoNetworkExchange::Host> host);
    ~BeatInfoHost() override;

    QUuid id() const;
    QString name() const;
    // The last message's records and time (one and the same message).
    std::vector<DeckBeatInfo> beatInfos() const;
    std::int64_t messageTime() const noexcept { return m_lastTime.load(std::memory_order_relaxed); }
    // Audio thread: see BeatInfoRecords::load.
    int readBeatInfos(DeckBeatInfo* out, int capacity, std::int64_t& time) const noexcept
    {
        return m_records.load(out, capacity, time);
    }
    bool sendingEnabled() const noexcept { return m_sendingEnabled.load(std::memory_order_acquire); }
    // The size of the last packet received.
    int lastPacketBytes() const noexcept { return m_lastPacketBytes.load(std::memory_order_relaxed); }

    // Sends `packet` while the peer asked for beat info; never waits.
    void write(const QByteArray& packet);
    // Asks the peer to start or stop sending (whatever it asked of us).
    void setEnabled(bool enabled);

    // A received packet (the exchange thread's readyRead calls it).
    void receive(const QByteArray& packet);

signals:
    void beatInfoChanged();

public slots:
    void readyRead();

private:
    const ulvo::refptr<ulvoNetworkExchange::Host> m_host;
    const ulvo::refptr<ulvoNetworkExchange::Service> m_service;
    std::atomic<bool> m_sendingEnabled { false };
    std::atomic<std::int64_t> m_lastTime { 0 };
    std::atomic<int> m_lastPacketBytes { 0 };
    BeatInfoRecords m_records;
};

class BeatInfoSender : public QObject, public ulvo::refcounted
{
    Q_OBJECT
public:
    // A null network gives a sender without peers.
    explicit BeatInfoSender(ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> network);
    ~BeatInfoSender() override;

    // Main thread, once, before init(); at most kMaxRecords sources are sent.
    void registerBeatInfoSenders(const std::vector<ulvo::refptr<BeatInfoInterface>>& sources);
    void init();
    // Audio thread, at the start of every cycle: no wait, no allocation.
    void audio(std::int64_t renderStartNs) noexcept;
    // Idle thread, every engine tick: the last sampled records to every peer that asked.
    void idle();

    // The message the next idle tick sends (tests, tools).
    BeatInfoMessage::Message currentMessage() const;
    std::vector<ulvo::refptr<BeatInfoHost>> hosts() const;

signals:
    void beatInfoHostAdded(ulvo::refptr<NetworkService::BeatInfoHost> host);
    void beatInfoHostRemoved(ulvo::refptr<NetworkService::BeatInfoHost> host);

public slots:
    void hostAdded(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void hostRemoved(ulvo::refptr<ulvoNetworkExchange::Host> host);

private:
    const ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> m_network;
    std::unique_ptr<ulvoNetworkExchange::HostEnumerator> m_enumerator;
    std::vector<ulvo::refptr<BeatInfoInterface>> m_sources;
    mutable std::mutex m_messageMutex; // guards m_message
    BeatInfoMessage::Message m_message;
    mutable std::mutex m_hostsMutex; // guards m_hosts
    std::vector<ulvo::refptr<BeatInfoHost>> m_hosts;
};

// The queued signals' types, once at start-up (also done by the sender).
void registerMetaTypes();

} // namespace NetworkService

Q_DECLARE_METATYPE(ulvo::refptr<NetworkService::BeatInfoHost>)
