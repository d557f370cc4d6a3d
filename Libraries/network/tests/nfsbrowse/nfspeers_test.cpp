// Whole instances in a private network of the test's own (see
// networktestsupport.h): B shares a folder, A lists it through the file
// service, C (the bare exchange R) offers "FileTransfer" without a file
// service and sends what the test makes it send (or nothing at all).
#include "nfspeersupport.h"

#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"
#include "testsupport/wakenoise.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <optional>
#include <thread>

namespace
{

using exchangetest::ExchangePeer;
using networktest::waitWithEvents;
using ulvoNfsMessages::Message;

// A shortened pace: the steps of a tenth, so the paced waits run in turns of
// 50 and 100 ms.
const ulvoNfsWaitPace kFastPace { std::chrono::milliseconds(50), std::chrono::milliseconds(100),
    std::chrono::milliseconds(100) };

using nfstest::Instance;
using nfstest::kFileTransfer;
using nfstest::knows;

class NfsPeersTest : public nfstest::InstancesTest
{
protected:
    // The requests A sent C so far.
    std::vector<Message> requestsAtC()
    {
        const ulvo::refptr<ulvoNetworkExchange::Service> service = rawService();
        while (service && service->packetsAvailable())
            for (Message& message : ulvoNfsMessages::decodeMessages(service->readPacket()))
                if (message.type != ulvoNfsMessages::eDeviceInfo)
                    m_atC.push_back(std::move(message));
        return m_atC;
    }

    void sendFromC(const Message& message) { rawService()->writePacket(ulvoNfsMessages::encodeMessage(message)); }

