// libdb: a developer tool for library database pairs.
//   libdb init DIR                  creates (or checks) DIR/m.db and DIR/p.db
//   libdb info DIR                  prints uuid, schema version and tables with row counts;
//                                   opens the files read-only and changes nothing
//   libdb generate DIR N [SEED]     adds N generated tracks (with attributes and album art)
//   libdb addlists DIR TYPE N       adds N top-level lists of the type (playlist, historylist,
//                                   preparelist, crate), printing their ids
//   libdb addentries DIR TYPE ID    places every track of the library in the list
//   libdb lists DIR                 prints each list: type, id, path and track count
//   libdb perfdata DIR N [EVERY]    adds N performance-data rows after the highest id, every
//                                   EVERY-th (default 2) analysed
//   libdb unanalyzed DIR            prints the number of performance-data rows not analysed
// Exit status 0 on success, 1 on a library error (a file that is no library
// included), 2 on wrong usage.
#include "librarygenerator.h"
#include "listgenerator.h"

#include "librarian/database.h"
#include "librarian/databaseconnectionsqlite.h"
#include "librarian/databaseconnectionsqlitevfs.h"
#include "librarian/lists/list.h"
#include "librarian/perfdata/performancedata.h"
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
    std::cerr << "usage: libdb init DIR | libdb info DIR | libdb generate DIR N [SEED]\n"
                 "       libdb addlists DIR TYPE N | libdb addentries DIR TYPE ID | libdb lists DIR\n"
                 "       libdb perfdata DIR N [EVERY] | libdb unanalyzed DIR"
              << std::endl;
    return 2;
}

// The library in the folder (created when missing), with both connections
// open; null after printing why not.
std::shared_ptr<librarian::Database> openLibrary(const std::string& folder)
{
    auto fileSystem = std::make_shared<librarian::DatabaseConnectionSqliteVFS>(
        &logToStandardError, std::make_shared<ulvoFileFactory>(false));
    const auto database = librarian::Database::create(&logToStandardError, folder, fileSystem, true,
        librarian::DatabaseConnectionInterface::kConnectionTypeSqlite, librarian::NormalDatabase);
    if (!database || !database->getDatabaseConnectionMetaData()) {
        std::cerr << "libdb: cannot open the library in " << folder << std::endl;
        return nullptr;
    }
    if (!database->getDatabaseConnectionPerformanceData()) {
        std::cerr << "libdb: cannot open the performance data of the library in " << folder << std::endl;
        return nullptr;
    }
    return database;
}

int failed(const std::string& what, librarian::EErrorCode code)
{
    std::cerr << "libdb: " << what << " failed (error code " << code << ")" << std::endl;
    return 1;
}

bool toCount(const QString& text, int& out)
{
    bool isNumber = false;
    out = text.toInt(&isNumber);
    return isNumber && out >= 0;
}

const std::pair<const char*, librarian::EListType> kListTypes[]
    = { { "playlist", librarian::Playlist }, { "historylist", librarian::HistoryList },
          { "preparelist", librarian::PrepareList }, { "crate", librarian::Crate } };

bool toListType(const QString& text, librarian::EListType& out)
{
    for (const auto& [name, type] : kListTypes)
        if (text == QLatin1String(name)) {
            out = type;
            return true;
        }
    return false;
}

std::string listTypeName(int type)
{
    for (const auto& [name, listType] : kListTypes)
        if (listType == type)
            return name;
    return std::to_string(type);
}

// Adds generated tracks to the library in the folder (created when missing).
int generate(const std::string& folder, const QStringList& arguments)
{
    int count = 0;
    bool seedIsNumber = true;
    const unsigned seed = arguments.size() > 1 ? arguments.at(1).toUInt(&seedIsNumber) : 1;
    if (!toCount(arguments.at(0), count) || !seedIsNumber)
        return usage();
    const auto database = openLibrary(folder);
    if (!database)
        return 1;
    const auto connection = database->getDatabaseConnectionMetaData();
    // A large page cache: the attribute indexes are written all over (without it, only slower).
    static_cast<void>(connection->executeQueryWithBindingsNoResult("PRAGMA cache_size = -262144", {}));
    const librarian::EErrorCode result = libdb::generateTracks(*connection, count, seed);
    if (result != librarian::Ok)
        return failed("generating tracks", result);
    std::cout << "generated " << count << " tracks" << std::endl;
    return 0;
}

int addLists(const std::string& folder, const QStringList& arguments)
{
    librarian::EListType type = librarian::Playlist;
    int count = 0;
    if (arguments.size() != 2 || !toListType(arguments.at(0), type) || !toCount(arguments.at(1), count))
        return usage();
    const auto database = openLibrary(folder);
    if (!database)
        return 1;
    std::vector<long long> ids;
    const librarian::EErrorCode result = libdb::generateLists(database, type, count, ids);
    if (result != librarian::Ok)
        return failed("adding lists", result);
    for (const long long id : ids)
        std::cout << id << "\n";
    std::cout << std::flush;
    return 0;
}

