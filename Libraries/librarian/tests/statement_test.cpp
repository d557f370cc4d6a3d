// Statements: typed binding and reading, step results, status dumps.
#include "librariantestsupport.h"

#include "librarian/statementsqlite.h"
#include "librarian/value.h"

#include <cmath>
#include <sstream>

using namespace librarian;

namespace
{

class Statement : public librariantest::StorageTest
{
protected:
    void SetUp() override
    {
        connection = open(":memory:");
        ASSERT_EQ(connection->executeQueryWithBindingsNoResult(
                      "CREATE TABLE V (i INTEGER, l INTEGER, t TEXT, d REAL, f REAL, b NUMERIC, x BLOB)", {}),
            Ok);
    }

    std::shared_ptr<StatementInterface> prepare(const std::string& sql)
    {
        std::shared_ptr<StatementInterface> statement;
        EXPECT_EQ(connection->prepareStatement(sql, statement), Ok) << sql;
        return statement;
    }

    std::unique_ptr<DatabaseConnectionSqlite> connection;
};

TEST(StatementNames, SqliteErrorNames)
{
    EXPECT_STREQ(sqlite3ErrName(5), "SQLITE_BUSY");
    EXPECT_STREQ(sqlite3ErrName(101), "SQLITE_DONE");
    EXPECT_STREQ(sqlite3ErrName(2067), "SQLITE_CONSTRAINT_UNIQUE");
    EXPECT_STREQ(sqlite3ErrName(12345), "SQLITE_UNKNOWN(12345)");
}

TEST_F(Statement, ValuesRoundTripByKind)
{
    const Bytes blob = { 0, 1, 2, 255 };
    auto insert = prepare("INSERT INTO V VALUES (?, ?, ?, ?, ?, ?, ?)");
    ASSERT_EQ(insert->bindValues({ 7, 1LL << 40, std::string("text"), 2.5, 1.25f, true, blob }), Ok);
    ASSERT_EQ(insert->executeForNoResult(), Ok);

    auto select = prepare("SELECT i, l, t, d, f, b, x FROM V");
    ASSERT_EQ(select->executeForNextResult(), Ok);
    int i = 0;
    long long l = 0;
    std::string t;
    double d = 0;
    float f = 0;
    bool b = false;
    Bytes x;
    EXPECT_EQ(select->getResult(0, i), Ok);
    EXPECT_EQ(select->getResult(1, l), Ok);
    EXPECT_EQ(select->getResult(2, t), Ok);
    EXPECT_EQ(select->getResult(3, d), Ok);
    EXPECT_EQ(select->getResult(4, f), Ok);
    EXPECT_EQ(select->getResult(5, b), Ok);
    EXPECT_EQ(select->getResult(6, x), Ok);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(l, 1LL << 40);
    EXPECT_EQ(t, "text");
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(f, 1.25f);
    EXPECT_TRUE(b);
    EXPECT_EQ(x, blob);

    // SQLite's own conversions: an integer read as double or as text.
    ColumnValue asDouble;
    EXPECT_EQ(select->getResult(Double, 0, asDouble), Ok);
    EXPECT_EQ(std::get<double>(asDouble), 7.0);
    ColumnValue asText;
    EXPECT_EQ(select->getResult(Text, 0, asText), Ok);
    EXPECT_EQ(std::get<std::string>(asText), "7");
    ColumnValue unsupported = 3;
    EXPECT_EQ(select->getResult(static_cast<ValueType>(8), 0, unsupported), UnsupportedValueType);
    EXPECT_EQ(std::get<int>(unsupported), 3);
    EXPECT_EQ(select->executeForNextResult(), NoMoreRows);
    EXPECT_EQ(select->getResult(0, i), NoMoreRows);
}

TEST_F(Statement, NullsAndEmptyBlobs)
{
    auto insert = prepare("INSERT INTO V (i, x) VALUES (?, ?)");
    ASSERT_EQ(insert->bindValues({ std::monostate {}, Bytes {} }), Ok);
    ASSERT_EQ(insert->executeForNoResult(), Ok);
    auto select = prepare("SELECT i, x IS NULL FROM V");
    EXPECT_EQ(select->getResult(Integer, 0, *std::make_unique<ColumnValue>()), NoMoreRows)
        << "no row before the first step";
    ASSERT_EQ(select->executeForNextResult(), Ok);
    ColumnValue value = 5;
    EXPECT_EQ(select->getResult(static_cast<ValueType>(8), 0, value), Ok);
    EXPECT_TRUE(isBlank(value));
    int target = 9;
    EXPECT_EQ(select->getResult(0, target), NullValue);
    EXPECT_EQ(target, 9);
    bool emptyBlobIsNull = false;
    EXPECT_EQ(select->getResult(1, emptyBlobIsNull), Ok);
    EXPECT_TRUE(emptyBlobIsNull);
}

TEST_F(Statement, EmptyBlobsKeptApartWhenAsked)
{
    auto insert = prepare("INSERT INTO V (i, x) VALUES (?, ?)");
    insert->setKeepsEmptyBlobs(true);
    ASSERT_EQ(insert->bindValues({ 1, Bytes {} }), Ok);
    ASSERT_EQ(insert->executeForNoResult(), Ok);
    auto select = prepare("SELECT x, typeof(x) FROM V");
    select->setKeepsEmptyBlobs(true);
    ASSERT_EQ(select->executeForNextResult(), Ok);
    ColumnValue value;
    ASSERT_EQ(select->getResult(Blob, 0, value), Ok);
    ASSERT_TRUE(std::holds_alternative<Bytes>(value));
    EXPECT_TRUE(std::get<Bytes>(value).empty());
    std::string type;
    ASSERT_EQ(select->getResult(1, type), Ok);
    EXPECT_EQ(type, "blob");
}

TEST_F(Statement, BindingStopsAtFirstFailure)
{
    auto statement = prepare("SELECT ?, ?, ?");
    ASSERT_EQ(statement->bindValue(std::string("keep"), 3), Ok);
    EXPECT_EQ(statement->bindValues({ 1, 2 }), Ok);
    EXPECT_EQ(statement->bindValue(1, 4), BindFailed);
    ASSERT_EQ(statement->executeForNextResult(), Ok);
    std::string third;
    EXPECT_EQ(statement->getResult(2, third), Ok);
    EXPECT_EQ(third, "keep");
}

TEST_F(Statement, ExecuteForNoResultDiscardsRows)
{
    auto statement = prepare("SELECT 1");
    EXPECT_EQ(statement->executeForNoResult(), Ok);
    int value = 0;
    EXPECT_EQ(statement->getResult(0, value), NoMoreRows);
    auto empty = prepare("  -- only a comment");
    EXPECT_EQ(empty->executeForNextResult(), NoStatement);
}

TEST_F(Statement, TypedReadOfAnotherKindResetsTarget)
{
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("INSERT INTO V (t) VALUES ('abc')", {}), Ok);
    auto select = prepare("SELECT t FROM V");
    ASSERT_EQ(select->executeForNextResult(), Ok);
    Value<double> column("V", "t");
    column.setValue(4.0);
    EXPECT_EQ(select->getResultAndWriteToValueBase(Text, 0, column), WrongValueType);
    EXPECT_EQ(column.getValue(), 0.0);
}

