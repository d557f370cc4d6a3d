// The librarian controller's track change observer on an open library with
// 4 decks, none of them loaded. Targets: a change of a track on no deck at
// most twice one look-up of the track by universal id (the notification
// does that look-up itself); 10 000 notifications from 8 threads within
// 50 ms.
#include "library/librarycontrol/librariancontrollertrackchangeobserver.h"

#include "librarian/errorcode.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include "state/statemap.h"
#include "state/translators/stringtranslator.h"

#include "ulvo/filefactory.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <memory>
#include <thread>
#include <vector>

namespace
{

struct TrackChanges {
    TrackChanges()
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "bench_browser";
            static char* argv[] = { name, nullptr };
            application = std::make_unique<QCoreApplication>(argc, argv);
        }
        map->captureIdleThreadId();
        // Deck 1's file, a track of another path.
        map->registerProperty("/Engine/Deck1/Track/TrackName",
            StringTranslator::createInitialState(std::string("/elsewhere/x.mp3"), false), true);
        QDir().mkpath(folder.filePath("Library"));
        librarian->addDefaultDevice(folder.filePath("Library").toStdString());
        librarian->setFunctionToGetKeyDisplayMode([] { return 0; });
        librarian::Track made;
        made._path.setValue(folder.filePath("Library/a.mp3").toStdString());
        made._filename.setValue("a.mp3");
        made._title.setValue("Title");
        made._key.setValue(5);
        if (librarian->addTrack(made) != librarian::Ok)
            return;
        universalId = made.getUniversalId();
        track = librarian->getTrackByUniversalId(universalId);
        observer = std::make_unique<LibrarianControllerTrackChangeObserver>(
            librarian, ulvo::weakptr<LibrarianController>(), map.get(), 4);
    }

    std::unique_ptr<QCoreApplication> application;
    QTemporaryDir folder;
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    long long universalId = -1;
    std::shared_ptr<librarian::Track> track;
    std::unique_ptr<LibrarianControllerTrackChangeObserver> observer;
};

// Alternates batches of notifications by id and of bare look-ups, so both
// see the same machine; reports each and their ratio. Batches, because a
// reading of the clock costs about as much as one look-up.
void BM_TrackChangeOffDeck(benchmark::State& state)
{
    TrackChanges changes;
    if (!changes.track) {
        state.SkipWithError("no track");
        return;
    }
    constexpr int kBatch = 64;
    std::int64_t notifyNs = 0;
    std::int64_t lookupNs = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        for (int i = 0; i < kBatch; ++i)
            changes.observer->notifyTrackChanged(changes.universalId, false);
        notifyNs += clock.nsecsElapsed();
        clock.start();
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(changes.librarian->getTrackByUniversalId(changes.universalId));
        lookupNs += clock.nsecsElapsed();
    }
    const double iterations = double(state.iterations()) * kBatch;
    state.counters["notify_us"] = double(notifyNs) / iterations / 1000.0;
    state.counters["lookup_us"] = double(lookupNs) / iterations / 1000.0;
    state.counters["ratio"] = lookupNs ? double(notifyNs) / double(lookupNs) : 0.0;
}
BENCHMARK(BM_TrackChangeOffDeck)->Unit(benchmark::kMicrosecond);

// 10 000 notifications of a changed track, from 8 threads at once.
void BM_TrackChangesFromEightThreads(benchmark::State& state)
{
    TrackChanges changes;
    if (!changes.track) {
        state.SkipWithError("no track");
        return;
    }
    constexpr int kThreads = 8;
    constexpr int kEach = 10000 / kThreads;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&] {
                for (int n = 0; n < kEach; ++n)
                    changes.observer->notifyTrackChanged(*changes.track, false);
            });
        for (std::thread& thread : threads)
            thread.join();
        // The device list's updates they posted are delivered untimed, so
        // that nothing piles up across iterations.
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(changes.observer.get());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TrackChangesFromEightThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
