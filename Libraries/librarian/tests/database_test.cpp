// The database pair of a library folder: file names by type, creation,
// versions, the played indicator, filesystem mirrors, connections and pins.
#include "librarytestsupport.h"

#include "librarian/librarywriterlock.h"

#include <sqlite3.h>

#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <thread>

using namespace librarian;

namespace
{

class DatabasePair : public librariantest::LibraryTest
{
};

TEST_F(DatabasePair, FileNamesByType)
{
    const struct {
        int type;
        const char* metaData;
        const char* performanceData;
    } cases[] = { { 1, "m.db", "p.db" }, { 2, "fsm.db", "fsp.db" }, { 4, "itm.db", "itp.db" }, { 8, "sm.db", "sp.db" },
        { 16, "trm.db", "trp.db" }, { 32, "rbm.db", "rbp.db" } };
    for (const auto& c : cases) {
        EXPECT_EQ(Database::metaDataFileName(c.type), c.metaData);
        EXPECT_EQ(Database::performanceDataFileName(c.type), c.performanceData);
        EXPECT_TRUE(Database::isMetaDataDatabase(std::string("/x/") + c.metaData));
        EXPECT_TRUE(Database::isPerformanceDataDatabase(std::string("/x/") + c.performanceData));
        EXPECT_FALSE(Database::isPerformanceDataDatabase(std::string("/x/") + c.metaData));
    }
    EXPECT_FALSE(Database::isMetaDataDatabase("m.db"));
    EXPECT_FALSE(Database::isMetaDataDatabase("/x/p.db"));
    EXPECT_FALSE(Database::isMetaDataDatabase("/x/xfsm.db"));
    try {
        Database::metaDataFileName(64);
        FAIL();
    } catch (const librarian::exception& error) {
        EXPECT_EQ(error.code(), UnsupportedDatabaseType);
    }
}

TEST_F(DatabasePair, CreationOpensNothingUntilAConnectionIsAsked)
{
    EXPECT_EQ(Database::create(log.callback(), path("none"), fileSystem, false, 1, NormalDatabase), nullptr);
    EXPECT_EQ(Database::create(log.callback(), path("none"), nullptr, true, 1, NormalDatabase), nullptr);
    auto database = library("Library");
    ASSERT_TRUE(database);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/Library"));
    EXPECT_TRUE(database->isOfDatabaseType(AllDatabaseTypes));
    EXPECT_FALSE(database->isOfDatabaseType(FilesystemDatabase));
    EXPECT_EQ(*database, *library("Library"));
    EXPECT_NE(*database, *library("Library", ITunesDatabase));

    ASSERT_TRUE(database->getDatabaseConnectionMetaData());
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/Library/m.db"));
    ASSERT_TRUE(database->getDatabaseConnectionPerformanceData());
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/Library/p.db"));
    EXPECT_EQ(Database::create(log.callback(), ":memory:", fileSystem, true, 1, NormalDatabase)->getPathToDatabase(),
        "memory");
}

TEST_F(DatabasePair, ConnectionsGoThroughTheFileLayer)
{
    auto database = library("Library");
    auto connection = database->getDatabaseConnectionMetaData();
    ASSERT_TRUE(connection);
    auto* sqlite = dynamic_cast<DatabaseConnectionSqlite*>(leased(connection));
    ASSERT_TRUE(sqlite);
    sqlite3_vfs* vfs = nullptr;
    ASSERT_EQ(sqlite3_file_control(sqlite->getConnection(), "main", SQLITE_FCNTL_VFS_POINTER, &vfs), SQLITE_OK);
    EXPECT_STREQ(vfs->zName, fileSystem->name());
    EXPECT_EQ(connection->checkIntegrity(), Ok);
    EXPECT_EQ(connection->getAsSharedPointer(), nullptr);
}

TEST_F(DatabasePair, VersionIsWrittenToBothFiles)
{
    auto database = library("Library");
    EXPECT_EQ(database->getDatabaseVersion(), DatabaseVersion(1, 14, 0));
    EXPECT_EQ(database->setDatabaseVersion(DatabaseVersion(1, 13, 2)), Ok);
    EXPECT_EQ(database->getDatabaseVersion(), DatabaseVersion(1, 13, 2));
    const QString folder = dir.path() + "/Library/";
    EXPECT_EQ(librariantest::sqliteCli(folder + "m.db", "SELECT schemaVersionMinor FROM Information"), "13");
    EXPECT_EQ(librariantest::sqliteCli(folder + "p.db", "SELECT schemaVersionPatch FROM Information"), "2");
}

TEST_F(DatabasePair, PlayedIndicatorIsStoredAndCached)
{
    auto database = library("Library");
    EXPECT_EQ(database->getCurrentPlayedIndicator(), 0);
    database->setCurrentPlayedIndicator(42);
    EXPECT_EQ(database->getCurrentPlayedIndicator(), 42);
    EXPECT_EQ(librariantest::sqliteCli(dir.path() + "/Library/m.db", "SELECT currentPlayedIndiciator FROM Information"),
        "42");
    database.reset();
    EXPECT_EQ(library("Library")->getCurrentPlayedIndicator(), 42);
}

TEST_F(DatabasePair, PlayedIndicatorThatCannotBeStoredIsNotCached)
{
    auto database = library("Library");
    database->setCurrentPlayedIndicator(7);
    ASSERT_EQ(database->getDatabaseConnectionMetaData()->executeQueryWithBindingsNoResult(
                  "CREATE TRIGGER refuse BEFORE UPDATE ON Information BEGIN SELECT RAISE(ABORT, 'refused'); END", {}),
        Ok);
    database->setCurrentPlayedIndicator(8);
    EXPECT_EQ(database->getCurrentPlayedIndicator(), 7);
    // The database logs under its own name, the refusing statement under none.
    bool fromDatabase = false;
    bool fromStatement = false;
    for (const auto& entry : log.entries()) {
        if (entry.text.find("Failed to store the current played indicator") != std::string::npos)
            fromDatabase = entry.logger == "database.";
        if (entry.text.find("Error in StatementSqlite::executeForNextResult") != std::string::npos)
            fromStatement = entry.logger.empty();
    }
    EXPECT_TRUE(fromDatabase);
    EXPECT_TRUE(fromStatement);
}

TEST_F(DatabasePair, FilesystemMirrorIsThrownAwayOnCreationAndEnd)
{
    {
        auto mirror = library("Mirror", FilesystemDatabase);
        ASSERT_TRUE(mirror->getDatabaseConnectionMetaData());
        ASSERT_TRUE(mirror->getDatabaseConnectionPerformanceData());
        EXPECT_TRUE(QFileInfo::exists(dir.path() + "/Mirror/fsm.db"));
    }
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/Mirror/fsm.db"));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/Mirror/fsp.db"));

    QFile(dir.path() + "/Mirror/fsm.db").open(QIODevice::WriteOnly);
    auto mirror = library("Mirror", FilesystemDatabase);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/Mirror/fsm.db"));

    auto normal = library("Normal");
    ASSERT_TRUE(normal->getDatabaseConnectionMetaData());
    normal.reset();
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/Normal/m.db"));
}

