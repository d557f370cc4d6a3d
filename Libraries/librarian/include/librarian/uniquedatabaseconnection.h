#pragma once
// A lease on one pooled connection of one library file: takes a connection
// when it is made, forwards every operation to it and gives it back when it
// ends. Handed around as a shared pointer to the interface.

#include "librarian/connectionpoolbase.h"
#include "librarian/databaseconnectioninterface.h"

#include <memory>

namespace librarian
{

class UniqueDatabaseConnection : public DatabaseConnectionInterface
{
public:
    using Pool = ConnectionPoolBase<DatabaseConnectionInterface>;

    // Throws librarian::exception "Unable to create unique database
    // connection" (114) when the pool gives no connection (or there is none).
    UniqueDatabaseConnection(const LogCallback& logCallback, const std::shared_ptr<Pool>& pool);
    // Gives the connection back; a connection the pool refuses (released) or
    // whose pool is gone is deleted here.
    ~UniqueDatabaseConnection() override;
    UniqueDatabaseConnection(const UniqueDatabaseConnection&) = delete;
    UniqueDatabaseConnection& operator=(const UniqueDatabaseConnection&) = delete;

    // The leased connection, for code that needs the concrete type.
    DatabaseConnectionInterface& leased() const { return *_connection; }

    bool wasReleased() override;
    EErrorCode interruptStatmentExecution() override;
    EErrorCode clearInterrupts() override;
    const ValueToStringHelperInterface& getValueToStringHelper() const override;
    EErrorCode prepareStatement(const std::string& query, std::shared_ptr<StatementInterface>& out) override;
    EErrorCode prepareStatement(const std::string& query, StatementInterface& statement) override;
    bool isTableAvailable(const std::string& name) override;
    bool isViewAvailable(const std::string& name) override;
    bool isTableOrViewAvailable(const std::string& name) override;
    bool isTriggerAvailable(const std::string& name) override;
    EErrorCode createTableWithColumnsAndIndexes(
        const std::string& tableName, const std::vector<const ValueBase*>& columns) override;
    EErrorCode createIndexesForColumns(const std::vector<const ValueBase*>& columns) override;
    bool isColumnAvailableInTable(const std::string& tableName, const ValueBase& column) override;
    EErrorCode createColumnInTable(const std::string& tableName, const ValueBase& column) override;
    EErrorCode executeQueryWithBindingsNoResult(
        const std::string& query, const std::vector<ColumnValue>& values) override;
    EErrorCode retrieveLastInsertedId(ColumnValue& out) override;
    std::string getPathToDatabase() const override;
    std::shared_ptr<Database> getDatabase() const override;
    int getDatabaseConnectionType() const override;
    EDatabaseSchemaType getDatabaseSchemaType() const override;
    bool isTemporaryDatabase() const override;
    std::string getStringForQueryStringQuoting() const override;
    std::string getStringForColumnNameQuotingOpening() const override;
    std::string getStringForColumnNameQuotingClosing() const override;
    std::string escapeWildcardsForLike(const std::string& text, char& escapeCharacter) const override;
    void setStatementFor(
        const std::string& key, EStatementType type, std::shared_ptr<StatementInterface> statement) override;
    void clearStatementCache() override;
    // The helper works on the leased connection itself.
    EErrorCode getDatabaseAlterationHelper(std::shared_ptr<DatabaseAlterationHelperInterface>& helper) override;
    std::shared_ptr<StatementInterface> getStatementFor(const std::string& key, EStatementType type) override;
    EErrorCode beginTransaction() override;
    EErrorCode endTransaction() override;
    EErrorCode rollbackTransaction() override;
    bool isInTransaction() override;
    std::string getDateFormatString() const override;
    std::string getDateFormatStringForSorting() const override;
    std::string getTimeFormatString() const override;
    std::string getTimeFormatStringForSorting() const override;
    std::string getQueryStringForDateFormatingForSortingOpening() const override;
    std::string getQueryStringForDateFormatingForSortingClosing() const override;
    std::string getQueryStringForDateTimeFormatingForSortingOpening() const override;
    std::string getQueryStringForDateTimeFormatingForSortingClosing() const override;
    void setUuid(const std::string& uuid) override;
    std::string getUuid() const override;
    EErrorCode setDatabaseVersion(const DatabaseVersion& version) override;
    DatabaseVersion getVersion() override;
    void dataWasRemoved() override;
    EErrorCode cleanupIfDataWasRemoved() override;
    EErrorCode cleanup() override;
    EErrorCode clear() override;
    std::string generateTransformationFromSizetToDateWithoutTimeStringQuery(
        const std::string& expression) const override;
    std::string generateTransformationFromSizetToDateWithTimeStringQuery(const std::string& expression) const override;
    EErrorCode transformSizeTToDateWithTimeString(unsigned long long seconds, std::string& out) override;
    EErrorCode releaseDatabaseConnection() override;
    std::string getWildcardString() const override;
    std::shared_ptr<DatabaseConnectionInterface> getAsSharedPointer() override;
    std::shared_ptr<const DatabaseConnectionInterface> getAsSharedPointer() const override;
    EErrorCode checkIntegrity() override;
    EErrorCode numberOfRowsAffected(int& out) override;
    std::string concatenateStrings(const std::vector<std::string>& texts, bool quote) const override;

private:
    std::weak_ptr<Pool> _pool;
    std::unique_ptr<DatabaseConnectionInterface> _connection;
};

} // namespace librarian
