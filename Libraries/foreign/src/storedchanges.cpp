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

StoredChanges::Result StoredChanges::store(librarian::Database& mirror, librarian::Track::Pointers& tracks,
    const std::vector<std::shared_ptr<librarian::PerformanceData>>& records)
{
    if (!tracks.empty())
        if (const librarian::EErrorCode code = librarian::Track::updateMultiplePtrOverStoredRows(mirror, tracks);
            code != librarian::Ok)
            return { Refused::Tracks, code };
    if (!records.empty()) {
        const std::shared_ptr<librarian::DatabaseConnectionInterface> connection
            = mirror.getDatabaseConnectionPerformanceData();
        if (!connection)
            return { Refused::Records, librarian::NoConnectionFromPool };
        if (const librarian::EErrorCode code = librarian::PerformanceData::updateChangedColumns(*connection, records);
            code != librarian::Ok)
            return { Refused::Records, code };
    }
    add(mirror, tracks, records);
    return {};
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
