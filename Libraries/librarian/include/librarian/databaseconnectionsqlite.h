#pragma once
// The SQLite connection to one file of a library's database pair (or a
// temporary or in-memory database).
//
// Design notes:
// - Opening never falls back to another database: a file that cannot be
//   opened, is not a database, is corrupt, carries a newer schema version or
//   cannot receive its schema is closed again and the constructor throws
//   librarian::exception with the path.
// - A file without tables receives its whole schema in one transaction, so a
//   half-built file never exists; an existing library gets its Information
//   row checked (and created when missing) in one transaction as well. Some
//   other program's database (tables of its own, no Information table) is
//   refused and left as it is.
// - Library files come from other computers too, so their own triggers and
//   views are not trusted: the schema is untrusted (trusted_schema off), the
//   program's SQL functions can only be called directly, REGEXP's matcher is
//   bounded in work and stack, and opening and the integrity check are
//   bounded by a progress handler. A file that exceeds the bound is refused
//   as corrupt (IntegrityCheckFailed).
// - A file of a library from elsewhere (a drive, a network share) has its
//   schema checked against the program's before anything of it runs, and
//   every statement on it is bounded in work and in the size of its values
//   (ForeignFileBounds). A multi-library connection takes the bounds on when
//   such a file is attached to it.
// - Temporary databases are unique files (mkstemp) in the per-user private
//   folder; the connection deletes only files it created itself.
// - String literals in generated SQL are single-quoted; table and column
//   names are bracketed. Values from outside are always bound.
// - Files of a library that has a file layer are opened through it, so
//   they are read, written and locked as the program's own files.
// - The transaction state is a flag: SQLite itself refuses a second BEGIN on
//   the same handle, so no separate transaction mutex is held across calls.

