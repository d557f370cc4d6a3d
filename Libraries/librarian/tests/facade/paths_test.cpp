// Library paths, orderings, defaults, drive mount points and normalised
// drive paths.
#include "facadetestsupport.h"

#include "librarian/facade/trackcollection.h"

namespace facadetest
{

TEST(LibrarianPaths, NetworkPathsNeedTheWholePrefix)
{
    EXPECT_FALSE(Librarian::isNetworkPath(std::string("net:")));
    EXPECT_FALSE(Librarian::isNetworkPath(std::string("net:/")));
    EXPECT_FALSE(Librarian::isNetworkPath(std::string()));
    EXPECT_FALSE(Librarian::isNetworkPath(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(Librarian::isNetworkPath("net://host/share/a.mp3"));
    EXPECT_TRUE(Librarian::isNetworkPath(std::filesystem::path("net://host")));
}

TEST(LibrarianPaths, RelativePathsAndDefaults)
{
    EXPECT_EQ(Librarian::makeRelative({}, "/base/dir"), std::filesystem::path("/base/dir"));
    EXPECT_EQ(Librarian::makeRelative("/base/dir/a/b.mp3", "/base/dir"), std::filesystem::path("a/b.mp3"));
    EXPECT_EQ(Librarian::makeRelative("/other/b.mp3", "/base/dir"), std::filesystem::path("../../other/b.mp3"));
    EXPECT_EQ(createDefaultDateFormatStringDependingOnLocale(), "%d/%m/%Y");
    EXPECT_EQ(createDefaultTimeFormatStringDependingOnLocale(), "%H:%M");
    EXPECT_EQ(crateDefaultTimeAndDateStringDependingOnLocale(), "%d/%m/%Y %H:%M");
    EXPECT_EQ(Librarian::kDefaultTimeAndDateFormatString, "%d/%m/%Y %H:%M");
    EXPECT_EQ(Librarian::kLibraryDirectory, "/Korvel Library");
}

TEST(LibrarianPaths, CollectionKindsMapToDatabaseKinds)
{
    const std::vector<std::pair<int, EDatabaseType>> cases {
        { TrackCollectionITunes | TrackCollectionPlaylist, ITunesDatabase },
        { TrackCollectionCrate, NormalDatabase },
        { TrackCollectionWholeDevice, NormalDatabase },
        { TrackCollectionRekordBox | TrackCollectionTraktor, RekordBoxDatabase },
        { TrackCollectionTraktor, TraktorDatabase },
        { TrackCollectionSerato | TrackCollectionFilesystem, SeratoDatabase },
        { TrackCollectionFilesystem, FilesystemDatabase },
    };
    for (const auto& [collection, database] : cases)
        EXPECT_EQ(Librarian::getDatabaseTypeFromTrackCollectionType(collection), database) << collection;
    EXPECT_EQ(Librarian::getTrackCollectionTypeByDatabase(1), 0);
    EXPECT_EQ(Librarian::getTrackCollectionTypeByDatabase(3), 0);
    EXPECT_EQ(Librarian::getTrackCollectionTypeByDatabase(2), TrackCollectionFilesystem);
    EXPECT_EQ(Librarian::getTrackCollectionTypeByDatabase(8), TrackCollectionSerato);
    EXPECT_EQ(Librarian::getTrackCollectionTypeByDatabase(32), TrackCollectionRekordBox);
}

TEST_F(FacadeTest, DriveMountPointsInTheirLinuxForm)
{
    const std::string root = roots.path().toStdString();
    drive("USB STICK");
    QFile file(roots.path() + "/a file");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const std::vector<std::pair<std::string, std::string>> cases {
        { "/home/someone/Music", "/" },
        { root + "/USB STICK/Korvel Library/x.mp3", root + "/USB STICK" },
        { root + "/NOT MOUNTED/x.mp3", root + "/NOT MOUNTED" },
        { root + "/a file", "/" },
        { root, "/" },
        { root + "/../x", "/" },
        { "/mnt/usb/x.mp3", "/mnt/usb" },
        { "music/x.mp3", "" },
        { "", "" },
        { "net://host/share/Korvel Library/m.db", "net://host/share" },
    };
    for (const auto& [path, mountPoint] : cases)
        EXPECT_EQ(librarian->getDriveMountPoint(path).string(), mountPoint) << path;
}

TEST_F(FacadeTest, NetworkRootsAndNormalisedDrivePaths)
{
    const std::string root = roots.path().toStdString();
    EXPECT_EQ(librarian->getNetworkDeviceRootPath("net://host/a/./b/c"), "net://host/a");
    EXPECT_EQ(librarian->getNetworkDeviceRootPath("net://host"), "net://host");
    EXPECT_EQ(librarian->getNetworkDeviceRootPath("net://host/../x"), "net://host/x");
    EXPECT_EQ(librarian->getNetworkDeviceRootPath("/local/path"), "/local/path");
    EXPECT_EQ(Librarian::confineToNetworkShare("net://host/share/a/../../../etc"), "net://host/share/etc");
    EXPECT_EQ(Librarian::confineToNetworkShare("net://host/share/./a"), "net://host/share/./a");
    EXPECT_EQ(librarian->normalizeDrivePath(root + "/USB/"), root + "/USB");
    EXPECT_EQ(librarian->normalizeDrivePath(root + "/USB"), root + "/USB");
    EXPECT_EQ(librarian->normalizeDrivePath(std::string("/Users/x/./y")), "/Users/x/y");
    EXPECT_EQ(librarian->normalizeDrivePath(std::string("net://host/share/deep/file")), "net://host/share");
}

} // namespace facadetest
