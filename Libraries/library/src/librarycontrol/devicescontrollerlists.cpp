// The devices controller's per-device list models: the current drive's part
// of the list trees, the file browser and the prepare list, and the routing of
// a click on a list to the tree of its kind.

#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/models/abstractcollectionmodel.h"

#include "devices/ulvodevicehotplugger.h"

#include "librarian/database.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/listtype.h"

#include <QLoggingCategory>

namespace
{

Q_LOGGING_CATEGORY(log_device_lists, "ulvo.vantor.database")

using Tree = DeviceLists::Tree;

// The index of a list item, invalid unless it has a row and column and its
// model is a lists model.
QModelIndex listsModelIndex(const QVariant& variant)
{
    if (!variant.isValid() || !variant.canConvert<QModelIndex>())
        return {};
    const QModelIndex index = variant.value<QModelIndex>();
    if (index.row() < 0 || index.column() < 0 || !qobject_cast<const ListsModel*>(index.model()))
        return {};
    return index;
}

const ListsModel* listsModelOf(const QModelIndex& index)
{
    return qobject_cast<const ListsModel*>(index.model());
}

} // namespace

void DevicesController::setDeviceLists(std::shared_ptr<DeviceLists> lists)
{
    m_deviceLists = std::move(lists);
    initializeModels();
}

void DevicesController::initializeModels()
{
    if (!m_deviceLists)
        return;
    for (const Tree tree : { Tree::Crates, Tree::Playlists, Tree::Historylists, Tree::SeratoCrates })
        m_listModels[static_cast<size_t>(tree)] = m_deviceLists->model(tree);
    if (m_librarianController)
        if (LibrarianCollectionController* preparelist = m_librarianController->preparelistController())
            m_preparelistModel = preparelist->model();
}

ListsModel* DevicesController::listModel(Tree tree)
{
    ulvo::weakptr<ListsModel>& cache = m_listModels[static_cast<size_t>(tree)];
    if (const ulvo::refptr<ListsModel> held = cache.lock())
        return held.get();
    if (!m_deviceLists)
        return nullptr;
    const ulvo::refptr<ListsModel> model = m_deviceLists->model(tree);
    cache = model;
    return model.get();
}

ListsModel* DevicesController::crateModel()
{
    return listModel(Tree::Crates);
}

ListsModel* DevicesController::playlistModel()
{
    return listModel(Tree::Playlists);
}

ListsModel* DevicesController::historyListModel()
{
    return listModel(Tree::Historylists);
}

ListsModel* DevicesController::seratoCrateModel()
{
    return listModel(Tree::SeratoCrates);
}

ListsModel* DevicesController::traktorNmlModel()
{
    return listModel(Tree::TraktorNml);
}

ListsModel* DevicesController::rekordBoxXmlModel()
{
    return listModel(Tree::RekordBoxXml);
}

QModelIndex DevicesController::rootIn(Tree tree, const QString& devicePath) const
{
    const ulvo::refptr<ListsModel> model = m_listModels[static_cast<size_t>(tree)].lock();
    return model ? model->indexForDevice(devicePath) : QModelIndex();
}

QModelIndex DevicesController::crateModelRootModelIndex(const QString& devicePath) const
{
    return rootIn(Tree::Crates, devicePath);
}

QModelIndex DevicesController::playlistModelRootModelIndex(const QString& devicePath) const
{
    return rootIn(Tree::Playlists, devicePath);
}

QModelIndex DevicesController::historylistModelRootModelIndex(const QString& devicePath) const
{
    return rootIn(Tree::Historylists, devicePath);
}

QModelIndex DevicesController::seratoCrateModelRootModelIndex(const QString& devicePath) const
{
    return rootIn(Tree::SeratoCrates, devicePath);
}

QModelIndex DevicesController::traktorNmlModelRootModelIndex(const QString& devicePath) const
{
    return rootIn(Tree::TraktorNml, devicePath);
}

QModelIndex DevicesController::rekordBoxXmlModelRootModelIndex(const QString& devicePath) const
{
    return rootIn(Tree::RekordBoxXml, devicePath);
}

