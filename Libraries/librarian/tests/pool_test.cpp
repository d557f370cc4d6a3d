// Connection pools and leases with real connections and real threads.
#include "librarytestsupport.h"

#include "librarian/statementinterface.h"

#include "testsupport/waituntil.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace librarian;
using testsupport::waitUntil;

namespace
{

class Pool : public librariantest::LibraryTest
{
protected:
    void SetUp() override
    {
        database = library("Library");
        auto connection = database->getDatabaseConnectionMetaData();
        ASSERT_TRUE(connection);
        ASSERT_EQ(connection->executeQueryWithBindingsNoResult(
                      "CREATE TABLE Sample (id INTEGER PRIMARY KEY, thread INT, value INT)", {}),
            Ok);
    }

    std::shared_ptr<DatabaseConnectionInterface> lease() { return database->getDatabaseConnectionMetaData(); }

    std::shared_ptr<Database> database;
};

TEST_F(Pool, GivenBackLastIsHandedOutFirst)
{
    auto a = lease();
    auto b = lease();
    DatabaseConnectionInterface* first = leased(a);
    DatabaseConnectionInterface* second = leased(b);
    EXPECT_NE(first, second);
    a.reset();
    b.reset();
    auto c = lease();
    auto d = lease();
    EXPECT_EQ(leased(c), second);
    EXPECT_EQ(leased(d), first);
    c.reset();
    // One after the other: the same connection.
    EXPECT_EQ(leased(lease()), second);
    EXPECT_EQ(leased(lease()), second);
}

TEST_F(Pool, TheHundredAndFirstLeaseWaitsForOneToComeBack)
{
    std::vector<std::shared_ptr<DatabaseConnectionInterface>> held;
    for (int i = 0; i < 100; ++i)
        held.push_back(lease());
    ASSERT_EQ(database->connectionsHandedOut(), 100);

    std::atomic<bool> got { false };
    DatabaseConnectionInterface* received = nullptr;
    std::thread waiter([&] {
        auto connection = lease();
        received = leased(connection);
        got = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got);
    DatabaseConnectionInterface* givenBack = leased(held[37]);
    held[37].reset();
    waiter.join();
    EXPECT_EQ(received, givenBack);
}

TEST_F(Pool, CloseWakesEveryWaiter)
{
    std::vector<std::shared_ptr<DatabaseConnectionInterface>> held;
    for (int i = 0; i < 100; ++i)
        held.push_back(lease());
    std::atomic<int> empty { 0 };
    std::vector<std::thread> waiters;
    for (int i = 0; i < 16; ++i)
        waiters.emplace_back([&] {
            if (!lease())
                ++empty;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(empty, 0);
    EXPECT_TRUE(database->closeAllDatabaseConnections());
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(empty, 16);
    held.clear();
    EXPECT_EQ(database->connectionsHandedOut(), 0);
}

TEST_F(Pool, SixteenThreadsWriteThroughLeasesWithoutLockErrors)
{
    constexpr int kThreads = 16;
    constexpr int kRowsPerThread = 4;
    constexpr int kLeasesPerThread = 40;
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLeasesPerThread; ++i) {
                auto connection = lease();
                if (!connection) {
                    ++failures;
                    continue;
                }
                // Every few leases write, the others read.
                const EErrorCode result = i % (kLeasesPerThread / kRowsPerThread) == 0
                    ? connection->executeQueryWithBindingsNoResult(
                        "INSERT INTO Sample (thread, value) VALUES (?, ?)", { t, i })
                    : connection->executeQueryWithBindingsNoResult(
                        "SELECT COUNT(*) FROM Sample WHERE thread = ?", { t });
                if (result != Ok)
                    ++failures;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_FALSE(log.contains("locked"));
    for (const auto& entry : log.entries())
        if (entry.level >= LoggingObject::Warning)
            ADD_FAILURE() << entry.text;
    EXPECT_EQ(scalar<long long>(*lease(), "SELECT COUNT(*) FROM Sample"), kThreads * kRowsPerThread);
    EXPECT_EQ(database->connectionsHandedOut(), 0);
    EXPECT_LE(
        database->connectionsHandedOut(), ConnectionPoolBase<DatabaseConnectionInterface>::kMaxConnectionsHandedOut);
}

TEST_F(Pool, ReleasedConnectionIsRefusedAndDeletedByItsLease)
{
    auto connection = lease();
    DatabaseConnectionInterface* first = leased(connection);
    EXPECT_EQ(connection->releaseDatabaseConnection(), Ok);
    std::shared_ptr<StatementInterface> statement;
    EXPECT_EQ(connection->prepareStatement("SELECT 1", statement), ConnectionClosed);
    EXPECT_TRUE(connection->wasReleased());
    connection.reset();
    EXPECT_EQ(database->connectionsHandedOut(), 0);
    auto next = lease();
    EXPECT_FALSE(next->wasReleased());
    (void)first;
}

TEST_F(Pool, GivingBackConsumesAPendingInterrupt)
{
    std::shared_ptr<StatementInterface> running;
    {
        auto connection = lease();
        ASSERT_EQ(
            connection->prepareStatement("SELECT value FROM (SELECT 1 AS value UNION ALL SELECT 2)", running), Ok);
        ASSERT_EQ(running->executeForNextResult(), Ok);
        EXPECT_EQ(connection->interruptStatmentExecution(), Ok);
    }
    EXPECT_TRUE(
        log.contains("Successfully cleared database connection before putting it back into the connection pool."));
    running.reset();
    auto again = lease();
    EXPECT_EQ(scalar<int>(*again, "SELECT 5"), 5);
    again.reset();
    EXPECT_TRUE(log.contains("Cleared database connection put back into connection pool"));
}

TEST_F(Pool, LeaseOutlivesItsLibrary)
{
    auto connection = lease();
    std::weak_ptr<Database> gone = database;
    database.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(scalar<int>(*connection, "SELECT COUNT(*) FROM Sample"), 0);
    connection.reset();
}

TEST_F(Pool, LeaseOfNoPoolThrows)
{
    try {
        UniqueDatabaseConnection lease(log.callback(), nullptr);
        FAIL();
    } catch (const librarian::exception& error) {
        EXPECT_EQ(error.code(), NoConnectionFromPool);
        EXPECT_STREQ(error.what(), "Unable to create unique database connection");
    }
}

} // namespace

namespace
{

// A pool of in-memory connections whose check can be made to fail.
class CheckedPool : public ConnectionPoolBase<DatabaseConnectionInterface>
{
public:
    using ConnectionPoolBase::ConnectionPoolBase;
    std::atomic<bool> failChecks { false };

protected:
    std::unique_ptr<DatabaseConnectionInterface> createConnection() override
    {
        return DatabaseConnectionSqlite::create(_logCallback, MetaDataSchema, ":memory:", nullptr, false);
    }
    void checkConnection(DatabaseConnectionInterface*) override
    {
        if (failChecks)
            throw std::runtime_error("check failed");
    }
};

TEST_F(Pool, ConnectionThatFailsItsCheckOnReturnGivesItsSlotBack)
{
    auto pool = std::make_shared<CheckedPool>(log.callback(), DatabaseConnectionInterface::kConnectionTypeSqlite);
    {
        UniqueDatabaseConnection lease(log.callback(), pool);
        EXPECT_EQ(pool->connectionsHandedOut(), 1);
        pool->failChecks = true;
    }
    EXPECT_EQ(pool->connectionsHandedOut(), 0);
    EXPECT_EQ(pool->idleConnections(), 0u) << "a connection that could not be checked is not kept";
    pool->failChecks = false;
    UniqueDatabaseConnection again(log.callback(), pool);
    EXPECT_EQ(pool->connectionsHandedOut(), 1);
}

} // namespace

namespace
{

TEST_F(Pool, TransactionLeftOpenByALeaseIsRolledBackWhenItEnds)
{
    DatabaseConnectionInterface* first = nullptr;
    {
        auto connection = lease();
        first = leased(connection);
        ASSERT_EQ(connection->beginTransaction(), Ok);
        ASSERT_EQ(
            connection->executeQueryWithBindingsNoResult("INSERT INTO Sample (thread, value) VALUES (1, 2)", {}), Ok);
    }
    EXPECT_TRUE(log.contains("Rolling back a transaction left open on database"));

    auto next = lease();
    EXPECT_EQ(leased(next), first);
    EXPECT_FALSE(next->isInTransaction());
    EXPECT_EQ(scalar<int>(*next, "SELECT COUNT(*) FROM Sample"), 0);
    // The file is free for another writer.
    EXPECT_EQ(next->beginTransaction(), Ok);
    EXPECT_EQ(next->endTransaction(), Ok);
}

} // namespace
