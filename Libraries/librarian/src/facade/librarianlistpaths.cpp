// Lists by type and path over every device and library: fetching, the
// titles of top-level and lower lists, creating (with unique titles) and
// finding a list by its path. A crate is one list over all libraries.
#include "librarian/facade/librarian.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/lists/list.h"
#include "librarian/multipledatabaseconnection.h"

#include <algorithm>

namespace librarian
{

std::vector<std::shared_ptr<List>> Librarian::getLists(EListType type) const
{
    return getLists(type, NormalDatabase);
}

std::vector<std::shared_ptr<List>> Librarian::getLists(EListType type, int databaseTypes) const
{
    return getLists(type, getDevices(), databaseTypes);
}

std::vector<std::shared_ptr<List>> Librarian::getListsFromITunesDatabase(EListType type) const
{
    return getLists(type, ITunesDatabase);
}

std::vector<std::shared_ptr<List>> Librarian::getListsFromTraktorDatabase(EListType type) const
{
    return getLists(type, TraktorDatabase);
}

std::vector<std::shared_ptr<List>> Librarian::getListsFromRekordBoxDatabase(EListType type) const
{
    return getLists(type, RekordBoxDatabase);
}

std::vector<std::shared_ptr<List>> Librarian::getLists(
    EListType type, const std::vector<std::shared_ptr<Device>>& devices, int databaseTypes) const
{
    std::vector<std::shared_ptr<List>> lists;
    for (const auto& device : devices) {
        std::vector<std::shared_ptr<List>> found = getLists(type, device, databaseTypes);
        lists.insert(lists.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return lists;
}

std::vector<std::shared_ptr<List>> Librarian::getLists(
    EListType type, const std::shared_ptr<Device>& device, int databaseTypes) const
{
    return device ? device->getLists(type, databaseTypes) : std::vector<std::shared_ptr<List>>();
}

std::vector<std::shared_ptr<List>> Librarian::getLists(EListType type, const DatabaseConnections& connections) const
{
    std::vector<std::shared_ptr<List>> lists;
    for (const auto& connection : connections) {
        const std::shared_ptr<Database> database = connection ? connection->getDatabase() : nullptr;
        if (!database)
            continue;
        std::vector<std::shared_ptr<List>> found = database->getLists(type, database->getDatabaseType());
        lists.insert(lists.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return lists;
}

std::vector<std::string> Librarian::getRootListNames(int databaseTypes, EListType type)
{
    std::vector<std::string> names;
    const auto connection = getMultipleDatabaseConnection();
    if (!connection
        || List::findAllWithoutParentOrderedAlphabeticallyReturnListNames(*connection, databaseTypes, type, names)
            != Ok)
        return {};
    return names;
}

std::vector<std::string> Librarian::getRootListNamesOfDevice(
    const std::shared_ptr<Device>& device, int databaseTypes, EListType type)
{
    if (!device)
        return {};
    const DatabaseConnections connections = device->getDatabaseConnectionMetaDataOfAllDatabases(databaseTypes);
    if (connections.empty())
        return {};
    const auto connection = getMultipleDatabaseConnection();
    if (!connection)
        return {};
    std::vector<std::string> names;
    const EErrorCode result
        = List::findAllWithoutParentOrderedAlphabeticallyReturnListNames(*connection, connections, type, names);
    if (result != Ok) {
        log<Warning>() << "findAllWithoutParentOrderedAlphabeticallyReturnCrateNames failed with errorCode: " << result;
        return {};
    }
    return names;
}

std::vector<std::string> Librarian::getSubListNamesOfListOnDevice(
    const std::shared_ptr<Device>& device, int databaseTypes, EListType type, const std::vector<std::string>& path)
{
    if (path.empty())
        return getRootListNamesOfDevice(device, databaseTypes, type);
    if (!device)
        return {};
    const DatabaseConnections connections = device->getDatabaseConnectionMetaDataOfAllDatabases(databaseTypes);
    const auto connection = connections.empty() ? nullptr : getMultipleDatabaseConnection();
    if (!connection)
        return {};
    std::vector<std::string> names;
    const EErrorCode result
        = List::findAllWithParentOrderedAlphabeticallyReturnListNames(*connection, connections, path, type, names);
    if (result != Ok) {
        log<Warning>() << "getSubCrateNamesOfCrateOnDevice failed with errorCode: " << result;
        return {};
    }
    return names;
}

std::vector<std::string> Librarian::getSubListNamesOfList(
    int databaseTypes, EListType type, const std::vector<std::string>& path)
{
    std::vector<std::string> names;
    for (const auto& device : getDevices())
        for (std::string& name : getSubListNamesOfListOnDevice(device, databaseTypes, type, path))
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(std::move(name));
    return names;
}

EErrorCode Librarian::createList(
    EListType type, const std::shared_ptr<Database>& database, const std::string& title, bool isFolder, List& out)
{
    std::vector<std::string> path { title };
    return createList(type, database, path, isFolder, List::kInvalidOrdering, out, false);
}

EErrorCode Librarian::createList(EListType type, const std::shared_ptr<Database>& database,
    std::vector<std::string>& path, bool isFolder, List& out, bool makeUnique)
{
    return createList(type, database, path, isFolder, List::kInvalidOrdering, out, makeUnique);
}

EErrorCode Librarian::createList(EListType type, const std::shared_ptr<Database>& database,
    std::vector<std::string>& path, bool isFolder, int ordering, List& out, bool makeUnique)
{
    if (path.empty())
        return EmptyListPath;
    if (makeUnique && database)
        if (const auto connection = database->getDatabaseConnectionMetaData()) {
            const std::string title = path.back();
            List existing;
            for (int counter = 2; List::findByPath(*connection, type, path, existing) == Ok; ++counter)
                path.back() = title + " " + std::to_string(counter);
        }
    if (!database)
        return NoDatabase;
    const EErrorCode result = database->getOrCreateListForListPath(type, path, isFolder, ordering, out);
    if (result != Ok)
        return result;
    if (out.thisAsShared())
        out.registerAsListChangeObserverAndSetLibrarian(shared_from_this());
    return Ok;
}

EErrorCode Librarian::createListForTracks(EListType type, const std::shared_ptr<Database>& database,
    std::vector<std::string>& path, List& out, bool makeUnique)
{
    if (path.empty())
        return EmptyListPath;
    if (!database)
        return NoDatabase;
    // A taken name is made unique: only the levels above it must fit then
    // (which the library checks as it makes any list).
    if (const EErrorCode fits = database->checkListForTracks(type, path, !makeUnique); fits != Ok)
        return fits;
    return createList(type, database, path, false, out, makeUnique);
}

EErrorCode Librarian::getListByListPath(
    EListType type, const std::vector<std::string>& path, int databaseTypes, List& out)
{
    if (type == Crate) {
        out._id.setValue(kInvalidListId);
        out._type.setValue(Crate);
        const EErrorCode result = out.setPath(path);
        out._isFolder.setValue(false);
        out.setRecordContextAndDatabaseType(shared_from_this(), static_cast<EDatabaseType>(databaseTypes));
        if (out.thisAsShared())
            out.registerAsListChangeObserverAndSetLibrarian(shared_from_this());
        return result;
    }
    const std::shared_ptr<Device> device = getDefaultDevice();
    if (!device)
        return NoDefaultDevice;
    return getListByListPath(device, type, path, databaseTypes, out);
}

EErrorCode Librarian::getListByListPath(const std::shared_ptr<Device>& device, EListType type,
    const std::vector<std::string>& path, int databaseTypes, List& out)
{
    if (!device)
        return NoDeviceGiven;
    for (const auto& database : device->getDatabases()) {
        if (!database || !database->isOfDatabaseType(databaseTypes))
            continue;
        if (const auto connection = database->getDatabaseConnectionMetaData())
            return List::findByPath(*connection, type, path, out);
    }
    return NoDevice;
}

EErrorCode Librarian::getSeratoListByListPath(EListType type, const std::vector<std::string>& path, List& out)
{
    std::shared_ptr<Database> serato;
    {
        std::shared_lock<DeviceMutex> lock(_devicesMutex);
        if (!_seratoMap.empty())
            serato = _seratoMap.begin()->second;
    }
    const auto connection = serato ? serato->getDatabaseConnectionMetaData() : nullptr;
    if (!connection)
        return NoDefaultDevice;
    return List::findByPath(*connection, type, path, out);
}

EErrorCode Librarian::getListByListPathOfDevice(const std::shared_ptr<Device>& device, EListType type,
    const std::vector<std::string>& path, int databaseTypes, List& out)
{
    if (!device)
        return NoDeviceGiven;
    const EErrorCode result = getListByListPath(device, type, path, databaseTypes, out);
    if (result == Ok)
        out.addDevices({ device });
    return result;
}

EErrorCode Librarian::getListByListPathOfDevices(const std::vector<std::shared_ptr<Device>>& devices, EListType type,
    const std::vector<std::string>& path, int databaseTypes, List& out)
{
    EErrorCode result = NoDeviceGiven;
    for (const auto& device : devices) {
        if (!device)
            continue;
        result = getListByListPath(device, type, path, databaseTypes, out);
        if (result == Ok) {
            out.addDevices(devices);
            return Ok;
        }
    }
    return result;
}

} // namespace librarian
