// migrate_library [--to X.Y.Z] [--test-chain [--fail-step N]] [--pause-at K]
//                 [--fail-writes-from K [--io-error]] [--recover-only] DIR
//
// Opens the library pair in DIR as the program opens the computer's library
// (migrating it when it is below the highest version), through a file layer
// that counts every write and sync. Standard error gets "progress F" for
// every overall progress the migration observers hear, warnings, and
// "paused at K" when --pause-at stops the process after its K-th write or
// sync to wait to be killed. Standard output gets "events N" (the writes and
// syncs seen), "result CODE" (the migration's code, 0 when it ran or had
// nothing to do) and "version X.Y.Z" (of m.db afterwards).
//
// --test-chain runs only the three test steps 1.13.0 -> 1.13.1 -> 1.13.2 ->
// 1.14.0 (each rewrites every Track, MetaData and PerformanceData row), with
// the backups and checks of an open but without the built-in chain;
// --fail-step N makes the N-th of them fail. --to names the version
// the run must end at: either chain stops there (the built-in one with the
// backups and checks of an open, as a device runs it); a version no step
// of the chain leads to is refused with status 2 before the folder is
// opened. --fail-writes-from K makes write K and every later one report a
// full disk (--io-error: write K alone reports an I/O error). --recover-only
// does only the check for an interrupted run (putting the pair back from its
// backups).
//
// Exit status: 0 when m.db ends at the target version, 1 otherwise, 2 on
// wrong usage.
#include "eventcountingfilefactory.h"
#include "teststeps.h"

#include "librarian/databaseconnectionsqlite.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/migration/databasemigration.h"
#include "librarian/migration/librarymigration.h"
#include "librarian/migration/oldestmigrations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <iomanip>
#include <iostream>
#include <optional>
#include <regex>
#include <string>

namespace
{

using librarian::DatabaseVersion;

struct Options {
    std::optional<DatabaseVersion> to;
    bool testChain = false;
    int failStep = 0;
    bool recoverOnly = false;
    migratetool::EventPlan plan;
    std::string folder;
};

std::optional<DatabaseVersion> parseVersion(const std::string& text)
{
    static const std::regex pattern(R"((\d{1,4})\.(\d{1,4})\.(\d{1,4}))");
    std::smatch match;
    if (!std::regex_match(text, match, pattern))
        return std::nullopt;
    return DatabaseVersion(std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]));
}

std::optional<unsigned long long> parseCount(const std::string& text)
{
    static const std::regex pattern(R"(\d{1,18})");
    if (!std::regex_match(text, pattern))
        return std::nullopt;
    return std::stoull(text);
}

int usage()
{
    std::cerr << "usage: migrate_library [--to X.Y.Z] [--test-chain [--fail-step N]] [--pause-at K]\n"
                 "                       [--fail-writes-from K [--io-error]] [--recover-only] DIR"
              << std::endl;
    return 2;
}

std::optional<Options> parse(const QStringList& arguments)
{
    Options options;
    for (int i = 1; i < arguments.size(); ++i) {
        const std::string argument = arguments.at(i).toStdString();
        const bool hasValue = i + 1 < arguments.size();
        const std::string value = hasValue ? arguments.at(i + 1).toStdString() : std::string();
        if (argument == "--to" && hasValue) {
            options.to = parseVersion(value);
            if (!options.to)
                return std::nullopt;
            ++i;
        } else if (argument == "--test-chain") {
            options.testChain = true;
        } else if ((argument == "--fail-step" || argument == "--pause-at" || argument == "--fail-writes-from")
            && hasValue) {
            const auto count = parseCount(value);
            if (!count || *count == 0)
                return std::nullopt;
            if (argument == "--fail-step")
                options.failStep = static_cast<int>(*count);
            else if (argument == "--pause-at")
                options.plan.pauseAt = *count;
            else
                options.plan.failWritesFrom = *count;
            ++i;
        } else if (argument == "--io-error") {
            options.plan.full = false;
        } else if (argument == "--recover-only") {
            options.recoverOnly = true;
        } else if (!argument.empty() && argument[0] != '-' && options.folder.empty()) {
            // The library is attached by its absolute path only.
            options.folder = QFileInfo(arguments.at(i)).absoluteFilePath().toStdString();
        } else {
            return std::nullopt;
        }
    }
    if (options.folder.empty() || (options.failStep != 0 && !options.testChain))
        return std::nullopt;
    return options;
}

// The warnings on standard error; the migration's code as the device logs it.
struct Log {
    int migrationResult = 0;
    void operator()(librarian::LoggingObject::Level level, const std::string&, const std::string& text)
    {
        static const std::regex failed(R"(Failed to migrate database: (-?\d+))");
        std::smatch match;
        if (std::regex_search(text, match, failed))
            migrationResult = std::stoi(match[1]);
        if (level >= librarian::LoggingObject::Warning)
            std::cerr << text << std::endl;
    }
};

class ProgressPrinter : public librarian::DatabaseMigrationProgressObserverInterface
{
public:
    void onMigrationOverallProgressUpdate(librarian::Database&, float progress) override
    {
        std::cerr << "progress " << std::setprecision(9) << progress << std::endl;
    }
    void onMigrationSchemaMigrationProgressIncrement(librarian::Database&, float) override { }
    void onMigrationDataMigrationProgressIncrement(librarian::Database&, float) override { }
};

