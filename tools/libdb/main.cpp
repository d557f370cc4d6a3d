// libdb: a developer tool for library database pairs.
//   libdb init DIR                  creates (or checks) DIR/m.db and DIR/p.db
//   libdb info DIR                  prints uuid, schema version and tables with row counts
//   libdb generate DIR N [SEED]     adds N generated tracks (with attributes and album art)
// Exit status 0 on success, 1 on a library error, 2 on wrong usage.
#include "librarygenerator.h"

#include "librarian/database.h"
#include "librarian/databaseconnectionsqlite.h"
#include "librarian/databaseconnectionsqlitevfs.h"
#include "librarian/schema.h"
#include "librarian/statementinterface.h"

#include "ulvo/filefactory.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <iostream>
#include <memory>
#include <string>

namespace
{

using librarian::DatabaseConnectionSqlite;
using librarian::EDatabaseSchemaType;
using librarian::LoggingObject;

struct PairFile {
    const char* name;
    EDatabaseSchemaType schema;
};
const PairFile kFiles[] = { { "m.db", librarian::MetaDataSchema }, { "p.db", librarian::PerformanceDataSchema } };

void logToStandardError(LoggingObject::Level level, const std::string&, const std::string& text)
{
    if (level >= LoggingObject::Warning)
        std::cerr << text << std::endl;
}

int usage()
{
    std::cerr << "usage: libdb init DIR | libdb info DIR | libdb generate DIR N [SEED]" << std::endl;
    return 2;
}

// Adds generated tracks to the library in the folder (created when missing).
int generate(const std::string& folder, const QStringList& arguments)
{
    bool countIsNumber = false;
    bool seedIsNumber = true;
    const int count = arguments.at(0).toInt(&countIsNumber);
    const unsigned seed = arguments.size() > 1 ? arguments.at(1).toUInt(&seedIsNumber) : 1;
    if (!countIsNumber || count < 0 || !seedIsNumber)
        return usage();
    auto fileSystem = std::make_shared<librarian::DatabaseConnectionSqliteVFS>(
        &logToStandardError, std::make_shared<ulvoFileFactory>(false));
    const auto database = librarian::Database::create(&logToStandardError, folder, fileSystem, true,
        librarian::DatabaseConnectionInterface::kConnectionTypeSqlite, librarian::NormalDatabase);
    const auto connection = database ? database->getDatabaseConnectionMetaData() : nullptr;
    if (!connection) {
        std::cerr << "libdb: cannot open the library in " << folder << std::endl;
        return 1;
    }
    // A large page cache: the attribute indexes are written all over.
    connection->executeQueryWithBindingsNoResult("PRAGMA cache_size = -262144", {});
    if (!database->getDatabaseConnectionPerformanceData()) {
        std::cerr << "libdb: cannot open the performance data of the library in " << folder << std::endl;
        return 1;
    }
    const librarian::EErrorCode result = libdb::generateTracks(*connection, count, seed);
    if (result != librarian::Ok) {
        std::cerr << "libdb: generating tracks failed (error code " << result << ")" << std::endl;
        return 1;
    }
    std::cout << "generated " << count << " tracks" << std::endl;
    return 0;
}

long long rowCount(DatabaseConnectionSqlite& connection, const std::string& table)
{
    std::shared_ptr<librarian::StatementInterface> statement;
    long long count = -1;
    // Table names come from the program's own schema list.
    if (connection.prepareStatement("SELECT COUNT(*) FROM " + table, statement) == librarian::Ok
        && statement->executeForNextResult() == librarian::Ok)
        statement->getResult(0, count);
    return count;
}

void describe(DatabaseConnectionSqlite& connection, const std::string& name, bool withTables)
{
    std::cout << name << ": " << connection.getPathToDatabase() << "\n";
    std::cout << "  uuid: " << connection.getUuid() << "\n";
    std::cout << "  version: " << connection.getVersion() << "\n";
    if (!withTables)
        return;
    for (const std::string& table : librarian::Schema::tableNames(connection.getDatabaseSchemaType())) {
        if (connection.isTableAvailable(table))
            std::cout << "  table " << table << ": " << rowCount(connection, table) << " rows\n";
        else
            std::cout << "  table " << table << ": missing\n";
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 3)
        return usage();
    const std::string command = arguments.at(1).toStdString();
    const std::string folder = arguments.at(2).toStdString();
    if (command == "generate" && (arguments.size() == 4 || arguments.size() == 5))
        return generate(folder, arguments.mid(3));
    if ((command != "init" && command != "info") || arguments.size() != 3)
        return usage();

    try {
        for (const PairFile& file : kFiles) {
            const std::string path = folder + "/" + file.name;
            if (command == "info" && !QFileInfo(QString::fromStdString(path)).isFile()) {
                std::cerr << "libdb: no library file " << path << std::endl;
                return 1;
            }
            auto connection = DatabaseConnectionSqlite::create(&logToStandardError, file.schema, path, nullptr, false);
            describe(*connection, file.name, command == "info");
        }
    } catch (const librarian::exception& error) {
        std::cerr << "libdb: " << error.what() << " (error code " << error.code() << ")" << std::endl;
        return 1;
    }
    std::cout << std::flush;
    return 0;
}
