// The root directory on real temporary folders, asked by a real peer over
// loopback: mounts, where a peer's path leads (and where it may not), the
// answers to the root and to folders, routing by (object id, peer), the
// per-peer cap and the unmount of one share beside another.
#include "nfswire/nfsloopback.h"

#include "network/nfs/ulvonfs.h"
#include "network/nfs/ulvonfsrootdirectory.h"

#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

using namespace nfstest;
using Kind = ulvoNfsRootDirectory::Resolved::Kind;
using ulvoNfsMessages::eDirectoryContents;
using ulvoNfsMessages::eDirectoryInfo;
using ulvoNfsMessages::eInfo;
using ulvoNfsMessages::eObjectUnavailable;

class RootDirectoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir base(folder.path());
        base.mkpath(QStringLiteral("Stick/Music"));
        base.mkpath(QStringLiteral("Stick2"));
        base.mkpath(QStringLiteral("outside"));
        folder.write(QStringLiteral("Stick/Music/a.mp3"), "mp3");
        folder.write(QStringLiteral("Stick2/b.mp3"), "b");
        folder.write(QStringLiteral("outside/secret.txt"), "secret");
        ASSERT_TRUE(QFile::link(folder.file(QStringLiteral("outside")), folder.file(QStringLiteral("Stick/link"))));
        ASSERT_TRUE(QFile::link(QStringLiteral("/etc"), folder.file(QStringLiteral("Stick/etc"))));
        ASSERT_TRUE(
            QFile::link(folder.file(QStringLiteral("Stick/Music")), folder.file(QStringLiteral("Stick/inner"))));
        ASSERT_EQ(mkfifo(QFile::encodeName(folder.file(QStringLiteral("Stick/pipe"))).constData(), 0600), 0);
        root->mountDirectory(QUrl::fromLocalFile(folder.file(QStringLiteral("Stick"))), QStringLiteral("Stick"),
            ulvoNfsRootDirectory::kNoFileSizeLimit);
        root->mountDirectory(QUrl::fromLocalFile(folder.file(QStringLiteral("Stick2"))), QStringLiteral("Stick2"),
            ulvoNfsRootDirectory::kFat32FileSizeLimit);
    }

    QString canonical(const char* name) const
    {
        return QFileInfo(folder.file(QString::fromLatin1(name))).canonicalFilePath();
    }

    Message request(ulvoNfsMessages::MessageType type, quint32 id, const char* path)
    {
        Message message = make(type, id);
        message.infoPath = QString::fromUtf8(path);
        message.directoryPath = QString::fromUtf8(path);
        message.filePath = QString::fromUtf8(path);
        return message;
    }

    const testsupport::TempFolder folder;
    LoopbackPeer peer;
    const ulvo::refptr<ulvoNfsRootDirectory> root { new ulvoNfsRootDirectory(nullptr, nullptr) };
};

TEST_F(RootDirectoryTest, PathsLeadIntoTheirShareAndNoFurther)
{
    struct Row {
        const char* path;
        Kind kind;
        const char* local;
    };
    const Row rows[] = {
        { "", Kind::Root, "" },
        { "/", Kind::Root, "" },
        { "/Stick", Kind::Folder, "Stick" },
        { "/Stick/", Kind::Folder, "Stick" },
        { "/Stick/Music/a.mp3", Kind::File, "Stick/Music/a.mp3" },
        { "/Stick/inner/a.mp3", Kind::File, "Stick/Music/a.mp3" }, // a link inside the share
        { "/Stick2/b.mp3", Kind::File, "Stick2/b.mp3" },
        { "/stick/Music", Kind::Refused, "" },
        { "/Stick/../Stick2/b.mp3", Kind::Refused, "" },
        { "/Stick/../../etc/passwd", Kind::Refused, "" },
        { "/Stick/./Music", Kind::Refused, "" },
        { "/Stick/link/secret.txt", Kind::Refused, "" }, // a link out of the share
        { "/Stick/etc/passwd", Kind::Refused, "" },
        { "/Stick/etc", Kind::Refused, "" },
        { "/Stick/pipe", Kind::Refused, "" }, // neither file nor folder
        { "/Stick//Music", Kind::Refused, "" },
        { "/Stick/Music\\a.mp3", Kind::Refused, "" },
        { "/Stick/missing.mp3", Kind::Refused, "" },
        { "Stick/Music", Kind::Refused, "" },
        { "/Nothing", Kind::Refused, "" },
    };
    for (const Row& row : rows) {
        const ulvoNfsRootDirectory::Resolved resolved = root->resolve(QString::fromUtf8(row.path));
        EXPECT_EQ(resolved.kind, row.kind) << row.path;
        if (*row.local) {
            EXPECT_EQ(resolved.localPath, canonical(row.local)) << row.path;
        }
    }
    EXPECT_EQ(root->resolve(QStringLiteral("/Stick/a") + QChar(0) + QStringLiteral("b")).kind, Kind::Refused);
    EXPECT_EQ(root->resolve(QStringLiteral("/Stick2/b.mp3")).fileSizeLimit, ulvoNfsRootDirectory::kFat32FileSizeLimit);
}

