#include "librarian/migration/latestmigrations.h"

#include "librarian/lists/list.h"
#include "librarian/migration/databasealterationhelper.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/metadata.h"
#include "librarian/tracks/track.h"
#include "librarian/databaseconnectionsqlite.h"

#include "../legacy/legacysql.h"
#include "filesizereader.h"
#include "idfunction.h"
#include "migrationhelpers.h"
#include "ulvo/pathutils.h"

#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace librarian
{

namespace
{

using legacysql::caught;
using legacysql::runPlain;
using legacysql::stepRows;

// The vfat and msdos file systems; exFAT has a type of its own.
constexpr long kMsdosSuperMagic = 0x4d44;
// Single-file warnings of one run before only the count is told.
constexpr long long kFileWarningsShown = 10;

template <typename Work> EErrorCode onMetaData(Database& database, DatabaseInterruptor* interruptor, Work work)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = database.getDatabaseConnectionMetaData();
    if (!connection)
        return NoMetaDataConnection;
    std::optional<DatabaseInterruptPusher> pusher;
    if (interruptor)
        pusher.emplace(*interruptor, connection);
    return work(*connection);
}

EErrorCode helperOf(DatabaseConnectionInterface& connection, std::shared_ptr<DatabaseAlterationHelperInterface>& out)
{
    const EErrorCode result = caught([&] { return connection.getDatabaseAlterationHelper(out); });
    return result == Ok && !out ? NoConnectionForAlteration : result;
}

// A track row as the path steps read it.
// True for a relative path (it lies beside the library) and for an absolute
// one whose nearest existing folder is on the device `volume`.
bool onVolume(const std::string& path, dev_t volume)
{
    if (path.empty() || path.front() != '/')
        return true;
    std::filesystem::path at(path);
    struct stat status {
    };
    while (::stat(at.c_str(), &status) != 0) {
        if (!at.has_relative_path())
            return false;
        at = at.parent_path();
    }
    return status.st_dev == volume;
}

struct TrackPath {
    long long id = 0;
    std::optional<std::string> path;
};

EErrorCode readTrackPaths(DatabaseConnectionInterface& connection, std::vector<TrackPath>& out)
{
    return caught([&] {
        std::shared_ptr<StatementInterface> statement;
        EErrorCode result = connection.prepareStatement("SELECT " + Track::kColumnNameId + ", " + Track::kColumnNamePath
                + ", " + Track::kColumnNamePath + " IS NULL FROM " + Track::kTableName + " ORDER BY "
                + Track::kColumnNameId,
            statement);
        if (result == Ok && !statement)
            result = NoStatement;
        if (result != Ok)
            return result;
        const std::lock_guard<StatementInterface> lock(*statement);
        return stepRows(*statement, [&](StatementInterface& row) {
            TrackPath track;
            long long isNull = 0;
            EErrorCode read = row.getResult(0, track.id);
            if (read == Ok)
                read = row.getResult(2, isNull);
            if (read == Ok && isNull == 0) {
                std::string path;
                read = row.getResult(1, path);
                track.path = std::move(path);
            }
            if (read == Ok)
                out.push_back(std::move(track));
            return read;
        });
    });
}

// One statement prepared for a loop of runs, each with its own values.
class RepeatedStatement
{
public:
    RepeatedStatement(DatabaseConnectionInterface& connection, const std::string& query)
    {
        _prepared = caught([&] { return connection.prepareStatement(query, _statement); });
        if (_prepared == Ok && !_statement)
            _prepared = NoStatement;
    }
    EErrorCode run(const std::vector<ColumnValue>& values)
    {
        if (_prepared != Ok)
            return _prepared;
        return caught([&] {
            const std::lock_guard<StatementInterface> lock(*_statement);
            return _statement->executeForNoResultWithValues(values);
        });
    }

private:
    std::shared_ptr<StatementInterface> _statement;
    EErrorCode _prepared = Ok;
};

std::string lastElement(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Sizes found and files skipped by the size step, with the warnings it logs.
class FileSizeReport
{
public:
    explicit FileSizeReport(Database& database)
        : _database(database)
    {
    }
    void skip(const std::string& what)
    {
        if (++_skipped <= kFileWarningsShown)
            migration::logText(_database, LoggingObject::Warning, "no file size for " + what);
    }
    void finish() const
    {
        if (_skipped > kFileWarningsShown)
            migration::logText(_database, LoggingObject::Warning,
                std::to_string(_skipped) + " tracks left without a file size in all");
    }

private:
    Database& _database;
    long long _skipped = 0;
};

} // namespace

namespace helper
{

bool isPathOnFATFileSystem(const char* path)
{
    if (!path)
        return false;
    struct statfs volume {
    };
    if (::statfs(path, &volume) != 0)
        return false;
    return static_cast<long>(volume.f_type) == kMsdosSuperMagic;
}

} // namespace helper

DatabaseMigration1_11_0_to_1_11_1::DatabaseMigration1_11_0_to_1_11_1()
    : DatabaseMigrationBase(1, 11, 0, 1, 11, 1)
{
}

EErrorCode DatabaseMigration1_11_0_to_1_11_1::upSchema(
    Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return Ok;
}

EErrorCode DatabaseMigration1_11_0_to_1_11_1::upData(
    Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface&)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = database.getDatabaseConnectionPerformanceData();
    if (!connection)
        return NoPerformanceDataConnection;
    const DatabaseInterruptPusher pusher(interruptor, connection);
    std::shared_ptr<DatabaseAlterationHelperInterface> alteration;
    const EErrorCode result = helperOf(*connection, alteration);
    if (result != Ok)
        return result;
    return caught([&] {
        return alteration->addColumn(PerformanceData::kTableName, PerformanceData::kColumnNameHasTraktorValues,
            ColumnValue(std::string("0")), false);
    });
}