void DevicesController::select(int sourceViewIndex, const QVariant& modelIndexAsVariant)
{
    const QModelIndex index = listsModelIndex(modelIndexAsVariant);
    if (!index.isValid() || !m_deviceLists)
        return;
    const ListsModel* model = listsModelOf(index);
    // The source view after this one, in 8 bits as the views count them.
    const int next = static_cast<quint8>(static_cast<quint8>(sourceViewIndex) + 1);
    const auto route = [&](Tree tree, int collectionType, int viewType, const QVariant& clicked) {
        if (!listModel(tree) && !m_deviceLists->model(tree))
            return false;
        m_trackCollectionType = collectionType;
        m_viewType = viewType;
        return m_deviceLists->select(tree, clicked, next);
    };
    switch (model->getListType()) {
    case librarian::Playlist:
        (void)route(Tree::Playlists, librarian::TrackCollectionPlaylist, LibrarianController::kViewPlaylists,
            QVariant::fromValue(index));
        return;
    case librarian::HistoryList:
        (void)route(Tree::Historylists, librarian::TrackCollectionHistoryList, LibrarianController::kViewPlaylists,
            QVariant::fromValue(index));
        return;
    case librarian::Crate:
        break;
    default:
        return;
    }
    const int database = model->getDatabaseType();
    if (database == librarian::SeratoDatabase) {
        if (!route(Tree::SeratoCrates, librarian::TrackCollectionCrate | librarian::TrackCollectionSerato,
                LibrarianController::kViewSerato, modelIndexAsVariant))
            qCWarning(log_device_lists) << "Unable to retrieve SeratoCollectionController";
    } else if (database == librarian::NormalDatabase) {
        if (!route(
                Tree::Crates, librarian::TrackCollectionCrate, LibrarianController::kViewCrates, modelIndexAsVariant))
            qCWarning(log_device_lists) << "Unable to retrieve CratesController";
    } else {
        qCWarning(log_device_lists).noquote()
            << QStringLiteral("Crate selection for %1 as database type isn't implemented yet!").arg(database);
    }
}

bool DevicesController::isDeviceRoot(const QVariant& modelIndexAsVariant) const
{
    const QModelIndex index = listsModelIndex(modelIndexAsVariant);
    return index.isValid() && m_deviceLists && listsModelOf(index)->getDatabaseType() == librarian::NormalDatabase
        && m_deviceLists->isIndexDeviceRootList(Tree::Crates, modelIndexAsVariant);
}

bool DevicesController::isPlaylistDeviceRoot(const QVariant& modelIndexAsVariant) const
{
    const QModelIndex index = listsModelIndex(modelIndexAsVariant);
    return index.isValid() && m_deviceLists && m_deviceLists->isEjectable(Tree::Playlists, modelIndexAsVariant);
}

bool DevicesController::isFileSystemTypeEmbbededCompatible(int fileSystemType) const
{
    const std::shared_ptr<ulvoDeviceHotPlugger> plugger
        = m_librarianController ? m_librarianController->hotPlugger() : nullptr;
    return !plugger || plugger->isSupportedFileSystemType(static_cast<unsigned>(fileSystemType));
}

bool DevicesController::isModelType(const QVariant& modelIndexAsVariant, int listModelSubType) const
{
    const QModelIndex index = listsModelIndex(modelIndexAsVariant);
    if (!index.isValid())
        return false;
    const QVariant type = index.data(ListsModel::TypeRole);
    return type.isValid() && type.toInt() == listModelSubType;
}

void DevicesController::updateSelectedList(Tree tree, bool byDevice, QPersistentModelIndex& root,
    ulvo::weakptr<ListsModel>& selected, void (DevicesController::*rootChanged)(),
    void (DevicesController::*modelChanged)())
{
    ListsModel* model = listModel(tree);
    const int row = m_deviceModel->rowOf(getCurrentDevicePath());
    if (!model || getCurrentDevicePath().isEmpty() || row < 0)
        return;
    const QString path = rowText(row, DeviceModel::PathRole);
    const QModelIndex found = byDevice ? model->indexForDevice(path) : model->index(QStringList { path });
    if (found != QModelIndex(root)) {
        root = found;
        emit(this->*rootChanged)();
    }
    if (!selected.lock()) {
        selected = model;
        emit(this->*modelChanged)();
    }
}

