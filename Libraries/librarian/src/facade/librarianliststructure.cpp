// The list tree over several libraries (lists of one title at one place
// merged into one node, their children merged too), and a list's tracks over
// several libraries read into a track collection.
#include "librarian/facade/librarian.h"

#include "../tracks/trackselect.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/lists/liststructurenode.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/tracks/track.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <set>

namespace librarian
{

namespace
{
const char* const kNoCollection = "Unable to pass result back, pointer was empty!";
const char* const kNoMultipleConnection = "Failed to retrieve multiple database connection";

// A node for each list whose title the node has no child of yet, filled
// with the lists below it over the connections.
EErrorCode addListNodes(Librarian& librarian, const std::vector<std::shared_ptr<List>>& lists,
    const Librarian::DatabaseConnections& connections, EListSorting sorting, ListStructureNode& node)
{
    for (const auto& list : lists) {
        if (!list || node.hasChild(list->getTitle()))
            continue;
        ListStructureNode* child = node.addChildNode(std::make_unique<ListStructureNode>(list, &node));
        const EErrorCode result = librarian.addChildrenToStructureWithPathOfDatabaseConnections(
            list->getType(), list->getListPath(), connections, sorting, *child);
        if (result != Ok)
            return result;
    }
    return Ok;
}

// SQLite's UPPER: ASCII letters only.
std::string upperCase(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The list tree of several libraries built at once from their placed lists,
// in the orders the look-ups of one level give: top lists of one title and
// the children of every list of one path merged into one node each.
class ListTreeBuilder
{
public:
    using Placed = List::Placed;

    ListTreeBuilder(EListType type, EListSorting sorting, std::vector<Placed> placed,
        const std::function<bool(const Placed&)>& isOnMainDevice)
        : _placed(std::move(placed))
    {
        // Side tables by row position: the placed rows do not move from here on.
        if (sortsByTitle(sorting)) {
            _upperTitles.reserve(_placed.size());
            for (const Placed& row : _placed)
                _upperTitles.push_back(upperCase(row.list->getTitle()));
        }
        const bool byLibrary = sorting == kListSortingDatabaseAscending || sorting == kListSortingDatabaseDescending;
        if (byLibrary)
            _onMainDevice.resize(_placed.size(), false);
        std::vector<const Placed*> roots;
        for (Placed& row : _placed) {
            if (row.isRoot && row.list->getType() == type) {
                // A title no path can hold (empty, or with the separator) keeps the stored path.
                if (!hasTopPathOfItsTitle(*row.list)
                    && row.list->setPath(std::vector<std::string> { row.list->getTitle() }) != Ok)
                    std::cerr << "List \"" << row.list->getTitle() << "\" keeps its stored path: its title is no path"
                              << std::endl;
                roots.push_back(&row);
                if (byLibrary)
                    _onMainDevice[position(&row)] = isOnMainDevice(row);
            } else if (!row.isRoot && !row.parentPath.empty()) {
                _children[{ row.parentType, row.parentPath }].push_back(&row);
            }
        }
        sortRoots(roots, sorting);
        for (auto& [key, children] : _children)
            sortChildren(children, sorting);
        _roots = std::move(roots);
    }

    void build(ListStructureNode& root) { addNodes(_roots, root); }

private:
    using Key = std::pair<int, std::string>;
    using Rows = std::vector<const Placed*>;

    // A node for each list whose title the node has no child of yet, each
    // path expanded once (a foreign file can hold cycles).
    void addNodes(const Rows& lists, ListStructureNode& node)
    {
        for (const Placed* row : lists) {
            const std::shared_ptr<List>& list = row->list;
            if (node.hasChild(list->getTitle()))
                continue;
            ListStructureNode* child = node.addChildNode(std::make_unique<ListStructureNode>(list, &node));
            if (_children.empty())
                continue;
            const Key key { static_cast<int>(list->getType()), list->getPath() };
            const auto children = _children.find(key);
            if (children != _children.end() && _expanded.insert(key).second)
                addNodes(children->second, *child);
        }
    }

    // Whether the list's path is already the one setPath makes of its title
    // alone (the title followed by the separator), which it would leave as
    // it is.
    static bool hasTopPathOfItsTitle(const List& list)
    {
        const std::string& title = list._title.getValue();
        const std::string& path = list._path.getValue();
        return !title.empty() && title.find(List::kPathSeparator) == std::string::npos
            && path.size() == title.size() + 1 && path.back() == List::kPathSeparator
            && path.compare(0, title.size(), title) == 0;
    }

    long long id(const Placed* row) const { return row->list->getId(); }
    std::size_t position(const Placed* row) const { return static_cast<std::size_t>(row - _placed.data()); }
    const std::string& upperTitle(const Placed* row) const { return _upperTitles[position(row)]; }

    // Whether a level is sorted by title with this sorting (the roots only
    // alphabetically, their children by default).
    static bool sortsByTitle(EListSorting sorting)
    {
        switch (sorting) {
        case kListSortingIdAscending:
        case kListSortingIdDescending:
        case kListSortingOrdering:
        case kListSortingDatabaseAscending:
        case kListSortingDatabaseDescending:
            return false;
        default:
            return true;
        }
    }

    void sortRoots(Rows& rows, EListSorting sorting) const
    {
        const auto databaseOrder = [this](const Placed* row) {
            return _onMainDevice[position(row)] ? -1LL : static_cast<long long>(row->library);
        };
        if (sortById(rows, sorting))
            return;
        switch (sorting) {
        case kListSortingAlphabetical:
            sortBy(rows, [this](const Placed* a, const Placed* b) { return upperTitle(a) < upperTitle(b); });
            break;
        case kListSortingDatabaseAscending:
            sortBy(rows, [&](const Placed* a, const Placed* b) {
                return std::make_pair(databaseOrder(a), id(a)) < std::make_pair(databaseOrder(b), id(b));
            });
            break;
        case kListSortingDatabaseDescending:
            sortBy(rows, [&](const Placed* a, const Placed* b) {
                return std::make_pair(databaseOrder(a), id(a)) > std::make_pair(databaseOrder(b), id(b));
            });
            break;
        case kListSortingOrdering:
            sortBy(rows, &ListTreeBuilder::byOrdering);
            break;
        default:
            break;
        }
    }

    // NULL first, then by number (as the sort values compare), without
    // making a value of each side at every comparison.
    static bool byOrdering(const Placed* a, const Placed* b)
    {
        const ValueNullable<int>& x = a->list->_ordering;
        const ValueNullable<int>& y = b->list->_ordering;
        if (x.isNull() || y.isNull())
            return x.isNull() && !y.isNull();
        return x.getValue() < y.getValue();
    }

    void sortChildren(Rows& rows, EListSorting sorting) const
    {
        if (sortById(rows, sorting))
            return;
        switch (sorting) {
        case kListSortingOrdering:
            sortBy(rows, &ListTreeBuilder::byOrdering);
            break;
        case kListSortingDatabaseAscending:
            sortBy(rows, [](const Placed* a, const Placed* b) { return a->library < b->library; });
            break;
        case kListSortingDatabaseDescending:
            sortBy(rows, [](const Placed* a, const Placed* b) { return a->library > b->library; });
            break;
        default:
            sortBy(rows, [this](const Placed* a, const Placed* b) { return upperTitle(a) < upperTitle(b); });
            break;
        }
    }

    // Both levels sort by id alike; false for another sorting.
    bool sortById(Rows& rows, EListSorting sorting) const
    {
        if (sorting == kListSortingIdAscending)
            sortBy(rows, [this](const Placed* a, const Placed* b) { return id(a) < id(b); });
        else if (sorting == kListSortingIdDescending)
            sortBy(rows, [this](const Placed* a, const Placed* b) { return id(a) > id(b); });
        else
            return false;
        return true;
    }

    template <typename Less> static void sortBy(Rows& rows, const Less& less)
    {
        std::stable_sort(rows.begin(), rows.end(), less);
    }

    std::vector<Placed> _placed;
    Rows _roots;
    std::map<Key, Rows> _children;
    std::vector<std::string> _upperTitles;
    std::vector<bool> _onMainDevice;
    std::set<Key> _expanded;
};

// The tracks of the list's path (with the lists below it or not) appended
// to the collection. An interruption is told at info level, a failure as a
// warning.
void readListTracks(const Librarian& librarian, MultipleDatabaseConnectionInterface& connection, List& list,
    const Librarian::DatabaseConnections& connections, const TrackOrdering& ordering,
    const std::shared_ptr<TrackCollection>& collection, DatabaseInterruptor interruptor, bool withSubLists)
{
    EErrorCode result = Ok;
    try {
        const std::vector<std::string> path = list.getListPath();
        if (withSubLists)
            result = ListTrackList::findAllTracksOfListPathOfDatabasesWithOrderReturnListOfUniversalIds(
                connection, list.getType(), path, list.isFolder(), connections, ordering, collection, interruptor);
        else
            result = ListTrackList::findAllTracksOfListPathWithoutSublistsReturnListOfUniversalIds(
                connection, list.getType(), path, list.isFolder(), connections, ordering, collection, interruptor);
    } catch (const exception& error) {
        result = error.errorCode();
    }
    const LoggingObject::LogCallback log = librarian.getLogCallback();
    if (!log || result == Ok || result == NoMoreRows)
        return;
    if (result == Interrupted)
        log(LoggingObject::Info, librarian.getLoggerName(), "Retrieving tracks of crate was interrupted");
    else
        log(LoggingObject::Warning, librarian.getLoggerName(),
            "Failure while retrieving tracks of crate. Error code: " + std::to_string(result));
}
} // namespace

Librarian::DatabaseConnections Librarian::attachedConnectionsOfTypes(
    UniqueMultipleDatabaseConnection& connection, int databaseTypes) const
{
    DatabaseConnections connections;
    for (auto& attached : connection.getAllDatabaseConnections()) {
        const std::shared_ptr<Database> database = attached ? attached->getDatabase() : nullptr;
        if (database && database->isOfDatabaseType(databaseTypes))
            connections.push_back(std::move(attached));
    }
    return connections;
}

EErrorCode Librarian::getListsStructure(
    EListType type, int databaseTypes, EListSorting sorting, ListStructureNode& root)
{
    const auto connection = getMultipleDatabaseConnection();
    if (!connection)
        return NoMultipleDatabaseConnection;
    return getListsStructure(type, attachedConnectionsOfTypes(*connection, databaseTypes), sorting, root);
}

EErrorCode Librarian::getListsStructure(
    EListType type, const DatabaseConnections& connections, EListSorting sorting, ListStructureNode& root)
{
    std::vector<List::Placed> placed;
    {
        const auto connection = getMultipleDatabaseConnection();
        if (!connection)
            return NoConnections;
        const EErrorCode result = List::findAllPlaced(*connection, connections, placed);
        if (result != Ok && result != NoMoreRows)
            return result;
    }
    std::map<const Database*, bool> mainLibraries;
    const auto isOnMainDevice = [&](const List::Placed& row) {
        const std::shared_ptr<Database> database = row.list->getDatabase();
        if (!database)
            return false;
        const auto known = mainLibraries.find(database.get());
        if (known != mainLibraries.end())
            return known->second;
        const std::shared_ptr<Device> device = getDeviceOfDatabase(*database);
        return mainLibraries[database.get()] = device && device->isMain();
    };
    ListTreeBuilder(type, sorting, std::move(placed), isOnMainDevice).build(root);
    return Ok;
}

EErrorCode Librarian::getListsStructureOfDatabase(
    EListType type, const std::shared_ptr<Database>& database, EListSorting sorting, ListStructureNode& root)
{
    // The library's lists read at once through its attached connection, the
    // tree built from them; a level by level walk asks two queries per list.
    // As in the tree over several libraries, the lease that named the
    // attached connection is kept while they are read.
    if (const auto connection = database ? getMultipleDatabaseConnection() : nullptr) {
        DatabaseConnections attached;
        for (auto& candidate : connection->getAllDatabaseConnections())
            if (candidate && candidate->getDatabase() == database)
                attached.push_back(std::move(candidate));
        if (!attached.empty())
            return getListsStructure(type, attached, sorting, root);
    }

    const auto connection = database ? database->getDatabaseConnectionMetaData() : nullptr;
    if (!connection)
        return NoConnection;
    std::vector<std::shared_ptr<List>> roots;
    EErrorCode result = List::findAllRootLists(type, *connection, sorting, roots);
    if (result != Ok && result != NoMoreRows)
        return result;
    return addListNodes(*this, roots, { connection }, sorting, root);
}

EErrorCode Librarian::addChildrenToStructureWithPathOfDatabaseConnections(EListType type,
    const std::vector<std::string>& path, const DatabaseConnections& connections, EListSorting sorting,
    ListStructureNode& node)
{
    std::vector<std::shared_ptr<List>> children;
    {
        // The lease is given back before descending, so a deep tree needs
        // one connection at a time.
        const auto connection = getMultipleDatabaseConnection();
        if (!connection)
            return NoConnections;
        std::vector<long long> ids;
        EErrorCode result = List::getUniqueListIdsForListPath(*connection, connections, type, path, ids);
        if (result != Ok && result != NoMoreRows)
            return result;
        if (ids.empty())
            return Ok;
        result = List::findByParentUniqueListId(*connection, ids, sorting, children);
        if (result != Ok && result != NoMoreRows)
            return result;
    }
    return addListNodes(*this, children, connections, sorting, node);
}

EErrorCode Librarian::addChildrenToStructureWithPathOfDatabaseConnection(EListType type,
    const std::vector<std::string>& path, const std::shared_ptr<DatabaseConnectionInterface>& connection,
    EListSorting sorting, ListStructureNode& node)
{
    return addChildrenToStructureWithPathOfDatabaseConnections(type, path, { connection }, sorting, node);
}

std::shared_ptr<TrackCollection> Librarian::getTrackCollectionForListWithOrdering(List& list,
    const TrackOrdering& ordering, int databaseTypes, std::shared_ptr<TrackCollection> collection,
    DatabaseInterruptor interruptor)
{
    DatabaseConnections connections;
    {
        const auto connection = getMultipleDatabaseConnection();
        if (!connection)
            return {};
        connections = attachedConnectionsOfTypes(*connection, databaseTypes);
    }
    return getTrackCollectionForListWithOrdering(list, ordering, connections, std::move(collection), interruptor);
}

std::shared_ptr<TrackCollection> Librarian::fillCollectionWithListTracks(List& list, const TrackOrdering& ordering,
    const DatabaseConnections& connections, std::shared_ptr<TrackCollection> collection,
    DatabaseInterruptor interruptor, bool withSubLists)
{
    collection->setOrdering(ordering);
    collection->setList(list.thisAsShared());
    const auto connection = getMultipleDatabaseConnection();
    if (!connection) {
        log<Warning>() << kNoMultipleConnection;
        return collection;
    }
    readListTracks(*this, *connection, list, connections, ordering, collection, interruptor, withSubLists);
    return collection;
}

std::shared_ptr<TrackCollection> Librarian::getTrackCollectionForListWithOrdering(List& list,
    const TrackOrdering& ordering, const DatabaseConnections& connections, std::shared_ptr<TrackCollection> collection,
    DatabaseInterruptor interruptor)
{
    if (!collection) {
        log<Warning>() << kNoCollection;
        return collection;
    }
    collection->setTrackCollectionType(collection->getTrackCollectionType());
    return fillCollectionWithListTracks(list, ordering, connections, std::move(collection), interruptor, true);
}

std::shared_ptr<TrackCollection> Librarian::getTrackCollectionForCrateExcludingSubcratesWithOrdering(List& list,
    const TrackOrdering& ordering, const DatabaseConnections& connections, std::shared_ptr<TrackCollection> collection,
    DatabaseInterruptor interruptor)
{
    if (!collection) {
        std::cerr << kNoCollection << std::endl;
        return collection;
    }
    collection->setTrackCollectionType(
        static_cast<ETrackCollectionType>(collection->getTrackCollectionType() | TrackCollectionCrate));
    return fillCollectionWithListTracks(list, ordering, connections, std::move(collection), interruptor, false);
}

std::shared_ptr<TrackCollection> Librarian::getTrackCollectionForListWithOrderingOfDevices(List& list,
    const TrackOrdering& ordering, const std::vector<std::shared_ptr<Device>>& devices, int databaseTypes,
    std::shared_ptr<TrackCollection> collection, DatabaseInterruptor interruptor)
{
    if (devices.empty())
        return getTrackCollectionForListWithOrdering(list, ordering, databaseTypes, std::move(collection), interruptor);
    if (!collection) {
        log<Warning>() << kNoCollection;
        return collection;
    }
    collection->setTrackCollectionType(list.getType(), static_cast<EDatabaseType>(databaseTypes));
    collection->setOrdering(ordering);
    collection->setList(list.thisAsShared());
    // A list without a path stands for every track of the devices.
    if (list.getPath().empty())
        return getAllTracksOfDevices(
            devices, ordering, static_cast<EDatabaseType>(databaseTypes), std::move(collection), interruptor);
    DatabaseConnections connections;
    for (const auto& device : devices)
        if (device)
            for (auto& connection : device->getDatabaseConnectionMetaDataOfAllDatabases(databaseTypes))
                connections.push_back(std::move(connection));
    const auto connection = getMultipleDatabaseConnection();
    if (!connection) {
        log<Warning>() << kNoMultipleConnection;
        return collection;
    }
    DatabaseInterruptPusher pushed(interruptor, connection);
    readListTracks(*this, *connection, list, connections, ordering, collection, interruptor, true);
    return collection;
}

} // namespace librarian
