// The file service object without a network of its own, its peers given as
// real exchange hosts over loopback: resolving "net:" URLs, object ids and
// the objects kept per URL, answers that reach only their own peer's
// objects, and mounting blocked and allowed.
#include "nfswire/nfsloopback.h"

#include "network/nfs/ulvonfs.h"

#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

namespace
{

using namespace nfstest;

const QUuid kPeerA("{6f9619ff-8b86-d011-b42d-00c04fc964ff}");
const QUuid kPeerB("{00000000-0000-4000-8000-0000000000b2}");

QString idOf(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces);
}

class NfsServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        nfs = new ulvoNfs;
        nfs->onHostAdded(a.host);
        nfs->onHostAdded(b.host);
        // Each heard this instance's name (none yet).
        ASSERT_TRUE(a.waitForReceived(1) && b.waitForReceived(1));
        EXPECT_EQ(a.received()[0].type, ulvoNfsMessages::eDeviceInfo);
        a.clearReceived();
        b.clearReceived();
    }

    LoopbackPeer a { kPeerA };
    LoopbackPeer b { kPeerB };
    ulvo::refptr<ulvoNfs> nfs;
};

TEST_F(NfsServiceTest, NetUrlsNameARegisteredPeerByItsUuid)
{
    const QString uuid = idOf(kPeerA);
    struct Row {
        QString url;
        bool resolves;
    };
    const Row rows[] = {
        { "net://" + uuid + "/Stick/Music/a.mp3", true },
        { "net://" + uuid, true },
        { "net://" + uuid + "/", true },
        { "/net:/" + uuid + "/Stick", true },
        { "net:", false },
        { "net://", false },
        { "NET://" + uuid + "/Stick", false },
        { "net://" + uuid.toUpper() + "/Stick", false },
        { "net://{" + uuid + "}/Stick", false },
        { "net://" + idOf(QUuid("{00000000-0000-4000-8000-0000000000ff}")) + "/Stick", false },
        { "net://peer/Stick", false },
        { "file:///media/u/Stick", false },
        { "/media/u/net:/" + uuid, false },
    };
    for (const Row& row : rows) {
        ulvo::refptr<ulvoNfsHost> peer;
        EXPECT_EQ(nfs->parseUrl(row.url, peer), row.resolves) << row.url.toStdString();
        if (row.resolves) {
            EXPECT_EQ(peer->uuid(), kPeerA) << row.url.toStdString();
        }
    }
}

TEST_F(NfsServiceTest, TheListOfPeersAndTheObjectsOfAPeer)
{
    const ulvo::refptr<ulvoNfsDirectory> peers = nfs->getDirectory(QUrl(QStringLiteral("net:")));
    ASSERT_TRUE(peers);
    EXPECT_EQ(nfs->getDirectory(QUrl(QStringLiteral("net:"))), peers) << "the same object every time";
    EXPECT_EQ(peers->id(), 0u);
    EXPECT_TRUE(peers->waitForData(0));
    bool complete = false;
    EXPECT_EQ(peers->entryList(QDir::Dirs, complete), QStringList({ idOf(kPeerA), idOf(kPeerB) }));
    EXPECT_TRUE(complete);
    EXPECT_FALSE(nfs->getInfo(QUrl(QStringLiteral("net:"))));

    for (const char* url : { "file:///tmp", "net://peer/x", "net://00000000-0000-4000-8000-0000000000ff/x" }) {
        EXPECT_FALSE(nfs->getDirectory(QUrl(QString::fromLatin1(url)))) << url;
        EXPECT_TRUE(!nfs->getInfo(QUrl(QString::fromLatin1(url)))
            || !nfs->getInfo(QUrl(QString::fromLatin1(url)))->isRequested())
            << url;
    }

    // One counter for every kind, from 1.
    const QString root = "net://" + idOf(kPeerA);
    const ulvo::refptr<ulvoNfsDirectory> stick = nfs->getDirectory(QUrl(root + "/Stick"));
    const ulvo::refptr<ulvoNfsInfo> info = nfs->getInfo(QUrl(root + "/Stick/a.mp3"));
    const ulvo::refptr<ulvoNfsDirectory> music = nfs->getDirectory(QUrl(root + "/Stick/Music"));
    ASSERT_TRUE(stick && info && music);
    EXPECT_EQ(stick->id(), 1u);
    EXPECT_EQ(info->id(), 2u);
    EXPECT_EQ(music->id(), 3u);
    EXPECT_TRUE(info->isRequested());
    EXPECT_EQ(nfs->getDirectory(QUrl(root + "/Stick")), stick) << "one object per URL while held";
    EXPECT_EQ(nfs->getInfo(QUrl(root + "/Stick/a.mp3")), info);

    // The directory asked its peer at once.
    ASSERT_TRUE(a.waitForReceived(2));
    EXPECT_EQ(a.received()[0].type, ulvoNfsMessages::eDirectoryRequest);
    EXPECT_EQ(a.received()[0].directoryPath, QStringLiteral("/Stick"));
    EXPECT_EQ(a.received()[0].objectId, 1u);
}

