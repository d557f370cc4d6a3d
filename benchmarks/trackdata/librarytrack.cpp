// The library track data: an analysed track's data made and loaded from its
// library record (what every deck load and waveform view pays), and a hit of
// the track data factory's cache with 1 000 files held.
#include "../require.h"
#include "library/librarytrack/librariantrackdata.h"

#include "library/librarytrack/librariantrackdatafactory.h"

#include "trackdata/loudness/trackdatachunk.h"
#include "trackdata/perfdata/performancedatacolumns.h"
#include "trackdata/readers/fileformats.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "ulvo/filefactory.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "bench_trackdata";
    static char* argv[] = { name, nullptr };
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// Background reads finish and their answers are taken over.
void settle()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

librarian::Bytes column(PerformanceDataColumn kind, const QByteArray& blob)
{
    const QByteArray stored = PerformanceDataColumns::wrap(kind, blob);
    return librarian::Bytes(stored.begin(), stored.end());
}

struct Library {
    QTemporaryDir folder;
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    std::shared_ptr<ulvoFileFormats> fileFormats = std::make_shared<ulvoFileFormats>();

    Library() { librarian->addDefaultDevice(folder.path().toStdString() + "/Library"); }

    QString file(const QString& name)
    {
        const QString path = folder.path() + "/" + name;
        QFile(path).open(QIODevice::WriteOnly);
        return path;
    }
};

// A three-minute track analysed: summary, grid, both waveforms, eight cues
// and eight loops.
std::shared_ptr<librarian::Track> addAnalysedTrack(Library& library, const QString& path)
{
    const double frames = 180.0 * 44100.0;
    librarian::Track track;
    track._path.setValue(path.toStdString());
    track._filename.setValue("analysed.mp3");
    bench::require(library.librarian->addTrack(track), "addTrack");
    const auto record = library.librarian->getOrCreatePerformanceDataByUniversalId(track.getUniversalId());
    record->_isAnalyzed.setValue(true);
    record->_trackData.setValue(column(PerformanceDataColumn::TrackData,
        TrackDataChunk(44100.0, static_cast<unsigned long long>(frames), 0.7f, 4).serialize()));
    record->_beatData.setValue(
        column(PerformanceDataColumn::BeatData, BeatGrid(44100.0, frames, 1000.0, 128.0, true).serialize()));
    std::vector<TriBandRms> overview(1024);
    for (std::size_t i = 0; i < overview.size(); ++i)
        overview[i] = TriBandRms(static_cast<unsigned char>(i * 7));
    record->_overviewWaveFormData.setValue(column(PerformanceDataColumn::OverviewWaveFormData,
        WaveformData<TriBandRms>::serialize(
            overview.data(), overview.size(), TriBandRms(255), qint64(overview.size()), frames / 1024.0)));
    // The analyser's block: six transient windows of 70 frames.
    const double block = 420.0;
    std::vector<WaveformBlockRms> detail(static_cast<std::size_t>(frames / block));
    for (std::size_t i = 0; i < detail.size(); ++i)
        detail[i] = WaveformBlockRms(TriBandRms(static_cast<unsigned char>(i * 13)));
    record->_highResolutionWaveFormData.setValue(column(PerformanceDataColumn::HighResolutionWaveFormData,
        WaveformData<WaveformBlockRms>::serialize(
            detail.data(), detail.size(), WaveformBlockRms(TriBandRms(255)), qint64(detail.size()), block)));
    CueData cues(8);
    LoopData loops(8);
    for (unsigned int i = 0; i < 8; ++i) {
        cues.setQuickCuePosition(i, 44100.0 * (10 + i));
        cues.setQuickCueName(i, "Cue " + std::to_string(i));
        loops.setLoopRegion(i, 44100.0 * (20 + i), 44100.0 * (21 + i), true);
    }
    record->_quickCues.setValue(column(PerformanceDataColumn::QuickCues, cues.serialize()));
    record->_loops.setValue(loops.serialize());
    const auto database = track.getDatabase().lock();
    bench::require(record->save(*database->getDatabaseConnectionPerformanceData()), "save");
    return library.librarian->getTrackByUniversalId(track.getUniversalId());
}

void BM_AnalysedTrackDataMadeAndLoaded(benchmark::State& state)
{
    ensureApplication();
    Library library;
    const QString path = library.file("analysed.mp3");
    const auto track = addAnalysedTrack(library, path);
    std::int64_t made = 0;
    for (auto _ : state) {
        ulvo::refptr<LibrarianTrackData> trackData(new LibrarianTrackData(track, library.librarian, path, nullptr,
            library.fileFormats, { 78.0, 155.0 }, nullptr, LibrarianTrackDataEnums::NoHistory));
        benchmark::DoNotOptimize(trackData->highResWaveform()->entries().size());
        trackData.reset();
        if (++made % 32 == 0) {
            state.PauseTiming();
            settle();
            state.ResumeTiming();
        }
    }
    settle();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnalysedTrackDataMadeAndLoaded)->Unit(benchmark::kMicrosecond);

void BM_FactoryHitWith1000FilesCached(benchmark::State& state)
{
    ensureApplication();
    Library library;
    const ulvo::refptr<LibrarianTrackDataFactory> factory(new LibrarianTrackDataFactory(
        library.librarian, library.fileFormats, 0, { 78.0, 155.0 }, LibrarianTrackDataEnums::NoHistory));
    std::vector<QString> paths;
    std::vector<ulvo::refptr<ITrackData>> held;
    for (int i = 0; i < 1000; ++i) {
        paths.push_back(library.file(QStringLiteral("file%1.mp3").arg(i)));
        held.push_back(factory->getTrackData(paths.back()));
    }
    settle();
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(factory->getTrackData(paths[next]).get());
        next = (next + 1) % paths.size();
    }
    state.counters["cached"] = static_cast<double>(factory->cacheSize());
    state.SetItemsProcessed(state.iterations());
    held.clear();
    settle();
}
BENCHMARK(BM_FactoryHitWith1000FilesCached)->Unit(benchmark::kMicrosecond);

} // namespace
