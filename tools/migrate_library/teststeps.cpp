#include "teststeps.h"

#include "librarian/database.h"
#include "librarian/migration/databasealterationhelper.h"

#include <string>

namespace migratetool
{

namespace
{

using librarian::Database;
using librarian::DatabaseInterruptor;
using librarian::DatabaseMigrationProgressObserverInterface;
using librarian::DatabaseVersion;
using librarian::EErrorCode;
using librarian::Ok;

EErrorCode runOn(const std::shared_ptr<librarian::DatabaseConnectionInterface>& connection,
    DatabaseInterruptor& interruptor, const std::string& statement)
{
    if (!connection)
        return librarian::NoConnection;
    const librarian::DatabaseInterruptPusher pusher(interruptor, connection);
    return librarian::executeSimple(statement, *connection);
}

class RewritingStep : public librarian::DatabaseMigrationBase
{
public:
    RewritingStep(const DatabaseVersion& from, const DatabaseVersion& to, int number, bool fails)
        : DatabaseMigrationBase(from, to)
        , _mark(std::to_string(number))
        , _fails(fails)
    {
    }

    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override
    {
        const EErrorCode result = runOn(database.getDatabaseConnectionMetaData(), interruptor,
            "UPDATE Track SET playOrder = COALESCE(playOrder, 0) + " + _mark);
        observer.onMigrationSchemaMigrationProgressIncrement(database, 0.5f);
        return result;
    }

    EErrorCode upData(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override
    {
        EErrorCode result = runOn(database.getDatabaseConnectionMetaData(), interruptor,
            "UPDATE MetaData SET text = COALESCE(text, '') || '" + _mark + "'");
        observer.onMigrationDataMigrationProgressIncrement(database, 0.5f);
        if (result == Ok)
            result = runOn(database.getDatabaseConnectionPerformanceData(), interruptor,
                "UPDATE PerformanceData SET isRendered = COALESCE(isRendered, 0) + " + _mark);
        if (result == Ok && _fails)
            return librarian::StepFailed;
        return result;
    }

private:
    const std::string _mark;
    const bool _fails;
};

} // namespace

std::vector<std::shared_ptr<librarian::DatabaseMigrationBase>> testChain(int failingStep, const DatabaseVersion& to)
{
    const DatabaseVersion versions[] = { { 1, 13, 0 }, { 1, 13, 1 }, { 1, 13, 2 }, { 1, 14, 0 } };
    std::vector<std::shared_ptr<librarian::DatabaseMigrationBase>> steps;
    for (int step = 1; step <= 3; ++step)
        if (versions[step] <= to)
            steps.push_back(
                std::make_shared<RewritingStep>(versions[step - 1], versions[step], step, step == failingStep));
    return steps;
}

} // namespace migratetool
