#pragma once
// An import's last pass: the tag re-read job (a quick read of tempo and key
// from the files) over the tracks the import added or updated, a batch at a
// time (the job holds the records of the tracks it is given), the mirror's
// cache let go after each batch; the files it could not read are warned
// about in one line for the whole pass (the count and the first few). Runs nested in the import's own run, so an
// abort of the import reaches it and only its reports are taken for the
// import's.

#include "foreign/nestedjob.h"

#include <ThreadWeaver/JobInterface>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class StateMap;

namespace librarian
{
class Database;
class Librarian;
} // namespace librarian

namespace ulvoWeaver
{
class ProgressInterface;
}

namespace foreign
{

class AlbumArtPass
{
public:
    // Tracks the tag re-read job is given at a time, and the bytes of their
    // values (as the import read them) a batch holds at most: the job reads
    // their records whole.
    static constexpr std::size_t kBatch = 4096;
    static constexpr std::size_t kBatchBytes = std::size_t(16) << 20;

    // `storeMarks`: the cue markers and loops of the files' tags are stored
    // too (for an import whose file names none).
    explicit AlbumArtPass(bool storeMarks = false)
        : m_storeMarks(storeMarks)
    {
    }

    void clear()
    {
        m_ids.clear();
        m_bytes.clear();
    }
    // `bytes`: what the track's values hold, when known.
    void add(long long universalId, std::size_t bytes = 0)
    {
        m_ids.push_back(universalId);
        if (bytes > 0 || !m_bytes.empty()) {
            m_bytes.resize(m_ids.size() - 1, 0);
            m_bytes.push_back(bytes);
        }
    }
    bool empty() const { return m_ids.empty(); }
    std::size_t size() const { return m_ids.size(); }

    // Runs the batches on this thread, each job's reports going to
    // `progress`; `mirror` is the database whose cache each batch leaves.
    // False when `aborted` stopped it before its end.
    bool run(const std::shared_ptr<librarian::Librarian>& librarian, StateMap* stateMap,
        ulvoWeaver::ProgressInterface* progress,
        const std::function<std::shared_ptr<librarian::Database>(librarian::Librarian&)>& mirror,
        const std::function<bool()>& aborted);
    // Passes the abort on to the running batch, if any.
    void requestAbort() { m_job.requestAbort(); }
    // Whether `job` is the running batch (its reports are the pass's).
    bool isRunning(const ThreadWeaver::JobPointer& job) const { return m_job.isRunning(job); }
    // The tracks done once the running batch reports `progress` (0 to 1).
    std::size_t done(float progress) const;

private:
    // The end of the batch that begins at `from`.
    std::size_t batchEnd(std::size_t from) const;

    const bool m_storeMarks;
    std::vector<long long> m_ids;
    std::vector<std::size_t> m_bytes; // of each id, when any was given

    NestedJob m_job;
    // Read by the batches' progress reports on other threads.
    std::atomic<std::size_t> m_done { 0 }; // tracks of the batches before the running one
    std::atomic<std::size_t> m_batch { 0 }; // the running batch's size
};

} // namespace foreign
