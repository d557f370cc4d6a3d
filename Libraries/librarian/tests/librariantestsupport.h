#pragma once
// Helpers of the library storage tests: a log collector, connections on
// real files in a temporary folder and the sqlite3 command-line tool.

#include "testsupport/besideprogram.h"
#include "librarian/databaseconnectionsqlite.h"
#include "librarian/statementinterface.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace librariantest
{

using librarian::LoggingObject;

// Collects every log call of the objects it is given to.
class LogCollector
{
public:
    LoggingObject::LogCallback callback()
    {
        return [this](LoggingObject::Level level, const std::string& logger, const std::string& text) {
            std::lock_guard<std::mutex> lock(_mutex);
            _entries.push_back({ level, logger, text });
        };
    }

    struct Entry {
        LoggingObject::Level level;
        std::string logger;
        std::string text;
    };

    std::vector<Entry> entries() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _entries;
    }

    bool contains(const std::string& part) const
    {
        for (const Entry& entry : entries())
            if (entry.text.find(part) != std::string::npos)
                return true;
        return false;
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _entries.clear();
    }

private:
    mutable std::mutex _mutex;
    std::vector<Entry> _entries;
};

// Runs the sqlite3 command-line tool on a file; returns its standard output.
inline QString sqliteCli(const QString& file, const QString& sql, int timeoutMilliseconds = 60000)
{
    QProcess process;
    process.start("/usr/bin/sqlite3", { "-batch", "-noheader", file, sql });
    if (!process.waitForFinished(timeoutMilliseconds))
        return "<sqlite3 did not finish>";
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline QStringList sqliteCliLines(const QString& file, const QString& sql, int timeoutMilliseconds = 60000)
{
    return sqliteCli(file, sql, timeoutMilliseconds).split('\n', Qt::SkipEmptyParts);
}

#ifdef ULVO_LIBDB_PATH
// Runs the developer tool libdb; its exit code (-1 when it crashed), its
// standard output and error into `output`.
inline int runLibdb(const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_LIBDB_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
#endif

// A test with a temporary folder and a log collector.
class StorageTest : public ::testing::Test
{
protected:
    std::string path(const char* name) const { return (dir.path() + "/" + name).toStdString(); }

    std::unique_ptr<librarian::DatabaseConnectionSqlite> open(const std::string& file,
        librarian::EDatabaseSchemaType schema = librarian::MetaDataSchema, bool temporary = false)
    {
        return librarian::DatabaseConnectionSqlite::create(log.callback(), schema, file, nullptr, temporary);
    }

    // Runs one statement that yields one value in column 0.
    template <typename T> T scalar(librarian::DatabaseConnectionInterface& connection, const std::string& sql)
    {
        std::shared_ptr<librarian::StatementInterface> statement;
        EXPECT_EQ(connection.prepareStatement(sql, statement), librarian::Ok) << sql;
        T value {};
        if (statement) {
            EXPECT_EQ(statement->executeForNextResult(), librarian::Ok) << sql;
            EXPECT_EQ(statement->getResult(0, value), librarian::Ok) << sql;
        }
        return value;
    }

    QTemporaryDir dir;
    LogCollector log;
};

} // namespace librariantest
