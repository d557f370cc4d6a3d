#include "librarian/migration/oldestmigrations.h"

#include "migrationhelpers.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/statementinterface.h"

#include <memory>
#include <mutex>
#include <sstream>

namespace librarian
{

namespace
{

// Damaged tracks named one by one before only their number is logged.
constexpr int kNamedDamagedTracks = 10;

using migration::logText;
using migration::readTrackIds;

// Counts the damaged blobs of a run and logs them.
class DamageLog
{
public:
    // `cleared`: what was damaged is cleared rather than kept.
    DamageLog(Database& database, std::string what, bool cleared = false)
        : _database(database)
        , _what(std::move(what))
        , _cleared(cleared)
    {
    }

    void add(long long track, const std::string& reason)
    {
        if (++_count <= kNamedDamagedTracks)
            logText(_database, LoggingObject::Warning,
                "Track " + std::to_string(track) + ": " + reason + "; "
                    + (_cleared ? "its " + _what + " are cleared" : "kept unchanged"));
    }

    void summarise()
    {
        if (_count > 0)
            logText(_database, LoggingObject::Warning,
                std::to_string(_count) + " tracks "
                    + (_cleared ? "had their " + _what + " cleared (damaged beat data)"
                                : "kept their " + _what + " unchanged (damaged)"));
    }

private:
    Database& _database;
    std::string _what;
    bool _cleared = false;
    int _count = 0;
};

// One track's row of p.db at a time: select by id, then update.
class RowRewriter
{
public:
    EErrorCode prepare(
        DatabaseConnectionInterface& connection, const std::string& select, const std::vector<std::string>& updates)
    {
        EErrorCode result = connection.prepareStatement(select, _select);
        if (result != Ok)
            return result;
        _select->setKeepsEmptyBlobs(true);
        for (const std::string& update : updates) {
            std::shared_ptr<StatementInterface> statement;
            result = connection.prepareStatement(update, statement);
            if (result != Ok)
                return result;
            statement->setKeepsEmptyBlobs(true);
            _updates.push_back(statement);
        }
        return Ok;
    }

    // Ok with `found` set and the blobs read; NoMoreRows when the row is
    // missing or a blob is null.
    EErrorCode read(long long id, std::vector<unsigned char>& first, std::vector<unsigned char>& second)
    {
        _select->reset();
        EErrorCode result = _select->bindValue(id, 1);
        if (result == Ok)
            result = _select->executeForNextResult();
        if (result == Ok)
            result = _select->getResult(1, first);
        if (result == Ok)
            result = _select->getResult(2, second);
        _select->reset();
        return result;
    }

