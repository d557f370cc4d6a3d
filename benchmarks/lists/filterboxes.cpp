// The filter boxes:
// - a box given a collection of 20 000 distinct values and every row drawn
//   through data(), against reading the same values from the collection in
//   the same run; aim at most 2x (counter "ratio");
// - a genre picked in the genre box over a library of 100 000 generated
//   tracks, until the search has run and the later boxes are refilled; aim
//   at most 150 ms.
#include "client/VantorLibrarianChildren.h"
#include "lists/FilterBoxController.h"
#include "lists/FilterCriteriaModel.h"

#include "preferences/ProfilePreferencesControl.h"

#include "libjobs/browser/librarybrowserjobs.h"

#include "library/librarycontrol/collectionjobsettings.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancollectionmodel.h"
#include "library/librarycontrol/librariancontroller.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"

#include "state/statemap.h"
#include "state/translators/stringtranslator.h"

#include "ulvo/filefactory.h"
#include "ulvo/wallclocktimeservice.h"

#include "librarygenerator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{

constexpr int kDistinctValues = 20000;
constexpr int kTracks = 100000;

void quiet(librarian::LoggingObject::Level, const std::string&, const std::string&) { }

[[noreturn]] void fail(const char* why)
{
    std::fprintf(stderr, "benchmark: %s\n", why);
    std::exit(1);
}

// True once the process has its application (made here when missing).
bool ensureApplication()
{
    if (QCoreApplication::instance())
        return true;
    static int argc = 1;
    static char name[] = "bench_lists";
    static char* argv[] = { name, nullptr };
    static QCoreApplication application(argc, argv);
    return true;
}

std::shared_ptr<librarian::Librarian> newLibrarian()
{
    return std::make_shared<librarian::Librarian>(
        &quiet, std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
}

void BM_FilterBoxSweepOf20000ValuesAgainstCollectionReads(benchmark::State& state)
{
    const std::shared_ptr<librarian::Librarian> librarian = newLibrarian();
    std::vector<librarian::ColumnValue> values;
    values.reserve(kDistinctValues);
    for (int i = 0; i < kDistinctValues; ++i)
        values.push_back("Artist number " + std::to_string(i));
    auto collection = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
        *librarian, librarian::TrackCollectionWholeDatabase, false);
    collection->setUniqueColumnValues({ { librarian::TrackColumnArtist, values } });
    FilterCriteriaModel model(librarian::TrackColumnArtist, librarian, 0);
    model.setValueDecorator(std::make_unique<FilterCriteriaModel::StringDecorator>(QStringLiteral("No Artist")));

    using Clock = std::chrono::steady_clock;
    Clock::duration boxes {};
    Clock::duration reads {};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        model.setCollection(nullptr);
        model.setCollection(collection);
        int drawn = 0;
        for (int row = 0; row < model.rowCount(); ++row)
            drawn += model.data(model.index(row, 0)).toString().size();
        const Clock::time_point middle = Clock::now();
        // The reference: each value read from the collection and made a text.
        int read = 0;
        const std::size_t count = collection->getUniqueColumnValuesCount(librarian::TrackColumnArtist);
        for (std::size_t i = 0; i < count; ++i) {
            librarian::ColumnValue value;
            if (collection->getUniqueColumnValueAt(librarian::TrackColumnArtist, i, value))
                read += QString::fromStdString(std::get<std::string>(value)).size();
        }
        const Clock::time_point end = Clock::now();
        benchmark::DoNotOptimize(drawn);
        benchmark::DoNotOptimize(read);
        boxes += middle - start;
        reads += end - middle;
    }
    state.counters["box_ms"] = std::chrono::duration<double, std::milli>(boxes).count() / state.iterations();
    state.counters["reads_ms"] = std::chrono::duration<double, std::milli>(reads).count() / state.iterations();
    state.counters["ratio"] = reads.count() > 0 ? double(boxes.count()) / double(reads.count()) : 0.0;
}

// A library of generated tracks with the browser tree and its filter boxes.
class Library
{
public:
    static Library& get()
    {
        static Library library;
        return library;
    }

    bool settled(int limitMs = 120000)
    {
        QElapsedTimer timer;
        timer.start();
        // The main loop sleeps between events, as the program's does.
        QTimer tick;
        tick.start(1);
        do {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const auto shown = collection->currentCollection();
            if (!jobs->hasJobs() && !collection->hasCollectionJob() && shown && shown->isComplete()
                && collection->collectionModel()->pendingCollection() == nullptr && !boxes->isWaitingForFilterResult())
                return true;
        } while (timer.elapsed() < limitMs);
        return false;
    }

    // First: the time service below starts its tick at once, which needs the
    // application.
    const bool applicationMade = ensureApplication();
    QTemporaryDir folder;
    std::shared_ptr<librarian::Librarian> librarian;
    ulvo::refptr<StateMap> map;
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<JobController> jobs;
    ulvo::WallClockTimeService timer;
    std::unique_ptr<VantorLibrarianChildren> children;
    ulvo::refptr<LibrarianController> controller;
    LibrarianCollectionController* collection = nullptr;
    FilterBoxController* boxes = nullptr;

private:
    Library()
    {
        const std::string path = folder.path().toStdString() + "/Library";
        QDir().mkpath(QString::fromStdString(path));
        librarian = newLibrarian();
        if (!librarian->addDefaultDevice(path))
            fail("the library could not be opened");
        const auto database = librarian->getDefaultDevice()->getDatabase(librarian::NormalDatabase);
        if (libdb::generateTracks(*database->getDatabaseConnectionMetaData(), kTracks, 11) != librarian::Ok)
            fail("the tracks could not be generated");
        map = ulvo::refptr<StateMap>(new StateMap(new TranslatorFactory, nullptr, true));
        map->captureIdleThreadId();
        map->registerProperty("/Configuration/NumberOfDecks", StringTranslator::createInitialState("2", false), true);
        ProfilePreferencesControl::registerDefaults(map.get());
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
        boxes = qobject_cast<FilterBoxController*>(controller->filterBoxControllerPtr());
        if (!boxes || boxes->models().size() != 5)
            fail("the filter boxes were not made");
        CollectionJobSettings settings;
        settings.trackCollectionType = static_cast<librarian::ETrackCollectionType>(
            librarian::TrackCollectionCrate | librarian::TrackCollectionWholeDatabase);
        settings.listType = librarian::Crate;
        settings.databaseType = librarian::NormalDatabase;
        collection->startNewCollectionJob(settings);
        if (!settled() || collection->currentCollection()->size() != kTracks)
            fail("the library was not shown");
        if (boxes->models()[0]->rowCount() < 3)
            fail("the generated tracks have fewer than two genres");
    }
};

void BM_GenrePickedUntilTheBoxesAreRefilled(benchmark::State& state)
{
    Library& library = Library::get();
    int row = 1;
    for (auto _ : state) {
        state.PauseTiming();
        // Each pick is a new search, not one the cache answers.
        library.collection->clearTrackCollectionCache();
        row = row == 1 ? 2 : 1;
        state.ResumeTiming();
        library.boxes->selectFilter(librarian::TrackColumnGenre, row);
        if (!library.settled())
            fail("the filtered list was not shown");
    }
    state.counters["tracks"] = double(library.collection->currentCollection()->size());
}

} // namespace

BENCHMARK(BM_FilterBoxSweepOf20000ValuesAgainstCollectionReads)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_GenrePickedUntilTheBoxesAreRefilled)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
