#pragma once
// Empties the computer's filesystem mirror below a folder (a drive that went
// away): every mirror track whose path lies inside the folder is deleted.
// The folder is matched whole: ".../Drive" never takes ".../Drive2" along.

#include "jobs/framework/job.h"

#include <memory>
#include <string>

namespace librarian
{
class Librarian;
} // namespace librarian

class RemoveTracksFromFilesystemDatabaseJob : public Job
{
public:
    RemoveTracksFromFilesystemDatabaseJob(
        std::string pathPrefix, const std::shared_ptr<librarian::Librarian>& librarian);

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    std::string m_pathPrefix;
    std::weak_ptr<librarian::Librarian> m_librarian;
};
