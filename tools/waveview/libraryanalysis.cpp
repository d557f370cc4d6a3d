#include "libraryanalysis.h"

#include "analysedtrackdata.h"

#include "library/analysislink/analysismanager.h"
#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarytrack/librariantrackdata.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringlisttranslator.h"

#include "trackdata/analysis/analysispreferences.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/readers/fileformats.h"

#include "ulvo/filefactory.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTimer>

#include <filesystem>
#include <functional>

namespace
{

// The common long limit of every wait on the analysers and the library.
constexpr int kLimitMs = 120000;
const std::pair<double, double> kTempoRange { AnalysisPreferences::kAnalysisRangeDefaultMinTempo,
    AnalysisPreferences::kAnalysisRangeDefaultMaxTempo };

// Runs the event loop until `done` holds (asked at least every 5 ms); false
// at the limit.
bool pumpUntil(const std::function<bool()>& done, int limitMs = kLimitMs)
{
    QTimer tick;
    tick.start(5);
    const QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace

// The state tree the library's save jobs report on, with the job controller.
struct LibraryAnalysis::SaveJobs {
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<JobController> jobs;
    DevicesController devices;

    SaveJobs()
    {
        map->captureIdleThreadId();
        jobs = ulvo::refptr<JobController>(new JobController(nullptr, map.get()));
    }
    bool allDone() const
    {
        const ulvo::refptr<Property> all = map->getProperty("/Jobs/AllJobs");
        const ulvo::refptr<Translator> translator = all ? all->translator() : ulvo::refptr<Translator>();
        const auto* list = qobject_cast<StringListTranslator*>(translator.get());
        return !list || list->getQStringList().isEmpty();
    }
};

LibraryAnalysis::LibraryAnalysis()
    : m_jobs(std::make_unique<SaveJobs>())
{
}

LibraryAnalysis::~LibraryAnalysis()
{
    m_trackData = nullptr;
    (void)pumpUntil([this] { return m_jobs->allDone(); });
    m_controller = nullptr;
    m_librarian.reset();
}

bool LibraryAnalysis::open()
{
    m_controller = nullptr;
    m_librarian = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    if (!m_librarian->addDefaultDevice(m_folder.filePath(QStringLiteral("Library")).toStdString())) {
        m_error = QStringLiteral("the library could not be opened in %1").arg(m_folder.path());
        return false;
    }
    m_controller = ulvo::refptr<LibrarianController>(new LibrarianController(m_librarian));
    m_controller->setJobController(m_jobs->jobs);
    m_controller->setDevicesController(&m_jobs->devices);
    return true;
}

bool LibraryAnalysis::analyse(const QString& path)
{
    m_trackData = nullptr;
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder for the library");
        return false;
    }
    if (!QFileInfo(path).isFile()) {
        m_error = QStringLiteral("no such file");
        return false;
    }
    m_path = QFileInfo(path).absoluteFilePath();
    if (!open())
        return false;
    librarian::Track added;
    added._path.setValue(m_path.toStdString());
    added._filename.setValue(QFileInfo(m_path).fileName().toStdString());
    if (m_librarian->addTrack(added) != librarian::Ok) {
        m_error = QStringLiteral("the track could not be added to the library");
        return false;
    }
    const long long id = added.getUniversalId();
    const auto formats = std::make_shared<ulvoFileFormats>();
    {
        AnalysisManager::Setup setup;
        setup.discardAnalyzerOutput = true;
        AnalysisManager manager(1, setup);
        if (!pumpUntil([&] { return manager.idleAnalyzerCount() == 1; })) {
            m_error = QStringLiteral("the analyser did not start");
            return false;
        }
        const ulvo::refptr<LibrarianTrackData> analysed(
            new LibrarianTrackData(m_librarian->getTrackByUniversalId(id), m_librarian, m_path, &manager, formats,
                kTempoRange, ulvo::weakptr<LibrarianController>(m_controller), LibrarianTrackDataEnums::NoHistory));
        bool ended = false;
        QString failure;
        QObject::connect(analysed.get(), &ITrackData::detectionFinished, [&](double) { ended = true; });
        QObject::connect(analysed.get(), &ITrackData::detectionStopped, [&] {
            ended = true;
            failure = QStringLiteral("the analysis stopped");
        });
        QObject::connect(analysed.get(), &ITrackData::detectionError, [&] {
            ended = true;
            failure = QStringLiteral("the analyser could not analyse the file");
        });
        if (!analysed->runBeatDetection(AnalysisPreferences())) {
            m_error = QStringLiteral("the analysis did not start");
            return false;
        }
        if (!pumpUntil([&] { return ended; })) {
            analysed->abortBeatDetectionIfRunning();
            m_error = QStringLiteral("the analysis did not finish within %1 s").arg(kLimitMs / 1000);
            return false;
        }
        if (!failure.isEmpty()) {
            m_error = failure;
            return false;
        }
        // The results reach the library files through the save jobs.
        if (!pumpUntil([&] { return analysed->pendingLibrarianResponses() == 0 && m_jobs->allDone(); })) {
            m_error = QStringLiteral("the analysis was not saved within %1 s").arg(kLimitMs / 1000);
            return false;
        }
    }
    // What a deck loading the track finds in the library's files.
    if (!open())
        return false;
    // The ids are handed out anew by each library object: found by its path.
    const std::shared_ptr<librarian::Track> stored
        = m_librarian->findTrackByPath(std::filesystem::path(m_path.toStdString()));
    if (!stored) {
        m_error = QStringLiteral("the library lost the track");
        return false;
    }
    const ulvo::refptr<LibrarianTrackData> readBack(new LibrarianTrackData(stored, m_librarian, m_path, nullptr,
        formats, kTempoRange, ulvo::weakptr<LibrarianController>(m_controller), LibrarianTrackDataEnums::NoHistory));
    // A track without a beat (a sweep, speech, ambience) is analysed with its
    // waveforms and no grid: its overview is drawn all the same.
    if (!readBack->isAnalyzed() || readBack->overviewWaveform()->entries().empty()) {
        m_error = QStringLiteral("the library holds no analysis of the track");
        return false;
    }
    m_trackData = readBack;
    return true;
}

ulvo::refptr<ITrackData> LibraryAnalysis::withOverviewEntries(std::size_t entries) const
{
    if (!m_trackData)
        return {};
    const ulvo::refptr<OverviewWaveformData> overview = m_trackData->overviewWaveform();
    if (overview->entries().size() <= entries)
        return m_trackData;
    const ulvo::refptr<FileTrackData> copy(new AnalysedFileTrackData(m_path, std::make_shared<ulvoFileFormats>()));
    if (!copy->overviewWaveform()->appendFromByteArray(OverviewWaveformData::serialize(overview->entries().data(),
            entries, overview->maximum(), static_cast<qint64>(entries), overview->blockLength()))
        || !copy->highResWaveform()->appendFromByteArray(m_trackData->highResWaveform()->serialize()))
        return {};
    copy->setBeatGrid(m_trackData->beatGrid(), false);
    return copy;
}

double LibraryAnalysis::bpm() const
{
    const ulvo::refptr<BeatGrid> grid = m_trackData ? m_trackData->beatGrid() : ulvo::refptr<BeatGrid>();
    return grid && grid->isValid() ? grid->getMeanTempoInBpm() : 0.0;
}
