// Track collections filled over devices and libraries: all tracks,
// unanalysed tracks, the tracks of some devices or of one foreign library,
// search results and the tracks modified since they were packed.
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/tracks/track.h"

#include <iostream>

namespace librarian
{

std::vector<ETrackColumn> Librarian::getTrackCollectionColumnsToUpdateForUniqueValues() const
{
    std::lock_guard<std::mutex> lock(_uniqueValueColumnsMutex);
    return _uniqueValueColumns;
}

void Librarian::setTrackCollectionColumnsToUpdateForUniqueValues(const std::vector<ETrackColumn>& columns)
{
    std::lock_guard<std::mutex> lock(_uniqueValueColumnsMutex);
    _uniqueValueColumns = columns;
}

std::shared_ptr<TrackCollection> Librarian::createTrackCollection(ETrackCollectionType type, bool calculateTotals)
{
    return TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*this, type, calculateTotals);
}

void Librarian::logQueryResult(EErrorCode result, const DatabaseInterruptor& interruptor,
    const char* interruptedMessage, const char* failurePrefix) const
{
    // An interrupted query is not a failure.
    if (result == Interrupted || (result != Ok && interruptor.wasInterrupted()))
        log<Info>() << interruptedMessage;
    else if (result != Ok)
        log<Warning>() << failurePrefix << static_cast<int>(result);
}

std::shared_ptr<TrackCollection> Librarian::getAllTracks(EDatabaseType kinds, ETrackCollectionType collectionKind)
{
    auto result = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*this, collectionKind, true);
    for (const auto& held : getDevicesForLocalUse())
        if (const std::shared_ptr<Device> device = held.lock())
            if (const auto tracks = device->getAllTracks(kinds))
                result->addTracksFromTrackCollection(*tracks);
    return result;
}

std::shared_ptr<TrackCollection> Librarian::getAllUnanalyzedTracks(
    EDatabaseType kinds, ETrackCollectionType collectionKind)
{
    auto result = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*this, collectionKind, true);
    for (const auto& held : getDevicesForLocalUse())
        if (const std::shared_ptr<Device> device = held.lock())
            if (const auto tracks = device->getAllUnanalyzedTracks(kinds, DatabaseInterruptor()))
                result->addTracksFromTrackCollection(*tracks);
    return result;
}

std::shared_ptr<TrackCollection> Librarian::getAllTracks(const TrackOrdering& ordering, EDatabaseType kinds,
    const std::shared_ptr<TrackCollection>& collection, DatabaseInterruptor interruptor)
{
    const std::shared_ptr<UniqueMultipleDatabaseConnection> connection = getMultipleDatabaseConnection();
    if (!connection)
        return collection;
    DatabaseInterruptPusher announced(interruptor, connection);
    logQueryResult(Track::findAllWithOrderGetUniversalIds(*connection, ordering, kinds, collection, interruptor),
        interruptor, "Track::findAllWithOrderGetUniversalIds was interrupted",
        "Failure in Track::findAllWithOrderGetUniversalIds. Error code: ");
    return collection;
}

std::shared_ptr<TrackCollection> Librarian::getAllTracksOfDevice(const std::shared_ptr<Device>& device,
    const TrackOrdering& ordering, EDatabaseType kinds, const std::shared_ptr<TrackCollection>& collection,
    DatabaseInterruptor interruptor)
{
    return getAllTracksOfDevices({ device }, ordering, kinds, collection, interruptor);
}

std::shared_ptr<TrackCollection> Librarian::getAllTracksOfDevices(const std::vector<std::shared_ptr<Device>>& devices,
    const TrackOrdering& ordering, EDatabaseType kinds, const std::shared_ptr<TrackCollection>& collection,
    DatabaseInterruptor interruptor)
{
    std::vector<std::shared_ptr<DatabaseConnectionInterface>> connections;
    for (const auto& device : devices) {
        if (!device)
            continue;
        for (auto& metaData : device->getDatabaseConnectionMetaDataOfAllDatabases(kinds))
            connections.push_back(std::move(metaData));
    }
    if (connections.empty()) {
        if (collection)
            logQueryResult(collection->setComplete(true, DatabaseInterruptor()), interruptor,
                "Track::getAllTracksOfDevices was interrupted",
                "Failure in Track::getAllTracksOfDevices. Error code: ");
        return collection;
    }
    const std::shared_ptr<UniqueMultipleDatabaseConnection> connection = getMultipleDatabaseConnection();
    if (!connection)
        return collection;
    DatabaseInterruptPusher announced(interruptor, connection);
    logQueryResult(Track::findAllWithOrderGetUniversalIds(*connection, ordering, connections, collection, interruptor),
        interruptor, "Track::getAllTracksOfDevices was interrupted",
        "Failure in Track::getAllTracksOfDevices. Error code: ");
    return collection;
}

