#include "zvxcommand.h"

#include "jobrun.h"

#include "export/zvx7000controller.h"
#include "export/zvxconverterjob.h"

#include "jobs/framework/jobcontroller.h"

#include "library/analysis/analysiscontroller.h"
#include "library/analysis/analysisqueue.h"
#include "library/analysislink/analysismanager.h"
#include "library/clientpaths.h"
#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarytrack/librariantrackdatafactory.h"
#include "library/preferences/librarypreferences.h"

#include "librarian/databaseinterruptor.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"

#include "trackdata/readers/fileformats.h"

#include "ulvo/wallclocktimeservice.h"

#include "pendingwork.h"

#include "state/statemap.h"
#include "state/translators/int64arraytranslator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <optional>

#include <unistd.h>

namespace exporttool
{

namespace
{

struct ZvxOptions {
    QString drive;
    bool analyse = false;
    int abortAfter = 0;
    // The legacy database takes at most this many tracks (-1: its own limit).
    int trackLimit = -1;
    bool json = false;
};

// What the conversion job did, taken when its run ends.
struct ZvxOutcome {
    bool ran = false;
    ThreadWeaver::JobInterface::Status status = ThreadWeaver::JobInterface::Status_NoStatus;
    int moved = 0;
    int converted = 0;
    int incompatible = 0;
    int unanalysed = 0;
    int missing = 0;
    int refused = 0;
    int notFitted = 0;
    int repointed = 0;
    int crates = 0;
    int playlists = 0;
    QByteArray error;
};

class ToolConverterJob : public ZvxConverterJob
{
public:
    ToolConverterJob(StateMap* map, std::shared_ptr<librarian::Librarian> librarian,
        std::shared_ptr<librarian::Device> device, int keyDisplayMode, std::shared_ptr<QbeDriver> driver,
        int abortAfter, int trackLimit, std::shared_ptr<ZvxOutcome> outcome)
        : ZvxConverterJob(map, std::move(librarian), std::move(device), keyDisplayMode, std::move(driver))
        , m_abortAfter(abortAfter)
        , m_outcome(std::move(outcome))
    {
        if (trackLimit >= 0)
            setLegacyTrackLimit(trackLimit);
    }

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override
    {
        ZvxConverterJob::run(self, thread);
        ZvxOutcome& out = *m_outcome;
        out.ran = true;
        out.status = status();
        out.moved = movedFileCount();
        out.converted = convertedTrackCount();
        out.incompatible = incompatibleTrackCount();
        out.unanalysed = unanalyzedTrackCount();
        out.missing = missingTrackCount();
        out.refused = refusedTrackCount();
        out.notFitted = notFittedTrackCount();
        out.repointed = repointedTrackCount();
        out.crates = crateCount();
        out.playlists = playlistCount();
        out.error = error();
    }
    void onTrackConverted(int converted) override
    {
        if (m_abortAfter > 0 && converted >= m_abortAfter)
            requestAbort();
    }

private:
    const int m_abortAfter;
    const std::shared_ptr<ZvxOutcome> m_outcome;
};

class ToolZvxController : public Zvx7000Controller
{
public:
    ToolZvxController(StateMap* map, const LibraryPreferences& preferences,
        std::shared_ptr<librarian::Librarian> librarian, ulvo::weakptr<JobController> jobs, int abortAfter,
        int trackLimit, std::shared_ptr<ZvxOutcome> outcome)
        : Zvx7000Controller(nullptr, map, preferences, std::move(librarian), std::move(jobs))
        , m_abortAfter(abortAfter)
        , m_trackLimit(trackLimit)
        , m_outcome(std::move(outcome))
    {
    }

protected:
    ZvxConverterJob* makeConverterJob(const std::shared_ptr<librarian::Device>& device, int keyDisplayMode,
        std::shared_ptr<QbeDriver> driver) override
    {
        return new ToolConverterJob(stateMap().get(), m_librarian.lock(), device, keyDisplayMode, std::move(driver),
            m_abortAfter, m_trackLimit, m_outcome);
    }

private:
    const int m_abortAfter;
    const int m_trackLimit;
    const std::shared_ptr<ZvxOutcome> m_outcome;
};

// The program's analysis under "/Client/Librarian/Analyzer/", with the
// analyser processes: what the controller's analysis request sets going.
class AnalysisStack
{
public:
    AnalysisStack(StateMap* map, JobController* jobs, const LibraryPreferences& preferences,
        std::shared_ptr<librarian::Librarian> librarian)
        : m_librarian(std::move(librarian))
        , m_jobs(jobs)
        , m_clientNode(new RefcountedStateNode(nullptr, "Client", map, false))
        , m_librarianNode(new RefcountedStateNode(m_clientNode.get(), "Librarian", map, true))
        , m_librarianController(new LibrarianController(m_librarian))
    {
        m_librarianController->setJobController(m_jobs);
        AnalysisManager::Setup setup;
        setup.discardAnalyzerOutput = true;
        m_manager = std::make_shared<AnalysisManager>(2, setup);
        m_factory = ulvo::refptr<LibrarianTrackDataFactory>(new LibrarianTrackDataFactory(m_librarian,
            std::make_shared<ulvoFileFormats>(), m_manager, { 58.0, 195.0 }, LibrarianTrackDataEnums::NoHistory));
        m_factory->setLibrarianController(m_librarianController);
        m_controller = ulvo::refptr<AnalysisController>(new AnalysisController(m_librarianNode.get(), map, preferences,
            m_factory, m_librarian, &m_timer, static_cast<int>(AnalysisQueue::kDefaultMaximumInProgress),
            ulvo::weakptr<JobController>(m_jobs), nullptr));
    }