    testsupport::TempFolder shared;

private:
    std::vector<Message> m_atC;
};

TEST_F(NfsPeersTest, AListsBsShareAndSeesItChange)
{
    for (int i = 0; i < 150; ++i)
        QDir(shared.path()).mkdir(QStringLiteral("d%1").arg(i, 3, 10, QLatin1Char('0')));
    for (int i = 0; i < 30; ++i)
        shared.write(QStringLiteral("f%1.mp3").arg(i, 2, 10, QLatin1Char('0')), "x");
    b->nfs->mountDirectory(
        QUrl::fromLocalFile(shared.path()), QStringLiteral("Stick"), ulvoNfsRootDirectory::kNoFileSizeLimit);

    // The share appears among B's root entries.
    const ulvo::refptr<ulvoNfsDirectory> rootOfB = a->nfs->getDirectory(QUrl(b->root()));
    ASSERT_TRUE(rootOfB);
    bool complete = false;
    ASSERT_TRUE(waitWithEvents(
        [&] { return rootOfB->waitForData(1000) && rootOfB->entryList(QDir::Dirs, complete).contains("Stick"); }));

    const ulvo::refptr<ulvoNfsDirectory> stick = a->nfs->getDirectory(QUrl(b->root() + "/Stick"));
    ASSERT_TRUE(stick);
    ASSERT_TRUE(stick->waitForData(10000));
    const QStringList folders = stick->entryList(QDir::Dirs, complete);
    EXPECT_TRUE(complete);
    EXPECT_EQ(folders.size(), 150);
    EXPECT_EQ(stick->entryList(QDir::Files, complete).size(), 30);
    const QStringList both = stick->entryList(QDir::Dirs | QDir::Files, complete);
    ASSERT_EQ(both.size(), 180);
    EXPECT_TRUE(both.at(149).startsWith('d') && both.at(150).startsWith('f')) << "folders first";
    EXPECT_TRUE(stick->isWritable());
    EXPECT_EQ(stick->fileSizeLimit(), ulvoNfsRootDirectory::kNoFileSizeLimit);

    // A file added on B is listed at A within 2 s.
    QElapsedTimer clock;
    clock.start();
    shared.write(QStringLiteral("new.mp3"), "x");
    ASSERT_TRUE(waitWithEvents(
        [&] {
            bool done = false;
            const int files = stick->entryList(QDir::Files, done).size();
            return done && files == 31;
        },
        std::chrono::seconds(10)));
    EXPECT_LT(clock.elapsed(), 2000);

    // B withdraws the share: A's folder becomes unavailable, its URL later a new object.
    const unsigned firstId = stick->id();
    b->nfs->unmountDirectory(QUrl::fromLocalFile(shared.path()));
    ASSERT_TRUE(waitWithEvents([&] { return stick->isUnavailable(); }));
    b->nfs->mountDirectory(
        QUrl::fromLocalFile(shared.path()), QStringLiteral("Stick"), ulvoNfsRootDirectory::kNoFileSizeLimit);
    const ulvo::refptr<ulvoNfsDirectory> again = a->nfs->getDirectory(QUrl(b->root() + "/Stick"));
    ASSERT_TRUE(again);
    EXPECT_GT(again->id(), firstId);
    EXPECT_TRUE(waitWithEvents([&] { return again->waitForData(1000); }));

    // B leaves: A's objects of B become unavailable and A's peers change.
    std::atomic<int> changes { 0 };
    nfstest::connectOnServiceThread(*a->nfs, &ulvoNfs::hostsChanged, [&] { changes.fetch_add(1); });
    const ulvo::refptr<ulvoNfsInfo> info = a->nfs->getInfo(QUrl(b->root() + "/Stick/new.mp3"));
    ASSERT_TRUE(info && info->waitForInfo(5000));
    EXPECT_TRUE(info->exists());
    EXPECT_EQ(info->size(), 1);
    const QString rootOfBText = b->root();
    b.reset();
    ASSERT_TRUE(waitWithEvents([&] { return again->isUnavailable() && changes.load() > 0; }, std::chrono::seconds(20)));
    EXPECT_TRUE(info->isUnavailable());
    EXPECT_FALSE(a->nfs->getDirectory(QUrl(rootOfBText + "/Stick")));
}

TEST_F(NfsPeersTest, AnotherPeerAnsweringWithAsIdsChangesNothing)
{
    shared.write(QStringLiteral("a.mp3"), "x");
    b->nfs->mountDirectory(QUrl::fromLocalFile(shared.path()), QStringLiteral("Stick"), 1);
    const ulvo::refptr<ulvoNfsDirectory> stick = a->nfs->getDirectory(QUrl(b->root() + "/Stick"));
    ASSERT_TRUE(waitWithEvents([&] { return stick->waitForData(1000); }));
    bool complete = false;
    ASSERT_EQ(stick->entryList(QDir::Files, complete), QStringList { "a.mp3" });

    Message forged;
    forged.type = ulvoNfsMessages::eDirectoryContents;
    forged.objectId = stick->id();
    forged.entries = QStringList { QStringLiteral("evil.mp3") };
    forged.isFirst = true;
    forged.isLast = true;
    sendFromC(forged);
    Message gone;
    gone.type = ulvoNfsMessages::eObjectUnavailable;
    gone.objectId = stick->id();
    sendFromC(gone);
    // A marker behind them: once A saw it, it saw the forged ones.
    std::atomic<bool> marker { false };
    nfstest::connectOnServiceThread(*a->nfs, &ulvoNfs::unclaimedMessage,
        [&](ulvoNfsHost*, const Message& message) { marker = marker || message.objectId == 4242; });
    Message last;
    last.type = ulvoNfsMessages::eFileInfo;
    last.objectId = 4242;
    sendFromC(last);
    ASSERT_TRUE(waitWithEvents([&] { return marker.load(); }));
    EXPECT_EQ(stick->entryList(QDir::Files, complete), QStringList { "a.mp3" });
    EXPECT_FALSE(stick->isUnavailable());
    EXPECT_EQ(stick->fileSizeLimit(), 1);
}

// The asks keep to their pace on the wait's own clock: only a wake a whole
// turn late drops one, so a machine that kept its threads' wakes within half
// a turn meanwhile leaves at most one stray.
TEST_F(NfsPeersTest, WaitsForASilentPeerArePaced)
{
    a->nfs->setWaitPace(kFastPace);
    // An info: asked again every second step of 50 ms.
    const ulvo::refptr<ulvoNfsInfo> info = a->nfs->getInfo(QUrl(rootOfRaw() + "/x.mp3"));
    ASSERT_TRUE(info);
    std::optional<testsupport::WakeNoise> noise(std::in_place);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(info->waitForInfo(1000)) << "no answer within the main thread's bound";
    EXPECT_GE(clock.elapsed(), 1000);
    const bool keptPace = noise->stop() < kFastPace.listingStep / 2;
    const std::size_t fewest = keptPace ? 9 : 1;
    ASSERT_TRUE(waitWithEvents([&] { return requestsAtC().size() >= fewest; }, std::chrono::seconds(5)));
    networktest::runEventsFor(std::chrono::milliseconds(200));
    const std::size_t infoRequests = requestsAtC().size();
    EXPECT_GE(infoRequests, fewest);
    EXPECT_LE(infoRequests, 10u) << "one request every 100 ms for a second";
    for (const Message& request : requestsAtC()) {
        EXPECT_EQ(request.type, ulvoNfsMessages::eInfoRequest);
        EXPECT_EQ(request.infoPath, QStringLiteral("/x.mp3"));
        EXPECT_EQ(request.objectId, info->id());
    }

    // A listing: the request at once, again on every third step of 100 ms,
    // each with the critical "Retrying often:".
    const testsupport::LogCapture log;
    const ulvo::refptr<ulvoNfsDirectory> folder = a->nfs->getDirectory(QUrl(rootOfRaw() + "/Stick"));
    ASSERT_TRUE(folder);
    noise.emplace();
    EXPECT_FALSE(folder->waitForData(1000));
    const bool listingKeptPace = noise->stop() < kFastPace.listingStep / 2;
    networktest::runEventsFor(std::chrono::milliseconds(200));
    const std::size_t listingRequests = requestsAtC().size() - infoRequests;
    const int retries = log.count(QStringLiteral("Retrying often:"));
    EXPECT_GE(retries, listingKeptPace ? 2 : 0);
    EXPECT_LE(retries, 3) << "every third of ten steps";
    EXPECT_EQ(listingRequests, std::size_t(retries + 1));
    EXPECT_EQ(requestsAtC().back().type, ulvoNfsMessages::eDirectoryRequest);
}

TEST_F(NfsPeersTest, AnAnswerServesEveryCallerOfItsSecond)
{
    a->nfs->setWaitPace(
        { std::chrono::milliseconds(1000), std::chrono::milliseconds(1000), std::chrono::milliseconds(1000) });
    const ulvo::refptr<ulvoNfsInfo> info = a->nfs->getInfo(QUrl(rootOfRaw() + "/x.mp3"));
    std::atomic<int> answered { 0 };
    std::thread first([&] { answered += info->waitForInfo(0) ? 1 : 0; });
    ASSERT_TRUE(waitWithEvents([&] { return requestsAtC().size() == 1; }));
    std::thread second([&] { answered += info->waitForInfo(0) ? 1 : 0; });
    networktest::runEventsFor(std::chrono::milliseconds(200));
    EXPECT_EQ(requestsAtC().size(), 1u) << "the second caller waits for the same answer";

    Message answer;
    answer.type = ulvoNfsMessages::eInfo;
    answer.objectId = info->id();
    answer.exists = true;
    answer.flags = 0x644;
    answer.size = 77;
    sendFromC(answer);
    first.join();
    second.join();
    EXPECT_EQ(answered.load(), 2);
    EXPECT_EQ(info->size(), 77);
    EXPECT_TRUE(info->isWritable());

    // Within the second of the answer: at once, without asking.
    EXPECT_TRUE(info->waitForInfo(0));
    networktest::runEventsFor(std::chrono::milliseconds(100));
    EXPECT_EQ(requestsAtC().size(), 1u);
}

} // namespace
