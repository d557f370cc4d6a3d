// Two whole peers in this process, inside a network namespace of the test's
// own (see networktestsupport.h): discovery, directory connections over every
// address pair, services, packets, the host enumerator, the host models, the
// state mirror and the refusal of connections that claim to be someone else.
#include "exchangetestsupport.h"

#include "network/exchange/directoryservermessage.h"
#include "network/exchange/hostenumerator.h"
#include "network/exchange/hostmodel.h"
#include "network/statemirror/adaptermessage.h"

#include "state/translators/integertranslator.h"
#include "state/translators/twostatetranslator.h"

#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTcpSocket>

#include <atomic>
#include <thread>

namespace
{

using namespace exchangetest;
using networktest::waitWithEvents;
using ulvoNetworkExchange::Service;
using ulvoNetworkExchange::message::DirectoryServerMessage;

class ExchangeTest : public TwoPeersTest
{
};

TEST_F(ExchangeTest, PeersConnectOverEveryAddressPairAndOfferTheirServices)
{
    ASSERT_TRUE(waitUntilConnected());
    // Both peers greet from 10.77.0.1 and 10.77.0.2, each reachable from both
    // local addresses: four directory connections, opened by the smaller uuid.
    const ulvo::refptr<Host> seenByOpener = opener().host(accepter().uuid());
    const ulvo::refptr<Host> seenByAccepter = accepter().host(opener().uuid());
    ASSERT_TRUE(waitWithEvents([&] {
        return seenByOpener->numberOfDirectorySockets() == 4 && seenByAccepter->numberOfDirectorySockets() == 4;
    }));
    EXPECT_EQ(seenByOpener->getServiceList(), QStringList({ "Broadcast", "StateMap" }));
    EXPECT_EQ(seenByAccepter->getServiceList(), QStringList({ "Broadcast", "StateMap" }));
    EXPECT_EQ(seenByOpener->getPort(), accepter().network->getPort());
    const QPair<QHostAddress, QHostAddress> connection = seenByOpener->getLowestPingConnection();
    EXPECT_FALSE(connection.first.isNull());
    EXPECT_TRUE(seenByOpener->hasAddress(connection.second));
    EXPECT_EQ(a->network->getHosts().size(), 1);
}

TEST_F(ExchangeTest, PacketsWrittenFromAnyThreadArriveWholeAndInOrder)
{
    ASSERT_TRUE(waitUntilConnected());
    const ulvo::refptr<Service> sending = a->host(b->uuid())->getService("Broadcast").lock();
    const ulvo::refptr<Service> receiving = b->host(a->uuid())->getService("Broadcast").lock();
    ASSERT_TRUE(sending && receiving);

    constexpr int kPackets = 2000;
    std::atomic<int> sent { 0 };
    std::thread writer([&] {
        for (int i = 0; i < kPackets; ++i) {
            const QByteArray packet = QByteArray::number(i).rightJustified(8, '0').repeated(1 + i % 50);
            if (i % 2 == 0 ? sending->writePacket(packet) : (sending->writePacketNonBlocking(packet), true))
                ++sent;
        }
    });
    QList<QByteArray> received;
    const bool all = waitWithEvents([&] {
        while (receiving->packetsAvailable())
            received.append(receiving->readPacket());
        return received.size() >= kPackets;
    });
    writer.join();
    ASSERT_TRUE(all) << received.size();
    EXPECT_EQ(sent.load(), kPackets);
    for (int i = 0; i < kPackets; ++i)
        ASSERT_EQ(received.at(i), QByteArray::number(i).rightJustified(8, '0').repeated(1 + i % 50)) << i;
}

// The pings of the four directory connections change all the time, so the
// lowest-ping connection does too: one service's packets still arrive in
// the order they were written (they keep to one connection).
TEST_F(ExchangeTest, PacketsStayInOrderWhileTheLowestPingConnectionChanges)
{
    ASSERT_TRUE(waitUntilConnected());
    const ulvo::refptr<Host> host = a->host(b->uuid());
    const ulvo::refptr<Service> sending = host->getService("Broadcast").lock();
    const ulvo::refptr<Service> receiving = b->host(a->uuid())->getService("Broadcast").lock();
    ASSERT_TRUE(sending && receiving);
    ASSERT_TRUE(waitWithEvents([&] { return host->numberOfDirectorySockets() == 4 && sending->sockets().size() > 1; }))
        << sending->sockets().size();

    constexpr int kPackets = 3000;
    const auto packet = [](int i) { return QByteArray::number(i).rightJustified(8, '0').repeated(1 + i % 200); };
    // The pings change on the exchange's thread between the queued writes.
    std::atomic<bool> done { false };
    std::atomic<int> rounds { 0 };
    std::thread flipper([&] {
        while (!done) {
            const QList<QPointer<QTcpSocket>> sockets = host->directorySockets();
            for (int i = 0; i < sockets.size(); ++i) {
                QTcpSocket* socket = sockets.at(i);
                const int ping = (i + rounds) % sockets.size() + 1;
                if (socket)
                    onThreadOf(host.get(), [&] { host->setPing(socket, ping); });
            }
            ++rounds;
        }
    });
    std::thread writer([&] {
        for (int i = 0; i < kPackets; ++i) {
            sending->writePacketNonBlocking(packet(i));
            if (i % 100 == 0)
                std::this_thread::yield();
        }
    });
    QList<QByteArray> received;
    const bool all = waitWithEvents([&] {
        while (receiving->packetsAvailable())
            received.append(receiving->readPacket());
        return received.size() >= kPackets;
    });
    writer.join();
    done = true;
    flipper.join();
    ASSERT_TRUE(all) << received.size();
    EXPECT_GT(rounds.load(), 1);
    for (int i = 0; i < kPackets; ++i)
        ASSERT_TRUE(received.at(i) == packet(i)) << "packet " << i << " arrived out of order";
}

// Receives an enumerator's reports on this thread.
struct EnumeratorLog {
    explicit EnumeratorLog(ulvoNetworkExchange::HostEnumerator& enumerator)
    {
        QObject::connect(&enumerator, &ulvoNetworkExchange::HostEnumerator::hostAdded, &context,
            [this](ulvo::refptr<Host> host) { events.append("added " + host->getUuid().toString()); });
        QObject::connect(&enumerator, &ulvoNetworkExchange::HostEnumerator::hostRemoved, &context,
            [this](ulvo::refptr<Host> host) { events.append("removed " + host->getUuid().toString()); });
        QObject::connect(&enumerator, &ulvoNetworkExchange::HostEnumerator::hostEnumeratorEmpty, &context,
            [this] { events.append("empty"); });
    }
    QObject context;
    QStringList events;
};

TEST_F(ExchangeTest, EnumeratorsReportPeersOnceTheirServicesAreReady)
{
    ulvoNetworkExchange::HostEnumerator stateMap(a->network, { "StateMap" }, true, false);
    ulvoNetworkExchange::HostEnumerator missing(a->network, { "StateMap", "FileTransfer" }, true, false);
    EnumeratorLog stateMapLog(stateMap);
    EnumeratorLog missingLog(missing);
    stateMap.start();
    missing.start();
    ASSERT_TRUE(waitUntilConnected());

    const QString peer = b->uuid().toString();
    ASSERT_TRUE(waitWithEvents([&] { return !stateMapLog.events.isEmpty(); }));
    EXPECT_EQ(stateMapLog.events, QStringList { "added " + peer });

    // An enumerator started after the host arrived reports it too.
    ulvoNetworkExchange::HostEnumerator late(a->network, {}, true, false);
    EnumeratorLog lateLog(late);
    late.start();
    ASSERT_TRUE(waitWithEvents([&] { return !lateLog.events.isEmpty(); }));
    EXPECT_EQ(lateLog.events, QStringList { "added " + peer });

    // The peer goes away: reported hosts are withdrawn.
    b->close();
    ASSERT_TRUE(waitWithEvents([&] { return stateMapLog.events.size() == 3; }));
    EXPECT_EQ(stateMapLog.events, QStringList({ "added " + peer, "removed " + peer, "empty" }));
    EXPECT_TRUE(missingLog.events.isEmpty());
}

TEST_F(ExchangeTest, HostModelsShowTheExchangeStateOfDiscoveredPeers)
{
    ASSERT_TRUE(waitUntilConnected());
    using ulvoNetworkExchange::HostModel;
    const ulvo::refptr<HostModel> model(new HostModel(a->network));
    ASSERT_TRUE(waitWithEvents([&] { return model->rowCount() == 1; }));
    const QModelIndex row = model->index(0, 0);
    EXPECT_EQ(row.data(ulvoDiscoverer::HostModel::kUuidRole).toString(), b->uuid().toString());
    EXPECT_TRUE(row.data(HostModel::kConnectedRole).toBool());
    EXPECT_EQ(row.data(HostModel::kIsServerRole).toBool(), a->uuid() < b->uuid());
    EXPECT_EQ(row.data(HostModel::kHostServicesRole).toString(), "Broadcast,StateMap");
    EXPECT_TRUE(row.data(HostModel::kCurrentConnectionRole).toString().contains(" => "));
    EXPECT_EQ(model->roleNames().value(HostModel::kNumberOfDirectorySocketsRole), "numberOfDirectorySockets");
    EXPECT_FALSE(model->roleNames().contains(HostModel::kServiceListRole));

    // The QML module filters by required services.
    QQmlEngine engine;
    engine.rootContext()->setContextProperty("hosts", model.get());
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.15\nimport Network 1.0\n"
                      "ServiceFilteredHostModel { sourceModel: hosts; requiredServices: [\"StateMap\"] }",
        QUrl());
    std::unique_ptr<QObject> filtered(component.create());
    ASSERT_TRUE(filtered) << qPrintable(component.errorString());
    auto* proxy = qobject_cast<ulvoNetworkExchange::ServiceFilteredHostModel*>(filtered.get());
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->rowCount(), 1);
    proxy->setRequiredServices({ "StateMap", "FileTransfer" });
    EXPECT_EQ(proxy->rowCount(), 0);
    proxy->setRequiredServices({});
    EXPECT_EQ(proxy->rowCount(), 1);
}

