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

} // namespace
