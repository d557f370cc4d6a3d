// A list's tracks as a track collection: the list and the lists below it in
// its own library, or for a crate the crates of its path in every library of
// its library's type (on the Librarian's devices, or on the list's own).
#include "librarian/database.h"
#include "librarian/database/recordcontext.h"
#include "librarian/facade/device.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/tracks/track.h"

namespace librarian
{

namespace
{

// The collection kind shown for a list of the type.
ETrackCollectionType collectionTypeOf(EListType type)
{
    switch (type) {
    case Playlist:
    case PrepareList:
        return TrackCollectionPlaylist;
    case HistoryList:
        return TrackCollectionHistoryList;
    case Crate:
        return TrackCollectionCrate;
    default:
        return TrackCollectionNone;
    }
}

} // namespace

std::shared_ptr<TrackCollection> List::getTrackCollection(DatabaseInterruptor interruptor)
{
    return getTrackCollection(kDefaultOrder, interruptor);
}

std::shared_ptr<TrackCollection> List::getTrackCollection(
    const TrackOrdering& ordering, DatabaseInterruptor interruptor)
{
    const std::shared_ptr<LibraryOperations> operations = getRecordContext();
    if (!operations)
        return nullptr;
    std::shared_ptr<TrackCollection> collection = operations->createTrackCollection(collectionTypeOf(getType()), true);
    return getTrackCollection(collection, ordering, interruptor) == Ok ? collection : nullptr;
}

EErrorCode List::getTrackCollection(
    std::shared_ptr<TrackCollection>& collection, const TrackOrdering& ordering, DatabaseInterruptor interruptor)
{
    if (!collection)
        return NoResultCollection;
    const std::shared_ptr<Database> database = getDatabase();
    if (!database)
        return ListHasNoDatabase;
    if (isType(Crate)) {
        return getTrackCollectionOfCrate(database->getDatabaseType(), collection, ordering, interruptor);
    }
    if (!getRecordContext())
        return ListHasNoLibrarian;
    const std::shared_ptr<DatabaseConnectionInterface> connection = database->getDatabaseConnectionMetaData();
    if (!connection)
        return NoMetaDataConnection;
    collection->setList(thisAsShared());
    collection->setOrdering(ordering);
    std::vector<std::string> path;
    try {
        path = getListPath();
    } catch (const exception& error) {
        return error.errorCode();
    }
    DatabaseInterruptPusher announced(interruptor, connection);
    return ListTrackList::findAllTracksOfListPathWithOrder(
        *connection, getType(), path, isFolder(), ordering, true, collection, interruptor);
}

EErrorCode List::getTrackCollectionOfCrate(EDatabaseType type, std::shared_ptr<TrackCollection>& collection,
    const TrackOrdering& ordering, DatabaseInterruptor interruptor)
{
    if (collection)
        collection->setList(thisAsShared());
    const std::shared_ptr<RecordContext> context = getRecordContext();
    if (!context)
        return ListHasNoLibrarian;
    if (!collection)
        collection = context->createTrackCollection(TrackCollectionCrate, true);

    MultipleDatabaseConnectionSqlite attached(context->getLogCallback(), MetaDataSchema);
    const Connections connections = attachLibrariesOfCrate(type, attached);

    std::vector<std::string> path;
    try {
        path = getListPath();
    } catch (const exception& error) {
        return error.errorCode();
    }
    collection->setOrdering(ordering);
    if (path.empty())
        return Track::findAllWithOrderGetUniversalIds(attached, ordering, connections, collection, interruptor);
    return ListTrackList::findAllTracksOfListPathOfDatabasesWithOrderReturnListOfUniversalIds(
        attached, Crate, path, isFolder(), connections, ordering, true, collection, interruptor);
}

List::Connections List::attachLibrariesOfCrate(EDatabaseType type, MultipleDatabaseConnectionInterface& attached) const
{
    const std::shared_ptr<RecordContext> context = getRecordContext();
    // The libraries of the type on the list's devices, or on every device.
    const std::vector<std::shared_ptr<Device>> devices = getDevices();
    std::vector<std::shared_ptr<Database>> libraries;
    if (devices.empty() && context)
        libraries = context->getAllDatabases();
    for (const std::shared_ptr<Device>& device : devices)
        for (std::shared_ptr<Database>& database : device->getDatabases())
            libraries.push_back(std::move(database));
    Connections connections;
    for (const std::shared_ptr<Database>& database : libraries)
        if (database && database->getDatabaseType() == type && attached.attachDatabase(database) == Ok)
            if (auto connection = database->getDatabaseConnectionMetaData())
                connections.push_back(std::move(connection));
    return connections;
}

} // namespace librarian
