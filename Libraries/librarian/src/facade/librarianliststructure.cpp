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

void warnOfCutTree(const Librarian& librarian)
{
    if (const LoggingObject::LogCallback log = librarian.getLogCallback())
        log(LoggingObject::Warning, librarian.getLoggerName(),
            "Lists nested deeper than " + std::to_string(ListStructureNode::kMaxDepth)
                + " levels are left out of the list tree");
}

// Whether lists lie below the list's path in any of the libraries.
bool hasChildLists(
    Librarian& librarian, const List& list, const Librarian::DatabaseConnections& connections, EListSorting sorting)
{
    const auto connection = librarian.getMultipleDatabaseConnection();
    if (!connection)
        return false;
    std::vector<long long> ids;
    if (List::getUniqueListIdsForListPath(*connection, connections, list.getType(), list.getListPath(), ids) != Ok
        || ids.empty())
        return false;
    std::vector<std::shared_ptr<List>> children;
    return List::findByParentUniqueListId(*connection, ids, sorting, children) == Ok && !children.empty();
}

// A node for each list whose title the node has no child of yet, filled
// with the lists below it over the connections down to the deepest level.
EErrorCode addListNodes(Librarian& librarian, const std::vector<std::shared_ptr<List>>& lists,
    const Librarian::DatabaseConnections& connections, EListSorting sorting, ListStructureNode& node)
{
    const bool deepest = node.depth() + 1 >= ListStructureNode::kMaxDepth;
    bool cut = false;
    for (const auto& list : lists) {
        if (!list || node.hasChild(list->getTitle()))
            continue;
        ListStructureNode* child = node.addChildNode(std::make_unique<ListStructureNode>(list, &node));
        if (deepest) {
            cut = cut || hasChildLists(librarian, *list, connections, sorting);
            continue;
        }
        const EErrorCode result = librarian.addChildrenToStructureWithPathOfDatabaseConnections(
            list->getType(), list->getListPath(), connections, sorting, *child);
        if (result != Ok)
            return result;
    }
    if (cut)
        warnOfCutTree(librarian);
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
        std::vector<const Placed*> roots;
        for (Placed& row : _placed) {
            if (row.isRoot && row.list->getType() == type) {
                // A title no path can hold (empty, or with the separator) keeps the stored path.
                if (!hasTopPathOfItsTitle(*row.list)
                    && row.list->setPath(std::vector<std::string> { row.list->getTitle() }) != Ok)
                    std::cerr << "List \"" << row.list->getTitle() << "\" keeps its stored path: its title is no path"
                              << std::endl;
                roots.push_back(&row);
            } else if (!row.isRoot && !row.parentPath.empty()) {
                _children[{ row.parentType, row.parentPath }].push_back(&row);
            }
        }
        sortRoots(roots, sorting, isOnMainDevice);
        for (auto& [key, children] : _children)
            sortChildren(children, sorting);
        _roots = std::move(roots);
    }

    void build(ListStructureNode& root) { addNodes(_roots, root, 1); }

    // Whether lists below the deepest level were left out.
    bool cut() const { return _cut; }

private:
    using Key = std::pair<int, std::string>;
    using Rows = std::vector<const Placed*>;

    // A node at `level` for each list whose title the node has no child of
    // yet, each path expanded once (a foreign file can hold cycles) and no
    // deeper than the deepest level (nor can it hold chains that would
    // overflow the stack).
    void addNodes(const Rows& lists, ListStructureNode& node, int level)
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
            if (children == _children.end() || !_expanded.insert(key).second)
                continue;
            if (level >= ListStructureNode::kMaxDepth)
                _cut = true;
            else
                addNodes(children->second, *child, level + 1);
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

    static long long id(const Placed* row) { return row->list->getId(); }
    std::size_t position(const Placed* row) const { return static_cast<std::size_t>(row - _placed.data()); }

    // The order by upper-cased title. Its side table (by row position: the
    // placed rows do not move) is filled here, by whichever sort first asks
    // for it, so no sorting can compare titles the table lacks.
    auto byUpperTitle()
    {
        if (_upperTitles.size() != _placed.size()) {
            _upperTitles.clear();
            _upperTitles.reserve(_placed.size());
            for (const Placed& row : _placed)
                _upperTitles.push_back(upperCase(row.list->getTitle()));
        }
        return
            [this](const Placed* a, const Placed* b) { return _upperTitles[position(a)] < _upperTitles[position(b)]; };
    }

    // The roots by library (the main device's first), then by id: each
    // root's library order is looked up once, by the sort that uses it.
    static void sortByLibrary(Rows& rows, bool ascending, const std::function<bool(const Placed&)>& isOnMainDevice)
    {
        std::vector<std::pair<std::pair<long long, long long>, const Placed*>> keyed;
        keyed.reserve(rows.size());
        for (const Placed* row : rows)
            keyed.push_back({ { isOnMainDevice(*row) ? -1LL : static_cast<long long>(row->library), id(row) }, row });
        std::stable_sort(keyed.begin(), keyed.end(),
            [ascending](const auto& a, const auto& b) { return ascending ? a.first < b.first : a.first > b.first; });
        for (std::size_t i = 0; i < keyed.size(); ++i)
            rows[i] = keyed[i].second;
    }

    void sortRoots(Rows& rows, EListSorting sorting, const std::function<bool(const Placed&)>& isOnMainDevice)
    {
        if (sortById(rows, sorting))
            return;
        switch (sorting) {
        case kListSortingAlphabetical:
            sortBy(rows, byUpperTitle());
            break;
        case kListSortingDatabaseAscending:
        case kListSortingDatabaseDescending:
            sortByLibrary(rows, sorting == kListSortingDatabaseAscending, isOnMainDevice);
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

    void sortChildren(Rows& rows, EListSorting sorting)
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
            sortBy(rows, byUpperTitle());
            break;
        }
    }

    // Both levels sort by id alike; false for another sorting.
    static bool sortById(Rows& rows, EListSorting sorting)
    {
        if (sorting == kListSortingIdAscending)
            sortBy(rows, [](const Placed* a, const Placed* b) { return id(a) < id(b); });
        else if (sorting == kListSortingIdDescending)
            sortBy(rows, [](const Placed* a, const Placed* b) { return id(a) > id(b); });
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
    std::set<Key> _expanded;
    bool _cut = false;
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

EErrorCode Librarian::getListsStructureOfDevice(
    EListType type, const Device& device, int databaseTypes, EListSorting sorting, ListStructureNode& root)
{
    const auto connection = getMultipleDatabaseConnection();
    if (!connection)
        return NoMultipleDatabaseConnection;
    const std::vector<std::shared_ptr<Database>> databases = device.getDatabases();
    DatabaseConnections connections;
    for (auto& attached : attachedConnectionsOfTypes(*connection, databaseTypes)) {
        const std::shared_ptr<Database> database = attached->getDatabase();
        if (std::find(databases.begin(), databases.end(), database) != databases.end())
            connections.push_back(std::move(attached));
    }
    // No library of the device attached: an empty tree, not every library's.
    if (connections.empty())
        return Ok;
    return getListsStructure(type, connections, sorting, root);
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
    ListTreeBuilder builder(type, sorting, std::move(placed), isOnMainDevice);
    builder.build(root);
    if (builder.cut())
        warnOfCutTree(*this);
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
