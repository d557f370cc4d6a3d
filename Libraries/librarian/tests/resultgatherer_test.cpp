// Reading rows into typed column callbacks; interrupting queries.
#include "librariantestsupport.h"

#include "librarian/databaseinterruptor.h"
#include "librarian/resultgatherer.h"

#include "testsupport/waituntil.h"

#include <atomic>
#include <thread>

using namespace librarian;

namespace
{

class Gathering : public librariantest::StorageTest
{
protected:
    void SetUp() override
    {
        connection = open(path("m.db"));
        ASSERT_EQ(connection->executeQueryWithBindingsNoResult(
                      "CREATE TABLE Row (id INTEGER PRIMARY KEY, name TEXT, score REAL)", {}),
            Ok);
    }

    void fill(int rows)
    {
        ASSERT_EQ(connection->beginTransaction(), Ok);
        for (int i = 1; i <= rows; ++i)
            ASSERT_EQ(
                connection->executeQueryWithBindingsNoResult("INSERT INTO Row (id, name, score) VALUES (?, ?, ?)",
                    { i, i % 7 == 0 ? ColumnValue(std::monostate()) : ColumnValue("n" + std::to_string(i)), i * 0.5 }),
                Ok);
        ASSERT_EQ(connection->endTransaction(), Ok);
    }

    std::shared_ptr<StatementInterface> query(const std::string& sql)
    {
        std::shared_ptr<StatementInterface> statement;
        EXPECT_EQ(connection->prepareStatement(sql, statement), Ok);
        return statement;
    }

    std::unique_ptr<DatabaseConnectionSqlite> connection;
};

TEST_F(Gathering, IntermediateFunctionRunsEveryIntervalRows)
{
    const struct {
        int rows;
        int intermediateCalls;
    } cases[] = { { 0, 0 }, { 999, 1 }, { 1000, 2 } };
    for (const auto& c : cases) {
        ASSERT_EQ(connection->executeQueryWithBindingsNoResult("DELETE FROM Row", {}), Ok);
        fill(c.rows);
        ResultGatherer gatherer(query("SELECT id, score FROM Row ORDER BY id"));
        long long idSum = 0;
        int intermediate = 0;
        gatherer.addFunctionForColumnProcessing(std::function<EErrorCode(long long)>([&](long long id) {
            idSum += id;
            return Ok;
        }));
        gatherer.setIntermediateFunction(
            [&] {
                ++intermediate;
                return Ok;
            },
            500);
        EXPECT_EQ(gatherer.gather(), Ok) << c.rows;
        EXPECT_EQ(intermediate, c.intermediateCalls) << c.rows;
        EXPECT_EQ(idSum, static_cast<long long>(c.rows) * (c.rows + 1) / 2);
    }
}

TEST_F(Gathering, NullsEndPlainCallbacksAndReachFlaggedOnes)
{
    fill(10);
    std::vector<std::string> names;
    int nulls = 0;
    ResultGatherer flagged(query("SELECT id, name FROM Row ORDER BY id"));
    const std::vector<ColumnProcessingFunction> functions = { std::function<EErrorCode(int)>([](int) { return Ok; }),
        std::function<EErrorCode(const std::string&, bool)>([&](const std::string& name, bool isNull) {
            nulls += isNull ? 1 : 0;
            names.push_back(name);
            return Ok;
        }) };
    EXPECT_EQ(flagged.gather(functions), Ok);
    EXPECT_EQ(nulls, 1);
    EXPECT_EQ(names.size(), 10u);
    EXPECT_EQ(names[6], "");

    int seen = 0;
    ResultGatherer plain(query("SELECT name FROM Row ORDER BY id"));
    plain.addFunctionForColumnProcessing(std::function<EErrorCode(const std::string&)>([&](const std::string&) {
        ++seen;
        return Ok;
    }));
    EXPECT_EQ(plain.gather(), NullValue);
    EXPECT_EQ(seen, 6);
}

TEST_F(Gathering, CallbackResultsStopTheGathering)
{
    fill(10);
    const struct {
        EErrorCode answer;
        EErrorCode expected;
    } cases[] = { { NoMoreRows, Ok }, { WrongValueType, WrongValueType } };
    for (const auto& c : cases) {
        int rows = 0;
        ResultGatherer gatherer(query("SELECT score FROM Row ORDER BY id"));
        gatherer.addFunctionForColumnProcessing(
            std::function<EErrorCode(double)>([&](double) { return ++rows == 3 ? c.answer : Ok; }));
        EXPECT_EQ(gatherer.gather(), c.expected);
        EXPECT_EQ(rows, 3);
    }
    ResultGatherer intermediateEnds(query("SELECT score FROM Row"));
    intermediateEnds.setIntermediateFunction([] { return NoMoreRows; }, 2);
    EXPECT_EQ(intermediateEnds.gather(), NoMoreRows);
    EXPECT_EQ(ResultGatherer(nullptr).gather(), NoStatement);
}

TEST_F(Gathering, LongQueryIsInterruptedFromAnotherThread)
{
    std::shared_ptr<DatabaseConnectionSqlite> shared
        = DatabaseConnectionSqlite::create(log.callback(), MetaDataSchema, path("long.db"), nullptr, false);
    DatabaseInterruptor interruptor;
    DatabaseInterruptor copy = interruptor;
    std::atomic<bool> started { false };
    std::atomic<bool> finished { false };
    EErrorCode result = Ok;
    std::thread worker([&] {
        DatabaseInterruptPusher pusher(copy, shared);
        std::shared_ptr<StatementInterface> statement;
        EXPECT_EQ(
            shared->prepareStatement(
                "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT COUNT(*) FROM n", statement),
            Ok);
        started = true;
        if (statement)
            result = statement->executeForNextResult();
        finished = true;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return started.load(); }));
    // An interrupt that lands before the step has begun is lost (SQLite
    // forgets it when the statement starts), so it is repeated until the
    // worker is done.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        interruptor.interrupt();
        return finished.load();
    }));
    worker.join();
    EXPECT_EQ(result, Interrupted);
    EXPECT_TRUE(copy.wasInterrupted());

    // A connection announced afterwards is interrupted at once.
    ASSERT_EQ(shared->clearInterrupts(), Ok);
    std::shared_ptr<StatementInterface> statement;
    ASSERT_EQ(shared->prepareStatement("SELECT 1 UNION ALL SELECT 2", statement), Ok);
    ASSERT_EQ(statement->executeForNextResult(), Ok);
    {
        DatabaseInterruptPusher late(interruptor, shared);
        EXPECT_EQ(statement->executeForNextResult(), Interrupted);
    }
    DatabaseInterruptor fresh;
    EXPECT_FALSE(fresh.wasInterrupted());
}

} // namespace
