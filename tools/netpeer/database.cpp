#include "database.h"

#include "output.h"

#include "librarian/databaseconnectionsqlitevfs.h"

#include "ulvo/filefactory.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace netpeer
{

namespace
{

// "As long as it takes" for the setup and the final check.
constexpr int kSetupBusyMs = 60000;

// The journal mode the pragma `sql` answers, empty when it failed.
QByteArray journalMode(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    QByteArray mode;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        mode = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return mode.toLower();
}

} // namespace

bool insertRows(
    const std::shared_ptr<ulvoFileFactory>& factory, const QByteArray& path, int count, int busyMs, int pauseMs)
{
    const librarian::DatabaseConnectionSqliteVFS files(
        [](librarian::LoggingObject::Level level, const std::string& logger, const std::string& text) {
            if (level >= librarian::LoggingObject::Warning)
                print(
                    "log " + QByteArray::fromStdString(logger) + ' ' + stamp() + ' ' + QByteArray::fromStdString(text));
        },
        factory, "netpeer");
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, files.name()) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    const auto run = [db](const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); };
    // The setup waits for the lock as long as it takes: a journal mode that
    // found the lock taken stays "delete", and every commit would then
    // delete the journal that a peer's writer needs (a served file is never
    // created).
    sqlite3_busy_timeout(db, kSetupBusyMs);
    if (journalMode(db, "PRAGMA journal_mode = PERSIST") != "persist"
        || run("CREATE TABLE IF NOT EXISTS t (x INTEGER, y TEXT)") != SQLITE_OK) {
        print("log netpeer " + stamp() + " no persistent journal or table in " + path + ": " + sqlite3_errmsg(db));
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, busyMs);
    int committed = 0;
    int busy = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        if (run("BEGIN IMMEDIATE") != SQLITE_OK) {
            ++busy;
            continue;
        }
        const QByteArray insert
            = "INSERT INTO t VALUES (" + QByteArray::number(i) + ", '" + QByteArray(100, 'r') + "')";
        if (run(insert.constData()) == SQLITE_OK && run("COMMIT") == SQLITE_OK) {
            if (++committed % 100 == 0)
                print("sqlcommitted " + path + ' ' + stamp() + ' ' + QByteArray::number(committed));
        } else {
            // The commit found the lock taken.
            ++busy;
            (void)run("ROLLBACK");
        }
    }
    // The check waits for the lock as long as it takes.
    sqlite3_busy_timeout(db, kSetupBusyMs);
    QByteArray integrity = "-";
    sqlite3_stmt* check = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK
        && sqlite3_step(check) == SQLITE_ROW)
        integrity = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
    sqlite3_finalize(check);
    sqlite3_close(db);
    print("sql " + path + ' ' + stamp() + ' ' + QByteArray::number(committed) + ' ' + QByteArray::number(busy) + ' '
        + integrity);
    return true;
}

} // namespace netpeer
