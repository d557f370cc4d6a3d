#pragma once
// A library broadcast channel over a real network exchange, and a second
// exchange of this process (the probe) that knows it over loopback and reads
// and writes the raw packets of its service "Broadcast": what the channel
// sends reaches the probe, and what the probe writes reaches the channel.

#include "network/exchange/loopbackpeers.h"
#include "network/exchange/service.h"
#include "network/player/broadcastcontroller.h"

#include "testsupport/pumpuntil.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>

namespace broadcasttest
{

class BroadcastLink
{
public:
    BroadcastLink(StateNode* client, StateMap* map)
    {
        ready = peers.waitUntilServing(BroadcastController::serviceName());
        if (!ready)
            return;
        channel = ulvo::refptr<BroadcastController>(new BroadcastController(peers[0].network, client, map));
        probe = peers[1].host(peers[0].uuid())->getService(BroadcastController::serviceName()).lock();
        // The channel knows the probe once something it sends arrives there.
        ready = probe && testsupport::pumpUntil([&] {
            channel->sendBroadcast(QStringLiteral("engine.ready"), {});
            testsupport::pumpFor(std::chrono::milliseconds(20));
            return !drain().isEmpty();
        });
    }
    ~BroadcastLink() { channel = {}; }

    // The packets that reached the probe so far.
    QList<QByteArray> drain()
    {
        QList<QByteArray> packets;
        while (probe && probe->packetsAvailable())
            packets.append(probe->readPacket());
        return packets;
    }
    // Waits until the probe has `count` packets more, then a little for any more.
    QList<QByteArray> received(int count, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        QList<QByteArray> packets;
        testsupport::pumpUntil(
            [&] {
                packets += drain();
                return packets.size() >= count;
            },
            limit);
        testsupport::pumpFor(std::chrono::milliseconds(100));
        return packets + drain();
    }
    void sendFromProbe(const QByteArray& packet) { probe->writePacketNonBlocking(packet); }
    // The channel's host of the probe (a connected peer).
    ulvo::refptr<ulvoNetworkExchange::Host> probeHost() const { return peers[0].host(peers[1].uuid()); }
    QUuid probeUuid() const { return peers[1].uuid(); }

    // Another peer, connected or not (not connected: the exchange does not know it).
    static ulvo::refptr<ulvoNetworkExchange::Host> otherHost(const QUuid& uuid, bool connected)
    {
        const ulvo::refptr<ulvoDiscoverer::Host> record(
            new ulvoDiscoverer::Host(QThread::currentThread(), uuid, { QHostAddress(QHostAddress::LocalHost) },
                QStringLiteral("stranger"), 1, QStringLiteral("KS05"), QStringLiteral("1.0")));
        s_records.append(record);
        const ulvo::refptr<ulvoNetworkExchange::Host> host(new ulvoNetworkExchange::Host(record, QUuid::createUuid()));
        host->setIsConnected(connected);
        return host;
    }

    ulvoNetworkExchange::LoopbackPeers peers { 2, { { "StateMap", false }, { "Broadcast", true } } };
    ulvo::refptr<BroadcastController> channel;
    ulvo::refptr<ulvoNetworkExchange::Service> probe;
    bool ready = false;

private:
    inline static QList<ulvo::refptr<ulvoDiscoverer::Host>> s_records;
};

} // namespace broadcasttest
