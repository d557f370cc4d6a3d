#include "lists/ListsController.h"

#include "lists/ListsControllerListChangeObserver.h"

#include "VantorLogging.h"

#include "libjobs/lists/liststructurejobmaker.h"

#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/models/abstractcollectioncontroller.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"

#include "state/files/configuration.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QMetaObject>
#include <QQmlEngine>
#include <QThread>

#include <limits>

const QString ListsController::kListPathSeparator = QString::fromUtf8("\xEF\xBF\xBF");

ListsController::ListsController(StateNode* parentNode, StateMap* map, std::shared_ptr<librarian::Librarian> librarian,
    const LibrarianChildren::Lists& lists, LibrarianController* librarianController,
    LibrarianCollectionController* collectionController, const ulvo::weakptr<JobController>& jobController,
    QObject* parent)
    : QObject(parent)
    , StateNode(parentNode, lists.nodeName, map, parentNode != nullptr)
    , m_librarian(std::move(librarian))
    , m_librarianController(librarianController)
    , m_collectionController(collectionController)
    , m_columnSortingSettingsKey(QLatin1String(kColumnSortingSettingsBaseKey) + QString::fromUtf8(lists.nodeName))
    , m_jobController(jobController)
    , m_databaseType(lists.databaseType)
    , m_listType(lists.listType)
    , m_displayName(QString::fromUtf8(lists.displayName))
    , m_viewType(lists.viewType)
{
    const auto listType = static_cast<librarian::EListType>(m_listType);
    m_listsModel = ListsModel::create(listType, listType == librarian::Crate, m_displayName, m_librarian,
        ulvo::refptr<LibrarianController>(librarianController), m_jobController, m_viewType,
        std::make_shared<ListStructureJobMaker>(), nullptr);
    connect(m_listsModel.get(), &AbstractDatabaseModel::modelStructureUpdated, this,
        &ListsController::onUpdateModelFromLibrarianFinished);
    QQmlEngine::setObjectOwnership(m_listsModel.get(), QQmlEngine::CppOwnership);

    restoreSortingOfCollectionController();

    m_listCreationInProgress = registerProperty(
        "ListCreationInProgress", TwoStateTranslator::createInitialState(false, false, "On", "Off", false), 0);
    // -1 (nothing current) up to any row.
    m_currentIndex = registerProperty(
        "CurrentIndex", IntegerTranslator::createInitialState(0, -1, std::numeric_limits<int>::max()), 0);
    m_openOrCloseCurrentIndex = registerProperty(
        "OpenOrCloseCurrentIndex", ActionTriggerTranslator::createInitialState(false, false, "", ""), 0);
    m_currentItemIndex = registerProperty(
        "CurrentItemIndex", IntegerTranslator::createInitialState(0, -1, std::numeric_limits<int>::max()), 0);
    m_currentContentOffset = registerProperty("CurrentContentOffset", DoubleTranslator::createInitialState(0.0), 0);

    if (map) {
        m_currentDeviceProperty = map->getProperty(kCurrentDevicePath);
        m_currentDeviceProperty->addObserver(this);
    }

    if (m_librarian) {
        m_listChangeObserver = std::make_shared<ListsControllerListChangeObserver>(m_librarian, m_listsModel, this);
        m_librarian->registerListChangeObserver(m_listChangeObserver);
        m_librarian->getListStructureObservers().addObserver(m_listChangeObserver);
    }
}

ListsController::~ListsController()
{
    if (m_currentDeviceProperty)
        m_currentDeviceProperty->removeObserver(this);
    m_listChangeObserver.reset();
    storeSortingOfCollectionController();
    // The model is a Qt object of this thread: released here, not on the
    // deletion thread.
    if (ListsModel* const model = m_listsModel.detach())
        model->releaseNow();
}

// --- the tree's structure ---

void ListsController::reReadStructure(AbstractDatabaseModelCallbackData data)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, "reReadStructure", Qt::QueuedConnection, Q_ARG(AbstractDatabaseModelCallbackData, data));
        return;
    }
    ++m_structureReads;
    m_listsModel->updateModelStructure(data);
    if (const ulvo::refptr<LibrarianCollectionController> collection = m_collectionController.lock())
        collection->clearTrackCollectionCache();
}

