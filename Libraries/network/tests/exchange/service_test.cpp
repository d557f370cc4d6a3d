// A service's parallel connections over real loopback sockets: adoption,
// the opening message, reads and writes from any thread, and losses.
#include "network/exchange/directoryservermessage.h"
#include "network/exchange/host.h"
#include "network/exchange/network.h"
#include "network/exchange/service.h"

#include "exchange/loopbacksupport.h"

#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

using namespace exchangetest;
using networktest::frame;
using networktest::waitWithEvents;
using ulvoNetworkExchange::Host;
using ulvoNetworkExchange::Service;

class ServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ulvoNetworkExchange::registerMetaTypes();
        // The host's connection in use runs from 127.0.0.1 to 127.0.0.1.
        host->addDirectorySocket(server.connectFrom("127.0.0.1", &sockets).opened);
        bool created = false;
        service = host->getOrCreateService("StateMap", server.port(), created);
    }

    // The far end of a connection, reading frames.
    std::unique_ptr<PacketStream> farEnd(QTcpSocket* accepted)
    {
        return std::make_unique<PacketStream>(QPointer<QTcpSocket>(accepted));
    }

    LoopbackServer server;
    LiveRecord peer { kPeerUuid, { QHostAddress("127.0.0.1") } };
    ulvo::refptr<Host> host { new Host(peer.record, kLocalUuid) };
    ulvo::refptr<Service> service;
    QObject sockets;
};

TEST_F(ServiceTest, AnAdoptedConnectionWithWaitingPacketsIsReadAtOnce)
{
    const LoopbackServer::Pair pair = server.connectFrom("127.0.0.1", &sockets);
    pair.accepted->write(frame("early"));
    pair.accepted->flush();
    ASSERT_TRUE(waitWithEvents([&] { return pair.opened->waitForReadyRead(10) || pair.opened->bytesAvailable() > 0; }));

    QStringList signalled;
    QObject::connect(service.get(), &Service::isReadyChanged, [&] { signalled.append("ready"); });
    QObject::connect(service.get(), &Service::readyRead, [&] { signalled.append("readyRead"); });
    service->connectedToHost(pair.opened);
    EXPECT_EQ(signalled, QStringList({ "ready", "readyRead" }));
    EXPECT_TRUE(service->isReady());
    EXPECT_TRUE(service->packetsAvailable());
    EXPECT_EQ(service->readPacket(), "early");
    EXPECT_TRUE(service->readPacket().isEmpty());
}

TEST_F(ServiceTest, AnOpenedConnectionStartsWithItsOpeningMessage)
{
    service->connectToHost(QHostAddress("127.0.0.1"), QHostAddress("127.0.0.1"));
    QTcpSocket* accepted = nullptr;
    ASSERT_TRUE(waitWithEvents([&] {
        if (!accepted && server.server().hasPendingConnections())
            accepted = server.server().nextPendingConnection();
        return accepted && accepted->bytesAvailable() >= 42 && service->isReady();
    }));
    const auto result = ulvoNetworkExchange::message::decodeMessage(accepted);
    ASSERT_EQ(result.status, ulvoNetworkExchange::message::DecodeResult::kDecoded);
    EXPECT_EQ(result.message.type, ulvoNetworkExchange::message::DirectoryServerMessage::kServiceInfo);
    EXPECT_EQ(result.message.uuid, kLocalUuid);
    EXPECT_EQ(result.message.serviceId, "StateMap");
    ASSERT_EQ(service->sockets().size(), 1);
    EXPECT_EQ(result.message.port, service->sockets().first()->localPort());
}

TEST_F(ServiceTest, ALowDelayServiceOpensItsConnectionsWithoutSendCoalescing)
{
    for (const bool lowDelay : { false, true }) {
        bool created = false;
        const ulvo::refptr<Service> opened
            = host->getOrCreateService(lowDelay ? "FileTransfer" : "Broadcast", server.port(), created);
        if (lowDelay)
            opened->setLowDelay();
        opened->connectToHost(QHostAddress("127.0.0.1"), QHostAddress("127.0.0.1"));
        ASSERT_TRUE(waitWithEvents([&] {
            while (server.server().hasPendingConnections())
                server.server().nextPendingConnection()->setParent(&sockets);
            return opened->isReady();
        }));
        const QList<QPointer<QTcpSocket>> streams = opened->sockets();
        ASSERT_EQ(streams.size(), 1);
        EXPECT_EQ(streams.at(0)->socketOption(QAbstractSocket::LowDelayOption).toInt(), lowDelay ? 1 : 0);
    }
}

