#include "foreign/albumartpass.h"

#include "libjobs/updatetracksmetadatajob.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"

#include <algorithm>

namespace foreign
{

namespace
{

// The quick read of tempo and key; no artwork, cues or performance data (the
// import wrote those).
constexpr int kAlbumArtMode = UpdateTracksMetadataJob::kFastUpdate | UpdateTracksMetadataJob::kLeaveAlbumArt
    | UpdateTracksMetadataJob::kWriteNoPerformanceData;
// The same, the tags' cue markers and loops stored.
constexpr int kMarksMode = UpdateTracksMetadataJob::kFastUpdate | UpdateTracksMetadataJob::kLeaveAlbumArt;

} // namespace

bool AlbumArtPass::run(const std::shared_ptr<librarian::Librarian>& librarian, StateMap* stateMap,
    ulvoWeaver::ProgressInterface* progress,
    const std::function<std::shared_ptr<librarian::Database>(librarian::Librarian&)>& mirror,
    const std::function<bool()>& aborted)
{
    // The files not read, of every batch, in one warning.
    std::size_t notRefreshed = 0;
    std::vector<QString> examples;
    const auto warn = [&] { UpdateTracksMetadataJob::warnNotRefreshed(notRefreshed, examples); };
    for (std::size_t from = 0, end = 0; from < m_ids.size() && librarian; from = end) {
        if (aborted()) {
            warn();
            return false;
        }
        end = batchEnd(from);
        const auto first = m_ids.begin() + static_cast<std::ptrdiff_t>(from);
        const auto count = static_cast<std::ptrdiff_t>(end - from);
        const std::vector<long long> ids(first, first + count);
        m_done = from;
        m_batch = ids.size();
        {
            const QSharedPointer<UpdateTracksMetadataJob> job(
                new UpdateTracksMetadataJob(ids, librarian, stateMap, m_storeMarks ? kMarksMode : kAlbumArtMode));
            job->setProgressInterface(progress);
            job->setWarnsNotRefreshed(false);
            m_job.run(job, aborted);
            notRefreshed += job->tracksNotRefreshed();
            for (QString& example : job->notRefreshedExamples())
                if (examples.size() < UpdateTracksMetadataJob::kNotRefreshedNamed)
                    examples.push_back(std::move(example));
        }
        // The batch's tracks are let go with the job.
        if (const std::shared_ptr<librarian::Database> database = mirror(*librarian))
            database->cleanupStailCache();
    }
    warn();
    return true;
}

std::size_t AlbumArtPass::batchEnd(std::size_t from) const
{
    const std::size_t most = std::min(m_ids.size(), from + kBatch);
    if (m_bytes.empty())
        return most;
    std::size_t bytes = 0;
    std::size_t end = from;
    // At least one track a batch, however large.
    while (end < most && (end == from || bytes + m_bytes[end] <= kBatchBytes))
        bytes += m_bytes[end++];
    return end;
}

std::size_t AlbumArtPass::done(float progress) const
{
    return std::min(m_ids.size(), m_done + static_cast<std::size_t>(static_cast<float>(m_batch) * progress));
}

} // namespace foreign
