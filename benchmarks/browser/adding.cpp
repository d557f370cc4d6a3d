// Adding through the librarian controller, each beside its reference in the
// same run:
// - a dropped folder of 2 000 tagged mp3 files into its new crate, from the
//   drop until the job is done, against AddTracksJob alone on the same files
//   into a fresh library; aim at least 2 000 files/s and at most 1.1x;
// - the same two alternated, one pair per iteration, so that both see the
//   same machine load; its counter "x alone" is the median of the pairs'
//   ratios;
// - the drop alternated with the same job queued alone on the program's job
//   queue ("x queued alone"): both then run on the queue's workers, so the
//   ratio is what the drop adds to its job, not where the job runs;
// - queuing 1 000 single-file adds against queuing 1 000 empty library jobs;
//   aim at most 2x.
#include "browserapplication.h"
#include "client/VantorLibrarianChildren.h"

#include "libjobs/adding/addtracksjob.h"
#include "libjobs/browser/librarybrowserjobs.h"
#include "libjobs/librarianjob.h"

#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancontroller.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"

#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"

#include "trackdata/readers/fileformats.h"

#include "ulvo/filefactory.h"
#include "ulvo/wallclocktimeservice.h"

#include "../inturns.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

constexpr int kFiles = 2000;
constexpr int kQueued = 1000;

using IdleThreadTimeService = ulvo::WallClockTimeService;

[[noreturn]] void fail(const char* why)
{
    std::fprintf(stderr, "benchmark: %s\n", why);
    std::exit(1);
}

void runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        fail("ffmpeg failed");
}

// 2 000 tagged mp3 files in "Set", made once.
class Files
{
public:
    static Files& get()
    {
        static Files files;
        return files;
    }
    QString set() const { return folder.path() + "/Set"; }
    QString file(int n) const { return set() + QStringLiteral("/t%1.mp3").arg(n); }
    QString scratch() const { return folder.path(); }

private:
    Files()
    {
        QDir().mkpath(set());
        const QString base = folder.path() + "/base.mp3";
        runTool(QStringLiteral("ffmpeg"),
            { "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=22050:duration=0.3", "-c:a", "libmp3lame", "-b:a", "32k", base });
        for (int from = 1; from <= kFiles; from += 250) {
            QStringList arguments { "-hide_banner", "-loglevel", "error", "-y", "-i", base };
            for (int n = from; n < from + 250 && n <= kFiles; ++n)
                arguments << "-map"
                          << "0"
                          << "-c"
                          << "copy"
                          << "-metadata" << QStringLiteral("title=Title %1").arg(n) << "-metadata"
                          << QStringLiteral("artist=Artist %1").arg(n % 7) << file(n);
            runTool(QStringLiteral("ffmpeg"), arguments);
        }
    }
    QTemporaryDir folder;
};

std::shared_ptr<librarian::Librarian> openLibrary(const QString& path)
{
    QDir().mkpath(path);
    auto librarian = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    if (!librarian->addDefaultDevice(path.toStdString()))
        fail("the library could not be opened");
    return librarian;
}

// The tracks of crate "Set" in the library, read back after the add: a drop
// or job that added nothing must not pass as fast. -1 without the crate.
long long setCrateSize(librarian::Librarian& librarian)
{
    librarian::List crate;
    if (librarian.getListByListPath(librarian::Crate, { "Set" }, librarian::NormalDatabase, crate) != librarian::Ok)
        return -1;
    const auto collection = librarian.getTrackCollectionForListWithOrdering(crate, {}, librarian::NormalDatabase,
        librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
            librarian, librarian::TrackCollectionCrate, true),
        librarian::DatabaseInterruptor());
    return collection ? static_cast<long long>(collection->size()) : -1;
}

// Every track of the library.
long long librarySize(librarian::Librarian& librarian)
{
    const auto collection = librarian.getAllTracks(librarian::NormalDatabase, librarian::TrackCollectionWholeDatabase);
    return collection ? static_cast<long long>(collection->size()) : -1;
}

