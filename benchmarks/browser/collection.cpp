// The track list over a library of 100 000 generated tracks, each beside its
// reference in the same run:
// - itemData of 10 000 rows against a prepared per-row SQLite select of the
//   same columns (the track row and its attribute rows); aim at most 3x;
// - the 35 role values of one row through data() against one getTrackAt;
//   aim at most 1.3x;
// - a cache lookup that misses with a 32-character search; aim at most 20 us;
// - the whole library's crate chosen in the track list until it is shown
//   complete, against the collection job alone; aim at most 1.2x (the job
//   on a thread of its own shows what a worker adds by itself);
// - 10 000 selected rows carried from the library in one order to the
//   library in the reverse order, against building the same selection from
//   the sorted rows; aim at most 2x;
// - a narrowing search keystroke ("ho" then "hor") until the track list
//   announces its rows, against a raw SQLite LIKE over the same texts; aim at
//   most 20 ms.
#include "browserapplication.h"
#include "client/VantorLibrarianChildren.h"

#include "libjobs/browser/librarybrowserjobs.h"
#include "libjobs/collection/collectionjob.h"

#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancollectionmodel.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarycontrol/trackcollectioncache.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/tracksearchindex.h"
#include "librarian/tracks/tracksearchindexholder.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"

#include "ulvo/filefactory.h"
#include "ulvo/timeservice.h"
#include "ulvo/wallclocktimeservice.h"

