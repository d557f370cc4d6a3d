#pragma once
// Library pairs for the migration tests: a pair of the current layout with
// generated tracks, metadata and performance data, stamped with an older
// version so that the test steps (1.13.0 -> 1.14.0) run on it; its SQL dump
// to compare before and after.

#include "testsupport/besideprogram.h"
#include "../librariantestsupport.h"

#include "librarian/connectionpoolbase.h"
#include "librarian/database.h"
#include "librarian/databaseconnectionsqlitevfs.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/migration/databasemigration.h"
#include "librarian/statementinterface.h"

#include "librarygenerator.h"
#include "ulvo/filefactory.h"

#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <signal.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace migrationtest
{

using namespace librarian;

inline void logNothing(LoggingObject::Level, const std::string&, const std::string&) { }

// Where the factory's built-in chain ends: a pair of 1.2.0 or later opened
// with migration reaches it (with the two oldest steps registered, so does
// one of 1.0.0).
inline const DatabaseVersion kBuiltInChainEnd(1, 14, 0);
inline const char* const kBuiltInChainEndText = "1.14.0";

inline std::string versionText(const DatabaseVersion& version)
{
    return std::to_string(version.getVersionMajor()) + "." + std::to_string(version.getVersionMinor()) + "."
        + std::to_string(version.getVersionPatch());
}

inline void run(DatabaseConnectionInterface& connection, const std::string& sql)
{
    EXPECT_EQ(connection.executeQueryWithBindingsNoResult(sql, {}), Ok) << sql;
}

inline void stamp(DatabaseConnectionInterface& connection, const DatabaseVersion& version)
{
    run(connection,
        "UPDATE Information SET schemaVersionMajor = " + std::to_string(version.getVersionMajor())
            + ", schemaVersionMinor = " + std::to_string(version.getVersionMinor())
            + ", schemaVersionPatch = " + std::to_string(version.getVersionPatch()));
}

// The pair in `folder` with `tracks` generated tracks (their metadata rows
// and one performance-data row each), both files at `version`.
inline void makePair(const std::string& folder, int tracks, const DatabaseVersion& version = DatabaseVersion(1, 13, 0))
{
    QDir().mkpath(QString::fromStdString(folder));
    auto fileSystem = std::make_shared<DatabaseConnectionSqliteVFS>(
        &logNothing, std::make_shared<ulvoFileFactory>(false), "migrationtest");
    const auto database = Database::create(
        &logNothing, folder, fileSystem, true, DatabaseConnectionInterface::kConnectionTypeSqlite, NormalDatabase);
    ASSERT_TRUE(database);
    const auto metaData = database->getDatabaseConnectionMetaData();
    const auto performanceData = database->getDatabaseConnectionPerformanceData();
    ASSERT_TRUE(metaData && performanceData);
    if (tracks > 0) {
        ASSERT_EQ(libdb::generateTracks(*metaData, tracks, 7), Ok);
    }
    std::shared_ptr<StatementInterface> ids;
    ASSERT_EQ(metaData->prepareStatement("SELECT id FROM Track ORDER BY id", ids), Ok);
    ASSERT_EQ(performanceData->beginTransaction(), Ok);
    while (ids->executeForNextResult() == Ok) {
        long long id = 0;
        ASSERT_EQ(ids->getResult(0, id), Ok);
        ASSERT_EQ(performanceData->executeQueryWithBindingsNoResult(
                      "INSERT INTO PerformanceData (id, isAnalyzed, isRendered, trackData) VALUES (?, 1, 0, ?)",
                      { ColumnValue(id), ColumnValue(Bytes(64, static_cast<unsigned char>(id))) }),
            Ok);
    }
    ASSERT_EQ(performanceData->endTransaction(), Ok);
    // The table a file of 1.13 holds that the program's own no longer makes.
    if (version >= DatabaseVersion(1, 13, 0) && version < DatabaseVersion(1, 14, 0))
        run(*metaData, "CREATE TABLE IF NOT EXISTS InternalDatabase([uuid] TEXT, [name] TEXT, PRIMARY KEY([uuid]))");
    stamp(*metaData, version);
    stamp(*performanceData, version);
}

// The whole content of one file as text: every schema object, then every
// row of every table in row order, each value with its type (what the
// sqlite3 shell's .dump holds, read in the test's own process).
inline QString contentOf(const std::string& file)
{
    sqlite3* handle = nullptr;
    QString text;
    if (sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        return "cannot open " + QString::fromStdString(file);
    }
    const auto rows = [&](const std::string& sql) {
        std::vector<std::vector<QString>> result;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            result.push_back({ "failed: " + QString::fromUtf8(sqlite3_errmsg(handle)) });
            return result;
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<QString> row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                const int type = sqlite3_column_type(statement, column);
                if (type == SQLITE_NULL) {
                    row.push_back("NULL");
                } else if (type == SQLITE_BLOB) {
                    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
                    row.push_back("X'" + QByteArray(bytes, sqlite3_column_bytes(statement, column)).toHex() + "'");
                } else {
                    const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                    row.push_back(QString::number(type) + ":" + QString::fromUtf8(value));
                }
            }
            result.push_back(row);
        }
        sqlite3_finalize(statement);
        return result;
    };
    const auto objects = rows("SELECT type, name, COALESCE(sql, '') FROM sqlite_master ORDER BY type, name");
    for (const auto& object : objects) {
        for (const QString& value : object)
            text += value + "|";
        text += "\n";
    }
    for (const auto& object : objects) {
        if (object.size() < 2 || object[0] != "3:table")
            continue;
        const std::string table = object[1].mid(2).toStdString();
        text += "-- " + QString::fromStdString(table) + "\n";
        for (const auto& row : rows("SELECT * FROM \"" + table + "\" ORDER BY rowid")) {
            for (const QString& value : row)
                text += value + "|";
            text += "\n";
        }
    }
    sqlite3_close(handle);
    return text;
}

