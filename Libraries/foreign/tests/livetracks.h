#pragma once
// How many of a mirror's tracks an import holds in memory while it runs.

#include "jobs/framework/progress.h"
#include "librarian/database.h"
#include "librarian/tracks/track.h"

#include <QString>

#include <algorithm>
#include <memory>
#include <vector>

namespace foreigntest
{

// Counts, at each report of the tracks remaining, the mirror's tracks that
// are in memory (held by anybody): the most held at once.
class LiveTracksAtEachReport : public ulvoWeaver::ProgressInterface
{
public:
    LiveTracksAtEachReport(std::shared_ptr<librarian::Database> mirror, std::vector<long long> ids)
        : m_mirror(std::move(mirror))
        , m_ids(std::move(ids))
    {
    }
    void setProgress(const ThreadWeaver::JobPointer&, float) override { }
    void setProgressMessage(const ThreadWeaver::JobPointer&, const QString& message) override
    {
        if (!message.endsWith(QLatin1String("tracks remaining")))
            return;
        const auto live = m_mirror->findLiveTracks(m_ids);
        most = std::max(most,
            static_cast<std::size_t>(std::count_if(live.begin(), live.end(),
                [](const std::shared_ptr<librarian::Track>& track) { return track != nullptr; })));
        // Entries of records gone keep their memory until the cache lets them go.
        mostCached = std::max(mostCached, m_mirror->cachedTrackEntries());
        ++reports;
    }
    std::size_t most = 0;
    std::size_t mostCached = 0;
    int reports = 0;

private:
    const std::shared_ptr<librarian::Database> m_mirror;
    const std::vector<long long> m_ids;
};

} // namespace foreigntest
