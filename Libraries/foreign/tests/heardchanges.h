#pragma once
// What the library told its observers of changed tracks and analysis records.

#include "librarian/tracks/track.h"
#include "librarian/tracks/trackchangeobserverinterface.h"

#include <mutex>
#include <set>

namespace foreigntest
{

// What the library told its observers (the window's rows and decks among
// them) of changed tracks and analysis records.
class HeardChanges : public librarian::TrackChangeObserverInterface
{
public:
    void notifyTrackChanged(long long universalId, bool) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_tracks.insert(universalId);
    }
    void notifyTrackChanged(const librarian::Track& track, bool flag) override
    {
        notifyTrackChanged(track.getUniversalId(), flag);
    }
    void notifyPerformanceDataChanged(long long universalId, bool) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_records.insert(universalId);
    }
    std::set<long long> tracks() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_tracks;
    }
    std::set<long long> records() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }
    void clear()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_tracks.clear();
        m_records.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::set<long long> m_tracks;
    std::set<long long> m_records;
};

} // namespace foreigntest
