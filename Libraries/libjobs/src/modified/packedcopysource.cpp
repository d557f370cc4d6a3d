#include "libjobs/modified/packedcopysource.h"

#include "librarian/database.h"
#include "librarian/errorcode.h"
#include "librarian/facade/librarian.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/track.h"

#include <utility>
#include <vector>

namespace PackedCopy
{

SourceIndex::SourceIndex(librarian::Librarian& librarian, librarian::DatabaseConnectionInterface& connection)
    : m_librarian(librarian)
{
    std::vector<librarian::CopiedTrack::Pointer> rows;
    m_valid = librarian::CopiedTrack::findAllWhere(connection, {}, librarian::CombineAnd, {}, rows) == librarian::Ok;
    for (const auto& row : rows)
        if (row)
            m_origins[row->_trackId.getValue()]
                = { row->_uuidOfSourceDatabase.getValue(), row->_idOfTrackInSourceDatabase.getValue() };
}

bool SourceIndex::hasSource(long long copyRowId)
{
    const auto origin = m_origins.find(copyRowId);
    if (origin == m_origins.end())
        return false;
    auto known = m_sourceRows.find(origin->second.uuid);
    if (known == m_sourceRows.end()) {
        std::optional<std::unordered_set<long long>> ids;
        const auto database = m_librarian.getDatabaseByMetaDataDatabaseUuid(origin->second.uuid);
        const auto connection = database ? database->getDatabaseConnectionMetaData() : nullptr;
        std::vector<long long> read;
        if (connection && librarian::Track::findAllGetIds(*connection, read) == librarian::Ok)
            ids.emplace(read.begin(), read.end());
        known = m_sourceRows.emplace(origin->second.uuid, std::move(ids)).first;
    }
    return known->second && known->second->count(origin->second.rowId) != 0;
}

} // namespace PackedCopy
