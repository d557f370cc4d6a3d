// Packing a crate of 1 000 tracks in 20 sub-crates (50 each) into a drive's
// library, its crate tree recreated there, against copying the same files by
// hand ("cp --reflink=never -r" and a sync of the drive's file system), in
// turns within one run. vs_cp = cp's time / the list packing's (1.0: as fast
// as cp); the lists should add little to the copy.
#include "export/packlistjob.h"

#include "library/librarycontrol/librariancontroller.h"
#include "library/preferences/librarypreferences.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/track.h"

#include "state/statemap.h"
#include "state/translator.h"

#include "ulvo/pathutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSharedPointer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

// Named: the benchmark sources are compiled together.
namespace cratebench
{

using Clock = std::chrono::steady_clock;

constexpr int kSubCrates = 20;
constexpr int kTracksPerSubCrate = 50;
constexpr int kBytesPerTrack = 100 * 1000;

double secondsOf(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The files and the computer's library with the crate "Bench" and its
// sub-crates "Set 1" … "Set 20".
struct CrateCorpus {
    QTemporaryDir folder;
    QStringList files;

    CrateCorpus()
    {
        QDir(folder.path()).mkpath("src");
        QDir(folder.path()).mkpath("Library");
        const QString seed = folder.filePath("seed.mp3");
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg",
            { "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-metadata", "artist=Bench",
                "-metadata", "album=Crate", "-y", seed });
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
            std::abort();
        QFile seedFile(seed);
        if (!seedFile.open(QIODevice::ReadOnly))
            std::abort();
        const QByteArray song = seedFile.readAll();

        auto librarian = std::make_shared<librarian::Librarian>();
        if (!librarian->addDefaultDevice(folder.filePath("Library").toStdString()))
            std::abort();
        const auto database = librarian->getDefaultDevice()->getDatabase(librarian::NormalDatabase);
        if (!database)
            std::abort();
        for (int set = 0; set < kSubCrates; ++set) {
            std::vector<std::shared_ptr<librarian::Track>> tracks;
            for (int i = 0; i < kTracksPerSubCrate; ++i) {
                const int number = set * kTracksPerSubCrate + i;
                const QString path = folder.filePath(QString("src/track%1.mp3").arg(number, 5, 10, QLatin1Char('0')));
                QFile file(path);
                if (!file.open(QIODevice::WriteOnly))
                    std::abort();
                file.write(song);
                file.write(QByteArray(std::max(0, kBytesPerTrack - song.size()), static_cast<char>(number)));
                file.close();
                files << path;
                auto track = std::make_shared<librarian::Track>();
                track->_path.setValue(path.toStdString());
                track->_filename.setValue(QFileInfo(path).fileName().toStdString());
                track->_artist.setValue("Bench");
                track->_album.setValue("Crate");
                if (librarian->addTrack(*track) != librarian::Ok)
                    std::abort();
                tracks.push_back(std::move(track));
            }
            librarian::List crate;
            if (database->getOrCreateListForListPath(librarian::Crate, { "Bench", "Set " + std::to_string(set + 1) },
                    false, librarian::List::kInvalidOrdering, crate)
                != librarian::Ok)
                std::abort();
            crate.registerAsListChangeObserverAndSetLibrarian(librarian);
            if (crate.addTracks(tracks, librarian::List::kIndexBehindLastEntry, true, true) != librarian::Ok)
                std::abort();
        }
    }
};

// One list packing onto a fresh drive below the corpus folder.
Clock::duration packCrate(const CrateCorpus& corpus)
{
    const QString root = corpus.folder.filePath("Drives");
    QDir(root + "/USB").removeRecursively();
    QDir(corpus.folder.path()).mkpath("Drives/USB");
    ulvoUtils::path::setAdditionalDeviceRoots({ root });
    auto librarian = std::make_shared<librarian::Librarian>();
    if (!librarian->addDefaultDevice(corpus.folder.filePath("Library").toStdString()))
        std::abort();
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    const LibraryPreferences preferences(map.get());
    auto job = QSharedPointer<PackListJob>::create(librarian, ulvo::refptr<LibrarianController>(), librarian::Crate,
        librarian::NormalDatabase, root + "/USB/Korvel Library", QString(), std::vector<std::string> { "Bench" },
        std::vector<std::string>(), QModelIndex(), PackListJob::ListCopiedCallback(), map.get(), preferences,
        InsertListOptions::Into);
    const Clock::time_point start = Clock::now();
    job->blockingExecute();
    const Clock::duration took = Clock::now() - start;
    if (job->status() != ThreadWeaver::JobInterface::Status_Success || job->filesCopied() != corpus.files.size())
        std::abort();
    return took;
}

Clock::duration copyCrateFilesByHand(const CrateCorpus& corpus)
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

void BM_PackingACrateTreeAgainstCp(benchmark::State& state)
{
    const CrateCorpus corpus;
    Clock::duration packing {};
    Clock::duration byHand {};
    bool packFirst = true;
    for (auto _ : state) {
        Clock::duration packed {};
        Clock::duration copied {};
        if (packFirst) {
            packed = packCrate(corpus);
            copied = copyCrateFilesByHand(corpus);
        } else {
            copied = copyCrateFilesByHand(corpus);
            packed = packCrate(corpus);
        }
        packFirst = !packFirst;
        packing += packed;
        byHand += copied;
        state.SetIterationTime(secondsOf(packed));
    }
    ulvoUtils::path::setAdditionalDeviceRoots({});
    state.counters["pack_s"] = secondsOf(packing) / static_cast<double>(state.iterations());
    state.counters["cp_s"] = secondsOf(byHand) / static_cast<double>(state.iterations());
    state.counters["vs_cp"] = secondsOf(byHand) / secondsOf(packing);
}

} // namespace cratebench

BENCHMARK(cratebench::BM_PackingACrateTreeAgainstCp)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
