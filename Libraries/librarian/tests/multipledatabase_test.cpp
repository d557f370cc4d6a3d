// Connections with attached libraries, their pool and grouped queries over
// more libraries than one connection can attach.
#include "librarytestsupport.h"

#include "librarian/multipledatabaseconnection.h"
#include "librarian/multipledatabasequery.h"

#include <QDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

using namespace librarian;

namespace
{

class Attached : public librariantest::LibraryTest
{
protected:
    // A library whose meta-data file holds a Sample table with the titles.
    std::shared_ptr<Database> libraryWith(const std::string& folder, const std::vector<std::string>& titles)
    {
        auto database = library(folder.c_str());
        auto connection = database->getDatabaseConnectionMetaData();
        EXPECT_TRUE(connection);
        EXPECT_EQ(connection->executeQueryWithBindingsNoResult(
                      "CREATE TABLE Sample (id INTEGER PRIMARY KEY, title TEXT)", {}),
            Ok);
        EXPECT_EQ(connection->beginTransaction(), Ok);
        for (const std::string& title : titles)
            EXPECT_EQ(
                connection->executeQueryWithBindingsNoResult("INSERT INTO Sample (title) VALUES (?)", { title }), Ok);
        EXPECT_EQ(connection->endTransaction(), Ok);
        return database;
    }

