// Discovery over real sockets, inside a network namespace of the test's own
// (see networktestsupport.h): nothing leaves it.
#include "network/discovery/discoverer.h"
#include "network/discovery/hostmodel.h"
#include "network/discovery/message.h"
#include "network/discovery/receiver.h"
#include "network/discovery/sender.h"

#include "networktestsupport.h"

#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <QHostInfo>
#include <QSignalSpy>
#include <QUdpSocket>

#include <set>
#include <thread>

namespace
{

using namespace ulvoDiscoverer;
using networktest::waitWithEvents;

const QUuid kPeer("{00000000-0000-4000-8000-0000000000aa}");

QByteArray datagram(const char* kind, const QUuid& uuid = kPeer, const QString& name = "peer", quint16 port = 7000)
{
    message::Message m;
    m.uuid = uuid;
    m.name = name;
    m.kind = kind;
    m.appId = "KS05";
    m.appVersion = "1.0";
    m.port = port;
    return message::encodeMessage(m);
}

// Sends `bytes` from `source` to this namespace's own address at the discovery port.
void sendFrom(const char* source, const QByteArray& bytes, quint16 port = Receiver::kDefaultListenPort)
{
    QUdpSocket socket;
    ASSERT_TRUE(socket.bind(QHostAddress(source), 0)) << source;
    ASSERT_EQ(socket.writeDatagram(bytes, QHostAddress("10.77.0.1"), port), bytes.size());
}

// Collects every discovery datagram sent to a port on this machine.
class Listener
{
public:
    explicit Listener(quint16 port)
    {
        EXPECT_TRUE(m_socket.bind(QHostAddress::Any, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    }
    struct Received {
        QHostAddress source;
        message::Message message;
        int size;
    };
    // Takes what has arrived.
    void poll()
    {
        while (m_socket.hasPendingDatagrams()) {
            QByteArray bytes(int(m_socket.pendingDatagramSize()), '\0');
            QHostAddress source;
            m_socket.readDatagram(bytes.data(), bytes.size(), &source);
            received.push_back({ QHostAddress(source.toIPv4Address()), message::decodeMessage(bytes), bytes.size() });
        }
    }
    // Waits until `count` datagrams have arrived in all.
    bool waitFor(std::size_t count)
    {
        return waitWithEvents([&] {
            poll();
            return received.size() >= count;
        });
    }
    std::set<QString> sources(const char* kind) const
    {
        std::set<QString> found;
        for (const Received& r : received) {
            if (r.message.kind == kind)
                found.insert(r.source.toString());
        }
        return found;
    }
    std::vector<Received> received;

private:
    QUdpSocket m_socket;
};

const std::set<QString> kAllAddresses { "10.77.0.1", "10.77.0.2", "10.77.0.3", "10.77.0.4", "10.77.0.5" };

class DiscoveryNetworkTest : public networktest::PrivateNetworkTest
{
protected:
    void SetUp() override
    {
        PrivateNetworkTest::SetUp();
        registerMetaTypes();
    }
};

TEST_F(DiscoveryNetworkTest, ReceiverReportsGreetingsAndFarewellsOfPeers)
{
    Receiver receiver;
    QSignalSpy greetings(&receiver, &Receiver::newHost);
    QSignalSpy farewells(&receiver, &Receiver::removeHost);

    sendFrom("10.77.0.3", datagram(message::kGreeting));
    ASSERT_TRUE(waitWithEvents([&] { return greetings.count() == 1; }));
    const QList<QVariant> greeting = greetings.takeFirst();
    EXPECT_EQ(greeting.at(0).toUuid(), kPeer);
    EXPECT_EQ(greeting.at(1).value<QHostAddress>(), QHostAddress("10.77.0.3"));
    EXPECT_EQ(greeting.at(1).value<QHostAddress>().protocol(), QAbstractSocket::IPv4Protocol);
    EXPECT_EQ(greeting.at(2).toString(), "peer");
    EXPECT_EQ(greeting.at(3).value<ushort>(), 7000);
    EXPECT_EQ(greeting.at(4).toString(), "KS05");
    EXPECT_EQ(greeting.at(5).toString(), "1.0");

    sendFrom("10.77.0.4", datagram(message::kFarewell));
    ASSERT_TRUE(waitWithEvents([&] { return farewells.count() == 1; }));
    EXPECT_EQ(farewells.first().at(0).toUuid(), kPeer);
    EXPECT_EQ(farewells.first().at(1).value<QHostAddress>(), QHostAddress("10.77.0.4"));
}

TEST_F(DiscoveryNetworkTest, ReceiverDropsWhatIsNoGreetingOfAPeer)
{
    Receiver receiver;
    QSignalSpy greetings(&receiver, &Receiver::newHost);
    QSignalSpy farewells(&receiver, &Receiver::removeHost);
    testsupport::LogCapture log;

    sendFrom("127.0.0.1", datagram(message::kGreeting));
    sendFrom("10.77.0.3", "ulvD");
    sendFrom("10.77.0.3", datagram("DISCOVERER_HELLO_"));
    sendFrom("10.77.0.3", "some other protocol");
    sendFrom("10.77.0.3", datagram(message::kGreeting, kPeer, QString(238, 'n'))); // 514 bytes
    // A greeting cut right after its kind is reported with what it holds.
    const QByteArray whole = datagram(message::kGreeting, kPeer, "cut");
    sendFrom("10.77.0.5", whole.left(20 + 4 + 6 + 4 + 34));

    ASSERT_TRUE(waitWithEvents([&] { return greetings.count() == 1; }));
    networktest::runEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(greetings.count(), 1);
    EXPECT_EQ(farewells.count(), 0);
    const QList<QVariant> cut = greetings.first();
    EXPECT_EQ(cut.at(1).value<QHostAddress>(), QHostAddress("10.77.0.5"));
    EXPECT_EQ(cut.at(2).toString(), "cut");
    EXPECT_EQ(cut.at(3).value<ushort>(), 0);
    EXPECT_TRUE(cut.at(4).toString().isEmpty());
    EXPECT_TRUE(cut.at(5).toString().isEmpty());
    EXPECT_EQ(log.count("longer than 512 bytes"), 1);
    // Three datagrams of another kind: the first is named, the others counted for a summary later.
    EXPECT_EQ(log.count("no discovery message"), 1);
}

TEST_F(DiscoveryNetworkTest, SenderGreetsFromEveryAddressAndSaysFarewellWhenStopped)
{
    constexpr quint16 kPort = 40123;
    const QUuid uuid = QUuid::createUuid();
    Listener listener(kPort);
    Sender sender(uuid, kPort, "KS05", "2.1");
    sender.setMaintenancePort(4321);

    const qint64 sent = sender.sendGreeting();
    ASSERT_TRUE(listener.waitFor(kAllAddresses.size()));
    EXPECT_EQ(listener.sources(message::kGreeting), kAllAddresses);
    const Listener::Received& first = listener.received.front();
    EXPECT_EQ(first.message.uuid, uuid);
    EXPECT_EQ(first.message.name, QHostInfo::localHostName());
    EXPECT_EQ(first.message.appId, "KS05");
    EXPECT_EQ(first.message.appVersion, "2.1");
    EXPECT_EQ(first.message.port, 4321);
    EXPECT_EQ(sent, qint64(kAllAddresses.size()) * first.size);

    sender.stop();
    ASSERT_TRUE(listener.waitFor(2 * kAllAddresses.size()));
    EXPECT_EQ(listener.sources(message::kFarewell), kAllAddresses);
}

TEST_F(DiscoveryNetworkTest, ANewAddressIsGreetedFromAtOnce)
{
    constexpr quint16 kPort = 40127;
    Listener listener(kPort);
    Sender sender(QUuid::createUuid(), kPort, "KS05", "1.0");
    sender.start();
    sender.stop(); // no more timed greetings: only a change of the network can greet now
    ASSERT_TRUE(listener.waitFor(2 * kAllAddresses.size()));

    ASSERT_TRUE(networktest::run("ip", { "addr", "add", "10.77.0.6/24", "dev", "ulvo0" }).isEmpty());
    ASSERT_TRUE(waitWithEvents([&] {
        listener.poll();
        return listener.sources(message::kGreeting).count("10.77.0.6") == 1;
    }));
}

TEST_F(DiscoveryNetworkTest, SenderNeverSendsMoreThanFiveHundredTwelveBytes)
{
    const int nameUnits = QHostInfo::localHostName().size();
    // 38 bytes plus two per character of name, kind ("DISCOVERER_HOWDY_"), appId and version ("1").
    const int appIdFor512 = (512 - 38) / 2 - nameUnits - 17 - 1;
    ASSERT_GT(appIdFor512, 0);
    constexpr quint16 kPort = 40124;
    Listener listener(kPort);

    Sender largest(QUuid::createUuid(), kPort, QString(appIdFor512, 'a'), "1");
    EXPECT_EQ(largest.sendGreeting(), qint64(kAllAddresses.size()) * 512);
    ASSERT_TRUE(listener.waitFor(kAllAddresses.size()));
    EXPECT_EQ(listener.received.front().size, 512);

    testsupport::LogCapture log;
    Sender tooLarge(QUuid::createUuid(), kPort, QString(appIdFor512 + 1, 'a'), "1");
    EXPECT_EQ(tooLarge.sendGreeting(), 0);
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(DiscoveryNetworkTest, WithoutAnAddressBeyondLoopbackNothingIsSent)
{
    ASSERT_TRUE(dropVethPair().isEmpty());
    Sender sender(QUuid::createUuid(), 40125, "KS05", "1.0");
    testsupport::LogCapture log;
    EXPECT_EQ(sender.sendGreeting(), 0);
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(DiscoveryNetworkTest, AGreetingMoreThanTwoSecondsAfterTheLastIsLate)
{
    ASSERT_TRUE(dropVethPair().isEmpty());
    Sender sender(QUuid::createUuid(), 40126, "KS05", "1.0");
    sender.start();
    testsupport::LogCapture log;
    sender.sendGreeting();
    EXPECT_FALSE(log.contains("Late Greeting:"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    sender.sendGreeting();
    ASSERT_EQ(log.count("Late Greeting:"), 1);
    const QString line = log.captured().filter("Late Greeting:").first();
    EXPECT_GE(line.section(' ', -1).toLongLong(), 2100);
    sender.sendGreeting();
    EXPECT_EQ(log.count("Late Greeting:"), 1);
}

TEST_F(DiscoveryNetworkTest, DiscovererFindsPeersAndReportsThemOnItsOwnThread)
{
    const ulvo::refptr<AbstractDiscoverer> discoverer = create(true, "UlvoTests", "Discovery", "3.0", "KS05");
    HostModel* model = new HostModel(discoverer.get());
    QSignalSpy added(discoverer.get(), &AbstractDiscoverer::hostAdded);
    QSignalSpy removed(discoverer.get(), &AbstractDiscoverer::hostRemoved);

    {
        // Shares the discovery port while it lives (a datagram sent to the
        // port's unicast address reaches only one of the sockets sharing it).
        Listener listener(Receiver::kDefaultListenPort);
        discoverer->start(4444);
        // The first greeting went out before start returned.
        ASSERT_TRUE(listener.waitFor(kAllAddresses.size()));
        EXPECT_EQ(listener.received.front().message.uuid, discoverer->getUuid());
        EXPECT_EQ(listener.received.front().message.port, 4444);
        EXPECT_EQ(listener.received.front().message.appId, "KS05");
        EXPECT_EQ(listener.received.front().message.appVersion, "3.0");
    }

    // Its own greetings come back and are no host; a peer's greeting is.
    sendFrom("10.77.0.3", datagram(message::kGreeting, kPeer, "studio"));
    ASSERT_TRUE(waitWithEvents([&] { return added.count() == 1; }));
    const ulvo::refptr<Host> host = added.first().first().value<ulvo::refptr<Host>>();
    EXPECT_EQ(host->getUuid(), kPeer);
    EXPECT_EQ(host->getName(), "studio");
    EXPECT_EQ(host->getPort(), 7000);
    EXPECT_EQ(discoverer->getHosts().size(), 1);
    ASSERT_TRUE(waitWithEvents([&] { return model->rowCount() == 1; }));
    EXPECT_EQ(model->index(0, 0).data(HostModel::kAddressesStringRole).toString(), "10.77.0.3");

    // A farewell from a stranger's address is ignored, the peer's own is not.
    sendFrom("10.77.0.4", datagram(message::kFarewell));
    sendFrom("10.77.0.3", datagram(message::kFarewell));
    ASSERT_TRUE(waitWithEvents([&] { return removed.count() == 1; }));
    EXPECT_FALSE(host->isAvailable());
    EXPECT_EQ(model->rowCount(), 0);

    // Stopping reports the hosts still known, on this thread after stop returned.
    sendFrom("10.77.0.5", datagram(message::kGreeting, kPeer, "studio"));
    ASSERT_TRUE(waitWithEvents([&] { return added.count() == 2; }));
    discoverer->stop();
    EXPECT_TRUE(discoverer->getHosts().isEmpty());
    EXPECT_EQ(removed.count(), 1);
    ASSERT_TRUE(waitWithEvents([&] { return removed.count() == 2; }));
    EXPECT_EQ(model->rowCount(), 0);

    // A new start begins with an empty host list.
    discoverer->start(4445);
    EXPECT_TRUE(discoverer->getHosts().isEmpty());
    sendFrom("10.77.0.3", datagram(message::kGreeting, kPeer, "studio"));
    ASSERT_TRUE(waitWithEvents([&] { return added.count() == 3; }));
    EXPECT_EQ(model->rowCount(), 1);
    discoverer->stop();
}

// A discoverer given another port greets there and hears its peers there
// only.
TEST_F(DiscoveryNetworkTest, ADiscovererGivenAnotherPortGreetsAndListensThere)
{
    constexpr quint16 kOther = 51400;
    const ulvo::refptr<AbstractDiscoverer> discoverer = create(true, "UlvoTests", "Discovery", "3.0", "KS05", kOther);
    QSignalSpy added(discoverer.get(), &AbstractDiscoverer::hostAdded);
    {
        Listener other(kOther);
        Listener usual(Receiver::kDefaultListenPort);
        discoverer->start(4444);
        ASSERT_TRUE(other.waitFor(kAllAddresses.size()));
        EXPECT_EQ(other.received.front().message.uuid, discoverer->getUuid());
        usual.poll();
        EXPECT_TRUE(usual.received.empty());
    }

    sendFrom("10.77.0.3", datagram(message::kGreeting, kPeer, "usual"));
    sendFrom("10.77.0.4", datagram(message::kGreeting, kPeer, "studio"), kOther);
    ASSERT_TRUE(waitWithEvents([&] { return added.count() == 1; }));
    const ulvo::refptr<Host> host = added.first().first().value<ulvo::refptr<Host>>();
    EXPECT_EQ(host->getName(), "studio");
    EXPECT_EQ(discoverer->getHosts().size(), 1);
    discoverer->stop();
}

} // namespace
