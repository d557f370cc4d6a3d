// The track list's editing over a library of 10 000 generated tracks, each
// beside its reference in the same run:
// - removeLoadedTracks of 10 000 ids while 4 decks hold tracks of the
//   library; aim at most 2 ms;
// - 1 000 ids inserted into a playlist through the asynchronous runner,
//   against raw SQLite inserting the same entries in one transaction; aim at
//   most 2x.
#include "browserapplication.h"
#include "client/VantorLibrarianChildren.h"

#include "libjobs/browser/librarybrowserjobs.h"

#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancontroller.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/track.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"

#include "ulvo/filefactory.h"
#include "ulvo/wallclocktimeservice.h"

#include "librarygenerator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

constexpr int kTracks = 10000;
constexpr int kDecks = 4;
constexpr int kInserted = 1000;

void quiet(librarian::LoggingObject::Level, const std::string&, const std::string&) { }

class EditedLibrary
{
public:
    static EditedLibrary& get()
    {
        static EditedLibrary library;
        return library;
    }

    std::unique_ptr<QCoreApplication> application = browserbench::makeApplication();
    QTemporaryDir folder;
    std::shared_ptr<librarian::Librarian> librarian;
    ulvo::refptr<StateMap> map;
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<JobController> jobs;
    ulvo::WallClockTimeService timer;
    std::unique_ptr<VantorLibrarianChildren> children;
    ulvo::refptr<LibrarianController> controller;
    LibrarianCollectionController* collection = nullptr;
    std::vector<long long> ids;
    std::vector<long long> rowIds;
    std::shared_ptr<librarian::List> playlist;
    std::string databaseFile;

private:
    EditedLibrary()
    {
        const std::string path = folder.path().toStdString() + "/Library";
        QDir().mkpath(QString::fromStdString(path));
        librarian = std::make_shared<librarian::Librarian>(
            &quiet, std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
        if (!librarian->addDefaultDevice(path))
            fail("the library could not be opened");
        const auto database = librarian->getDefaultDevice()->getDatabase(librarian::NormalDatabase);
        if (libdb::generateTracks(*database->getDatabaseConnectionMetaData(), kTracks, 7) != librarian::Ok)
            fail("the tracks could not be generated");
        databaseFile = database->getPathToDatabase() + "/m.db";

        map = ulvo::refptr<StateMap>(new StateMap(new TranslatorFactory, nullptr, true));
        map->captureIdleThreadId();
        map->registerProperty("/Configuration/NumberOfDecks",
            StringTranslator::createInitialState(std::to_string(kDecks).c_str(), false), true);
        for (int deck = 1; deck <= kDecks; ++deck)
            map->registerProperty("/Engine/Deck" + std::to_string(deck) + "/Track/TrackName",
                StringTranslator::createInitialState(), true);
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

        CollectionJobSettings all;
        all.trackCollectionType = librarian::TrackCollectionCrate;
        all.listType = librarian::Crate;
        all.databaseType = librarian::NormalDatabase;
        collection->startNewCollectionJob(all);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 120000
            && (jobs->hasJobs() || collection->hasCollectionJob() || !collection->currentCollection()
                || !collection->currentCollection()->isComplete()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!collection->currentCollection() || collection->currentCollection()->size() != kTracks)
            fail("the tracks are not there");
        ids = collection->currentCollection()->getData();
        rowIds = database->convertUniversalIdsToTrackIds(ids);
        // Each deck holds a track of the library.
        for (int deck = 1; deck <= kDecks; ++deck) {
            const std::shared_ptr<librarian::Track> track
                = librarian->getTrackByUniversalId(ids[static_cast<std::size_t>(deck * 1000)]);
            if (!track)
                fail("a deck's track is missing");
            const ulvo::refptr<Property> name
                = map->findProperty("/Engine/Deck" + std::to_string(deck) + "/Track/TrackName");
            qobject_cast<StringTranslator*>(name->translator().get())
                ->setString(QString::fromStdString(track->getAbsoluteFilePath()));
        }
        librarian::List list;
        // The list trees' first reads may still hold the file.
        librarian::EErrorCode made = librarian::Busy;
        for (int attempt = 0; attempt < 100 && made == librarian::Busy; ++attempt) {
            AsynchronousLibrarianRunner::getSavePool()->waitForDone();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            made = librarian->createList(librarian::Playlist, database, "Bench", false, list);
        }
        if (made != librarian::Ok) {
            std::fprintf(stderr, "benchmark: error %d\n", static_cast<int>(made));
            fail("the playlist could not be made");
        }
        playlist
            = librarian->getListByUniqueListId(database->convertIdToUniqueListId(list.getId(), librarian::Playlist));
        if (!playlist)
            fail("the playlist is missing");
    }

    [[noreturn]] static void fail(const char* why)
    {
        std::fprintf(stderr, "benchmark: %s\n", why);
        std::exit(1);
    }
};

void BM_RemoveLoadedTracks10000Ids4Decks(benchmark::State& state)
{
    EditedLibrary& library = EditedLibrary::get();
    std::size_t left = 0;
    for (auto _ : state) {
        const std::vector<long long> remaining = library.collection->removeLoadedTracks(library.ids);
        left = remaining.size();
        benchmark::DoNotOptimize(remaining.data());
    }
    state.counters["left"] = static_cast<double>(left);
}
BENCHMARK(BM_RemoveLoadedTracks10000Ids4Decks)->Unit(benchmark::kMillisecond);

// The ids inserted, then the playlist emptied again outside the timing.
void BM_Insert1000IdsThroughTheRunner(benchmark::State& state)
{
    EditedLibrary& library = EditedLibrary::get();
    const AsynchronousLibrarianRunner::UniversalIds ids(library.ids.begin(), library.ids.begin() + kInserted);
    QThreadPool* const pool = AsynchronousLibrarianRunner::getSavePool();
    for (auto _ : state) {
        AsynchronousLibrarianRunner::addTracksByUniversalIdToPlaylistByUniquePlaylistId(library.playlist, ids, -1);
        pool->waitForDone();
        state.PauseTiming();
        AsynchronousLibrarianRunner::clearPlaylist(library.playlist);
        pool->waitForDone();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Insert1000IdsThroughTheRunner)->Unit(benchmark::kMillisecond);

void BM_RawSqliteInsert1000Entries(benchmark::State& state)
{
    EditedLibrary& library = EditedLibrary::get();
    sqlite3* raw = nullptr;
    if (sqlite3_open(library.databaseFile.c_str(), &raw) != SQLITE_OK) {
        state.SkipWithError("the library file could not be opened");
        return;
    }
    sqlite3_busy_timeout(raw, 10000);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(raw,
        "INSERT INTO ListTrackList (listId, listType, trackId, trackIdInOriginDatabase, databaseUuid, trackNumber) "
        "VALUES (?, 1, ?, ?, '', ?)",
        -1, &insert, nullptr);
    const long long listId = library.playlist->getId();
    for (auto _ : state) {
        sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
        for (int n = 0; n < kInserted; ++n) {
            sqlite3_bind_int64(insert, 1, listId);
            sqlite3_bind_int64(insert, 2, library.rowIds[static_cast<std::size_t>(n)]);
            sqlite3_bind_int64(insert, 3, library.rowIds[static_cast<std::size_t>(n)]);
            sqlite3_bind_int(insert, 4, n + 1);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_exec(raw, "DELETE FROM ListTrackList WHERE listType = 1", nullptr, nullptr, nullptr);
        state.ResumeTiming();
    }
    sqlite3_finalize(insert);
    sqlite3_close(raw);
}
BENCHMARK(BM_RawSqliteInsert1000Entries)->Unit(benchmark::kMillisecond);

} // namespace