#include "librarian/busywait.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/foreignfilebounds.h"
#include "librarian/statementbounds.h"
#include "librarian/valuetostringhelper.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace librarian
{

class DatabaseConnectionSqliteVFS;

class DatabaseConnectionSqlite : public DatabaseConnectionInterface,
                                 public std::enable_shared_from_this<DatabaseConnectionSqlite>
{
public:
    static const std::string kResultStringIntegrityCheckOK;
    static const std::string kStringForQuoting;
    static const std::string kStringForColumnNameQuotingOpening;
    static const std::string kStringForColumnNameQuotingClosing;
    static const std::string kStringForEscaping;
    static const std::string kPossibleEscapingCharacters;
    static const std::string kStringConcatenationString;
    static const std::string kLikeQuerySpecialCharacterPercent;
    static const std::string kLikeQuerySpecialCharacterUnderScore;
    static const std::string kDefaultFormatingStringForDateSorting;
    static const std::string kDefaultFormatingStringForDateTimeSorting;
    static const std::string kDefaultDateFormatString;
    static const std::string kDefaultTimeAndDateFormatString;
    static const std::string kStatementKey;
    static const std::string kMemoryDatabaseName;
    static const std::string kNetworkProtocol;

    // Called with the connections whose files a failing statement touched
    // when SQLite reports a corrupt file; the owner of the connection (the
    // library) installs it.
    using CorruptionHandler = std::function<void(const std::vector<DatabaseConnectionSqlite*>& connections)>;

    // Constructs and opens; throws librarian::exception when opening fails.
    // `oneThread`: the connection is used by one thread at a time only, so
    // SQLite leaves out its own locking of every call.
    static std::unique_ptr<DatabaseConnectionSqlite> create(const LogCallback& logCallback,
        EDatabaseSchemaType schemaType, const std::string& path, const std::shared_ptr<Database>& database,
        bool temporary, bool oneThread = false);

    // Opens an existing library file only to look at it: nothing is written
    // (no journal mode, schema or Information row). Throws
    // librarian::exception when the file cannot be opened or is no library.
    static std::unique_ptr<DatabaseConnectionSqlite> openReadOnly(
        const LogCallback& logCallback, EDatabaseSchemaType schemaType, const std::string& path);

    // Does not open.
    DatabaseConnectionSqlite(const LogCallback& logCallback, EDatabaseSchemaType schemaType, const std::string& path,
        const std::shared_ptr<Database>& database, bool temporary);
    // A second, independent handle on the same file (opened at once).
    DatabaseConnectionSqlite(const DatabaseConnectionSqlite& other);
    DatabaseConnectionSqlite& operator=(const DatabaseConnectionSqlite&) = delete;
    ~DatabaseConnectionSqlite() override;

    // Opens the file, applies the settings and creates or checks the schema.
    void openDatabaseConnection(EDatabaseSchemaType schemaType, const std::string& path, bool temporary);

    EErrorCode setGlobalDatabaseSettings();
    EErrorCode getJournalMode(std::string& out);
    EErrorCode setJournalMode(const std::string& mode);
    EErrorCode setJournalSize(int limit);

    // The per-user private folder (mode 0700) that holds temporary databases.
    static std::string temporaryDatabaseFolder();
    // A new unique temporary database file name in that folder (the file is
    // created empty); a name already inside the folder is returned unchanged.
    static std::string createInMemoryDatabaseNameFromPath(const std::string& path);
    static std::string escapeSqlite(const std::string& text, char& escapeCharacter);
    static bool isNetworkPath(const std::string& path);

    sqlite3* getConnection() const { return _handle; }
    // The SQLite connection behind `connection`, seen through a lease from
    // a pool; null for one of another kind.
    static DatabaseConnectionSqlite* sqliteOf(DatabaseConnectionInterface* connection);
    // Its handle, or null.
    static sqlite3* handleOf(DatabaseConnectionInterface& connection);

    // Bounds every statement from now on as on a file from elsewhere.
    void boundAsForeign(const ForeignFileBounds& bounds);
    // The bounds of this connection's statements (off for the computer's
    // own files); statements keep them.
    const std::shared_ptr<StatementBounds>& statementBounds() const { return _statementBounds; }
    // A library from elsewhere attached to this connection as `alias`, or
    // gone from it: its library is dropped when a statement exceeds the
    // bounds, and is told of the damaged rows read from it.
    void foreignLibraryAttached(
        const std::shared_ptr<DatabaseConnectionInterface>& connection, const std::string& alias);
    void foreignLibraryDetached(const DatabaseConnectionInterface& connection);
    // A damaged row of `table` in the schema `schema` ("main", an alias; null
    // when SQLite cannot tell) was passed over; its library names the first
    // one.
    void noteDamagedRow(const char* schema, const std::string& table, std::optional<long long> rowId);
    // A statement exceeded the bounds (`what` says how): the libraries from
    // elsewhere that it may have read are dropped as corrupted ones.
    void reportBoundsExceeded(const std::string& what);
    void setCorruptionHandler(CorruptionHandler handler);
    // Hands the connections to the corruption handler; false (with a logged
    // warning) when there is none.
    bool reportCorruption(const std::vector<DatabaseConnectionSqlite*>& connections);
    bool initializedDatabaseInfo();
    void setIsInTransaction(bool inTransaction);
    // True while SQLite itself holds a transaction open on the handle.
    bool sqliteTransactionOpen();

    // DatabaseConnectionInterface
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
    int getDatabaseConnectionType() const override { return kConnectionTypeSqlite; }
    EDatabaseSchemaType getDatabaseSchemaType() const override { return _schemaType; }
    bool isTemporaryDatabase() const override { return _temporary; }
    std::string getStringForQueryStringQuoting() const override { return kStringForQuoting; }
    std::string getStringForColumnNameQuotingOpening() const override { return kStringForColumnNameQuotingOpening; }
    std::string getStringForColumnNameQuotingClosing() const override { return kStringForColumnNameQuotingClosing; }
    std::string escapeWildcardsForLike(const std::string& text, char& escapeCharacter) const override;
    void setStatementFor(
        const std::string& key, EStatementType type, std::shared_ptr<StatementInterface> statement) override;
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
    std::string getWildcardString() const override { return kLikeQuerySpecialCharacterPercent; }
    std::shared_ptr<DatabaseConnectionInterface> getAsSharedPointer() override;
    std::shared_ptr<const DatabaseConnectionInterface> getAsSharedPointer() const override;
    EErrorCode checkIntegrity() override;
    EErrorCode numberOfRowsAffected(int& out) override;
    std::string concatenateStrings(const std::vector<std::string>& texts, bool quote) const override;
    void clearStatementCache() override;

private:
    // SQLite's busy handler: waits up to kBusyWaitLimit for the file, then
    // gives up (the statement fails as busy) and tells the library.
    static int busyHandler(void* connection, int count);
    EErrorCode runTransactionStatement(EStatementType type, const char* query);
    bool isOpen() const;
    bool askSqliteMaster(const char* query, const std::string& name);
    EErrorCode executeSimple(const std::string& query);
    void openLocked(EDatabaseSchemaType schemaType, const std::string& path, bool temporary);
    void closeAfterFailedOpen();
    [[noreturn]] void failOpening(const std::string& message, int code);
    // The steps of opening after the handle exists; a code other than Ok
    // comes with its message in `failure`.
    EErrorCode prepareOpenedFile(std::string& failure);
    EErrorCode prepareSchema(std::string& failure);
    // The failure of an opening that found the file in use.
    std::string inUse() const;
    EErrorCode checkLibraryReadOnly(std::string& failure);
    EErrorCode checkLibraryObjects(long long objects, std::string& failure);
    EErrorCode checkForeignSchema(std::string& failure);
    EErrorCode checkOwnTables(std::string& failure);
    const ForeignFileBounds* foreignBounds() const;
    EErrorCode countSchemaObjects(long long& objects);
    std::string notALibrary(long long objects) const;
    void removeCreatedTemporaryFiles();
    // boundAsForeign with _connectionMutex held.
    void boundAsForeignLocked(const ForeignFileBounds& bounds);

    sqlite3* _handle = nullptr;
    std::atomic<bool> _open { false };
    mutable std::mutex _connectionMutex;
    // Guards the two handle pointers against closing while another thread
    // interrupts. Innermost: never held while SQLite runs on a handle, whose
    // own lock a stepping statement holds as it reaches
    // interruptStatmentExecution (a progress observer).
    mutable std::mutex _handleMutex;
    mutable std::mutex _transactionStateMutex;
    bool _inTransaction = false;
    std::string _path;
    std::string _openedName;
    bool _createdTemporaryFile = false;
    EDatabaseSchemaType _schemaType;
    std::weak_ptr<Database> _database;
    bool _temporary;
    bool _readOnly = false;
    bool _oneThread = false;
    // Statement type, then key text (looked up without copying the key).
    std::map<int, std::map<std::string, std::shared_ptr<StatementInterface>, std::less<>>> _statementCache;
    std::mutex _statementCacheMutex;
    mutable std::mutex _uuidMutex;
    std::string _uuid;
    bool _dataRemoved = false;
    sqlite3* _integrityCheckHandle = nullptr;
    // The file layer the handles were opened through; kept alive until they
    // are closed.
    std::shared_ptr<DatabaseConnectionSqliteVFS> _fileSystem;
    std::mutex _corruptionHandlerMutex;
    CorruptionHandler _corruptionHandler;
    // The bounds of the library's files when it is from elsewhere, read once
    // when opening.
    std::optional<ForeignFileBounds> _foreignBounds;
    // The wait for the lock SQLite is asking for; used under SQLite's own
    // mutex of the handle (serialized mode).
    std::optional<BusyDeadline> _busyDeadline;
    const std::shared_ptr<StatementBounds> _statementBounds = std::make_shared<StatementBounds>();
    struct ForeignAttachment {
        std::weak_ptr<DatabaseConnectionInterface> connection;
        const DatabaseConnectionInterface* identity;
        std::string alias;
    };
    // Under _corruptionHandlerMutex.
    std::vector<ForeignAttachment> _foreignAttachments;
};

} // namespace librarian
