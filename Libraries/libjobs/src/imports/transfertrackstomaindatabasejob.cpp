#include "libjobs/imports/transfertrackstomaindatabasejob.h"

#include "libjobs/libjobslogging.h"
#include "libjobs/libraryjobconventions.h"

#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include <utility>

TransferTracksToMainDatabaseJob::TransferTracksToMainDatabaseJob(StateMap* stateMap,
    const LibraryPreferences& preferences, std::shared_ptr<librarian::Librarian> librarian,
    std::vector<long long> universalIds)
    : m_librarian(std::move(librarian))
    , m_universalIdsToTransfer(std::move(universalIds))
    , m_analysisHelper(true, stateMap, preferences)
{
}

TransferTracksToMainDatabaseJob::TransferTracksToMainDatabaseJob(
    StateMap* stateMap, const LibraryPreferences& preferences, std::shared_ptr<librarian::Librarian> librarian)
    : TransferTracksToMainDatabaseJob(stateMap, preferences, std::move(librarian), {})
{
}

void TransferTracksToMainDatabaseJob::setUniversalIdsOfTracksToTransfer(std::vector<long long> universalIds)
{
    m_universalIdsToTransfer = std::move(universalIds);
}

void TransferTracksToMainDatabaseJob::onTrackImported(const ThreadWeaver::JobPointer& self,
    const std::shared_ptr<librarian::Track>&, const std::shared_ptr<librarian::Track>&)
{
    ++m_transferredCount;
    const std::size_t count = m_universalIdsToTransfer.size();
    reportProgress(self, static_cast<float>(m_transferredCount) / static_cast<float>(count));
    reportProgressMessage(self, LibraryJobs::remainingMessage(count - m_transferredCount));
}

void TransferTracksToMainDatabaseJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    if (!m_librarian)
        return;
    reportProgress(self, 0.0f);
    DriveUse drives(*this, self);
    transferTracks(self, drives);
    reportProgress(self, 1.0f);
}

void TransferTracksToMainDatabaseJob::transferTracks(const ThreadWeaver::JobPointer& self, DriveUse& drives)
{
    if (!m_librarian)
        return;
    librarian::Librarian& library = *m_librarian;
    const std::atomic<bool>& abort = shouldAbort(self);
    RefusedItems refused(QStringLiteral("Importing tracks"), QStringLiteral("%1 tracks could not be moved"));
    for (const long long universalId : m_universalIdsToTransfer) {
        if (abort) {
            setStatus(Status_Aborted);
            break;
        }
        const std::shared_ptr<librarian::Track> track = library.getTrackByUniversalId(universalId);
        if (!track)
            continue;
        drives.useDriveOf(track->getAbsoluteFilePath());
        std::shared_ptr<librarian::Track> imported = track;
        if (!track->isImported()) {
            imported = std::make_shared<librarian::Track>();
            const librarian::EErrorCode result
                = library.moveTrackFromDatabaseToLibrarianAndReturnMovedTrack(track, *imported);
            if (result != librarian::Ok) {
                qCWarning(log_libjobs).nospace()
                    << "Failed to move track to normal database (error code: " << static_cast<int>(result) << ")";
                refused.add();
                continue;
            }
        }
        onTrackImported(self, track, imported);
        // The analysis belongs to the library's record, which the moved
        // source now only references.
        if (!imported->_isAnalyzed.getValue())
            m_universalIdsToAnalyze.append(imported->getUniversalId());
    }
    if (!m_universalIdsToAnalyze.isEmpty())
        m_analysisHelper.analyze(m_universalIdsToAnalyze);
    if (!abort)
        refused.end(*this, false);
}
