// The auto-play search over a list of tracks whose files are all missing
// (every row looked at, the file checked on disk) beside a plain stat loop
// over the same paths, in turns within the same run. The counter "ratio" is
// the search's time over the stat loop's. ULVO_BENCH_AUTOPLAY_TRACKS sets the
// list's length (2 000 unless given); the tracks are added in one batch. The
// argument 0 lists them in the order added, 1 in a shuffled order (so the
// library's rows of a batch are scattered).

#include "engine/deck/autoplaysearch.h"

#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "ulvo/filefactory.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

int trackCount()
{
    const char* const given = std::getenv("ULVO_BENCH_AUTOPLAY_TRACKS");
    const int n = given ? std::atoi(given) : 0;
    return n > 0 ? n : 2000;
}

void BM_AutoPlaySearchBesideAStatLoop(benchmark::State& state)
{
    QTemporaryDir folder;
    QDir().mkpath(folder.filePath("Library"));
    const auto librarian = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    if (!librarian->addDefaultDevice(folder.filePath("Library").toStdString())) {
        state.SkipWithError("no library");
        return;
    }
    const int count = trackCount();
    std::vector<librarian::Librarian::TrackWithPerformanceData> added;
    std::vector<std::string> paths;
    added.reserve(static_cast<std::size_t>(count));
    paths.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto track = std::make_shared<librarian::Track>();
        const std::string name = "missing" + std::to_string(i) + ".wav";
        const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
        track->_path.setValue(path);
        track->_filename.setValue(name);
        track->_trackType.setValue(1);
        track->_isFileAvailable.setValue(true);
        added.emplace_back(std::move(track), std::make_shared<librarian::PerformanceData>());
        paths.push_back(path);
    }
    if (librarian->addTracksWithPerformanceData(added, librarian::NormalDatabase, librarian::DatabaseInterruptor())
        != librarian::Ok) {
        state.SkipWithError("the tracks were not added");
        return;
    }
    std::vector<long long> ids = librarian::Librarian::getUniversalIdsOfTracksWithPerformanceData(added);
    if (state.range(0) == 1) {
        std::vector<std::size_t> order(ids.size());
        std::iota(order.begin(), order.end(), std::size_t { 0 });
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        std::vector<long long> shuffledIds;
        std::vector<std::string> shuffledPaths;
        for (const std::size_t i : order) {
            shuffledIds.push_back(ids[i]);
            shuffledPaths.push_back(paths[i]);
        }
        ids = std::move(shuffledIds);
        paths = std::move(shuffledPaths);
    }
    const auto collection = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
        *librarian, librarian::TrackCollectionCrate, false);
    if (collection->setData(std::move(ids), librarian::DatabaseInterruptor()) != librarian::Ok) {
        state.SkipWithError("no collection");
        return;
    }

    Clock::duration searchTime {}, statTime {};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(autoplay::incrementIndex(*collection, 0, 1));
        const Clock::time_point middle = Clock::now();
        int found = -1;
        for (std::size_t i = 1; i <= paths.size() && found < 0; ++i) {
            struct stat info {
            };
            const std::size_t row = i % paths.size();
            if (::stat(paths[row].c_str(), &info) == 0)
                found = static_cast<int>(row);
        }
        benchmark::DoNotOptimize(found);
        const Clock::time_point end = Clock::now();
        searchTime += middle - start;
        statTime += end - middle;
    }
    state.counters["ratio"] = static_cast<double>(searchTime.count()) / static_cast<double>(statTime.count());
    state.counters["tracks"] = count;
    const double runs = static_cast<double>(state.iterations());
    state.counters["searchMs"] = std::chrono::duration<double, std::milli>(searchTime).count() / runs;
    state.counters["statLoopMs"] = std::chrono::duration<double, std::milli>(statTime).count() / runs;
}
BENCHMARK(BM_AutoPlaySearchBesideAStatLoop)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
