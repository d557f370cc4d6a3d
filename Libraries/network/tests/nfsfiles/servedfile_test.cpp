// Served files on real temporary files, opened by real peers over loopback:
// the info, the pages in order and paced by the connection, writes and their
// sync, truncation, locks, deletion, and requests no peer of this system
// sends (refused, the file left as it was); on a share without a size limit,
// writes past the served file cap or the volume's free space (refused whole,
// the writer told its pages back).
#include "nfswire/nfsloopback.h"

#include "network/nfs/ulvonfs.h"
#include "network/nfs/ulvonfslocalfile.h"
#include "network/nfs/ulvonfsrootdirectory.h"

#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"

#include <QFile>
#include <QStorageInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

using namespace nfstest;
using ulvoNfsMessages::eFileData;
using ulvoNfsMessages::eFileDataInvalid;
using ulvoNfsMessages::eFileInfo;
using ulvoNfsMessages::eObjectUnavailable;

QByteArray bytesOf(int size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7);
    return bytes;
}

class ServedFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir(folder.path()).mkpath(QStringLiteral("Stick"));
        content = bytesOf(10000, 'a');
        folder.write(QStringLiteral("Stick/a.wav"), content);
        root->mountDirectory(QUrl::fromLocalFile(folder.file(QStringLiteral("Stick"))), QStringLiteral("Stick"),
            ulvoNfsRootDirectory::kFat32FileSizeLimit);
        peer.nfs->startReceiving();
        other.nfs->startReceiving();
    }

    Message fileRequest(quint32 id, const char* path)
    {
        Message message = make(ulvoNfsMessages::eFileRequest, id);
        message.filePath = QString::fromUtf8(path);
        return message;
    }
    Message dataRequest(quint32 id, std::uint64_t first, std::uint64_t last)
    {
        Message message = make(ulvoNfsMessages::eFileDataRequest, id);
        message.requestedPages.addRange(first, last);
        return message;
    }
    Message write(quint32 id, qint64 offset, const QByteArray& data)
    {
        Message message = make(ulvoNfsMessages::eFileWriteRequest, id);
        message.dataOffset = offset;
        message.data = data;
        return message;
    }
    // The messages of `type` a peer received so far.
    static std::vector<Message> ofType(LoopbackPeer& who, ulvoNfsMessages::MessageType type)
    {
        std::vector<Message> found;
        for (const Message& message : who.received())
            if (message.type == type)
                found.push_back(message);
        return found;
    }
    QByteArray onDisk() const
    {
        QFile file(folder.file(QStringLiteral("Stick/a.wav")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    const testsupport::TempFolder folder;
    QByteArray content;
    LoopbackPeer peer;
    LoopbackPeer other { QUuid("{00000000-0000-4000-8000-0000000000c7}") };
    const ulvo::refptr<ulvoNfsRootDirectory> root { new ulvoNfsRootDirectory(nullptr, nullptr) };
};

TEST_F(ServedFileTest, TheSizeThenThePagesLowestFirst)
{
    EXPECT_TRUE(root->processRequest(fileRequest(3, "/Stick/a.wav"), peer.nfs.get()));
    ASSERT_TRUE(peer.waitForReceived(1));
    EXPECT_EQ(peer.received()[0].type, eFileInfo);
    EXPECT_EQ(peer.received()[0].fileSize, 10000);
    EXPECT_EQ(peer.received()[0].fileFlags, 1);

    // Asked in two overlapping requests, each page goes once, in order.
    root->processRequest(dataRequest(3, 1, 3), peer.nfs.get());
    root->processRequest(dataRequest(3, 0, 1), peer.nfs.get());
    ASSERT_TRUE(peer.waitForReceived(4));
    networktest::runEventsFor(std::chrono::milliseconds(100));
    const std::vector<Message> pages = ofType(peer, eFileData);
    ASSERT_EQ(pages.size(), 3u);
    const int sizes[] = { 4096, 4096, 1808 };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pages[i].dataOffset, i * 4096);
        EXPECT_EQ(pages[i].data, content.mid(i * 4096, sizes[i]));
    }

    // The page that starts at the end of a file of whole pages is empty.
    folder.write(QStringLiteral("Stick/b.wav"), bytesOf(8192, 'b'));
    root->processRequest(fileRequest(4, "/Stick/b.wav"), peer.nfs.get());
    root->processRequest(dataRequest(4, 2, 5), peer.nfs.get());
    ASSERT_TRUE(peer.waitForReceived(6));
    networktest::runEventsFor(std::chrono::milliseconds(100));
    const std::vector<Message> end = ofType(peer, eFileData);
    ASSERT_EQ(end.size(), 4u) << "nothing beyond the end";
    EXPECT_EQ(end[3].dataOffset, 8192);
    EXPECT_TRUE(end[3].data.isEmpty());
}

