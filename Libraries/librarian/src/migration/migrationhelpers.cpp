#include "migrationhelpers.h"

#include "librarian/statementinterface.h"

#include <memory>
#include <mutex>

namespace librarian::migration
{

void logText(Database& database, LoggingObject::Level level, const std::string& text)
{
    if (const LoggingObject::LogCallback& callback = database.getLogCallback())
        callback(level, database.getLoggerName() + "migration", text);
}

EErrorCode readTrackIds(DatabaseConnectionInterface& connection, std::vector<long long>& ids)
{
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = connection.prepareStatement("SELECT id FROM Track", statement);
    if (result != Ok)
        return result;
    const std::lock_guard<StatementInterface> lock(*statement);
    while ((result = statement->executeForNextResult()) == Ok) {
        long long id = 0;
        result = statement->getResult(0, id);
        if (result != Ok)
            return result;
        ids.push_back(id);
    }
    return result == NoMoreRows ? Ok : result;
}

} // namespace librarian::migration