// Runs this thread's events until `done` holds. A job's end and the
// collection's end reach this thread as events, which wake the wait; the slow
// tick only bounds a wait that would hang.
template <class Done> void waitUntil(Done&& done)
{
    QTimer watchdog;
    watchdog.start(1000);
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (timer.elapsed() > 600000)
            fail("the jobs did not end");
    }
}

// What a running program makes once at launch and keeps: the state map and
// the job controller with its queue and worker threads. A new controller per
// drop put into the drop's time the start of the queue's worker threads (the
// first job queued starts them) and each new thread's first heap, which a
// drop in the program does not pay: its workers run already. So they are
// made once here and outlive every browser, and one untimed drop warms them
// before the first timed one; the library and its controller are still fresh
// per drop. Any idle worker may take a drop's job, as in the program, so a
// job can still land on a worker that has not run one yet. Nothing of one
// drop reaches the next: each browser's "/Client" tree leaves the map with
// it, and settle() lets the controller's report throttle (its last delivery
// and last overrun) run out, so each drop starts as the first in a while.
class Program
{
public:
    static Program& get()
    {
        static Program program;
        return program;
    }

    std::unique_ptr<QCoreApplication> application = browserbench::makeApplication();
    ulvo::refptr<StateMap> map;
    ulvo::refptr<JobController> jobs;

private:
    Program()
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        map->captureIdleThreadId();
        map->registerProperty("/Configuration/NumberOfDecks", StringTranslator::createInitialState("2", false), true);
        jobs = ulvo::refptr<JobController>(new JobController(nullptr, map.get()));
    }

public:
    // Past the controller's report interval and its overrun hold, with any
    // delivery they scheduled done.
    void settle()
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kSettleMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(kSettleMs));
    }
    // What a browser left in the map under its root.
    void forgetClient()
    {
        std::vector<std::string> left;
        for (const auto& entry : *map)
            if (entry.first == "/Client" || entry.first.rfind("/Client/", 0) == 0)
                left.push_back(entry.first);
        for (const std::string& path : left)
            map->removeProperty(path);
    }

private:
    static constexpr qint64 kSettleMs = 100;
};

// A browser tree on a fresh library, its jobs on the program's controller.
class Browser
{
public:
    explicit Browser(const QString& libraryPath)
        : map(Program::get().map)
        , jobs(Program::get().jobs)
    {
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        (void)client->registerProperty("SupportedFileTypes",
            StringListTranslator::createInitialState(0, 0, ulvoFileFormats::supportedReadExtensions(), 0, false),
            StateNode::Force);
        librarian = openLibrary(libraryPath);
        children = std::make_unique<VantorLibrarianChildren>(map.get(), &timer, librarian, jobs);
        LibrarianControllerSetup setup;
        setup.timer = &timer;
        setup.librarian = librarian;
        setup.jobController = jobs;
        setup.defaultDevicePath = libraryPath.toStdString();
        setup.children = children.get();
        setup.browserJobs = std::make_shared<LibraryBrowserJobs>();
        controller = ulvo::refptr<LibrarianController>(new LibrarianController(client.get(), map.get(), setup));
        map->updateObservers();
        collection = qobject_cast<LibrarianCollectionController*>(controller->collectionControllerObject());
        waitIdle();
    }
    ~Browser()
    {
        waitIdle();
        controller->prepareExit();
        LibrarianController* const held = controller.detach();
        held->releaseNow();
        client.reset();
        QCoreApplication::processEvents();
        Program::get().forgetClient();
        Program::get().settle();
    }
    void waitIdle()
    {
        waitUntil([this] { return !jobs->hasJobs() && !collection->hasCollectionJob(); });
    }

    // The map first: taking it makes the program (its application), which
    // the time service's tick needs to start.
    ulvo::refptr<StateMap> map;
    IdleThreadTimeService timer;
    ulvo::refptr<RefcountedStateNode> client;
    std::shared_ptr<librarian::Librarian> librarian;
    ulvo::refptr<JobController> jobs;
    std::unique_ptr<VantorLibrarianChildren> children;
    ulvo::refptr<LibrarianController> controller;
    LibrarianCollectionController* collection = nullptr;
};

