// Peers' files through the page cache, between whole instances in a private
// network of the test's own: A and C read and write what B shares; D (the
// bare exchange R) offers "FileTransfer" without a file service and answers
// what the test makes it answer (or nothing).
#include "nfspeersupport.h"

#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <thread>

namespace
{

using exchangetest::ExchangePeer;
using networktest::waitWithEvents;
using ulvoNfsMessages::Message;

using nfstest::Instance;
using nfstest::kFileTransfer;
using nfstest::knows;
using nfstest::noise;

// The whole file, read on a thread of its own (as a user of the file reads).
QByteArray readAll(const ulvo::refptr<ulvoNfsFile>& file)
{
    QByteArray all;
    std::thread reader([&] {
        QByteArray chunk(65536, Qt::Uninitialized);
        for (std::uint64_t offset = 0;;) {
            const std::int64_t got = file->read(offset, chunk.data(), chunk.size());
            if (got <= 0)
                return;
            all.append(chunk.constData(), int(got));
            offset += std::uint64_t(got);
        }
    });
    reader.join();
    return all;
}

class RemoteFileTest : public nfstest::InstancesTest
{
protected:
    unsigned long long pageCacheSize() const override { return 64 * 1024 * 1024; }

    void SetUp() override
    {
        InstancesTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        c = std::make_unique<Instance>(pageCacheSize());
        ASSERT_TRUE(waitWithEvents([&] { return knows(*c->nfs, b->exchange.uuid()); }, std::chrono::seconds(20)));
        QDir(shared.path()).mkpath(QStringLiteral("Stick"));
        shareOnB(shared.file(QStringLiteral("Stick")), QStringLiteral("Stick"));
        if (HasFatalFailure())
            return;
    }
    void TearDown() override
    {
        c.reset();
        InstancesTest::TearDown();
    }

    // The next request A sent D (within `limit`).
    std::optional<Message> nextAtD(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::optional<Message> found;
        waitWithEvents(
            [&] {
                const ulvo::refptr<ulvoNetworkExchange::Service> service = rawService();
                while (!found && service && service->packetsAvailable())
                    for (Message& message : ulvoNfsMessages::decodeMessages(service->readPacket()))
                        if (message.type != ulvoNfsMessages::eDeviceInfo && !found)
                            found = message;
                return found.has_value();
            },
            limit);
        return found;
    }
    void sendFromD(const Message& message) { rawService()->writePacket(ulvoNfsMessages::encodeMessage(message)); }

    ulvo::refptr<ulvoNfsFile> open(Instance& who, const QString& name)
    {
        const ulvo::refptr<ulvoNfsFile> file = who.nfs->getFile(QUrl(b->root() + "/Stick/" + name));
        EXPECT_TRUE(file);
        EXPECT_EQ(file ? file->waitForOpen(10000) : ulvoNfsFile::Closed, ulvoNfsFile::Open);
        return file;
    }

    std::unique_ptr<Instance> c;
    testsupport::TempFolder shared;
};

TEST_F(RemoteFileTest, AReadEqualsTheFileAndAWarmCacheAsksNothing)
{
    const QByteArray content = noise(3 * 1024 * 1024 + 123, 7);
    shared.write(QStringLiteral("Stick/track.wav"), content);
    const ulvo::refptr<ulvoNfsFile> file = open(*a, "track.wav");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->sizeInBytes(), std::uint64_t(content.size()));
    EXPECT_EQ(readAll(file), content);
    const std::uint64_t requests = file->dataRequestsSent();
    const std::uint64_t pages = file->pagesRequested();
    EXPECT_EQ(pages, std::uint64_t((content.size() + 4095) / 4096)) << "each page asked for once";
    EXPECT_LT(requests * 8, pages) << "requests of many pages";
    EXPECT_EQ(readAll(file), content);
    EXPECT_EQ(file->dataRequestsSent(), requests) << "the second read is served by the cache";
    EXPECT_EQ(file->pagesRequested(), pages);

    // Reads at the edges.
    char ten[10] = {};
    EXPECT_EQ(file->read(4090, ten, 10), 10);
    EXPECT_EQ(QByteArray(ten, 10), content.mid(4090, 10));
    EXPECT_EQ(file->read(std::uint64_t(content.size()) - 3, ten, 10), 3);
    EXPECT_EQ(file->read(std::uint64_t(content.size()), ten, 10), 0);
    EXPECT_EQ(a->nfs->getFile(QUrl(b->root() + "/Stick/track.wav")), file) << "one object per URL";
    EXPECT_TRUE(a->nfs->hasActiveFiles());
}

