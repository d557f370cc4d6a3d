#pragma once
// Numbers the tracks of a playlist in the order its collection shows them.

#include "jobs/framework/job.h"

#include <memory>

namespace librarian
{
class TrackCollection;
} // namespace librarian

class RenumberListJob : public Job
{
public:
    // Title of the error a failed renumbering reports.
    static const char* const kErrorTitle; // "Re-number track order failed"

    explicit RenumberListJob(std::shared_ptr<librarian::TrackCollection> collection);

    const std::shared_ptr<librarian::TrackCollection>& getTrackCollection() const { return m_collection; }

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    std::shared_ptr<librarian::TrackCollection> m_collection;
};
