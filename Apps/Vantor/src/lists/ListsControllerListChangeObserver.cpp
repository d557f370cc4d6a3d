#include "lists/ListsControllerListChangeObserver.h"

#include "lists/ListsController.h"

#include "library/libraryaccess/listsmodel.h"
#include "library/librarylogging.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"

#include <QMetaObject>
#include <QObject>

ListsControllerListChangeObserver::ListsControllerListChangeObserver(
    const std::shared_ptr<librarian::Librarian>& librarian, const ulvo::refptr<ListsModel>& model,
    ListsController* controller)
    : m_controller(controller)
    , m_model(model)
    , m_librarian(librarian)
    , m_listType(controller ? controller->getListType() : 0)
    , m_databaseType(controller ? controller->getDatabaseType() : 0)
    // Made on the controller's thread; posted calls run there. Released
    // through that thread's event loop wherever the observer goes.
    , m_context(new QObject, [](QObject* context) { context->deleteLater(); })
{
}

void ListsControllerListChangeObserver::postToModel(qint64 uniqueListId, int role) const
{
    // No strong reference on the calling thread: the model is locked, and
    // may be released, only on its own thread.
    QMetaObject::invokeMethod(
        m_context.get(),
        [model = m_model, uniqueListId, role] {
            if (const ulvo::refptr<ListsModel> locked = model.lock())
                locked->dataChanged(uniqueListId, role);
        },
        Qt::QueuedConnection);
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
    postToModel(static_cast<qint64>(uniqueListId), ListsModel::TrackCountRole);
}

void ListsControllerListChangeObserver::notifyListTrackCountChanged(
    const std::vector<std::string>&, librarian::EListType type, bool, const std::string&)
{
    // Rows left a crate by its path (in one library or several): the tree
    // reads its counts again.
    if (type == librarian::Crate)
        structureChanged(m_databaseType, type);
}

void ListsControllerListChangeObserver::notifyListTracksRearranged(long long, bool) { }

void ListsControllerListChangeObserver::notifyListTracksAdded(long long, const std::vector<long long>&, int) { }

void ListsControllerListChangeObserver::notifyListOrderChanged(long long uniqueListId)
{
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    if (!librarian)
        return;
    const std::shared_ptr<librarian::List> list = librarian->getListByUniqueListId(uniqueListId);
    if (!list || list->getType() != m_listType)
        return;
    postToModel(static_cast<qint64>(uniqueListId), ListsModel::OrderRole);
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
    if ((databaseType & m_databaseType) == 0 || listType != m_listType)
        return;
    QMetaObject::invokeMethod(
        m_context.get(),
        [controller = m_controller] {
            if (const ulvo::refptr<ListsController> locked = controller.lock())
                locked->reReadStructure(AbstractDatabaseModelCallbackData());
        },
        Qt::QueuedConnection);
}