class StateMirrorTest : public TwoPeersTest
{
protected:
    void SetUp() override
    {
        TwoPeersTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        a->startMirror();
        b->startMirror();
        deckCount = b->map->registerProperty("/Engine/DeckCount", IntegerTranslator::createInitialState(4, 1, 8), true);
        quit = b->map->registerProperty(
            "/Client/Quit", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
        ASSERT_TRUE(waitUntilConnected());
        // A's link to B, attached to B's service.
        ASSERT_TRUE(waitWithEvents([&] {
            const ulvo::refptr<AdapterHost> link = a->adapter->link(b->uuid());
            return link && link->hasService() && b->adapter->link(a->uuid())
                && b->adapter->link(a->uuid())->hasService();
        }));
    }

    ulvo::refptr<Property> remote(const QString& name) const
    {
        return a->map->findProperty(QStringLiteral("/RemoteState/%1/%2").arg(b->uuid().toString(), name).toStdString());
    }

    ulvo::refptr<Property> deckCount;
    ulvo::refptr<Property> quit;
};

TEST_F(StateMirrorTest, APeerPropertyIsMirroredBothWays)
{
    writeText(remote("Register"), "/Engine/DeckCount");
    const ulvo::refptr<Property> mirror = remote("RemoteProperties/Engine/DeckCount");
    ASSERT_TRUE(mirror);
    EXPECT_EQ(mirror->stateType(), StringTranslator::kStateType);
    ASSERT_TRUE(waitWithEvents([&] { return b->adapter->link(a->uuid())->servedCount() == 1; }));

    // B's changes reach A's mirror.
    auto* count = dynamic_cast<IntegerTranslator*>(deckCount->translator().get());
    count->setUnnormalized(3);
    ASSERT_TRUE(waitWithEvents([&] { return textOf(mirror) == R"({"type":10,"value":3})"; }))
        << qPrintable(textOf(mirror));

    // A's write into the mirror sets B's property.
    writeText(mirror, R"({"type":10,"value":2})");
    ASSERT_TRUE(waitWithEvents([&] { return IntegerTranslator::getValueFromState(deckCount->state()) == 2; }));

    // Unregistered: the mirror holds no value any more, B stops reporting.
    writeText(remote("Unregister"), "/Engine/DeckCount");
    EXPECT_TRUE(mirror->state().isEmpty());
    ASSERT_TRUE(waitWithEvents([&] { return b->adapter->link(a->uuid())->servedCount() == 0; }));
}

TEST_F(StateMirrorTest, APeerCannotReadOrSetWhatIsNotMeantForPeers)
{
    testsupport::LogCapture log;
    writeText(remote("Register"), "/Client/Quit");
    ASSERT_TRUE(waitWithEvents([&] { return log.contains("Refused to register \"/Client/Quit\""); }));
    writeText(remote("RemoteProperties/Client/Quit"), R"({"state":true,"type":1})");
    ASSERT_TRUE(waitWithEvents([&] { return log.contains("Refused to set \"/Client/Quit\""); }));
    EXPECT_FALSE(TwoStateTranslator::getStateFromState(quit->state()));
    EXPECT_EQ(b->adapter->link(a->uuid())->servedCount(), 0);
}

// A set the peer does not take leaves the mirror as the peer last reported it
// (empty for a path the peer never reported).
TEST_F(StateMirrorTest, ASetThePeerRefusesPutsTheMirrorBackToThePeersState)
{
    writeText(remote("Register"), "/Engine/DeckCount");
    ASSERT_TRUE(waitWithEvents([&] { return b->adapter->link(a->uuid())->servedCount() == 1; }));
    dynamic_cast<IntegerTranslator*>(deckCount->translator().get())->setUnnormalized(3);
    const QString reported = R"({"type":10,"value":3})";
    ASSERT_TRUE(waitWithEvents([&] { return textOf(remote("RemoteProperties/Engine/DeckCount")) == reported; }));
    writeText(remote("Register"), "/Client/Quit");

    const struct {
        const char* path;
        const char* value;
        QString before;
    } refused[] = {
        { "/Client/Quit", R"({"state":true,"type":1})", QString("") },
        { "/Engine/DeckCount", R"({"state":true,"type":1})", reported },
        { "/Engine/DeckCount", "7", reported },
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(std::string(r.path) + " " + r.value);
        const ulvo::refptr<Property> mirror = remote(QStringLiteral("RemoteProperties") + r.path);
        ASSERT_TRUE(mirror);
        writeText(mirror, r.value);
        EXPECT_TRUE(waitWithEvents([&] { return textOf(mirror) == r.before; })) << qPrintable(textOf(mirror));
    }
    EXPECT_FALSE(TwoStateTranslator::getStateFromState(quit->state()));
    EXPECT_EQ(IntegerTranslator::getValueFromState(deckCount->state()), 3);
}

TEST_F(ExchangeTest, ConnectionsClaimingAnotherPeerFromAWrongAddressAreClosed)
{
    ASSERT_TRUE(waitUntilConnected());
    ExchangePeer& target = *b;
    const QUuid claimed = a->uuid();

    const auto openFrom = [](const char* local, quint16 port) {
        auto socket = std::make_unique<QTcpSocket>();
        EXPECT_TRUE(socket->bind(QHostAddress(local), 0));
        socket->connectToHost(QHostAddress("10.77.0.2"), port);
        EXPECT_TRUE(socket->waitForConnected(10000));
        return socket;
    };
    const auto closedByPeer = [](QTcpSocket& socket) {
        return waitWithEvents([&] {
            socket.waitForReadyRead(10);
            socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        });
    };
    const auto send = [](QTcpSocket& socket, DirectoryServerMessage::Type type, const QUuid& uuid,
                          const QString& service = QString()) {
        DirectoryServerMessage message;
        message.type = type;
        message.uuid = uuid;
        message.serviceId = service;
        message.port = 1;
        ulvoNetworkExchange::message::encodeMessage(&socket, message);
        socket.flush();
    };

    // Loopback is none of the claimed peer's addresses.
    auto directory = openFrom("127.0.0.1", target.network->getPort());
    send(*directory, DirectoryServerMessage::kWhois, claimed);
    EXPECT_TRUE(closedByPeer(*directory));

    auto service = openFrom("127.0.0.1", target.servicePort("StateMap"));
    send(*service, DirectoryServerMessage::kServiceInfo, claimed, "StateMap");
    EXPECT_TRUE(closedByPeer(*service));

    // From the right address, but for another service than the port's.
    auto wrongService = openFrom("10.77.0.1", target.servicePort("StateMap"));
    send(*wrongService, DirectoryServerMessage::kServiceInfo, claimed, "Broadcast");
    EXPECT_TRUE(closedByPeer(*wrongService));

    // Who never says what it is for is closed after the timeout.
    target.setAssignmentTimeout(200);
    auto silentService = openFrom("10.77.0.1", target.servicePort("Broadcast"));
    auto silentDirectory = openFrom("10.77.0.1", target.network->getPort());
    EXPECT_TRUE(closedByPeer(*silentService));
    EXPECT_TRUE(closedByPeer(*silentDirectory));

    // A damaged record ends a directory connection at once.
    auto damaged = openFrom("10.77.0.1", target.network->getPort());
    damaged->write(QByteArray::fromHex("00000000") + QByteArray(16, '\1') + QByteArray::fromHex("7fffffff"));
    damaged->flush();
    EXPECT_TRUE(closedByPeer(*damaged));

    // The real peer is still connected.
    EXPECT_TRUE(servesAll(target.host(claimed), { "StateMap", "Broadcast" }));
}

TEST_F(ExchangeTest, ShutdownEndsTheExchangeThread)
{
    ASSERT_TRUE(waitUntilConnected());
    QPointer<QThread> thread = a->network->networkThread();
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->objectName(), "Network Exchange Thread");
    const QUuid closed = a->uuid();
    a->close();
    EXPECT_TRUE(thread.isNull());
    // The other side sees its peer go.
    ASSERT_TRUE(waitWithEvents([&] {
        const ulvo::refptr<Host> host = b->host(closed);
        return !host || !host->isConnected();
    }));
}

} // namespace
