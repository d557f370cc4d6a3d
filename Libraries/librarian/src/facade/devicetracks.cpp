// A device's tracks as one collection, library after library.
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"

namespace librarian
{

namespace
{

// Whether a library whose read fails fails the whole collection, or is left out.
enum class FailedLibrary { LeftOut, FailsAll };

template <typename TracksOf>
std::shared_ptr<TrackCollection> tracksOfLibraries(const std::weak_ptr<Librarian>& owner,
    const std::vector<std::weak_ptr<Database>>& databases, EDatabaseType kinds, FailedLibrary failed,
    const TracksOf& tracksOf, std::vector<std::string>* unread = nullptr)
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
        else if (failed == FailedLibrary::FailsAll)
            return nullptr;
        else if (unread)
            unread->push_back(database->getPathToDatabase());
    }
    return result;
}

} // namespace

std::shared_ptr<TrackCollection> Device::getAllTracks(EDatabaseType kinds) const
{
    return tracksOfLibraries(_librarian, getDatabasesForLocalUse(), kinds, FailedLibrary::LeftOut,
        [](Database& database) { return database.getAllTracks(); });
}

std::shared_ptr<TrackCollection> Device::getAllTracks(EDatabaseType kinds, std::vector<std::string>& unread) const
{
    return tracksOfLibraries(
        _librarian, getDatabasesForLocalUse(), kinds, FailedLibrary::LeftOut,
        [](Database& database) { return database.getAllTracks(); }, &unread);
}

std::shared_ptr<TrackCollection> Device::readAllTracks(EDatabaseType kinds) const
{
    return tracksOfLibraries(_librarian, getDatabasesForLocalUse(), kinds, FailedLibrary::FailsAll,
        [](Database& database) { return database.getAllTracks(); });
}

std::shared_ptr<TrackCollection> Device::getAllUnanalyzedTracks(
    EDatabaseType kinds, DatabaseInterruptor interruptor) const
{
    return tracksOfLibraries(_librarian, getDatabasesForLocalUse(), kinds, FailedLibrary::FailsAll,
        [&interruptor](Database& database) { return database.getAllUnanalyzedTracks(interruptor); });
}

} // namespace librarian
