#include "database.h"

#include "output.h"

#include "librarian/databaseconnectionsqlitevfs.h"

#include "ulvo/filefactory.h"

#include <sqlite3.h>

namespace netpeer
{

bool insertRows(const std::shared_ptr<ulvoFileFactory>& factory, const QByteArray& path, int count, int busyMs)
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
    sqlite3_busy_timeout(db, busyMs);
    const auto run = [db](const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); };
    (void)run("PRAGMA journal_mode = PERSIST");
    (void)run("CREATE TABLE IF NOT EXISTS t (x INTEGER, y TEXT)");
    int committed = 0;
    int busy = 0;
    for (int i = 0; i < count; ++i) {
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
    sqlite3_busy_timeout(db, 60000);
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
