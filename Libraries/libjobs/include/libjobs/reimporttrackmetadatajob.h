#pragma once
// Reads the tags of selected tracks again while keeping what the analysis and
// the user decided: rating, analysed tempo and length, the stored path and,
// unless asked to take it from the tags, the key. A track whose file cannot
// be read keeps its record as it is; it is warned about with the file's path
// and counted, as is a track whose record the library refuses to store; such
// a refusal makes the job end Failed once the other tracks are done.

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

class ReimportTrackMetadataJob : public Job
{
public:
    // With `takeKeyFromTags` the tag's key replaces the stored one, except
    // that an analysed track whose file has no key keeps its key.
    ReimportTrackMetadataJob(
        std::vector<long long> universalIds, std::shared_ptr<librarian::Librarian> librarian, bool takeKeyFromTags);

    // The tracks whose file could not be read or whose record could not be stored, so far.
    std::size_t tracksNotReimported() const { return m_notReimported.load(); }

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    enum class Outcome { Done, NotRead, NotSaved, Aborted };
    // Re-reads and stores one track; an abort asked for during the read
    // leaves it unsaved.
    Outcome reimport(const std::shared_ptr<librarian::Track>& track, const std::atomic<bool>& abort) const;

    std::vector<long long> m_universalIds;
    std::shared_ptr<librarian::Librarian> m_librarian;
    bool m_takeKeyFromTags;
    std::atomic<std::size_t> m_notReimported { 0 };
};
