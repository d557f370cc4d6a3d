// The list trees' model over 5 000 playlists in 3 libraries (the computer's
// and two drives): a structure read into a new model (its job on the job
// queue and the merge), beside a raw SQLite select of the same rows from the
// three library files; and the main thread's merge of a fresh tree after one
// rename. Targets: the read at most 150 ms and at most 4 times the raw
// select; the merge after a rename at most 5 ms.
#include "listgenerator.h"

#include "libjobs/lists/liststructurejobmaker.h"

#include "library/libraryaccess/listsmodel.h"
#include "library/librarycontrol/librariancontroller.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include "state/statemap.h"

#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"

#include <ThreadWeaver/JobInterface>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

constexpr int kLists = 5000;

[[noreturn]] void stop(const char* why)
{
    std::fprintf(stderr, "benchmark: %s\n", why);
    std::exit(1);
}

struct ThreeLibraries {
    static ThreeLibraries& get()
    {
        static ThreeLibraries libraries;
        return libraries;
    }

    ulvo::refptr<ListsModel> newModel() const
    {
        return ListsModel::create(librarian::Playlist, false, QString(), librarian, controller, jobs,
            LibrarianController::kViewPlaylists, std::make_shared<ListStructureJobMaker>());
    }
    // Reads the model's tree and waits until it is merged in.
    void read(ListsModel& model) const
    {
        model.updateModelStructure();
        while (model.isReading() || jobs->hasJobs()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            QThread::usleep(50);
        }
    }
    // The tree a structure job reads now, on this thread.
    AbstractDatabaseModelCallbackData freshTree() const
    {
        ListStructureJobMaker maker;
        ListStructureJobs::Request request;
        request.listType = librarian::Playlist;
        request.databaseType = librarian::NormalDatabase;
        std::unique_ptr<ThreadWeaver::JobInterface> job = maker.makeListStructureJob(librarian, controller, request);
        job->blockingExecute();
        return *maker.readStructure(job.get());
    }

