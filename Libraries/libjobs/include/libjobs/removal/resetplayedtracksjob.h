#pragma once
// Clears the played state of every track of the program's own libraries,
// the filesystem mirror and the iTunes mirror (a reference's origin is
// cleared in its place). The cleared tracks are written every 256 tracks,
// one transaction per library, and once more when the job stops (only the
// played state, over the rows as stored now: what another program or the
// window stored since a track was read stays), so an
// abort leaves the tracks handled so far reset and the others unchanged.
// Holds the use of every drive meanwhile. Tracks the library refuses to
// store make the job end Failed once the others are written; a track removed
// after the job listed it is passed over.

#include "jobs/framework/job.h"

#include <memory>

namespace librarian
{
class Librarian;
} // namespace librarian

class ResetPlayedTracksJob : public Job
{
public:
    // Progress is reported, and the cleared tracks written, every this many tracks.
    static constexpr std::size_t kProgressStep = 256;

    explicit ResetPlayedTracksJob(std::shared_ptr<librarian::Librarian> librarian);

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    std::shared_ptr<librarian::Librarian> m_librarian;
};
