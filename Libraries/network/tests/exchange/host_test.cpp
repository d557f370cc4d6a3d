// The exchange host: directory sockets, connected state, pings, the choice of
// the connection in use and services, over real loopback connections.
#include "network/exchange/host.h"
#include "network/exchange/network.h"

#include "exchange/loopbacksupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace
{

using namespace exchangetest;
using networktest::waitWithEvents;
using ulvoNetworkExchange::Host;

class HostTest : public ::testing::Test
{
protected:
    void SetUp() override { ulvoNetworkExchange::registerMetaTypes(); }

    LoopbackServer server;
    LiveRecord peer { kPeerUuid, { QHostAddress("127.0.0.1") } };
    ulvo::refptr<Host> host { new Host(peer.record, kLocalUuid) };
    QObject sockets; // parent of the sockets this side opened
};

TEST_F(HostTest, ADirectorySocketMakesTheHostConnectedAndTheLastOneGoingDisconnected)
{
    QSignalSpy connected(host.get(), &Host::isConnectedChanged);
    QSignalSpy counted(host.get(), &Host::numberOfDirectorySocketsChanged);
    const LoopbackServer::Pair first = server.connectFrom("127.0.0.1", &sockets);

    host->addDirectorySocket(first.opened);
    host->addDirectorySocket(first.opened);
    EXPECT_TRUE(host->isConnected());
    EXPECT_EQ(host->numberOfDirectorySockets(), 1);
    EXPECT_EQ(connected.count(), 1);
    EXPECT_EQ(counted.count(), 1);
    EXPECT_TRUE(host->hasDirectorySocket(first.opened));

    // The same pair of addresses again: the newer socket takes the old one's place.
    const LoopbackServer::Pair second = server.connectFrom("127.0.0.1", &sockets);
    host->addDirectorySocket(second.opened);
    EXPECT_EQ(host->numberOfDirectorySockets(), 1);
    EXPECT_FALSE(host->hasDirectorySocket(first.opened));
    EXPECT_NE(first.opened->state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(host->isConnected());

    bool created = false;
    host->getOrCreateService("StateMap", 0, created);
    EXPECT_TRUE(created);
    host->removeDirectorySocket(second.opened);
    EXPECT_FALSE(host->isConnected());
    EXPECT_EQ(connected.count(), 2);
    EXPECT_TRUE(host->getServiceList().isEmpty());
}

TEST_F(HostTest, TheConnectionInUseIsTheOneWithTheLowestPing)
{
    EXPECT_TRUE(host->getLowestPingConnection().first.isNull());
    EXPECT_TRUE(host->getLowestPingConnection().second.isNull());

    const LoopbackServer::Pair measured = server.connectFrom("127.0.0.1", &sockets);
    const LoopbackServer::Pair unmeasured = server.connectFrom("127.0.0.2", &sockets);
    const LoopbackServer::Pair slower = server.connectFrom("127.0.0.3", &sockets);
    host->addDirectorySocket(measured.opened);
    host->addDirectorySocket(unmeasured.opened);
    host->addDirectorySocket(slower.opened);
    host->setPing(measured.opened, 5);
    host->setPing(slower.opened, 7);

    // A connection not measured yet counts as -1.
    EXPECT_EQ(host->getLowestPingConnection().first, QHostAddress("127.0.0.2"));
    EXPECT_EQ(host->getLowestPingConnection().second, QHostAddress("127.0.0.1"));
    // The record learns the best ping per peer address.
    EXPECT_EQ(peer.record->getPing(QHostAddress("127.0.0.1")), 5);
    EXPECT_EQ(host->getPing(), 5);

    host->setPing(unmeasured.opened, 3);
    EXPECT_EQ(peer.record->getPing(QHostAddress("127.0.0.1")), 3);
    EXPECT_EQ(host->getLowestPingConnection().first, QHostAddress("127.0.0.2"));
    host->setPing(unmeasured.opened, 9);
    EXPECT_EQ(host->getLowestPingConnection().first, QHostAddress("127.0.0.1"));
}

TEST_F(HostTest, AServiceKeepsThePortItWasMadeWith)
{
    // A peer address that no local subnet reaches: no connection is tried.
    LiveRecord far(kPeerUuid, { QHostAddress("192.0.2.1") });
    const ulvo::refptr<Host> farHost(new Host(far.record, kLocalUuid));
    QSignalSpy changed(farHost.get(), &Host::servicesChanged);
    farHost->connectToService("StateMap", 5000);
    farHost->connectToService("StateMap", 6000);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(farHost->getService("StateMap").lock()->port(), 5000);
    EXPECT_TRUE(farHost->getService("FileTransfer").expired());
    EXPECT_EQ(farHost->getServiceList(), QStringList { "StateMap" });
}

TEST_F(HostTest, AHostWhoseRecordHasGoneKnowsOnlyItsUuid)
{
    const LoopbackServer::Pair pair = server.connectFrom("127.0.0.1", &sockets);
    host->addDirectorySocket(pair.opened);
    EXPECT_EQ(host->getPort(), 7000);
    EXPECT_EQ(host->getName(), "peer");

    peer.record->endLifespans();
    peer.record.reset();
    EXPECT_EQ(host->getUuid(), kPeerUuid);
    EXPECT_EQ(host->getPort(), 0);
    EXPECT_TRUE(host->getAddresses().isEmpty());
    EXPECT_TRUE(host->getName().isNull());
    EXPECT_EQ(host->getPing(), -1);
    EXPECT_FALSE(host->isConnected());
}

} // namespace
