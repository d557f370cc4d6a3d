// Library track data analysed and stored: three-minute tracks of a library
// on this computer, each analysed by the pool of five OfflineAnalyzer
// processes through its track data, the results written into the library
// by "Saving track data" jobs. Wall-clock time (the analysis runs in other
// processes); the counter tracks_per_minute. The manager's 500 ms dispatch
// tick is part of what is measured. The reference in the same run: the same
// files analysed by the same pool with nothing stored.
#include "../require.h"
#include "trackdata/analysis/analysispreferences.h"

#include "library/analysislink/analysismanager.h"
#include "library/analysislink/analyzerprogram.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarytrack/librariantrackdata.h"

#include "trackdata/readers/fileformats.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/database.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/facade/librarian.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/track.h"

#include "state/statemap.h"
#include "state/translator.h"

#include "ulvo/filefactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

constexpr int kAnalyzers = 5;
constexpr int kTracksPerRound = 20;
constexpr qint64 kLimitMs = 900000;

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "bench_trackdata";
    static char* argv[] = { name, nullptr };
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Three minutes of two tones pulsing at 126 BPM over a click, as mp3.
QString threeMinuteTrack(const QTemporaryDir& folder)
{
    const QString wav = folder.filePath("track.wav");
    const QString mp3 = folder.filePath("track.mp3");
    QProcess::execute("sox",
        { "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "180", "sine", "220", "sine", "330", "tremolo",
            "2.1", "90" });
    QProcess::execute(
        "ffmpeg", { "-hide_banner", "-loglevel", "error", "-y", "-i", wav, "-c:a", "libmp3lame", "-b:a", "192k", mp3 });
    QFile::remove(wav);
    return mp3;
}

long long analysedRows(librarian::Database& database)
{
    const auto connection = database.getDatabaseConnectionPerformanceData();
    std::shared_ptr<librarian::StatementInterface> statement;
    if (!connection
        || connection->prepareStatement("SELECT count(*) FROM PerformanceData WHERE isAnalyzed = 1", statement)
            != librarian::Ok)
        return -1;
    long long count = -1;
    if (statement->executeForNextResult() == librarian::Ok && statement->getResult(0, count) != librarian::Ok)
        count = -1;
    return count;
}

// The pool of analysers, all connected; none (and the benchmark skipped) when
// they cannot start.
std::unique_ptr<AnalysisManager> startAnalysers(benchmark::State& state)
{
    application();
    const QString program = analyzerprogram::find(QStringLiteral("OfflineAnalyzer"));
    if (program.isEmpty()) {
        state.SkipWithError("OfflineAnalyzer not built");
        return nullptr;
    }
    AnalysisManager::Setup setup;
    setup.discardAnalyzerOutput = true;
    setup.analyzerPath = program;
    auto manager = std::make_unique<AnalysisManager>(kAnalyzers, setup);
    QElapsedTimer wait;
    wait.start();
    while (manager->idleAnalyzerCount() < kAnalyzers && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (manager->idleAnalyzerCount() < kAnalyzers) {
        state.SkipWithError("analysers did not start");
        return nullptr;
    }
    return manager;
}

void reportTracksPerMinute(benchmark::State& state, long long tracks, qint64 elapsedMs)
{
    state.counters["tracks_per_minute"]
        = elapsedMs > 0 ? static_cast<double>(tracks) * 60000.0 / static_cast<double>(elapsedMs) : 0.0;
}

void BM_LibraryTracksAnalysedAndStored(benchmark::State& state)
{
    const std::unique_ptr<AnalysisManager> manager = startAnalysers(state);
    if (!manager)
        return;
    QTemporaryDir folder;
    const QString source = threeMinuteTrack(folder);
    auto library = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    library->addDefaultDevice(folder.path().toStdString() + "/Library");
    const auto fileFormats = std::make_shared<ulvoFileFormats>();
    const ulvo::refptr<StateMap> stateMap(new StateMap(new TranslatorFactory, nullptr, true));
    stateMap->captureIdleThreadId();
    const ulvo::refptr<JobController> jobs(new JobController(nullptr, stateMap.get()));
    const ulvo::refptr<LibrarianController> controller(new LibrarianController(library));
    controller->setJobController(jobs);

    int round = 0;
    qint64 elapsedMs = 0;
    long long analysed = 0;
    std::shared_ptr<librarian::Database> database;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ulvo::refptr<LibrarianTrackData>> trackData;
        for (int i = 0; i < kTracksPerRound; ++i) {
            const QString path = folder.filePath(QStringLiteral("Music/%1/%2.mp3").arg(round).arg(i));
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile::copy(source, path);
            auto track = std::make_shared<librarian::Track>();
            track->_path.setValue(path.toStdString());
            track->_filename.setValue(QFileInfo(path).fileName().toStdString());
            bench::require(library->addTrack(*track), "addTrack");
            const auto added = library->getTrackByUniversalId(track->getUniversalId());
            if (!database && added)
                database = added->getDatabase().lock();
            trackData.emplace_back(new LibrarianTrackData(added, library, path, manager.get(), fileFormats,
                { 78.0, 155.0 }, ulvo::weakptr<LibrarianController>(controller), LibrarianTrackDataEnums::NoHistory));
        }
        ++round;
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        for (const auto& one : trackData)
            one->runBeatDetection(AnalysisPreferences());
        const long long target = analysed + kTracksPerRound;
        while (database && analysedRows(*database) < target && timer.elapsed() < kLimitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!database || analysedRows(*database) < target) {
            state.SkipWithError("tracks were not analysed and stored in time");
            return;
        }
        analysed = target;
        elapsedMs += timer.elapsed();
    }
    reportTracksPerMinute(state, analysed, elapsedMs);
}
BENCHMARK(BM_LibraryTracksAnalysedAndStored)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the same number of the same files through the same pool,
// straight from the analysis manager, nothing stored.
void BM_PoolAnalysesWithoutTrackData(benchmark::State& state)
{
    const std::unique_ptr<AnalysisManager> manager = startAnalysers(state);
    if (!manager)
        return;
    QTemporaryDir folder;
    const QString source = threeMinuteTrack(folder);
    QStringList paths;
    for (int i = 0; i < kTracksPerRound; ++i) {
        paths << folder.filePath(QStringLiteral("%1.mp3").arg(i));
        QFile::copy(source, paths.back());
    }
    long long analysed = 0;
    qint64 elapsedMs = 0;
    for (auto _ : state) {
        int ended = 0;
        QObject context;
        QElapsedTimer timer;
        timer.start();
        for (const QString& path : paths) {
            const QPointer<AnalysisJob> job = manager->analyze(path, AnalysisPreferences());
            QObject::connect(job, &AnalysisJob::finished, &context, [&ended](double) { ++ended; });
            QObject::connect(job, &AnalysisJob::error, &context, [&ended] { ++ended; });
        }
        while (ended < kTracksPerRound && timer.elapsed() < kLimitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        elapsedMs += timer.elapsed();
        analysed += ended;
    }
    reportTracksPerMinute(state, analysed, elapsedMs);
}
BENCHMARK(BM_PoolAnalysesWithoutTrackData)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
