// A device's and the Librarian's look-ups across libraries: records by id,
// tracks on a device, lists, history lists, removing tracks.
#include "facadetestsupport.h"

#include "librarian/lists/list.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

namespace facadetest
{

class LookupTest : public FacadeTest
{
protected:
    // A stored track of the library, its path in the library's own form;
    // its universal id.
    long long addTrack(const std::shared_ptr<Database>& database, const std::string& path)
    {
        const auto connection = database->getDatabaseConnectionMetaData();
        Track track;
        track._path.setValue(Librarian::makePathRelativeToDatabasePath(path, *database).string());
        track._filename.setValue(std::filesystem::path(path).filename().string());
        EXPECT_EQ(track.save(false, *connection), Ok);
        return database->convertIdToUniversalId(track._id.getValue());
    }
};

TEST_F(LookupTest, ADeviceWithoutLibraries)
{
    Device device(drive("EMPTY"), false);
    EXPECT_FALSE(device.hasTracks());
    EXPECT_FALSE(device.isTrackOnDevice(1));
    EXPECT_FALSE(device.isTrackOnDevice(std::filesystem::path("/a.mp3")));
    EXPECT_FALSE(device.hasHistorylistForCurrentSession());
    EXPECT_TRUE(device.removeTracks({ 1, 2 }));
    EXPECT_EQ(device.removeEmptyHistorylists(HistoryList), Ok);
    EXPECT_TRUE(device.getLists(Playlist, AllDatabaseTypes).empty());
    EXPECT_FALSE(device.getListByUniqueListId(1));
    EXPECT_FALSE(device.getPerformanceDataByUniversalId(1));
}

TEST_F(LookupTest, RecordsAreFoundOnTheDeviceThatHoldsThem)
{
    ASSERT_TRUE(librarian->addDefaultDevice(computerFolder("Library")));
    const std::string usb = drive("USB");
    ASSERT_TRUE(librarian->findOrCreateDeviceForPath(usb, true));
    const auto computerLibrary = librarian->getDatabaseForFilePath("/home/a.mp3");
    const auto driveLibrary = librarian->getDatabaseForFilePath(usb + "/a.mp3");
    ASSERT_TRUE(computerLibrary && driveLibrary);
    const auto mainDevice = librarian->getDefaultDevice();
    const auto driveDevice = librarian->getDeviceByPath(usb);

    const long long onComputer = addTrack(computerLibrary, "/home/a.mp3");
    const long long onDrive = addTrack(driveLibrary, usb + "/Music/b.mp3");
    const long long mirrored = addTrack(librarian->getFilesystemDatabase(), "/home/c.mp3");
    EXPECT_EQ(librarian->getTrackByUniversalId(onDrive)->getUniversalId(), onDrive);
    EXPECT_FALSE(librarian->getTrackByUniversalId(onDrive + 100));
    EXPECT_TRUE(mainDevice->isTrackOnDevice(onComputer));
    EXPECT_FALSE(mainDevice->isTrackOnDevice(onDrive));
    EXPECT_TRUE(driveDevice->isTrackOnDevice(std::filesystem::path(usb + "/Music/b.mp3")));
    EXPECT_FALSE(driveDevice->isTrackOnDevice(std::filesystem::path(usb + "/Music/x.mp3")));
    // The filesystem mirror does not count as holding a track.
    EXPECT_FALSE(mainDevice->isTrackOnDevice(mirrored));
    EXPECT_FALSE(mainDevice->isTrackOnDevice(std::filesystem::path("/home/c.mp3")));
    EXPECT_FALSE(librarian->isTrackInLibrarian(mirrored));
    EXPECT_TRUE(librarian->isTrackInLibrarian(onDrive));
    EXPECT_TRUE(driveDevice->hasTracks());

    // Performance data: none stored, so a new unsaved record with the row id.
    EXPECT_FALSE(librarian->getPerformanceDataByUniversalId(onDrive));
    const auto created = librarian->getOrCreatePerformanceDataByUniversalId(onDrive);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->getId(), driveLibrary->convertUniversalIdToId(onDrive));
    EXPECT_EQ(created->save(*driveLibrary->getDatabaseConnectionPerformanceData()), Ok);
    const auto stored = librarian->getPerformanceDataByUniversalId(onDrive);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->getId(), created->getId());
    EXPECT_EQ(librarian->getOrCreatePerformanceDataByUniversalId(onDrive), stored);
    EXPECT_FALSE(librarian->getOrCreatePerformanceDataByUniversalId(onDrive + 100));

    // Removing: every library is asked, the others skip ids not theirs.
    EXPECT_TRUE(driveDevice->removeTracks({ onDrive, onComputer }, false));
    EXPECT_FALSE(driveDevice->hasTracks());
    EXPECT_TRUE(mainDevice->isTrackOnDevice(onComputer));
}

