// One peer link of the state mirror over a real loopback service: what local
// code writes into "Register", "Unregister" and the mirrors goes out as
// messages, and what the peer sends is served, applied or refused.
#include "network/exchange/host.h"
#include "network/exchange/network.h"
#include "network/statemirror/adaptermessage.h"
#include "network/statemirror/statemapnetworkadapter.h"

#include "exchange/exchangetestsupport.h"
#include "exchange/loopbacksupport.h"

#include "state/redirectproperty.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "testsupport/logcapture.h"
#include "testsupport/objectcensus.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QThread>

namespace
{

using namespace exchangetest;
using AdapterMessage::Message;
using networktest::waitWithEvents;

QByteArray encoded(const Message& message)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    AdapterMessage::encodeMessage(&buffer, message);
    return buffer.data();
}

Message message(
    AdapterMessage::MessageType type, const QString& path, const QString& value = QString(), int interval = -1)
{
    Message m;
    m.type = type;
    m.path = path;
    m.value = value;
    m.interval = interval;
    return m;
}

class AdapterHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ulvoNetworkExchange::registerMetaTypes();
        map = makeMap();
        host->addDirectorySocket(server.connectFrom("127.0.0.1", &sockets).opened);
        link = AdapterHost::create(parent.get(), map, host, access);
        const LoopbackServer::Pair service = server.connectFrom("127.0.0.1", &sockets);
        host->connectedToService("StateMap", service.opened);
        peerEnd = std::make_unique<PacketStream>(QPointer<QTcpSocket>(service.accepted));
        ASSERT_TRUE(link->hasService());
        deckCount = map->registerProperty("/Engine/DeckCount", IntegerTranslator::createInitialState(4, 1, 8), true);
        m_marker
            = map->registerProperty(kMarker.toStdString(), IntegerTranslator::createInitialState(0, 0, 1000), true);
    }
    void TearDown() override { link->deinit(); }

    ulvo::refptr<Property> local(const QString& name) const
    {
        return map->findProperty(QStringLiteral("/RemoteState/%1/%2").arg(kPeerUuid.toString(), name).toStdString());
    }
    // Everything the link sent so far, as messages.
    std::vector<Message> sent()
    {
        QCoreApplication::processEvents();
        while (peerEnd->packetsAvailable() > 0) {
            for (const Message& m : AdapterMessage::decodeMessages(peerEnd->nextPacket()))
                (m.path == kMarker ? m_markerReplies : m_sent).push_back(m);
        }
        return m_sent;
    }
    // Waits until the link sent `count` messages in all.
    bool waitForSent(std::size_t count)
    {
        return waitWithEvents([&] { return sent().size() >= count; });
    }
    // The peer sends one packet; waits until the link's thread handled it.
    // Messages are handled in order, so once the link has answered a marker
    // registration sent behind the packet, the packet has been handled too.
    void peerSends(const QByteArray& packet)
    {
        ASSERT_TRUE(peerEnd->sendPacket(packet));
        const int round = ++m_rounds;
        dynamic_cast<IntegerTranslator*>(m_marker->translator().get())->setUnnormalized(round);
        ASSERT_TRUE(peerEnd->sendPacket(encoded(message(AdapterMessage::eRegister, kMarker))
            + encoded(message(AdapterMessage::eUnregister, kMarker))));
        const QString reply = QStringLiteral(R"({"type":10,"value":%1})").arg(round);
        ASSERT_TRUE(waitWithEvents([&] {
            sent();
            return std::any_of(
                m_markerReplies.begin(), m_markerReplies.end(), [&](const Message& m) { return m.value == reply; });
        }));
    }

    LoopbackServer server;
    QObject sockets;
    LiveRecord peer { kPeerUuid, { QHostAddress("127.0.0.1") } };
    ulvo::refptr<ulvoNetworkExchange::Host> host { new ulvoNetworkExchange::Host(peer.record, kLocalUuid) };
    ulvo::refptr<StateMap> map;
    ulvo::refptr<RefcountedStateNode> parent { new RefcountedStateNode(nullptr, "RemoteState", nullptr, false) };
    // As the program makes it: peers may read the browser's drive, never set it.
    std::shared_ptr<StateMirrorAccess> access = std::make_shared<StateMirrorAccess>(
        StateMirrorAccess::defaultPatterns(), QStringList { "/Client/Librarian/DevicesController/CurrentDevice" });
    ulvo::refptr<AdapterHost> link;
    std::unique_ptr<PacketStream> peerEnd;
    ulvo::refptr<Property> deckCount;

