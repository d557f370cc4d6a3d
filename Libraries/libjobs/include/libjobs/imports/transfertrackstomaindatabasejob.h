#pragma once
// Moves tracks given by universal id into the library of each file's drive
// (a track the library holds already, or a reference to one, stays as it is)
// and asks for the analysis of those not analysed yet. Tracks the library
// refuses to move are skipped and make the job end Failed.

#include "state/statemap.h"

#include "library/analysis/analysiscontroller.h"

#include "jobs/framework/job.h"

#include <QVector>

#include <cstddef>
#include <memory>
#include <vector>

class DriveUse;

namespace librarian
{
class Librarian;
class Track;
} // namespace librarian

class TransferTracksToMainDatabaseJob : public Job
{
public:
    // The analysis request goes through the state map (none: never asked)
    // while the preference AutoAnalysis of `preferences` is on.
    TransferTracksToMainDatabaseJob(StateMap* stateMap, const LibraryPreferences& preferences,
        std::shared_ptr<librarian::Librarian> librarian, std::vector<long long> universalIds);
    TransferTracksToMainDatabaseJob(
        StateMap* stateMap, const LibraryPreferences& preferences, std::shared_ptr<librarian::Librarian> librarian);

    void setUniversalIdsOfTracksToTransfer(std::vector<long long> universalIds);
    const std::vector<long long>& getUniversalIdsOfTracksToTransfer() const { return m_universalIdsToTransfer; }

    // After each track that reached the library: `importedTrack` is what now
    // stands for `sourceTrack` there. Reports the progress through the ids.
    virtual void onTrackImported(const ThreadWeaver::JobPointer& self,
        const std::shared_ptr<librarian::Track>& sourceTrack, const std::shared_ptr<librarian::Track>& importedTrack);

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

    // The transfer itself: every id in order until an abort (status Aborted),
    // then the analysis request for what was not analysed.
    void transferTracks(const ThreadWeaver::JobPointer& self, DriveUse& drives);

    const std::shared_ptr<librarian::Librarian> m_librarian;

private:
    std::vector<long long> m_universalIdsToTransfer;
    std::size_t m_transferredCount = 0;
    QVector<qint64> m_universalIdsToAnalyze;
    AnalysisHelper m_analysisHelper;
};