TEST_F(RootDirectoryTest, ASecondMountOfANameIsRefused)
{
    const testsupport::LogCapture log;
    root->mountDirectory(QUrl::fromLocalFile(folder.file(QStringLiteral("outside"))), QStringLiteral("Stick"), 1);
    root->mountDirectory(QUrl::fromLocalFile(folder.file(QStringLiteral("Stick"))), QStringLiteral("Other"), 1);
    EXPECT_EQ(log.count(QStringLiteral("ulvo.network.directory.root: Tried adding already existing directory!")), 2);
    EXPECT_EQ(root->entryList(QDir::AllDirs), QStringList({ "Stick", "Stick2" }));
    EXPECT_TRUE(root->entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(root->isDirectoryMounted(QUrl::fromLocalFile(folder.file(QStringLiteral("Stick")))));
}

TEST_F(RootDirectoryTest, TheRootAnswersForItself)
{
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    root->processRequest(request(ulvoNfsMessages::eInfoRequest, 4, ""), peer.nfs.get());
    EXPECT_TRUE(root->processRequest(request(ulvoNfsMessages::eDirectoryRequest, 5, ""), peer.nfs.get()));
    ASSERT_TRUE(peer.waitForReceived(3));
    const Message& info = peer.received()[0];
    EXPECT_EQ(info.type, eInfo);
    EXPECT_TRUE(info.exists && info.isDir);
    EXPECT_EQ(info.flags, 0xFFFFF);
    EXPECT_EQ(info.size, -1);
    EXPECT_GE(info.mtime, before);
    EXPECT_EQ(info.ctime, info.atime);
    // The share names first, then the directory's info.
    EXPECT_EQ(peer.received()[1].type, eDirectoryContents);
    EXPECT_EQ(peer.received()[1].entries, QStringList({ "Stick", "Stick2" }));
    EXPECT_TRUE(peer.received()[1].isFirst && peer.received()[1].isLast && peer.received()[1].containsDirectories);
    EXPECT_EQ(peer.received()[2].type, eDirectoryInfo);
    EXPECT_TRUE(peer.received()[2].directoryExists);
    EXPECT_EQ(peer.received()[2].flags, 0);
    EXPECT_EQ(peer.received()[2].fileSizeLimit, ulvoNfsRootDirectory::kNoFileSizeLimit);

    // A new share goes to every peer listening to the root.
    peer.clearReceived();
    root->mountDirectory(QUrl::fromLocalFile(folder.file(QStringLiteral("outside"))), QStringLiteral("More"), 1);
    ASSERT_TRUE(peer.waitForReceived(1));
    EXPECT_EQ(peer.received()[0].entries, QStringList({ "Stick", "Stick2", "More" }));
    EXPECT_EQ(peer.received()[0].objectId, 5u);
}

TEST_F(RootDirectoryTest, FoldersAnswerWithTheirPermissionsAndTheVolumesLimit)
{
    EXPECT_TRUE(root->processRequest(request(ulvoNfsMessages::eDirectoryRequest, 1, "/Stick2"), peer.nfs.get()));
    EXPECT_TRUE(root->processRequest(request(ulvoNfsMessages::eDirectoryRequest, 2, "/Stick/Music"), peer.nfs.get()));
    ASSERT_TRUE(peer.waitForReceived(2));
    EXPECT_EQ(peer.received()[0].fileSizeLimit, 4294967295LL);
    EXPECT_EQ(peer.received()[0].flags, qint32(QFileInfo(folder.file(QStringLiteral("Stick2"))).permissions()));
    EXPECT_NE(peer.received()[0].flags & 0x200, 0) << "writable by its owner";
    EXPECT_EQ(peer.received()[1].fileSizeLimit, ulvoNfsRootDirectory::kNoFileSizeLimit);
    EXPECT_EQ(root->servedFolderCount(), 2);
    bool more = false;
    root->processDirectories(more);
    ASSERT_TRUE(peer.waitForReceived(4));
    // One piece of each folder, in no particular order.
    QStringList pieces { peer.received()[2].entries.join(','), peer.received()[3].entries.join(',') };
    pieces.sort();
    EXPECT_EQ(pieces, QStringList({ "a.mp3", "b.mp3" }));
}

TEST_F(RootDirectoryTest, ARefusedPathAnswersExactlyAsAMissingOne)
{
    const char* refused[]
        = { "/Stick/../../etc/passwd", "/Stick/link/secret.txt", "/Stick/etc/passwd", "/Stick/pipe", "/Nothing/x" };
    root->processRequest(request(ulvoNfsMessages::eInfoRequest, 1, "/Stick/missing.mp3"), peer.nfs.get());
    root->processRequest(request(ulvoNfsMessages::eDirectoryRequest, 2, "/Stick/missing"), peer.nfs.get());
    for (const char* path : refused) {
        root->processRequest(request(ulvoNfsMessages::eInfoRequest, 1, path), peer.nfs.get());
        root->processRequest(request(ulvoNfsMessages::eDirectoryRequest, 2, path), peer.nfs.get());
    }
    ASSERT_TRUE(peer.waitForReceived(2 + 2 * std::size(refused)));
    const QByteArray missingInfo = ulvoNfsMessages::encodeMessage(peer.received()[0]);
    const QByteArray missingFolder = ulvoNfsMessages::encodeMessage(peer.received()[1]);
    EXPECT_FALSE(peer.received()[0].exists);
    EXPECT_FALSE(peer.received()[1].directoryExists);
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        EXPECT_EQ(ulvoNfsMessages::encodeMessage(peer.received()[2 + 2 * i]), missingInfo) << refused[i];
        EXPECT_EQ(ulvoNfsMessages::encodeMessage(peer.received()[3 + 2 * i]), missingFolder) << refused[i];
    }
    EXPECT_EQ(root->servedFolderCount(), 0);
}