int g_library = 0;

QString freshLibrary()
{
    return Files::get().scratch() + QStringLiteral("/Library%1").arg(++g_library);
}

// One timed add: its time and, read back untimed, the tracks of crate "Set"
// (-1 when the add job was not queued or the crate is missing).
struct Added {
    qint64 ns = 0;
    long long tracks = -1;
};

// The drop on a fresh browser, from the drop until every job is done.
Added dropFolder(const QString& folder)
{
    auto browser = std::make_unique<Browser>(freshLibrary());
    QElapsedTimer clock;
    clock.start();
    if (!browser->controller->addTracksToLibrarian(
            { QUrl::fromLocalFile(folder) }, nullptr, -1, browser->collection, true))
        return {};
    browser->waitIdle();
    const qint64 ns = clock.nsecsElapsed();
    return { ns, setCrateSize(*browser->librarian) };
}

// The program made and warmed by one untimed drop, once.
void warmProgram()
{
    static const bool warmed = [] {
        (void)dropFolder(Files::get().set());
        return true;
    }();
    (void)warmed;
}

// The drop's job on its own: the same files into the same crate.
std::unique_ptr<AddTracksJob> addJobFor(const QString& folder, const std::shared_ptr<librarian::Librarian>& librarian)
{
    auto job = std::make_unique<AddTracksJob>(
        QList<QUrl> { QUrl::fromLocalFile(folder) }, true, librarian, QString(), QString(), QString());
    job->setCratePathToAddTracksTo({ "Set" });
    job->setSupportedFileTypes(ulvoFileFormats::supportedReadExtensions());
    return job;
}

// AddTracksJob alone on this thread into a fresh library: its run and the
// job's release, not the library's (the drop's library is released after its
// clock stops too).
Added addTracksJobAlone(const QString& folder)
{
    const std::shared_ptr<librarian::Librarian> librarian = openLibrary(freshLibrary());
    AddTracksJob* const job = addJobFor(folder, librarian).release();
    ThreadWeaver::JobPointer held(job);
    QElapsedTimer clock;
    clock.start();
    job->blockingExecute();
    held.reset();
    const qint64 ns = clock.nsecsElapsed();
    return { ns, setCrateSize(*librarian) };
}

// AddTracksJob alone on the program's job queue, with the drop's queue
// policy, into a fresh library: from its enqueue until the controller holds
// no job. It runs where the drop's job runs, on whichever worker takes it,
// with that worker's heap (a worker that has not run a large job yet grows
// its heap page by page); the job on this thread uses the heap this thread's
// earlier runs left.
Added addTracksJobQueuedAlone(const QString& folder)
{
    const std::shared_ptr<librarian::Librarian> librarian = openLibrary(freshLibrary());
    std::unique_ptr<AddTracksJob> job = addJobFor(folder, librarian);
    JobController::lockAndAssignQueuePolicy(job.get(), &JobController::kImportJobPolicy);
    JobController& jobs = *Program::get().jobs;
    QElapsedTimer clock;
    clock.start();
    if (!jobs.enqueueJob(job.release(), QStringLiteral("Import files from filesystem"),
            QString::fromLatin1(JobController::kIconAddTracks), true))
        return {};
    waitUntil([&jobs] { return !jobs.hasJobs(); });
    const qint64 ns = clock.nsecsElapsed();
    const Added added { ns, setCrateSize(*librarian) };
    Program::get().settle();
    return added;
}

