#include "network/nfs/ulvonfs.h"

#include <gtest/gtest.h>

namespace
{

TEST(NetworkFileService, NetworkPathsBeginWithEitherPrefix)
{
    EXPECT_TRUE(ulvoNfs::isNetworkPath(QStringLiteral("net://peer/share/a.mp3")));
    EXPECT_TRUE(ulvoNfs::isNetworkPath(QStringLiteral("/net:/peer/share/a.mp3")));
    EXPECT_FALSE(ulvoNfs::isNetworkPath(QStringLiteral("/media/user/net:/a.mp3")));
    EXPECT_FALSE(ulvoNfs::isNetworkPath(QStringLiteral("NET://peer/a.mp3")));
    EXPECT_FALSE(ulvoNfs::isNetworkPath(QString()));
}

TEST(NetworkFileService, KnowsOnlyTheDirectoriesPeersShared)
{
    const ulvo::refptr<ulvoNfs> service(new ulvoNfs);
    const QUrl share(QStringLiteral("net://peer/USB"));
    EXPECT_FALSE(service->getDirectory(share));
    service->addDirectory(
        ulvo::refptr<ulvoNfsDirectory>(new ulvoNfsDirectory(share, ulvoNfsDirectory::kFat32FileSizeLimit)));
    const auto found = service->getDirectory(QUrl(QStringLiteral("net://peer/USB/")));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->fileSizeLimit(), 4294967295LL);
    service->removeDirectory(share);
    EXPECT_FALSE(service->getDirectory(share));
}

TEST(NetworkFileService, StoredPathsBecomeUrls)
{
    struct Row {
        const char* path;
        const char* normal;
    };
    const Row rows[] = {
        { "/net:/peer/share/a.mp3", "net://peer/share/a.mp3" },
        { "net://peer/share/a.mp3", "net://peer/share/a.mp3" },
        { "/media/user/net:/a.mp3", "/media/user/net:/a.mp3" },
        { "", "" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(ulvoNfs::normalizePath(QString::fromUtf8(row.path)), QString::fromUtf8(row.normal)) << row.path;
}

TEST(NetworkFileService, InfoOfASharedPathIsAnsweredAtOnceElsewhereByThePeer)
{
    const ulvo::refptr<ulvoNfs> service(new ulvoNfs);
    service->addDirectory(ulvo::refptr<ulvoNfsDirectory>(
        new ulvoNfsDirectory(QUrl(QStringLiteral("net://peer/RO")), ulvoNfsDirectory::kFat32FileSizeLimit, false)));
    service->addDirectory(ulvo::refptr<ulvoNfsDirectory>(
        new ulvoNfsDirectory(QUrl(QStringLiteral("net://peer/RW")), ulvoNfsDirectory::kFat32FileSizeLimit)));
    EXPECT_FALSE(service->getInfo(QUrl(QStringLiteral("/media/user/a.mp3"))));

    const ulvo::refptr<ulvoNfsInfo> readOnly = service->getInfo(QUrl(QStringLiteral("net://peer/RO/a.mp3")));
    ASSERT_TRUE(readOnly);
    EXPECT_TRUE(readOnly->waitForInfo(0));
    EXPECT_TRUE(readOnly->exists());
    EXPECT_FALSE(readOnly->isWritable());
    const ulvo::refptr<ulvoNfsInfo> writable = service->getInfo(QUrl(QStringLiteral("net://peer/RW")));
    ASSERT_TRUE(writable && writable->waitForInfo(0));
    EXPECT_TRUE(writable->isWritable());

    // "RWX" is not inside "RW": it waits for the peer.
    const ulvo::refptr<ulvoNfsInfo> other = service->getInfo(QUrl(QStringLiteral("net://peer/RWX/a.mp3")));
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->waitForInfo(10));
    service->answerInfo(QUrl(QStringLiteral("net://peer/RWX/a.mp3")), false, true);
    EXPECT_TRUE(other->waitForInfo(0));
    EXPECT_FALSE(other->exists());
}

} // namespace
