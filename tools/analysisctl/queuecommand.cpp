// analysisctl queue --library DIR --device-roots DIR (--ids I,... | --unanalyzed)
//                   [--reanalyze I,...] [--range TEXT] [--stop-after MS] [--processes N]
//                   [--retry-failed] [--json]
//     runs the library's analysis controller, queue, jobs and track data over
//     the library in DIR on a state tree without interface: the ids (or every
//     unanalysed track) are analysed, those of --reanalyze analysed again, in
//     the BPM range TEXT ("78-155"); --stop-after stops the analysis MS
//     milliseconds after the first track started. Tracks whose analysis
//     failed for a reason in their file (not audio, too short, cut off) are
//     marked and passed over while the file stays as it is, unless
//     --retry-failed is given (--reanalyze always analyses).
//     Standard error follows the run: a progress line when the first track
//     starts, after each track and every 5 s ("3/12 done (27%), 1 failed,
//     14.2 tracks a minute, now click4.wav and 2 more"), and a line for each
//     failed or passed-over file. Standard output gets the outcome
//     ("11 analysed, 1 failed (1 not analysable), 2 passed over"); with
//     --json instead the properties under "/Client/Librarian/Analyzer/" as
//     one JSON object a line whenever a track starts or ends, then the
//     summary {"summary": {"analyzed", "failed", "maxInProgress"}}. Exits 0
//     once the analysis has finished and every result is saved.
#include "queuecommand.h"

#include "intargument.h"
#include "librarianoptions.h"
#include "progressreport.h"
#include "standardoutput.h"

#include "library/analysis/analysiscontroller.h"
#include "library/analysis/analysisqueue.h"
#include "library/analysislink/analysismanager.h"
#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarytrack/librariantrackdatafactory.h"
#include "library/preferences/librarypreferences.h"

#include "jobs/framework/jobcontroller.h"

#include "ulvo/wallclocktimeservice.h"

#include "trackdata/readers/fileformats.h"

#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/int64arraytranslator.h"
#include "state/translators/stringlisttranslator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>

namespace
{

constexpr int kUsage = 1;
constexpr int kFailed = 2;
constexpr const char* kNode = "/Client/Librarian/Analyzer/";
// A progress line at least this often while tracks are in analysis.
constexpr int kProgressIntervalMs = 5000;

struct QueueOptions {
    tools::LibrarianOptions library;
    QVector<int64_t> ids;
    bool unanalyzed = false;
    QVector<qint64> reanalyze;
    QString range;
    int stopAfterMs = -1;
    int processes = 5;
    bool retryFailed = false;
    bool json = false;
};

bool idList(const QStringList& args, int& i, QVector<qint64>& out)
{
    if (i + 1 >= args.size())
        return false;
    for (const QString& part : args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        out.append(part.toLongLong(&ok));
        if (!ok)
            return false;
    }
    return true;
}

bool parse(const QStringList& args, QueueOptions& options)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if ((arg == "--library" || arg == "--device-roots" || arg == "--range") && i + 1 < args.size()) {
            QString& target = arg == "--library" ? options.library.library
                : arg == "--device-roots"        ? options.library.roots
                                                 : options.range;
            target = args[++i];
        } else if (arg == "--ids") {
            QVector<qint64> ids;
            if (!idList(args, i, ids))
                return false;
            options.ids = QVector<int64_t>(ids.begin(), ids.end());
        } else if (arg == "--reanalyze") {
            if (!idList(args, i, options.reanalyze))
                return false;
        } else if (arg == "--unanalyzed") {
            options.unanalyzed = true;
        } else if (arg == "--retry-failed") {
            options.retryFailed = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--stop-after") {
            if (!tools::intArgument(args, i, options.stopAfterMs) || options.stopAfterMs < 0)
                return false;
        } else if (arg == "--processes") {
            if (!tools::intArgument(args, i, options.processes) || options.processes < 1)
                return false;
        } else {
            return false;
        }
    }
    const bool oneSource = options.unanalyzed != !options.ids.isEmpty();
    return !options.library.library.isEmpty() && !options.library.roots.isEmpty()
        && (oneSource || !options.reanalyze.isEmpty());
}

