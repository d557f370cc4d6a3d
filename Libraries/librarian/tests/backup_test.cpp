// Backups of a library's files beside themselves and putting them back.
#include "librarytestsupport.h"

#include "librarian/databasebackupmanager.h"

#include <QFile>
#include <QFileInfo>

using namespace librarian;

namespace
{

class Backup : public librariantest::LibraryTest
{
protected:
    void SetUp() override
    {
        database = library("Library");
        auto connection = database->getDatabaseConnectionMetaData();
        ASSERT_EQ(connection->executeQueryWithBindingsNoResult("CREATE TABLE Sample (id INTEGER PRIMARY KEY)", {}), Ok);
        ASSERT_EQ(connection->executeQueryWithBindingsNoResult("INSERT INTO Sample (id) VALUES (1)", {}), Ok);
        ASSERT_TRUE(database->getDatabaseConnectionPerformanceData());
        manager = database->getDatabaseBackupManager();
        ASSERT_TRUE(manager);
    }

    long long rows()
    {
        return scalar<long long>(*database->getDatabaseConnectionMetaData(), "SELECT COUNT(*) FROM Sample");
    }

    std::shared_ptr<Database> database;
    std::shared_ptr<DatabaseBackupManagerInterface> manager;
    std::vector<std::pair<EDatabaseSchemaType, std::string>> backups;
};

TEST_F(Backup, BothFilesAreBackedUpBesideThemselvesOnce)
{
    auto held = database->getDatabaseConnectionMetaData(); // open connections do not matter
    ASSERT_EQ(manager->createBackupOfDatabaseConnection(path("backups"), backups), Ok);
    ASSERT_EQ(backups.size(), 2u);
    EXPECT_EQ(backups[0], std::make_pair(MetaDataSchema, path("Library/m.db.backup")));
    EXPECT_EQ(backups[1], std::make_pair(PerformanceDataSchema, path("Library/p.db.backup")));
    EXPECT_TRUE(QFileInfo(dir.path() + "/backups").isDir());
    EXPECT_EQ(librariantest::sqliteCli(dir.path() + "/Library/m.db.backup", "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(librariantest::sqliteCli(dir.path() + "/Library/m.db.backup", "SELECT COUNT(*) FROM Sample"), "1");

    EXPECT_EQ(manager->createBackupOfDatabaseConnection(path("backups"), backups), static_cast<EErrorCode>(76));
    EXPECT_TRUE(backups.empty());
}

TEST_F(Backup, RefusalsAndMissingFiles)
{
    QFile(dir.path() + "/file").open(QIODevice::WriteOnly);
    EXPECT_EQ(manager->createBackupOfDatabaseConnection(path("file/sub"), backups), static_cast<EErrorCode>(75));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/Library/m.db.backup"));
    QFile(dir.path() + "/Library/m.db.bak").open(QIODevice::WriteOnly);
    EXPECT_EQ(manager->revertDatabaseConnectionToDatabaseBackup(path("Library/m.db.bak"), MetaDataSchema),
        static_cast<EErrorCode>(78));
    EXPECT_EQ(manager->revertDatabaseConnectionToDatabaseBackup(path("Library/m.db.backup"), MetaDataSchema),
        static_cast<EErrorCode>(77));
}

TEST_F(Backup, ABackupIsPutBackWhenNoLeaseIsOut)
{
    ASSERT_EQ(manager->createBackupOfDatabaseConnection(path("backups"), backups), Ok);
    ASSERT_EQ(database->getDatabaseConnectionMetaData()->executeQueryWithBindingsNoResult(
                  "INSERT INTO Sample (id) VALUES (2)", {}),
        Ok);
    ASSERT_EQ(rows(), 2);

    {
        auto lease = database->getDatabaseConnectionMetaData();
        EXPECT_EQ(manager->revertDatabaseConnectionToDatabaseBackup(backups[0].second, MetaDataSchema), Busy);
    }
    EXPECT_EQ(rows(), 2);
    ASSERT_EQ(manager->revertDatabaseConnectionToDatabaseBackup(backups[0].second, MetaDataSchema), Ok);
    EXPECT_EQ(rows(), 1);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(backups[0].second)))
        << "a backup that was put back is consumed";
    EXPECT_EQ(librariantest::sqliteCli(dir.path() + "/Library/m.db", "PRAGMA integrity_check"), "ok");
}

} // namespace
