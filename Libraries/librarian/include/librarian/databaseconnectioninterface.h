#pragma once
// One connection to one database file of a library, as record classes,
// searches and the database pair use it.

#include "librarian/columnvalue.h"
#include "librarian/databaseversion.h"
#include "librarian/errorcode.h"
#include "librarian/loggingobject.h"

#include <memory>
#include <string>
#include <vector>

namespace librarian
{

class Database;
class DatabaseAlterationHelperInterface;
class StatementInterface;
class ValueBase;
class ValueToStringHelperInterface;

// The name of the index made for an indexed column:
// "index_<table>_<column>".
std::string indexNameForColumn(const ValueBase& column);

// The two files of a library's database pair.
enum EDatabaseSchemaType : int { MetaDataSchema = 0, PerformanceDataSchema = 1 };

// What single-file and attached-database connections share.
class DatabaseConnectionBase : public LoggingObject
{
public:
    using LoggingObject::LoggingObject;

    virtual bool wasReleased() = 0;
    // Stops the statement running on the connection; callable from any thread.
    virtual EErrorCode interruptStatmentExecution() = 0;
    // Consumes a pending interrupt: Ok, or Interrupted when one was pending.
    virtual EErrorCode clearInterrupts() = 0;
};

class DatabaseConnectionInterface : public DatabaseConnectionBase
{
public:
    // The kind of a cached prepared statement; with a key text it names one
    // entry of the connection's statement cache. Callers may use further
    // numbers of their own.
    enum EStatementType : int {
        StatementSave = 0,
        StatementFindAllMatching = 1,
        StatementFindAllWhere = 2,
        StatementUpdateByColumns = 10,
        StatementExistsMatching = 23,
        StatementBeginTransaction = 40,
        StatementEndTransaction = 41,
        StatementRollbackTransaction = 42,
        StatementMaximumValue = 47,
        StatementClearInterrupts = 52,
        StatementInformationVersion = 53,
        StatementInformationUuid = 54,
        StatementInformationUpdateVersion = 55,
    };

    // SQLite is the only connection type.
    static constexpr int kConnectionTypeSqlite = 1;

    using DatabaseConnectionBase::DatabaseConnectionBase;
    ~DatabaseConnectionInterface() override = default;

    virtual bool wasReleased() = 0;
    virtual EErrorCode interruptStatmentExecution() = 0;
    virtual EErrorCode clearInterrupts() = 0;
    virtual const ValueToStringHelperInterface& getValueToStringHelper() const = 0;
    virtual EErrorCode prepareStatement(const std::string& query, std::shared_ptr<StatementInterface>& out) = 0;
    virtual EErrorCode prepareStatement(const std::string& query, StatementInterface& statement) = 0;
    virtual bool isTableAvailable(const std::string& name) = 0;
    virtual bool isViewAvailable(const std::string& name) = 0;
    virtual bool isTableOrViewAvailable(const std::string& name) = 0;
    virtual bool isTriggerAvailable(const std::string& name) = 0;
    virtual EErrorCode createTableWithColumnsAndIndexes(
        const std::string& tableName, const std::vector<const ValueBase*>& columns)
        = 0;
    virtual EErrorCode createIndexesForColumns(const std::vector<const ValueBase*>& columns) = 0;
    virtual bool isColumnAvailableInTable(const std::string& tableName, const ValueBase& column) = 0;
    virtual EErrorCode createColumnInTable(const std::string& tableName, const ValueBase& column) = 0;
    virtual EErrorCode executeQueryWithBindingsNoResult(
        const std::string& query, const std::vector<ColumnValue>& values)
        = 0;
    virtual EErrorCode retrieveLastInsertedId(ColumnValue& out) = 0;
    virtual std::string getPathToDatabase() const = 0;
    virtual std::shared_ptr<Database> getDatabase() const = 0;
    virtual int getDatabaseConnectionType() const = 0;
    virtual EDatabaseSchemaType getDatabaseSchemaType() const = 0;
    virtual bool isTemporaryDatabase() const = 0;
    // Around string literals in generated SQL.
    virtual std::string getStringForQueryStringQuoting() const = 0;
    // Around table and column names in generated SQL.
    virtual std::string getStringForColumnNameQuotingOpening() const = 0;
    virtual std::string getStringForColumnNameQuotingClosing() const = 0;
    // Escapes LIKE wildcards; the caller binds the escape character with
    // " ESCAPE ?" when it is not NUL.
    virtual std::string escapeWildcardsForLike(const std::string& text, char& escapeCharacter) const = 0;
    virtual void setStatementFor(
        const std::string& key, EStatementType type, std::shared_ptr<StatementInterface> statement)
        = 0;
    virtual std::shared_ptr<StatementInterface> getStatementFor(const std::string& key, EStatementType type) = 0;
    virtual EErrorCode beginTransaction() = 0;
    virtual EErrorCode endTransaction() = 0;
    virtual EErrorCode rollbackTransaction() = 0;
    virtual bool isInTransaction() = 0;
    virtual std::string getDateFormatString() const = 0;
    virtual std::string getDateFormatStringForSorting() const = 0;
    virtual std::string getTimeFormatString() const = 0;
    virtual std::string getTimeFormatStringForSorting() const = 0;
    virtual std::string getQueryStringForDateFormatingForSortingOpening() const = 0;
    virtual std::string getQueryStringForDateFormatingForSortingClosing() const = 0;
    virtual std::string getQueryStringForDateTimeFormatingForSortingOpening() const = 0;
    virtual std::string getQueryStringForDateTimeFormatingForSortingClosing() const = 0;
    virtual void setUuid(const std::string& uuid) = 0;
    virtual std::string getUuid() const = 0;
    virtual EErrorCode setDatabaseVersion(const DatabaseVersion& version) = 0;
    virtual DatabaseVersion getVersion() = 0;
    virtual void dataWasRemoved() = 0;
    virtual EErrorCode cleanupIfDataWasRemoved() = 0;
    virtual EErrorCode cleanup() = 0;
    virtual EErrorCode clear() = 0;
    // Date fragments carry one "?" for the format, which the caller binds
    // (getDateFormatString / getTimeFormatString) in the placeholder's order.
    virtual std::string generateTransformationFromSizetToDateWithoutTimeStringQuery(
        const std::string& expression) const = 0;
    virtual std::string generateTransformationFromSizetToDateWithTimeStringQuery(
        const std::string& expression) const = 0;
    virtual EErrorCode transformSizeTToDateWithTimeString(unsigned long long seconds, std::string& out) = 0;
    virtual EErrorCode releaseDatabaseConnection() = 0;
    virtual std::string getWildcardString() const = 0;
    virtual std::shared_ptr<DatabaseConnectionInterface> getAsSharedPointer() = 0;
    virtual std::shared_ptr<const DatabaseConnectionInterface> getAsSharedPointer() const = 0;
    virtual EErrorCode checkIntegrity() = 0;
    virtual EErrorCode numberOfRowsAffected(int& out) = 0;
    // With quoting, the texts become "?" placeholders joined by " || " and
    // the caller binds them in order; without, the given expressions are joined.
    virtual std::string concatenateStrings(const std::vector<std::string>& texts, bool quote) const = 0;
    // Drops every cached prepared statement (they are prepared again when
    // next asked for).
    virtual void clearStatementCache() { }
    // A new schema alteration helper working on this connection; Ok.
    virtual EErrorCode getDatabaseAlterationHelper(std::shared_ptr<DatabaseAlterationHelperInterface>& helper);
};

} // namespace librarian
