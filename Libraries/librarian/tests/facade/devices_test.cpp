// Devices in the Librarian: the computer's library with its mirrors, drives
// added once, found by path and removed, libraries opened and migrated, and
// a drive's library keeping to the drive's own files.
#include "facadetestsupport.h"

#include "librarian/migration/databasemigration.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/perfdata/performancedata.h"

#include <QFile>

#include <functional>
#include <set>
#include <thread>

namespace facadetest
{

namespace
{
// A step to a version above the program's own that fails with a code.
class FailingMigration : public DatabaseMigrationBase
{
public:
    FailingMigration(DatabaseVersion target, EErrorCode code)
        : DatabaseMigrationBase(DatabaseMigrationManagerSqlite::kCurrentSchemaVersion, target)
        , _code(code)
    {
    }
    EErrorCode upSchema(Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&) override
    {
        return _code;
    }
    EErrorCode upData(Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&) override
    {
        return Ok;
    }

private:
    EErrorCode _code;
};
} // namespace

TEST_F(FacadeTest, TheComputersLibraryOpensWithItsMirrors)
{
    const std::string folder = computerFolder("Library");
    ASSERT_TRUE(librarian->addDefaultDevice(folder));
    const auto device = librarian->getDefaultDevice();
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->isMain());
    EXPECT_EQ(device->getPath(), "/");
    const auto databases = device->getDatabases();
    ASSERT_EQ(databases.size(), 6u);
    std::vector<int> types;
    for (const auto& database : databases) {
        types.push_back(database->getDatabaseType());
        EXPECT_EQ(database->getPathToDatabase(), folder);
    }
    EXPECT_EQ(types, (std::vector<int> { 1, 8, 2, 4, 16, 32 }));
    for (const char* file : { "m.db", "p.db", "fsm.db", "fsp.db", "itm.db", "itp.db", "sm.db", "sp.db", "trm.db",
             "trp.db", "rbm.db", "rbp.db" })
        EXPECT_TRUE(QFile::exists(QString::fromStdString(folder + "/" + file))) << file;
    EXPECT_TRUE(librarian->getFilesystemDatabase() && librarian->getITunesDatabase() && librarian->getTraktorDatabase()
        && librarian->getRekordBoxDatabase());
    EXPECT_EQ(librarian->getDatabaseForFilePath("/home/someone/a.mp3"), databases[0]);
    EXPECT_EQ(librarian->getSeratoDatabase("/"), databases[1]);
    EXPECT_EQ(librarian->getMultipleDatabaseConnectionPool()->numberOfDatabases(), 6u);
    EXPECT_EQ(databases[0]->getCurrentPlayedIndicator(), librarian->getCurrentPlayedIndicator());
    EXPECT_TRUE(log.contains("seconds to create the database for /"));
    EXPECT_EQ(devices->events(), (std::vector<std::string> { "added /", "migrating /", "migrated /" }));
}