private:
    const QString kMarker = QStringLiteral("/Engine/Deck98/Pads/View");
    ulvo::refptr<Property> m_marker;
    int m_rounds = 0;
    std::vector<Message> m_sent;
    std::vector<Message> m_markerReplies;
};

TEST_F(AdapterHostTest, WritingAPathIntoRegisterMakesItsMirrorAndRegistersOnce)
{
    writeText(local("Register"), "/Engine/DeckCount");
    const ulvo::refptr<Property> mirror = local("RemoteProperties/Engine/DeckCount");
    ASSERT_TRUE(mirror);
    EXPECT_EQ(mirror->stateType(), StringTranslator::kStateType);
    EXPECT_TRUE(textOf(mirror).isEmpty());
    EXPECT_TRUE(link->hasRemotePropertyRegistered("/Engine/DeckCount"));
    ASSERT_TRUE(waitForSent(1));
    EXPECT_EQ(sent().front().type, AdapterMessage::eRegister);
    EXPECT_EQ(sent().front().path, "/Engine/DeckCount");
    EXPECT_EQ(sent().front().interval, -1);

    writeText(local("Register"), "/Engine/DeckCount");
    testsupport::LogCapture log;
    writeText(local("Register"), "/Engine/../Client/Quit");
    EXPECT_TRUE(log.contains("Not registering a malformed path"));
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(AdapterHostTest, APeerStateSetsTheMirrorAndIsNotEchoed)
{
    writeText(local("Register"), "/Engine/DeckCount");
    ASSERT_TRUE(waitForSent(1));
    const ulvo::refptr<Property> mirror = local("RemoteProperties/Engine/DeckCount");

    peerSends(encoded(message(AdapterMessage::eStateChanged, "/Engine/DeckCount", R"({"type":10,"value":2})")));
    EXPECT_EQ(textOf(mirror), R"({"type":10,"value":2})");
    EXPECT_EQ(sent().size(), 1u);

    // Local code writing the mirror asks the peer to set its property.
    writeText(mirror, R"({"type":10,"value":3})");
    ASSERT_TRUE(waitForSent(2));
    EXPECT_EQ(sent().back().type, AdapterMessage::eSetState);
    EXPECT_EQ(sent().back().path, "/Engine/DeckCount");
    EXPECT_EQ(sent().back().value, R"({"type":10,"value":3})");
}

TEST_F(AdapterHostTest, StatesForMirrorsNeverAskedForOrWithoutAJsonStateAreRefused)
{
    writeText(local("Register"), "/Engine/DeckCount");
    testsupport::LogCapture log;
    peerSends(encoded(message(AdapterMessage::eStateChanged, "/Engine/Deck1/PlayState", R"({"state":true,"type":1})")));
    EXPECT_FALSE(local("RemoteProperties/Engine/Deck1/PlayState"));
    peerSends(encoded(message(AdapterMessage::eStateChanged, "/Engine/DeckCount", "no json")));
    EXPECT_TRUE(textOf(local("RemoteProperties/Engine/DeckCount")).isEmpty());
    EXPECT_EQ(log.count("Refused"), 2);
}

TEST_F(AdapterHostTest, UnregisteringEndsTheMirror)
{
    writeText(local("Register"), "/Engine/DeckCount");
    writeText(local("Unregister"), "/Engine/DeckCount");
    ASSERT_TRUE(waitForSent(2));
    EXPECT_EQ(sent().back().type, AdapterMessage::eUnregister);
    EXPECT_EQ(sent().back().path, "/Engine/DeckCount");
    EXPECT_TRUE(local("RemoteProperties/Engine/DeckCount")->state().isEmpty());
    EXPECT_FALSE(link->hasRemotePropertyRegistered("/Engine/DeckCount"));

    writeText(local("Unregister"), "/Engine/Deck2/PlayState");
    EXPECT_EQ(sent().size(), 2u);
}

TEST_F(AdapterHostTest, ARegisteredPropertyIsReportedUntilThePeerUnregisters)
{
    peerSends(encoded(message(AdapterMessage::eRegister, "/Engine/DeckCount")));
    EXPECT_EQ(link->servedCount(), 1);
    ASSERT_TRUE(waitForSent(1)); // the state at registration
    EXPECT_EQ(sent().back().type, AdapterMessage::eStateChanged);
    EXPECT_EQ(sent().back().value, R"({"type":10,"value":4})");

    dynamic_cast<IntegerTranslator*>(deckCount->translator().get())->setUnnormalized(6);
    ASSERT_TRUE(waitForSent(2));
    EXPECT_EQ(sent().back().path, "/Engine/DeckCount");
    EXPECT_EQ(sent().back().value, R"({"type":10,"value":6})");

    peerSends(encoded(message(AdapterMessage::eUnregister, "/Engine/DeckCount")));
    EXPECT_EQ(link->servedCount(), 0);
    dynamic_cast<IntegerTranslator*>(deckCount->translator().get())->setUnnormalized(7);
    EXPECT_EQ(sent().size(), 2u);
}

TEST_F(AdapterHostTest, ChangesFasterThanTheIntervalFoldIntoOneReportOfTheLatestState)
{
    // An interval long enough that no stall of a loaded machine between the
    // registration and the two changes lets a change through on its own.
    peerSends(encoded(message(AdapterMessage::eRegister, "/Engine/DeckCount", QString(), 1000)));
    auto* count = dynamic_cast<IntegerTranslator*>(deckCount->translator().get());
    count->setUnnormalized(5);
    count->setUnnormalized(6);
    ASSERT_TRUE(waitWithEvents([&] { return !sent().empty() && sent().back().value == R"({"type":10,"value":6})"; }));
    EXPECT_LT(sent().size(), 3u);
}

TEST_F(AdapterHostTest, RegistrationsOfPathsNotMeantForPeersOrMissingAreRefused)
{
    map->registerProperty(
        "/Client/Quit", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
    testsupport::LogCapture log;
    peerSends(encoded(message(AdapterMessage::eRegister, "/Client/Quit")));
    peerSends(encoded(message(AdapterMessage::eRegister, "/Engine/Deck3/PlayState")));
    EXPECT_EQ(link->servedCount(), 0);
    EXPECT_TRUE(log.contains("Refused to register \"/Client/Quit\""));
    EXPECT_FALSE(map->propertyExists("/Engine/Deck3/PlayState"));
    EXPECT_TRUE(sent().empty());
}

TEST_F(AdapterHostTest, SetRequestsNeedAnAllowedPathAndTheSameStateType)
{
    const ulvo::refptr<Property> quit = map->registerProperty(
        "/Client/Quit", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
    const struct {
        const char* path;
        const char* value;
    } refused[] = {
        { "/Client/Quit", R"({"state":true,"type":1})" },
        { "/Engine/DeckCount", R"({"state":true,"type":1})" },
        { "/Engine/DeckCount", R"({"value":1})" },
        { "/Engine/DeckCount", "7" },
        { "/Engine/Deck1/PlayState", R"({"state":true,"type":1})" },
    };
    for (const auto& r : refused)
        peerSends(encoded(message(AdapterMessage::eSetState, r.path, r.value)));
    EXPECT_FALSE(TwoStateTranslator::getStateFromState(quit->state()));
    EXPECT_EQ(IntegerTranslator::getValueFromState(deckCount->state()), 4);
    EXPECT_FALSE(map->propertyExists("/Engine/Deck1/PlayState"));

    peerSends(encoded(message(AdapterMessage::eSetState, "/Engine/DeckCount", R"({"type":10,"value":2})")));
    EXPECT_EQ(IntegerTranslator::getValueFromState(deckCount->state()), 2);
}

TEST_F(AdapterHostTest, APeerReadsTheCurrentDeviceButCannotSetIt)
{
    const ulvo::refptr<Property> device = map->registerProperty("/Client/Librarian/DevicesController/CurrentDevice",
        StringTranslator::createInitialState("/media/USB", false), true);
    peerSends(encoded(message(AdapterMessage::eRegister, "/Client/Librarian/DevicesController/CurrentDevice")));
    EXPECT_EQ(link->servedCount(), 1);
    ASSERT_TRUE(waitForSent(1));
    EXPECT_EQ(sent().back().type, AdapterMessage::eStateChanged);
    EXPECT_TRUE(sent().back().value.contains(QLatin1String("/media/USB"))) << sent().back().value.toStdString();

    peerSends(encoded(message(AdapterMessage::eSetState, "/Client/Librarian/DevicesController/CurrentDevice",
        sent().back().value.replace(QLatin1String("/media/USB"), QLatin1String("/")))));
    EXPECT_EQ(StringTranslator::stringFromState(device->state()), QStringLiteral("/media/USB"));
    EXPECT_EQ(sent().back().type, AdapterMessage::eSetRefused);
}

TEST_F(AdapterHostTest, MirrorsAndServedPropertiesPerPeerAreCapped)
{
    testsupport::LogCapture log;
    for (int i = 0; i <= AdapterHost::kMaxMirrors; ++i)
        writeText(local("Register"), QStringLiteral("/Engine/Deck%1/Pads/View%2").arg(i % 10).arg(i));
    EXPECT_TRUE(log.contains("mirrors already"));
    EXPECT_FALSE(
        link->hasRemotePropertyRegistered(QStringLiteral("/Engine/Deck6/Pads/View%1").arg(AdapterHost::kMaxMirrors)));

    const char* const suffixes[] = { "PlayState", "SyncMode", "CurrentBPM" };
    QByteArray packet;
    for (int deck = 1; deck <= 97; ++deck) {
        for (const char* suffix : suffixes) {
            const QString path = QStringLiteral("/Engine/Deck%1/%2").arg(deck).arg(suffix);
            map->registerProperty(path.toStdString(), IntegerTranslator::createInitialState(0, 0, 1), true);
            packet += encoded(message(AdapterMessage::eRegister, path));
        }
    }
    ASSERT_TRUE(peerEnd->sendPacket(packet));
    ASSERT_TRUE(waitWithEvents([&] { return log.contains("beyond the limit"); }));
    EXPECT_EQ(link->servedCount(), AdapterHost::kMaxServed);
    EXPECT_TRUE(log.contains("beyond the limit"));
}

TEST_F(AdapterHostTest, ARedirectIsReportedUnderThePathThePeerRegistered)
{
    map->registerProperty(
        "/Engine/Deck2/PlayState", TwoStateTranslator::createInitialState(true, false, "Off", "On", false), true);
    map->getRedirectProperty("/Engine/Deck1/PlayState")->setupRedirectedProperty("/Engine/Deck2/PlayState");
    peerSends(encoded(message(AdapterMessage::eRegister, "/Engine/Deck1/PlayState")));
    ASSERT_TRUE(waitForSent(1));
    EXPECT_EQ(sent().back().path, "/Engine/Deck1/PlayState");
    EXPECT_EQ(sent().back().value, R"({"state":true,"type":1})");
}

TEST_F(AdapterHostTest, APacketIsReadUpToItsFirstDamagedMessage)
{
    peerSends(encoded(message(AdapterMessage::eRegister, "/Engine/DeckCount")) + QByteArray("garbage")
        + encoded(message(AdapterMessage::eSetState, "/Engine/DeckCount", R"({"type":10,"value":1})")));
    EXPECT_EQ(link->servedCount(), 1);
    EXPECT_EQ(IntegerTranslator::getValueFromState(deckCount->state()), 4);
}

// A served property's report timer lives on the thread that made its
// observer (the link's); when the last reference goes elsewhere the timer
// goes on that thread while it runs, else here once it has ended.
TEST(AdapterObserverTimer, GoesWithItsObserverWhileItsThreadRunsOrAfterItEnded)
{
    for (const bool endedFirst : { false, true }) {
        SCOPED_TRACE(endedFirst ? "the thread ended first" : "the thread still runs");
        const ulvo::refptr<StateMap> map = makeMap();
        const ulvo::refptr<Property> property
            = map->registerProperty("/Engine/DeckCount", IntegerTranslator::createInitialState(4, 1, 8), true);
        QThread thread;
        QObject onThread;
        onThread.moveToThread(&thread);
        const testsupport::ObjectCensus census;
        thread.start();
        ulvo::refptr<AdapterObserver> observer;
        int before = 0;
        EXPECT_TRUE(QMetaObject::invokeMethod(
            &onThread,
            [&] {
                before = census.livingOn(&thread); // the thread's own event machinery
                observer = new AdapterObserver({}, property.get(), 1000);
            },
            Qt::BlockingQueuedConnection));
        EXPECT_EQ(census.livingOn(&thread), before + 1);
        observer->deinit();
        if (endedFirst) {
            thread.quit();
            ASSERT_TRUE(thread.wait());
        }
        observer.reset();
        thread.quit();
        ASSERT_TRUE(thread.wait());
        EXPECT_EQ(census.livingOn(&thread), 0);
    }
}

} // namespace
