#pragma once
// Looks for tracks without album art, reads album art from their files (on a
// private queue, several files at a time) and stores what it finds (album-art
// rows added, the tracks saved). A file that cannot be read is warned about
// with its path and counted. Art the library refuses to store makes the job
// end Failed once the other tracks are done.

#include "jobs/framework/job.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace librarian
{
class Librarian;
class Track;
} // namespace librarian

class PopulateMissingAlbumArtJob : public Job
{
public:
    explicit PopulateMissingAlbumArtJob(const std::shared_ptr<librarian::Librarian>& librarian);

    // The files whose tags could not be read, so far.
    std::size_t filesNotRead() const { return m_notRead.load(); }

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    // Reads the album art of the tracks into their records in memory, with
    // the job's progress ("Processing Album Art").
    void readAlbumArt(librarian::Librarian& librarian, const std::vector<std::shared_ptr<librarian::Track>>& tracks,
        const ThreadWeaver::JobPointer& self);

    std::weak_ptr<librarian::Librarian> m_librarian;
    std::atomic<std::size_t> m_notRead { 0 };
};
