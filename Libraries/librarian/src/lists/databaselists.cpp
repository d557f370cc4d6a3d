// The unique list ids of a library's lists.
#include "librarian/database.h"
#include "librarian/database/recordcontext.h"

namespace librarian
{

long long Database::convertIdToUniqueListId(long long listId, EListType type)
{
    const std::pair<long long, int> key(listId, static_cast<int>(type));
    std::unique_lock<std::shared_mutex> lock(_listIdsMutex);
    const auto found = _uniqueListIdOfList.find(key);
    if (found != _uniqueListIdOfList.end())
        return found->second;
    const std::shared_ptr<IdentifierIssuer> issuer = getRecordContext();
    if (!issuer)
        return kInvalidListId;
    const long long uniqueListId = issuer->getNextAvailableUniqueListId();
    _uniqueListIdOfList.emplace(key, uniqueListId);
    _listOfUniqueListId.emplace(uniqueListId, std::make_pair(listId, type));
    return uniqueListId;
}

std::pair<long long, EListType> Database::convertUniqueListIdToId(long long uniqueListId) const
{
    std::shared_lock<std::shared_mutex> lock(_listIdsMutex);
    return convertUniqueListIdToIdWithoutLocking(uniqueListId);
}

std::pair<long long, EListType> Database::convertUniqueListIdToIdWithoutLocking(long long uniqueListId) const
{
    const auto found = _listOfUniqueListId.find(uniqueListId);
    if (found == _listOfUniqueListId.end())
        return { kInvalidListId, static_cast<EListType>(0) };
    return found->second;
}

bool Database::containsUniqueListId(long long uniqueListId) const
{
    std::shared_lock<std::shared_mutex> lock(_listIdsMutex);
    return containsUniqueListIdWithoutLocking(uniqueListId);
}

bool Database::containsUniqueListIdWithoutLocking(long long uniqueListId) const
{
    return _listOfUniqueListId.count(uniqueListId) != 0;
}

} // namespace librarian