DatabaseMigration1_11_1_to_1_11_2::DatabaseMigration1_11_1_to_1_11_2(FatVolumeTest test)
    : DatabaseMigrationBase(1, 11, 1, 1, 11, 2)
    , _onFat(std::move(test))
{
    if (!_onFat)
        _onFat = [](const std::string& folder) { return helper::isPathOnFATFileSystem(folder.c_str()); };
}

EErrorCode DatabaseMigration1_11_1_to_1_11_2::upSchema(
    Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return Ok;
}

EErrorCode DatabaseMigration1_11_1_to_1_11_2::upData(
    Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface&)
{
    const std::string folder = database.getPathToDatabase();
    if (!_onFat(folder))
        return Ok;
    struct stat library {
    };
    if (::stat(folder.c_str(), &library) != 0)
        return MissingDatabase;
    return onMetaData(database, &interruptor, [&](DatabaseConnectionInterface& connection) {
        // Rows without a path, or whose path the mapping leaves as it is,
        // are left alone; so are files on other volumes, which may hold any
        // name.
        std::vector<TrackPath> tracks;
        EErrorCode step = readTrackPaths(connection, tracks);
        RepeatedStatement update(connection,
            "UPDATE " + Track::kTableName + " SET " + Track::kColumnNamePath + " = ?, " + Track::kColumnNameFilename
                + " = ? WHERE " + Track::kColumnNameId + " = ?");
        for (const TrackPath& track : tracks) {
            if (step != Ok)
                break;
            if (interruptor.wasInterrupted())
                return Interrupted;
            if (!track.path)
                continue;
            const std::string mapped = ulvoUtils::path::transformMacSpecificCharactersToUnicode(*track.path);
            if (mapped == *track.path || !onVolume(*track.path, library.st_dev))
                continue;
            step = update.run({ ColumnValue(mapped), ColumnValue(lastElement(mapped)), ColumnValue(track.id) });
        }
        return step;
    });
}

DatabaseMigration1_11_2_to_1_12_0::DatabaseMigration1_11_2_to_1_12_0()
    : DatabaseMigrationBase(1, 11, 2, 1, 12, 0)
{
}