void ListsController::onUpdateModelFromLibrarianFinished()
{
    QModelIndex root;
    if (!m_currentDevicePath.isEmpty()) {
        root = m_listsModel->indexForDevice(m_currentDevicePath);
    } else if (m_listType == librarian::Crate) {
        root = m_listsModel->getIndexForListPathInMergedSubTree({});
    } else if (const std::shared_ptr<librarian::Device> device
        = m_librarian ? m_librarian->getDefaultDevice() : nullptr) {
        root = m_listsModel->indexForDevice(QString::fromStdString(device->getPath()));
    }
    if (root != m_rootModelIndex) {
        m_rootModelIndex = root;
        emit rootModelIndexChanged();
    }

    const bool empty = m_listsModel->rowCount(m_rootModelIndex) == 0;
    setIsEmpty(empty);
    if (empty) {
        if (auto* index
            = m_currentIndex ? qobject_cast<IntegerTranslator*>(m_currentIndex->translator().get()) : nullptr)
            index->setUnnormalized(-1);
        const ulvo::refptr<LibrarianController> librarian = m_librarianController.lock();
        const ulvo::refptr<LibrarianCollectionController> collection = m_collectionController.lock();
        if (librarian && collection && librarian->sourceViewIndex() == LibrarianController::kCollectionsViewIndex) {
            const std::shared_ptr<librarian::TrackCollection> shown = collection->getDisplayedCollection();
            if (shown && shouldHandleTrackCollection(*shown))
                collection->setEmptyCollection(
                    librarian::TrackCollection::getTrackCollectionType(static_cast<librarian::EListType>(m_listType),
                        static_cast<librarian::EDatabaseType>(m_databaseType)));
        }
    }
    emit modelStructureUpdated();
}

void ListsController::setIsEmpty(bool empty)
{
    if (empty == m_isEmpty)
        return;
    m_isEmpty = empty;
    emit isEmptyChanged(empty);
}

void ListsController::appendHistorylistsToModel()
{
    const ulvo::refptr<LibrarianController> librarian = m_librarianController.lock();
    auto* history = librarian ? qobject_cast<ListsController*>(librarian->historylistsControllerPtr()) : nullptr;
    if (history && history->listModel())
        m_listsModel->appendAsFirstChild(*history->listModel());
}

// --- the current device ---

void ListsController::stateChanged(Property* property)
{
    if (!property || property != m_currentDeviceProperty.get())
        return;
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this] { onCurrentDeviceChanged(); }, Qt::QueuedConnection);
        return;
    }
    onCurrentDeviceChanged();
}

void ListsController::onCurrentDeviceChanged()
{
    const ulvo::refptr<Translator> translator
        = m_currentDeviceProperty ? m_currentDeviceProperty->translator() : ulvo::refptr<Translator>();
    if (!translator)
        return;
    const QString path = translator->string();
    if (path == m_currentDevicePath)
        return;
    m_currentDevicePath = path;
    m_lastSelectedIndex = QModelIndex();
}

// --- column sorting ---

void ListsController::restoreSortingOfCollectionController()
{
    const ulvo::refptr<StateMap> map = stateMap();
    const bool embedded = map && Configuration::isEmbedded(map.get());
    m_columnSorting = LibrarianCollectionModel::convertToLibrarianSorting(
        AbstractCollectionController::columnSorting(embedded, m_columnSortingSettingsKey));
}

void ListsController::storeSortingOfCollectionController() const
{
    const ulvo::refptr<LibrarianCollectionController> collection = m_collectionController.lock();
    const bool serato = collection && collection->isCurrentCollectionSeratoBased();
    AbstractCollectionController::storeColumnSorting(
        LibrarianCollectionModel::convertFromLibrarianSorting(m_columnSorting, serato), m_columnSortingSettingsKey);
}

void ListsController::setColumnSorting(const LibrarianCollectionModel::ColumnSorting& sorting)
{
    m_columnSorting = LibrarianCollectionModel::convertToLibrarianSorting(sorting);
}

// --- queries ---

QModelIndex ListsController::toIndex(const QVariant& value) const
{
    if (!value.isValid() || !value.canConvert<QModelIndex>())
        return QModelIndex();
    const QModelIndex index = value.value<QModelIndex>();
    return index.isValid() && index.model() == m_listsModel.get() ? index : QModelIndex();
}

