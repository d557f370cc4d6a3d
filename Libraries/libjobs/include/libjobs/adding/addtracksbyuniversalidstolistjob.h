#pragma once
// Adds tracks already in the library to a playlist or crate given by its path
// (tracks dropped on a list of the library browser). Other list types add
// nothing. The first refused track ends the job Failed.

#include "jobs/framework/job.h"

#include "librarian/database.h"
#include "librarian/listtype.h"

#include <memory>
#include <string>
#include <vector>

namespace librarian
{
class Librarian;
} // namespace librarian

class AddTracksByUniversalIdsToListJob : public Job
{
public:
    AddTracksByUniversalIdsToListJob(librarian::EDatabaseType databaseType, librarian::EListType listType,
        std::vector<std::string> listPath, std::vector<long long> universalIds,
        std::shared_ptr<librarian::Librarian> librarian);

    // Registers the drive of every track's file once.
    void lockResources(const ThreadWeaver::JobPointer& self);

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    const librarian::EDatabaseType m_databaseType;
    const librarian::EListType m_listType;
    const std::vector<std::string> m_listPath;
    const std::vector<long long> m_universalIds;
    const std::shared_ptr<librarian::Librarian> m_librarian;
};