    ~AnalysisStack()
    {
        m_controller.reset();
        waitForSaves();
        AsynchronousLibrarianRunner::stopSavePool();
        m_factory.reset();
        m_manager.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    AnalysisQueue* queue() const { return m_controller->analysisQueue().get(); }
    bool busy() const { return queue()->numberOfTracksToAnalyze() + queue()->numberOfTracksInProgress() > 0; }

    // The analysis results written to the library.
    void waitForSaves()
    {
        tools::PendingWork pending;
        pending.watch(m_jobs);
        pending.watch(m_librarianController);
        static_cast<void>(pending.finish());
    }

private:
    const std::shared_ptr<librarian::Librarian> m_librarian;
    const ulvo::refptr<JobController> m_jobs;
    ulvo::WallClockTimeService m_timer;
    ulvo::refptr<StateNode> m_clientNode;
    ulvo::refptr<StateNode> m_librarianNode;
    ulvo::refptr<LibrarianController> m_librarianController;
    std::shared_ptr<AnalysisManager> m_manager;
    ulvo::refptr<LibrarianTrackDataFactory> m_factory;
    ulvo::refptr<AnalysisController> m_controller;
};

std::optional<ZvxOptions> parse(const QStringList& arguments)
{
    ZvxOptions options;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        bool ok = true;
        if (argument == QLatin1String("--drive") && hasValue)
            options.drive = QDir::cleanPath(QDir(arguments[++i]).absolutePath());
        else if (argument == QLatin1String("--analyse"))
            options.analyse = true;
        else if (argument == QLatin1String("--json"))
            options.json = true;
        else if (argument == QLatin1String("--abort-after") && hasValue)
            options.abortAfter = arguments[++i].toInt(&ok);
        else if (argument == QLatin1String("--track-limit") && hasValue)
            options.trackLimit = arguments[++i].toInt(&ok);
        else
            return std::nullopt;
        if (!ok || options.abortAfter < 0 || (options.trackLimit < 0 && argument == QLatin1String("--track-limit")))
            return std::nullopt;
    }
    if (options.drive.isEmpty())
        return std::nullopt;
    return options;
}

Q_LOGGING_CATEGORY(log_zvxconvert, "ulvo.exporttool.zvxconvert", QtWarningMsg)

// The console lines of the legacy database (its root path glued to the
// workspace's status line), said as sentences in the log: debug lines,
// shown with --verbose.
void logLegacyConsole(const QByteArray& text)
{
    const QLatin1String opened("Legacy Database Open");
    const QLatin1String closed("Legacy Database Close");
    const QLatin1String missing("Error : no workspace");
    const QLatin1String open("Success : workspace created");
    for (const QString& line : QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString rest = line;
        if (rest.endsWith(missing) || rest.endsWith(open)) {
            const bool isOpen = rest.endsWith(open);
            const QString root = rest.left(rest.size() - (isOpen ? open.size() : missing.size()));
            if (!root.isEmpty())
                qCDebug(log_zvxconvert).noquote() << "The controller database at" << root << "is opened.";
            qCDebug(log_zvxconvert).noquote()
                << (isOpen ? "Its workspace is open." : "Its workspace did not open (a missing one is made).");
        } else if (rest == opened || rest == closed) {
            if (rest == closed)
                qCDebug(log_zvxconvert).noquote() << "The controller database is closed.";
        } else {
            qCDebug(log_zvxconvert).noquote() << rest;
        }
    }
}

} // namespace

int zvxConvert(const QStringList& arguments, const std::shared_ptr<librarian::Librarian>& librarian, StateMap* map,
    JobController* controller, const LibraryPreferences& preferences)
{
    const std::optional<ZvxOptions> options = parse(arguments);
    if (!options)
        return 2;
    if (!librarian->getDeviceByPath(options->drive.toStdString())) {
        std::cerr << "no drive library at " << options->drive.toStdString() << '\n';
        return 1;
    }
    // With --analyse the program's analysis takes the queued tracks; without,
    // the queue is a property the tool only reads back.
    std::unique_ptr<AnalysisStack> analysis;
    if (options->analyse)
        analysis = std::make_unique<AnalysisStack>(map, controller, preferences, librarian);
    const ulvo::refptr<Property> queue = map->getProperty(LibraryClientPaths::kAddTrackToAnalysisQueue);
    if (!analysis)
        map->sendStateReplace(queue.get(), Int64ArrayTranslator::createInitialState());
    // What the analysis will be sent (the drive's unanalysed tracks), and
    // how much of it has ended.
    int queued = 0;
    if (analysis)
        if (const auto tracks
            = librarian->getDeviceByPath(options->drive.toStdString())
                  ->getAllUnanalyzedTracks(librarian::NormalDatabase, librarian::DatabaseInterruptor()))
            queued = static_cast<int>(tracks->size());
    int ended = 0;
    if (analysis)
        for (auto signal : { &AnalysisQueue::trackAnalysisFinished, &AnalysisQueue::trackAnalysisFailed,
                 &AnalysisQueue::trackAnalysisSkipped, &AnalysisQueue::trackAnalysisStopped })
            QObject::connect(analysis->queue(), signal, controller, [&ended](QString) { ++ended; });

    auto outcome = std::make_shared<ZvxOutcome>();
    ulvo::refptr<ToolZvxController> zvx(new ToolZvxController(map, preferences, librarian,
        ulvo::weakptr<JobController>(controller), options->abortAfter, options->trackLimit, outcome));
    zvx->allowStartOfWorker(true);

    QJsonArray messages;
    QJsonArray progress;
    int unanalysedFound = 0;
    QObject::connect(controller, &JobController::jobProgress,
        [&progress](ThreadWeaver::JobPointer, float fraction) { progress.append(static_cast<double>(fraction)); });
    QObject::connect(controller, &JobController::jobProgressMessage,
        [&messages](ThreadWeaver::JobPointer, const QString& message) { messages.append(message); });
    bool conversionStarted = false;
    QObject::connect(zvx.get(), &Zvx7000Controller::isUpdatingZvxDatabaseChanged, [&](bool updating) {
        conversionStarted = conversionStarted || updating;
        if (!updating)
            QCoreApplication::quit();
    });
    QObject::connect(zvx.get(), &Zvx7000Controller::unanalyzedZvxTracks, [&](const QString& drive, int count) {
        unanalysedFound = count;
        // The dialog's "Continue".
        zvx->convertDevice(drive);
    });
    // A drive check that starts no conversion ends the run too; tracks sent
    // to analysis are analysed first and then counted again, which leads
    // into the conversion when none is left unanalysed.
    bool analysed = false;
    QTimer idle;
    QObject::connect(&idle, &QTimer::timeout, [&] {
        if (zvx->isJobGettingListOfTracksToAnalyzeFromDevice(options->drive) || zvx->isWorkerUpdatingZvxDatabase())
            return;
        if (analysis && queued > 0 && !analysed) {
            if (ended < queued || analysis->busy())
                return;
            analysed = true;
            idle.stop();
            analysis->waitForSaves();
            zvx->checkIfDriveHaveUnalyzedTracks(options->drive);
            idle.start(50);
            return;
        }
        QCoreApplication::quit();
    });
    idle.start(50);
    // The legacy database writes console lines of its own: they go to a
    // file and then to the log, so that the standard output holds only the
    // outcome and the standard error no bare status line.
    std::cout.flush();
    std::fflush(stdout);
    std::FILE* const console = std::tmpfile();
    const int savedOutput = console ? ::dup(STDOUT_FILENO) : -1;
    if (savedOutput >= 0)
        ::dup2(::fileno(console), STDOUT_FILENO);
    if (options->analyse)
        zvx->enqueueUnanalyzedFilesJob(options->drive);
    else
        zvx->checkIfDriveHaveUnalyzedTracks(options->drive);
    QCoreApplication::exec();
    idle.stop();
    std::fflush(stdout);
    if (savedOutput >= 0) {
        ::dup2(savedOutput, STDOUT_FILENO);
        ::close(savedOutput);
    }
    if (console) {
        QFile lines;
        std::rewind(console);
        if (lines.open(console, QIODevice::ReadOnly))
            logLegacyConsole(lines.read(1 << 20));
        lines.close();
        std::fclose(console);
    }

    const char* status = outcome->ran ? statusName(outcome->status) : "NotStarted";
    const QJsonObject error = QJsonDocument::fromJson(outcome->error).object();
    QJsonObject result { { "status", QString::fromLatin1(status) }, { "moved", outcome->moved },
        { "converted", outcome->converted }, { "incompatible", outcome->incompatible },
        { "unanalysed", outcome->unanalysed }, { "missing", outcome->missing }, { "refused", outcome->refused },
        { "notFitted", outcome->notFitted }, { "repointed", outcome->repointed }, { "crates", outcome->crates },
        { "playlists", outcome->playlists }, { "unanalysedFound", unanalysedFound }, { "queued", queued },
        { "error", error.isEmpty() ? QJsonValue() : QJsonValue(error) }, { "messages", messages },
        { "progress", progress } };
    if (options->json) {
        std::cout << QJsonDocument(result).toJson(QJsonDocument::Compact).toStdString() << '\n';
    } else {
        for (const char* key : { "status", "moved", "converted", "incompatible", "unanalysed", "missing", "refused",
                 "notFitted", "repointed", "crates", "playlists", "unanalysedFound", "queued" })
            std::cout << key << ": " << result.value(QLatin1String(key)).toVariant().toString().toStdString() << '\n';
        if (!error.isEmpty())
            std::cout << "error: " << QJsonDocument(error).toJson(QJsonDocument::Compact).toStdString() << '\n';
        for (const QJsonValue& message : messages)
            std::cout << "message: " << message.toString().toStdString() << '\n';
    }
    std::cout.flush();
    return outcome->ran && outcome->status == ThreadWeaver::JobInterface::Status_Success ? 0 : 1;
}

} // namespace exporttool
