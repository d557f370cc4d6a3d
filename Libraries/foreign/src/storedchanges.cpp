#include "foreign/storedchanges.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"

namespace foreign
{

void StoredChanges::clear()
{
    m_tracks.clear();
    m_records.clear();
}

void StoredChanges::add(librarian::Database& mirror, const librarian::Track::Pointers& tracks,
    const std::vector<std::shared_ptr<librarian::PerformanceData>>& records)
{
    for (const std::shared_ptr<librarian::Track>& track : tracks)
        m_tracks.push_back(track->getUniversalId());
    for (const std::shared_ptr<librarian::PerformanceData>& record : records)
        m_records.push_back(mirror.convertIdToUniversalId(record->getId()));
}

void StoredChanges::announce(librarian::Librarian& librarian)
{
    librarian.notifyTrackChangeObserversTrackChanged(m_tracks, false);
    for (const long long universalId : m_records)
        librarian.notifyPerformanceDataChangeObservers(universalId, false);
    clear();
}

} // namespace foreign