TEST_F(RootDirectoryTest, RequestsForUnknownIdsAreAnsweredUnavailableAndLoggedSparingly)
{
    const testsupport::LogCapture log;
    for (quint32 id = 1; id <= 10; ++id)
        root->processRequest(make(ulvoNfsMessages::eFileDataRequest, id), peer.nfs.get());
    ASSERT_TRUE(peer.waitForReceived(10));
    for (quint32 id = 1; id <= 10; ++id) {
        EXPECT_EQ(peer.received()[id - 1].type, eObjectUnavailable);
        EXPECT_EQ(peer.received()[id - 1].objectId, id);
    }
    EXPECT_EQ(log.count(QStringLiteral("Received request for unavailable object from host:")), 1);
}

TEST_F(RootDirectoryTest, AFileOutsideTheShareFailsToOpen)
{
    EXPECT_FALSE(
        root->processRequest(request(ulvoNfsMessages::eFileRequest, 3, "/Stick/link/secret.txt"), peer.nfs.get()));
    ASSERT_TRUE(peer.waitForReceived(1));
    EXPECT_EQ(peer.received()[0].type, ulvoNfsMessages::eFileInfo);
    EXPECT_EQ(peer.received()[0].fileFlags, 0);
    EXPECT_EQ(peer.received()[0].fileSize, 0);
    EXPECT_EQ(root->servedFileCount(), 0);
}