TEST_F(ServedFileTest, WhatIsNotAnExistingFileInTheShareIsNeitherOpenedNorCreated)
{
    ASSERT_EQ(mkfifo(QFile::encodeName(folder.file(QStringLiteral("Stick/pipe"))).constData(), 0600), 0);
    const char* paths[] = { "/Stick/missing.wav", "/Stick/pipe", "/Stick/../a.wav", "/Stick", "" };
    quint32 id = 10;
    for (const char* path : paths)
        EXPECT_FALSE(root->processRequest(fileRequest(id++, path), peer.nfs.get())) << path;
    // Right after the FIFO an info request is answered: nothing stalled.
    Message info = make(ulvoNfsMessages::eInfoRequest, 99);
    info.infoPath = QStringLiteral("/Stick/a.wav");
    root->processRequest(info, peer.nfs.get());
    ASSERT_TRUE(peer.waitForReceived(std::size(paths) + 1));
    for (std::size_t i = 0; i < std::size(paths); ++i) {
        EXPECT_EQ(peer.received()[i].type, eFileInfo) << paths[i];
        EXPECT_EQ(peer.received()[i].fileFlags, 0) << paths[i];
        EXPECT_EQ(peer.received()[i].fileSize, 0) << paths[i];
    }
    EXPECT_TRUE(peer.received().back().exists);
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Stick/missing.wav"))));
    EXPECT_EQ(root->servedFileCount(), 0);
}

TEST_F(ServedFileTest, RequestsNoPeerSendsAreRefusedAndTheFileKeepsItsSize)
{
    root->processRequest(fileRequest(5, "/Stick/a.wav"), peer.nfs.get());
    const testsupport::LogCapture log;
    root->processRequest(write(5, qint64(1) << 40, "far"), peer.nfs.get());
    root->processRequest(write(5, 4096, QByteArray(5000, 'x')), peer.nfs.get());
    root->processRequest(write(5, 100, "misaligned"), peer.nfs.get());
    root->processRequest(write(5, -4096, "negative"), peer.nfs.get());
    root->processRequest(make(ulvoNfsMessages::eFileSyncRequest, 5), peer.nfs.get());
    Message truncate = make(ulvoNfsMessages::eFileTruncateRequest, 5);
    truncate.truncateSize = ulvoNfsRootDirectory::kFat32FileSizeLimit + 1;
    root->processRequest(truncate, peer.nfs.get());
    truncate.truncateSize = -1;
    root->processRequest(truncate, peer.nfs.get());
    // Pages far beyond the end, and beyond any offset.
    Message huge = make(ulvoNfsMessages::eFileDataRequest, 5);
    huge.requestedPages.addRange(3, std::uint64_t(1) << 62);
    root->processRequest(huge, peer.nfs.get());
    EXPECT_EQ(log.count(QStringLiteral("Write request data offset was not aligned to block boundary")), 2);
    EXPECT_EQ(log.count(QStringLiteral("Refused a write of")), 2);
    ASSERT_TRUE(
        networktest::waitWithEvents([&] { return ofType(peer, ulvoNfsMessages::eFileTruncateResponse).size() == 2; }));
    for (const Message& answer : ofType(peer, ulvoNfsMessages::eFileTruncateResponse)) {
        EXPECT_FALSE(answer.truncateSuccess);
        EXPECT_EQ(answer.truncatedSize, 10000);
    }
    networktest::runEventsFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(ofType(peer, eFileData).empty()) << "nothing past the end of the file";
    EXPECT_EQ(onDisk(), content);
}