    std::unique_ptr<QCoreApplication> application;
    QTemporaryDir folder;
    std::shared_ptr<librarian::Librarian> librarian;
    ulvo::refptr<StateMap> map;
    ulvo::refptr<JobController> jobs;
    ulvo::refptr<LibrarianController> controller;
    std::vector<std::string> files;

private:
    ThreeLibraries()
    {
        static int argc = 1;
        static char name[] = "bench_lists";
        static char* argv[] = { name, nullptr };
        application = std::make_unique<QCoreApplication>(argc, argv);
        const QString drives = folder.filePath(QStringLiteral("Drives"));
        QDir(folder.path()).mkpath(QStringLiteral("Library"));
        QDir(drives).mkpath(QStringLiteral("A"));
        QDir(drives).mkpath(QStringLiteral("B"));
        ulvoUtils::path::setAdditionalDeviceRoots({ drives });
        librarian = std::make_shared<librarian::Librarian>(
            [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
            std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
        if (!librarian->addDefaultDevice(folder.filePath(QStringLiteral("Library")).toStdString()))
            stop("the computer's library could not be opened");
        std::vector<std::shared_ptr<librarian::Device>> devices { librarian->getDefaultDevice() };
        std::vector<std::string> drivePaths;
        for (const char* drive : { "A", "B" }) {
            const std::string path = QDir(drives).filePath(QLatin1String(drive)).toStdString();
            devices.push_back(librarian->findOrCreateDeviceForPath(path, true));
            drivePaths.push_back(path);
        }
        librarian->setDrivePaths(drivePaths);
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const std::shared_ptr<librarian::Database> database
                = devices[i] ? devices[i]->getDatabase(librarian::NormalDatabase) : nullptr;
            if (!database)
                stop("a library could not be made");
            std::vector<long long> ids;
            const int count = kLists / 3 + (i == 0 ? kLists % 3 : 0);
            if (libdb::generateLists(database, librarian::Playlist, count, ids) != librarian::Ok)
                stop("the lists could not be made");
            // The library folder's list file ("m.db").
            const QString path = QString::fromStdString(database->getPathToDatabase());
            files.push_back(QFileInfo(path).isDir()
                    ? QDir(path)
                          .filePath(QString::fromStdString(librarian::Database::kDatabaseNameMetaData))
                          .toStdString()
                    : path.toStdString());
        }
        map = ulvo::refptr<StateMap>(new StateMap(new TranslatorFactory, nullptr, true));
        map->captureIdleThreadId();
        jobs = ulvo::refptr<JobController>(new JobController(nullptr, map.get()));
        controller = ulvo::refptr<LibrarianController>(new LibrarianController(librarian));
    }
};

int countItems(const ListsModel& model, const QModelIndex& parent)
{
    int count = 0;
    for (int row = 0; row < model.rowCount(parent); ++row)
        count += 1 + countItems(model, model.index(row, 0, parent));
    return count;
}

void BM_ReadFiveThousandListsIntoTheModel(benchmark::State& state)
{
    ThreeLibraries& libraries = ThreeLibraries::get();
    int items = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ulvo::refptr<ListsModel> model = libraries.newModel();
        state.ResumeTiming();
        libraries.read(*model);
        state.PauseTiming();
        items = countItems(*model, QModelIndex());
        ListsModel* const held = model.detach();
        held->releaseNow();
        state.ResumeTiming();
    }
    // Three device roots and every list.
    if (items != kLists + 3)
        state.SkipWithError("the model does not hold every list");
    state.counters["items"] = items;
}
BENCHMARK(BM_ReadFiveThousandListsIntoTheModel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// The same rows straight from the three files.
void BM_RawSelectOfTheSameRows(benchmark::State& state)
{
    ThreeLibraries& libraries = ThreeLibraries::get();
    long long rows = 0;
    for (auto _ : state) {
        rows = 0;
        for (const std::string& file : libraries.files) {
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
                stop("a library file could not be opened");
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db,
                    "SELECT id, title, path, isFolder, trackCount, ordering FROM List WHERE type = 1 ORDER BY ordering",
                    -1, &statement, nullptr)
                != SQLITE_OK)
                stop("the select could not be prepared");
            while (sqlite3_step(statement) == SQLITE_ROW) {
                benchmark::DoNotOptimize(sqlite3_column_text(statement, 1));
                benchmark::DoNotOptimize(sqlite3_column_text(statement, 2));
                ++rows;
            }
            sqlite3_finalize(statement);
            sqlite3_close(db);
        }
    }
    if (rows != kLists)
        state.SkipWithError("the files do not hold every list");
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_RawSelectOfTheSameRows)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// The main thread's part after one list was renamed: the fresh tree taken
// in through the model's entry point for answers (the request check, the
// fetching flag, the merge and the update's announcement); the trees before
// and after the rename are read once, then taken in turn.
void BM_MergeAfterOneRename(benchmark::State& state)
{
    ThreeLibraries& libraries = ThreeLibraries::get();
    ulvo::refptr<ListsModel> model = libraries.newModel();
    libraries.read(*model);
    AbstractDatabaseModelCallbackData before = libraries.freshTree();
    const auto rename = [&](const std::string& from, const std::string& to) {
        if (libraries.librarian->renameListsByListPath(librarian::Playlist, { from }, to, librarian::NormalDatabase)
            != librarian::Ok)
            stop("the rename failed");
    };
    rename("List 7", "List 7 (renamed)");
    AbstractDatabaseModelCallbackData after = libraries.freshTree();
    rename("List 7 (renamed)", "List 7");
    // Both answer the newest request, as the read's own answer would; an
    // older number would be dropped, and nothing would be measured.
    before.setId(model->newestRequest());
    after.setId(model->newestRequest());
    bool renamed = false;
    for (auto _ : state) {
        model->onModelStructureUpdated(renamed ? before : after);
        renamed = !renamed;
    }
    // The last merge must show its tree's name, or nothing was merged.
    const int shown
        = static_cast<int>(model->indexesByData(QStringLiteral("List 7 (renamed)"), ListsModel::IdRole).size());
    if (shown != (renamed ? 3 : 0))
        state.SkipWithError("the merge did not show the rename");
    ListsModel* const held = model.detach();
    held->releaseNow();
}
BENCHMARK(BM_MergeAfterOneRename)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

} // namespace
