#include "decklibrary.h"

#include "jobs/framework/jobcontroller.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarytrack/librariantrackdatafactory.h"
#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"
#include "state/statemap.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/beatgrid/beatgridformaterror.h"
#include "trackdata/perfdata/performancedatacolumns.h"
#include "trackdata/readers/fileformats.h"
#include "ulvo/filefactory.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include <chrono>
#include <string>
#include <utility>

namespace enginetool
{

namespace
{

// Grid blobs hold a few anchors; a stored one near this size is none.
constexpr std::size_t kMaxGridBlobBytes = 64 * 1024 * 1024;
// The common long limit of the wait for the saves.
constexpr std::chrono::seconds kSaveLimit { 30 };
// The tempo range the library tools give their track data.
constexpr std::pair<double, double> kTempoRange { 78.0, 155.0 };

std::shared_ptr<librarian::Librarian> openLibrarian(const QString& folder)
{
    auto library = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    return library->addDefaultDevice(folder.toStdString()) ? library : nullptr;
}

QJsonObject failure(const QString& why)
{
    return QJsonObject { { "error", why } };
}

} // namespace

DeckLibrary::DeckLibrary(const QString& folder, std::shared_ptr<ulvoFileFormats> formats)
    : m_folder(QDir(folder).absolutePath())
{
    // A mistyped folder must not become a new, empty library.
    if (!QFileInfo::exists(m_folder + "/" + QString::fromStdString(librarian::Database::kDatabaseNameMetaData))) {
        m_error = QStringLiteral("no library in %1").arg(m_folder);
        return;
    }
    m_librarian = openLibrarian(m_folder);
    if (!m_librarian) {
        m_error = QStringLiteral("cannot open the library in %1").arg(m_folder);
        return;
    }
    // The saves run as jobs, as in the program; their list lives apart
    // from the engine's state.
    m_jobMap = ulvo::refptr<StateMap>(new StateMap(new TranslatorFactory, nullptr, true));
    m_jobMap->captureIdleThreadId();
    m_jobs = ulvo::refptr<JobController>(new JobController(nullptr, m_jobMap.get()));
    m_controller = ulvo::refptr<LibrarianController>(new LibrarianController(m_librarian));
    m_controller->setJobController(m_jobs);
    m_factory = ulvo::refptr<LibrarianTrackDataFactory>(new LibrarianTrackDataFactory(
        m_librarian, std::move(formats), 0, kTempoRange, LibrarianTrackDataEnums::NoHistory));
    m_factory->setLibrarianController(m_controller);
}

DeckLibrary::~DeckLibrary()
{
    if (m_jobs)
        (void)storeLoadedTracks();
}

ulvo::refptr<ITrackDataFactory> DeckLibrary::trackData() const
{
    return ulvo::refptr<ITrackDataFactory>(m_factory.get());
}

bool DeckLibrary::storeLoadedTracks()
{
    if (!m_factory)
        return false;
    const bool stored = m_factory->saveCacheEntries();
    const auto deadline = std::chrono::steady_clock::now() + kSaveLimit;
    while (m_jobs->hasJobs()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        (void)QThreadPool::globalInstance()->waitForDone(1);
    }
    return stored;
}

QJsonObject DeckLibrary::storedGrid(const QString& path) const
{
    const std::shared_ptr<librarian::Librarian> reader = openLibrarian(m_folder);
    if (!reader)
        return failure(QStringLiteral("the library in %1 does not open again").arg(m_folder));
    std::shared_ptr<librarian::Track> track
        = reader->findTrackByPathInAllDatabases(QDir::cleanPath(QDir(path).absolutePath()).toStdString());
    if (track && track->_isExternalTrack.getValue())
        track = track->getReferencedTrack(*reader);
    if (!track)
        return failure(QStringLiteral("the library holds no track %1").arg(path));
    const std::shared_ptr<librarian::PerformanceData> record
        = reader->getPerformanceDataByUniversalId(track->getUniversalId());
    if (!record || record->_beatData.isNull() || record->_beatData.getValue().empty())
        return failure(QStringLiteral("the library holds no grid for %1").arg(path));
    const librarian::Bytes& bytes = record->_beatData.getValue();
    if (bytes.size() > kMaxGridBlobBytes)
        return failure(QStringLiteral("the stored grid of %1 is too large for one").arg(path));
    const QByteArray stored(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
    const QByteArray blob = PerformanceDataColumns::uncompress(stored, kMaxGridBlobBytes);
    if (blob.isEmpty())
        return failure(QStringLiteral("the stored grid of %1 does not inflate").arg(path));
    try {
        const BeatGrid grid(blob);
        return QJsonObject { { "meanTempo", grid.getMeanTempoInBpm() }, { "valid", grid.isValid() },
            { "anchored", grid.isAnchored() },
            { "anchors", static_cast<double>(grid.getBeatAnchorCollection().currentAnchors().size()) } };
    } catch (const BeatGridFormatError& error) {
        return failure(QString::fromStdString(error.what()));
    }
}

} // namespace enginetool
