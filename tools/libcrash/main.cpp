// libcrash DIR: opens the library in DIR through the file layer, commits
// three transactions of 100 rows into a Sample table ("committed N" after
// each), then writes a large transaction that spills into the database file
// and waits, without committing, to be killed ("in transaction").
// Exit status 1 on a library error, 2 on wrong usage.
#include "librarian/database.h"
#include "librarian/databaseconnectionsqlitevfs.h"

#include "ulvo/filefactory.h"

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

namespace
{

using librarian::Ok;

void logToStandardError(librarian::LoggingObject::Level level, const std::string&, const std::string& text)
{
    if (level >= librarian::LoggingObject::Warning)
        std::cerr << text << std::endl;
}

bool run(librarian::DatabaseConnectionInterface& connection, const std::string& sql,
    const std::vector<librarian::ColumnValue>& values = {})
{
    return connection.executeQueryWithBindingsNoResult(sql, values) == Ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 2) {
        std::cerr << "usage: libcrash DIR" << std::endl;
        return 2;
    }
    auto fileSystem = std::make_shared<librarian::DatabaseConnectionSqliteVFS>(
        &logToStandardError, std::make_shared<ulvoFileFactory>(false));
    auto database = librarian::Database::create(&logToStandardError, arguments.at(1).toStdString(), fileSystem, true,
        librarian::DatabaseConnectionInterface::kConnectionTypeSqlite, librarian::NormalDatabase);
    auto connection = database ? database->getDatabaseConnectionMetaData() : nullptr;
    if (!connection
        || !run(*connection, "CREATE TABLE IF NOT EXISTS Sample (id INTEGER PRIMARY KEY, batch INT, payload BLOB)"))
        return 1;

    const librarian::Bytes payload(2000, 0x5a);
    long long committed = 0;
    for (int batch = 0; batch < 3; ++batch) {
        if (connection->beginTransaction() != Ok)
            return 1;
        for (int row = 0; row < 100; ++row)
            if (!run(*connection, "INSERT INTO Sample (batch, payload) VALUES (?, ?)", { batch, payload }))
                return 1;
        if (connection->endTransaction() != Ok)
            return 1;
        committed += 100;
        std::cout << "committed " << committed << std::endl;
    }

    // A tiny page cache makes the open transaction write into the database
    // file itself, so only the journal can undo it.
    if (!run(*connection, "PRAGMA cache_size = 5") || connection->beginTransaction() != Ok)
        return 1;
    for (int row = 0; row < 3000; ++row)
        if (!run(*connection, "INSERT INTO Sample (batch, payload) VALUES (?, ?)", { 99, payload }))
            return 1;
    if (!run(*connection, "UPDATE Sample SET payload = NULL WHERE batch = 0"))
        return 1;
    std::cout << "in transaction" << std::endl;
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}