// A share without a size limit: a write the served file cap or the volume's
// free space refuses refuses its whole sync (a good page queued beside it
// too), the file keeps its size and content, and the writer hears its pages
// back with the file's size; a truncation past either is refused; a later
// good sync is applied.
TEST_F(ServedFileTest, OnAShareWithoutALimitTheCapAndTheFreeSpaceBoundTheFile)
{
    QDir(folder.path()).mkpath(QStringLiteral("Disk"));
    folder.write(QStringLiteral("Disk/a.db"), content);
    root->mountDirectory(QUrl::fromLocalFile(folder.file(QStringLiteral("Disk"))), QStringLiteral("Disk"),
        ulvoNfsRootDirectory::kNoFileSizeLimit);
    const auto onDiskNow = [&] {
        QFile file(folder.file(QStringLiteral("Disk/a.db")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    constexpr qint64 kPage = 4096;
    constexpr qint64 kFar = qint64(1) << 40;
    // Past what the volume has free (with room for what others free
    // meanwhile), yet within the cap where the volume allows it.
    const qint64 free = QStorageInfo(folder.path()).bytesAvailable();
    ASSERT_GT(free, 0);
    const qint64 pastFree = ((free + (qint64(8) << 30)) / kPage + 1) * kPage;
    const bool freeSpaceBinds = pastFree + kPage <= ulvoNfsLocalFileRemote::kServedFileSizeCap;

    struct Case {
        const char* what;
        std::vector<qint64> offsets; // one page each, in the order written
        const char* logged;
        bool checked;
    };
    const Case cases[] = {
        { "a page at 2^40, past the cap", { kFar }, "Refused a write of", true },
        { "a good page beside one past the cap", { 0, kFar }, "Refused a write of", true },
        { "a page past the volume's free space", { pastFree }, "more than the volume has free", freeSpaceBinds },
        { "a good page beside one past the free space", { 0, pastFree }, "more than the volume has free",
            freeSpaceBinds },
    };
    quint32 id = 20;
    for (const Case& row : cases) {
        if (!row.checked) {
            // The cap binds first on a volume with that much free.
            RecordProperty("not checked", row.what);
            continue;
        }
        SCOPED_TRACE(row.what);
        ++id;
        peer.clearReceived();
        root->processRequest(fileRequest(id, "/Disk/a.db"), peer.nfs.get());
        ASSERT_TRUE(peer.waitForReceived(1));
        const testsupport::LogCapture log;
        for (const qint64 offset : row.offsets)
            root->processRequest(write(id, offset, QByteArray(int(kPage), 'W')), peer.nfs.get());
        EXPECT_FALSE(root->processRequest(make(ulvoNfsMessages::eFileSyncRequest, id), peer.nfs.get()));
        EXPECT_TRUE(log.contains(QString::fromLatin1(row.logged)));
        EXPECT_EQ(onDiskNow(), content);
        ASSERT_TRUE(networktest::waitWithEvents([&] { return !ofType(peer, eFileDataInvalid).empty(); }));
        const Message notice = ofType(peer, eFileDataInvalid).front();
        EXPECT_EQ(notice.objectId, id);
        EXPECT_EQ(notice.newSize, content.size());
        std::vector<ulvoSparseBitArray::Range> pages;
        for (const qint64 offset : row.offsets)
            pages.push_back({ std::uint64_t(offset / kPage), std::uint64_t(offset / kPage) }); // inclusive
        EXPECT_EQ(notice.invalidPages.ranges(), pages);
        root->processRequest(make(ulvoNfsMessages::eFileRelease, id), peer.nfs.get());
    }

    // Truncations past either bound are refused in their answer.
    ++id;
    peer.clearReceived();
    root->processRequest(fileRequest(id, "/Disk/a.db"), peer.nfs.get());
    std::vector<qint64> sizes { kFar };
    if (freeSpaceBinds)
        sizes.push_back(pastFree);
    for (const qint64 size : sizes) {
        Message truncate = make(ulvoNfsMessages::eFileTruncateRequest, id);
        truncate.truncateSize = size;
        root->processRequest(truncate, peer.nfs.get());
    }
    ASSERT_TRUE(networktest::waitWithEvents(
        [&] { return ofType(peer, ulvoNfsMessages::eFileTruncateResponse).size() == sizes.size(); }));
    for (const Message& answer : ofType(peer, ulvoNfsMessages::eFileTruncateResponse)) {
        EXPECT_FALSE(answer.truncateSuccess);
        EXPECT_EQ(answer.truncatedSize, content.size());
    }
    EXPECT_EQ(onDiskNow(), content);

    // A refused sync leaves nothing queued: the next good one is applied.
    root->processRequest(write(id, 0, QByteArray(int(kPage), 'G')), peer.nfs.get());
    root->processRequest(write(id, kFar, QByteArray(int(kPage), 'W')), peer.nfs.get());
    EXPECT_FALSE(root->processRequest(make(ulvoNfsMessages::eFileSyncRequest, id), peer.nfs.get()));
    root->processRequest(write(id, kPage, QByteArray(int(kPage), 'G')), peer.nfs.get());
    EXPECT_TRUE(root->processRequest(make(ulvoNfsMessages::eFileSyncRequest, id), peer.nfs.get()));
    EXPECT_EQ(onDiskNow(), content.left(int(kPage)) + QByteArray(int(kPage), 'G') + content.mid(int(2 * kPage)));
}

TEST_F(ServedFileTest, AWriteGoesOutAtSyncAndTheOtherPeersHear)
{
    root->processRequest(fileRequest(1, "/Stick/a.wav"), peer.nfs.get());
    root->processRequest(fileRequest(2, "/Stick/a.wav"), other.nfs.get());
    EXPECT_EQ(root->servedFileCount(), 1) << "one served file, two uses";
    ASSERT_TRUE(peer.waitForReceived(1) && other.waitForReceived(1));
    const QByteArray page0(4096, 'P');
    const QByteArray page1(4096, 'Q');
    root->processRequest(write(1, 0, page0), peer.nfs.get());
    root->processRequest(write(1, 4096, page1), peer.nfs.get());
    EXPECT_EQ(onDisk(), content) << "writes wait for the sync";
    EXPECT_TRUE(root->processRequest(make(ulvoNfsMessages::eFileSyncRequest, 1), peer.nfs.get()));
    EXPECT_EQ(onDisk().left(8192), page0 + page1);
    ASSERT_TRUE(networktest::waitWithEvents([&] { return !ofType(other, eFileDataInvalid).empty(); }));
    const Message notice = ofType(other, eFileDataInvalid).front();
    EXPECT_EQ(notice.objectId, 2u);
    EXPECT_EQ(notice.invalidPages.ranges(), (std::vector<ulvoSparseBitArray::Range> { { 0, 1 } }));
    EXPECT_EQ(notice.newSize, 10000);
    networktest::runEventsFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(ofType(peer, eFileDataInvalid).empty()) << "the writer is not told of its own pages";

    // A truncation: every use hears, the truncating one first, then its answer.
    peer.clearReceived();
    Message truncate = make(ulvoNfsMessages::eFileTruncateRequest, 1);
    truncate.truncateSize = 5000;
    EXPECT_TRUE(root->processRequest(truncate, peer.nfs.get()));
    ASSERT_TRUE(peer.waitForReceived(2));
    EXPECT_EQ(peer.received()[0].type, eFileDataInvalid);
    EXPECT_EQ(peer.received()[0].invalidPages.ranges(), (std::vector<ulvoSparseBitArray::Range> { { 1, 2 } }));
    EXPECT_EQ(peer.received()[1].type, ulvoNfsMessages::eFileTruncateResponse);
    EXPECT_TRUE(peer.received()[1].truncateSuccess);
    EXPECT_EQ(peer.received()[1].truncatedSize, 5000);
    EXPECT_EQ(onDisk().size(), 5000);

    // A released use with unsynced writes leaves the file as it is.
    root->processRequest(write(1, 0, QByteArray(4096, 'Z')), peer.nfs.get());
    root->processRequest(make(ulvoNfsMessages::eFileRelease, 1), peer.nfs.get());
    EXPECT_EQ(onDisk().left(4096), page0);
    EXPECT_EQ(root->servedFileCount(), 1) << "the other peer still has it open";
}

TEST_F(ServedFileTest, LocksOfTwoPeersMeetAndADeleteIsLogged)
{
    root->processRequest(fileRequest(1, "/Stick/a.wav"), peer.nfs.get());
    root->processRequest(fileRequest(2, "/Stick/a.wav"), other.nfs.get());
    Message lock = make(ulvoNfsMessages::eFileLockRequest, 1);
    lock.lockLevel = 3;
    root->processRequest(lock, peer.nfs.get());
    lock.objectId = 2;
    lock.lockLevel = 1;
    root->processRequest(lock, other.nfs.get());
    ASSERT_TRUE(networktest::waitWithEvents([&] {
        return !ofType(peer, ulvoNfsMessages::eFileLockResponse).empty()
            && !ofType(other, ulvoNfsMessages::eFileLockResponse).empty();
    }));
    EXPECT_EQ(ofType(peer, ulvoNfsMessages::eFileLockResponse)[0].lockResult, ulvoFileLock::LockResult::SUCCESS);
    const Message busy = ofType(other, ulvoNfsMessages::eFileLockResponse)[0];
    EXPECT_EQ(busy.lockResult, ulvoFileLock::LockResult::BUSY);
    EXPECT_EQ(busy.lockLevel, 1);

    // While held exclusively elsewhere, pages are not read for the other peer.
    root->processRequest(dataRequest(2, 0, 0), other.nfs.get());
    networktest::runEventsFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(ofType(other, eFileData).empty());

    const testsupport::LogCapture log;
    root->processRequest(make(ulvoNfsMessages::eFileDeleteRequest, 1), peer.nfs.get());
    ASSERT_TRUE(
        networktest::waitWithEvents([&] { return !ofType(peer, ulvoNfsMessages::eFileDeleteResponse).empty(); }));
    EXPECT_TRUE(ofType(peer, ulvoNfsMessages::eFileDeleteResponse)[0].deleteSuccess);
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Stick/a.wav"))));
    EXPECT_TRUE(log.contains(QStringLiteral("Deleting served file")));
    EXPECT_TRUE(log.contains(exchangetest::kPeerUuid.toString(QUuid::WithoutBraces)));
}

TEST_F(ServedFileTest, APeerMayHoldOnlySoManyOpenFiles)
{
    const testsupport::LogCapture log;
    for (quint32 id = 1; id <= 300; ++id)
        root->processRequest(fileRequest(id, "/Stick/a.wav"), peer.nfs.get());
    EXPECT_EQ(log.count(QStringLiteral("open files already; refused more")), 1);
    ASSERT_TRUE(peer.waitForReceived(300));
    EXPECT_EQ(ofType(peer, eObjectUnavailable).size(), 300u - ulvoNfsRootDirectory::kMaxOpenFilesPerPeer);
    EXPECT_EQ(ofType(peer, eFileInfo).size(), std::size_t(ulvoNfsRootDirectory::kMaxOpenFilesPerPeer));
}

} // namespace