#include "../inturns.h"
#include "librarygenerator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace
{

constexpr int kTracks = 100000;
constexpr int kRows = 10000;

void quiet(librarian::LoggingObject::Level, const std::string&, const std::string&) { }

using IdleThreadTimeService = ulvo::WallClockTimeService;

CollectionJobSettings wholeCrate()
{
    CollectionJobSettings settings;
    settings.trackCollectionType = librarian::TrackCollectionCrate;
    settings.listType = librarian::Crate;
    settings.databaseType = librarian::NormalDatabase;
    return settings;
}

// The library, a browser tree over it with a job controller, and the first
// 10 000 tracks shown in a model of their own.
class Library
{
public:
    static Library& get()
    {
        static Library library;
        return library;
    }

    // Until the list shows a complete collection and no job is left.
    bool waitShown(int limitMs = 120000)
    {
        return waitFor(
            [this] {
                const auto shown = collection->currentCollection();
                return !jobs->hasJobs() && !collection->hasCollectionJob() && shown && shown->isComplete()
                    && collection->collectionModel()->pendingCollection() == nullptr;
            },
            limitMs);
    }

    // An empty crate in the list, the cache of earlier results cleared.
    void showEmptyList()
    {
        collection->clearTrackCollectionCache();
        collection->setEmptyCollection(librarian::TrackCollectionCrate);
        QCoreApplication::processEvents();
    }

    // Until the list shows a complete collection of `rows` rows, as its
    // views see it.
    bool waitListShown(int rows, int limitMs = 120000)
    {
        return waitFor(
            [this, rows] {
                const LibrarianCollectionModel& model = *collection->collectionModel();
                const auto shown = model.currentCollection();
                return shown && shown->isComplete() && model.pendingCollection() == nullptr && model.rowCount() == rows;
            },
            limitMs);
    }

    template <typename Condition> static bool waitFor(const Condition& condition, int limitMs)
    {
        QElapsedTimer timer;
        timer.start();
        // The main loop sleeps between events, as the program's does: a
        // spinning wait would take the processor from the job it waits for.
        // Every change waited for arrives as an event; the tick, at the
        // views' frame rate, only bounds a wait that misses one.
        QTimer tick;
        tick.start(16);
        do {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (condition())
                return true;
        } while (timer.elapsed() < limitMs);
        return false;
    }

    std::unique_ptr<QCoreApplication> application = browserbench::makeApplication();
    QTemporaryDir folder;
    std::shared_ptr<librarian::Librarian> librarian;
    ulvo::refptr<StateMap> map;
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<JobController> jobs;
    IdleThreadTimeService timer;
    std::unique_ptr<VantorLibrarianChildren> children;
    ulvo::refptr<LibrarianController> controller;
    LibrarianCollectionController* collection = nullptr;
    std::unique_ptr<LibrarianCollectionModel> rows;
    std::vector<long long> ids;
    // The same tracks' row ids in the library file.
    std::vector<long long> rowIds;
    sqlite3* raw = nullptr;

private:
    Library()
    {
        const std::string path = folder.path().toStdString() + "/Library";
        QDir().mkpath(QString::fromStdString(path));
        librarian = std::make_shared<librarian::Librarian>(
            &quiet, std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
        if (!librarian->addDefaultDevice(path))
            fail("the library could not be opened");
        const auto database = librarian->getDefaultDevice()->getDatabase(librarian::NormalDatabase);
        if (libdb::generateTracks(*database->getDatabaseConnectionMetaData(), kTracks, 11) != librarian::Ok)
            fail("the tracks could not be generated");

        map = ulvo::refptr<StateMap>(new StateMap(new TranslatorFactory, nullptr, true));
        map->captureIdleThreadId();
        map->registerProperty("/Configuration/NumberOfDecks", StringTranslator::createInitialState("2", false), true);
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        jobs = ulvo::refptr<JobController>(new JobController(nullptr, map.get()));
        children = std::make_unique<VantorLibrarianChildren>(map.get(), &timer, librarian, jobs);
        LibrarianControllerSetup setup;
        setup.timer = &timer;
        setup.librarian = librarian;
        setup.jobController = jobs;
        setup.defaultDevicePath = path;
        setup.children = children.get();
        setup.browserJobs = std::make_shared<LibraryBrowserJobs>();
        controller = ulvo::refptr<LibrarianController>(new LibrarianController(client.get(), map.get(), setup));
        collection = qobject_cast<LibrarianCollectionController*>(controller->collectionControllerObject());

        collection->startNewCollectionJob(wholeCrate());
        if (!waitShown() || collection->currentCollection()->size() != kTracks)
            fail("the library's crate was not shown");
        // The library's search index is read once, after the first list, as
        // in the program: until then SQL answers the lists, slower. Timing
        // starts once it is ready, so no turn runs while it is read.
        if (!database->searchIndex().waitUntilReady(
                librarian::TrackSearchIndex::settingsOf(librarian.get()), std::chrono::minutes(2)))
            fail("the library's search index was not read");
        const std::vector<long long> all = collection->currentCollection()->getData();
        ids.assign(all.begin(), all.begin() + kRows);
        rowIds = database->convertUniversalIdsToTrackIds(ids);
        if (rowIds.size() != ids.size())
            fail("the row ids could not be found");
        auto shown = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
            *librarian, librarian::TrackCollectionCrate, false);
        std::vector<long long> copy = ids;
        if (shown->setData(std::move(copy), librarian::DatabaseInterruptor()) != librarian::Ok)
            fail("the rows could not be made");
        rows = std::make_unique<LibrarianCollectionModel>(ulvo::weakptr<LibrarianController>(controller.get()));
        rows->setLibrarian(librarian);
        (void)rows->setCollectionAndReportReordering(shown);
        if (rows->rowCount() != kRows)
            fail("the rows are not shown");
        if (sqlite3_open_v2((database->getPathToDatabase() + "/m.db").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr)
            != SQLITE_OK)
            fail("the library file could not be opened");
    }

    [[noreturn]] static void fail(const char* why)
    {
        std::fprintf(stderr, "benchmark: %s\n", why);
        std::exit(1);
    }
};

// Every value of the 10 000 rows, as a view's copy asks for them.
int itemDataPass(LibrarianCollectionModel& model)
{
    int values = 0;
    for (int row = 0; row < kRows; ++row)
        values += model.itemData(model.index(row, 0)).size();
    return values;
}

void BM_ItemData10000Rows(benchmark::State& state)
{
    Library& library = Library::get();
    LibrarianCollectionModel& model = *library.rows;
    for (auto _ : state)
        benchmark::DoNotOptimize(itemDataPass(model));
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ItemData10000Rows)->Unit(benchmark::kMillisecond);

// The reference: per row, the track's row and its attribute rows, each by a
// prepared statement, every column read.
class RawRows
{
public:
    explicit RawRows(Library& library)
        : m_library(library)
    {
        m_ready = prepare("SELECT * FROM Track WHERE id = ?", m_track)
            && prepare("SELECT type, text FROM MetaData WHERE id = ?", m_texts)
            && prepare("SELECT type, value FROM MetaDataInteger WHERE id = ?", m_numbers);
    }
    ~RawRows()
    {
        sqlite3_finalize(m_track);
        sqlite3_finalize(m_texts);
        sqlite3_finalize(m_numbers);
    }
    RawRows(const RawRows&) = delete;
    RawRows& operator=(const RawRows&) = delete;

    bool ready() const { return m_ready; }
    const char* error() const { return sqlite3_errmsg(m_library.raw); }
    // The bytes of every column of the 10 000 rows.
    long long pass()
    {
        long long bytes = 0;
        for (int row = 0; row < kRows; ++row) {
            const long long id = m_library.rowIds[static_cast<std::size_t>(row)];
            bytes += readAll(m_track, id) + readAll(m_texts, id) + readAll(m_numbers, id);
        }
        return bytes;
    }

private:
    bool prepare(const char* sql, sqlite3_stmt*& statement)
    {
        return sqlite3_prepare_v2(m_library.raw, sql, -1, &statement, nullptr) == SQLITE_OK;
    }
    static long long readAll(sqlite3_stmt* statement, long long id)
    {
        sqlite3_reset(statement);
        sqlite3_bind_int64(statement, 1, id);
        long long sum = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                sum += sqlite3_column_bytes(statement, column);
                benchmark::DoNotOptimize(sqlite3_column_text(statement, column));
            }
        return sum;
    }

    Library& m_library;
    sqlite3_stmt* m_track = nullptr;
    sqlite3_stmt* m_texts = nullptr;
    sqlite3_stmt* m_numbers = nullptr;
    bool m_ready = false;
};