TEST_F(FacadeTest, ALibraryThatCannotBeCreatedLeavesNoDefaultDevice)
{
    QFile blocker(computer.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(librarian->addDefaultDevice((computer.path() + "/file/Library").toStdString()));
    EXPECT_FALSE(librarian->getDefaultDevice());
    EXPECT_FALSE(librarian->getFilesystemDatabase());
}

TEST_F(FacadeTest, ADriveAddedTwiceGivesOneDevice)
{
    const std::string usb = drive("USB");
    const auto device = librarian->addDevice(usb + "/");
    ASSERT_TRUE(device);
    EXPECT_EQ(device->getPath(), usb);
    EXPECT_FALSE(librarian->addDevice(usb));
    EXPECT_FALSE(librarian->addDevice(usb + "/Music"));
    EXPECT_EQ(librarian->getDevices().size(), 1u);
    EXPECT_EQ(devices->events(), (std::vector<std::string> { "added " + usb }));
    EXPECT_EQ(librarian->getDeviceByPath(usb + "/Korvel Library/a.mp3"), device);
    EXPECT_FALSE(librarian->getDatabaseForFilePath(usb + "/a.mp3"));
    // A network share is never looked at through the file system.
    EXPECT_TRUE(librarian->addDevice("net://peer/share/Music"));
    EXPECT_FALSE(librarian->addDevice("/no/such/folder/anywhere"));
}

TEST_F(FacadeTest, DrivesGetTheirLibraryOnDemandAndLeave)
{
    const std::string usb = drive("USB");
    const auto device = librarian->findOrCreateDeviceForPath(usb + "/Music/a.mp3", true);
    ASSERT_TRUE(device);
    const auto library = librarian->getDatabaseForFilePath(usb + "/Music/a.mp3");
    ASSERT_TRUE(library);
    EXPECT_EQ(library->getPathToDatabase(), usb + "/Korvel Library");
    EXPECT_EQ(device->getDatabases().size(), 2u); // the library and its Serato mirror
    EXPECT_EQ(librarian->findOrCreateDeviceForPath(usb + "/b.mp3", true), device);
    const std::string uuid = library->getDatabaseConnectionMetaData()->getUuid();
    EXPECT_EQ(librarian->getDatabaseByConnectionUuid(uuid), library);

    EXPECT_TRUE(librarian->removeDevice(device));
    librarian->deviceRemoved(device);
    EXPECT_FALSE(librarian->getDeviceByPath(usb + "/a.mp3"));
    EXPECT_FALSE(librarian->getDatabaseByConnectionUuid(uuid));
    EXPECT_FALSE(librarian->getDatabaseForFilePath(usb + "/a.mp3"));
    EXPECT_EQ(librarian->getMultipleDatabaseConnectionPool()->numberOfDatabases(), 0u);
    EXPECT_EQ(devices->events().back(), "removed " + usb);
    EXPECT_TRUE(librarian->addDevice(usb));
}

TEST_F(FacadeTest, DeviceOpensEachLibraryOnce)
{
    const std::string usb = drive("USB");
    const auto device = librarian->addDevice(usb);
    ASSERT_TRUE(device);
    const auto first = device->addDatabaseLocationRelative("./Lib", false, true, NormalDatabase, {});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getPathToDatabase(), usb + "/Lib");
    EXPECT_EQ(device->addDatabaseLocationRelative("Other/../Lib", false, true, NormalDatabase, {}), first);
    const auto serato = device->addDatabaseLocationRelative("/Lib", false, true, SeratoDatabase, {});
    ASSERT_TRUE(serato);
    EXPECT_NE(serato, first);
    EXPECT_EQ(device->getDatabase(NormalDatabase | SeratoDatabase), first);
    EXPECT_FALSE(device->addDatabaseLocationRelative("Missing", false, false, NormalDatabase, {}));
    EXPECT_EQ(device->getDatabases().size(), 2u);

    Device twin(log.callback(), usb, false, librarian);
    EXPECT_FALSE(twin == *device);
    EXPECT_TRUE(*device == *device);
}

TEST_F(FacadeTest, DeviceValidity)
{
    const std::string usb = drive("USB");
    const auto device = librarian->addDevice(usb);
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->isValid());
    ASSERT_TRUE(QDir(QString::fromStdString(usb)).removeRecursively());
    EXPECT_FALSE(device->isValid());
    EXPECT_TRUE(Device(log.callback(), "net://peer/share", false, librarian).isValid());
    EXPECT_TRUE(Device(log.callback(), "/gone", true, librarian).isValid());
    EXPECT_FALSE(Device(log.callback(), "/", false, nullptr).isValid());
}

TEST_F(FacadeTest, AFailingMigrationKeepsOnlyCompatibleLibraries)
{
    const std::string usb = drive("USB");
    const auto device = librarian->addDevice(usb);
    ASSERT_TRUE(device);
    librarian->registerDatabaseMigration(nullptr);
    librarian->registerDatabaseMigration(
        std::make_shared<FailingMigration>(DatabaseVersion(1, 15, 0), static_cast<EErrorCode>(5)));
    EXPECT_EQ(librarian->getMigrations().size(), 1u);
    EXPECT_TRUE(device->addDatabaseLocationRelative("Minor", true, true, NormalDatabase, {}));
    EXPECT_TRUE(log.contains("Incompatible database version. Failed to migrate database: 5"));

    librarian->registerDatabaseMigration(
        std::make_shared<FailingMigration>(DatabaseVersion(2, 0, 0), static_cast<EErrorCode>(5)));
    EXPECT_FALSE(device->addDatabaseLocationRelative("Major", true, true, NormalDatabase, {}));
    EXPECT_EQ(device->getDatabases().size(), 1u);
}

