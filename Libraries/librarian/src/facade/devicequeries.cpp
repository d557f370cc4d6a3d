// A device's questions that span its libraries: records by id, whether a
// track is on the device, its lists, history lists and removing tracks.
// Libraries are asked through a copy taken under the device's lock, so no
// lock is held while SQL runs (the first-library question excepted).
#include "librarian/facade/device.h"

#include "librarian/lists/list.h"
#include "librarian/perfdata/performancedata.h"

#include <mutex>
#include <utility>

namespace librarian
{

namespace
{
// The first answer of the live libraries, in order.
template <typename Ask>
auto firstAnswer(const std::vector<std::weak_ptr<Database>>& databases, const Ask& ask)
    -> decltype(ask(std::declval<Database&>()))
{
    for (const auto& held : databases)
        if (const auto database = held.lock())
            if (auto answer = ask(*database))
                return answer;
    return {};
}
} // namespace

std::shared_ptr<List> Device::getListByUniqueListId(long long uniqueListId) const
{
    return firstAnswer(getDatabasesForLocalUse(),
        [uniqueListId](Database& database) { return database.getListByUniqueListId(uniqueListId); });
}

std::shared_ptr<PerformanceData> Device::getPerformanceDataByUniversalId(long long universalId) const
{
    return firstAnswer(getDatabasesForLocalUse(),
        [universalId](Database& database) { return database.getPerformanceDataByUniversalId(universalId); });
}

bool Device::isTrackOnDevice(const std::filesystem::path& path) const
{
    for (const auto& database : getDatabases())
        if (database && !database->isFilesystemDatabase() && database->isTrackInDatabase(path.string()))
            return true;
    return false;
}

bool Device::isTrackOnDevice(long long universalId) const
{
    for (const auto& database : getDatabases())
        if (database && !database->isFilesystemDatabase() && database->isTrackInDatabase(universalId))
            return true;
    return false;
}

bool Device::hasTracks() const
{
    for (const auto& database : getDatabases())
        if (database && database->hasTracks())
            return true;
    return false;
}

std::vector<std::shared_ptr<List>> Device::getLists(EListType type, int types) const
{
    std::vector<std::shared_ptr<List>> lists;
    for (const auto& database : getDatabases()) {
        if (!database)
            continue;
        auto found = database->getLists(type, types);
        lists.insert(lists.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return lists;
}

std::vector<std::shared_ptr<List>> Device::getLists(
    EListType type, const std::vector<std::shared_ptr<DatabaseConnectionInterface>>& connections) const
{
    std::vector<std::shared_ptr<List>> lists;
    for (const auto& connection : connections) {
        if (!connection)
            continue;
        List::Lists found;
        const EErrorCode result = List::findAll(type, *connection, found);
        if (result != Ok) {
            LIBRARIAN_LOG(Warning) << "failure while retrieving all lists of type " << static_cast<int>(type)
                                   << " of database. errorCode: " << static_cast<int>(result);
            continue;
        }
        lists.insert(lists.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return lists;
}

EErrorCode Device::removeEmptyHistorylists(EListType type)
{
    for (const auto& database : getDatabases()) {
        if (!database)
            continue;
        const EErrorCode result = database->removeEmptyLists(type);
        if (result != Ok)
            return result;
    }
    return Ok;
}

bool Device::hasHistorylistForCurrentSession() const
{
    std::shared_lock<std::shared_mutex> lock(_lock);
    return !_databases.empty() && _databases.front() && _databases.front()->getHistorylistOfCurrentSession();
}

bool Device::removeTracks(const std::vector<long long>& universalIds, bool notify)
{
    const std::vector<std::weak_ptr<Database>> databases = getDatabasesForLocalUse();
    bool removed = true;
    for (const auto& held : databases) {
        if (getNumberOfDatabases() != databases.size())
            break;
        if (const auto database = held.lock())
            removed = database->removeTracks(universalIds, notify) && removed;
    }
    return removed;
}

} // namespace librarian