bool ListsController::isIndexDeviceRootList(const QVariant& index) const
{
    const QModelIndex modelIndex = toIndex(index);
    return modelIndex.isValid() && getListPathStringList(modelIndex).size() < 2;
}

bool ListsController::isEjectable(const QVariant& index) const
{
    return isEjectable(toIndex(index));
}

bool ListsController::isEjectable(const QModelIndex& modelIndex) const
{
    if (!modelIndex.isValid() || modelIndex.model() != m_listsModel.get())
        return false;
    const QString devicePath = m_listsModel->data(modelIndex, AbstractDatabaseModel::DevicePathRole).toString();
    const ulvo::refptr<LibrarianController> librarian = m_librarianController.lock();
    return !devicePath.isEmpty() && librarian && librarian->ejectableDrivePaths().contains(devicePath);
}

bool ListsController::isEjectableAsString(const QString& listPath) const
{
    const QStringList parts = listPath.split(kListPathSeparator);
    if (listPath.isEmpty() || parts.isEmpty())
        return false;
    return isEjectable(m_listsModel->getIndexByListPath(parts));
}

bool ListsController::isEjectableByUniqueListId(qlonglong uniqueListId) const
{
    if (!m_librarian)
        return false;
    const std::shared_ptr<librarian::List> list = m_librarian->getListByUniqueListId(uniqueListId);
    const std::shared_ptr<librarian::Database> database = list ? list->getDatabase() : nullptr;
    const std::shared_ptr<librarian::Device> device
        = database ? m_librarian->getDeviceOfDatabase(*database) : std::shared_ptr<librarian::Device>();
    return device && isEjectableAsString(QString::fromStdString(device->getPath()));
}

bool ListsController::isIndexBelongingToAPlaylist(const QVariant& index) const
{
    const QModelIndex modelIndex = toIndex(index);
    if (!modelIndex.isValid() || !m_listsModel->hasData(modelIndex, ListsModel::TypeRole))
        return false;
    bool isNumber = false;
    const int type = m_listsModel->data(modelIndex, ListsModel::TypeRole).toInt(&isNumber);
    return isNumber && type == ListsModel::Playlist;
}

bool ListsController::isFolder(const QString& listPath) const
{
    if (listPath.isEmpty())
        return false;
    const QModelIndex index = m_listsModel->getIndexByListPath(listPath.split(kListPathSeparator));
    return index.isValid() && m_listsModel->data(index, ListsModel::IsFolderRole).toBool();
}

bool ListsController::containsList(qlonglong uniqueListId) const
{
    return m_rootModelIndex.isValid()
        && m_listsModel->hasChildWithValue(m_rootModelIndex, ListsModel::UniqueIdRole, QVariant(qint64(uniqueListId)));
}

bool ListsController::hasChildWithTitle(const QModelIndex& parent, const QString& title, const bool* isFolder) const
{
    if (!parent.isValid())
        return false;
    for (int row = 0; row < m_listsModel->rowCount(parent); ++row) {
        const QModelIndex child = m_listsModel->index(row, 0, parent);
        if (!m_listsModel->hasData(child, AbstractDatabaseModel::DisplayRole)
            || m_listsModel->data(child, AbstractDatabaseModel::DisplayRole).toString() != title)
            continue;
        if (!isFolder)
            return true;
        if (m_listsModel->hasData(child, ListsModel::IsFolderRole)
            && m_listsModel->data(child, ListsModel::IsFolderRole).toBool() == *isFolder)
            return true;
    }
    return false;
}

bool ListsController::containsListWithTitle(const QVariant& index, const QString& listTitle, bool isFolder) const
{
    return hasChildWithTitle(toIndex(index), listTitle, &isFolder);
}

bool ListsController::containsListWithTitle(const QVariant& index, const QString& listTitle) const
{
    return hasChildWithTitle(toIndex(index), listTitle, nullptr);
}

bool ListsController::containsListWithTitleOppositFolderType(const QVariant& index, qlonglong uniqueListId) const
{
    const std::shared_ptr<librarian::List> list
        = m_librarian ? m_librarian->getListByUniqueListId(uniqueListId) : nullptr;
    return list && containsListWithTitle(index, QString::fromStdString(list->getTitle()), !list->isFolder());
}