TEST_F(FacadeTest, IdsStartAtOneAndNeverRepeat)
{
    EXPECT_EQ(librarian->getNextAvailableUniversalId(), 1);
    EXPECT_EQ(librarian->getNextAvailableUniqueListId(), 1);
    EXPECT_EQ(librarian->getNextAvailableUniqueCrateId(), 1);
    constexpr int kThreads = 8;
    constexpr int kIds = 100000;
    std::vector<std::vector<long long>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            taken[t].reserve(kIds);
            for (int i = 0; i < kIds; ++i)
                taken[t].push_back(librarian->getNextAvailableUniversalId());
        });
    for (auto& thread : threads)
        thread.join();
    std::set<long long> all;
    for (const auto& ids : taken)
        all.insert(ids.begin(), ids.end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kIds));
    EXPECT_EQ(*all.begin(), 2);
}

TEST_F(FacadeTest, DriveSearchAddsDrivesWithALibrary)
{
    const std::string withLibrary = drive("WITH/Korvel Library");
    const std::string without = drive("WITHOUT");
    const std::string withDrive = roots.path().toStdString() + "/WITH";
    librarian->setDrivePaths({ withDrive, without });
    EXPECT_EQ(librarian->getDrivePaths().size(), 2u);
    const auto initial = librarian->searchForInitialDevices();
    ASSERT_EQ(initial.size(), 1u);
    EXPECT_EQ(initial[0]->getPath(), withDrive);
    const auto found = librarian->searchForNewDevices({ withDrive, without });
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->getPath(), without);
}

// A drive's library holds the drive's own files only: every way a track row
// is written refuses a path that leaves the drive, and the file keeps what
// it held.
TEST_F(FacadeTest, ADrivesLibraryStoresNoPathThatLeavesTheDrive)
{
    const std::string usb = drive("USB");
    ASSERT_TRUE(librarian->findOrCreateDeviceForPath(usb, true));
    const auto library = librarian->getDatabaseForFilePath(usb + "/a.mp3");
    ASSERT_TRUE(library);
    const auto connection = library->getDatabaseConnectionMetaData();
    ASSERT_TRUE(connection);
    const auto track = [](const std::string& path) {
        auto made = std::make_shared<Track>();
        made->_path.setValue(path);
        made->_filename.setValue(path.substr(path.rfind('/') + 1));
        return made;
    };
    // On the drive: its root (above the library folder) and its music folder.
    const auto stored = track(usb + "/a.mp3");
    ASSERT_EQ(stored->save(false, *connection), Ok);
    ASSERT_EQ(track("Music/b.mp3")->save(false, *connection), Ok);
    const QString file = QString::fromStdString(usb + "/Korvel Library/m.db");
    const auto paths = [&file] {
        return librariantest::sqliteCli(
            file, "SELECT group_concat(path, ';') FROM (SELECT path FROM Track ORDER BY id)")
            .toStdString();
    };
    ASSERT_EQ(paths(), "../a.mp3;Music/b.mp3");

    const std::string elsewhere = computerFolder("Music") + "/x.mp3";
    const struct {
        const char* what;
        std::function<EErrorCode(const std::string& path)> write;
    } writes[] = {
        { "a new row", [&](const std::string& path) { return track(path)->save(false, *connection); } },
        { "new rows together with one on the drive",
            [&](const std::string& path) {
                Track::Pointers batch { track(usb + "/c.mp3"), track(path) };
                return Track::insertMultiplePtr(*connection, batch.begin(), batch.end());
            } },
        { "a stored row's new path",
            [&](const std::string& path) {
                stored->_path.setValue(path);
                const EErrorCode result = stored->update(false, *connection);
                stored->_path.setValue("../a.mp3");
                stored->resetChangedStatusOfAllTrackMembers();
                return result;
            } },
        { "stored rows' new paths",
            [&](const std::string& path) {
                Track::Pointers batch { stored };
                stored->_path.setValue(path);
                const EErrorCode result = Track::updateMultiplePtr(*connection, batch);
                stored->_path.setValue("../a.mp3");
                stored->resetChangedStatusOfAllTrackMembers();
                return result;
            } },
        { "the library's adding",
            [&](const std::string& path) {
                std::vector<Database::TrackWithPerformanceData> pairs { { track(path),
                    std::make_shared<PerformanceData>() } };
                return librarian->addTracksWithPerformanceDataToDatabase(pairs, library, DatabaseInterruptor());
            } },
    };
    for (const auto& write : writes) {
        for (const std::string& path : { elsewhere, std::string("../../x.mp3"), usb + "/../x.mp3" }) {
            EXPECT_EQ(write.write(path), TrackNotOnDrive) << write.what << ": " << path;
            EXPECT_EQ(paths(), "../a.mp3;Music/b.mp3") << write.what << ": " << path;
        }
    }
}

} // namespace facadetest
