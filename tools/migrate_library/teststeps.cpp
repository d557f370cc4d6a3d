#include "teststeps.h"

#include "librarian/database.h"
#include "librarian/migration/databasealterationhelper.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/metadata.h"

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
        EErrorCode result = runOn(database.getDatabaseConnectionMetaData(), interruptor,
            "UPDATE Track SET playOrder = COALESCE(playOrder, 0) + " + _mark);
        observer.onMigrationSchemaMigrationProgressIncrement(database, 0.5f);
        // The last step changes the performance-data schema through the
        // alteration helper.
        if (result == Ok && _mark == "3") {
            const auto connection = database.getDatabaseConnectionPerformanceData();
            std::shared_ptr<librarian::DatabaseAlterationHelperInterface> helper;
            result = connection ? connection->getDatabaseAlterationHelper(helper) : librarian::NoConnection;
            if (result == Ok) {
                const librarian::DatabaseInterruptPusher pusher(interruptor, connection);
                result = helper->addColumn("PerformanceData", "migrationMark", librarian::ColumnValue(1.5), false);
            }
        }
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
        // The second step writes a row per track with the batch insert.
        if (result == Ok && _mark == "2")
            result = addAttributeRows(database, interruptor);
        if (result == Ok && _fails)
            return librarian::StepFailed;
        return result;
    }

private:
    static EErrorCode addAttributeRows(Database& database, DatabaseInterruptor& interruptor)
    {
        const auto connection = database.getDatabaseConnectionMetaData();
        if (!connection)
            return librarian::NoConnection;
        const librarian::DatabaseInterruptPusher pusher(interruptor, connection);
        std::shared_ptr<librarian::StatementInterface> ids;
        EErrorCode result = connection->prepareStatement("SELECT id FROM Track ORDER BY id", ids);
        std::vector<std::shared_ptr<librarian::MetaDataInteger>> rows;
        while (result == Ok && (result = ids->executeForNextResult()) == Ok) {
            long long id = 0;
            result = ids->getResult(0, id);
            auto row = std::make_shared<librarian::MetaDataInteger>();
            row->_id.setValue(id);
            row->_type.setValue(kAttributeType);
            row->_value.setValue(id * 2);
            rows.push_back(std::move(row));
        }
        if (result != librarian::NoMoreRows)
            return result;
        return librarian::MappingClass<librarian::MetaDataInteger>::insertMultiplePtr(
            *connection, rows.begin(), rows.end());
    }

    // A category no other part of the program uses.
    static constexpr long long kAttributeType = 990;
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
