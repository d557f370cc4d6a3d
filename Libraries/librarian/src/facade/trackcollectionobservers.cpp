// A collection's observers, its registration at the Librarian and its
// invalidation when a library change touches its tracks or its list.
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/track.h"

#include <algorithm>

namespace librarian
{

void TrackCollection::registerAsTrackObserverAtLibrarian()
{
    std::lock_guard<std::mutex> lock(_registrationMutex);
    if (_isRegisteredAtLibrarian)
        return;
    // Throws std::bad_weak_ptr when no shared pointer owns the collection.
    const std::shared_ptr<TrackCollection> self = shared_from_this();
    _librarian.getListStructureObservers().addObserver(std::weak_ptr<ListStructureObserver>(self));
    _librarian.registerTrackChangeObserver(std::weak_ptr<TrackChangeObserverInterface>(self));
    _librarian.registerListChangeObserver(std::shared_ptr<ListChangeObserverInterface>(self));
    _isRegisteredAtLibrarian = true;
}

void TrackCollection::addTrackCollectionObserver(
    const std::shared_ptr<TrackCollectionChangeObserverInterface>& observer)
{
    std::unique_lock<std::shared_mutex> lock(_observersMutex);
    for (const auto& held : _observers)
        if (held.lock() == observer)
            return;
    _observers.push_back(observer);
}

void TrackCollection::removeTrackCollectionObserver(
    const std::shared_ptr<TrackCollectionChangeObserverInterface>& observer)
{
    std::unique_lock<std::shared_mutex> lock(_observersMutex);
    for (auto it = _observers.begin(); it != _observers.end(); ++it) {
        const auto held = it->lock();
        if (held && held == observer) {
            _observers.erase(it);
            return;
        }
    }
}

TrackCollection::Observers TrackCollection::observersCopy() const
{
    std::shared_lock<std::shared_mutex> lock(_observersMutex);
    return _observers;
}

template <typename Call> void TrackCollection::notifyObservers(const Call& call)
{
    const std::shared_ptr<TrackCollection> self = weak_from_this().lock();
    if (!self)
        return;
    // Called on a copy with no lock held: observers may read or change the
    // collection, or remove themselves.
    for (const auto& held : observersCopy())
        if (const auto observer = held.lock())
            call(*observer, self);
}

void TrackCollection::notifyTracksInsertedObservers(int first, int count)
{
    notifyObservers(
        [first, count](TrackCollectionChangeObserverInterface& observer, const std::shared_ptr<TrackCollection>& self) {
            observer.onTrackCollectionTracksInserted(self, first, count);
        });
}

void TrackCollection::notifyInvalidatedObservers()
{
    notifyObservers([](TrackCollectionChangeObserverInterface& observer, const std::shared_ptr<TrackCollection>& self) {
        observer.onTrackCollectionInvalidated(self);
    });
}

void TrackCollection::notifyTrackCollectionCompleteObservers()
{
    notifyObservers([](TrackCollectionChangeObserverInterface& observer, const std::shared_ptr<TrackCollection>& self) {
        observer.onTrackCollectionComplete(self);
    });
}

void TrackCollection::invalidate()
{
    _valid = false;
    notifyInvalidatedObservers();
}

void TrackCollection::invalidateIfHeld(long long universalId)
{
    if (containsUniversalId(universalId))
        invalidate();
}

void TrackCollection::invalidateIfAffected(long long uniqueListId)
{
    if (_list && _list->getUniqueId() == uniqueListId)
        invalidate();
}

void TrackCollection::invalidateIfAffected(const std::vector<std::string>& listPath, EListType type)
{
    if (_list && isPathForAscendantOrSelf(listPath, type))
        invalidate();
}

bool TrackCollection::isPathForAscendantOrSelf(const std::vector<std::string>& listPath, EListType type) const
{
    if (getListType() != type)
        return isWholeDatabase();
    const std::vector<std::string> own = getListPath();
    if (own.size() > listPath.size())
        return false;
    return std::equal(own.begin(), own.end(), listPath.begin());
}

void TrackCollection::notifyTrackChanged(long long universalId, bool)
{
    invalidateIfHeld(universalId);
}

void TrackCollection::notifyTrackChanged(const Track& track, bool flag)
{
    notifyTrackChanged(track.getUniversalId(), flag);
}

void TrackCollection::notifyTracksAvailabilityChanged(const std::vector<long long>& universalIds, bool)
{
    const auto byAvailability = [](const auto& entry) { return entry.first == TrackColumnIsFileAvailable; };
    const FilterValues filters = getColumnFilters();
    if (std::none_of(_ordering.begin(), _ordering.end(), byAvailability)
        && std::none_of(filters.begin(), filters.end(), byAvailability))
        return;
    for (const long long universalId : universalIds) {
        if (containsUniversalId(universalId)) {
            invalidate();
            return;
        }
    }
}

void TrackCollection::notifyTrackUniversalIdChanged(long long oldId, long long)
{
    invalidateIfHeld(oldId);
}

void TrackCollection::notifyTracksRemoved(const std::vector<long long>&)
{
    invalidate();
}

void TrackCollection::notifyTracksAddedElsewhere(const std::vector<long long>& universalIds)
{
    if (!universalIds.empty())
        invalidate();
}

void TrackCollection::notifyTrackMovedToLibrarian(long long universalId, long long)
{
    invalidateIfHeld(universalId);
}

void TrackCollection::notifyPerformanceDataChanged(long long, bool) { }

void TrackCollection::notifyListTrackCountChanged(long long uniqueListId, bool)
{
    invalidateIfAffected(uniqueListId);
}

void TrackCollection::notifyListTrackCountChanged(
    const std::vector<std::string>& listPath, EListType type, bool, const std::string&)
{
    invalidateIfAffected(listPath, type);
}

void TrackCollection::notifyListTracksRearranged(long long uniqueListId, bool)
{
    invalidateIfAffected(uniqueListId);
}

void TrackCollection::notifyListTracksAdded(long long uniqueListId, const std::vector<long long>&, int)
{
    invalidateIfAffected(uniqueListId);
}

void TrackCollection::notifyListOrderChanged(long long) { }

void TrackCollection::onListAdded(const List&, bool) { }

void TrackCollection::onListRemoved(const List& list, bool)
{
    std::vector<std::string> path;
    try {
        path = list.getListPath();
    } catch (const exception&) {
        return;
    }
    invalidateIfAffected(path, list.getType());
}

void TrackCollection::onListTitleChanged(const List&, bool) { }

} // namespace librarian