TEST_F(ServiceTest, WritesFromAnotherThreadGoOutOverTheConnectionInUse)
{
    const LoopbackServer::Pair other = server.connectFrom("127.0.0.2", &sockets);
    const LoopbackServer::Pair inUse = server.connectFrom("127.0.0.1", &sockets);
    service->connectedToHost(other.opened);
    service->connectedToHost(inUse.opened);
    const auto otherEnd = farEnd(other.accepted);
    const auto inUseEnd = farEnd(inUse.accepted);

    bool blockingResult = false;
    std::thread writer([&] {
        blockingResult = service->writePacket("blocking");
        service->writePacketNonBlocking("queued");
    });
    ASSERT_TRUE(waitWithEvents([&] { return inUseEnd->packetsAvailable() == 2; }));
    writer.join();
    EXPECT_TRUE(blockingResult);
    EXPECT_EQ(inUseEnd->nextPacket(), "blocking");
    EXPECT_EQ(inUseEnd->nextPacket(), "queued");
    EXPECT_EQ(otherEnd->packetsAvailable(), 0);
}

TEST_F(ServiceTest, WithoutAStreamOfTheConnectionInUseTheEarliestIsUsed)
{
    const LoopbackServer::Pair first = server.connectFrom("127.0.0.2", &sockets);
    const LoopbackServer::Pair second = server.connectFrom("127.0.0.3", &sockets);
    service->connectedToHost(first.opened);
    service->connectedToHost(second.opened);
    const auto firstEnd = farEnd(first.accepted);
    EXPECT_TRUE(service->writePacket("hello"));
    ASSERT_TRUE(waitWithEvents([&] { return firstEnd->packetsAvailable() == 1; }));
}

TEST_F(ServiceTest, WritingFailsWithoutStreamsOrWithoutTheHost)
{
    testsupport::LogCapture log;
    EXPECT_FALSE(service->writePacket("nobody"));
    EXPECT_TRUE(log.contains("failed to write, no streams available"));

    service->connectedToHost(server.connectFrom("127.0.0.1", &sockets).opened);
    host.reset();
    EXPECT_FALSE(service->writePacket("gone"));
    EXPECT_TRUE(log.contains("failed because host no longer available"));
    EXPECT_FALSE(service->host());
}

TEST_F(ServiceTest, LosingOneOfTwoStreamsLeavesTheServiceReady)
{
    const LoopbackServer::Pair first = server.connectFrom("127.0.0.2", &sockets);
    const LoopbackServer::Pair second = server.connectFrom("127.0.0.3", &sockets);
    service->connectedToHost(first.opened);
    service->connectedToHost(second.opened);
    int readyChanges = 0;
    QObject::connect(service.get(), &Service::isReadyChanged, [&] { ++readyChanges; });

    first.accepted->close();
    ASSERT_TRUE(waitWithEvents([&] { return readyChanges == 1; }));
    EXPECT_TRUE(service->isReady());
    EXPECT_EQ(service->sockets().size(), 1);

    // A peer address gone drops the first stream to it only.
    const LoopbackServer::Pair third = server.connectFrom("127.0.0.4", &sockets);
    service->connectedToHost(third.opened);
    service->ipRemoved(QHostAddress("127.0.0.1"));
    EXPECT_EQ(service->sockets().size(), 1);
    EXPECT_TRUE(service->isReady());

    service->disconnectFromHost();
    EXPECT_FALSE(service->isReady());
    EXPECT_TRUE(service->sockets().isEmpty());
}

TEST_F(ServiceTest, ParallelConnectionsAreCapped)
{
    for (int i = 0; i < Service::kMaxStreams; ++i)
        service->connectedToHost(server.connectFrom("127.0.0.1", &sockets).opened);
    EXPECT_EQ(service->sockets().size(), Service::kMaxStreams);
    testsupport::LogCapture log;
    const LoopbackServer::Pair extra = server.connectFrom("127.0.0.1", &sockets);
    const QPointer<QTcpSocket> refused(extra.opened);
    service->connectedToHost(extra.opened);
    EXPECT_EQ(service->sockets().size(), Service::kMaxStreams);
    EXPECT_TRUE(log.contains("refused a connection"));
    EXPECT_TRUE(!refused || refused->state() != QAbstractSocket::ConnectedState);
}

} // namespace
