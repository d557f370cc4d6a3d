// The migration progress of drives' libraries shown in the device list, with
// real libraries on folder-backed drives migrated by the librarian.

#include "library/librarycontrol/devicemodel.h"
#include "library/librarycontrol/migrationprogressobserver.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/migration/databasemigration.h"

#include "testsupport/pumpuntil.h"
#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"

#include <QDir>

#include <gtest/gtest.h>

#include <thread>

namespace
{

using librarian::DatabaseVersion;

// A step that migrates nothing.
class EmptyStep : public librarian::DatabaseMigrationBase
{
public:
    using librarian::DatabaseMigrationBase::DatabaseMigrationBase;
    librarian::EErrorCode upSchema(librarian::Database&, librarian::DatabaseInterruptor,
        librarian::DatabaseMigrationProgressObserverInterface&) override
    {
        return librarian::Ok;
    }
    librarian::EErrorCode upData(librarian::Database&, librarian::DatabaseInterruptor,
        librarian::DatabaseMigrationProgressObserverInterface&) override
    {
        return librarian::Ok;
    }
};

class MigrationProgressObserverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ m_roots.path() });
        for (const char* name : { "Drive", "Drive2" })
            QDir(m_roots.path()).mkpath(name);
    }
    void TearDown() override { ulvoUtils::path::setAdditionalDeviceRoots({}); }

    QString drive(const char* name) const { return m_roots.path() + "/" + name; }

    static std::shared_ptr<librarian::Librarian> newLibrarian()
    {
        return std::make_shared<librarian::Librarian>(
            [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
            std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    }

    testsupport::TempFolder m_roots;
};

TEST_F(MigrationProgressObserverTest, TheDeviceListShowsEachDrivesOwnProgress)
{
    // A library at the program's own schema version, closed again.
    ASSERT_TRUE(newLibrarian()->findOrCreateDeviceForPath(drive("Drive").toStdString() + "/x.mp3", true));
    const auto library = newLibrarian();
    library->registerDatabaseMigration(std::make_shared<EmptyStep>(
        librarian::DatabaseMigrationManagerSqlite::kCurrentSchemaVersion, DatabaseVersion(1, 14, 1)));
    DeviceModel model;
    model.setDevicePaths({ drive("Drive"), drive("Drive2") });
    const auto observer = std::make_shared<MigrationProgressObserver>(model);
    library->databaseMigrationProgressNotification().addObserver(observer);

    const auto device = library->addDevice(drive("Drive").toStdString());
    ASSERT_TRUE(device);
    ASSERT_TRUE(library->createDatabasesForDevice(
        device, librarian::Librarian::kLibraryDirectory, true, false, librarian::DatabaseInterruptor()));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return model.migrationProgress(drive("Drive")) == 100; }));
    EXPECT_EQ(model.migrationProgress(drive("Drive2")), -1) << "a drive without progress shows none";
}

TEST_F(MigrationProgressObserverTest, AModelGoneBeforeTheProgressIsLeftAlone)
{
    ASSERT_TRUE(newLibrarian()->findOrCreateDeviceForPath(drive("Drive").toStdString() + "/x.mp3", true));
    const auto library = newLibrarian();
    library->registerDatabaseMigration(std::make_shared<EmptyStep>(
        librarian::DatabaseMigrationManagerSqlite::kCurrentSchemaVersion, DatabaseVersion(1, 14, 1)));
    auto model = std::make_unique<DeviceModel>();
    const auto observer = std::make_shared<MigrationProgressObserver>(*model);
    library->databaseMigrationProgressNotification().addObserver(observer);
    model.reset();
    const auto device = library->addDevice(drive("Drive").toStdString());
    EXPECT_TRUE(library->createDatabasesForDevice(
        device, librarian::Librarian::kLibraryDirectory, true, false, librarian::DatabaseInterruptor()));
}

TEST(DeviceModelTest, TheDeviceListShowsWholePercentages)
{
    DeviceModel model;
    model.setDevicePaths({ "/media/USB" });
    const std::pair<float, int> cases[] = { { 0.999f, 100 }, { 0.004f, 0 }, { 0.125f, 13 }, { 0.5f, 50 } };
    for (const auto& [value, percent] : cases) {
        model.setMigrationProgress("/media/USB", value);
        EXPECT_EQ(model.migrationProgress("/media/USB"), percent) << value;
        EXPECT_EQ(model.data(model.index(0), DeviceModel::MigrationProgressRole).toInt(), percent);
    }
    model.setMigrationProgress("/media/Other", 0.3f);
    EXPECT_EQ(model.migrationProgress("/media/Other"), -1);
    // From another thread the change reaches the model on its own thread.
    std::thread([&] { model.setMigrationProgress("/media/USB", 0.75f); }).join();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return model.migrationProgress("/media/USB") == 75; }));
}

} // namespace
