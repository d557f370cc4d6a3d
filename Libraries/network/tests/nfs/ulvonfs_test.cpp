#include "network/nfs/ulvonfs.h"

#include <thread>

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

namespace
{

QUrl local(const char* path)
{
    return QUrl::fromLocalFile(QString::fromLatin1(path));
}

QStringList offeredNames(const ulvoNfs& service)
{
    QStringList names;
    for (const ulvoNfsOffer& offer : service.offeredDirectories())
        names.append(offer.name);
    return names;
}

// Local folders are offered, withdrawn, and held back while blocked: a mount
// asked for meanwhile is made once allowed, under the name and limit given
// then. Peers' URLs are never offered.
TEST(NetworkFileService, LocalFoldersAreOfferedBlockedAndWithdrawn)
{
    const ulvo::refptr<ulvoNfs> service(new ulvoNfs);
    service->mountDirectory(local("/media/u/USB"), QStringLiteral("USB"), 100);
    service->mountDirectory(QUrl(QStringLiteral("net://peer/Other")), QStringLiteral("Other"), 100);
    EXPECT_EQ(offeredNames(*service), QStringList { QStringLiteral("USB") });

    service->blockMountingOfDirectory(local("/media/u/USB/"));
    EXPECT_TRUE(offeredNames(*service).isEmpty());
    EXPECT_TRUE(service->isMountingBlocked(local("/media/u/USB")));
    service->allowMountingOfDirectory(local("/media/u/USB"), QStringLiteral("MY USB"), 4294967295LL);
    ASSERT_EQ(service->offeredDirectories().size(), 1);
    EXPECT_EQ(service->offeredDirectories().front().name, QStringLiteral("MY USB"));
    EXPECT_EQ(service->offeredDirectories().front().fileSizeLimit, 4294967295LL);

    // Blocked before any mount: nothing is offered, not even once allowed.
    service->blockMountingOfDirectory(local("/media/u/SD"));
    service->allowMountingOfDirectory(local("/media/u/SD"), QStringLiteral("SD"), 1);
    EXPECT_EQ(offeredNames(*service), QStringList { QStringLiteral("MY USB") });
    // A mount while blocked waits for the allowance; an unmount meanwhile
    // forgets it.
    service->blockMountingOfDirectory(local("/media/u/SD"));
    service->mountDirectory(local("/media/u/SD"), QStringLiteral("SD"), 1);
    EXPECT_EQ(offeredNames(*service), QStringList { QStringLiteral("MY USB") });
    service->unmountDirectory(local("/media/u/SD"));
    service->allowMountingOfDirectory(local("/media/u/SD"), QStringLiteral("SD"), 1);
    EXPECT_EQ(offeredNames(*service), QStringList { QStringLiteral("MY USB") });

    service->unmountDirectory(local("/media/u/USB"));
    EXPECT_TRUE(offeredNames(*service).isEmpty());
}

// A peer's folder lists its sub-folders once the peer's listing came; the
// hosts keep the order they became known in.
TEST(NetworkFileService, HostsAndTheListingsOfTheirFolders)
{
    const ulvo::refptr<ulvoNfs> service(new ulvoNfs);
    service->addHost(ulvo::refptr<ulvoNfsHost>(new ulvoNfsHost(QUrl(QStringLiteral("net://b")))));
    service->addHost(ulvo::refptr<ulvoNfsHost>(new ulvoNfsHost(QUrl(QStringLiteral("net://a")))));
    service->addHost(ulvo::refptr<ulvoNfsHost>(new ulvoNfsHost(QUrl(QStringLiteral("net://b/")))));
    ASSERT_EQ(service->getHosts().size(), 2);
    EXPECT_EQ(service->getHosts()[0]->getRootUrl(), QUrl(QStringLiteral("net://b/")));
    EXPECT_EQ(service->getHosts()[1]->getRootUrl(), QUrl(QStringLiteral("net://a")));
    service->removeHost(QUrl(QStringLiteral("net://b")));
    ASSERT_EQ(service->getHosts().size(), 1);

    const ulvo::refptr<ulvoNfsDirectory> root(
        new ulvoNfsDirectory(QUrl(QStringLiteral("net://a")), ulvoNfsDirectory::kFat32FileSizeLimit));
    bool ok = true;
    EXPECT_TRUE(root->entryList(QDir::Dirs, ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_FALSE(root->waitForData(0));
    std::thread peer([&] { root->setEntries({ QStringLiteral("USB"), QStringLiteral("SD") }, { "x.txt" }); });
    EXPECT_TRUE(root->waitForData(60000));
    peer.join();
    EXPECT_EQ(root->entryList(QDir::Dirs | QDir::NoDotAndDotDot, ok),
        (QStringList { QStringLiteral("USB"), QStringLiteral("SD") }));
    EXPECT_TRUE(ok);
    EXPECT_EQ(root->entryList(QDir::Files, ok), QStringList { QStringLiteral("x.txt") });
}

// A name a peer gives becomes one segment of a path, or is left out; the
// ids of peers and libraries are uuids in their canonical form.
TEST(NetworkFileService, PeersNamesMustBeOnePathSegmentAndIdsCanonicalUuids)
{
    struct NameRow {
        QString name;
        bool valid;
    };
    const NameRow names[] = {
        { QStringLiteral("USB"), true },
        { QStringLiteral("My Drive"), true },
        { QStringLiteral("a..b"), true },
        { QString::fromUtf8("Clé"), true },
        { QString(255, QLatin1Char('x')), true },
        { QString(256, QLatin1Char('x')), false },
        // 128 two-byte characters: 256 bytes of UTF-8.
        { QString(128, QChar(0x00e9)), false },
        { QString(), false },
        { QStringLiteral("."), false },
        { QStringLiteral(".."), false },
        { QStringLiteral("a/b"), false },
        { QStringLiteral("a\\b"), false },
        { QStringLiteral("tab\tname"), false },
        { QStringLiteral("nul") + QChar(0) + QStringLiteral("x"), false },
        { QStringLiteral("del\x7f"), false },
    };
    for (const NameRow& row : names)
        EXPECT_EQ(ulvoNfs::isValidEntryName(row.name), row.valid) << row.name.toStdString();

    const ulvo::refptr<ulvoNfsDirectory> root(
        new ulvoNfsDirectory(QUrl(QStringLiteral("net://a")), ulvoNfsDirectory::kFat32FileSizeLimit));
    root->setEntries({ QStringLiteral("USB"), QStringLiteral(".."), QStringLiteral("../x"), QString() },
        { QStringLiteral("a.txt"), QStringLiteral("b/c.txt") });
    bool ok = false;
    EXPECT_EQ(root->entryList(QDir::Dirs | QDir::Files, ok), (QStringList { "USB", "a.txt" }));

    struct UuidRow {
        const char* text;
        bool canonical;
    };
    const UuidRow uuids[] = {
        { "3f2a1100-0000-4000-8000-00000000abcd", true },
        { "3F2A1100-0000-4000-8000-00000000ABCD", true },
        { "{3f2a1100-0000-4000-8000-00000000abcd}", false },
        { "3f2a1100-0000-4000-8000-00000000abc", false },
        { "3f2a1100-0000-4000-8000-00000000abcde", false },
        { "3f2a1100_0000-4000-8000-00000000abcd", false },
        { "3f2a110g-0000-4000-8000-00000000abcd", false },
        { "", false },
    };
    for (const UuidRow& row : uuids)
        EXPECT_EQ(ulvoNfs::isCanonicalUuid(QString::fromLatin1(row.text)), row.canonical) << row.text;
}

} // namespace
