// Library-wide numbers for the rows of one library: universal ids of track
// rows (and whether any of some unique list ids is this library's), handed
// out by the Librarian the first time a row id is converted and kept in
// memory while the program runs.
#include "librarian/database.h"
#include "librarian/database/recordcontext.h"

#include <algorithm>

namespace librarian
{

namespace
{
// Row ids below this index a vector.
constexpr long long kSmallRowIds = 1LL << 24;
} // namespace

long long Database::convertIdToUniversalId(long long rowId)
{
    const bool small = rowId >= 0 && rowId < kSmallRowIds;
    // Look-up and insertion under one exclusive lock: two threads converting
    // the same row get the same number.
    std::unique_lock<std::shared_mutex> lock(_trackIdsMutex);
    if (small && static_cast<std::size_t>(rowId) < _universalIdOfSmallRowId.size()) {
        if (const long long known = _universalIdOfSmallRowId[static_cast<std::size_t>(rowId)]; known != kInvalidTrackId)
            return known;
    } else if (!small) {
        const auto found = _universalIdOfRowId.find(rowId);
        if (found != _universalIdOfRowId.end())
            return found->second;
    }
    const std::shared_ptr<IdentifierIssuer> issuer = getRecordContext();
    if (!issuer)
        return kInvalidTrackId;
    const long long universalId = issuer->getNextAvailableUniversalId(weak_from_this());
    if (small) {
        if (static_cast<std::size_t>(rowId) >= _universalIdOfSmallRowId.size())
            _universalIdOfSmallRowId.resize(
                std::max<std::size_t>(static_cast<std::size_t>(rowId) + 1, _universalIdOfSmallRowId.size() * 2),
                kInvalidTrackId);
        _universalIdOfSmallRowId[static_cast<std::size_t>(rowId)] = universalId;
    } else {
        _universalIdOfRowId.emplace(rowId, universalId);
    }
    _rowIdOfUniversalId.emplace(universalId, rowId);
    return universalId;
}

std::vector<long long> Database::convertIdsToUniversalIds(const std::vector<long long>& rowIds)
{
    std::vector<long long> universalIds;
    universalIds.reserve(rowIds.size());
    for (const long long rowId : rowIds)
        universalIds.push_back(convertIdToUniversalId(rowId));
    return universalIds;
}

bool Database::containsUniversalId(long long universalId) const
{
    std::shared_lock<std::shared_mutex> lock(_trackIdsMutex);
    return containsUniversalIdWithoutLocking(universalId);
}

bool Database::containsUniversalIdWithoutLocking(long long universalId) const
{
    return _rowIdOfUniversalId.count(universalId) != 0;
}

long long Database::convertUniversalIdToId(long long universalId) const
{
    std::shared_lock<std::shared_mutex> lock(_trackIdsMutex);
    return convertUniversalIdToIdWithoutLocking(universalId);
}

long long Database::convertUniversalIdToIdWithoutLocking(long long universalId) const
{
    const auto found = _rowIdOfUniversalId.find(universalId);
    return found == _rowIdOfUniversalId.end() ? kInvalidTrackId : found->second;
}

std::vector<long long> Database::convertUniversalIdsToTrackIds(const std::vector<long long>& universalIds) const
{
    std::shared_lock<std::shared_mutex> lock(_trackIdsMutex);
    return convertUniversalIdsToTrackIdsWithoutLocking(universalIds);
}

std::vector<long long> Database::convertUniversalIdsToTrackIdsWithoutLocking(
    const std::vector<long long>& universalIds) const
{
    std::vector<long long> rowIds;
    if (_rowIdOfUniversalId.empty())
        return rowIds;
    for (const long long universalId : universalIds) {
        const auto found = _rowIdOfUniversalId.find(universalId);
        if (found != _rowIdOfUniversalId.end())
            rowIds.push_back(found->second);
    }
    return rowIds;
}

void Database::forgetUniversalIdsLocked(const std::vector<long long>& universalIds)
{
    for (const long long universalId : universalIds) {
        const auto found = _rowIdOfUniversalId.find(universalId);
        if (found == _rowIdOfUniversalId.end())
            continue;
        const long long rowId = found->second;
        if (rowId >= 0 && static_cast<std::size_t>(rowId) < _universalIdOfSmallRowId.size())
            _universalIdOfSmallRowId[static_cast<std::size_t>(rowId)] = kInvalidTrackId;
        else
            _universalIdOfRowId.erase(rowId);
        _rowIdOfUniversalId.erase(found);
    }
}

bool Database::containsOneOfTheseUniqueListIds(const std::vector<long long>& uniqueListIds) const
{
    std::shared_lock<std::shared_mutex> lock(_listIdsMutex);
    for (const long long uniqueListId : uniqueListIds)
        if (_listOfUniqueListId.count(uniqueListId))
            return true;
    return false;
}

} // namespace librarian