    EErrorCode update(std::size_t which, const Bytes& bytes, long long id)
    {
        StatementInterface& statement = *_updates.at(which);
        statement.reset();
        const EErrorCode result = statement.executeForNoResultWithValues({ bytes, id });
        statement.reset();
        return result;
    }

private:
    std::shared_ptr<StatementInterface> _select;
    std::vector<std::shared_ptr<StatementInterface>> _updates;
};

Bytes toBytes(const QByteArray& bytes)
{
    return Bytes(bytes.begin(), bytes.end());
}

QByteArray toQByteArray(const std::vector<unsigned char>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

} // namespace

DatabaseMigration1_0_0_to_1_1_0::DatabaseMigration1_0_0_to_1_1_0()
    : DatabaseMigrationBase(1, 0, 0, 1, 1, 0)
{
}

EErrorCode DatabaseMigration1_0_0_to_1_1_0::upSchema(
    Database& database, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    const auto metaData = database.getDatabaseConnectionMetaData();
    const auto performanceData = database.getDatabaseConnectionPerformanceData();
    if (!performanceData)
        return PerformanceDataConnectionMissing;
    if (!metaData)
        return NoConnection;
    return Ok;
}

EErrorCode DatabaseMigration1_0_0_to_1_1_0::upData(
    Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface& observer)
{
    const auto metaData = database.getDatabaseConnectionMetaData();
    const auto performanceData = database.getDatabaseConnectionPerformanceData();
    if (!metaData || !performanceData)
        return Ok;
    std::vector<long long> ids;
    {
        const DatabaseInterruptPusher pusher(interruptor, metaData);
        const EErrorCode read = readTrackIds(*metaData, ids);
        if (read != Ok)
            return read;
    }
    if (ids.empty())
        return Ok;
    const float step = 1.0f / static_cast<float>(ids.size());
    const DatabaseInterruptPusher pusher(interruptor, performanceData);
    RowRewriter rows;
    EErrorCode result = rows.prepare(*performanceData,
        "SELECT id, beatData, loops FROM PerformanceData WHERE id = ? AND beatData IS NOT NULL AND loops IS NOT NULL",
        { "UPDATE PerformanceData SET loops = ? WHERE id = ?" });
    if (result != Ok)
        return result;
    DamageLog damaged(database, "loops");
    DamageLog cleared(database, "loops", true);
    int converted = 0;
    for (const long long id : ids) {
        if (interruptor.wasInterrupted())
            return Interrupted;
        std::vector<unsigned char> beatData;
        std::vector<unsigned char> loops;
        result = rows.read(id, beatData, loops);
        if (result == Ok && !loops.empty()) {
            std::vector<unsigned char> newLoops;
            std::string reason;
            const bool done = convertLoops(toQByteArray(beatData), loops, newLoops, reason);
            // Loops of damaged beat data come back cleared: written too.
            if (!newLoops.empty() && newLoops != loops) {
                result = rows.update(0, newLoops, id);
                if (result != Ok)
                    return result;
            }
            if (done)
                ++converted;
            else if (newLoops.empty())
                damaged.add(id, reason);
            else
                cleared.add(id, reason);
        } else if (result != Ok && result != NoMoreRows) {
            return result;
        }
        observer.onMigrationDataMigrationProgressIncrement(database, step);
    }
    damaged.summarise();
    cleared.summarise();
    logText(database, LoggingObject::Info, "Loops of " + std::to_string(converted) + " tracks now in samples");
    return Ok;
}

DatabaseMigration1_1_0_to_1_2_0::DatabaseMigration1_1_0_to_1_2_0()
    : DatabaseMigrationBase(1, 1, 0, 1, 2, 0)
{
}

// The layout is unchanged; the manager stamps the version in both files.
EErrorCode DatabaseMigration1_1_0_to_1_2_0::upSchema(
    Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return Ok;
}

EErrorCode DatabaseMigration1_1_0_to_1_2_0::upData(
    Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface& observer)
{
    const auto metaData = database.getDatabaseConnectionMetaData();
    const auto performanceData = database.getDatabaseConnectionPerformanceData();
    if (!metaData || !performanceData)
        return Ok;
    std::vector<long long> ids;
    {
        const DatabaseInterruptPusher pusher(interruptor, metaData);
        const EErrorCode read = readTrackIds(*metaData, ids);
        if (read != Ok)
            return read;
    }
    if (ids.empty())
        return Ok;
    const float step = 1.0f / static_cast<float>(ids.size());
    const DatabaseInterruptPusher pusher(interruptor, performanceData);
    // Null blobs read as empty ones here: neither is converted.
    RowRewriter rows;
    EErrorCode result = rows.prepare(*performanceData,
        "SELECT id, IFNULL(beatData, X''), IFNULL(quickCues, X'') FROM PerformanceData WHERE id = ?",
        { "UPDATE PerformanceData SET beatData = ? WHERE id = ?",
            "UPDATE PerformanceData SET quickCues = ? WHERE id = ?" });
    if (result != Ok)
        return result;
    DamageLog damagedGrids(database, "beat data");
    DamageLog damagedCues(database, "quick cues");
    for (const long long id : ids) {
        if (interruptor.wasInterrupted())
            return Interrupted;
        std::vector<unsigned char> beatData;
        std::vector<unsigned char> quickCues;
        result = rows.read(id, beatData, quickCues);
        if (result == Ok) {
            std::string reason;
            QByteArray converted;
            if (!beatData.empty()) {
                if (!convertBeatData(toQByteArray(beatData), converted, reason))
                    damagedGrids.add(id, reason);
                else if ((result = rows.update(0, toBytes(converted), id)) != Ok)
                    return result;
            }
            if (!quickCues.empty()) {
                if (!convertQuickCues(toQByteArray(quickCues), converted, reason))
                    damagedCues.add(id, reason);
                else if ((result = rows.update(1, toBytes(converted), id)) != Ok)
                    return result;
            }
        } else if (result != NoMoreRows) {
            return result;
        }
        observer.onMigrationDataMigrationProgressIncrement(database, step);
    }
    damagedGrids.summarise();
    damagedCues.summarise();
    return Ok;
}

void registerOldestDatabaseMigrations(Librarian& librarian)
{
    // A controller built again on the same librarian adds nothing more.
    for (const auto& registered : librarian.getMigrations())
        if (registered && registered->getDatabaseVersionFrom() == DatabaseVersion(1, 0, 0))
            return;
    librarian.registerDatabaseMigration(std::make_shared<DatabaseMigration1_0_0_to_1_1_0>());
    librarian.registerDatabaseMigration(std::make_shared<DatabaseMigration1_1_0_to_1_2_0>());
}

} // namespace librarian