TEST_F(RemoteFileTest, AWritesAndSyncsBsFileChangesCHearsAndReadsTheNewBytes)
{
    const QByteArray content = noise(5 * 4096, 3);
    shared.write(QStringLiteral("Stick/set.db"), content);
    const ulvo::refptr<ulvoNfsFile> atA = open(*a, "set.db");
    const ulvo::refptr<ulvoNfsFile> atC = open(*c, "set.db");
    ASSERT_TRUE(atA && atC);
    EXPECT_EQ(readAll(atC), content);
    std::atomic<int> changesAtA { 0 };
    std::atomic<int> changesAtC { 0 };
    nfstest::connectOnServiceThread(*a->nfs, &ulvoNfs::fileChanged, [&] { ++changesAtA; });
    nfstest::connectOnServiceThread(*c->nfs, &ulvoNfs::fileChanged, [&] { ++changesAtC; });

    const QByteArray pages = noise(2 * 4096, 99);
    std::int64_t written = 0;
    int synced = -1;
    std::thread writer([&] {
        written = atA->write(0, pages.constData(), pages.size());
        synced = atA->sync();
    });
    writer.join();
    EXPECT_EQ(written, pages.size());
    EXPECT_EQ(synced, 0);
    const QByteArray expected = pages + content.mid(2 * 4096);
    ASSERT_TRUE(waitWithEvents([&] {
        QFile file(shared.file(QStringLiteral("Stick/set.db")));
        return file.open(QIODevice::ReadOnly) && file.readAll() == expected;
    }));
    ASSERT_TRUE(waitWithEvents([&] { return changesAtC.load() > 0; }));
    EXPECT_EQ(readAll(atC), expected) << "C reads the new bytes";
    networktest::runEventsFor(std::chrono::milliseconds(200));
    EXPECT_EQ(changesAtA.load(), 0) << "A is not told of its own pages";
}

