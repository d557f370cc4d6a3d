#include "libjobs/populatemissingalbumartjob.h"

#include "libjobs/libjobslogging.h"
#include "libjobs/libraryjobconventions.h"
#include "libjobs/updatetracksmetadatajob.h"

#include "librarian/errorcode.h"
#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include <vector>

namespace
{

// Quick update with album art, no performance data.
constexpr int kAlbumArtOptions = 1 | 2 | UpdateTracksMetadataJob::kWriteNoPerformanceData;

} // namespace

PopulateMissingAlbumArtJob::PopulateMissingAlbumArtJob(const std::shared_ptr<librarian::Librarian>& librarian)
    : m_librarian(librarian)
{
}

void PopulateMissingAlbumArtJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    // Held for the progress reports of the refresh; a job that kept it would own itself.
    m_self = self;
    populate(self);
    m_self.clear();
}

void PopulateMissingAlbumArtJob::populate(const ThreadWeaver::JobPointer& self)
{
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    if (!librarian)
        return;
    std::vector<std::shared_ptr<librarian::Track>> tracks;
    const librarian::EErrorCode found = librarian->findTracksWithoutAlbumArt(tracks);
    if (found != librarian::Ok) {
        // A search that failed is a failure, not an abort the user asked for.
        qCWarning(log_vantor_database) << "Failed to find tracks without album art, error code" << found;
        setStatus(Status_Failed);
        return;
    }
    if (!tracks.empty()) {
        DriveUse drives(*this, self);
        for (const std::shared_ptr<librarian::Track>& track : tracks)
            if (track)
                drives.useDriveOf(track->getAbsoluteFilePath());
        auto* reader = new UpdateTracksMetadataJob(tracks, librarian, nullptr, kAlbumArtOptions);
        reader->setProgressInterface(this);
        {
            const std::lock_guard<std::mutex> lock(m_subJobMutex);
            m_subJob = ThreadWeaver::JobPointer(reader);
            if (shouldAbort(self))
                reader->requestAbort();
        }
        reader->blockingExecute();
        {
            const std::lock_guard<std::mutex> lock(m_subJobMutex);
            m_subJob.clear();
        }
        // The refresh changed the records in memory only: store the art found.
        for (const std::shared_ptr<librarian::Track>& track : tracks) {
            if (shouldAbort(self))
                break;
            if (!track || !track->hasAlbumArt())
                continue;
            const librarian::EErrorCode saved = track->updateWithAlbumartCheck(true);
            if (saved != librarian::Ok)
                qCWarning(log_vantor_database).nospace()
                    << "Failed to store album art of " << track->getAbsoluteFilePath().c_str() << ", error code "
                    << saved;
        }
    }
    setStatus(shouldAbort(self) ? Status_Aborted : Status_Success);
}

void PopulateMissingAlbumArtJob::requestAbort()
{
    Job::requestAbort();
    const std::lock_guard<std::mutex> lock(m_subJobMutex);
    if (m_subJob)
        m_subJob->requestAbort();
}

bool PopulateMissingAlbumArtJob::isCurrentSubJob(const ThreadWeaver::JobPointer& job) const
{
    const std::lock_guard<std::mutex> lock(m_subJobMutex);
    return m_subJob && job.data() == m_subJob.data();
}

void PopulateMissingAlbumArtJob::setProgress(const ThreadWeaver::JobPointer& job, float progress)
{
    if (!isCurrentSubJob(job))
        return;
    LibraryJobs::reportProgress(*this, m_self, progress);
    LibraryJobs::reportProgressMessage(*this, m_self, QStringLiteral("Processing Album Art"));
}

void PopulateMissingAlbumArtJob::setProgressMessage(const ThreadWeaver::JobPointer& job, const QString& message)
{
    if (isCurrentSubJob(job))
        LibraryJobs::reportProgressMessage(*this, m_self, message);
}
