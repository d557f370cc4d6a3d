// Library files found corrupted: the device that holds one is dropped, the
// others keep answering; a library found damaged as it is opened fails its
// opening, and its drive stays.
#include "facadetestsupport.h"

#include "librarian/statementinterface.h"

#include <algorithm>
#include <functional>

namespace facadetest
{

namespace
{
// Reads every track row; the code of the first failure.
EErrorCode readAllTracks(Database& library)
{
    const auto connection = library.getDatabaseConnectionMetaData();
    if (!connection)
        return NoConnection;
    std::shared_ptr<StatementInterface> statement;
    try {
        EErrorCode result = connection->prepareStatement("SELECT * FROM Track", statement);
        if (result != Ok)
            return result;
        while ((result = statement->executeForNextResult()) == Ok) { }
        return result == NoMoreRows ? Ok : result;
    } catch (const std::exception&) {
        return GenericFailure;
    }
}
} // namespace

using CorruptionTest = FacadeTest;

TEST_F(CorruptionTest, ADriveWithACorruptedLibraryIsDropped)
{
    const std::string broken = driveWithTracks("BROKEN", true);
    const std::string intact = driveWithTracks("INTACT", false);
    ASSERT_TRUE(librarian->addDefaultDevice(computerFolder("Library")));
    std::vector<std::string> told;
    librarian->setFunctionToCallOnCorruptedDatabase(
        [&](std::shared_ptr<Device> device) { told.push_back(device ? device->getPath() : "-"); });
    ASSERT_TRUE(librarian->findOrCreateDeviceForPath(broken, false));
    ASSERT_TRUE(librarian->findOrCreateDeviceForPath(intact, false));
    const auto brokenLibrary = librarian->getDatabaseForFilePath(broken + "/a.mp3");
    ASSERT_TRUE(brokenLibrary);

    EXPECT_NE(readAllTracks(*brokenLibrary), Ok);
    EXPECT_EQ(told, std::vector<std::string> { broken });
    EXPECT_TRUE(log.contains("Found corrupted database connection: " + broken + "/Korvel Library"));
    EXPECT_FALSE(librarian->getDeviceByPath(broken));
    EXPECT_FALSE(librarian->getDatabaseForFilePath(broken + "/a.mp3"));
    EXPECT_EQ(librarian->getDevices().size(), 2u);

    const auto intactLibrary = librarian->getDatabaseForFilePath(intact + "/a.mp3");
    ASSERT_TRUE(intactLibrary);
    EXPECT_EQ(readAllTracks(*intactLibrary), Ok);
    EXPECT_EQ(readAllTracks(*librarian->getDatabaseForFilePath("/home/x.mp3")), Ok);
}

// Past the bounds on files from elsewhere, a drive's library is dropped as a
// corrupted one: the statement fails at once, and the computer's own
// library, unbounded, keeps answering.
TEST_F(CorruptionTest, ADriveWhoseStatementPassesTheBoundsIsDropped)
{
    const std::string costly = driveWithTracks("COSTLY", false);
    const std::string intact = driveWithTracks("INTACT", false);
    ASSERT_TRUE(librarian->addDefaultDevice(computerFolder("Library")));
    ForeignFileBounds bounds;
    bounds.statementSteps = 100'000;
    librarian->setForeignFileBounds(bounds);
    std::vector<std::string> told;
    librarian->setFunctionToCallOnCorruptedDatabase(
        [&](std::shared_ptr<Device> device) { told.push_back(device ? device->getPath() : "-"); });
    ASSERT_TRUE(librarian->findOrCreateDeviceForPath(costly, false));
    ASSERT_TRUE(librarian->findOrCreateDeviceForPath(intact, false));
    const auto costlyLibrary = librarian->getDatabaseForFilePath(costly + "/a.mp3");
    ASSERT_TRUE(costlyLibrary);
    EXPECT_EQ(readAllTracks(*costlyLibrary), Ok) << "a real statement stays far below the bounds";

    // 50 tracks three times over: 125 000 rows.
    const auto count = [](Database& library) {
        std::shared_ptr<StatementInterface> statement;
        const auto connection = library.getDatabaseConnectionMetaData();
        EErrorCode result = connection->prepareStatement("SELECT COUNT(*) FROM Track a, Track b, Track c", statement);
        return result == Ok ? statement->executeForNextResult() : result;
    };
    EXPECT_EQ(count(*costlyLibrary), BoundsExceeded);
    EXPECT_EQ(told, std::vector<std::string> { costly });
    EXPECT_FALSE(librarian->getDeviceByPath(costly));
    EXPECT_TRUE(librarian->getDeviceByPath(intact));
    EXPECT_EQ(count(*librarian->getDatabaseForFilePath("/home/x.mp3")), Ok);
}

TEST_F(CorruptionTest, CorruptionMetWhileTheDeviceLockIsHeldIsHandledWhenItIsFree)
{
    const std::string first = driveWithTracks("FIRST", true);
    const std::string second = driveWithTracks("SECOND", true);
    ASSERT_TRUE(librarian->findOrCreateDeviceForPath(first, false));
    ASSERT_TRUE(librarian->findOrCreateDeviceForPath(second, false));
    const auto secondLibrary = librarian->getDatabaseForFilePath(second + "/a.mp3");
    ASSERT_TRUE(secondLibrary);
    std::vector<std::string> told;
    // The callback runs under the device lock: the second library's
    // corruption is met by the thread that holds it.
    librarian->setFunctionToCallOnCorruptedDatabase([&](std::shared_ptr<Device> device) {
        told.push_back(device->getPath());
        if (told.size() == 1)
            static_cast<void>(readAllTracks(*secondLibrary)); // the corruption it meets is what counts
    });
    static_cast<void>(readAllTracks(*librarian->getDatabaseForFilePath(first + "/a.mp3")));
    EXPECT_EQ(told, (std::vector<std::string> { first, second }));
    EXPECT_TRUE(log.contains("Librarian::handleCorruptedDatabaseConnection uses defered lock"));
    EXPECT_TRUE(librarian->getDevices().empty());
    static_cast<void>(readAllTracks(*secondLibrary));
    EXPECT_EQ(told.size(), 2u);
}

TEST_F(CorruptionTest, SeveralConnectionsSkipTheIntactOnes)
{
    const std::string intact = driveWithTracks("INTACT", false);
    ASSERT_TRUE(librarian->findOrCreateDeviceForPath(intact, false));
    const auto library = librarian->getDatabaseForFilePath(intact + "/a.mp3");
    ASSERT_TRUE(library);
    int told = 0;
    librarian->setFunctionToCallOnCorruptedDatabase([&](std::shared_ptr<Device>) { ++told; });
    const auto metaData = library->getDatabaseConnectionMetaData();
    const auto performanceData = library->getDatabaseConnectionPerformanceData();
    librarian->handleCorruptedDatabaseConnections({ metaData.get(), nullptr, performanceData.get() });
    EXPECT_EQ(told, 0);
    EXPECT_EQ(librarian->getDevices().size(), 1u);
    // One connection alone is taken at its word.
    librarian->handleCorruptedDatabaseConnections({ metaData.get() });
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(librarian->getDevices().empty());
}

// A drive plugged in with its library's file damaged: the opening fails and
// keeps why, and the drive stays attached, not dropped as corrupted (which
// would leave no reason and tell the corruption instead).
TEST_F(CorruptionTest, ALibraryDamagedBeforeItsOpeningFailsItAndTheDriveStays)
{
    struct Damage {
        const char* drive;
        std::function<QByteArray(const QByteArray&)> spoil;
    };
    const std::vector<Damage> damages {
        { "GARBAGE", [](const QByteArray&) { return QByteArray("garbage\n"); } },
        { "HALVED", [](const QByteArray& bytes) { return bytes.left(bytes.size() / 2); } },
    };
    std::vector<std::string> told;
    librarian->setFunctionToCallOnCorruptedDatabase(
        [&](std::shared_ptr<Device> device) { told.push_back(device ? device->getPath() : "-"); });
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.drive);
        const std::string root = driveWithTracks(damage.drive, false);
        QFile file(QString::fromStdString(root + "/Korvel Library/m.db"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QByteArray spoilt = damage.spoil(file.readAll());
        ASSERT_TRUE(file.resize(0));
        ASSERT_TRUE(file.seek(0));
        ASSERT_EQ(file.write(spoilt), spoilt.size());
        file.close();

        const std::shared_ptr<Device> device = librarian->addDeviceIfContainsDatabase(root);
        ASSERT_TRUE(device);
        EXPECT_FALSE(librarian->createDatabasesForDevice(
            device, Librarian::kLibraryDirectory, true, false, DatabaseInterruptor()));
        EXPECT_TRUE(told.empty());
        EXPECT_EQ(librarian->getDeviceByPath(root).get(), device.get());
        const std::string reason = device->unusableMessage();
        EXPECT_NE(reason.find("the library on " + root + " is damaged"), std::string::npos) << reason;
        const std::vector<std::string> events = devices->events();
        EXPECT_EQ(std::count(events.begin(), events.end(), "failed " + root), 1);
    }
}

} // namespace facadetest
