#include "lists/ListsControllerListChangeObserver.h"

#include "lists/ListsController.h"

#include "library/libraryaccess/listsmodel.h"
#include "library/librarylogging.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"

ListsControllerListChangeObserver::ListsControllerListChangeObserver(
    const std::shared_ptr<librarian::Librarian>& librarian, const ulvo::refptr<ListsModel>& model,
    ListsController* controller)
    : m_controller(controller)
    , m_model(model)
    , m_librarian(librarian)
{
}

void ListsControllerListChangeObserver::notifyListTrackCountChanged(long long uniqueListId, bool)
{
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    if (!librarian)
        return;
    // The list's type as the library that holds it knows it (the last such
    // library counts).
    int type = 0;
    for (const std::shared_ptr<librarian::Device>& device : librarian->getDevices()) {
        if (!device)
            continue;
        for (const std::shared_ptr<librarian::Database>& database : device->getDatabases())
            if (database && database->containsUniqueListId(uniqueListId))
                type = database->convertUniqueListIdToId(uniqueListId).second;
    }
    if (type != librarian::Playlist)
        return;
    if (const ulvo::refptr<ListsModel> model = m_model.lock())
        model->dataChanged(static_cast<qint64>(uniqueListId), ListsModel::TrackCountRole);
}

void ListsControllerListChangeObserver::notifyListTrackCountChanged(
    const std::vector<std::string>&, librarian::EListType, bool, const std::string&)
{
}

void ListsControllerListChangeObserver::notifyListTracksRearranged(long long, bool) { }

void ListsControllerListChangeObserver::notifyListTracksAdded(long long, const std::vector<long long>&, int) { }

void ListsControllerListChangeObserver::notifyListOrderChanged(long long uniqueListId)
{
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    const ulvo::refptr<ListsController> controller = m_controller.lock();
    if (!librarian || !controller)
        return;
    const std::shared_ptr<librarian::List> list = librarian->getListByUniqueListId(uniqueListId);
    if (!list || list->getType() != controller->getListType())
        return;
    if (const ulvo::refptr<ListsModel> model = controller->listsModelPtr())
        model->dataChanged(static_cast<qint64>(uniqueListId), ListsModel::OrderRole);
}

void ListsControllerListChangeObserver::onListAdded(const librarian::List& list, bool)
{
    if (const std::shared_ptr<librarian::Database> database = list.getDatabase())
        structureChanged(database->getDatabaseType(), list.getType());
}

void ListsControllerListChangeObserver::onListTitleChanged(const librarian::List& list, bool)
{
    if (const std::shared_ptr<librarian::Database> database = list.getDatabase())
        structureChanged(database->getDatabaseType(), list.getType());
}

void ListsControllerListChangeObserver::onListRemoved(const librarian::List& list, bool)
{
    if (!m_librarian.lock()) {
        qCCritical(log_vantor_librarian) << Q_FUNC_INFO << "pointer to Librarian was empty.";
        return;
    }
    const std::shared_ptr<librarian::Database> database = list.getDatabase();
    if (!database) {
        qCWarning(log_vantor_librarian) << "Could not act on list removal because the database could not be found.";
        return;
    }
    structureChanged(database->getDatabaseType(), list.getType());
}

void ListsControllerListChangeObserver::structureChanged(int databaseType, librarian::EListType listType) const
{
    const ulvo::refptr<ListsController> controller = m_controller.lock();
    if (!controller || (databaseType & controller->getDatabaseType()) == 0 || listType != controller->getListType())
        return;
    controller->reReadStructure(AbstractDatabaseModelCallbackData());
}
