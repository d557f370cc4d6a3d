// Selecting an item of a list tree: the display path and title for the
// interface, the library browser's source view and filters, and the track
// list of the selected list.
#include "lists/FilterBoxController.h"
#include "lists/ListsController.h"

#include "VantorLogging.h"

#include "library/librarycontrol/collectionjobsettings.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancontroller.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"

#include <QMetaObject>
#include <QThread>

namespace
{

librarian::ETrackCollectionType collectionTypeOf(int listType, int databaseType)
{
    return librarian::TrackCollection::getTrackCollectionType(
        static_cast<librarian::EListType>(listType), static_cast<librarian::EDatabaseType>(databaseType));
}

} // namespace

void ListsController::select(const QVariant& index)
{
    select(index, LibrarianController::kCollectionsViewIndex, true, false);
}

void ListsController::select(const QVariant& index, int sourceViewIndex)
{
    select(index, sourceViewIndex, true, false);
}

void ListsController::select(const QVariant& index, int sourceViewIndex, bool resetFilters, bool updateIndexOnly)
{
    if (!updateIndexOnly) {
        if (const ulvo::refptr<LibrarianCollectionController> collection = m_collectionController.lock())
            collection->setEmptyCollection(collectionTypeOf(m_listType, m_databaseType));
        if (const ulvo::refptr<LibrarianController> librarian = m_librarianController.lock()) {
            auto* filters = qobject_cast<FilterBoxController*>(librarian->filterBoxControllerPtr());
            // The boxes wait for a result once a collection job starts.
            if (resetFilters && filters)
                filters->resetFilters();
            librarian->setSourceViewIndex(sourceViewIndex);
        }
    }
    if (!index.isValid() || !index.canConvert<QModelIndex>())
        return;
    const QModelIndex modelIndex = index.value<QModelIndex>();
    if (!modelIndex.isValid() || !modelIndex.model())
        return;
    setLastSelectedIndex(modelIndex);
    if (updateIndexOnly)
        return;
    if (m_listType == librarian::Crate)
        selectByListPath(modelIndex);
    else
        selectByUniqueId(modelIndex, sourceViewIndex);
}

void ListsController::setLastSelectedIndex(const QModelIndex& index)
{
    m_lastSelectedIndex = index;
    if (!index.isValid() || index.model() != m_listsModel.get())
        return;
    QStringList displayPath = m_listsModel->getPath(index, AbstractDatabaseModel::DisplayRole);
    const QString devicePath = m_listsModel->data(index, AbstractDatabaseModel::DevicePathRole).toString();
    const bool crates = m_listType == librarian::Crate;
    if (const ulvo::refptr<LibrarianController> librarian = m_librarianController.lock()) {
        const bool ejectable = !devicePath.isEmpty() && librarian->ejectableDrivePaths().contains(devicePath);
        if (ejectable || crates) {
            // The drive's display name in place of the tree's top level.
            if (!devicePath.isEmpty() && !displayPath.isEmpty())
                displayPath.front() = librarian->deviceName(devicePath);
        } else if (!displayPath.isEmpty()) {
            displayPath.removeFirst();
        }
    } else if (!crates && !displayPath.isEmpty()) {
        displayPath.removeFirst();
    }
    setSelectedTitleAndPath(displayPath);
}

void ListsController::setSelectedTitleAndPath(const QStringList& displayPath)
{
    const QString joined = displayPath.join(QLatin1Char('/'));
    if (joined == m_selectedPath)
        return;
    m_selectedTitle = displayPath.isEmpty() ? QString() : displayPath.back();
    m_selectedPath = joined;
    emit selectedPathChanged();
}

void ListsController::selectByUniqueId(const QModelIndex& index, int sourceViewIndex)
{
    if (!index.isValid() || index.model() != m_listsModel.get())
        return;
    bool isNumber = false;
    const qlonglong id = m_listsModel->data(index, ListsModel::UniqueIdRole).toLongLong(&isNumber);
    if (!isNumber)
        return;
    if (id != librarian::Librarian::kInvalidListId) {
        setSelectedList(id, sourceViewIndex);
        return;
    }
    if (const ulvo::refptr<LibrarianCollectionController> collection = m_collectionController.lock())
        collection->setEmptyCollection(collectionTypeOf(m_listType, m_databaseType));
}

