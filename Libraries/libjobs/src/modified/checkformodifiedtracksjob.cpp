#include "libjobs/modified/checkformodifiedtracksjob.h"

#include "libjobs/libraryjobconventions.h"
#include "libjobs/modified/packedcopysource.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/copiedtracksource.h"
#include "librarian/tracks/track.h"

#include "library/librarycontrol/librariancontroller.h"

#include <utility>
#include <vector>

CheckForModifiedTracksJob::CheckForModifiedTracksJob(std::shared_ptr<librarian::Device> device,
    std::shared_ptr<librarian::Librarian> librarian, ulvo::weakptr<LibrarianController> librarianController)
    : m_device(std::move(device))
    , m_librarian(std::move(librarian))
    , m_librarianController(std::move(librarianController))
{
}

void CheckForModifiedTracksJob::requestAbort()
{
    m_interruptor.interrupt();
    Job::requestAbort();
}

QString CheckForModifiedTracksJob::getDeviceName() const
{
    const QString path = m_device ? QString::fromStdString(m_device->getPath()) : QString();
    if (const ulvo::refptr<LibrarianController> controller = m_librarianController.lock()) {
        const QString name = controller->deviceName(path);
        if (!name.isEmpty())
            return name;
    }
    return path;
}

std::shared_ptr<librarian::Track> CheckForModifiedTracksJob::getSourceTrackOfTrack(
    librarian::DatabaseConnectionInterface& connection, const librarian::Track& track) const
{
    if (!m_librarian)
        return {};
    return librarian::getSourceTrackOfCopiedTrack(*m_librarian, connection, track);
}

std::set<long long> CheckForModifiedTracksJob::getModifiedTracks() const
{
    const std::lock_guard<std::mutex> lock(m_resultMutex);
    return m_modifiedTracks;
}

void CheckForModifiedTracksJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    if (!m_device)
        return;
    const ScopedDriveUse drive(*this, self, m_device->getPath());
    runInternal(self);
}

bool CheckForModifiedTracksJob::hasSource(librarian::DatabaseConnectionInterface& connection,
    librarian::Database* library, PackedCopy::SourceIndex& sources, long long universalId) const
{
    // The row of a track of the drive's library is known without reading it.
    const long long row = library ? library->convertUniversalIdToId(universalId) : -1;
    if (sources.isValid() && row >= 0)
        return sources.hasSource(row);
    const std::shared_ptr<librarian::Track> track = m_librarian->getTrackByUniversalId(universalId);
    return track && getSourceTrackOfTrack(connection, *track);
}

void CheckForModifiedTracksJob::runInternal(const ThreadWeaver::JobPointer& self)
{
    reportProgressMessage(self, QStringLiteral("Checking %1").arg(getDeviceName()));
    const std::vector<std::shared_ptr<librarian::DatabaseConnectionInterface>> connections
        = m_device->getDatabaseConnectionMetaDataOfAllDatabases(librarian::NormalDatabase);
    if (!m_librarian || !m_device->getDatabase(librarian::NormalDatabase) || connections.empty()
        || !connections.front()) {
        setStatus(Status_Success);
        return;
    }
    const std::shared_ptr<librarian::TrackCollection> modified
        = m_librarian->getAllModifiedTracksOfDevice(m_device, librarian::NormalDatabase, m_interruptor);
    const std::atomic<bool>& abort = shouldAbort(self);
    if (!modified) {
        if (abort) {
            setStatus(Status_Aborted);
            return;
        }
        // Marks that cannot be read are never taken for none set.
        setError(QStringLiteral("Modified tracks not checked"),
            QStringLiteral("The library on %1 could not be read.").arg(getDeviceName()));
        setStatus(Status_Failed);
        return;
    }
    librarian::DatabaseConnectionInterface& connection = *connections.front();
    const std::shared_ptr<librarian::Database> library = connection.getDatabase();
    PackedCopy::SourceIndex sources(*m_librarian, connection);
    const std::vector<long long> ids = modified->getData();
    for (const long long id : ids) {
        if (abort) {
            setStatus(Status_Aborted);
            return;
        }
        if (!hasSource(connection, library.get(), sources, id))
            continue;
        const std::lock_guard<std::mutex> lock(m_resultMutex);
        m_modifiedTracks.insert(id);
    }
    setStatus(abort ? Status_Aborted : Status_Success);
}
