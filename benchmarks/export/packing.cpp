// Packing files into a drive's library (copy, tags, records) against copying
// the same files by hand: "cp --reflink=never -r" and a sync of the drive's
// file system, both onto the same file system, in turns within one run.
// vs_cp = packing's throughput / cp's (1.0: as fast as cp; aim 0.8). 100
// files of 5 MB show the copy itself; 1 000 files of 100 kB the per-track
// work.
#include "export/packtracksjob.h"

#include "library/preferences/librarypreferences.h"

#include "librarian/facade/librarian.h"

#include "state/statemap.h"
#include "state/translator.h"

#include "ulvo/pathutils.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSharedPointer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace
{

using Clock = std::chrono::steady_clock;

// `count` audio files of `bytes` each: one short MP3 made by ffmpeg, each
// copy padded with bytes of its own.
struct Corpus {
    QTemporaryDir folder;
    QStringList files;

    Corpus(int count, int bytes)
    {
        QDir(folder.path()).mkpath("src");
        const QString seed = folder.filePath("seed.mp3");
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg",
            { "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-metadata", "artist=Bench",
                "-metadata", "album=Corpus", "-y", seed });
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
            std::abort();
        QFile seedFile(seed);
        if (!seedFile.open(QIODevice::ReadOnly))
            std::abort();
        const QByteArray song = seedFile.readAll();
        for (int i = 0; i < count; ++i) {
            const QString path = folder.filePath(QString("src/track%1.mp3").arg(i, 5, 10, QLatin1Char('0')));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                std::abort();
            file.write(song);
            file.write(QByteArray(std::max(0, bytes - song.size()), static_cast<char>(i)));
            files << path;
        }
    }
};

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// One packing of every file onto a fresh drive below the corpus folder.
Clock::duration pack(const Corpus& corpus)
{
    const QString root = corpus.folder.filePath("Drives");
    QDir(root + "/USB").removeRecursively();
    QDir(corpus.folder.path()).mkpath("Drives/USB");
    QDir(corpus.folder.filePath("Library")).removeRecursively();
    QDir(corpus.folder.path()).mkpath("Library");
    ulvoUtils::path::setAdditionalDeviceRoots({ root });
    auto librarian = std::make_shared<librarian::Librarian>();
    if (!librarian->addDefaultDevice(corpus.folder.filePath("Library").toStdString()))
        std::abort();
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    const LibraryPreferences preferences(map.get());
    auto job = QSharedPointer<PackTracksJob>::create(librarian, root + "/USB/Korvel Library", map.get(), preferences);
    job->setFilesToPack(corpus.files);
    const Clock::time_point start = Clock::now();
    job->blockingExecute();
    const Clock::duration took = Clock::now() - start;
    if (job->status() != ThreadWeaver::JobInterface::Status_Success || job->filesCopied() != corpus.files.size())
        std::abort();
    return took;
}

// The same files copied by hand onto the same file system, written out.
Clock::duration copyByHand(const Corpus& corpus)
{
    const QString target = corpus.folder.filePath("ByHand");
    QDir(target).removeRecursively();
    const Clock::time_point start = Clock::now();
    QProcess shell;
    shell.start("sh",
        { "-c", "cp --reflink=never -r \"$1\" \"$2\" && sync -f \"$2\"", "sh", corpus.folder.filePath("src"), target });
    if (!shell.waitForFinished(600000) || shell.exitCode() != 0)
        std::abort();
    return Clock::now() - start;
}

void BM_PackingAgainstCp(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const int bytes = static_cast<int>(state.range(1));
    const Corpus corpus(count, bytes);
    Clock::duration packing {};
    Clock::duration byHand {};
    bool packFirst = true;
    for (auto _ : state) {
        Clock::duration packed {};
        Clock::duration copied {};
        if (packFirst) {
            packed = pack(corpus);
            copied = copyByHand(corpus);
        } else {
            copied = copyByHand(corpus);
            packed = pack(corpus);
        }
        packFirst = !packFirst;
        packing += packed;
        byHand += copied;
        state.SetIterationTime(seconds(packed));
    }
    ulvoUtils::path::setAdditionalDeviceRoots({});
    const double megabytes = static_cast<double>(count) * bytes / 1e6 * static_cast<double>(state.iterations());
    state.counters["pack_MBps"] = megabytes / seconds(packing);
    state.counters["cp_MBps"] = megabytes / seconds(byHand);
    state.counters["vs_cp"] = seconds(byHand) / seconds(packing);
}

} // namespace

BENCHMARK(BM_PackingAgainstCp)
    ->Args({ 100, 5 * 1000 * 1000 })
    ->Args({ 1000, 100 * 1000 })
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