void ListsController::setSelectedList(qlonglong uniqueListId, int sourceViewIndex)
{
    if (const ulvo::refptr<LibrarianController> librarian = m_librarianController.lock())
        librarian->setSourceViewIndex(sourceViewIndex);
    m_selectedListId = uniqueListId;
    m_selectedListIsPlaylist = m_listType == librarian::Playlist;
    const ulvo::refptr<LibrarianCollectionController> collection = m_collectionController.lock();
    if (!collection)
        return;
    if (const std::shared_ptr<librarian::TrackCollection> shown = collection->getDisplayedCollection();
        shown && shown->getList() && shown->getList()->getUniqueId() == uniqueListId) {
        collection->setCurrentCollectionToCollectionModel();
        return;
    }
    CollectionJobSettings settings;
    settings.listType = static_cast<librarian::EListType>(m_listType);
    settings.listId = uniqueListId;
    settings.trackCollectionType = collectionTypeOf(m_listType, m_databaseType);
    // A playlist shows in its play order.
    if (m_listType == librarian::Playlist)
        settings.ordering = { { librarian::TrackColumnPlaylistPosition, librarian::OrderAscending } };
    if (uniqueListId == librarian::Librarian::kInvalidListId)
        collection->setEmptyCollection(settings.trackCollectionType);
    else
        startCollectionJob(*collection, settings);
}

void ListsController::selectByListPath(const QModelIndex& index)
{
    if (!index.isValid() || index.model() != m_listsModel.get())
        return;
    const QString devicePath = m_listsModel->data(index, AbstractDatabaseModel::DevicePathRole).toString();
    selectListByListPath(getListPathStringList(index), devicePath);
}

void ListsController::selectListByListPath(const QStringList& modelListPath, const QString& devicePath)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "internalSelectListByListPath", Qt::QueuedConnection,
            Q_ARG(QStringList, modelListPath), Q_ARG(QString, devicePath));
        return;
    }
    internalSelectListByListPath(modelListPath, devicePath);
}

void ListsController::internalSelectListByListPath(const QStringList& modelListPath, const QString& devicePath)
{
    const ulvo::refptr<LibrarianCollectionController> collection = m_collectionController.lock();
    if (!collection)
        return;
    QStringList listPath = modelListPath;
    if (!listPath.isEmpty())
        listPath.removeFirst();
    CollectionJobSettings settings;
    settings.ordering = m_columnSorting;
    settings.listType = static_cast<librarian::EListType>(m_listType);
    settings.listId = librarian::Librarian::kInvalidListId;
    settings.trackCollectionType = collectionTypeOf(m_listType, m_databaseType);
    settings.databaseType = static_cast<librarian::EDatabaseType>(m_databaseType);
    settings.listPath = listPath;
    if (!devicePath.isEmpty()) {
        const QByteArray path = devicePath.toUtf8();
        std::shared_ptr<librarian::Device> device = m_librarian
            ? m_librarian->getDeviceByPath(std::string(path.constData(), std::size_t(path.size())))
            : nullptr;
        if (device)
            settings.device = std::move(device);
        else
            qCWarning(log_vantor_database) << "No librarian::Device available for:" << devicePath;
    } else if (m_librarian && settings.databaseType == librarian::NormalDatabase) {
        // The computer's own lists and collection are its library's alone: a
        // drive's copies (packed, imported) show under the drive.
        settings.device = m_librarian->getDefaultDevice();
    }
    // The own library's top-level crate item: the whole library (of the drive).
    if (settings.trackCollectionType == librarian::TrackCollectionCrate && listPath.isEmpty())
        settings.trackCollectionType = static_cast<librarian::ETrackCollectionType>(devicePath.isEmpty()
                ? librarian::TrackCollectionCrate | librarian::TrackCollectionWholeDatabase
                : librarian::TrackCollectionCrate | librarian::TrackCollectionWholeDevice);
    startCollectionJob(*collection, settings);
}

void ListsController::startCollectionJob(
    LibrarianCollectionController& collection, const CollectionJobSettings& settings)
{
    if (const ulvo::refptr<LibrarianController> librarian = m_librarianController.lock())
        if (auto* filters = qobject_cast<FilterBoxController*>(librarian->filterBoxControllerPtr()))
            filters->setIsWaitingForFilterResult(true);
    collection.startNewCollectionJob(settings);
}

void ListsController::selectRoot()
{
    setLastSelectedIndex(m_rootModelIndex);
    selectListByListPath({}, QString());
    emit rootSelected();
}

void ListsController::reselectCurrentSelection()
{
    if (const ulvo::refptr<LibrarianController> librarian = m_librarianController.lock())
        select(QVariant::fromValue(QModelIndex(m_lastSelectedIndex)), librarian->sourceViewIndex(), true, false);
}
