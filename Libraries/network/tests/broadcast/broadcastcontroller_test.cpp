// The library broadcast channel between two whole exchanges of this process
// that know each other over loopback: what is written to
// "/Client/Broadcast/Send" or sent by name leaves as compact, sorted JSON;
// what a peer sends reaches the subscribers of its event; malformed texts
// are dropped with a warning and later ones still arrive.

#include "network/exchange/loopbackpeers.h"
#include "network/exchange/service.h"
#include "network/player/broadcastcontroller.h"

#include "networktestsupport.h"

#include "state/statemap.h"
#include "state/translators/stringtranslator.h"

#include "testsupport/logcapture.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace
{

using networktest::waitWithEvents;
using ulvoNetworkExchange::Host;
using ulvoNetworkExchange::LoopbackPeers;
using ulvoNetworkExchange::Service;

// Peer A runs the channel; peer B reads and writes the raw packets of its
// service "Broadcast" to A.
class BroadcastChannelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        map->captureIdleThreadId();
        ASSERT_TRUE(peers.waitUntilServing(BroadcastController::serviceName()));
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        channel = ulvo::refptr<BroadcastController>(new BroadcastController(peers[0].network, client.get(), map.get()));
        toA = peers[1].host(peers[0].uuid())->getService(BroadcastController::serviceName()).lock();
        ASSERT_TRUE(toA);
        // The channel has A's host of B once a packet written to B arrives.
        ASSERT_TRUE(waitWithEvents([&] {
            channel->sendBroadcast(QStringLiteral("engine.ready"), {});
            networktest::runEventsFor(std::chrono::milliseconds(20));
            return !readAtB().isEmpty();
        }));
        readAtB();
    }
    void TearDown() override
    {
        channel = {};
        client = {};
    }

    void write(const QString& text)
    {
        const ulvo::refptr<Property> send = map->findProperty("/Client/Broadcast/Send");
        ASSERT_TRUE(send);
        auto* translator = qobject_cast<StringTranslator*>(send->translator().get());
        ASSERT_TRUE(translator);
        translator->setString(text);
    }
    // What reached B so far.
    QList<QByteArray> readAtB()
    {
        QList<QByteArray> packets;
        while (toA->packetsAvailable())
            packets.append(toA->readPacket());
        return packets;
    }
    // Waits until B has `count` packets (and a little longer for more).
    QList<QByteArray> receivedAtB(int count)
    {
        QList<QByteArray> packets;
        waitWithEvents([&] {
            packets += readAtB();
            return packets.size() >= count;
        });
        networktest::runEventsFor(std::chrono::milliseconds(50));
        packets += readAtB();
        return packets;
    }

    LoopbackPeers peers { 2, { { "StateMap", false }, { "Broadcast", true } } };
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<BroadcastController> channel;
    ulvo::refptr<Service> toA;
};

TEST_F(BroadcastChannelTest, WrittenAndNamedBroadcastsLeaveCompactAndSorted)
{
    EXPECT_EQ(BroadcastController::serviceName(), QStringLiteral("Broadcast"));
    EXPECT_EQ(QString::fromStdString(channel->path()), QStringLiteral("/Client/Broadcast"));
    testsupport::LogCapture log;
    // Spaced, unsorted; the same text twice goes out twice, also from another
    // thread; an empty text sends nothing and says nothing.
    const QString spaced
        = QStringLiteral(R"({ "engine.list.added" : { "listType" : 1, "listId" : "7", "databaseUuid" : "u" } })");
    write(spaced);
    std::thread([&] { write(spaced); }).join();
    write(QString());
    channel->sendBroadcast(QStringLiteral("engine.device.ejected"),
        QJsonObject { { QStringLiteral("deviceName"), QStringLiteral("USB \"1\"") } });
    const QByteArray expected = R"({"engine.list.added":{"databaseUuid":"u","listId":"7","listType":1}})";
    EXPECT_EQ(receivedAtB(3),
        (QList<QByteArray> { expected, expected, R"({"engine.device.ejected":{"deviceName":"USB \"1\""}})" }));
    EXPECT_TRUE(log.captured().isEmpty()) << log.captured().join('\n').toStdString();
}