TEST_F(NfsServiceTest, AnswersReachOnlyTheObjectsOfTheirOwnPeer)
{
    const ulvo::refptr<ulvoNfsDirectory> stick = nfs->getDirectory(QUrl("net://" + idOf(kPeerA) + "/Stick"));
    ASSERT_TRUE(stick);
    const ulvo::refptr<ulvoNfsHost> peerA = nfs->getHosts().at(0);
    const ulvo::refptr<ulvoNfsHost> peerB = nfs->getHosts().at(1);
    std::vector<Message> unclaimed;
    QObject::connect(nfs.get(), &ulvoNfs::unclaimedMessage,
        [&](ulvoNfsHost*, const Message& message) { unclaimed.push_back(message); });

    Message listing = make(ulvoNfsMessages::eDirectoryContents, stick->id());
    listing.entries = QStringList { QStringLiteral("USB") };
    listing.isFirst = true;
    listing.isLast = true;
    listing.containsDirectories = true;
    nfs->onMessageReceived(peerA.get(), listing);
    bool complete = false;
    EXPECT_EQ(stick->entryList(QDir::Dirs, complete), QStringList { "USB" });

    // Another peer answering with the same id changes nothing.
    Message forged = listing;
    forged.entries = QStringList { QStringLiteral("evil") };
    {
        const testsupport::LogCapture log;
        nfs->onMessageReceived(peerB.get(), forged);
        nfs->onMessageReceived(peerB.get(), make(ulvoNfsMessages::eObjectUnavailable, stick->id()));
    }
    EXPECT_EQ(stick->entryList(QDir::Dirs, complete), QStringList { "USB" });
    EXPECT_FALSE(stick->isUnavailable());
    EXPECT_EQ(unclaimed.size(), 2u);

    // An id never given changes nothing either.
    const testsupport::LogCapture log;
    nfs->onMessageReceived(peerA.get(), make(ulvoNfsMessages::eDirectoryInfo, 999));
    EXPECT_TRUE(log.contains(QStringLiteral("Received directory info for unknown object")));
    EXPECT_EQ(unclaimed.size(), 3u);
}

TEST_F(NfsServiceTest, AnUnavailableObjectStaysSoAndItsUrlGetsANewOne)
{
    const QUrl url("net://" + idOf(kPeerA) + "/Stick");
    const ulvo::refptr<ulvoNfsDirectory> first = nfs->getDirectory(url);
    ASSERT_TRUE(first);
    nfs->onMessageReceived(nfs->getHosts().at(0).get(), make(ulvoNfsMessages::eObjectUnavailable, first->id()));
    EXPECT_TRUE(first->isUnavailable());
    EXPECT_FALSE(first->waitForData(0));
    bool complete = false;
    EXPECT_TRUE(first->entryList(QDir::Dirs | QDir::Files, complete).isEmpty());
    EXPECT_TRUE(complete);
    EXPECT_FALSE(first->isWritable());
    const ulvo::refptr<ulvoNfsDirectory> second = nfs->getDirectory(url);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_GT(second->id(), first->id());
    EXPECT_FALSE(second->isUnavailable());
    const auto* remote = dynamic_cast<const ulvoNfsRemoteDirectory*>(second.get());
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->accessFlags(), 0xFFFFFu) << "flags unknown until the peer answers";
}

