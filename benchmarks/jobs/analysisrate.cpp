// Tracks analysed per minute by the analysis queue (at most 5 in progress)
// over a real library, with 1, 2 and 8 analyser processes: the whole road of
// a request (availability check, track data, analyser, track record saved). The
// single-process run is the reference: N processes should reach about N times
// its rate, up to the 5 tracks the queue runs at a time. The manager hands
// jobs out on a 500 ms tick, which long tracks keep small beside the work.

#include "../require.h"
#include "benchapplication.h"

#include "library/analysis/analysisqueue.h"
#include "library/analysislink/analysismanager.h"
#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/librarytrack/librariantrackdatafactory.h"

#include "trackdata/readers/fileformats.h"

#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include "ulvo/filefactory.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

namespace
{

constexpr int kTracks = 16;
constexpr double kTrackSeconds = 60.0;

// Runs this thread's event loop (without spinning) until `done` holds.
void waitUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    tick.start(10);
    if (!done())
        loop.exec();
}

// The click tracks, written once.
class ClickTracks
{
public:
    static const ClickTracks& get()
    {
        static const ClickTracks tracks;
        return tracks;
    }
    QString file(int i) const { return m_folder.filePath(QStringLiteral("click%1.wav").arg(i)); }

private:
    ClickTracks()
    {
        for (int i = 0; i < kTracks; ++i) {
            QProcess sox;
            // A slightly different tempo each, so no two files are alike.
            const double beat = 60.0 / (110.0 + i);
            sox.start(QStringLiteral("/usr/bin/sox"),
                { "-n", "-r", "44100", "-c", "1", "-b", "16", file(i), "synth", "0.01", "sine", "1000", "pad", "0",
                    QString::number(beat - 0.01), "repeat", QString::number(static_cast<int>(kTrackSeconds / beat)) });
            sox.waitForFinished(120000);
        }
    }
    QTemporaryDir m_folder;
};

void BM_QueueAnalysisRate(benchmark::State& state)
{
    ensureBenchApplication();
    AnalysisQueue::registerMetaTypes();
    const ClickTracks& tracks = ClickTracks::get();
    const int processes = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QTemporaryDir library;
        auto librarian = std::make_shared<librarian::Librarian>(
            [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
            std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
        librarian->addDefaultDevice(library.path().toStdString());
        QVector<int64_t> ids;
        for (int i = 0; i < kTracks; ++i) {
            librarian::Track track;
            track._path.setValue(tracks.file(i).toStdString());
            track._filename.setValue(QFileInfo(tracks.file(i)).fileName().toStdString());
            bench::require(librarian->addTrack(track), "addTrack");
            ids.append(track.getUniversalId());
        }
        AnalysisManager::Setup setup;
        setup.discardAnalyzerOutput = true;
        auto manager = std::make_shared<AnalysisManager>(processes, setup);
        waitUntil([&] { return manager->idleAnalyzerCount() >= processes; });
        const ulvo::refptr<LibrarianTrackDataFactory> factory(new LibrarianTrackDataFactory(librarian,
            std::make_shared<ulvoFileFormats>(), manager, { 58.0, 195.0 }, LibrarianTrackDataEnums::NoHistory));
        const ulvo::refptr<AnalysisQueue> queue(
            new AnalysisQueue(AnalysisQueue::kDefaultMaximumInProgress, librarian, factory));
        QThread thread;
        queue->moveToThread(&thread);
        thread.start(QThread::LowPriority);
        std::atomic<bool> finished { false };
        int done = 0;
        QObject::connect(queue.get(), &AnalysisQueue::trackAnalysisFinished, manager.get(), [&](QString) { ++done; });
        QObject::connect(queue.get(), &AnalysisQueue::analysisFinished, manager.get(), [&] { finished = true; });

        QElapsedTimer clock;
        clock.start();
        emit queue->addTracks(ids, AnalysisQueue::Analyze);
        waitUntil([&] { return finished.load(); });
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["tracks_per_minute"] = done / seconds * 60.0;
        state.counters["analysed"] = done;

        thread.quit();
        thread.wait();
        AsynchronousLibrarianRunner::clearSavePool();
        AsynchronousLibrarianRunner::getSavePool()->waitForDone();
    }
    state.counters["processes"] = processes;
}
BENCHMARK(BM_QueueAnalysisRate)->Arg(1)->Arg(2)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