TEST_F(RootDirectoryTest, RoutingByIdAndPeerAndTheUnmountOfOneShareBesideAnother)
{
    LoopbackPeer other(QUuid("{00000000-0000-4000-8000-0000000000c1}"));
    root->processRequest(request(ulvoNfsMessages::eDirectoryRequest, 1, "/Stick/Music"), peer.nfs.get());
    root->processRequest(request(ulvoNfsMessages::eDirectoryRequest, 2, "/Stick2"), peer.nfs.get());
    ASSERT_TRUE(peer.waitForReceived(2));
    peer.clearReceived();

    // The other peer's id 1 is not the first peer's.
    root->processRequest(make(ulvoNfsMessages::eDirectoryRelease, 1), other.nfs.get());
    ASSERT_TRUE(other.waitForReceived(1));
    EXPECT_EQ(other.received()[0].type, eObjectUnavailable);
    EXPECT_EQ(root->servedFolderCount(), 2);

    // "Stick" goes, "Stick2" stays: prefixes end at a separator.
    root->unmountDirectory(QUrl::fromLocalFile(folder.file(QStringLiteral("Stick"))));
    EXPECT_EQ(root->servedFolderCount(), 1);
    ASSERT_TRUE(peer.waitForReceived(1));
    EXPECT_EQ(peer.received()[0].type, eObjectUnavailable);
    EXPECT_EQ(peer.received()[0].objectId, 1u);
    peer.clearReceived();
    root->processRequest(make(ulvoNfsMessages::eDirectoryRelease, 1), peer.nfs.get());
    ASSERT_TRUE(peer.waitForReceived(1));
    EXPECT_EQ(peer.received()[0].type, eObjectUnavailable) << "its id is gone with it";
    EXPECT_EQ(root->entryList(QDir::AllDirs), QStringList { "Stick2" });

    // The release of the last listener lets the folder go.
    root->processRequest(make(ulvoNfsMessages::eDirectoryRelease, 2), peer.nfs.get());
    EXPECT_EQ(root->servedFolderCount(), 0);
}

TEST_F(RootDirectoryTest, APeerLeavingTakesWhatIsServedToIt)
{
    LoopbackPeer other(QUuid("{00000000-0000-4000-8000-0000000000c2}"));
    root->processRequest(request(ulvoNfsMessages::eDirectoryRequest, 1, "/Stick/Music"), peer.nfs.get());
    root->processRequest(request(ulvoNfsMessages::eDirectoryRequest, 1, "/Stick/Music"), other.nfs.get());
    root->processRequest(request(ulvoNfsMessages::eDirectoryRequest, 2, "/Stick2"), peer.nfs.get());
    EXPECT_EQ(root->servedFolderCount(), 2);
    root->removeHost(peer.nfs);
    EXPECT_EQ(root->servedFolderCount(), 1) << "the folder the other peer lists stays";
    root->removeHost(other.nfs);
    EXPECT_EQ(root->servedFolderCount(), 0);
}

TEST_F(RootDirectoryTest, APeerMayHoldOnlySoManyFolders)
{
    QDir many(folder.file(QStringLiteral("Stick")));
    for (int i = 0; i <= ulvoNfsRootDirectory::kMaxServedFoldersPerPeer + 1; ++i)
        many.mkdir(QStringLiteral("f%1").arg(i));
    const testsupport::LogCapture log;
    for (int i = 0; i <= ulvoNfsRootDirectory::kMaxServedFoldersPerPeer + 1; ++i) {
        const QByteArray path = "/Stick/f" + QByteArray::number(i);
        root->processRequest(
            request(ulvoNfsMessages::eDirectoryRequest, quint32(i + 1), path.constData()), peer.nfs.get());
    }
    EXPECT_EQ(root->servedFolderCount(), ulvoNfsRootDirectory::kMaxServedFoldersPerPeer);
    EXPECT_EQ(log.count(QStringLiteral("folders already; refused more")), 1);
    ASSERT_TRUE(peer.waitForReceived(std::size_t(ulvoNfsRootDirectory::kMaxServedFoldersPerPeer + 2)));
    int unavailable = 0;
    for (const Message& message : peer.received())
        unavailable += message.type == eObjectUnavailable ? 1 : 0;
    EXPECT_EQ(unavailable, 2);
}

} // namespace