void BM_RawSelect10000Rows(benchmark::State& state)
{
    RawRows raw(Library::get());
    if (!raw.ready()) {
        state.SkipWithError(raw.error());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(raw.pass());
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RawSelect10000Rows)->Unit(benchmark::kMillisecond);

// The two above in turns: "ratio" is itemData's time over the selects'.
void BM_ItemDataAgainstRawSelect(benchmark::State& state)
{
    Library& library = Library::get();
    RawRows raw(library);
    if (!raw.ready()) {
        state.SkipWithError(raw.error());
        return;
    }
    const bench::TurnTimes times = bench::timeInTurns(
        state, 1, [&] { benchmark::DoNotOptimize(itemDataPass(*library.rows)); },
        [&] { benchmark::DoNotOptimize(raw.pass()); });
    state.counters["ratio"] = times.ratio();
    state.counters["itemDataMs"] = times.measuredUs() / 1000.0;
    state.counters["selectMs"] = times.baselineUs() / 1000.0;
}
BENCHMARK(BM_ItemDataAgainstRawSelect)->Unit(benchmark::kMillisecond)->Iterations(6);

// One row's 35 values as a delegate asks for them (another row each time).
void BM_DataAllRolesOneRow(benchmark::State& state)
{
    Library& library = Library::get();
    LibrarianCollectionModel& model = *library.rows;
    int row = 0;
    for (auto _ : state) {
        const QModelIndex index = model.index(row, 0);
        for (int role = 257; role <= 291; ++role)
            benchmark::DoNotOptimize(model.data(index, role));
        row = (row + 1) % kRows;
    }
}
BENCHMARK(BM_DataAllRolesOneRow)->Unit(benchmark::kMicrosecond);

void BM_GetTrackAtOneRow(benchmark::State& state)
{
    Library& library = Library::get();
    const auto shown = library.rows->displayCollection();
    std::size_t row = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(shown->getTrackAt(row));
        row = (row + 1) % kRows;
    }
}
BENCHMARK(BM_GetTrackAtOneRow)->Unit(benchmark::kMicrosecond);

// The two above in turns over the same rows, batch by batch: "ratio" is the
// 35 values' time over the track's.
void BM_DataAllRolesAgainstGetTrackAt(benchmark::State& state)
{
    Library& library = Library::get();
    LibrarianCollectionModel& model = *library.rows;
    const auto shown = library.rows->displayCollection();
    int dataRow = 0;
    std::size_t trackRow = 0;
    const bench::TurnTimes times = bench::timeInTurns(
        state, 16,
        [&] {
            const QModelIndex index = model.index(dataRow, 0);
            for (int role = 257; role <= 291; ++role)
                benchmark::DoNotOptimize(model.data(index, role));
            dataRow = (dataRow + 1) % kRows;
        },
        [&] {
            benchmark::DoNotOptimize(shown->getTrackAt(trackRow));
            trackRow = (trackRow + 1) % kRows;
        });
    state.counters["ratio"] = times.ratio();
    state.counters["dataUs"] = times.measuredUs();
    state.counters["getTrackAtUs"] = times.baselineUs();
}
BENCHMARK(BM_DataAllRolesAgainstGetTrackAt)->Unit(benchmark::kMillisecond);