TEST_F(NfsServiceTest, APeerLeavingTakesItsObjectsAndAnUnknownOneStillSaysSo)
{
    std::atomic<int> changes { 0 };
    QObject::connect(nfs.get(), &ulvoNfs::hostsChanged, [&] { changes.fetch_add(1); });
    const ulvo::refptr<ulvoNfsDirectory> onA = nfs->getDirectory(QUrl("net://" + idOf(kPeerA) + "/Stick"));
    const ulvo::refptr<ulvoNfsInfo> infoOnA = nfs->getInfo(QUrl("net://" + idOf(kPeerA) + "/Stick/a"));
    const ulvo::refptr<ulvoNfsDirectory> onB = nfs->getDirectory(QUrl("net://" + idOf(kPeerB) + "/Stick"));
    nfs->onHostRemoved(a.host);
    EXPECT_TRUE(onA->isUnavailable());
    EXPECT_TRUE(infoOnA->isUnavailable());
    EXPECT_FALSE(infoOnA->waitForInfo(0));
    EXPECT_FALSE(onB->isUnavailable());
    EXPECT_EQ(changes.load(), 1);
    EXPECT_EQ(nfs->getHosts().size(), 1);
    EXPECT_FALSE(nfs->getDirectory(QUrl("net://" + idOf(kPeerA) + "/Stick")));

    const testsupport::LogCapture log;
    nfs->onHostRemoved(a.host);
    EXPECT_TRUE(log.contains(QStringLiteral("Host removed that wasn't registered! (")));
    EXPECT_EQ(changes.load(), 2);

    // A peer reported twice is registered once.
    nfs->onHostAdded(b.host);
    EXPECT_TRUE(log.contains(QStringLiteral("host added which is already known:")));
    EXPECT_EQ(nfs->getHosts().size(), 1);
}

TEST_F(NfsServiceTest, TheLatestInfosStayAliveTheOlderOnesGo)
{
    const QString root = "net://" + idOf(kPeerA) + "/Stick/";
    const ulvo::weakptr<ulvoNfsInfo> firstInfo(nfs->getInfo(QUrl(root + "0")));
    for (int i = 1; i < ulvoNfs::kRecentInfos; ++i)
        nfs->getInfo(QUrl(root + QString::number(i)));
    EXPECT_TRUE(firstInfo.lock()) << "126 are kept";
    nfs->getInfo(QUrl(root + "126"));
    EXPECT_FALSE(firstInfo.lock()) << "the 127th lets the first go";
    const ulvo::refptr<ulvoNfsInfo> again = nfs->getInfo(QUrl(root + "0"));
    EXPECT_EQ(again->id(), unsigned(ulvoNfs::kRecentInfos + 2));
}

TEST_F(NfsServiceTest, TheHostNameGoesToEveryPeerWhenItChanges)
{
    nfs->setHostName(QStringLiteral("Booth"));
    nfs->setHostName(QStringLiteral("Booth"));
    nfs->setHostName(QString());
    ASSERT_TRUE(a.waitForReceived(1) && b.waitForReceived(1));
    networktest::runEventsFor(std::chrono::milliseconds(100));
    ASSERT_EQ(a.received().size(), 1u);
    EXPECT_EQ(a.received()[0].type, ulvoNfsMessages::eDeviceInfo);
    EXPECT_EQ(a.received()[0].objectId, 0u);
    EXPECT_EQ(a.received()[0].deviceName, QStringLiteral("Booth"));

    // A peer registered later hears the name current then.
    LoopbackPeer c(QUuid("{00000000-0000-4000-8000-0000000000c3}"));
    nfs->onHostAdded(c.host);
    ASSERT_TRUE(c.waitForReceived(1));
    EXPECT_EQ(c.received()[0].deviceName, QStringLiteral("Booth"));
}

} // namespace
