#pragma once
// Fills tracks from their files' tags (texts, numbers, key, length, album art)
// and saves them. Runs as a job, or to its end on the calling thread
// (blockingExecute).

#include "jobs/framework/job.h"
#include "jobs/libraryaccess/librarianpointers.h"

#include <memory>
#include <vector>

class StateMap;

namespace librarian
{
class Librarian;
} // namespace librarian

class UpdateTracksMetadataJob : public Job
{
public:
    // Option bits.
    static constexpr int kFastUpdate = 1 | 2; // either bit asks for the quick read
    static constexpr int kLeaveAlbumArt = 4; // reads no album art
    static constexpr int kWriteNoPerformanceData = 8; // no foreign cue data
    static constexpr int kSaveNoTracks = 16; // fills the records in memory only

    // `stateMap` may be null.
    UpdateTracksMetadataJob(std::vector<LibrarianTrackPointer> tracks, std::shared_ptr<librarian::Librarian> librarian,
        StateMap* stateMap, int options);

    void blockingExecute();

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    void update(librarian::Track& track) const;

    std::vector<LibrarianTrackPointer> m_tracks;
    std::shared_ptr<librarian::Librarian> m_librarian;
    StateMap* m_stateMap;
    int m_options;
};