void BM_DroppedFolderIntoItsCrate(benchmark::State& state)
{
    const Files& files = Files::get();
    warmProgram();
    for (auto _ : state) {
        state.PauseTiming();
        auto browser = std::make_unique<Browser>(freshLibrary());
        state.ResumeTiming();
        if (!browser->controller->addTracksToLibrarian(
                { QUrl::fromLocalFile(files.set()) }, nullptr, -1, browser->collection, true)) {
            state.SkipWithError("the add job was not queued");
            break;
        }
        browser->waitIdle();
        state.PauseTiming();
        if (setCrateSize(*browser->librarian) != kFiles) {
            state.SkipWithError("the crate does not hold every file");
            break;
        }
        browser.reset();
        state.ResumeTiming();
    }
    state.counters["files/s"] = benchmark::Counter(kFiles * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DroppedFolderIntoItsCrate)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_AddTracksJobAlone(benchmark::State& state)
{
    const Files& files = Files::get();
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<librarian::Librarian> librarian = openLibrary(freshLibrary());
        AddTracksJob* const job = addJobFor(files.set(), librarian).release();
        ThreadWeaver::JobPointer held(job);
        state.ResumeTiming();
        job->blockingExecute();
        held.reset();
        // The library is released untimed, as the drop's is.
        state.PauseTiming();
        if (setCrateSize(*librarian) != kFiles) {
            state.SkipWithError("the crate does not hold every file");
            break;
        }
        librarian.reset();
        state.ResumeTiming();
    }
    state.counters["files/s"] = benchmark::Counter(kFiles * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AddTracksJobAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The drop against `reference` in turns, the order within a pair
// alternating; the time is the drop's.
template <class Reference>
void dropBesideReference(benchmark::State& state, Reference&& reference, const std::string& counter)
{
    const Files& files = Files::get();
    warmProgram();
    bench::PairRatios ratios;
    for (auto _ : state) {
        const auto [drop, alone]
            = ratios.run([&] { return dropFolder(files.set()); }, [&] { return reference(files.set()); });
        if (drop.tracks != kFiles || alone.tracks != kFiles) {
            state.SkipWithError("the crate does not hold every file");
            break;
        }
        ratios.add(static_cast<double>(drop.ns), static_cast<double>(alone.ns));
        state.SetIterationTime(static_cast<double>(drop.ns) / 1e9);
    }
    state.counters["files/s"] = benchmark::Counter(kFiles * state.iterations(), benchmark::Counter::kIsRate);
    ratios.report(state, counter);
}

void BM_DroppedFolderAgainstAddTracksJobAlone(benchmark::State& state)
{
    dropBesideReference(state, addTracksJobAlone, "x alone");
}
BENCHMARK(BM_DroppedFolderAgainstAddTracksJobAlone)->Unit(benchmark::kMillisecond)->Iterations(9)->UseManualTime();

// Both sides on the queue's workers, in 25 pairs: on this machine one run of
// the same job takes from 0.7 to 1.4 times another, so nine pairs' median
// moves by more than the margin in question.
void BM_DroppedFolderAgainstAddTracksJobQueuedAlone(benchmark::State& state)
{
    dropBesideReference(state, addTracksJobQueuedAlone, "x queued alone");
}
BENCHMARK(BM_DroppedFolderAgainstAddTracksJobQueuedAlone)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(25)
    ->UseManualTime();

void BM_Queue1000SingleFileAdds(benchmark::State& state)
{
    const Files& files = Files::get();
    warmProgram();
    Browser browser(freshLibrary());
    QList<QList<QUrl>> urls;
    for (int n = 1; n <= kQueued; ++n)
        urls.append({ QUrl::fromLocalFile(files.file(n)) });
    for (auto _ : state) {
        for (const QList<QUrl>& one : urls)
            if (!browser.controller->addTracksToLibrarian(one, nullptr, -1, browser.collection, false))
                state.SkipWithError("an add job was not queued");
        state.PauseTiming();
        browser.waitIdle();
        if (librarySize(*browser.librarian) != kQueued) {
            state.SkipWithError("the library does not hold every file");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Queue1000SingleFileAdds)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Queue1000EmptyLibrarianJobs(benchmark::State& state)
{
    warmProgram();
    Browser browser(freshLibrary());
    for (auto _ : state) {
        for (int n = 0; n < kQueued; ++n)
            (void)browser.jobs->enqueueJob(
                new LibrarianJob(browser.librarian, {}), QStringLiteral("Empty"), QString::fromLatin1("Default"), true);
        state.PauseTiming();
        browser.waitIdle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Queue1000EmptyLibrarianJobs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