// Connections to both files of the pair opened before a test changes their
// tables under it, as a program at work on the library has them: opening a
// connection to a library without one of its version's tables is refused,
// so a step shown such a change must run on connections opened before it.
// Opens as many as the pools can still hand out and gives them back; false
// when one could not be opened.
inline bool openConnectionsAhead(const Database& database)
{
    std::vector<std::shared_ptr<DatabaseConnectionInterface>> held;
    const int most
        = ConnectionPoolBase<DatabaseConnectionInterface>::kMaxConnectionsHandedOut - database.connectionsHandedOut();
    for (int i = 0; i < most / 2; ++i) {
        held.push_back(database.getDatabaseConnectionMetaData());
        held.push_back(database.getDatabaseConnectionPerformanceData());
        if (!held.end()[-1] || !held.end()[-2])
            return false;
    }
    return true;
}

// Both files' content, meta data first.
inline QString dumpOf(const std::string& folder)
{
    return contentOf(folder + "/m.db") + "\n-- p.db\n" + contentOf(folder + "/p.db");
}

inline QString versionOf(const std::string& folder, const char* file)
{
    return librariantest::sqliteCli(QString::fromStdString(folder + "/" + file),
        "SELECT schemaVersionMajor || '.' || schemaVersionMinor || '.' || schemaVersionPatch FROM Information");
}

inline bool integrityOk(const std::string& folder)
{
    for (const char* file : { "/m.db", "/p.db" }) {
        sqlite3* handle = nullptr;
        bool ok = sqlite3_open_v2((folder + file).c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
        sqlite3_stmt* statement = nullptr;
        ok = ok && sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW
            && std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))) == "ok";
        sqlite3_finalize(statement);
        sqlite3_close(handle);
        if (!ok)
            return false;
    }
    return true;
}

// The files beside the pair other than the pair itself and SQLite's
// journals (kept, empty, while the pair is open).
inline QStringList leftOvers(const std::string& folder)
{
    QStringList files = QDir(QString::fromStdString(folder)).entryList(QDir::Files);
    for (const char* file : { "m.db", "p.db", "m.db-journal", "p.db-journal" })
        files.removeAll(file);
    return files;
}

inline void copyPair(const std::string& from, const std::string& to)
{
    QDir().mkpath(QString::fromStdString(to));
    for (const char* file : { "/m.db", "/p.db" }) {
        QFile::remove(QString::fromStdString(to + file));
        ASSERT_TRUE(QFile::copy(QString::fromStdString(from + file), QString::fromStdString(to + file)));
    }
}

// A developer tool's run: its exit code (-1 when it crashed or hung) and
// what it wrote.
struct ToolRun {
    int exitCode = -1;
    QString output;
    QString errors;
};

inline ToolRun runDeveloperTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(300000)) << program.toStdString();
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError()) };
}

// Runs migrate_library until it says it paused at `event`, then kills it
// with SIGKILL; false when it ended on its own first.
inline bool killWhenPaused(const QStringList& arguments, long long event)
{
    QProcess process;
    process.setReadChannel(QProcess::StandardError);
    process.start(testsupport::besideProgram(ULVO_MIGRATE_LIBRARY_PATH), arguments);
    EXPECT_TRUE(process.waitForStarted());
    const QByteArray mark = "paused at " + QByteArray::number(event) + '\n';
    QByteArray errors;
    // A child that hangs ends the wait, is killed and fails the test.
    const QDeadlineTimer deadline(300000);
    while (!errors.contains(mark)) {
        if (process.state() == QProcess::NotRunning)
            return false;
        if (deadline.hasExpired()) {
            ADD_FAILURE() << "migrate_library did not pause at " << event << " in 300 s";
            process.kill();
            process.waitForFinished(60000);
            return false;
        }
        process.waitForReadyRead(1000);
        errors += process.readAllStandardError();
    }
    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    EXPECT_TRUE(process.waitForFinished(60000));
    return true;
}

// The "events N" line of migrate_library: its writes and syncs.
inline long long eventsOf(const QString& output)
{
    for (const QString& line : output.split('\n'))
        if (line.startsWith("events "))
            return line.mid(7).toLongLong();
    return -1;
}

// Every overall fraction the migration observers hear.
class ProgressRecorder : public DatabaseMigrationProgressObserverInterface
{
public:
    void onMigrationOverallProgressUpdate(Database&, float progress) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        overall.push_back(progress);
    }
    void onMigrationSchemaMigrationProgressIncrement(Database&, float increment) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        schema.push_back(increment);
    }
    void onMigrationDataMigrationProgressIncrement(Database&, float increment) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        data.push_back(increment);
    }

    std::mutex mutex;
    std::vector<float> overall;
    std::vector<float> schema;
    std::vector<float> data;
};

} // namespace migrationtest