EErrorCode DatabaseMigration1_11_2_to_1_12_0::upSchema(
    Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface& observer)
{
    return onMetaData(database, &interruptor, [&](DatabaseConnectionInterface& connection) {
        std::shared_ptr<DatabaseAlterationHelperInterface> alteration;
        EErrorCode result = helperOf(connection, alteration);
        if (result == Ok)
            result = caught([&] {
                return alteration->addColumn(List::kTableName, List::kColumnNameOrdering, ColumnValue(0LL), true);
            });
        // Every list is written, so that each holds its number as an
        // integer (the column's default is text) and a new list gets the
        // highest number plus 1.
        const std::string update = "UPDATE " + List::kTableName + " SET " + List::kColumnNameOrdering + " = ? WHERE "
            + List::kColumnNameId + " = ? AND " + List::kColumnNameType + " = ?";
        for (const EListType type :
            { EListType::Playlist, EListType::HistoryList, EListType::PrepareList, EListType::Crate }) {
            if (result != Ok)
                return result;
            const ColumnValue typeValue(static_cast<long long>(type));
            std::vector<long long> ids;
            result = caught([&] {
                std::shared_ptr<StatementInterface> statement;
                EErrorCode read = connection.prepareStatement("SELECT " + List::kColumnNameId + " FROM "
                        + List::kTableName + " WHERE " + List::kColumnNameType + " = ? ORDER BY rowid",
                    statement);
                if (read == Ok && !statement)
                    read = NoStatement;
                if (read != Ok)
                    return read;
                const std::lock_guard<StatementInterface> lock(*statement);
                read = statement->bindValues({ typeValue });
                if (read != Ok)
                    return read;
                return stepRows(*statement, [&](StatementInterface& row) {
                    long long id = 0;
                    const EErrorCode got = row.getResult(0, id);
                    ids.push_back(id);
                    return got;
                });
            });
            if (result != Ok)
                return result;
            if (ids.empty()) {
                observer.onMigrationDataMigrationProgressIncrement(database, 0.25f);
                continue;
            }
            const float increment = 0.25f / static_cast<float>(ids.size());
            for (std::size_t i = 0; i < ids.size() && result == Ok; ++i) {
                result = runPlain(
                    connection, update, { ColumnValue(static_cast<long long>(i)), ColumnValue(ids[i]), typeValue });
                if (result == Ok)
                    observer.onMigrationDataMigrationProgressIncrement(database, increment);
            }
        }
        if (result != Ok)
            return result;
        return caught([&] { return List::createInsertTriggerForOrdering(connection); });
    });
}

EErrorCode DatabaseMigration1_11_2_to_1_12_0::upData(
    Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return Ok;
}

DatabaseMigration1_12_0_to_1_13_0::DatabaseMigration1_12_0_to_1_13_0()
    : DatabaseMigrationBase(1, 12, 0, 1, 13, 0)
{
}

EErrorCode DatabaseMigration1_12_0_to_1_13_0::upSchema(
    Database& database, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return onMetaData(database, nullptr, [](DatabaseConnectionInterface& connection) {
        return runPlain(
            connection, "CREATE TABLE IF NOT EXISTS InternalDatabase([uuid] TEXT, [name] TEXT, PRIMARY KEY([uuid]))");
    });
}

EErrorCode DatabaseMigration1_12_0_to_1_13_0::upData(
    Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return Ok;
}

DatabaseMigration1_13_0_to_1_13_1::DatabaseMigration1_13_0_to_1_13_1()
    : DatabaseMigrationBase(1, 13, 0, 1, 13, 1)
{
}

EErrorCode DatabaseMigration1_13_0_to_1_13_1::upSchema(
    Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return Ok;
}

EErrorCode DatabaseMigration1_13_0_to_1_13_1::upData(
    Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface&)
{
    return onMetaData(database, &interruptor, [](DatabaseConnectionInterface& connection) {
        return runPlain(connection,
            "UPDATE " + MetaDataInteger::kTableName + " SET " + MetaDataInteger::kColumnNameValue + " = ? WHERE "
                + MetaDataInteger::kColumnNameType + " = ? AND " + MetaDataInteger::kColumnNameId + " IN (SELECT "
                + Track::kColumnNameId + " FROM " + Track::kTableName + " WHERE " + Track::kColumnNameFilename
                + " LIKE ?)",
            { ColumnValue(2LL), ColumnValue(12LL), ColumnValue(std::string("%.aac")) });
    });
}

DatabaseMigration1_13_1_to_1_13_2::DatabaseMigration1_13_1_to_1_13_2()
    : DatabaseMigrationBase(1, 13, 1, 1, 13, 2)
{
}

EErrorCode DatabaseMigration1_13_1_to_1_13_2::upSchema(
    Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return Ok;
}

EErrorCode DatabaseMigration1_13_1_to_1_13_2::upData(
    Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface&)
{
    return onMetaData(database, &interruptor, [](DatabaseConnectionInterface& connection) {
        return runPlain(connection,
            "UPDATE " + Track::kTableName + " SET " + Track::kColumnNameBpmAnalyzed + " = " + Track::kColumnNameBpm
                + " WHERE " + Track::kColumnNameBpmAnalyzed + " IS NULL AND " + Track::kColumnNameBpm + " IS NOT NULL");
    });
}

