#pragma once
// A peer of the file service over a real loopback connection, for the tests
// of the peer object and the served side: an exchange host whose service
// "FileTransfer" holds one connection from 127.0.0.1, the far end of that
// connection (what the other instance would send and receive, whole packets
// on this thread), and the file service's peer over the host.

#include "network/exchange/host.h"
#include "network/exchange/network.h"
#include "network/exchange/packetstream.h"
#include "network/exchange/service.h"
#include "network/nfs/nfsmessages.h"
#include "network/nfs/ulvonfshost.h"

#include "exchange/loopbacksupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace nfstest
{

using ulvoNfsMessages::Message;

inline Message make(ulvoNfsMessages::MessageType type, quint32 id = 0)
{
    Message message;
    message.type = type;
    message.objectId = id;
    return message;
}

class LoopbackPeer
{
public:
    explicit LoopbackPeer(const QUuid& uuid = exchangetest::kPeerUuid)
        : record(uuid, { QHostAddress("127.0.0.1") })
        , host(new ulvoNetworkExchange::Host(record.record, exchangetest::kLocalUuid))
    {
        ulvoNetworkExchange::registerMetaTypes();
        ulvoNfsMessages::registerMetaType();
        host->addDirectorySocket(server.connectFrom("127.0.0.1", &sockets).opened);
        host->setIsConnected(true);
        service = connectService();
        nfs = new ulvoNfsHost(host);
    }
    ~LoopbackPeer()
    {
        if (nfs)
            nfs->setIsUnavailable();
    }

    // The host's service "FileTransfer" with one connection, and its far end.
    ulvo::refptr<ulvoNetworkExchange::Service> connectService()
    {
        bool created = false;
        ulvo::refptr<ulvoNetworkExchange::Service> made
            = host->getOrCreateService(QLatin1String(ulvoNfsHost::kServiceName), server.port(), created);
        const exchangetest::LoopbackServer::Pair pair = server.connectFrom("127.0.0.1", &sockets);
        made->connectedToHost(pair.opened);
        farEnds.push_back(std::make_unique<PacketStream>(QPointer<QTcpSocket>(pair.accepted)));
        return made;
    }

    // What the other instance sends.
    void send(const Message& message) { sendRaw(ulvoNfsMessages::encodeMessage(message)); }
    void sendRaw(const QByteArray& packet) { EXPECT_TRUE(farEnds.front()->sendPacket(packet)); }

    // Every message the other instance received so far, over every connection.
    const std::vector<Message>& received()
    {
        for (const auto& far : farEnds)
            while (far->packetsAvailable() > 0)
                for (Message& message : ulvoNfsMessages::decodeMessages(far->nextPacket()))
                    m_received.push_back(std::move(message));
        return m_received;
    }
    // True once `count` messages arrived in all.
    bool waitForReceived(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        return networktest::waitWithEvents([&] { return received().size() >= count; }, limit);
    }
    void clearReceived()
    {
        received();
        m_received.clear();
    }

    exchangetest::LoopbackServer server;
    exchangetest::LiveRecord record;
    QObject sockets;
    ulvo::refptr<ulvoNetworkExchange::Host> host;
    ulvo::refptr<ulvoNetworkExchange::Service> service;
    std::vector<std::unique_ptr<PacketStream>> farEnds;
    ulvo::refptr<ulvoNfsHost> nfs;

private:
    std::vector<Message> m_received;
};

} // namespace nfstest