    MultipleDatabaseConnectionSqlite connection { log.callback(), MetaDataSchema };
};

TEST_F(Attached, FirstIsTheMainDatabaseOthersGetNumberedAliases)
{
    auto a = libraryWith("A", { "a1" });
    auto b = libraryWith("B's", { "b1", "b2" });
    auto c = libraryWith("C", {});
    EXPECT_TRUE(connection.wasReleased());
    std::shared_ptr<StatementInterface> statement;
    EXPECT_EQ(connection.prepareStatement("SELECT 1", statement), NoConnections);

    ASSERT_EQ(connection.attachDatabase(a), Ok);
    ASSERT_EQ(connection.attachDatabase(b), Ok) << "a path with an apostrophe is bound, not spliced";
    ASSERT_EQ(connection.attachDatabase(c), Ok);
    EXPECT_EQ(connection.getNumberOfDatabases(), 3u);
    EXPECT_EQ(connection.getDatabaseAliasForDatabase(0), "main");
    EXPECT_EQ(connection.getDatabaseAliasForDatabase(1), "db1");
    EXPECT_EQ(connection.getDatabaseAliasForDatabase(2), "db2");
    EXPECT_EQ(connection.getDatabaseAliasForDatabase(3), "");
    EXPECT_EQ(connection.attachDatabase(b), AlreadyAttached);
    EXPECT_EQ(scalar<long long>(*connection.getUnifiedDatabaseConnection(),
                  "SELECT (SELECT COUNT(*) FROM Sample) + (SELECT COUNT(*) FROM db1.Sample) * 10"),
        21);

    EXPECT_EQ(connection.detachDatabase(b), Ok);
    EXPECT_EQ(connection.getNumberOfDatabases(), 2u);
    auto d = libraryWith("D", {});
    ASSERT_EQ(connection.attachDatabase(d), Ok);
    EXPECT_EQ(connection.getDatabaseAliasForDatabase(2), "db3") << "alias numbers are never used twice";
    EXPECT_EQ(connection.detachDatabase(b), Ok) << "not attached: nothing to do";
    EXPECT_EQ(connection.getDatabaseConnectionsOfDatabaseType(NormalDatabase).size(), 3u);
    EXPECT_EQ(connection.getDatabaseConnectionsOfDatabaseType(FilesystemDatabase).size(), 0u);
}

TEST_F(Attached, RefusesWrongFilesAndRelativePaths)
{
    auto a = libraryWith("A", {});
    EXPECT_EQ(connection.attachDatabaseConnection(nullptr, false), NoMetaDataConnection);
    EXPECT_EQ(
        connection.attachDatabaseConnection(a->getDatabaseConnectionPerformanceData(), false), NoMetaDataConnection);
    ASSERT_EQ(connection.attachDatabase(a), Ok);
    EXPECT_EQ(connection.attachDatabaseConnection(a->getDatabaseConnectionPerformanceData(), true), Ok);
    EXPECT_EQ(connection.attachDatabase(nullptr), MissingDatabase);

    const QString here = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    auto relative = Database::create(log.callback(), "A", fileSystem, true, 1, NormalDatabase);
    EXPECT_EQ(connection.attachDatabase(relative), InvalidValue);
    QDir::setCurrent(here);

    char escape = '#';
    EXPECT_EQ(connection.escapeWildcardsForLike("100%_x", escape), "100\\%\\_x");
    EXPECT_EQ(escape, '\\');
    escape = '#';
    EXPECT_EQ(connection.escapeWildcardsForLike("plain", escape), "plain");
    EXPECT_EQ(escape, '#');
}

TEST_F(Attached, TwelveLibrariesGiveOneMergedOrderedResult)
{
    std::vector<std::string> expected;
    std::vector<std::shared_ptr<Database>> libraries;
    for (int l = 0; l < 12; ++l) {
        std::vector<std::string> titles;
        for (int t = 0; t < 5; ++t) {
            char title[32];
            std::snprintf(title, sizeof title, "%c-song-%02d", 'a' + (t * 7 + l) % 26, l);
            titles.push_back(title);
            if (t != 2)
                expected.push_back(title);
        }
        titles[2] = "skip me";
        char folder[16];
        std::snprintf(folder, sizeof folder, "Lib%02d", l);
        libraries.push_back(libraryWith(folder, titles));
        ASSERT_EQ(connection.attachDatabase(libraries.back()), Ok);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(connection.getNumberOfDatabases(), 12u);
    EXPECT_EQ(connection.getNumberOfGroups(), 2u) << "ten attached files per connection";

    struct Row {
        long long library = 0;
        std::string title;
    };
    std::vector<Row> rows;
    const EErrorCode result = MultipleDatabaseQuery::run<Row>(
        connection,
        [](const std::vector<MultipleDatabaseQuery::Source>& sources, std::string& query,
            std::vector<ColumnValue>& values) {
            for (const auto& source : sources) {
                if (!query.empty())
                    query += " UNION ALL ";
                query += "SELECT " + std::to_string(source.index) + ", title FROM " + source.table("Sample")
                    + " WHERE title LIKE ?";
                values.push_back(std::string("%-song-%"));
            }
            query += " ORDER BY 2";
        },
        [](StatementInterface& statement, Row& row) {
            EErrorCode read = statement.getResult(0, row.library);
            return read == Ok ? statement.getResult(1, row.title) : read;
        },
        [](const Row& a, const Row& b) { return a.title < b.title; }, rows);
    ASSERT_EQ(result, Ok);
    std::vector<std::string> titles;
    for (const Row& row : rows)
        titles.push_back(row.title);
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(rows.front().library >= 0 && rows.back().library < 12, true);
}

TEST_F(Attached, PoolConvergesOnItsSetOfLibraries)
{
    auto pool = std::make_shared<MultipleDatabaseConnectionPool>(log.callback(), MetaDataSchema);
    auto a = libraryWith("A", { "a" });
    auto b = libraryWith("B", { "b" });
    EXPECT_EQ(pool->attachDatabase(nullptr), NullDatabase);
    EXPECT_THROW(UniqueMultipleDatabaseConnection(log.callback(), pool), librarian::exception)
        << "nothing to attach yet";
    ASSERT_EQ(pool->attachDatabase(a), Ok);
    EXPECT_EQ(pool->attachDatabase(a), DatabaseAlreadyInPool);

    auto lease = std::make_shared<UniqueMultipleDatabaseConnection>(log.callback(), pool);
    EXPECT_EQ(lease->getNumberOfDatabases(), 1u);
    ASSERT_EQ(pool->attachDatabase(b), Ok);
    EXPECT_EQ(lease->getNumberOfDatabases(), 1u) << "a leased connection catches up when it comes back";
    MultipleDatabaseConnectionInterface* first = lease.get();
    (void)first;
    lease.reset();
    lease = std::make_shared<UniqueMultipleDatabaseConnection>(log.callback(), pool);
    EXPECT_EQ(lease->getNumberOfDatabases(), 2u);

    ASSERT_EQ(pool->detachDatabase(b), Ok);
    EXPECT_EQ(lease->getNumberOfDatabases(), 2u);
    lease.reset();
    EXPECT_EQ(pool->idleConnections(), 1u);
    lease = std::make_shared<UniqueMultipleDatabaseConnection>(log.callback(), pool);
    EXPECT_EQ(lease->getNumberOfDatabases(), 1u);
    lease.reset();
    ASSERT_EQ(pool->detachDatabase(a), Ok);
    EXPECT_EQ(pool->idleConnections(), 0u);
}

// Bytes of page cache held by the first group's connection of a lease.
long long cachedPageBytes(MultipleDatabaseConnectionInterface& lease)
{
    const auto unified = lease.getUnifiedDatabaseConnection();
    DatabaseConnectionSqlite* sqlite = DatabaseConnectionSqlite::sqliteOf(unified.get());
    int current = 0;
    int highest = 0;
    if (!sqlite
        || sqlite3_db_status(sqlite->getConnection(), SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0) != SQLITE_OK)
        return -1;
    return current;
}

TEST_F(Attached, PooledConnectionKeepsPagesOnlyWhileLeased)
{
    // Two libraries of some 4 MiB of titles each: more than SQLite's
    // default cache, less than a pooled connection's.
    const std::vector<std::string> titles(4000, std::string(1000, 't'));
    auto a = libraryWith("A", titles);
    auto b = libraryWith("B", titles);
    auto pool = std::make_shared<MultipleDatabaseConnectionPool>(log.callback(), MetaDataSchema);
    ASSERT_EQ(pool->attachDatabase(a), Ok);
    ASSERT_EQ(pool->attachDatabase(b), Ok);
    const std::string everyRow = "SELECT (SELECT SUM(LENGTH(title)) FROM Sample) + (SELECT SUM(LENGTH(title)) FROM "
                                 "db1.Sample)";
    constexpr long long kReadBytes = 2LL * 4000 * 1000;

    auto lease = std::make_shared<UniqueMultipleDatabaseConnection>(log.callback(), pool);
    ASSERT_EQ(lease->getNumberOfDatabases(), 2u);
    EXPECT_EQ(scalar<long long>(*lease->getUnifiedDatabaseConnection(), everyRow), kReadBytes);
    EXPECT_GT(cachedPageBytes(*lease), kReadBytes) << "both libraries stay cached while the lease lasts";
    lease.reset();
    ASSERT_EQ(pool->idleConnections(), 1u);

    lease = std::make_shared<UniqueMultipleDatabaseConnection>(log.callback(), pool);
    EXPECT_LT(cachedPageBytes(*lease), kReadBytes / 20) << "the idle connection gave its pages back";
    EXPECT_EQ(scalar<long long>(*lease->getUnifiedDatabaseConnection(), everyRow), kReadBytes)
        << "and reads them again";
    EXPECT_GT(cachedPageBytes(*lease), kReadBytes);
}

} // namespace
