// 10 000 tracks of the file-system mirror imported into the library of their
// drive and a crate by the import job, against the librarian's own move of
// the same tracks in one call (one transaction per library, no list), on a
// fresh library each run.
#include "libjobs/imports/importtracksjob.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include <QDir>
#include <QSharedPointer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int kTracks = 10000;

// A computer's library with kTracks mirror records of files beside it.
struct MirroredFiles {
    QTemporaryDir folder;
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>();
    std::vector<long long> ids;

    MirroredFiles()
    {
        QDir(folder.path()).mkpath("Library");
        if (!librarian->addDefaultDevice(folder.filePath("Library").toStdString()))
            std::abort();
        std::vector<librarian::Database::TrackWithPerformanceData> pairs;
        for (int i = 0; i < kTracks; ++i) {
            auto track = std::make_shared<librarian::Track>();
            const std::string name = "track " + std::to_string(i) + ".mp3";
            track->_path.setValue(folder.filePath("Music/").toStdString() + name);
            track->_filename.setValue(name);
            track->_title.setValue("Title " + std::to_string(i));
            track->_artist.setValue("Artist " + std::to_string(i % 97));
            track->_bpm.setValue(120 + i % 30);
            pairs.emplace_back(track, std::make_shared<librarian::PerformanceData>());
        }
        if (librarian->getFilesystemDatabase()->addTracksWithPerformanceData(pairs, librarian::DatabaseInterruptor())
            != librarian::Ok)
            std::abort();
        ids = librarian::Librarian::getUniversalIdsOfTracksWithPerformanceData(pairs);
    }
};

void BM_ImportTracksJob(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto files = std::make_unique<MirroredFiles>();
        auto job = QSharedPointer<ImportTracksJob>::create(
            QVector<qint64>(files->ids.begin(), files->ids.end()), files->librarian);
        job->setListType(librarian::Crate);
        job->setListPathToAppendTracksTo({ "Imported" });
        state.ResumeTiming();
        job->blockingExecute();
        state.PauseTiming();
        if (job->universalIdsOfImportedTracks().size() != kTracks)
            std::abort();
        files.reset();
        state.ResumeTiming();
    }
    state.counters["tracks/s"]
        = benchmark::Counter(double(kTracks) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportTracksJob)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The reference: the same moves straight through the librarian.
void BM_LibrarianMovesAllAtOnce(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto files = std::make_unique<MirroredFiles>();
        std::vector<std::shared_ptr<librarian::Track>> tracks;
        for (const long long id : files->ids)
            tracks.push_back(files->librarian->getTrackByUniversalId(id));
        std::vector<librarian::Track> moved;
        state.ResumeTiming();
        if (files->librarian->moveTracksFromDatabaseToLibrarianAndReturnMovedTracks(tracks, moved) != librarian::Ok)
            std::abort();
        state.PauseTiming();
        files.reset();
        state.ResumeTiming();
    }
    state.counters["tracks/s"]
        = benchmark::Counter(double(kTracks) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibrarianMovesAllAtOnce)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
