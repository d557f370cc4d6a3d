// The library facade by path: adding 10 000 files in batches of 1 000 to a
// drive's library (beside the library's own batch insert of the same rows),
// 10 000 tracks into one crate, moving 1 000 mirror tracks into the library
// and the tree of 1 000 crates over 5 libraries.
#include "../require.h"
#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"
#include "librarian/lists/liststructurenode.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace librarian;

constexpr int kFiles = 10000;
constexpr int kBatch = 1000;
constexpr int kMoved = 1000;
constexpr int kCrateLibraries = 5;
constexpr int kSubCratesPerLibrary = 180; // below 20 top crates: 200 per library

// A Librarian with the computer's library and drives below a temporary
// device root.
struct Place {
    explicit Place(bool withComputer = true)
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ roots.path() });
        QDir(computer.path()).mkpath("Library");
        if (withComputer)
            librarian->addDefaultDevice((computer.path() + "/Library").toStdString());
    }
    ~Place() { ulvoUtils::path::setAdditionalDeviceRoots({}); }

    std::string drive(const std::string& name) const
    {
        QDir(roots.path()).mkpath(QString::fromStdString(name));
        return roots.path().toStdString() + "/" + name;
    }

    QTemporaryDir roots;
    QTemporaryDir computer;
    std::shared_ptr<Librarian> librarian = std::make_shared<Librarian>(
        LoggingObject::LogCallback(), std::make_shared<ulvoFileFactory>(false), Librarian::createPlayedIndicator());
};

std::vector<Database::TrackWithPerformanceData> pairsFor(const std::string& folder, int first, int count)
{
    std::vector<Database::TrackWithPerformanceData> pairs;
    pairs.reserve(count);
    for (int i = first; i < first + count; ++i) {
        auto track = std::make_shared<Track>();
        const std::string name = "track" + std::to_string(i) + ".mp3";
        track->_path.setValue(folder + "/Music/" + name);
        track->_filename.setValue(name);
        track->_title.setValue("Title " + std::to_string(i));
        track->_artist.setValue("Artist " + std::to_string(i % 97));
        auto performanceData = std::make_shared<PerformanceData>();
        performanceData->_isAnalyzed.setValue(true);
        pairs.emplace_back(std::move(track), std::move(performanceData));
    }
    return pairs;
}

void AddFilesInBatches(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Place place;
        const std::string usb = place.drive("USB");
        place.librarian->getOrCreateDatabaseForFilePath(usb + "/x.mp3", NormalDatabase);
        state.ResumeTiming();
        for (int first = 0; first < kFiles; first += kBatch) {
            auto pairs = pairsFor(usb, first, kBatch);
            if (place.librarian->addTracksWithPerformanceData(pairs, NormalDatabase, DatabaseInterruptor()) != Ok)
                state.SkipWithError("adding failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(AddFilesInBatches)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same rows straight into the library, paths already relative.
void AddFilesInBatchesIntoTheLibraryItself(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Place place;
        const std::string usb = place.drive("USB");
        const auto library = place.librarian->getOrCreateDatabaseForFilePath(usb + "/x.mp3", NormalDatabase);
        state.ResumeTiming();
        for (int first = 0; first < kFiles; first += kBatch) {
            auto pairs = pairsFor("..", first, kBatch);
            if (library->addTracksWithPerformanceData(pairs, DatabaseInterruptor()) != Ok)
                state.SkipWithError("adding failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(AddFilesInBatchesIntoTheLibraryItself)->Unit(benchmark::kMillisecond)->Iterations(3);

void TenThousandTracksIntoOneCrate(benchmark::State& state)
{
    Place place;
    const std::string usb = place.drive("USB");
    auto pairs = pairsFor(usb, 0, kFiles);
    bench::require(place.librarian->addTracksWithPerformanceData(pairs, NormalDatabase, DatabaseInterruptor()),
        "addTracksWithPerformanceData");
    std::vector<std::shared_ptr<Track>> tracks;
    for (const auto& pair : pairs)
        tracks.push_back(pair.first);
    int round = 0;
    for (auto _ : state) {
        const std::vector<std::string> path { "Bench", "Crate " + std::to_string(round++) };
        if (place.librarian->addTracksToCrateWithListPath(tracks, path, NormalDatabase, List::kIndexBehindLastEntry)
            != Ok)
            state.SkipWithError("crate failed");
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(TenThousandTracksIntoOneCrate)->Unit(benchmark::kMillisecond)->Iterations(3);

// Files of a drive with a library, held by the computer's filesystem mirror.
std::vector<Database::TrackWithPerformanceData> mirroredTracks(Place& place)
{
    const std::string usb = place.drive("USB");
    place.librarian->getOrCreateDatabaseForFilePath(usb + "/x.mp3", NormalDatabase);
    auto pairs = pairsFor(usb, 0, kMoved);
    bench::require(place.librarian->getFilesystemDatabase()->addTracksWithPerformanceData(pairs, DatabaseInterruptor()),
        "getFilesystemDatabase");
    return pairs;
}

void MoveMirrorTracksIntoTheLibrary(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Place place;
        const auto pairs = mirroredTracks(place);
        state.ResumeTiming();
        for (const auto& pair : pairs) {
            Track moved;
            if (place.librarian->moveTrackFromDatabaseToLibrarianAndReturnMovedTrack(pair.first, moved) != Ok)
                state.SkipWithError("move failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * kMoved);
}
BENCHMARK(MoveMirrorTracksIntoTheLibrary)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same moves handed over at once: one transaction per library written.
void MoveMirrorTracksIntoTheLibraryAtOnce(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Place place;
        const auto pairs = mirroredTracks(place);
        std::vector<std::shared_ptr<Track>> tracks;
        for (const auto& pair : pairs)
            tracks.push_back(pair.first);
        state.ResumeTiming();
        std::vector<Track> moved;
        if (place.librarian->moveTracksFromDatabaseToLibrarianAndReturnMovedTracks(tracks, moved) != Ok)
            state.SkipWithError("move failed");
    }
    state.SetItemsProcessed(state.iterations() * kMoved);
}
BENCHMARK(MoveMirrorTracksIntoTheLibraryAtOnce)->Unit(benchmark::kMillisecond)->Iterations(3);

void TreeOfAThousandCratesOverFiveLibraries(benchmark::State& state)
{
    // Five drives' libraries with their Serato mirrors fill the ten
    // libraries one SQLite connection attaches.
    Place place(false);
    for (int library = 0; library < kCrateLibraries; ++library) {
        const std::string usb = place.drive("USB" + std::to_string(library));
        const auto database = place.librarian->getOrCreateDatabaseForFilePath(usb + "/x.mp3", NormalDatabase);
        // 20 top crates of 9 each; half the titles are shared by every library.
        for (int i = 0; i < kSubCratesPerLibrary; ++i) {
            const int top = i / 9;
            std::vector<std::string> path { "Top " + std::to_string(top),
                (i % 2 ? "Own " + std::to_string(library) + "-" : std::string("Shared ")) + std::to_string(i) };
            List list;
            bench::require(place.librarian->createList(Crate, database, path, false, list, false), "createList");
        }
    }
    for (auto _ : state) {
        ListStructureNode root;
        if (place.librarian->getListsStructure(Crate, NormalDatabase, kListSortingAlphabetical, root) != Ok)
            state.SkipWithError("tree failed");
        benchmark::DoNotOptimize(root.getNumberOfChildNodes());
    }
}
BENCHMARK(TreeOfAThousandCratesOverFiveLibraries)->Unit(benchmark::kMillisecond);

} // namespace