TEST_F(LookupTest, ListsOfEveryLibraryAndTheHistoryOfThisRun)
{
    ASSERT_TRUE(librarian->addDefaultDevice(computerFolder("Library")));
    const auto device = librarian->getDefaultDevice();
    const auto databases = device->getDatabases();
    const auto library = databases[0];
    const auto serato = databases[1];
    List first;
    List second;
    List mirrored;
    ASSERT_EQ(librarian->createList(Playlist, library, "First", false, first), Ok);
    ASSERT_EQ(librarian->createList(Playlist, library, "Second", false, second), Ok);
    ASSERT_EQ(librarian->createList(Playlist, serato, "Mirrored", false, mirrored), Ok);
    const auto titles = [](const std::vector<std::shared_ptr<List>>& lists) {
        std::vector<std::string> found;
        for (const auto& list : lists)
            found.push_back(list->getTitle());
        return found;
    };
    EXPECT_EQ(titles(device->getLists(Playlist, AllDatabaseTypes)),
        (std::vector<std::string> { "First", "Second", "Mirrored" }));
    EXPECT_EQ(titles(device->getLists(Playlist, SeratoDatabase)), std::vector<std::string> { "Mirrored" });
    EXPECT_EQ(titles(device->getLists(Playlist, device->getDatabaseConnectionMetaDataOfAllDatabases(NormalDatabase))),
        (std::vector<std::string> { "First", "Second" }));

    const long long uniqueId = library->convertIdToUniqueListId(second.getId(), Playlist);
    const auto found = librarian->getListByUniqueListId(uniqueId);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->getTitle(), "Second");
    EXPECT_FALSE(librarian->getListByUniqueListId(uniqueId + 100));

    // Only the first library's history list of this run counts.
    ASSERT_TRUE(serato->createHistorylistOfCurrentSession("Elsewhere"));
    EXPECT_FALSE(device->hasHistorylistForCurrentSession());
    ASSERT_TRUE(library->createHistorylistOfCurrentSession("Tonight"));
    EXPECT_TRUE(device->hasHistorylistForCurrentSession());
    // Both history lists are empty.
    EXPECT_EQ(device->removeEmptyHistorylists(HistoryList), Ok);
    EXPECT_TRUE(device->getLists(HistoryList, AllDatabaseTypes).empty());
}

TEST_F(LookupTest, AConnectionThatCannotListIsLoggedAndLeftOut)
{
    ASSERT_TRUE(librarian->addDefaultDevice(computerFolder("Library")));
    const auto device = librarian->getDefaultDevice();
    const auto connections = device->getDatabaseConnectionMetaDataOfAllDatabases(NormalDatabase);
    ASSERT_EQ(connections.size(), 1u);
    // The performance-data file has no list table.
    const auto performanceData = device->getDatabases().front()->getDatabaseConnectionPerformanceData();
    List list;
    ASSERT_EQ(librarian->createList(Playlist, device->getDatabases().front(), "Kept", false, list), Ok);
    const auto lists = device->getLists(Playlist, { nullptr, performanceData, connections.front() });
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists.front()->getTitle(), "Kept");
    EXPECT_TRUE(log.contains(
        "failure while retrieving all lists of type " + std::to_string(Playlist) + " of database. errorCode: "));
}

TEST_F(LookupTest, ARemovedDevicesLibrariesAreDetachedOnceTheLockIsFree)
{
    const std::string usb = drive("USB");
    const auto device = librarian->findOrCreateDeviceForPath(usb, true);
    ASSERT_TRUE(device);
    const auto pool = librarian->getMultipleDatabaseConnectionPool();
    EXPECT_EQ(pool->numberOfDatabases(), 2u);
    const auto library = librarian->getDatabaseForFilePath(usb + "/a.mp3");
    ASSERT_TRUE(library);
    const long long id = addTrack(library, usb + "/a.mp3");
    const auto held = librarian->getTrackByUniversalId(id);
    ASSERT_TRUE(held);
    {
        // A lease taken before keeps working on its own connection.
        const auto lease = librarian->getMultipleDatabaseConnection();
        ASSERT_TRUE(lease);
        EXPECT_TRUE(librarian->removeDevice(device));
        EXPECT_EQ(pool->numberOfDatabases(), 0u);
    }
    EXPECT_TRUE(librarian->getMultipleDatabaseConnection());
    // Its tracks are no longer found, though their library still lives.
    EXPECT_FALSE(librarian->getTrackByUniversalId(id));
    EXPECT_FALSE(librarian->getDatabaseForTrackUniversalId(id));
    EXPECT_EQ(library->getTrackByUniversalId(id), held);
}

} // namespace facadetest
