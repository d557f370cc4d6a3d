// The library facade's list observers and its log callback.
#include "librarian/facade/librarian.h"

#include "librarian/database.h"
#include "librarian/lists/list.h"

namespace librarian
{

void Librarian::registerListChangeObserver(const std::shared_ptr<ListChangeObserverInterface>& observer)
{
    if (observer)
        _listChangeObservers.addObserver(observer);
}

void Librarian::registerListStructureObserver(const std::shared_ptr<ListStructureObserver>& observer)
{
    if (observer)
        _listStructureObservers.addObserver(observer);
}

void Librarian::notifyListChangeObserversTrackNumberChanged(
    long long uniqueListId, unsigned long long transactionKey, bool flag)
{
    _listChangeObservers.notify(
        [uniqueListId, flag](
            ListChangeObserverInterface& observer) { observer.notifyListTrackCountChanged(uniqueListId, flag); },
        transactionKey);
}

void Librarian::notifyListChangeObserversTrackNumberChanged(
    const std::vector<std::string>& listPath, EListType type, unsigned long long transactionKey, bool flag)
{
    _listChangeObservers.notify(
        [listPath, type, flag](ListChangeObserverInterface& observer) {
            observer.notifyListTrackCountChanged(listPath, type, flag, std::string());
        },
        transactionKey);
}

void Librarian::notifyListChangeObserversTracksInserted(
    long long uniqueListId, const std::vector<long long>& universalIds, int firstTrackNumber)
{
    _listChangeObservers.notify([&](ListChangeObserverInterface& observer) {
        observer.notifyListTracksAdded(uniqueListId, universalIds, firstTrackNumber);
    });
}

void Librarian::notifyListChangeObserversTracksRearranged(long long uniqueListId, bool flag)
{
    _listChangeObservers.notify([uniqueListId, flag](ListChangeObserverInterface& observer) {
        observer.notifyListTracksRearranged(uniqueListId, flag);
    });
}

void Librarian::notifyListChangeObserversListOrderChanged(long long uniqueListId)
{
    _listChangeObservers.notify(
        [uniqueListId](ListChangeObserverInterface& observer) { observer.notifyListOrderChanged(uniqueListId); });
}

void Librarian::notifyListStructureObservers(
    const ListStructureNotification& notification, unsigned long long transactionKey)
{
    _listStructureObservers.notify(notification, transactionKey);
}

void Librarian::deliverDeferredListNotifications(unsigned long long transactionKey)
{
    _listStructureObservers.flushDeferred(transactionKey);
    _listChangeObservers.flushDeferred(transactionKey);
}

void Librarian::discardDeferredListNotifications(unsigned long long transactionKey)
{
    _listStructureObservers.discardDeferred(transactionKey);
    _listChangeObservers.discardDeferred(transactionKey);
}

EErrorCode Librarian::removeHolesInList(long long uniqueListId, unsigned long long transactionKey)
{
    for (const std::shared_ptr<Database>& database : getAllDatabases()) {
        if (!database->containsUniqueListId(uniqueListId))
            continue;
        const EErrorCode result = database->removeHolesInTrackNumbersOfList(uniqueListId);
        if (result != Ok)
            return result;
    }
    notifyListChangeObserversTrackNumberChanged(uniqueListId, transactionKey, false);
    return Ok;
}

void Librarian::setLogCallback(LoggingObject::LogCallback callback)
{
    setRegistriesLogCallback(callback);
    std::lock_guard<std::mutex> lock(_logMutex);
    _logCallback = std::move(callback);
}

void Librarian::setRegistriesLogCallback(const LogCallback& callback)
{
    _listStructureObservers.setLogCallback(callback);
    _trackChangeObservers.setLogCallback(callback);
    _listChangeObservers.setLogCallback(callback);
    _deviceChangeObservers.setLogCallback(callback);
    _migrationProgressObservers.setLogCallback(callback);
}

LoggingObject::LogCallback Librarian::getLogCallback() const
{
    std::lock_guard<std::mutex> lock(_logMutex);
    return _logCallback;
}

} // namespace librarian