std::shared_ptr<TrackCollection> Librarian::getAllTrackContainingText(const std::vector<std::string>& texts,
    const TrackOrdering& ordering, EDatabaseType kinds, const std::shared_ptr<TrackCollection>& collection,
    DatabaseInterruptor interruptor)
{
    if (!collection)
        return collection;
    return getAllTrackContainingText(texts, ordering, kinds, *collection, collection, interruptor);
}

std::shared_ptr<TrackCollection> Librarian::getAllTrackContainingText(const std::vector<std::string>& texts,
    const TrackOrdering& ordering, EDatabaseType kinds, const TrackCollection& within,
    const std::shared_ptr<TrackCollection>& collection, DatabaseInterruptor interruptor)
{
    const std::shared_ptr<UniqueMultipleDatabaseConnection> connection = getMultipleDatabaseConnection();
    if (!connection)
        return collection;
    // The first form searches the result itself: not restricted.
    const bool restrict = &within != collection.get();
    logQueryResult(Track::findAllContainingTextWithOrderGetUniversalIds(*connection, *this, texts,
                       getValuesExcludedFromSearch(), ordering, kinds, within, restrict, collection, interruptor),
        interruptor, "Track::findAllContainingTextWithOrderGetUniversalIds was interrupted",
        "Track::findAllContainingTextWithOrderGetUniversalIds with error code ");
    return collection;
}

std::shared_ptr<TrackCollection> Librarian::getAllTracksOfDatabase(EDatabaseType kind, const TrackOrdering& ordering)
{
    const int collectionKind = getTrackCollectionTypeByDatabase(kind);
    if (collectionKind == TrackCollectionNone)
        return nullptr;
    auto collection = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
        *this, static_cast<ETrackCollectionType>(collectionKind), true);
    return getAllTrackContainingText({}, ordering, kind, collection, DatabaseInterruptor());
}

std::shared_ptr<TrackCollection> Librarian::getAllTracksOfITunesDatabase(const TrackOrdering& ordering)
{
    return getAllTracksOfDatabase(ITunesDatabase, ordering);
}

std::shared_ptr<TrackCollection> Librarian::getAllTracksOfSeratoDatabase(const TrackOrdering& ordering)
{
    return getAllTracksOfDatabase(SeratoDatabase, ordering);
}

std::shared_ptr<TrackCollection> Librarian::getAllTracksOfTraktorDatabase(const TrackOrdering& ordering)
{
    return getAllTracksOfDatabase(TraktorDatabase, ordering);
}

std::shared_ptr<TrackCollection> Librarian::getAllTracksOfRekordBoxDatabase(const TrackOrdering& ordering)
{
    return getAllTracksOfDatabase(RekordBoxDatabase, ordering);
}

std::shared_ptr<TrackCollection> Librarian::getAllModifiedTracksOfDevice(
    const std::shared_ptr<Device>& device, EDatabaseType kinds, DatabaseInterruptor interruptor)
{
    auto collection
        = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*this, TrackCollectionModifiedTracks, true);
    collection->setDevice(device);
    collection->setShouldUpdateUniqueColumnValuesAutomatically(false);
    std::vector<std::shared_ptr<DatabaseConnectionInterface>> connections;
    if (device)
        connections = device->getDatabaseConnectionMetaDataOfAllDatabases(kinds);
    if (connections.empty() || !connections.front()) {
        std::cerr << "Failure in Librarian::getAllModifiedTracksOfDevice: no metadata db connections found"
                  << std::endl;
        return collection;
    }
    DatabaseInterruptPusher announced(interruptor, connections.front());
    const EErrorCode result = Track::findModifiedTracks(*connections.front(), *collection);
    if (result != Ok) {
        std::cerr << "Failure in Track::findModifiedTracks. Error code: " << static_cast<int>(result) << std::endl;
        // A read that failed found no copy unchanged: never the same as none.
        return nullptr;
    }
    return collection;
}

} // namespace librarian