bool ListsController::containsListWithTitleOfListWithUniqueId(const QVariant& index, qlonglong uniqueListId) const
{
    const std::shared_ptr<librarian::List> list
        = m_librarian ? m_librarian->getListByUniqueListId(uniqueListId) : nullptr;
    return list && containsListWithTitle(index, QString::fromStdString(list->getTitle()));
}

bool ListsController::containsRootOfMergedViewListPathName(const QString& name) const
{
    return m_rootModelIndex.isValid() && hasChildWithTitle(m_rootModelIndex, name, nullptr);
}

QString ListsController::getSourceDevice(const QVariant& indexAsVariant) const
{
    const QModelIndex index = toIndex(indexAsVariant);
    return index.isValid() ? m_listsModel->data(index, AbstractDatabaseModel::DevicePathRole).toString() : QString();
}

QString ListsController::getListPath(const QModelIndex& modelIndex) const
{
    return getListPathStringList(modelIndex).join(kListPathSeparator);
}

QStringList ListsController::getListPathStringList(const QModelIndex& modelIndex) const
{
    if (!modelIndex.isValid() || modelIndex.model() != m_listsModel.get())
        return {};
    return m_listsModel->getPath(modelIndex, AbstractDatabaseModel::IdRole);
}

std::vector<std::string> ListsController::getListPathVector(const QModelIndex& index) const
{
    const QStringList path = getListPathStringList(index);
    std::vector<std::string> titles;
    for (int i = 1; i < path.size(); ++i)
        titles.push_back(path.at(i).toStdString());
    return titles;
}

qint64 ListsController::getListId(const QStringList& modelListPath, QModelIndex& index) const
{
    index = m_listsModel->getIndexByListPath(modelListPath);
    if (!index.isValid() || !m_listsModel->hasData(index, ListsModel::UniqueIdRole))
        return librarian::Librarian::kInvalidListId;
    bool isNumber = false;
    const qint64 id = m_listsModel->data(index, ListsModel::UniqueIdRole).toLongLong(&isNumber);
    return isNumber ? id : librarian::Librarian::kInvalidListId;
}

std::shared_ptr<librarian::List> ListsController::findListByModelPath(
    const QStringList& modelListPath, QModelIndex& index) const
{
    index = m_listsModel->getIndexByListPath(modelListPath);
    if (!index.isValid() || !m_librarian)
        return nullptr;
    auto list = std::make_shared<librarian::List>();
    if (m_librarian->getListByListPathOfDevices(m_librarian->getDevices(),
            static_cast<librarian::EListType>(m_listType), getListPathVector(index), m_databaseType, *list)
        != librarian::Ok)
        return nullptr;
    return list;
}

QModelIndex ListsController::getModelIndexOfFirstRootChild() const
{
    if (!m_rootModelIndex.isValid())
        return QModelIndex();
    return m_listsModel->index(0, 0, m_rootModelIndex);
}

int ListsController::getListSubType() const
{
    return ListsModel::convertToSubType(static_cast<librarian::EListType>(m_listType));
}

QString ListsController::prependMergedViewRoot(const QString& path) const
{
    return QString::fromUtf8(ListsModel::kRootCrateTitleIdOfMergedCrates) + kListPathSeparator + path;
}

QString ListsController::who() const
{
    return QString::fromStdString(id());
}

QString ListsController::toMessageText(librarian::EListType listType)
{
    switch (listType) {
    case librarian::Crate:
        return QStringLiteral("as Crate");
    case librarian::Playlist:
        return QStringLiteral("as Playlist");
    default:
        return QString();
    }
}

bool ListsController::shouldHandleTrackCollection(const librarian::TrackCollection& collection) const
{
    if (m_listType != librarian::Playlist || !collection.isPlaylistBased())
        return false;
    switch (m_databaseType) {
    case librarian::NormalDatabase:
        return !collection.isTraktorBased() && !collection.isITunesBased();
    case librarian::ITunesDatabase:
        return collection.isITunesBased() && !collection.isTraktorBased();
    case librarian::TraktorDatabase:
        return collection.isTraktorBased() && !collection.isITunesBased();
    default:
        return false;
    }
}

void ListsController::onGetTrackCollectionForCratePathFinished(bool success)
{
    if (!success)
        qCWarning(log_vantor_database) << "Failure while retrieving tracks of crate";
}