// Two users of one mirror (two programs on one library or drive): the files
// and the users' file stay until the last one goes, which takes both.
TEST_F(DatabasePair, TheLastUserOfAFilesystemMirrorTakesItsUsersFileAlong)
{
    // A library folder, as a drive's or the computer's is before its mirror opens.
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/Mirror"));
    const QString users = dir.path() + "/Mirror/.fsm.db.users";
    auto first = library("Mirror", FilesystemDatabase);
    ASSERT_TRUE(first->getDatabaseConnectionMetaData());
    auto second = library("Mirror", FilesystemDatabase);
    // The second found a user: the first's file stays.
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/Mirror/fsm.db"));
    EXPECT_TRUE(QFileInfo::exists(users));
    first.reset();
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/Mirror/fsm.db"));
    EXPECT_TRUE(QFileInfo::exists(users));
    second.reset();
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/Mirror/fsm.db"));
    EXPECT_FALSE(QFileInfo::exists(users));
    // A new first user makes it again.
    auto again = library("Mirror", FilesystemDatabase);
    EXPECT_TRUE(QFileInfo::exists(users));
}

// A drive's lock files that nobody holds (a killed or an older program's)
// go as the drive does; one a writer holds stays, and so does anything else.
TEST_F(DatabasePair, UnheldLockFilesOfALibraryFolderGoAndAHeldOneStays)
{
    const QString folder = dir.path() + "/Drive";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* name : { ".writer.lock", ".sm.db.writer.lock", ".fsm.db.users", "m.db", "notes.lock" })
        ASSERT_TRUE(QFile(folder + "/" + name).open(QIODevice::WriteOnly)) << name;
    std::string why;
    const auto held = LibraryWriterLock::take(folder.toStdString(), why, std::chrono::milliseconds(0), "trm.db");
    ASSERT_TRUE(held) << why;
    LibraryWriterLock::removeUnheldLockFiles(folder.toStdString());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        QStringList({ ".trm.db.writer.lock", "m.db", "notes.lock" }));
}

