// Quick and full refresh of 5 000 tagged mp3 files of a library (warm: the
// files are read once before timing; 8 threads), against plain reads of the
// same files' tags by the tag library on 8 threads, in the same run.
#include "libjobs/updatetracksmetadatajob.h"

#include "librarian/databaseinterruptor.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include <ThreadWeaver/Queue>

#include <QDir>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr int kFiles = 5000;
constexpr int kThreads = 8;

struct RefreshLibrary {
    QTemporaryDir folder;
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>();
    std::vector<std::string> paths;
    std::vector<std::shared_ptr<librarian::Track>> tracks;

    RefreshLibrary()
    {
        QDir(folder.path()).mkpath("Library");
        QDir(folder.path()).mkpath("Music");
        if (!librarian->addDefaultDevice(folder.filePath("Library").toStdString()))
            std::abort();
        const QString base = folder.filePath("base.mp3");
        if (QProcess::execute("ffmpeg",
                { "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                    "-ac", "2", "-b:a", "192k", "-id3v2_version", "3", "-metadata", "title=Tune", "-metadata",
                    "artist=Some Artist", "-metadata", "album=Some Album", "-metadata", "genre=House", "-metadata",
                    "TBPM=124.5", "-metadata", "TKEY=Am", base })
            != 0)
            std::abort();
        std::vector<librarian::Database::TrackWithPerformanceData> pairs;
        for (int i = 0; i < kFiles; ++i) {
            const std::string path = folder.filePath(QStringLiteral("Music/track%1.mp3").arg(i)).toStdString();
            std::filesystem::copy_file(base.toStdString(), path);
            auto track = std::make_shared<librarian::Track>();
            track->_path.setValue(path);
            track->_filename.setValue("track" + std::to_string(i) + ".mp3");
            pairs.push_back({ track, std::make_shared<librarian::PerformanceData>() });
            tracks.push_back(track);
            paths.push_back(path);
        }
        if (librarian->addTracksWithPerformanceData(pairs, librarian::NormalDatabase, librarian::DatabaseInterruptor())
            != librarian::Ok)
            std::abort();
    }
};

RefreshLibrary& refreshLibrary()
{
    static RefreshLibrary library;
    return library;
}

void refresh(RefreshLibrary& library, int options)
{
    auto job = QSharedPointer<UpdateTracksMetadataJob>::create(library.tracks, library.librarian, nullptr, options);
    job->setNumberOfThreads(kThreads);
    ThreadWeaver::Queue queue;
    queue.enqueue(job);
    queue.finish();
    if (job->status() != ThreadWeaver::JobInterface::Status_Success)
        std::abort();
}

void forgetTempoAndKey(RefreshLibrary& library)
{
    for (const auto& track : library.tracks) {
        track->_bpm.setNull();
        track->_bpmAnalyzed.setNull();
        track->_key.setNull();
    }
}

// Every iteration finds tempo and key missing again, so that every track is
// written, as on a first refresh. With the argument 16 nothing is written:
// the reading alone.
void BM_QuickRefresh(benchmark::State& state)
{
    RefreshLibrary& library = refreshLibrary();
    const int options = 1 | UpdateTracksMetadataJob::kLeaveAlbumArt | static_cast<int>(state.range(0));
    refresh(library, options);
    for (auto _ : state) {
        state.PauseTiming();
        forgetTempoAndKey(library);
        state.ResumeTiming();
        refresh(library, options);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_QuickRefresh)
    ->Arg(0)
    ->Arg(UpdateTracksMetadataJob::kSaveNoTracks)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

void BM_FullRefresh(benchmark::State& state)
{
    RefreshLibrary& library = refreshLibrary();
    refresh(library, 0);
    for (auto _ : state)
        refresh(library, 0);
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_FullRefresh)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The reference: the tag library opens each file by name and reads its
// texts and audio properties, the files shared out over 8 threads.
void BM_PlainTagLibReads(benchmark::State& state)
{
    RefreshLibrary& library = refreshLibrary();
    std::atomic<long long> characters { 0 };
    for (auto _ : state) {
        std::atomic<int> next { 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                for (int i = next++; i < kFiles; i = next++) {
                    const TagLib::FileRef file(library.paths[static_cast<std::size_t>(i)].c_str(), true);
                    if (file.isNull() || !file.tag())
                        std::abort();
                    characters += file.tag()->title().size() + file.tag()->artist().size()
                        + file.audioProperties()->sampleRate();
                }
            });
        for (std::thread& thread : threads)
            thread.join();
    }
    benchmark::DoNotOptimize(characters.load());
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_PlainTagLibReads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace
