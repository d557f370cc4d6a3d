#pragma once
// Looks for tracks without album art, reads album art from their files and
// stores what it finds (album-art rows added, the tracks saved). The reading
// is a tag-refresh job run inside this one, whose progress this job shows.

#include "jobs/framework/job.h"
#include "jobs/framework/progress.h"

#include <ThreadWeaver/JobPointer>

#include <memory>
#include <mutex>

namespace librarian
{
class Librarian;
} // namespace librarian

class PopulateMissingAlbumArtJob : public Job, public ulvoWeaver::ProgressInterface
{
public:
    explicit PopulateMissingAlbumArtJob(const std::shared_ptr<librarian::Librarian>& librarian);

    // Also passed on to the running tag refresh.
    void requestAbort() override;

    // Reports of the current tag refresh become this job's ("Processing Album
    // Art"); reports of other jobs are ignored.
    void setProgress(const ThreadWeaver::JobPointer& job, float progress) override;
    void setProgressMessage(const ThreadWeaver::JobPointer& job, const QString& message) override;

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    void populate(const ThreadWeaver::JobPointer& self);
    bool isCurrentSubJob(const ThreadWeaver::JobPointer& job) const;

    std::weak_ptr<librarian::Librarian> m_librarian;
    mutable std::mutex m_subJobMutex;
    ThreadWeaver::JobPointer m_subJob;
    ThreadWeaver::JobPointer m_self;
};
