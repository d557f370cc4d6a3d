// Converting a packed drive for the older controller: 200 and 2 000 packed,
// analysed tracks in one run, each onto a fresh drive. The aim: 2 000
// within a minute, and the larger at most 12 times the smaller, so that the
// legacy database's inserts do not grow with the tracks converted before.
// per_track_ms for each size; ratio = large / small.
#include "export/packtracksjob.h"
#include "export/zvxconverterjob.h"

#include "legacy/qbedriver.h"

#include "library/preferences/librarypreferences.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include "state/statemap.h"
#include "state/translator.h"

#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/cues/cuedata.h"
#include "trackdata/loudness/trackdatachunk.h"
#include "trackdata/perfdata/performancedatacolumns.h"
#include "trackdata/waveform/waveformdata.h"

#include "ulvo/pathutils.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSharedPointer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

QString hex(PerformanceDataColumn column, const QByteArray& blob)
{
    return QString::fromLatin1(PerformanceDataColumns::wrap(column, blob).toHex());
}

void runSql(const QString& file, const QString& sql)
{
    QProcess sqlite;
    sqlite.start("sqlite3", { "-cmd", ".timeout 20000", file, sql });
    if (!sqlite.waitForFinished(120000) || sqlite.exitCode() != 0)
        std::abort();
}

// `count` packed tracks on a fresh drive, analysed and marked compatible
// as the analysis and the compatibility check leave them.
void prepareDrive(const QString& root, int count)
{
    QDir(root).removeRecursively();
    QDir().mkpath(root + "/src");
    QDir().mkpath(root + "/Drives/USB");
    QDir().mkpath(root + "/Library");
    const QString seed = root + "/seed.mp3";
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
        { "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac", "2", "-ar", "44100",
            "-b:a", "320k", "-metadata", "artist=Bench", "-metadata", "album=Corpus", "-y", seed });
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        std::abort();
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString path = root + QString("/src/track%1.mp3").arg(i, 5, 10, QLatin1Char('0'));
        if (!QFile::copy(seed, path))
            std::abort();
        QFile file(path);
        if (!file.open(QIODevice::Append))
            std::abort();
        file.write(QByteArray(16, static_cast<char>(i)));
        files << path;
    }
    ulvoUtils::path::setAdditionalDeviceRoots({ root + "/Drives" });
    {
        auto librarian = std::make_shared<librarian::Librarian>();
        if (!librarian->addDefaultDevice((root + "/Library").toStdString()))
            std::abort();
        ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
        const LibraryPreferences preferences(map.get());
        auto job = QSharedPointer<PackTracksJob>::create(
            librarian, root + "/Drives/USB/Korvel Library", map.get(), preferences);
        job->setFilesToPack(files);
        job->blockingExecute();
        if (job->status() != ThreadWeaver::JobInterface::Status_Success)
            std::abort();
    }
    CueData cues(8);
    cues.setMainCuePositionFromDeck(44100, -1);
    cues.setQuickCuePosition(0, 22050);
    const ulvo::refptr<BeatGrid> grid(new BeatGrid(44100, 44100 * 180, 0, 124, true));
    const TrackDataChunk summary(44100, 44100 * 180, 0.5f, 3);
    std::vector<TriBandRms> points(1024, TriBandRms(40, 80, 120));
    const QByteArray overview
        = OverviewWaveformData::serialize(points.data(), points.size(), TriBandRms(255), 1024, 70);
    const QString library = root + "/Drives/USB/Korvel Library";
    runSql(library + "/p.db",
        QString("UPDATE PerformanceData SET isAnalyzed = 1, trackData = X'%1', beatData = X'%2', quickCues = X'%3', "
                "overviewWaveFormData = X'%4'")
            .arg(hex(PerformanceDataColumn::TrackData, summary.serialize()),
                hex(PerformanceDataColumn::BeatData, grid->serialize()),
                hex(PerformanceDataColumn::QuickCues, cues.serialize()),
                hex(PerformanceDataColumn::OverviewWaveFormData, overview)));
    runSql(library + "/m.db",
        "INSERT OR REPLACE INTO MetaData (id, type, text) SELECT id, 15, '1' FROM Track; "
        "INSERT OR REPLACE INTO MetaDataInteger (id, type, value) SELECT id, 12, 1 FROM Track; "
        "UPDATE Track SET bpmAnalyzed = 124");
}

// One conversion of the prepared drive.
Clock::duration convert(const QString& root, int count)
{
    ulvoUtils::path::setAdditionalDeviceRoots({ root + "/Drives" });
    auto librarian = std::make_shared<librarian::Librarian>();
    if (!librarian->addDefaultDevice((root + "/Library").toStdString()))
        std::abort();
    const std::shared_ptr<librarian::Device> device
        = librarian->findOrCreateDeviceForPath((root + "/Drives/USB").toStdString(), true);
    if (!device)
        std::abort();
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    auto job = QSharedPointer<ZvxConverterJob>::create(map.get(), librarian, device, 0, std::make_shared<QbeDriver>());
    const Clock::time_point start = Clock::now();
    job->blockingExecute();
    const Clock::duration took = Clock::now() - start;
    if (job->status() != ThreadWeaver::JobInterface::Status_Success || job->movedFileCount() != count) {
        std::fprintf(stderr,
            "conversion of %d tracks: status %d, %d moved, %d converted, %d unanalysed, %d incompatible, %s\n", count,
            static_cast<int>(job->status()), job->movedFileCount(), job->convertedTrackCount(),
            job->unanalyzedTrackCount(), job->incompatibleTrackCount(), job->error().constData());
        std::abort();
    }
    return took;
}

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_ZvxConvertSmallAndLarge(benchmark::State& state)
{
    const QTemporaryDir folder;
    const int small = static_cast<int>(state.range(0));
    const int large = static_cast<int>(state.range(1));
    double smallMs = 0;
    double largeMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepareDrive(folder.filePath("small"), small);
        prepareDrive(folder.filePath("large"), large);
        state.ResumeTiming();
        const Clock::duration a = convert(folder.filePath("small"), small);
        const Clock::duration b = convert(folder.filePath("large"), large);
        smallMs += milliseconds(a);
        largeMs += milliseconds(b);
        state.SetIterationTime(std::chrono::duration<double>(a + b).count());
    }
    ulvoUtils::path::setAdditionalDeviceRoots({});
    const double iterations = static_cast<double>(state.iterations());
    state.counters["small_s"] = smallMs / iterations / 1000.0;
    state.counters["large_s"] = largeMs / iterations / 1000.0;
    state.counters["small_per_track_ms"] = smallMs / iterations / small;
    state.counters["large_per_track_ms"] = largeMs / iterations / large;
    state.counters["ratio"] = largeMs / smallMs;
}

} // namespace

BENCHMARK(BM_ZvxConvertSmallAndLarge)->Args({ 200, 2000 })->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