// A write B must refuse fails for A: at once when no peer could take its
// offset, else at the sync, which B refuses whole (a good write beside it
// too); the file on B and A's re-read keep the old bytes, and the next
// write of the same open file and its sync land.
TEST_F(RemoteFileTest, ARefusedWriteFailsItsSyncAndTheNextWriteLands)
{
    const QByteArray content = noise(3 * 4096 + 17, 11);
    shared.write(QStringLiteral("Stick/refused.db"), content);
    const auto onB = [&] {
        QFile file(shared.file(QStringLiteral("Stick/refused.db")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    struct Case {
        const char* what;
        std::uint64_t offset;
        bool refusedAtOnce; // no peer takes the offset: write() fails
        bool goodBeside; // a good write queued beside it, lost with the sync
    };
    const Case cases[] = {
        { "8 bytes at 1 TiB, past the served cap", std::uint64_t(1) << 40, false, false },
        { "8 bytes at 1 TiB beside a good page", std::uint64_t(1) << 40, false, true },
        { "8 bytes at 2^63 - 8, the last offset there is", (std::uint64_t(1) << 63) - 8, false, true },
        { "8 bytes at 2^63", std::uint64_t(1) << 63, true, true },
        { "8 bytes at 2^64 - 1", ~std::uint64_t(0), true, false },
    };
    const ulvo::refptr<ulvoNfsFile> file = open(*a, "refused.db");
    ASSERT_TRUE(file);
    QByteArray expected = content;
    int round = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        const QByteArray good = noise(100, 50 + ++round);
        std::int64_t refusedWrite = 0;
        std::int64_t goodWrite = 0;
        int firstSync = 0;
        std::int64_t nextWrite = 0;
        int nextSync = -1;
        QByteArray onBAfterFirst;
        QByteArray reread;
        QByteArray afterNext;
        std::thread writer([&] {
            refusedWrite = file->write(row.offset, "refused!", 8);
            if (row.goodBeside)
                goodWrite = file->write(4096, good.constData(), good.size());
            firstSync = file->sync();
            // Once a sync returned, B has applied or refused it.
            onBAfterFirst = onB();
            reread = readAll(file);
            nextWrite = file->write(0, good.constData(), good.size());
            nextSync = file->sync();
            afterNext = readAll(file);
        });
        writer.join();
        EXPECT_EQ(refusedWrite, row.refusedAtOnce ? -1 : 8);
        if (row.goodBeside) {
            EXPECT_EQ(goodWrite, good.size());
        }
        if (row.refusedAtOnce && row.goodBeside) {
            // Only the good write went to the sync.
            EXPECT_EQ(firstSync, 0);
            expected.replace(4096, good.size(), good);
        } else if (row.refusedAtOnce) {
            EXPECT_EQ(firstSync, 0) << "a sync of nothing";
        } else {
            EXPECT_EQ(firstSync, -1) << "the refusal reaches the sync";
        }
        EXPECT_EQ(onBAfterFirst, expected);
        EXPECT_EQ(reread, expected) << "A's copy is the file's again";
        EXPECT_EQ(file->sizeInBytes(), std::uint64_t(expected.size()));

        EXPECT_EQ(nextWrite, good.size());
        EXPECT_EQ(nextSync, 0) << "the next write of the same open file lands";
        expected.replace(0, good.size(), good);
        EXPECT_EQ(onB(), expected);
        EXPECT_EQ(afterNext, expected);
    }
}

// D speaks only what every peer has always spoken: it answers the open and
// the info request behind the sync, nothing else. A's sync asks nothing
// newer of it and succeeds; a refusal notice of the sync's page before the
// info answer fails it and gives the file's size back.
TEST_F(RemoteFileTest, AWriterWhosePeerAnswersOnlyTheOldMessagesSyncs)
{
    const ulvo::refptr<ulvoNfsFile> file = a->nfs->getFile(QUrl(rootOfRaw() + "/Stick/old.db"));
    ASSERT_TRUE(file);
    std::thread opener([&] { (void)file->waitForOpen(0); });
    const std::optional<Message> request = nextAtD();
    ASSERT_TRUE(request);
    ASSERT_EQ(request->type, ulvoNfsMessages::eFileRequest);
    Message opened;
    opened.type = ulvoNfsMessages::eFileInfo;
    opened.objectId = request->objectId;
    opened.fileSize = 0;
    opened.fileFlags = 1;
    sendFromD(opened);
    opener.join();
    ASSERT_EQ(file->status(), ulvoNfsFile::Open);

    for (const bool refuse : { false, true }) {
        SCOPED_TRACE(refuse ? "D refuses the page" : "D takes the page");
        std::int64_t written = 0;
        std::atomic<int> synced { 99 };
        std::thread writer([&] {
            written = file->write(0, "fresh", 5);
            synced = file->sync();
        });
        // What D hears: the page, the sync and the info request, in order.
        const std::optional<Message> page = nextAtD();
        const std::optional<Message> sync = nextAtD();
        const std::optional<Message> info = nextAtD();
        const bool heard = page && sync && info;
        if (heard) {
            EXPECT_EQ(page->type, ulvoNfsMessages::eFileWriteRequest);
            EXPECT_EQ(page->data, QByteArray("fresh"));
            EXPECT_EQ(sync->type, ulvoNfsMessages::eFileSyncRequest);
            EXPECT_EQ(info->type, ulvoNfsMessages::eInfoRequest);
            EXPECT_EQ(info->infoPath, QStringLiteral("/Stick/old.db"));
            if (refuse) {
                Message notice;
                notice.type = ulvoNfsMessages::eFileDataInvalid;
                notice.objectId = request->objectId;
                notice.invalidPages.add(0);
                notice.newSize = 0;
                sendFromD(notice);
            }
            Message answer;
            answer.type = ulvoNfsMessages::eInfo;
            answer.objectId = info->objectId;
            answer.exists = true;
            answer.size = refuse ? 0 : 5;
            sendFromD(answer);
        }
        writer.join();
        ASSERT_TRUE(heard);
        EXPECT_EQ(written, 5);
        EXPECT_EQ(synced.load(), refuse ? -1 : 0);
        EXPECT_EQ(file->sizeInBytes(), refuse ? 0u : 5u);
    }
}

TEST_F(RemoteFileTest, AReusedPageNeverShowsTheBytesOfAnotherFile)
{
    shared.write(QStringLiteral("Stick/loud.wav"), QByteArray(64 * 4096, '\xAA'));
    shared.write(QStringLiteral("Stick/short.txt"), QByteArray(100, 's'));
    {
        const ulvo::refptr<ulvoNfsFile> loud = open(*a, "loud.wav");
        ASSERT_TRUE(loud);
        EXPECT_EQ(readAll(loud).count('\xAA'), 64 * 4096);
    } // its pages go back to the cache with their bytes
    const ulvo::refptr<ulvoNfsFile> file = open(*a, "short.txt");
    ASSERT_TRUE(file);
    std::thread writer([&] {
        EXPECT_EQ(file->write(5000, "x", 1), 1);
        EXPECT_EQ(file->sync(), 0);
    });
    writer.join();
    QByteArray onDisk;
    ASSERT_TRUE(waitWithEvents([&] {
        QFile disk(shared.file(QStringLiteral("Stick/short.txt")));
        onDisk = disk.open(QIODevice::ReadOnly) ? disk.readAll() : QByteArray();
        return onDisk.size() == 5001;
    }));
    EXPECT_EQ(onDisk.count('\xAA'), 0);
    EXPECT_EQ(onDisk.mid(100, 4900), QByteArray(4900, '\0'));
    EXPECT_EQ(readAll(file).count('\xAA'), 0);
}

TEST_F(RemoteFileTest, LocksAndASilentPeer)
{
    const ulvo::refptr<ulvoNfsFile> file = a->nfs->getFile(QUrl(rootOfRaw() + "/Stick/x.wav"));
    ASSERT_TRUE(file);
    std::atomic<int> status { 99 };
    std::thread opener([&] { status = file->waitForOpen(0); });
    const std::optional<Message> request = nextAtD();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->type, ulvoNfsMessages::eFileRequest);
    EXPECT_EQ(request->filePath, QStringLiteral("/Stick/x.wav"));
    Message info;
    info.type = ulvoNfsMessages::eFileInfo;
    info.objectId = request->objectId;
    info.fileSize = std::int64_t(1) << 62; // a size no file has
    info.fileFlags = 1;
    sendFromD(info);
    opener.join();
    EXPECT_EQ(status.load(), int(ulvoNfsFile::Open));

    // D answers no lock request: NONE succeeds, SHARED is busy, after three attempts.
    const testsupport::LogCapture log;
    QElapsedTimer clock;
    clock.start();
    ulvoFileLock::LockResult none = ulvoFileLock::LockResult::FAILED;
    ulvoFileLock::LockResult shared = ulvoFileLock::LockResult::FAILED;
    std::thread locker([&] {
        none = file->lock(ulvoFileLock::Level::NONE);
        shared = file->lock(ulvoFileLock::Level::SHARED);
    });
    locker.join();
    EXPECT_EQ(none, ulvoFileLock::LockResult::SUCCESS);
    EXPECT_EQ(shared, ulvoFileLock::LockResult::BUSY);
    EXPECT_GE(clock.elapsed(), 5900);
    EXPECT_EQ(log.count(QStringLiteral("lock failed")), 2);

    // Releasing a file of 2^62 bytes clears only what it cached: at once.
    clock.restart();
    const ulvo::weakptr<ulvoNfsFile> gone(file.get());
    const_cast<ulvo::refptr<ulvoNfsFile>&>(file).reset();
    a->nfs->clearReleasedObjects();
    EXPECT_LT(clock.elapsed(), 1000);
}

TEST_F(RemoteFileTest, AKeptAliveFileStaysReadableWhenItsPeerGoes)
{
    const QByteArray content = noise(20000, 11);
    shared.write(QStringLiteral("Stick/kept.wav"), content);
    const ulvo::refptr<ulvoNfsFile> file = a->nfs->getFile(QUrl(b->root() + "/Stick/kept.wav"), true);
    ASSERT_TRUE(file && file->waitForOpen(10000) == ulvoNfsFile::Open);
    EXPECT_EQ(readAll(file), content);
    b.reset();
    // Once the service has let the peer go.
    ASSERT_TRUE(waitWithEvents([&] { return file->status() == ulvoNfsFile::KeepAlive; }, std::chrono::seconds(20)));
    EXPECT_TRUE(file->isUnavailable());
    EXPECT_TRUE(file->isOpen());
    EXPECT_EQ(readAll(file), content);
    EXPECT_EQ(file->write(0, "x", 1), -1);
    EXPECT_EQ(file->lock(ulvoFileLock::Level::SHARED), ulvoFileLock::LockResult::SUCCESS);
    EXPECT_EQ(file->lock(ulvoFileLock::Level::EXCLUSIVE), ulvoFileLock::LockResult::FAILED);
}

TEST_F(RemoteFileTest, TruncateAndDeleteAtThePeer)
{
    shared.write(QStringLiteral("Stick/cut.wav"), noise(10000, 5));
    const ulvo::refptr<ulvoNfsFile> file = open(*a, "cut.wav");
    ASSERT_TRUE(file);
    bool truncated = false;
    bool deleted = false;
    std::thread worker([&] {
        truncated = file->truncate(5000);
        deleted = file->deleteFile();
    });
    worker.join();
    EXPECT_TRUE(truncated);
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(QFileInfo::exists(shared.file(QStringLiteral("Stick/cut.wav"))));
    EXPECT_EQ(file->status(), ulvoNfsFile::Closed);
    EXPECT_TRUE(file->isUnavailable());
    EXPECT_NE(a->nfs->getFile(QUrl(b->root() + "/Stick/cut.wav")), file) << "a new object";
}

} // namespace