TEST_F(BroadcastChannelTest, MalformedTextsWrittenToSendAreRefused)
{
    struct Row {
        const char* text;
        const char* warning;
    };
    const Row rows[] = {
        { "{ not json", "App tried to send malformed json:" },
        { "[1,2]", "App tried to send malformed Broadcast:" },
        { "{}", "App tried to send malformed Broadcast:" },
        { R"({"a":{},"b":{}})", "App tried to send malformed Broadcast:" },
        { R"({"a":3})", "App tried to send malformed Broadcast:" },
        { R"({"":{}})", "App tried to send malformed Broadcast:" },
    };
    for (const Row& row : rows) {
        testsupport::LogCapture log;
        write(QString::fromUtf8(row.text));
        EXPECT_EQ(log.count(QString::fromLatin1(row.warning)), 1) << row.text;
        const ulvo::refptr<Property> send = map->findProperty("/Client/Broadcast/Send");
        EXPECT_EQ(StringTranslator::stringFromState(send->state()), QString::fromUtf8(row.text)) << "kept";
    }
    channel->sendBroadcast(QStringLiteral("engine.end"), {});
    EXPECT_EQ(receivedAtB(1), QList<QByteArray> { R"({"engine.end":{}})" }) << "nothing else was sent";
}

TEST_F(BroadcastChannelTest, PeersBroadcastsReachTheSubscribersInOrder)
{
    QList<QString> calls;
    QString sender;
    const int first = channel->connectToId(
        QStringLiteral("engine.list.added"), [&](const ulvo::refptr<Host>& host, const QJsonObject& body) {
            sender = host->getUuid().toString();
            calls.append(QStringLiteral("first ") + body.value("listId").toString());
        });
    const int second = channel->connectToId(
        QStringLiteral("engine.list.added"), [&](const ulvo::refptr<Host>&, const QJsonObject& body) {
            calls.append(QStringLiteral("second ") + body.value("listId").toString());
        });
    const int other = channel->connectToId(QStringLiteral("engine.track.changed"),
        [&](const ulvo::refptr<Host>&, const QJsonObject&) { calls.append(QStringLiteral("track")); });
    EXPECT_EQ((std::vector<int> { first, second, other }), (std::vector<int> { 0, 1, 2 }));
    QSignalSpy signalled(channel.get(), &BroadcastController::broadcastReceived);

    toA->writePacketNonBlocking(R"({"engine.list.added":{"listId":"1"}})");
    ASSERT_TRUE(waitWithEvents([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, (QList<QString> { "first 1", "second 1" }));
    EXPECT_EQ(sender, peers[1].uuid().toString());
    ASSERT_EQ(signalled.count(), 1);
    EXPECT_EQ(signalled[0][1].toString(), QStringLiteral("engine.list.added"));

    // A disconnected id is never called again; the others still are; an id
    // nobody has changes nothing.
    channel->disconnect(first);
    channel->disconnect(42);
    calls.clear();
    toA->writePacketNonBlocking(R"({"engine.list.added":{"listId":"2"}})");
    toA->writePacketNonBlocking(R"({"engine.nobody":{}})");
    toA->writePacketNonBlocking(R"({"engine.track.changed":{}})");
    ASSERT_TRUE(waitWithEvents([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, (QList<QString> { "second 2", "track" }));
    EXPECT_EQ(channel->connectToId(QStringLiteral("x"), {}), 3) << "ids are never reused";
}

// A subscriber may send, subscribe and unsubscribe from within its call.
TEST_F(BroadcastChannelTest, SubscribersMayUseTheChannel)
{
    int id = -1;
    int calls = 0;
    id = channel->connectToId(QStringLiteral("engine.ping"), [&](const ulvo::refptr<Host>&, const QJsonObject&) {
        ++calls;
        channel->disconnect(id);
        (void)channel->connectToId(QStringLiteral("engine.other"), {});
        channel->sendBroadcast(QStringLiteral("engine.pong"), {});
    });
    toA->writePacketNonBlocking(R"({"engine.ping":{}})");
    toA->writePacketNonBlocking(R"({"engine.ping":{}})");
    EXPECT_EQ(receivedAtB(1), QList<QByteArray> { R"({"engine.pong":{}})" });
    EXPECT_EQ(calls, 1);
}

TEST_F(BroadcastChannelTest, MalformedPacketsAreDroppedAndLaterOnesArrive)
{
    struct Row {
        QByteArray packet;
        const char* warning;
    };
    const Row rows[] = {
        { "{", "Malformed broadcast received:" },
        { "\xff\xfe", "Malformed broadcast received:" },
        { "[1]", "Couldn't parse" },
        { R"({"engine.a":{},"engine.b":{}})", "Couldn't parse" },
        { R"({"engine.a":"text"})", "Couldn't parse" },
        { R"({"":{}})", "Couldn't parse" },
    };
    int delivered = 0;
    (void)channel->connectToId(
        QStringLiteral("engine.a"), [&](const ulvo::refptr<Host>&, const QJsonObject&) { ++delivered; });
    testsupport::LogCapture log;
    for (const Row& row : rows)
        toA->writePacketNonBlocking(row.packet);
    toA->writePacketNonBlocking(R"({"engine.a":{}})");
    ASSERT_TRUE(waitWithEvents([&] { return delivered == 1; }));
    int at = 0;
    for (const Row& row : rows)
        EXPECT_GE(log.count(QString::fromLatin1(row.warning)), 1) << at++;
    EXPECT_EQ(log.count("Malformed broadcast received:"), 2);
    EXPECT_EQ(log.count("Couldn't parse"), 4);
}

// A peer repeating junk cannot flood the log: at most 10 warnings a second
// in full, the rest counted and told with the next one.
TEST_F(BroadcastChannelTest, APeersJunkIsWarnedOfAtMostTenTimesASecond)
{
    int delivered = 0;
    (void)channel->connectToId(
        QStringLiteral("engine.a"), [&](const ulvo::refptr<Host>&, const QJsonObject&) { ++delivered; });
    testsupport::LogCapture log;
    const qint64 firstSecond = QDateTime::currentMSecsSinceEpoch() / 1000;
    for (int i = 0; i < 30; ++i)
        toA->writePacketNonBlocking("[" + QByteArray::number(i) + "]");
    toA->writePacketNonBlocking(R"({"engine.a":{}})");
    ASSERT_TRUE(waitWithEvents([&] { return delivered == 1; }));
    networktest::runEventsFor(std::chrono::milliseconds(1100));
    toA->writePacketNonBlocking("[30]");
    toA->writePacketNonBlocking(R"({"engine.a":{}})");
    ASSERT_TRUE(waitWithEvents([&] { return delivered == 2; }));
    int ignored = 0;
    for (const QString& line : log.captured())
        if (const int at = line.indexOf(QLatin1String("Ignored ")); at >= 0)
            ignored += line.mid(at + 8).section(' ', 0, 0).toInt();
    const int full = log.count("Couldn't parse");
    // Ten in each second of the clock the run touched (two, unless the first
    // thirty were read across a change of second); the rest are counted as ignored.
    const qint64 seconds = QDateTime::currentMSecsSinceEpoch() / 1000 - firstSecond + 1;
    const int most = static_cast<int>(std::min<qint64>(10 * seconds, 30));
    EXPECT_LE(full, most);
    EXPECT_GE(ignored, 31 - most);
    EXPECT_EQ(full + ignored, 31);
}

// The bounded reader of one text, as the fuzz target drives it.
TEST(BroadcastMessage, ReadsOneEventAndNormalises)
{
    EXPECT_EQ(BroadcastController::normalise(R"( { "e" : { "b" : 2 , "a" : [ 1 ] } } )"),
        QByteArray(R"({"e":{"a":[1],"b":2}})"));
    for (const QByteArray& bad : { QByteArray(), QByteArray("{}"), QByteArray("{\"e\":1}"), QByteArray("null") })
        EXPECT_TRUE(BroadcastController::normalise(bad).isEmpty()) << bad.constData();
    // Longer texts are refused unread.
    QString error;
    const QByteArray tooLong = "{\"a\":{\"b\":\"" + QByteArray(BroadcastController::kMaximumMessageBytes, 'x') + "\"}}";
    EXPECT_FALSE(BroadcastController::readBroadcast(tooLong, &error));
    EXPECT_FALSE(error.isEmpty());
    QString event;
    QJsonObject body { { "kept", true } };
    EXPECT_FALSE(BroadcastController::parseBroadcast(QJsonObject { { "e", 1 } }, event, body));
    EXPECT_EQ(body.value("kept"), QJsonValue(true)) << "the body stays untouched";
    EXPECT_TRUE(BroadcastController::parseBroadcast(QJsonObject { { "e", QJsonObject {} } }, event, body));
    EXPECT_EQ(event, QStringLiteral("e"));
}

// Without a network nothing is sent, and writing still works.
TEST(BroadcastWithoutNetwork, SendsNothing)
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    const ulvo::refptr<RefcountedStateNode> client(new RefcountedStateNode(nullptr, "Client", map.get(), false));
    const ulvo::refptr<BroadcastController> channel(new BroadcastController({}, client.get(), map.get()));
    testsupport::LogCapture log;
    channel->sendBroadcast(QStringLiteral("engine.x"), {});
    auto* send = qobject_cast<StringTranslator*>(map->findProperty("/Client/Broadcast/Send")->translator().get());
    send->setString(QStringLiteral(R"({"engine.x":{}})"));
    EXPECT_TRUE(log.captured().isEmpty());
}

} // namespace