void DevicesController::onCratesModelUpdated()
{
    updateSelectedList(Tree::Crates, true, m_cratesRoot, m_selectedCrates,
        &DevicesController::selectedDeviceCratesRootModelIndexChanged,
        &DevicesController::selectedDeviceCratesModelChanged);
    emit cratesModelUpdated();
}

void DevicesController::onPlaylistsModelUpdated()
{
    updateSelectedList(Tree::Playlists, false, m_playlistsRoot, m_selectedPlaylists,
        &DevicesController::selectedDevicePlaylistsRootModelIndexChanged,
        &DevicesController::selectedDevicePlaylistsModelChanged);
    emit playlistsModelUpdated();
}

void DevicesController::onHistorylistsModelUpdated()
{
    updateSelectedList(Tree::Historylists, false, m_historylistsRoot, m_selectedHistorylists,
        &DevicesController::selectedDeviceHistorylistsRootModelIndexChanged,
        &DevicesController::selectedDeviceHistorylistsModelChanged);
    emit historylistsModelUpdated();
}

void DevicesController::updateFileSystemModel()
{
    if (!m_deviceLists || !m_deviceLists->filesModel())
        return;
    const int row = getCurrentDeviceIndex() >= 0 ? m_deviceModel->rowOf(getCurrentDevicePath()) : -1;
    if (row < 0) {
        (void)m_deviceLists->setFilesRoot(QString());
        return;
    }
    const QModelIndex root = m_deviceLists->setFilesRoot(rowText(row, DeviceModel::PathRole));
    if (root != QModelIndex(m_filesRoot)) {
        m_filesRoot = root;
        emit selectedDeviceFilesRootModelIndexChanged();
    }
    if (m_deviceLists->filesModel() != m_selectedFiles.data()) {
        m_selectedFiles = m_deviceLists->filesModel();
        emit selectedDeviceFilesModelChanged();
    }
}

void DevicesController::updatePrepareListModel()
{
    if (!m_deviceLists)
        return;
    const int row = getCurrentDeviceIndex() >= 0 ? m_deviceModel->rowOf(getCurrentDevicePath()) : -1;
    m_deviceLists->preparelistDeviceChanged(row >= 0 ? rowText(row, DeviceModel::PathRole) : QString());
}

QAbstractItemModel* DevicesController::getSelectedDevicePreparelistModel() const
{
    const std::shared_ptr<AbstractCollectionModel> model = m_preparelistModel.lock();
    return model ? model.get() : nullptr;
}

void DevicesController::resetSelectedLists()
{
    const auto reset = [this](QPersistentModelIndex& root, void (DevicesController::*changed)()) {
        root = QPersistentModelIndex();
        emit(this->*changed)();
    };
    const auto clear = [this](ulvo::weakptr<ListsModel>& model, void (DevicesController::*changed)()) {
        model = nullptr;
        emit(this->*changed)();
    };
    reset(m_cratesRoot, &DevicesController::selectedDeviceCratesRootModelIndexChanged);
    clear(m_selectedCrates, &DevicesController::selectedDeviceCratesModelChanged);
    reset(m_playlistsRoot, &DevicesController::selectedDevicePlaylistsRootModelIndexChanged);
    clear(m_selectedPlaylists, &DevicesController::selectedDevicePlaylistsModelChanged);
    clear(m_selectedHistorylists, &DevicesController::selectedDeviceHistorylistsModelChanged);
    reset(m_filesRoot, &DevicesController::selectedDeviceFilesRootModelIndexChanged);
    m_selectedFiles = nullptr;
    emit selectedDeviceFilesModelChanged();
    reset(m_preparelistRoot, &DevicesController::selectedDevicePreparelistRootModelIndexChanged);
}
