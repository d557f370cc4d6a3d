#include "librarian/uniquedatabaseconnection.h"

#include <utility>

namespace librarian
{

UniqueDatabaseConnection::UniqueDatabaseConnection(const LogCallback& logCallback, const std::shared_ptr<Pool>& pool)
    : DatabaseConnectionInterface(logCallback)
    , _pool(pool)
{
    if (pool)
        _connection = pool->getConnection();
    if (!_connection)
        throw exception("Unable to create unique database connection", NoConnectionFromPool);
}

UniqueDatabaseConnection::~UniqueDatabaseConnection()
{
    // A transaction begun through this lease and never ended must not carry
    // over to the next user of the pooled connection (nor keep the file's
    // write lock while the connection waits in the pool).
    try {
        if (_connection && !_connection->wasReleased() && _connection->isInTransaction()) {
            LIBRARIAN_LOG(Warning) << "Rolling back a transaction left open on database "
                                   << _connection->getPathToDatabase();
            const EErrorCode rolledBack = _connection->rollbackTransaction();
            if (rolledBack != Ok)
                LIBRARIAN_LOG(Warning) << "Rolling it back failed (error code " << rolledBack << ")";
        }
    } catch (...) {
        // Nothing can be reported from a destructor; the pool still gets the
        // connection back.
    }
    std::unique_ptr<DatabaseConnectionInterface> connection = std::move(_connection);
    if (const std::shared_ptr<Pool> pool = _pool.lock())
        pool->returnConnection(connection);
    // Whatever the pool refused (or all of it, without a pool) ends here.
}

bool UniqueDatabaseConnection::wasReleased()
{
    return _connection->wasReleased();
}

EErrorCode UniqueDatabaseConnection::interruptStatmentExecution()
{
    return _connection->interruptStatmentExecution();
}

EErrorCode UniqueDatabaseConnection::clearInterrupts()
{
    return _connection->clearInterrupts();
}

const ValueToStringHelperInterface& UniqueDatabaseConnection::getValueToStringHelper() const
{
    return _connection->getValueToStringHelper();
}

EErrorCode UniqueDatabaseConnection::prepareStatement(
    const std::string& query, std::shared_ptr<StatementInterface>& out)
{
    return _connection->prepareStatement(query, out);
}

EErrorCode UniqueDatabaseConnection::prepareStatement(const std::string& query, StatementInterface& statement)
{
    return _connection->prepareStatement(query, statement);
}

bool UniqueDatabaseConnection::isTableAvailable(const std::string& name)
{
    return _connection->isTableAvailable(name);
}

bool UniqueDatabaseConnection::isViewAvailable(const std::string& name)
{
    return _connection->isViewAvailable(name);
}

bool UniqueDatabaseConnection::isTableOrViewAvailable(const std::string& name)
{
    return _connection->isTableOrViewAvailable(name);
}

bool UniqueDatabaseConnection::isTriggerAvailable(const std::string& name)
{
    return _connection->isTriggerAvailable(name);
}

EErrorCode UniqueDatabaseConnection::createTableWithColumnsAndIndexes(
    const std::string& tableName, const std::vector<const ValueBase*>& columns)
{
    return _connection->createTableWithColumnsAndIndexes(tableName, columns);
}

EErrorCode UniqueDatabaseConnection::createIndexesForColumns(const std::vector<const ValueBase*>& columns)
{
    return _connection->createIndexesForColumns(columns);
}

bool UniqueDatabaseConnection::isColumnAvailableInTable(const std::string& tableName, const ValueBase& column)
{
    return _connection->isColumnAvailableInTable(tableName, column);
}

EErrorCode UniqueDatabaseConnection::createColumnInTable(const std::string& tableName, const ValueBase& column)
{
    return _connection->createColumnInTable(tableName, column);
}

EErrorCode UniqueDatabaseConnection::executeQueryWithBindingsNoResult(
    const std::string& query, const std::vector<ColumnValue>& values)
{
    return _connection->executeQueryWithBindingsNoResult(query, values);
}

EErrorCode UniqueDatabaseConnection::retrieveLastInsertedId(ColumnValue& out)
{
    return _connection->retrieveLastInsertedId(out);
}

std::string UniqueDatabaseConnection::getPathToDatabase() const
{
    return _connection->getPathToDatabase();
}

std::shared_ptr<Database> UniqueDatabaseConnection::getDatabase() const
{
    return _connection->getDatabase();
}

int UniqueDatabaseConnection::getDatabaseConnectionType() const
{
    return _connection->getDatabaseConnectionType();
}

EDatabaseSchemaType UniqueDatabaseConnection::getDatabaseSchemaType() const
{
    return _connection->getDatabaseSchemaType();
}

bool UniqueDatabaseConnection::isTemporaryDatabase() const
{
    return _connection->isTemporaryDatabase();
}

std::string UniqueDatabaseConnection::getStringForQueryStringQuoting() const
{
    return _connection->getStringForQueryStringQuoting();
}

std::string UniqueDatabaseConnection::getStringForColumnNameQuotingOpening() const
{
    return _connection->getStringForColumnNameQuotingOpening();
}

std::string UniqueDatabaseConnection::getStringForColumnNameQuotingClosing() const
{
    return _connection->getStringForColumnNameQuotingClosing();
}

std::string UniqueDatabaseConnection::escapeWildcardsForLike(const std::string& text, char& escapeCharacter) const
{
    return _connection->escapeWildcardsForLike(text, escapeCharacter);
}

void UniqueDatabaseConnection::setStatementFor(
    const std::string& key, EStatementType type, std::shared_ptr<StatementInterface> statement)
{
    _connection->setStatementFor(key, type, std::move(statement));
}

std::shared_ptr<StatementInterface> UniqueDatabaseConnection::getStatementFor(
    const std::string& key, EStatementType type)
{
    return _connection->getStatementFor(key, type);
}

EErrorCode UniqueDatabaseConnection::beginTransaction()
{
    return _connection->beginTransaction();
}

EErrorCode UniqueDatabaseConnection::endTransaction()
{
    return _connection->endTransaction();
}

EErrorCode UniqueDatabaseConnection::rollbackTransaction()
{
    return _connection->rollbackTransaction();
}

bool UniqueDatabaseConnection::isInTransaction()
{
    return _connection->isInTransaction();
}

std::string UniqueDatabaseConnection::getDateFormatString() const
{
    return _connection->getDateFormatString();
}

std::string UniqueDatabaseConnection::getDateFormatStringForSorting() const
{
    return _connection->getDateFormatStringForSorting();
}

std::string UniqueDatabaseConnection::getTimeFormatString() const
{
    return _connection->getTimeFormatString();
}

std::string UniqueDatabaseConnection::getTimeFormatStringForSorting() const
{
    return _connection->getTimeFormatStringForSorting();
}

std::string UniqueDatabaseConnection::getQueryStringForDateFormatingForSortingOpening() const
{
    return _connection->getQueryStringForDateFormatingForSortingOpening();
}

std::string UniqueDatabaseConnection::getQueryStringForDateFormatingForSortingClosing() const
{
    return _connection->getQueryStringForDateFormatingForSortingClosing();
}

std::string UniqueDatabaseConnection::getQueryStringForDateTimeFormatingForSortingOpening() const
{
    return _connection->getQueryStringForDateTimeFormatingForSortingOpening();
}

std::string UniqueDatabaseConnection::getQueryStringForDateTimeFormatingForSortingClosing() const
{
    return _connection->getQueryStringForDateTimeFormatingForSortingClosing();
}

void UniqueDatabaseConnection::setUuid(const std::string& uuid)
{
    _connection->setUuid(uuid);
}

std::string UniqueDatabaseConnection::getUuid() const
{
    return _connection->getUuid();
}

EErrorCode UniqueDatabaseConnection::setDatabaseVersion(const DatabaseVersion& version)
{
    return _connection->setDatabaseVersion(version);
}

DatabaseVersion UniqueDatabaseConnection::getVersion()
{
    return _connection->getVersion();
}

void UniqueDatabaseConnection::dataWasRemoved()
{
    _connection->dataWasRemoved();
}

EErrorCode UniqueDatabaseConnection::cleanupIfDataWasRemoved()
{
    return _connection->cleanupIfDataWasRemoved();
}

EErrorCode UniqueDatabaseConnection::cleanup()
{
    return _connection->cleanup();
}

EErrorCode UniqueDatabaseConnection::clear()
{
    return _connection->clear();
}

std::string UniqueDatabaseConnection::generateTransformationFromSizetToDateWithoutTimeStringQuery(
    const std::string& expression) const
{
    return _connection->generateTransformationFromSizetToDateWithoutTimeStringQuery(expression);
}

std::string UniqueDatabaseConnection::generateTransformationFromSizetToDateWithTimeStringQuery(
    const std::string& expression) const
{
    return _connection->generateTransformationFromSizetToDateWithTimeStringQuery(expression);
}

EErrorCode UniqueDatabaseConnection::transformSizeTToDateWithTimeString(unsigned long long seconds, std::string& out)
{
    return _connection->transformSizeTToDateWithTimeString(seconds, out);
}

EErrorCode UniqueDatabaseConnection::releaseDatabaseConnection()
{
    return _connection->releaseDatabaseConnection();
}

std::string UniqueDatabaseConnection::getWildcardString() const
{
    return _connection->getWildcardString();
}

std::shared_ptr<DatabaseConnectionInterface> UniqueDatabaseConnection::getAsSharedPointer()
{
    return _connection->getAsSharedPointer();
}

std::shared_ptr<const DatabaseConnectionInterface> UniqueDatabaseConnection::getAsSharedPointer() const
{
    return _connection->getAsSharedPointer();
}

EErrorCode UniqueDatabaseConnection::checkIntegrity()
{
    return _connection->checkIntegrity();
}

EErrorCode UniqueDatabaseConnection::numberOfRowsAffected(int& out)
{
    return _connection->numberOfRowsAffected(out);
}

std::string UniqueDatabaseConnection::concatenateStrings(const std::vector<std::string>& texts, bool quote) const
{
    return _connection->concatenateStrings(texts, quote);
}

} // namespace librarian

namespace librarian
{

void UniqueDatabaseConnection::clearStatementCache()
{
    _connection->clearStatementCache();
}

EErrorCode UniqueDatabaseConnection::getDatabaseAlterationHelper(
    std::shared_ptr<DatabaseAlterationHelperInterface>& helper)
{
    return _connection->getDatabaseAlterationHelper(helper);
}

} // namespace librarian
