#include "libjobs/adding/addtracksbyuniversalidstolistjob.h"

#include "libjobs/libraryjobconventions.h"

#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include <utility>

AddTracksByUniversalIdsToListJob::AddTracksByUniversalIdsToListJob(librarian::EDatabaseType databaseType,
    librarian::EListType listType, std::vector<std::string> listPath, std::vector<long long> universalIds,
    std::shared_ptr<librarian::Librarian> librarian)
    : m_databaseType(databaseType)
    , m_listType(listType)
    , m_listPath(std::move(listPath))
    , m_universalIds(std::move(universalIds))
    , m_librarian(std::move(librarian))
{
}

void AddTracksByUniversalIdsToListJob::lockResources(const ThreadWeaver::JobPointer& self)
{
    DriveUse drives(*this, self);
    for (const long long id : m_universalIds)
        if (const std::shared_ptr<librarian::Track> track = m_librarian->getTrackByUniversalId(id))
            drives.useDriveOf(track->getAbsoluteFilePath());
}

void AddTracksByUniversalIdsToListJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    if (!m_librarian) {
        setStatus(Status_Failed);
        return;
    }
    lockResources(self);
    const float step = m_universalIds.empty() ? 0.0f : 1.0f / static_cast<float>(m_universalIds.size());
    float progress = 0.0f;
    Status outcome = Status_Success;
    for (const long long id : m_universalIds) {
        if (shouldAbort(self)) {
            setStatus(Status_Aborted);
            return;
        }
        librarian::EErrorCode result = librarian::Ok;
        if (m_listType == librarian::Crate)
            result = m_librarian->addTrackByUniversalIdToCrateWithListPath(id, m_listPath, m_databaseType);
        else if (m_listType == librarian::Playlist)
            result = m_librarian->addTrackByUniversalIdToPlaylistWithListPath(id, m_listPath, m_databaseType);
        if (result != librarian::Ok) {
            outcome = Status_Failed;
            break;
        }
        progress += step;
        LibraryJobs::reportProgress(*this, self, progress);
    }
    setStatus(outcome);
    LibraryJobs::reportProgress(*this, self, 1.0f);
}
