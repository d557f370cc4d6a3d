#include "decklibrary.h"

#include "librarianoptions.h"
#include "pendingwork.h"
#include "storedgrid.h"

#include "jobs/framework/jobcontroller.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarytrack/librariantrackdatafactory.h"
#include "librarian/facade/librarian.h"
#include "state/statemap.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/beatgrid/beatgridformaterror.h"
#include "trackdata/readers/fileformats.h"

#include <QDir>

#include <utility>

namespace enginetool
{

namespace
{

// The computer's library alone: the decks' tracks are the ones it holds.
std::shared_ptr<librarian::Librarian> openLibrary(const QString& folder)
{
    tools::LibrarianOptions options;
    options.library = folder;
    return tools::openLibrarian(options);
}

QJsonObject failure(const QString& why)
{
    return QJsonObject { { "error", why } };
}

} // namespace

DeckLibrary::DeckLibrary(const QString& folder, std::shared_ptr<ulvoFileFormats> formats)
    : m_folder(QDir(folder).absolutePath())
    , m_formats(std::move(formats))
{
    m_librarian = openLibrary(m_folder);
    if (!m_librarian) {
        m_error = QStringLiteral("the library in %1 does not open").arg(m_folder);
        return;
    }
    // The saves run as jobs, as in the program; their list lives apart
    // from the engine's state.
    m_jobMap = ulvo::refptr<StateMap>(new StateMap(new TranslatorFactory, nullptr, true));
    m_jobMap->captureIdleThreadId();
    m_jobs = ulvo::refptr<JobController>(new JobController(nullptr, m_jobMap.get()));
    m_controller = ulvo::refptr<LibrarianController>(new LibrarianController(m_librarian));
    m_controller->setJobController(m_jobs);
}

DeckLibrary::~DeckLibrary()
{
    if (m_factory && !m_stored)
        (void)storeLoadedTracks();
    if (m_controller)
        m_controller->setTrackDataFactory({});
}

ulvo::refptr<ITrackDataFactory> DeckLibrary::trackData(std::pair<double, double> tempoRange)
{
    if (!m_factory && m_controller) {
        m_factory = ulvo::refptr<LibrarianTrackDataFactory>(
            new LibrarianTrackDataFactory(m_librarian, m_formats, 0, tempoRange, LibrarianTrackDataEnums::NoHistory));
        m_factory->setLibrarianController(m_controller);
        m_controller->setTrackDataFactory(ulvo::refptr<ITrackDataFactory>(m_factory.get()));
    }
    return ulvo::refptr<ITrackDataFactory>(m_factory.get());
}

bool DeckLibrary::storeLoadedTracks()
{
    if (!m_controller)
        return false;
    m_stored = true;
    tools::PendingWork queued;
    queued.watch(m_jobs);
    queued.watch(m_controller);
    const bool ran = queued.finish();
    const bool saved = m_controller->saveLoadedTrackData();
    m_controller->prepareExit();
    const bool settled = queued.finish();
    return ran && saved && settled;
}

QJsonObject DeckLibrary::storedGrid(const QString& path) const
{
    const std::shared_ptr<librarian::Librarian> reader = openLibrary(m_folder);
    if (!reader)
        return failure(QStringLiteral("the library in %1 does not open again").arg(m_folder));
    const tools::StoredGrid stored = tools::storedGridOf(*reader, path);
    if (!stored.ok())
        return failure(stored.error);
    try {
        const BeatGrid grid(stored.blob);
        return QJsonObject { { "meanTempo", grid.getMeanTempoInBpm() }, { "valid", grid.isValid() },
            { "anchored", grid.isAnchored() },
            { "anchors", static_cast<double>(grid.getBeatAnchorCollection().currentAnchors().size()) } };
    } catch (const BeatGridFormatError& error) {
        return failure(QString::fromStdString(error.what()));
    }
}

} // namespace enginetool
