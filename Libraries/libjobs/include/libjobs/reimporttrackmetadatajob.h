#pragma once
// Reads the tags of selected tracks again while keeping what the analysis and
// the user decided: rating, analysed length and tempo, the stored path and,
// unless asked to take it from the tags, the key.

#include "jobs/framework/job.h"

#include <memory>
#include <vector>

namespace librarian
{
class Librarian;
} // namespace librarian

class ReimportTrackMetadataJob : public Job
{
public:
    // With `takeKeyFromTags` the tag's key replaces the stored one, except
    // that an analysed track whose file has no key keeps its key.
    ReimportTrackMetadataJob(
        std::vector<long long> universalIds, std::shared_ptr<librarian::Librarian> librarian, bool takeKeyFromTags);

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    std::vector<long long> m_universalIds;
    std::shared_ptr<librarian::Librarian> m_librarian;
    bool m_takeKeyFromTags;
};