template <class T> T* translatorOf(StateMap& map, const std::string& path, ulvo::refptr<Translator>& holder)
{
    holder = map.getProperty(path)->translator();
    return qobject_cast<T*>(holder.get());
}

// The analysis properties as one JSON object.
QJsonObject snapshot(StateMap& map)
{
    static const char* const names[] = { "AnalysisRangeMinTempo", "AnalysisRangeMaxTempo", "AnalyzedTrackName",
        "OverallAnalysisProgress", "AnalysisIsRunning", "TracksToAnalyze", "AnalyzedTracksCount", "TracksInProgress" };
    QJsonObject object;
    for (const char* name : names) {
        const ulvo::refptr<Translator> translator = map.getProperty(std::string(kNode) + name)->translator();
        object.insert(QString::fromLatin1(name), translator ? translator->string() : QString());
    }
    return object;
}

void printLine(const QJsonObject& object)
{
    tools::writeStandardOutput(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
    std::fflush(stdout);
}

void printStatus(const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
}

// Everything the run needs, made in order and taken apart in reverse.
class QueueRun
{
public:
    QueueRun(const QueueOptions& options, std::shared_ptr<librarian::Librarian> librarian)
        : m_options(options)
        , m_librarian(std::move(librarian))
    {
        m_map->captureIdleThreadId();
        m_librarianController->setJobController(m_jobs);
        AnalysisManager::Setup setup;
        setup.discardAnalyzerOutput = true;
        m_manager = std::make_shared<AnalysisManager>(options.processes, setup);
        m_factory = ulvo::refptr<LibrarianTrackDataFactory>(new LibrarianTrackDataFactory(m_librarian,
            std::make_shared<ulvoFileFormats>(), m_manager, { 58.0, 195.0 }, LibrarianTrackDataEnums::NoHistory));
        m_factory->setLibrarianController(m_librarianController);
        m_controller = ulvo::refptr<AnalysisController>(new AnalysisController(m_librarianNode.get(), m_map.get(),
            m_preferences, m_factory, m_librarian, &m_timer, static_cast<int>(AnalysisQueue::kDefaultMaximumInProgress),
            ulvo::weakptr<JobController>(m_jobs), nullptr));
        follow();
    }

    ~QueueRun()
    {
        m_controller.reset();
        // The results' saves run to their end before the library goes.
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, [this, &loop] {
            if (jobsDone())
                loop.quit();
        });
        tick.start(20);
        if (!jobsDone())
            loop.exec();
        AsynchronousLibrarianRunner::stopSavePool();
        m_factory.reset();
        m_manager.reset();
        // The reads still running on the shared pool use the program's
        // static objects: joined before those go at exit.
        QThreadPool::globalInstance()->waitForDone();
    }

    int run()
    {
        if (m_options.retryFailed)
            emit m_controller->analysisQueue()->setRetryFailedTracks(true);
        ulvo::refptr<Translator> holder;
        if (!m_options.range.isEmpty()) {
            holder = m_preferences.property(LibraryPreference::BpmRange)->translator();
            if (auto* range = qobject_cast<StringListTranslator*>(holder.get()))
                range->setQStringListWithIndex({ m_options.range }, 0, 0);
        }
        if (!m_options.ids.isEmpty()) {
            if (auto* add
                = translatorOf<Int64ArrayTranslator>(*m_map, std::string(kNode) + "AddTrackToAnalysisQueue", holder))
                add->setArray(m_options.ids);
        }
        if (!m_options.reanalyze.isEmpty())
            m_controller->reAnalyzeTracks(m_options.reanalyze);
        if (m_options.unanalyzed) {
            if (auto* trigger
                = translatorOf<ActionTriggerTranslator>(*m_map, std::string(kNode) + "AnalyzeUnanalyzed", holder))
                trigger->toggle(true);
        } else {
            finishIfIdleAfterRequests();
        }
        QCoreApplication::exec();
        m_heartbeat.stop();
        if (!m_options.json) {
            tools::writeStandardOutput(m_report.outcome(m_analyzed).toUtf8() + '\n');
            return 0;
        }
        printLine(snapshot(*m_map));
        printLine(QJsonObject { { "summary",
            QJsonObject { { "analyzed", m_analyzed }, { "failed", m_failed },
                { "maxInProgress", static_cast<int>(m_maxInProgress.load()) } } } });
        return 0;
    }

private:
    void follow()
    {
        AnalysisQueue* queue = m_controller->analysisQueue().get();
        // Counted on the queue thread, as the tracks enter.
        QObject::connect(
            queue, &AnalysisQueue::trackAnalysisStarted, queue,
            [this, queue](QString) {
                const std::size_t running = queue->numberOfTracksInProgress();
                std::size_t seen = m_maxInProgress.load();
                while (running > seen && !m_maxInProgress.compare_exchange_weak(seen, running)) { }
            },
            Qt::DirectConnection);
        // Queued to this thread after the controller's own reactions.
        AnalysisController* controller = m_controller.get();
        QObject::connect(queue, &AnalysisQueue::trackAnalysisStarted, controller, [this](QString) {
            const bool first = !m_started;
            m_started = true;
            m_report.trackStarted();
            if (m_options.json)
                printLine(snapshot(*m_map));
            if (first)
                printProgress();
            scheduleStop();
        });
        QObject::connect(queue, &AnalysisQueue::trackAnalysisFailedForGood, controller,
            [this](const QString& track) { m_failedForGood.insert(track); });
        QObject::connect(queue, &AnalysisQueue::trackAnalysisFailed, controller, [this](const QString& track) {
            ++m_failed;
            const bool forGood = m_failedForGood.remove(track);
            m_report.trackFailed(forGood);
            printStatus(forGood ? QStringLiteral("not analysable: %1 (passed over until the file changes)").arg(track)
                                : QStringLiteral("failed: %1").arg(track));
        });
        QObject::connect(queue, &AnalysisQueue::trackAnalysisSkipped, controller, [this](const QString& track) {
            m_report.trackSkipped();
            printStatus(
                QStringLiteral("passed over: %1 (its analysis failed before and the file has not changed)").arg(track));
        });
        QObject::connect(queue, &AnalysisQueue::trackAnalysisFinished, controller, [this](QString) {
            ++m_analyzed;
            if (m_options.json)
                printLine(snapshot(*m_map));
            printProgress();
        });
        QObject::connect(queue, &AnalysisQueue::trackAnalysisStopped, controller, [this](QString) {
            if (m_options.json)
                printLine(snapshot(*m_map));
            printProgress();
        });
        QObject::connect(
            queue, &AnalysisQueue::analysisProgress, controller, [this](double fraction) { m_fraction = fraction; });
        // While tracks are in analysis, a line now and then.
        m_heartbeat.setInterval(kProgressIntervalMs / 5);
        QObject::connect(&m_heartbeat, &QTimer::timeout, controller, [this]() {
            if (!m_controller->tracksInAnalysis().isEmpty() && m_sinceProgress.isValid()
                && m_sinceProgress.hasExpired(kProgressIntervalMs))
                printProgress();
        });
        m_heartbeat.start();
        QObject::connect(queue, &AnalysisQueue::analysisFinished, controller, [this]() { finish(); });
        // A search that finds nothing queues nothing: the run is over when its job is.
        QObject::connect(m_jobs.get(), &JobController::jobDone, controller,
            [this](ThreadWeaver::JobPointer) { finishIfIdleAfterRequests(); });
    }

    // Once the queue has handled what was asked so far: done when it is idle.
    void finishIfIdleAfterRequests()
    {
        AnalysisQueue* queue = m_controller->analysisQueue().get();
        AnalysisController* controller = m_controller.get();
        QMetaObject::invokeMethod(
            queue,
            [this, queue, controller]() {
                if (queue->numberOfTracksToAnalyze() == 0 && queue->numberOfTracksInProgress() == 0)
                    QMetaObject::invokeMethod(
                        controller, [this]() { finish(); }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }

    // The stop counts from the first track that started.
    void scheduleStop()
    {
        if (m_options.stopAfterMs < 0 || m_stopScheduled)
            return;
        m_stopScheduled = true;
        QTimer::singleShot(m_options.stopAfterMs, m_controller.get(), [this]() {
            ulvo::refptr<Translator> stop;
            if (auto* trigger
                = translatorOf<ActionTriggerTranslator>(*m_map, std::string(kNode) + "StopAnalysis", stop))
                trigger->toggle(true);
        });
    }

    void printProgress()
    {
        AnalysisQueue* queue = m_controller->analysisQueue().get();
        ProgressReport::Figures figures;
        figures.done = static_cast<int>(queue->numberOfAnalyzedTracks());
        figures.total = static_cast<int>(queue->totalNumberOfTracksToAnalyze());
        figures.fraction = m_fraction;
        figures.running = m_controller->tracksInAnalysis();
        printStatus(m_report.line(figures));
        m_sinceProgress.start();
    }

    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        QCoreApplication::quit();
    }

    bool jobsDone()
    {
        ulvo::refptr<Translator> holder;
        const auto* all = translatorOf<StringListTranslator>(*m_map, "/Jobs/AllJobs", holder);
        return !all || all->getQStringList().isEmpty();
    }

    const QueueOptions m_options;
    const std::shared_ptr<librarian::Librarian> m_librarian;
    ulvo::refptr<StateMap> m_map { new StateMap(new TranslatorFactory, nullptr, true) };
    // The analysis preferences at their initial states.
    LibraryPreferences m_preferences { m_map.get() };
    ulvo::WallClockTimeService m_timer;
    // The librarian controller's node, "/Client/Librarian".
    ulvo::refptr<StateNode> m_clientNode { new RefcountedStateNode(nullptr, "Client", m_map.get(), false) };
    ulvo::refptr<StateNode> m_librarianNode { new RefcountedStateNode(
        m_clientNode.get(), "Librarian", m_map.get(), true) };
    ulvo::refptr<JobController> m_jobs { new JobController(nullptr, m_map.get()) };
    ulvo::refptr<LibrarianController> m_librarianController { new LibrarianController(m_librarian) };
    std::shared_ptr<AnalysisManager> m_manager;
    ulvo::refptr<LibrarianTrackDataFactory> m_factory;
    ulvo::refptr<AnalysisController> m_controller;
    int m_analyzed = 0;
    int m_failed = 0;
    ProgressReport m_report;
    // Tracks reported failed for good whose failure is still to come.
    QSet<QString> m_failedForGood;
    std::optional<double> m_fraction;
    QTimer m_heartbeat;
    QElapsedTimer m_sinceProgress;
    bool m_started = false;
    std::atomic<std::size_t> m_maxInProgress { 0 };
    bool m_finished = false;
    bool m_stopScheduled = false;
};

} // namespace

int runQueueCommand(const QStringList& args)
{
    QueueOptions options;
    if (!parse(args, options)) {
        std::fputs("usage: analysisctl queue --library DIR --device-roots DIR (--ids I,... | --unanalyzed)\n"
                   "                         [--reanalyze I,...] [--range TEXT] [--stop-after MS] [--processes N]\n"
                   "                         [--retry-failed] [--json]\n",
            stderr);
        return kUsage;
    }
    const std::shared_ptr<librarian::Librarian> librarian = tools::openLibrarian(options.library);
    if (!librarian)
        return kFailed;
    QueueRun run(options, librarian);
    return run.run();
}