void BM_CacheMiss32Characters(benchmark::State& state)
{
    Library& library = Library::get();
    TrackCollectionCache cache(TrackCollectionCache::kDesktopMaximumCost);
    // A few entries of other searches, as after some typing.
    for (const char* search : { "", "a", "ab", "abc", "house", "deep house" }) {
        CollectionJobSettings entry = wholeCrate();
        entry.searchString = QString::fromLatin1(search);
        entry.resultCollection = library.rows->displayCollection();
        cache.insert(entry);
    }
    CollectionJobSettings wanted = wholeCrate();
    wanted.ordering = { { librarian::TrackColumnArtist, librarian::OrderAscending } };
    wanted.searchString = QStringLiteral("0123456789abcdefghijklmnopqrstuv");
    CollectionJobSettings out;
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.getBestFit(wanted, out));
}
BENCHMARK(BM_CacheMiss32Characters)->Unit(benchmark::kMicrosecond);

// The whole library's crate chosen in the track list until the list shows
// it complete; the job's own bookkeeping after that is not timed.
void BM_ChooseCrateUntilShown(benchmark::State& state)
{
    Library& library = Library::get();
    library.showEmptyList();
    for (auto _ : state) {
        library.collection->startNewCollectionJob(wholeCrate());
        if (!library.waitListShown(kTracks)) {
            state.SkipWithError("the crate was not shown");
            break;
        }
        state.PauseTiming();
        if (!library.waitShown()) {
            state.SkipWithError("the crate's job did not end");
            break;
        }
        library.showEmptyList();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ChooseCrateUntilShown)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole crate's job settings as the list would hand them over, with a
// fresh result collection.
CollectionJobSettings wholeCrateJobSettings(Library& library)
{
    CollectionJobSettings settings = wholeCrate();
    settings.librarian = library.librarian;
    settings.searchColumns = library.librarian->getColumnsToIncludeInSearch();
    settings.resultCollection = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
        *library.librarian, settings.trackCollectionType, true);
    return settings;
}

