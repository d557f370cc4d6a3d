#include "libjobs/populatemissingalbumartjob.h"

#include "libjobs/calltask.h"
#include "libjobs/libjobslogging.h"
#include "libjobs/libraryjobconventions.h"

#include "library/libraryaccess/operationlocks.h"
#include "library/libraryaccess/tracktags.h"

#include "librarian/errorcode.h"
#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include <ThreadWeaver/Queue>

#include <QThread>

#include <algorithm>
#include <mutex>
#include <vector>

namespace
{

// The quick read with album art, no performance data.
TrackTags::Options albumArtOptions()
{
    TrackTags::Options options;
    options.quick = true;
    options.performanceData = false;
    return options;
}

// Stores the art found and what else the read set, only that, over the row
// as stored now and under the lock of the window's saves: the records were
// read before every file was, and an edit saved meanwhile stays.
librarian::EErrorCode storeWhatWasRead(librarian::Track& track)
{
    const std::lock_guard<std::mutex> lock(ulvoLibraryAccess::trackSaveLock());
    if (const librarian::EErrorCode linked = track.retrieveAlbumartIdAndAddAlbumArtIfMissing(); linked != librarian::Ok)
        return linked;
    return track.saveChangedColumns(true);
}

} // namespace

PopulateMissingAlbumArtJob::PopulateMissingAlbumArtJob(const std::shared_ptr<librarian::Librarian>& librarian)
    : m_librarian(librarian)
{
}

void PopulateMissingAlbumArtJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    if (!librarian)
        return;
    std::vector<std::shared_ptr<librarian::Track>> tracks;
    const librarian::EErrorCode found = librarian->findTracksWithoutAlbumArt(tracks);
    if (found != librarian::Ok) {
        // A search that failed is a failure, not an abort the user asked for.
        qCWarning(log_libjobs) << "Failed to find tracks without album art, error code" << found;
        setStatus(Status_Failed);
        return;
    }
    tracks.erase(std::remove(tracks.begin(), tracks.end(), nullptr), tracks.end());
    RefusedItems refused(QStringLiteral("Album art"), QStringLiteral("The album art of %1 tracks could not be stored"));
    if (!tracks.empty()) {
        DriveUse drives(*this, self);
        for (const std::shared_ptr<librarian::Track>& track : tracks)
            drives.useDriveOf(track->getAbsoluteFilePath());
        readAlbumArt(*librarian, tracks, self);
        // The read changed the records in memory only: store the art found.
        for (const std::shared_ptr<librarian::Track>& track : tracks) {
            if (shouldAbort(self))
                break;
            if (!track->hasAlbumArt())
                continue;
            const librarian::EErrorCode saved = storeWhatWasRead(*track);
            if (saved != librarian::Ok) {
                qCWarning(log_libjobs).nospace() << "Failed to store album art of "
                                                 << track->getAbsoluteFilePath().c_str() << ", error code " << saved;
                refused.add();
            }
        }
    }
    refused.end(*this, shouldAbort(self));
}

void PopulateMissingAlbumArtJob::readAlbumArt(librarian::Librarian& librarian,
    const std::vector<std::shared_ptr<librarian::Track>>& tracks, const ThreadWeaver::JobPointer& self)
{
    LibraryJobs::reportProgress(*this, self, 0.0f);
    LibraryJobs::reportProgressMessage(*this, self, QStringLiteral("Processing Album Art"));
    const TrackTags::Options options = albumArtOptions();
    std::mutex progressMutex;
    std::size_t done = 0;
    ThreadWeaver::Queue queue;
    queue.setMaximumNumberOfThreads(
        std::max(1, std::min<int>(QThread::idealThreadCount(), static_cast<int>(tracks.size()))));
    for (const std::shared_ptr<librarian::Track>& track : tracks) {
        queue.enqueue(CallTask::make([&, track] {
            if (shouldAbort(self))
                return;
            const TrackTags::Result read = TrackTags::refreshFromFile(librarian, track, options);
            if (!read.succeeded()) {
                qCWarning(log_libjobs).noquote().nospace()
                    << "No album art read from " << QString::fromStdString(track->getAbsoluteFilePath()) << ": "
                    << QString::fromStdString(read.problem);
                ++m_notRead;
            }
            const std::lock_guard<std::mutex> lock(progressMutex);
            ++done;
            LibraryJobs::reportProgress(*this, self, static_cast<float>(done) / static_cast<float>(tracks.size()));
        }));
    }
    queue.finish();
}
