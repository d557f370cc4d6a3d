#pragma once
// Library pairs for the migration tests: a pair of the current layout with
// generated tracks, metadata and performance data, stamped with an older
// version so that the test steps (1.13.0 -> 1.14.0) run on it; its SQL dump
// to compare before and after.

#include "../librariantestsupport.h"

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
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace migrationtest
{

using namespace librarian;

inline void logNothing(LoggingObject::Level, const std::string&, const std::string&) { }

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
    stamp(*metaData, version);
    stamp(*performanceData, version);
}

// Both files' SQL dumps, meta data first.
inline QString dumpOf(const std::string& folder)
{
    const QString base = QString::fromStdString(folder);
    return librariantest::sqliteCli(base + "/m.db", ".dump") + "\n-- p.db\n"
        + librariantest::sqliteCli(base + "/p.db", ".dump");
}

inline QString versionOf(const std::string& folder, const char* file)
{
    return librariantest::sqliteCli(QString::fromStdString(folder + "/" + file),
        "SELECT schemaVersionMajor || '.' || schemaVersionMinor || '.' || schemaVersionPatch FROM Information");
}

inline bool integrityOk(const std::string& folder)
{
    for (const char* file : { "/m.db", "/p.db" })
        if (librariantest::sqliteCli(QString::fromStdString(folder + file), "PRAGMA integrity_check") != "ok")
            return false;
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
