#pragma once
// Writes the edits of packed copies on a drive back to their source tracks:
// the metadata and the performance data, after which the copy's marks are
// cleared. A mark is cleared only once what it stands for was saved at the
// source, so a failed save leaves the copy marked for the next attempt; the
// job then ends Failed once the other tracks are written.
// Tracks loaded on a deck from the drive first store the deck's current
// performance data.

#include "jobs/framework/job.h"

#include "ulvo/refcounted.h"

#include <memory>
#include <set>

namespace librarian
{
class DatabaseConnectionInterface;
class Device;
class Librarian;
} // namespace librarian
class LibrarianController;

class SyncModifiedTracksJob : public Job
{
public:
    SyncModifiedTracksJob(ulvo::weakptr<LibrarianController> librarianController,
        std::shared_ptr<librarian::Librarian> librarian, std::shared_ptr<librarian::Device> device,
        std::set<long long> universalIds);

    // Started before waiting jobs of lower priority.
    int priority() const override { return 10; }

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    void saveDeckTracks() const;
    // Writes one changed copy back to its original; false when the library refused a write.
    bool syncTrack(librarian::DatabaseConnectionInterface& connection, long long universalId) const;

    const ulvo::weakptr<LibrarianController> m_librarianController;
    const std::shared_ptr<librarian::Librarian> m_librarian;
    const std::shared_ptr<librarian::Device> m_device;
    const std::set<long long> m_universalIds;
};
