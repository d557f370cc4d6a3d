#include "libjobs/removal/removetracksfromfilesystemdatabasejob.h"

#include "libjobs/libraryjobconventions.h"

#include "librarian/database.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/errorcode.h"
#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include <utility>

RemoveTracksFromFilesystemDatabaseJob::RemoveTracksFromFilesystemDatabaseJob(
    std::string pathPrefix, const std::shared_ptr<librarian::Librarian>& librarian)
    : m_pathPrefix(std::move(pathPrefix))
    , m_librarian(librarian)
{
}

void RemoveTracksFromFilesystemDatabaseJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    if (shouldAbort(self)) {
        setStatus(Status_Aborted);
        return;
    }
    LibraryJobs::reportProgress(*this, self, LibraryJobs::kIndeterminateProgress);
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    const std::shared_ptr<librarian::Database> mirror = librarian ? librarian->getFilesystemDatabase() : nullptr;
    const std::shared_ptr<librarian::DatabaseConnectionInterface> connection
        = mirror ? mirror->getDatabaseConnectionMetaData() : nullptr;
    if (!connection) {
        setStatus(Status_Failed);
        return;
    }
    LibraryJobs::reportProgress(*this, self, 0.05f);
    // The track records match the prefix as a whole folder.
    if (librarian::Track::removeAllStartingWithPath(m_pathPrefix, *connection) != librarian::Ok) {
        setStatus(Status_Failed);
        return;
    }
    setStatus(Status_Success);
    LibraryJobs::reportProgress(*this, self, 1.0f);
}
