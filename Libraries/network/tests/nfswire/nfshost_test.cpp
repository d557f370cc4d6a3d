// The file service's peer over real loopback connections: its root URL,
// reading packets before and after it starts receiving, the peer's name,
// writes from any thread while the service is replaced, and the final
// unavailable state.
#include "nfsloopback.h"

#include "network/nfs/nfslogging.h"

#include "testsupport/logcapture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

using namespace nfstest;
using networktest::waitWithEvents;
using ulvoNfsMessages::eDeviceInfo;
using ulvoNfsMessages::eFileRelease;
using ulvoNfsMessages::eObjectUnavailable;

Message named(const char* name)
{
    Message message = make(eDeviceInfo);
    message.deviceName = QString::fromUtf8(name);
    return message;
}

// The messages the peer handed on, in order.
struct Collected {
    explicit Collected(ulvoNfsHost* host)
    {
        QObject::connect(host, &ulvoNfsHost::messageReceived, &context,
            [this](ulvoNfsHost*, const Message& message) { messages.push_back(message); });
    }
    QObject context;
    std::vector<Message> messages;
};

TEST(NfsHost, TheRootUrlIsTheUuidInLowerCaseWithoutBraces)
{
    const QUuid uuid("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    LoopbackPeer peer(uuid);
    EXPECT_EQ(peer.nfs->getRootUrl(), QUrl(QStringLiteral("net://6f9619ff-8b86-d011-b42d-00c04fc964ff")));
    EXPECT_EQ(peer.nfs->getRootUrl().toString(), QStringLiteral("net://6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    EXPECT_EQ(peer.nfs->uuid(), uuid);
    EXPECT_TRUE(peer.nfs->compareHost(peer.host));
    EXPECT_EQ(peer.nfs->hostName(), QStringLiteral("peer"));
    EXPECT_TRUE(peer.nfs->isConnected());
    EXPECT_FALSE(peer.nfs->isUnavailable());
}

TEST(NfsHost, PacketsThatCameFirstAreReadInOrderOnceReceivingStarts)
{
    LoopbackPeer peer;
    peer.send(make(eObjectUnavailable, 1));
    peer.sendRaw(ulvoNfsMessages::encodeMessage(make(eObjectUnavailable, 2))
        + ulvoNfsMessages::encodeMessage(make(eFileRelease, 3)));
    ASSERT_TRUE(
        waitWithEvents([&] { return peer.service->packetsAvailable() && peer.farEnds.front()->isConnected(); }));
    networktest::runEventsFor(std::chrono::milliseconds(100));

    Collected collected(peer.nfs.get());
    networktest::runEventsFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(collected.messages.empty()) << "nothing is read before receiving starts";
    peer.nfs->startReceiving();
    ASSERT_EQ(collected.messages.size(), 3u);
    for (quint32 i = 0; i < 3; ++i)
        EXPECT_EQ(collected.messages[i].objectId, i + 1);
    EXPECT_EQ(collected.messages[2].type, eFileRelease);

    peer.send(make(eObjectUnavailable, 4));
    ASSERT_TRUE(waitWithEvents([&] { return collected.messages.size() == 4; }));
}

TEST(NfsHost, ThePeersNameIsKeptAndAnnouncedOnlyWhenItChanges)
{
    LoopbackPeer peer;
    Collected collected(peer.nfs.get());
    QSignalSpy names(peer.nfs.get(), &ulvoNfsHost::nameChanged);
    peer.nfs->startReceiving();

    peer.send(named("Booth"));
    ASSERT_TRUE(waitWithEvents([&] { return names.count() == 1; }));
    EXPECT_EQ(names.at(0).at(0).toUrl(), peer.nfs->getRootUrl());
    EXPECT_EQ(names.at(0).at(1).toString(), QStringLiteral("Booth"));
    EXPECT_EQ(peer.nfs->name(), QStringLiteral("Booth"));
    EXPECT_EQ(peer.nfs->property("name").toString(), QStringLiteral("Booth"));

    peer.send(named("Booth"));
    peer.send(make(eObjectUnavailable, 9));
    ASSERT_TRUE(waitWithEvents([&] { return !collected.messages.empty(); }));
    EXPECT_EQ(names.count(), 1) << "the same name again says nothing";
    peer.nfs->setName(QStringLiteral("Booth"));
    EXPECT_EQ(names.count(), 1);

    peer.send(named("Stage"));
    ASSERT_TRUE(waitWithEvents([&] { return names.count() == 2; }));
    EXPECT_EQ(names.at(1).at(1).toString(), QStringLiteral("Stage"));
    for (const Message& message : collected.messages)
        EXPECT_NE(message.type, eDeviceInfo) << "names are kept by the peer, not handed on";
}

TEST(NfsHost, BadMessagesAreDroppedAndReceivingGoesOn)
{
    LoopbackPeer peer;
    Collected collected(peer.nfs.get());
    peer.nfs->startReceiving();
    const testsupport::LogCapture log;
    peer.sendRaw(QByteArray::fromHex("666C7478000000010000"));
    peer.sendRaw(QByteArray::fromHex("666C747800000001000003E8"));
    peer.sendRaw(QByteArray::fromHex("00112233"));
    peer.send(make(eObjectUnavailable, 5));
    ASSERT_TRUE(waitWithEvents([&] { return !collected.messages.empty(); }));
    ASSERT_EQ(collected.messages.size(), 1u);
    EXPECT_EQ(collected.messages[0].objectId, 5u);
}

TEST(NfsHost, WritesReachThePeerBlockingOrNot)
{
    LoopbackPeer peer;
    peer.nfs->startReceiving();
    Message data = make(ulvoNfsMessages::eFileData, 3);
    data.data = QByteArray(4096, 'z');
    bool blocking = false;
    std::thread writer([&] { blocking = peer.nfs->writeMessage(data); });
    ASSERT_TRUE(waitWithEvents([&] { return !peer.received().empty(); }));
    writer.join();
    EXPECT_TRUE(blocking);
    EXPECT_EQ(peer.received().front().data, data.data);

    EXPECT_TRUE(peer.nfs->writeMessageNonBlocking(named("me")));
    ASSERT_TRUE(peer.waitForReceived(2));
    EXPECT_EQ(peer.received().back().deviceName, QStringLiteral("me"));

    Message tooLarge = make(ulvoNfsMessages::eFileData, 3);
    tooLarge.data = QByteArray(70000, 'x');
    const testsupport::LogCapture log;
    EXPECT_FALSE(peer.nfs->writeMessage(tooLarge));
    EXPECT_FALSE(peer.nfs->writeMessageNonBlocking(tooLarge));
    EXPECT_TRUE(log.contains(QStringLiteral("too large for one packet")));
}

TEST(NfsHost, AnUnavailablePeerStaysSo)
{
    LoopbackPeer peer;
    Collected collected(peer.nfs.get());
    peer.nfs->startReceiving();
    peer.nfs->setIsUnavailable();
    EXPECT_FALSE(peer.nfs->writeMessage(make(eObjectUnavailable, 1)));
    EXPECT_FALSE(peer.nfs->writeMessageNonBlocking(make(eObjectUnavailable, 1)));
    EXPECT_TRUE(peer.nfs->uuid().isNull());
    EXPECT_TRUE(peer.nfs->hostName().isEmpty());
    EXPECT_FALSE(peer.nfs->isConnected());
    EXPECT_TRUE(peer.nfs->isUnavailable());
    EXPECT_FALSE(peer.nfs->exchangeHost());
    EXPECT_EQ(peer.nfs->getRootUrl(), ulvoNfsHost::rootUrlOf(exchangetest::kPeerUuid)) << "the root stays";

    peer.send(make(eObjectUnavailable, 2));
    emit peer.host->servicesChanged(peer.host);
    networktest::runEventsFor(std::chrono::milliseconds(200));
    peer.nfs->onReadyRead();
    EXPECT_TRUE(collected.messages.empty());
    EXPECT_TRUE(peer.nfs->isUnavailable());
}

// A peer whose service a test replaces as the exchange would.
class SwappablePeer : public ulvoNfsHost
{
public:
    using ulvoNfsHost::rebindService;
    using ulvoNfsHost::ulvoNfsHost;
};

TEST(NfsHost, WritersOfEightThreadsWhileTheServiceIsReplaced)
{
    LoopbackPeer peer;
    // A second service of the same name, as a host that reconnected would have.
    const ulvo::refptr<ulvoNetworkExchange::Service> other(new ulvoNetworkExchange::Service(
        peer.host, QLatin1String(ulvoNfsHost::kServiceName), peer.server.port(), exchangetest::kLocalUuid));
    const exchangetest::LoopbackServer::Pair pair = peer.server.connectFrom("127.0.0.1", &peer.sockets);
    other->connectedToHost(pair.opened);
    peer.farEnds.push_back(std::make_unique<PacketStream>(QPointer<QTcpSocket>(pair.accepted)));

    const ulvo::refptr<SwappablePeer> swapping(new SwappablePeer(peer.host));
    swapping->startReceiving();
    constexpr int kThreads = 8;
    constexpr int kPerThread = 200;
    std::atomic<int> accepted { 0 };
    std::atomic<bool> go { false };
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kPerThread; ++i)
                if (swapping->writeMessageNonBlocking(make(eObjectUnavailable, quint32(t * kPerThread + i))))
                    accepted.fetch_add(1);
        });
    go.store(true);
    for (int swap = 0; swap < 1000; ++swap) {
        swapping->rebindService(swap % 2 == 0 ? other : peer.service);
        if (swap % 50 == 0)
            QCoreApplication::processEvents();
    }
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(accepted.load(), kThreads * kPerThread) << "a service was there for every write";
    EXPECT_TRUE(peer.waitForReceived(std::size_t(kThreads * kPerThread), std::chrono::seconds(30)));
    EXPECT_EQ(peer.received().size(), std::size_t(kThreads * kPerThread));
    swapping->setIsUnavailable();
}

TEST(NfsHost, TheSevenCategoriesOfTheFileService)
{
    using Accessor = const QLoggingCategory& (*)();
    const std::pair<Accessor, const char*> categories[] = {
        { &log_ulvo_nfs, "ulvo.network.filetransfer" },
        { &log_ulvo_nfs_directory_root, "ulvo.network.directory.root" },
        { &log_ulvo_nfs_directory_remote, "ulvo.network.directory.remote" },
        { &log_ulvo_nfs_detailed, "detailed.ulvo.network.filetransfer" },
        { &log_ulvo_nfs_processing_thread, "ulvo.network.filetransfer.processingthread" },
        { &log_ulvo_nfs_remote_file, "ulvo.network.filetransfer.remote.file" },
        { &log_ulvo_nfs_qt_fileengine, "ulvo.network.filetransfer.qtfileengine" },
    };
    for (const auto& [accessor, name] : categories) {
        const QLoggingCategory& category = accessor();
        EXPECT_STREQ(category.categoryName(), name);
        EXPECT_FALSE(category.isDebugEnabled()) << name;
        EXPECT_TRUE(category.isWarningEnabled()) << name;
        EXPECT_EQ(&accessor(), &category) << name;
    }
}

} // namespace
