// Adding 10 000 fresh tagged mp3 files of one folder to an empty library (tags
// read, no album art in the files), against plain reads of the same files'
// tags by the tag library on one thread, in the same run.
#include "libjobs/adding/addtracksjob.h"

#include "librarian/facade/librarian.h"

#include <QDir>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int kFiles = 10000;

struct FreshFiles {
    QTemporaryDir folder;
    std::vector<std::string> paths;

    FreshFiles()
    {
        QDir(folder.path()).mkpath("Music");
        const QString base = folder.filePath("base.mp3");
        if (QProcess::execute("ffmpeg",
                { "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.3",
                    "-ac", "1", "-b:a", "64k", "-id3v2_version", "3", "-metadata", "title=Tune", "-metadata",
                    "artist=Some Artist", "-metadata", "album=Some Album", "-metadata", "genre=House", "-metadata",
                    "TBPM=124.5", "-metadata", "TKEY=Am", base })
            != 0)
            std::abort();
        for (int i = 0; i < kFiles; ++i) {
            const std::string path = folder.filePath(QStringLiteral("Music/track%1.mp3").arg(i)).toStdString();
            std::filesystem::copy_file(base.toStdString(), path);
            paths.push_back(path);
        }
    }
};

FreshFiles& freshFiles()
{
    static FreshFiles files;
    return files;
}

void BM_AddFreshFiles(benchmark::State& state)
{
    FreshFiles& files = freshFiles();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir library;
        auto librarian = std::make_shared<librarian::Librarian>();
        if (!librarian->addDefaultDevice(library.path().toStdString()))
            std::abort();
        auto job
            = QSharedPointer<AddTracksJob>::create(QList<QUrl> { QUrl::fromLocalFile(files.folder.filePath("Music")) },
                true, librarian, QString(), QString(), QString());
        job->setSupportedFileTypes({ ".mp3" });
        state.ResumeTiming();
        // On the benchmark's thread, so that the CPU column is the job's own.
        job->blockingExecute();
        if (job->universalIdsOfAddedTracks().size() != static_cast<std::size_t>(kFiles))
            std::abort();
        state.PauseTiming();
        job.reset();
        librarian.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_AddFreshFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The reference: the tag library opens each file by name and reads its texts
// and audio properties, one file after the other.
void BM_PlainTagLibReadsOneThread(benchmark::State& state)
{
    FreshFiles& files = freshFiles();
    long long characters = 0;
    for (auto _ : state) {
        for (const std::string& path : files.paths) {
            const TagLib::FileRef file(path.c_str(), true);
            if (file.isNull() || !file.tag())
                std::abort();
            characters += file.tag()->title().size() + file.audioProperties()->sampleRate();
        }
    }
    benchmark::DoNotOptimize(characters);
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_PlainTagLibReadsOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace
