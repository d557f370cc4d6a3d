// The playlist tree of 2 000 lists over 3 libraries (the computer's and two
// drives', each with 20 folders of 32 lists and 7 top lists) read by the list
// tree job, against raw SQLite reading the same list rows from the three
// files in the same run.
#include "libjobs/lists/getliststructurejob.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"

#include "library/librarycontrol/librariancontroller.h"

#include "ulvo/pathutils.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int kFolders = 20;
constexpr int kListsPerFolder = 32;
constexpr int kTopLists = 7;
constexpr int kListsPerLibrary = kFolders + kFolders * kListsPerFolder + kTopLists;

struct ListLibraries {
    QTemporaryDir folder;
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>();
    std::vector<std::shared_ptr<librarian::Database>> databases;
    ulvo::refptr<LibrarianController> controller;

    ListLibraries()
    {
        const QString roots = folder.filePath("Drives");
        QDir(folder.path()).mkpath("Library");
        ulvoUtils::path::setAdditionalDeviceRoots({ roots });
        if (!librarian->addDefaultDevice(folder.filePath("Library").toStdString()))
            std::abort();
        databases.push_back(librarian->getDefaultDevice()->getDatabase(librarian::NormalDatabase));
        std::vector<std::string> drives;
        for (const char* name : { "One", "Two" }) {
            QDir(roots).mkpath(name);
            const std::string drive = (roots + "/" + name).toStdString();
            if (!librarian->findOrCreateDeviceForPath(drive, true))
                std::abort();
            databases.push_back(librarian->getDatabaseForFilePath(drive + "/x.mp3"));
            drives.push_back(drive);
        }
        librarian->setDrivePaths(drives);
        for (const auto& database : databases) {
            if (!database)
                std::abort();
            int ordering = 0;
            const auto make = [&](std::vector<std::string> path, bool folder) {
                librarian::List list;
                if (librarian->createList(librarian::Playlist, database, path, folder, ++ordering, list, false)
                    != librarian::Ok)
                    std::abort();
            };
            for (int f = 0; f < kFolders; ++f) {
                const std::string title = "Folder " + std::to_string(f);
                make({ title }, true);
                for (int l = 0; l < kListsPerFolder; ++l)
                    make({ title, "Set " + std::to_string(l) }, false);
            }
            for (int l = 0; l < kTopLists; ++l)
                make({ "Top " + std::to_string(l) }, false);
        }
        controller = ulvo::refptr<LibrarianController>(new LibrarianController(librarian));
    }

    std::shared_ptr<ModelItem> readTree() const
    {
        auto job
            = QSharedPointer<GetListStructureJob>::create(librarian, controller, AbstractDatabaseModelCallbackData());
        job->setListType(librarian::Playlist);
        job->setDatabaseTypeToInclude(librarian::NormalDatabase);
        job->setShowInternalDevices(true);
        job->blockingExecute();
        return job->abstractDatabaseModelCallbackData().structure();
    }
};

ListLibraries& listLibraries()
{
    static ListLibraries libraries;
    return libraries;
}

int countItems(const ModelItem& item)
{
    int count = 0;
    for (const ModelItem* child : item.children())
        count += 1 + countItems(*child);
    return count;
}

void BM_ListTreeOf2000Lists(benchmark::State& state)
{
    ListLibraries& libraries = listLibraries();
    const std::shared_ptr<ModelItem> first = libraries.readTree();
    if (!first || countItems(*first) != 3 + 3 * kListsPerLibrary)
        std::abort();
    for (auto _ : state)
        benchmark::DoNotOptimize(libraries.readTree());
    state.SetItemsProcessed(state.iterations() * 3 * kListsPerLibrary);
}
BENCHMARK(BM_ListTreeOf2000Lists)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The reference: the same list rows of the three files through sqlite3
// directly, by ordering, one statement per file prepared once.
void BM_RawSqliteListRows(benchmark::State& state)
{
    ListLibraries& libraries = listLibraries();
    std::vector<sqlite3*> handles;
    std::vector<sqlite3_stmt*> statements;
    for (const auto& database : libraries.databases) {
        sqlite3* db = nullptr;
        if (sqlite3_open((database->getPathToDatabase() + "/m.db").c_str(), &db) != SQLITE_OK)
            std::abort();
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db,
                "SELECT id, title, path, isFolder, trackCount, ordering FROM List WHERE type = 1 ORDER BY ordering", -1,
                &statement, nullptr)
            != SQLITE_OK)
            std::abort();
        handles.push_back(db);
        statements.push_back(statement);
    }
    for (auto _ : state) {
        long long sum = 0;
        for (sqlite3_stmt* statement : statements) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                sum += sqlite3_column_int64(statement, 0) + sqlite3_column_bytes(statement, 1)
                    + sqlite3_column_bytes(statement, 2) + sqlite3_column_int(statement, 5);
            }
            sqlite3_reset(statement);
        }
        benchmark::DoNotOptimize(sum);
    }
    for (sqlite3_stmt* statement : statements)
        sqlite3_finalize(statement);
    for (sqlite3* db : handles)
        sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * 3 * kListsPerLibrary);
}
BENCHMARK(BM_RawSqliteListRows)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace
