#include "librarian/database.h"
#include "librarian/database/recordcontext.h"
#include "librarian/migration/databasemigration.h"

#include <algorithm>
#include <cmath>

namespace librarian
{

const DatabaseVersion DatabaseMigrationManagerSqlite::kCurrentSchemaVersion(1, 14, 0);

DatabaseMigrationManagerSqlite::DatabaseMigrationManagerSqlite(
    const LogCallback& logCallback, std::shared_ptr<Database> database)
    : LoggingObject(logCallback, "migration.")
    , _database(std::move(database))
{
}

void DatabaseMigrationManagerSqlite::addDatabaseMigration(const std::shared_ptr<DatabaseMigrationBase>& migration)
{
    if (migration)
        _migrations.push_back(migration);
}

DatabaseVersion DatabaseMigrationManagerSqlite::getLatestVersion() const
{
    DatabaseVersion latest = kCurrentSchemaVersion;
    for (const auto& migration : _migrations)
        if (migration->getTargetVersion() > latest)
            latest = migration->getTargetVersion();
    return latest;
}

bool DatabaseMigrationManagerSqlite::isDatabaseUpToDate(DatabaseInterruptor interruptor) const
{
    if (interruptor.wasInterrupted() || !_database)
        return false;
    const DatabaseVersion latest = getLatestVersion();
    const auto metaData = _database->getDatabaseConnectionMetaData();
    const auto performanceData = _database->getDatabaseConnectionPerformanceData();
    return metaData && performanceData && metaData->getVersion() == latest && performanceData->getVersion() == latest;
}

bool DatabaseMigrationManagerSqlite::isDatabaseCompatible(DatabaseInterruptor interruptor) const
{
    if (interruptor.wasInterrupted() || !_database)
        return false;
    const DatabaseVersion version = _database->getDatabaseVersion();
    return version.getVersionMajor() >= 0 && version.getVersionMajor() == getLatestVersion().getVersionMajor();
}

namespace
{

// Passes a step's increments to the librarian's migration progress
// observers, each followed by the overall value of the library's migration.
class ProgressToObservers : public DatabaseMigrationProgress
{
public:
    ProgressToObservers(Database& database, std::size_t steps)
        : _database(database)
        , _notifier(database.getRecordContext())
        , _total(static_cast<double>(steps))
    {
    }

    void schemaMigrationProgressIncrement(float increment) override
    {
        add(increment);
        if (_notifier)
            _notifier->notifyMigrationSchemaProgressIncrement(_database, increment);
        notifyOverall();
    }

    void dataMigrationProgressIncrement(float increment) override
    {
        add(increment);
        if (_notifier)
            _notifier->notifyMigrationDataProgressIncrement(_database, increment);
        notifyOverall();
    }

    // A step ended: the overall value moves to the steps done so far.
    void stepDone(std::size_t stepsDone)
    {
        _done = static_cast<double>(stepsDone);
        _stepsDone = _done;
        notifyOverall();
    }

private:
    // A step's increments never carry it past its own end.
    void add(float increment)
    {
        if (std::isfinite(increment))
            _done = std::clamp(_done + static_cast<double>(increment), _stepsDone, _stepsDone + 1.0);
    }

    void notifyOverall()
    {
        const float overall
            = std::abs(_total - _done) < 1e-6 ? 1.0f : static_cast<float>(_done / std::max(_total, 1.0));
        if (_notifier)
            _notifier->notifyMigrationOverallProgress(_database, overall);
    }

    Database& _database;
    const std::shared_ptr<MigrationProgressNotifier> _notifier;
    const double _total;
    double _done = 0.0;
    double _stepsDone = 0.0;
};

} // namespace

std::vector<std::shared_ptr<DatabaseMigrationBase>> DatabaseMigrationManagerSqlite::stepsFrom(
    DatabaseVersion version) const
{
    std::vector<std::shared_ptr<DatabaseMigrationBase>> steps;
    const DatabaseVersion latest = getLatestVersion();
    // Each step must lead to a higher version, so the walk ends.
    while (version < latest) {
        std::shared_ptr<DatabaseMigrationBase> step;
        for (const auto& migration : _migrations)
            if (migration->getSourceVersion() == version && migration->getTargetVersion() > version)
                step = migration;
        if (!step)
            break;
        version = step->getTargetVersion();
        steps.push_back(std::move(step));
    }
    return steps;
}

EErrorCode DatabaseMigrationManagerSqlite::migrateDatabaseToLatestVersion(DatabaseInterruptor interruptor)
{
    if (!_database)
        return NoDatabase;
    const DatabaseVersion latest = getLatestVersion();
    DatabaseVersion version = _database->getDatabaseVersion();
    const std::vector<std::shared_ptr<DatabaseMigrationBase>> steps = stepsFrom(version);
    ProgressToObservers progress(*_database, steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (interruptor.wasInterrupted())
            return Interrupted;
        const EErrorCode result = steps[i]->migrateReportingProgress(*_database, interruptor, progress);
        if (result != Ok)
            return result;
        version = steps[i]->getTargetVersion();
        const EErrorCode recorded = _database->setDatabaseVersion(version);
        if (recorded != Ok)
            return recorded;
        progress.stepDone(i + 1);
    }
    if (version < latest) {
        if (interruptor.wasInterrupted())
            return Interrupted;
        LIBRARIAN_LOG(Warning) << "No migration from database version " << version;
        return GenericFailure;
    }
    return Ok;
}

std::shared_ptr<DatabaseMigrationManagerSqlite> Database::getDatabaseMigrationManager()
{
    if (_connectionType != 1)
        return {};
    return std::make_shared<DatabaseMigrationManagerSqlite>(_logCallback, shared_from_this());
}

} // namespace librarian