TEST_F(Statement, ConstraintViolationIsReportedAndLogged)
{
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("CREATE TABLE U (k INTEGER PRIMARY KEY)", {}), Ok);
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("INSERT INTO U VALUES (1)", {}), Ok);
    EXPECT_EQ(connection->executeQueryWithBindingsNoResult("INSERT INTO U VALUES (?)", { 1 }), ConstraintViolation);
    EXPECT_TRUE(log.contains("Error in StatementSqlite::executeForNextResult"));
}

TEST_F(Statement, SyntaxErrorThrowsAndLogsShortDump)
{
    const std::string query = "SELEC broken " + std::string(120, 'x');
    try {
        StatementSqlite statement(log.callback(), query, *connection);
        FAIL();
    } catch (const librarian::exception& error) {
        EXPECT_EQ(error.code(), PrepareFailed);
        EXPECT_STREQ(error.what(), "Failed to prepare sqlite statement");
    }
    const auto entries = log.entries();
    ASSERT_FALSE(entries.empty());
    const auto& entry = entries.back();
    EXPECT_EQ(entry.level, LoggingObject::Critical);
    EXPECT_EQ(entry.text.rfind("Error in StatementSqlite::initialize (1)\n" + query + "\n", 0), 0u) << entry.text;
    EXPECT_NE(entry.text.find("* Query string: " + query.substr(0, 97) + "...\n"), std::string::npos);
    EXPECT_EQ(entry.text.find("* Execute count"), std::string::npos);

    std::shared_ptr<StatementInterface> out;
    EXPECT_EQ(connection->prepareStatement(query, out), PrepareFailed);
    EXPECT_EQ(out, nullptr);
}

TEST_F(Statement, FullDumpShowsWholeQueryAndCount)
{
    const std::string query = "SELECT " + std::string(120, '1');
    StatementSqlite statement(log.callback(), query, *connection);
    EXPECT_EQ(statement.executeForNextResult(), Ok);
    std::ostringstream dump;
    statement.outputDebugInfo(dump);
    EXPECT_NE(dump.str().find("* Query string: " + query + "\n"), std::string::npos);
    EXPECT_NE(dump.str().find("* Execute count: 1\n"), std::string::npos);
    EXPECT_NE(dump.str().find("), Status: Ok\n"), std::string::npos);
}

TEST_F(Statement, UnlockLeavesStatementResetWithoutBindings)
{
    auto statement = prepare("SELECT ?");
    statement->lock();
    ASSERT_EQ(statement->bindValue(5, 1), Ok);
    ASSERT_EQ(statement->executeForNextResult(), Ok);
    statement->unlock();
    EXPECT_TRUE(statement->try_lock());
    ASSERT_EQ(statement->executeForNextResult(), Ok);
    int value = 1;
    EXPECT_EQ(statement->getResult(0, value), NullValue);
    statement->unlock();
}

} // namespace
