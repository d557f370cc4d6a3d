#include "librarian/facade/trackcollection.h"

#include "librarian/lists/list.h"

#include <unordered_set>

namespace librarian
{

TrackCollection::TrackCollection(Librarian& librarian, ETrackCollectionType type, bool calculateTotals)
    : _librarian(librarian)
    , _type(type)
    , _calculateTotals(calculateTotals)
{
}

std::shared_ptr<TrackCollection> TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
    Librarian& librarian, ETrackCollectionType type, bool calculateTotals)
{
    return std::make_shared<TrackCollection>(librarian, type, calculateTotals);
}

std::size_t TrackCollection::size() const
{
    std::shared_lock<std::shared_mutex> lock(_dataMutex);
    return _universalIds.size();
}

std::vector<long long> TrackCollection::getData() const
{
    std::shared_lock<std::shared_mutex> lock(_dataMutex);
    return _universalIds;
}

long long TrackCollection::getUniversalIdAtPosition(std::size_t position) const
{
    std::shared_lock<std::shared_mutex> lock(_dataMutex);
    return position < _universalIds.size() ? _universalIds[position] : -1;
}

EErrorCode TrackCollection::appendTracksByUniversalId(const std::vector<long long>& ids, bool allowDuplicates, bool)
{
    std::size_t first = 0;
    std::size_t appended = 0;
    {
        std::unique_lock<std::shared_mutex> lock(_dataMutex);
        first = _universalIds.size();
        _universalIds.reserve(first + ids.size());
        if (allowDuplicates) {
            _universalIds.insert(_universalIds.end(), ids.begin(), ids.end());
        } else {
            // A set of what is held keeps large appends linear.
            std::unordered_set<long long> held(_universalIds.begin(), _universalIds.end());
            for (const long long id : ids)
                if (held.insert(id).second)
                    _universalIds.push_back(id);
        }
        appended = _universalIds.size() - first;
    }
    if (appended)
        notifyTracksInsertedObservers(static_cast<int>(first), static_cast<int>(appended));
    return Ok;
}

EErrorCode TrackCollection::setData(std::vector<long long>&& ids, DatabaseInterruptor interruptor)
{
    {
        std::unique_lock<std::shared_mutex> lock(_dataMutex);
        _universalIds.swap(ids);
    }
    return setComplete(true, interruptor);
}

EErrorCode TrackCollection::setComplete(bool complete, DatabaseInterruptor interruptor)
{
    if (!complete)
        return Ok;
    if (interruptor.wasInterrupted())
        return Interrupted;
    _complete = true;
    notifyTrackCollectionCompleteObservers();
    return Ok;
}

EListType TrackCollection::getListType() const
{
    return _list ? _list->getType() : static_cast<EListType>(0);
}

FilterValues TrackCollection::getColumnFilters() const
{
    std::shared_lock<std::shared_mutex> lock(_columnFiltersMutex);
    return _columnFilters;
}

void TrackCollection::setColumnFilters(const FilterValues& filters)
{
    std::unique_lock<std::shared_mutex> lock(_columnFiltersMutex);
    _columnFilters = filters;
    // The empty text stands for a missing value.
    for (auto& [column, values] : _columnFilters) {
        if (values.erase(std::string()))
            values.insert(std::monostate {});
    }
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
        if (it->lock() == observer) {
            _observers.erase(it);
            return;
        }
    }
}

TrackCollection::Observers TrackCollection::liveObservers() const
{
    std::shared_lock<std::shared_mutex> lock(_observersMutex);
    return _observers;
}

void TrackCollection::notifyTracksInsertedObservers(int first, int count)
{
    const std::shared_ptr<TrackCollection> self = weak_from_this().lock();
    if (!self)
        return;
    for (const auto& held : liveObservers())
        if (const auto observer = held.lock())
            observer->onTrackCollectionTracksInserted(self, first, count);
}

void TrackCollection::notifyTrackCollectionCompleteObservers()
{
    const std::shared_ptr<TrackCollection> self = weak_from_this().lock();
    if (!self)
        return;
    for (const auto& held : liveObservers())
        if (const auto observer = held.lock())
            observer->onTrackCollectionComplete(self);
}

} // namespace librarian
