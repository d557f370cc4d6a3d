// The parts of the file size step: the reader of the files' sizes and its
// stop, and the SQL function that hands the sizes to the one pass over
// Track, its failures and its end while a statement still runs.
#include "../librariantestsupport.h"

#include "filesizereader.h"
#include "idfunction.h"

#include "librarian/databaseconnectionsqlite.h"
#include "librarian/databaseinterruptor.h"

#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using namespace librarian;
using migration::FileSizeReader;
using migration::IdFunction;

constexpr int kFileBytes = 5;

// Every even name is a file of kFileBytes, every odd one is missing.
std::vector<std::string> names(const QTemporaryDir& dir, std::size_t count)
{
    const std::string present = (dir.path() + "/present.mp3").toStdString();
    const std::string missing = (dir.path() + "/missing.mp3").toStdString();
    std::vector<std::string> files;
    for (std::size_t i = 0; i < count; ++i)
        files.push_back(i % 2 == 0 ? present : missing);
    return files;
}

TEST(FileSizeReader, ReadsEveryRunAndHearsAStop)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.path() + "/present.mp3");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(kFileBytes, 'x')), kFileBytes);
    file.close();

    enum class Stop { Never, Before, AfterFirstRun };
    struct Case {
        const char* what;
        std::size_t files;
        Stop stop;
    };
    const std::size_t several = 3 * FileSizeReader::kFilesPerRun + 7;
    const Case cases[] = {
        { "one run read by the caller", 10, Stop::Never },
        { "several runs read by threads", several, Stop::Never },
        { "one run, stopped before", 10, Stop::Before },
        { "several runs, stopped before", several, Stop::Before },
        { "one run, stopped after it", 10, Stop::AfterFirstRun },
        { "several runs, stopped between them", several, Stop::AfterFirstRun },
    };
    for (const Case& c : cases) {
        DatabaseInterruptor stop;
        if (c.stop == Stop::Before)
            stop.interrupt();
        {
            FileSizeReader reader(names(dir, c.files), stop);
            ASSERT_EQ(reader.runs(), (c.files + FileSizeReader::kFilesPerRun - 1) / FileSizeReader::kFilesPerRun)
                << c.what;
            for (std::size_t run = 0; run < reader.runs(); ++run) {
                const bool expected = c.stop == Stop::Never || (c.stop == Stop::AfterFirstRun && run == 0);
                ASSERT_EQ(reader.waitFor(run), expected) << c.what << ", run " << run;
                for (std::size_t i = reader.first(run); expected && i < reader.last(run); ++i) {
                    ASSERT_EQ(reader.size(i), i % 2 == 0 ? kFileBytes : -1) << c.what << ", file " << i;
                }
                if (c.stop == Stop::AfterFirstRun)
                    stop.interrupt();
            }
            if (c.stop != Stop::Never) {
                EXPECT_FALSE(reader.waitFor(reader.runs() - 1)) << c.what << ": a stop holds";
            }
        } // the reader lets its threads go without waiting for them
    }
}

// A table of ids and a connection that logs.
class IdFunctionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(connection);
        ASSERT_EQ(
            connection->executeQueryWithBindingsNoResult("CREATE TABLE Ids(id INTEGER PRIMARY KEY, value)", {}), Ok);
        ASSERT_EQ(connection->executeQueryWithBindingsNoResult("INSERT INTO Ids(id) VALUES (1), (2), (3)", {}), Ok);
    }

    std::string values()
    {
        std::shared_ptr<StatementInterface> statement;
        EXPECT_EQ(
            connection->prepareStatement(
                "SELECT group_concat(IFNULL(value, 'null'), ' ') FROM (SELECT value FROM Ids ORDER BY id)", statement),
            Ok);
        std::string out;
        if (statement && statement->executeForNextResult() == Ok) {
            EXPECT_EQ(statement->getResult(0, out), Ok);
        }
        return out;
    }

    std::size_t warningsLogged() const
    {
        std::size_t count = 0;
        for (const auto& entry : log.entries())
            count += entry.level >= LoggingObject::Warning;
        return count;
    }

    librariantest::LogCollector log;
    std::shared_ptr<DatabaseConnectionSqlite> connection
        = DatabaseConnectionSqlite::create(log.callback(), MetaDataSchema, ":memory:", nullptr, false);
    std::vector<std::string> warnings;
    const IdFunction::Warn warn = [this](const std::string& text) { warnings.push_back(text); };
};

// A stop ends the statement as interrupted, not as an error to log; a
// failure is logged; a statement that fails keeps nothing.
TEST_F(IdFunctionTest, EndsTheStatementAsTheLookupSays)
{
    struct Case {
        const char* what;
        IdFunction::Lookup lookup;
        EErrorCode result;
        std::string values;
        bool warning;
    };
    const Case cases[] = {
        { "a stop", [](long long id, std::optional<long long>&) { return id < 2; }, Interrupted, "null null null",
            false },
        { "a failure", [](long long, std::optional<long long>&) -> bool { throw std::runtime_error("no memory left"); },
            StepFailed, "null null null", true },
        { "values and none",
            [](long long id, std::optional<long long>& value) {
                if (id != 2)
                    value = id * 10;
                return true;
            },
            Ok, "10 null 30", false },
    };
    for (const Case& c : cases) {
        const std::size_t logged = warningsLogged();
        {
            const IdFunction function(connection->getConnection(), c.lookup, warn);
            ASSERT_TRUE(function.registered()) << c.what;
            EXPECT_EQ(connection->executeQueryWithBindingsNoResult(
                          std::string("UPDATE Ids SET value = ") + IdFunction::kName + "(id)", {}),
                c.result)
                << c.what;
        }
        EXPECT_EQ(values(), c.values) << c.what;
        EXPECT_EQ(warningsLogged() > logged, c.warning) << c.what;
        EXPECT_TRUE(warnings.empty()) << c.what;
    }
    std::shared_ptr<StatementInterface> gone;
    EXPECT_NE(connection->prepareStatement(std::string("SELECT ") + IdFunction::kName + "(1)", gone), Ok)
        << "the function is gone with its owner";
    EXPECT_FALSE(IdFunction(
        nullptr, [](long long, std::optional<long long>&) { return true; }, warn)
                     .registered());
}

// SQLite refuses to remove a function while a statement that uses it runs:
// the function stays, the refusal is told, and a later call fails the
// statement instead of reaching the lookup that is gone.
TEST_F(IdFunctionTest, OutlivedByARunningStatementFailsItsLaterCalls)
{
    sqlite3* const handle = connection->getConnection();
    sqlite3_stmt* statement = nullptr;
    {
        const IdFunction function(
            handle,
            [](long long id, std::optional<long long>& value) {
                value = id;
                return true;
            },
            warn);
        ASSERT_EQ(sqlite3_prepare_v2(handle,
                      (std::string("SELECT ") + IdFunction::kName + "(id) FROM Ids ORDER BY id").c_str(), -1,
                      &statement, nullptr),
            SQLITE_OK);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int64(statement, 0), 1);
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings.front().find(IdFunction::kName), std::string::npos) << warnings.front();
    EXPECT_EQ(sqlite3_step(statement), SQLITE_ERROR);
    EXPECT_NE(std::string(sqlite3_errmsg(handle)).find("ended"), std::string::npos) << sqlite3_errmsg(handle);
    EXPECT_EQ(sqlite3_finalize(statement), SQLITE_ERROR);
}

} // namespace
