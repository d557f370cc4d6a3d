// The librarian controller's track change observer on an open library with
// 4 decks. Targets: a change of a track on no deck at most twice one look-up
// of the track by universal id (the notification does that look-up itself);
// 10 000 notifications from 8 threads within 50 ms. The decks are laid out
// as the program has them: each with its track, ZIR and sampler files and
// their displays, showing other files (plain and accented paths); argument
// 0 of the first benchmark keeps only deck 1's track file, as a floor.
#include "browserapplication.h"
#include "library/librarycontrol/librariancontrollertrackchangeobserver.h"

#include "librarian/errorcode.h"
#include "librarian/facade/device.h"
#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/track.h"

#include "state/statemap.h"
#include "state/translators/integertranslator.h"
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
    static constexpr unsigned kDecks = 4;

    explicit TrackChanges(bool allDecks)
    {
        map->captureIdleThreadId();
        if (allDecks)
            registerDecks();
        else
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
        // A changed copy of it, as packing marks one.
        librarian::Track copied;
        copied._path.setValue(folder.filePath("Library/copy of a.mp3").toStdString());
        copied._filename.setValue("copy of a.mp3");
        copied._title.setValue("Copy");
        copied._hasMetaDataOfPackedTrackChanged.setValue(true);
        if (librarian->addTrack(copied) != librarian::Ok)
            return;
        changedCopy = librarian->getTrackByUniversalId(copied.getUniversalId());
        const std::shared_ptr<librarian::Database> database = track ? track->getDatabase().lock() : nullptr;
        const std::shared_ptr<librarian::DatabaseConnectionInterface> connection
            = database ? database->getDatabaseConnectionMetaData() : nullptr;
        if (!connection)
            return;
        librarian::CopiedTrack row;
        row._trackId.setValue(copied._id.getValue());
        row._uuidOfSourceDatabase.setValue(connection->getUuid());
        row._idOfTrackInSourceDatabase.setValue(made._id.getValue());
        if (row.save(*connection) != librarian::Ok)
            changedCopy = nullptr;
        observer = std::make_unique<LibrarianControllerTrackChangeObserver>(
            librarian, ulvo::weakptr<LibrarianController>(), map.get(), kDecks);
    }

    // Every deck's files and displays, each file showing another track.
    void registerDecks()
    {
        const char* const files[kDecks][3] = {
            { "/music/House/one.mp3", "/music/Sets/warm up.zir", "/music/Samples/horn.wav" },
            { "/music/Caf\xc3\xa9 del Mar/d\xc3\xa9j\xc3\xa0 vu.mp3",
                "/music/Sets/\xc3\x9c"
                "ber.zir",
                "/music/Samples/\xe2\x99\xab.wav" },
            { "/music/Techno/two.flac", "/music/Sets/peak.zir", "/music/Samples/siren.wav" },
            { "/music/\xe6\x9d\xb1\xe4\xba\xac/night.mp3", "/music/Sets/late.zir", "/music/Samples/drop.wav" },
        };
        const auto text = [&](const std::string& path, const std::string& value) {
            map->registerProperty(path, StringTranslator::createInitialState(value, false), true);
        };
        for (unsigned deck = 0; deck < kDecks; ++deck) {
            const std::string prefix = "/Engine/Deck" + std::to_string(deck + 1) + "/";
            text(prefix + "Track/TrackName", files[deck][0]);
            for (const char* name : { "SongName", "ArtistName", "Genre", "OriginalKey" })
                text(prefix + "Track/" + name, name);
            map->registerProperty(prefix + "Track/Rating", IntegerTranslator::createInitialState(0, 0, 100), true);
            text(prefix + "ZIR/ZIRFilename", files[deck][1]);
            text(prefix + "Sampler/SamplerFilename", files[deck][2]);
            for (const char* name : { "ZIR/SetName", "ZIR/SetArtist", "Sampler/SetName", "Sampler/SetArtist" })
                text(prefix + name, name);
        }
    }

    std::unique_ptr<QCoreApplication> application = browserbench::makeApplication();
    QTemporaryDir folder;
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    long long universalId = -1;
    std::shared_ptr<librarian::Track> track;
    std::shared_ptr<librarian::Track> changedCopy;
    std::unique_ptr<LibrarianControllerTrackChangeObserver> observer;
};

// Alternates batches of notifications by id and of bare look-ups, so both
// see the same machine; reports each and their ratio. Batches, because a
// reading of the clock costs about as much as one look-up.
void BM_TrackChangeOffDeck(benchmark::State& state)
{
    TrackChanges changes(state.range(0) != 0);
    if (!changes.track || !changes.observer) {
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
BENCHMARK(BM_TrackChangeOffDeck)->ArgName("allDecks")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// 10 000 notifications of a track, from 8 threads at once: argument 1 a
// changed copy the drive's set already lists (each meets the set, no look-up
// of its source), 0 an unchanged track that no set lists.
void BM_TrackChangesFromEightThreads(benchmark::State& state)
{
    TrackChanges changes(true);
    const std::shared_ptr<librarian::Track> notified = state.range(0) != 0 ? changes.changedCopy : changes.track;
    if (!notified || !changes.observer) {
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
                    changes.observer->notifyTrackChanged(*notified, false);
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
BENCHMARK(BM_TrackChangesFromEightThreads)
    ->ArgName("changedCopy")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