void BM_CollectionJobAlone(benchmark::State& state)
{
    Library& library = Library::get();
    for (auto _ : state) {
        auto* job = new CollectionJob(wholeCrateJobSettings(library));
        const ThreadWeaver::JobPointer pointer(job);
        job->blockingExecute();
        if (job->status() != ThreadWeaver::JobInterface::Status_Success
            || job->settings().resultCollection->size() != kTracks) {
            state.SkipWithError("the job failed");
            break;
        }
    }
}
BENCHMARK(BM_CollectionJobAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same job on a thread of its own, started and joined each time: what a
// worker thread's start and cold caches add, without the list, its model,
// the filter boxes or the job queue.
void BM_CollectionJobOnAThread(benchmark::State& state)
{
    Library& library = Library::get();
    for (auto _ : state) {
        auto* job = new CollectionJob(wholeCrateJobSettings(library));
        const ThreadWeaver::JobPointer pointer(job);
        std::thread worker([job] { job->blockingExecute(); });
        worker.join();
        if (job->status() != ThreadWeaver::JobInterface::Status_Success
            || job->settings().resultCollection->size() != kTracks) {
            state.SkipWithError("the job failed");
            break;
        }
    }
}
BENCHMARK(BM_CollectionJobOnAThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The crate chosen until shown and the collection job alone, in turns, the
// order within a pair alternating: "x alone" is the median of the pairs'
// ratios, with their lowest and highest; the time is the choice's.
void BM_ChooseCrateAgainstCollectionJobAlone(benchmark::State& state)
{
    Library& library = Library::get();
    // Seconds until the list shows the crate, its job then ended and the
    // list emptied untimed; negative on a failure.
    const auto choose = [&] {
        QElapsedTimer clock;
        clock.start();
        library.collection->startNewCollectionJob(wholeCrate());
        if (!library.waitListShown(kTracks))
            return -1.0;
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        if (!library.waitShown())
            return -1.0;
        library.showEmptyList();
        return seconds;
    };
    const auto jobAlone = [&] {
        auto* job = new CollectionJob(wholeCrateJobSettings(library));
        const ThreadWeaver::JobPointer pointer(job);
        QElapsedTimer clock;
        clock.start();
        job->blockingExecute();
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        const bool done = job->status() == ThreadWeaver::JobInterface::Status_Success
            && job->settings().resultCollection->size() == kTracks;
        return done ? seconds : -1.0;
    };
    library.showEmptyList();
    // One untimed pair first: the first choice after the library was made
    // pays for the job queue's threads and the list's first rows alone.
    if (choose() < 0 || jobAlone() < 0) {
        state.SkipWithError("the crate was not shown or its job failed");
        return;
    }
    bench::PairRatios ratios;
    for (auto _ : state) {
        const auto [chosen, alone] = ratios.run(choose, jobAlone);
        if (chosen < 0 || alone <= 0) {
            state.SkipWithError("the crate was not shown or its job failed");
            return;
        }
        ratios.add(chosen, alone);
        state.SetIterationTime(chosen);
    }
    ratios.report(state, "x alone");
}
BENCHMARK(BM_ChooseCrateAgainstCollectionJobAlone)->Unit(benchmark::kMillisecond)->Iterations(40)->UseManualTime();

// Every tenth row of the shown library selected in its reversed copy, and
// the rows they land on.
struct Carry {
    std::shared_ptr<librarian::TrackCollection> from;
    std::shared_ptr<librarian::TrackCollection> to;
    std::vector<AbstractCollectionController::RowRange> previous;
    std::vector<int> rows;
};

Carry& carry()
{
    static Carry carried = [] {
        Library& library = Library::get();
        library.collection->startNewCollectionJob(wholeCrate());
        if (!library.waitShown())
            std::exit(1);
        Carry made;
        made.to = library.collection->getDisplayedCollection();
        made.from = librarian::TrackCollection::clone(*made.to);
        made.from->reverseTracks();
        for (int row = 0; row < kTracks; row += 10) {
            made.previous.emplace_back(row, row);
            made.rows.push_back(kTracks - 1 - row);
        }
        std::sort(made.rows.begin(), made.rows.end());
        return made;
    }();
    return carried;
}

void BM_CarrySelection10000Of100000(benchmark::State& state)
{
    Carry& carried = carry();
    const QAbstractItemModel& model = *Library::get().collection->collectionModelPtr();
    for (auto _ : state) {
        int current = -1;
        const QItemSelection selection = LibrarianCollectionController::carrySelection(
            *carried.from, *carried.to, carried.previous, 0, current, model);
        if (selection.size() != kRows || current != kTracks - 1) {
            state.SkipWithError("the selection was not carried");
            break;
        }
        benchmark::DoNotOptimize(selection);
    }
}
BENCHMARK(BM_CarrySelection10000Of100000)->Unit(benchmark::kMillisecond);

void BM_SelectionFromSortedRows(benchmark::State& state)
{
    Carry& carried = carry();
    const QAbstractItemModel& model = *Library::get().collection->collectionModelPtr();
    for (auto _ : state) {
        QItemSelection selection;
        LibrarianCollectionController::selectionFromSet(selection, carried.rows, model);
        benchmark::DoNotOptimize(selection);
    }
}
BENCHMARK(BM_SelectionFromSortedRows)->Unit(benchmark::kMillisecond);

void search(Library& library, const char* text)
{
    const ulvo::refptr<Property> property = library.map->findProperty("/Client/Librarian/Collection/Search");
    if (!property)
        std::exit(1);
    library.map->sendStateReplace(property.get(), StringTranslator::createInitialState(text, true));
    QCoreApplication::processEvents();
}

// A keystroke that narrows a search, until the track list shows its rows.
void BM_NarrowingSearchKeystroke(benchmark::State& state)
{
    Library& library = Library::get();
    library.collection->startNewCollectionJob(wholeCrate());
    if (!library.waitShown()) {
        state.SkipWithError("the library was not shown");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // The shorter search is built anew and becomes the base of the next.
        library.collection->clearTrackCollectionCache();
        search(library, "ho");
        if (!library.waitShown()) {
            state.SkipWithError("the first search was not shown");
            break;
        }
        state.ResumeTiming();
        search(library, "hor");
        if (!library.waitShown()) {
            state.SkipWithError("the narrower search was not shown");
            break;
        }
    }
    state.counters["rows"] = library.collection->collectionModelPtr()->rowCount();
    search(library, "");
    (void)library.waitShown();
}
BENCHMARK(BM_NarrowingSearchKeystroke)->Unit(benchmark::kMillisecond);

// The reference: the ids whose title, artist or album holds the text.
void BM_RawSqliteLike(benchmark::State& state)
{
    Library& library = Library::get();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(library.raw,
            "SELECT DISTINCT id FROM MetaData WHERE type IN (1, 2, 3) AND text LIKE ?1 ORDER BY id", -1, &statement,
            nullptr)
        != SQLITE_OK) {
        state.SkipWithError("the select could not be prepared");
        return;
    }
    long long rows = 0;
    for (auto _ : state) {
        sqlite3_bind_text(statement, 1, "%hor%", -1, SQLITE_STATIC);
        rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
            ++rows;
        sqlite3_reset(statement);
    }
    state.counters["rows"] = static_cast<double>(rows);
    sqlite3_finalize(statement);
}
BENCHMARK(BM_RawSqliteLike)->Unit(benchmark::kMillisecond);

} // namespace
