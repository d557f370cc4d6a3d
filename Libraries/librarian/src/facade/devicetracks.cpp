// A device's tracks as one collection, library after library.
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"

namespace librarian
{

namespace
{

template <typename TracksOf>
std::shared_ptr<TrackCollection> tracksOfLibraries(const std::weak_ptr<Librarian>& owner,
    const std::vector<std::weak_ptr<Database>>& databases, EDatabaseType kinds, const TracksOf& tracksOf)
{
    const std::shared_ptr<Librarian> librarian = owner.lock();
    if (!librarian)
        return nullptr;
    auto result
        = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionWholeDatabase, true);
    for (const auto& held : databases) {
        const std::shared_ptr<Database> database = held.lock();
        if (!database || !database->isOfDatabaseType(kinds))
            continue;
        if (const std::shared_ptr<TrackCollection> tracks = tracksOf(*database))
            result->addTracksFromTrackCollection(*tracks);
    }
    return result;
}

} // namespace

std::shared_ptr<TrackCollection> Device::getAllTracks(EDatabaseType kinds) const
{
    return tracksOfLibraries(
        _librarian, getDatabasesForLocalUse(), kinds, [](Database& database) { return database.getAllTracks(); });
}

std::shared_ptr<TrackCollection> Device::getAllUnanalyzedTracks(
    EDatabaseType kinds, DatabaseInterruptor interruptor) const
{
    return tracksOfLibraries(_librarian, getDatabasesForLocalUse(), kinds,
        [&interruptor](Database& database) { return database.getAllUnanalyzedTracks(interruptor); });
}

} // namespace librarian