DatabaseVersion storedVersion(const std::string& folder)
{
    try {
        const auto connection
            = librarian::DatabaseConnectionSqlite::openReadOnly(librarian::LoggingObject::LogCallback(),
                librarian::MetaDataSchema, folder + "/" + librarian::Database::kDatabaseNameMetaData);
        return connection->getVersion();
    } catch (const std::exception&) {
        return DatabaseVersion(-1, -1, -1);
    }
}

std::string versionText(const DatabaseVersion& version)
{
    return std::to_string(version.getVersionMajor()) + "." + std::to_string(version.getVersionMinor()) + "."
        + std::to_string(version.getVersionPatch());
}

// The built-in chain with the librarian's steps, for the database (none:
// only to look at the chain).
std::shared_ptr<librarian::DatabaseMigrationManagerSqlite> builtInChain(
    librarian::Librarian& librarian, const std::shared_ptr<librarian::Database>& database)
{
    auto manager = std::dynamic_pointer_cast<librarian::DatabaseMigrationManagerSqlite>(
        librarian::DatabaseMigrationManagerFactory::createDatabaseMigrationManager(
            database, librarian::DatabaseConnectionInterface::kConnectionTypeSqlite));
    if (manager) {
        for (const auto& step : librarian.getMigrations())
            manager->addDatabaseMigration(step);
    }
    return manager;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const std::optional<Options> options = parse(application.arguments());
    if (!options)
        return usage();

    auto log = std::make_shared<Log>();
    const librarian::LoggingObject::LogCallback callback
        = [log](librarian::LoggingObject::Level level, const std::string& name, const std::string& text) {
              (*log)(level, name, text);
          };
    const auto counter = std::make_shared<migratetool::EventCounter>(options->plan);
    DatabaseVersion target = librarian::DatabaseMigrationManagerSqlite::kCurrentSchemaVersion;
    int result = 0;
    {
        const auto librarian = std::make_shared<librarian::Librarian>(callback,
            std::make_shared<migratetool::EventCountingFileFactory>(counter),
            librarian::Librarian::createPlayedIndicator());
        if (options->recoverOnly) {
            const auto database
                = librarian::Database::create(callback, options->folder, librarian->getNetworkFileSystem(), false,
                    librarian::DatabaseConnectionInterface::kConnectionTypeSqlite, librarian::NormalDatabase);
            result = database ? librarian::LibraryMigration(database, nullptr).recoverInterruptedRun()
                              : librarian::MissingDatabase;
            target = storedVersion(options->folder);
        } else {
            // As the program's librarian controller does.
            librarian::registerOldestDatabaseMigrations(*librarian);
            bool stopsEarly = false;
            if (!options->testChain) {
                // The built-in chain runs to its end, or stops at a version
                // one of its steps leads to; any other is refused before the
                // folder is touched.
                const auto chain = builtInChain(*librarian, nullptr);
                const DatabaseVersion highest = chain
                    ? chain->highestVersion()
                    : librarian::DatabaseMigrationManagerSqlite::kCurrentSchemaVersion;
                if (options->to && !(*options->to == highest) && !(chain && chain->endChainAt(*options->to))) {
                    std::cerr << "--to " << versionText(*options->to)
                              << " is no version of the built-in chain (its end: " << versionText(highest) << ")\n";
                    return 2;
                }
                stopsEarly = options->to && !(*options->to == highest);
                target = highest;
            }
            if (options->to)
                target = *options->to;
            const auto printer = std::make_shared<ProgressPrinter>();
            librarian->databaseMigrationProgressNotification().addObserver(printer);
            if (options->testChain) {
                // The test steps alone, run as the device runs a chain.
                const auto database
                    = librarian::Database::create(callback, options->folder, librarian->getNetworkFileSystem(), false,
                        librarian::DatabaseConnectionInterface::kConnectionTypeSqlite, librarian::NormalDatabase,
                        librarian);
                if (database) {
                    const auto manager = std::make_shared<librarian::DatabaseMigrationManagerSqlite>(database);
                    for (const auto& step : migratetool::testChain(options->failStep, target))
                        manager->addDatabaseMigration(step);
                    result = librarian::LibraryMigration(database, manager).run(librarian::DatabaseInterruptor());
                } else {
                    result = librarian::MissingDatabase;
                }
            } else if (stopsEarly) {
                // The built-in chain up to the version asked for, run as the
                // device runs it.
                const auto database
                    = librarian::Database::create(callback, options->folder, librarian->getNetworkFileSystem(), false,
                        librarian::DatabaseConnectionInterface::kConnectionTypeSqlite, librarian::NormalDatabase,
                        librarian);
                const auto manager = database ? builtInChain(*librarian, database) : nullptr;
                if (manager && manager->endChainAt(target))
                    result = librarian::LibraryMigration(database, manager).run(librarian::DatabaseInterruptor());
                else
                    result = librarian::MissingDatabase;
            } else {
                const auto device = std::make_shared<librarian::Device>(callback, options->folder, true, librarian);
                const auto database = device->addDatabaseLocationAbsolute(
                    options->folder, true, false, librarian::NormalDatabase, librarian::DatabaseInterruptor());
                result = log->migrationResult;
                if (!database && result == 0)
                    result = librarian::GenericFailure;
            }
        }
    }
    const DatabaseVersion version = storedVersion(options->folder);
    std::cout << "events " << counter->events() << "\n"
              << "result " << result << "\n"
              << "version " << version.getVersionMajor() << "." << version.getVersionMinor() << "."
              << version.getVersionPatch() << std::endl;
    return result == 0 && version.isValid() && version == target ? 0 : 1;
}