DatabaseMigration1_13_2_to_1_14_0::DatabaseMigration1_13_2_to_1_14_0()
    : DatabaseMigrationBase(1, 13, 2, 1, 14, 0)
{
}

EErrorCode DatabaseMigration1_13_2_to_1_14_0::upSchema(
    Database& database, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return onMetaData(database, nullptr, [](DatabaseConnectionInterface& connection) {
        std::shared_ptr<DatabaseAlterationHelperInterface> alteration;
        const EErrorCode result = helperOf(connection, alteration);
        if (result != Ok)
            return result;
        return caught([&] { return alteration->addColumn(Track::kTableName, Track::kColumnNameFileBytes, Integer64); });
    });
}

EErrorCode DatabaseMigration1_13_2_to_1_14_0::upData(
    Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface& observer)
{
    namespace fs = std::filesystem;
    FileSizeReport report(database);
    const EErrorCode result = onMetaData(database, &interruptor, [&](DatabaseConnectionInterface& connection) {
        std::vector<TrackPath> tracks;
        const EErrorCode read = readTrackPaths(connection, tracks);
        if (read != Ok)
            return read;
        std::error_code failure;
        fs::path base = fs::path(connection.getPathToDatabase()).parent_path();
        const fs::path absoluteBase = fs::absolute(base, failure);
        if (!failure)
            base = absoluteBase;
        const std::string prefix = base.string() + "/";
        std::vector<std::string> files(tracks.size());
        for (std::size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].path)
                files[i] = !tracks[i].path->empty() && tracks[i].path->front() == '/' ? *tracks[i].path
                                                                                      : prefix + *tracks[i].path;
        if (interruptor.wasInterrupted())
            return Interrupted;
        if (tracks.empty())
            return Ok;
        // Other threads look at the files while one pass over Track stores
        // their sizes, in the order of the ids as the tracks were read; the
        // tracks of each run are reported as the pass reaches it.
        migration::FileSizeReader reader(std::move(files), interruptor);
        const float share = 1.0f / static_cast<float>(tracks.size());
        std::size_t told = 0;
        bool stopped = false;
        const auto tellUpTo = [&](std::size_t run) {
            for (; told <= run && told < reader.runs(); ++told) {
                if (!reader.waitFor(told)) {
                    stopped = true;
                    return false;
                }
                for (std::size_t i = reader.first(told); i < reader.last(told); ++i)
                    if (!tracks[i].path)
                        report.skip("track " + std::to_string(tracks[i].id) + ": it has no path");
                    else if (reader.size(i) < 0)
                        report.skip("track " + std::to_string(tracks[i].id) + ": " + reader.file(i)
                            + " is not a readable file");
                observer.onMigrationDataMigrationProgressIncrement(
                    database, static_cast<float>(reader.last(told) - reader.first(told)) * share);
            }
            return true;
        };
        const migration::IdFunction sizeOf(
            DatabaseConnectionSqlite::handleOf(connection),
            [&](long long id, std::optional<long long>& size) {
                const auto at = std::lower_bound(tracks.begin(), tracks.end(), id,
                    [](const TrackPath& track, long long wanted) { return track.id < wanted; });
                if (at == tracks.end() || at->id != id)
                    return true;
                const std::size_t i = static_cast<std::size_t>(at - tracks.begin());
                if (!tellUpTo(migration::FileSizeReader::runOf(i)))
                    return false;
                if (reader.size(i) >= 0)
                    size = reader.size(i);
                return true;
            },
            [&](const std::string& text) { migration::logText(database, LoggingObject::Warning, text); });
        if (!sizeOf.registered())
            return NoConnectionForAlteration;
        const EErrorCode stored = runPlain(connection,
            "UPDATE " + Track::kTableName + " SET " + Track::kColumnNameFileBytes + " = " + migration::IdFunction::kName
                + "(" + Track::kColumnNameId + ")");
        // A stop is the step's end, whatever the statement made of it.
        if (stopped || interruptor.wasInterrupted())
            return Interrupted;
        if (stored == Ok && !tellUpTo(reader.runs() - 1))
            return Interrupted;
        return stored;
    });
    if (result == Ok)
        report.finish();
    return result;
}

} // namespace librarian