int addEntries(const std::string& folder, const QStringList& arguments)
{
    librarian::EListType type = librarian::Playlist;
    bool idIsNumber = false;
    const long long listId = arguments.size() == 2 ? arguments.at(1).toLongLong(&idIsNumber) : 0;
    if (arguments.size() != 2 || !toListType(arguments.at(0), type) || !idIsNumber)
        return usage();
    const auto database = openLibrary(folder);
    if (!database)
        return 1;
    const auto connection = database->getDatabaseConnectionMetaData();
    std::vector<long long> tracks;
    librarian::EErrorCode result = libdb::trackIds(*connection, tracks);
    if (result == librarian::Ok)
        result = libdb::insertListEntries(*connection, libdb::listEntries(*connection, listId, type, tracks));
    if (result != librarian::Ok)
        return failed("adding entries", result);
    std::cout << "added " << tracks.size() << " entries" << std::endl;
    return 0;
}

int printLists(const std::string& folder)
{
    const auto database = openLibrary(folder);
    if (!database)
        return 1;
    const auto connection = database->getDatabaseConnectionMetaData();
    std::shared_ptr<librarian::StatementInterface> statement;
    librarian::EErrorCode result = connection->prepareStatement(
        "SELECT type, id, path, trackCount FROM " + librarian::List::kTableName + " ORDER BY type, id", statement);
    while (result == librarian::Ok && (result = statement->executeForNextResult()) == librarian::Ok) {
        int type = 0;
        long long id = 0;
        long long tracks = 0;
        std::string path;
        if ((result = statement->getResult(0, type)) != librarian::Ok
            || (result = statement->getResult(1, id)) != librarian::Ok
            || (result = statement->getResult(2, path)) != librarian::Ok
            || (result = statement->getResult(3, tracks)) != librarian::Ok)
            break;
        std::cout << listTypeName(type) << " " << id << " " << path << " " << tracks << " tracks\n";
    }
    std::cout << std::flush;
    return result == librarian::NoMoreRows ? 0 : failed("listing lists", result);
}

int addPerformanceData(const std::string& folder, const QStringList& arguments)
{
    int count = 0;
    int every = 2;
    if (arguments.empty() || arguments.size() > 2 || !toCount(arguments.at(0), count)
        || (arguments.size() == 2 && (!toCount(arguments.at(1), every) || every == 0)))
        return usage();
    const auto database = openLibrary(folder);
    if (!database)
        return 1;
    const auto connection = database->getDatabaseConnectionPerformanceData();
    std::shared_ptr<librarian::StatementInterface> statement;
    long long highest = 0;
    librarian::EErrorCode result = connection->prepareStatement(
        "SELECT IFNULL(MAX(id), 0) FROM " + librarian::PerformanceData::kTableName, statement);
    if (result == librarian::Ok)
        result = statement->executeForNextResult();
    if (result == librarian::Ok)
        result = statement->getResult(0, highest);
    statement.reset();
    if (result == librarian::Ok)
        result = libdb::insertPerformanceData(*connection, libdb::performanceData(highest + 1, count, every));
    if (result != librarian::Ok)
        return failed("adding performance data", result);
    std::cout << "added " << count << " performance-data rows" << std::endl;
    return 0;
}

int printUnanalyzed(const std::string& folder)
{
    const auto database = openLibrary(folder);
    if (!database)
        return 1;
    std::vector<long long> ids;
    const librarian::EErrorCode result
        = librarian::PerformanceData::findAllUnanalyzed(*database->getDatabaseConnectionPerformanceData(), ids);
    if (result != librarian::Ok)
        return failed("finding unanalysed rows", result);
    std::cout << ids.size() << " unanalysed" << std::endl;
    return 0;
}

long long rowCount(DatabaseConnectionSqlite& connection, const std::string& table)
{
    std::shared_ptr<librarian::StatementInterface> statement;
    long long count = -1;
    // Table names come from the program's own schema list.
    if (connection.prepareStatement("SELECT COUNT(*) FROM " + table, statement) == librarian::Ok
        && statement->executeForNextResult() == librarian::Ok && statement->getResult(0, count) != librarian::Ok)
        count = -1;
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
    if (command == "addlists")
        return addLists(folder, arguments.mid(3));
    if (command == "addentries")
        return addEntries(folder, arguments.mid(3));
    if (command == "perfdata")
        return addPerformanceData(folder, arguments.mid(3));
    if ((command == "lists" || command == "unanalyzed") && arguments.size() == 3)
        return command == "lists" ? printLists(folder) : printUnanalyzed(folder);
    if ((command != "init" && command != "info") || arguments.size() != 3)
        return usage();

    try {
        for (const PairFile& file : kFiles) {
            const std::string path = folder + "/" + file.name;
            if (command == "info" && !QFileInfo(QString::fromStdString(path)).isFile()) {
                std::cerr << "libdb: no library file " << path << std::endl;
                return 1;
            }
            auto connection = command == "info"
                ? DatabaseConnectionSqlite::openReadOnly(&logToStandardError, file.schema, path)
                : DatabaseConnectionSqlite::create(&logToStandardError, file.schema, path, nullptr, false);
            describe(*connection, file.name, command == "info");
        }
    } catch (const librarian::exception& error) {
        std::cerr << "libdb: " << error.what() << " (error code " << error.code() << ")" << std::endl;
        return 1;
    }
    std::cout << std::flush;
    return 0;
}
