#pragma once
// A library file that refuses changes: triggers that raise ABORT before every
// insert, update and delete on the named tables, added through a connection
// of their own (a library already open sees them at its next statement).

#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace libjobstest
{

inline void refuseChanges(const std::string& file, const std::vector<std::string>& tables)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << file;
    sqlite3_busy_timeout(db, 10000);
    for (const std::string& table : tables)
        for (const char* operation : { "INSERT", "UPDATE", "DELETE" }) {
            const std::string sql = "CREATE TRIGGER refuse_" + table + "_" + operation + " BEFORE " + operation + " ON "
                + table + " BEGIN SELECT RAISE(ABORT, 'refused'); END";
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        }
    sqlite3_close(db);
}

// The SHA-1 of a file's bytes, empty when it cannot be read.
inline QByteArray checksum(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(&file);
    return hash.result().toHex();
}

} // namespace libjobstest