TEST_F(DatabasePair, PinnedThreadSeesOneConnectionPerFile)
{
    auto database = library("Library");
    auto first = database->getDatabaseConnectionMetaData();
    auto second = database->getDatabaseConnectionMetaData();
    EXPECT_NE(leased(first), leased(second));
    EXPECT_EQ(database->getDatabaseConnection(2), nullptr);
    first.reset();
    second.reset();
    {
        Database::ConnectionThreadLock outer(database);
        EXPECT_TRUE(outer.pinned());
        {
            Database::ConnectionThreadLock inner(database);
            EXPECT_FALSE(inner.pinned());
        }
        EXPECT_EQ(database->getDatabaseConnectionMetaData(), database->getDatabaseConnectionMetaData());
        EXPECT_EQ(
            database->getDatabaseConnection(PerformanceDataSchema), database->getDatabaseConnectionPerformanceData());
        // Another thread is not pinned.
        std::shared_ptr<DatabaseConnectionInterface> pinned = database->getDatabaseConnectionMetaData();
        std::shared_ptr<DatabaseConnectionInterface> other;
        std::thread([&] { other = database->getDatabaseConnectionMetaData(); }).join();
        EXPECT_NE(other, pinned);
    }
    EXPECT_NE(database->getDatabaseConnectionMetaData(), database->getDatabaseConnectionMetaData());
}

TEST_F(DatabasePair, ClosedLibraryHandsOutNothingAndPinsNothing)
{
    auto database = library("Library");
    auto held = database->getDatabaseConnectionMetaData();
    ASSERT_TRUE(database->areDatabasesAvailable());
    EXPECT_TRUE(database->closeAllDatabaseConnections());
    EXPECT_EQ(database->getDatabaseConnectionMetaData(), nullptr);
    EXPECT_EQ(database->getDatabaseConnectionPerformanceData(), nullptr);
    EXPECT_FALSE(database->areDatabasesAvailable());
    EXPECT_FALSE(database->lockThisThreadToOneConnection());
    EXPECT_EQ(database->getDatabaseVersion(), DatabaseVersion(-1, -1, -1));
    // The lease still works until it ends; then its connection is closed.
    EXPECT_FALSE(held->wasReleased());
    EXPECT_EQ(database->connectionsHandedOut(), 1);
    held.reset();
    EXPECT_EQ(database->connectionsHandedOut(), 0);
}

TEST_F(DatabasePair, UnsupportedTypeIsLoggedAndGivesNoConnection)
{
    auto database = library("Library", static_cast<EDatabaseType>(64));
    EXPECT_EQ(database->getDatabaseConnectionMetaData(), nullptr);
    EXPECT_TRUE(log.contains("Failed to create database connection. Exception (111): Unsupported database type"));
    EXPECT_EQ(database->connectionsHandedOut(), 0);
}

} // namespace
