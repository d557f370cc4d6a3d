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

TEST(NetworkFileService, DotSegmentsDoNotLeadOutOfAReadOnlyShare)
{
    const ulvo::refptr<ulvoNfs> service(new ulvoNfs);
    service->addDirectory(ulvo::refptr<ulvoNfsDirectory>(
        new ulvoNfsDirectory(QUrl(QStringLiteral("net://peer/RO")), ulvoNfsDirectory::kFat32FileSizeLimit, false)));
    service->addDirectory(ulvo::refptr<ulvoNfsDirectory>(
        new ulvoNfsDirectory(QUrl(QStringLiteral("net://peer/RW")), ulvoNfsDirectory::kFat32FileSizeLimit)));
    struct Row {
        const char* url;
        bool writable;
    };
    const Row rows[] = {
        { "net://peer/RW/a.mp3", true },
        { "net://peer/RW/../RO/a.mp3", false },
        { "net://peer/RW/./../RO/a.mp3", false },
        { "net://peer/RW/%2E%2E/RO/a.mp3", false },
        { "net://peer/RO/../RW/a.mp3", true },
        { "net://peer/RW/x/../a.mp3", true },
    };
    for (const Row& row : rows) {
        const ulvo::refptr<ulvoNfsInfo> info = service->getInfo(QUrl(QString::fromUtf8(row.url), QUrl::TolerantMode));
        ASSERT_TRUE(info) << row.url;
        ASSERT_TRUE(info->waitForInfo(0)) << row.url;
        EXPECT_EQ(info->isWritable(), row.writable) << row.url;
    }
    const ulvo::refptr<ulvoNfsDirectory> share = service->getDirectory(QUrl(QStringLiteral("net://peer/RW/../RO")));
    ASSERT_TRUE(share);
    EXPECT_FALSE(share->isWritable());
}

TEST(NetworkFileService, PeersAreNotAskedYet)
{
    const ulvo::refptr<ulvoNfs> service(new ulvoNfs);
    const ulvo::refptr<ulvoNfsInfo> info = service->getInfo(QUrl(QStringLiteral("net://peer/Share/a.mp3")));
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->isRequested());
}

} // namespace
