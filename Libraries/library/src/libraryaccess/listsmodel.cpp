#include "library/libraryaccess/listsmodel.h"

#include "library/librarycontrol/librariancontroller.h"
#include "library/librarylogging.h"

#include "jobs/framework/jobcontroller.h"
#include "jobs/framework/jobmonitornode.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"

#include <ThreadWeaver/ResourceRestrictionPolicy>

#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <utility>

namespace
{

// List-structure reads of every lists model run one at a time.
ThreadWeaver::ResourceRestrictionPolicy& structureReadPolicy()
{
    static ThreadWeaver::ResourceRestrictionPolicy policy(1);
    return policy;
}

constexpr int kColumnCount = ListsModel::LastAdditionalRole;

} // namespace

QString ListsModel::jobTitle(librarian::EListType listType, int viewType)
{
    switch (listType) {
    case librarian::Playlist:
        switch (viewType) {
        case LibrarianController::kViewRekordBox:
            return QStringLiteral("Reading Rekordbox");
        case LibrarianController::kViewTraktor:
            return QStringLiteral("Reading Traktor");
        case LibrarianController::kViewITunes:
            return QStringLiteral("Reading iTunes");
        default:
            return QStringLiteral("Reading Playlists");
        }
    case librarian::HistoryList:
        return QStringLiteral("Reading History");
    case librarian::Crate:
        return viewType == LibrarianController::kViewSerato ? QStringLiteral("Reading Serato Crates")
                                                            : QStringLiteral("Reading Crates");
    default:
        return QStringLiteral("Reading Lists");
    }
}

ulvo::refptr<ListsModel> ListsModel::create(librarian::EListType listType, bool showMergedLists,
    const QString& displayName, const std::shared_ptr<librarian::Librarian>& librarian,
    const ulvo::refptr<LibrarianController>& librarianController, const ulvo::weakptr<JobController>& jobController,
    int viewType, std::shared_ptr<ListStructureJobs> structureJobs, QObject* parent)
{
    const auto databaseType
        = static_cast<librarian::EDatabaseType>(LibrarianController::databaseTypeForViewType(viewType));
    ulvo::refptr<ListsModel> model(new ListsModel(listType, databaseType, showMergedLists, displayName, librarian,
        librarianController, jobController, viewType, std::move(structureJobs), parent));
    model->initialize();
    return model;
}

ListsModel::ListsModel(librarian::EListType listType, librarian::EDatabaseType databaseType, bool showMergedLists,
    const QString& displayName, const std::shared_ptr<librarian::Librarian>& librarian,
    const ulvo::refptr<LibrarianController>& librarianController, const ulvo::weakptr<JobController>& jobController,
    int viewType, std::shared_ptr<ListStructureJobs> structureJobs, QObject* parent)
    : AbstractDatabaseModel(parent)
    , m_showMergedLists(showMergedLists)
    , m_displayName(displayName)
    , m_listType(listType)
    , m_librarian(librarian)
    , m_librarianController(librarianController)
    , m_jobController(jobController)
    , m_viewType(viewType)
    , m_databaseType(databaseType)
    , m_structureJobs(std::move(structureJobs))
{
}

ListsModel::~ListsModel()
{
    if (const QSharedPointer<JobEndBeacon> job = std::exchange(m_currentJob, {}))
        job->abortJob();
}

void ListsModel::initialize()
{
    addAdditionalRoles();
}

void ListsModel::addAdditionalRoles()
{
    kRoleNames.insert(TrackCountRole, QByteArrayLiteral("trackCount"));
    kRoleNames.insert(UniqueIdRole, QByteArrayLiteral("uniqueId"));
    kRoleNames.insert(TypeRole, QByteArrayLiteral("typeRole"));
    kRoleNames.insert(DatabaseIdRole, QByteArrayLiteral("databaseIdRole"));
    kRoleNames.insert(IsFolderRole, QByteArrayLiteral("isFolder"));
    kRoleNames.insert(OrderRole, QByteArrayLiteral("order"));
}

// --- reading the tree ---

void ListsModel::internalUpdateModelStructure(AbstractDatabaseModelCallbackData data)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, "internalUpdateModelStructure", Qt::QueuedConnection, Q_ARG(AbstractDatabaseModelCallbackData, data));
        return;
    }
    const ulvo::refptr<JobController> jobs = m_jobController.lock();
    if (!jobs || !m_structureJobs) {
        qCWarning(log_vantor_database_model) << "The list tree" << m_displayName << "cannot be read: no job queue.";
        setFetchingContent(false);
        return;
    }
    if (const QSharedPointer<JobEndBeacon> running = std::exchange(m_currentJob, {}))
        running->abortJob();

    ListStructureJobs::Request request;
    request.callbackData = data;
    request.listType = m_listType;
    request.showMergedLists = m_showMergedLists;
    request.mergedListRootItemData
        = { QString::fromUtf8(kRootCrateTitleIdOfMergedCrates), QString::fromUtf8(kRootCrateTitleOfMergedCrates),
              QString(), -1, qint64(-1), static_cast<int>(Crate), -1, false };
    request.showInternalDevices = true;
    request.databaseType = m_databaseType;
    request.rootDisplayName = m_displayName;
    std::unique_ptr<ThreadWeaver::JobInterface> job
        = m_structureJobs->makeListStructureJob(m_librarian.lock(), m_librarianController.lock(), request);
    if (!job) {
        qCWarning(log_vantor_database_model) << "The list tree" << m_displayName << "cannot be read: no job made.";
        setFetchingContent(false);
        return;
    }
    JobController::lockAndAssignQueuePolicy(job.get(), &structureReadPolicy());
    m_currentJob = jobs->enqueueJob(
        job.release(), jobTitle(m_listType, m_viewType), QString::fromLatin1(JobController::kIconRefresh), true, false);
    JobEndBeacon* const beacon = m_currentJob.data();
    if (!beacon) {
        qCWarning(log_vantor_database_model) << "The list tree" << m_displayName << "cannot be read: not queued.";
        setFetchingContent(false);
        return;
    }
    // The job is read where it ends (it must not be touched after done);
    // everything else happens on the model's thread.
    connect(
        beacon, &JobEndBeacon::done, this,
        [this, beacon] {
            ThreadWeaver::JobInterface* const ended = beacon->baseJob();
            const int status = ended ? static_cast<int>(ended->status()) : -1;
            std::optional<AbstractDatabaseModelCallbackData> read;
            if (status == ThreadWeaver::JobInterface::Status_Success)
                read = m_structureJobs->readStructure(ended);
            QMetaObject::invokeMethod(
                this, [this, beacon, status, read] { onJobFinished(beacon, status, read); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

void ListsModel::onJobFinished(
    const JobEndBeacon* beacon, int status, const std::optional<AbstractDatabaseModelCallbackData>& read)
{
    // A replaced read's late end changes nothing.
    if (!beacon || beacon != m_currentJob.data())
        return;
    // Cleared before the tree is applied: its receivers may start a new read.
    m_currentJob.reset();
    if (!read) {
        if (status == ThreadWeaver::JobInterface::Status_Failed)
            qCWarning(log_vantor_database_model) << "Reading the list tree" << m_displayName << "failed.";
        setFetchingContent(false);
        return;
    }
    onModelStructureUpdated(*read);
}

void ListsModel::onModelStructureUpdated(AbstractDatabaseModelCallbackData data)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, "onModelStructureUpdated", Qt::QueuedConnection, Q_ARG(AbstractDatabaseModelCallbackData, data));
        return;
    }
    // The base applies only the answer to the latest request.
    AbstractDatabaseModel::onModelStructureUpdated(data);
}

// --- one list in place ---

void ListsModel::dataChanged(qint64 uniqueId, int changedRole)
{
    if (QThread::currentThread() != thread()) {
        // Dropped with the model when it goes before the call arrives.
        QMetaObject::invokeMethod(
            this, [this, uniqueId, changedRole] { applyDataChanged(uniqueId, changedRole); }, Qt::QueuedConnection);
        return;
    }
    applyDataChanged(uniqueId, changedRole);
}

void ListsModel::applyDataChanged(qint64 uniqueId, int changedRole)
{
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    if (!librarian)
        return;
    const std::shared_ptr<librarian::List> list = librarian->getListByUniqueListId(uniqueId);
    if (!list) {
        if (uniqueId != librarian::Librarian::kInvalidListId)
            qCWarning(log_vantor_database_model) << "NO LIST FOUND FOR UNIQUEID" << uniqueId;
        return;
    }
    QVariant value;
    switch (changedRole) {
    case IdRole:
        value = QString::fromStdString(list->getTitle());
        break;
    case TrackCountRole:
        value = list->_trackCount.getValue();
        break;
    case OrderRole:
        value = list->_ordering.isNull() ? -1 : list->_ordering.getValue();
        break;
    case UniqueIdRole:
        qCWarning(log_vantor_database_model) << Q_FUNC_INFO << "UniqueId role usage is not supposed to be used";
        return;
    default:
        // No value to take: the items keep theirs.
        qCWarning(log_vantor_database_model)
            << Q_FUNC_INFO << "Role" << changedRole << "usage is not supposed to be used";
        return;
    }
    for (const QModelIndex& index : indexesByData(uniqueId, UniqueIdRole))
        if (hasData(index, changedRole) && data(index, changedRole) != value)
            setData(index, value, changedRole);
}

void ListsModel::dataChanged(ModelItem* item, int changedRole)
{
    if (!item)
        return;
    refreshSubtree(item, indexOfItem(item), changedRole);
}

void ListsModel::dataChanged(int changedRole)
{
    dataChanged(rootItem(), changedRole);
}

void ListsModel::refreshSubtree(ModelItem* item, const QModelIndex& index, int changedRole)
{
    if (index.isValid() && item->dataSize() > UniqueIdRole) {
        bool isNumber = false;
        const qint64 uniqueId = item->data(UniqueIdRole).toLongLong(&isNumber);
        if (isNumber && uniqueId != librarian::Librarian::kInvalidListId)
            applyDataChanged(uniqueId, changedRole);
    }
    for (int row = 0; row < item->childCount(); ++row)
        refreshSubtree(item->child(row), this->index(row, 0, index), changedRole);
}

QModelIndex ListsModel::indexOfItem(ModelItem* item) const
{
    if (!item || item == rootItem() || !item->parentItem())
        return QModelIndex();
    return createIndex(item->row(), 0, item);
}

// --- lookups ---

bool ListsModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QVariant ListsModel::data(const QModelIndex& index, int role) const
{
    if (!kRoleNames.contains(role))
        return QVariant();
    return AbstractDatabaseModel::data(index, role);
}

QModelIndexList ListsModel::indexesByData(const QVariant& value, int role) const
{
    QModelIndexList found;
    if (role < 0 || !value.isValid())
        return found;
    const QString text = value.toString();
    for (int row = 0; row < rowCount(); ++row)
        indexesByDataRecursive(index(row, 0), text, role, found);
    return found;
}

void ListsModel::indexesByDataRecursive(
    const QModelIndex& index, const QString& text, int role, QModelIndexList& found) const
{
    const ModelItem* item = modelItem(index);
    if (!item)
        return;
    if (role < item->dataSize() && item->data(role).toString() == text)
        found.append(index);
    for (int row = 0; row < item->childCount(); ++row)
        indexesByDataRecursive(this->index(row, 0, index), text, role, found);
}

QModelIndex ListsModel::indexForDevice(const QString& devicePath) const
{
    if (devicePath.isEmpty())
        return QModelIndex();
    for (int row = 0; row < rowCount(); ++row) {
        const QModelIndex top = index(row, 0);
        if (hasData(top, DevicePathRole) && data(top, DevicePathRole).toString() == devicePath)
            return top;
    }
    return QModelIndex();
}

QModelIndex ListsModel::getIndexByListPath(const QStringList& path) const
{
    if (path.isEmpty())
        return QModelIndex();
    return getIndexForListPathInSubTree(path.mid(1), path.front());
}

QModelIndex ListsModel::getIndexForListPathInSubTree(const QStringList& subPath, const QString& rootId) const
{
    if (subPath.size() == 1 && subPath.front().isEmpty())
        return QModelIndex();
    for (int row = 0; row < rowCount(); ++row) {
        const QModelIndex top = index(row, 0);
        if (modelItem(top) && data(top, IdRole).toString() == rootId)
            return indexByPathRecursively(modelItem(top), subPath, row);
    }
    return QModelIndex();
}

QModelIndex ListsModel::getIndexForListPathInMergedSubTree(const QStringList& subPath) const
{
    return getIndexForListPathInSubTree(subPath, QString::fromUtf8(kRootCrateTitleIdOfMergedCrates));
}

int ListsModel::getOrderingOfLastChild(const QModelIndex& index) const
{
    const ModelItem* item = modelItem(index);
    if (!item || !item->hasChildren())
        return -1;
    const ModelItem* last = item->child(item->childCount() - 1);
    bool isNumber = false;
    const int ordering = last ? last->data(OrderRole).toInt(&isNumber) : -1;
    return isNumber ? ordering : -1;
}

// --- building by hand ---

void ListsModel::insertList(const QModelIndex& parent, int row, const QString& title, const QString& devicePath,
    int trackCount, qint64 uniqueId, int type, int databaseId, bool isFolder)
{
    insert(parent, row, { title, title, devicePath, trackCount, uniqueId, type, databaseId, isFolder });
}

void ListsModel::prependList(const QModelIndex& parent, const QString& title, const QString& devicePath, int trackCount,
    qint64 uniqueId, int type, int databaseId, bool isFolder)
{
    insertList(parent, 0, title, devicePath, trackCount, uniqueId, type, databaseId, isFolder);
}

void ListsModel::appendList(const QModelIndex& parent, const QString& title, const QString& devicePath, int trackCount,
    qint64 uniqueId, int type, int databaseId, bool isFolder)
{
    insertList(parent, rowCount(parent), title, devicePath, trackCount, uniqueId, type, databaseId, isFolder);
}

void ListsModel::appendAsFirstChild(const ListsModel& other)
{
    const QString history = QStringLiteral("History");
    for (int row = 0; row < other.rowCount(); ++row) {
        const ModelItem* source = other.modelItem(other.index(row, 0));
        if (!source)
            continue;
        ModelItem::Values values = source->data();
        values.resize(kColumnCount);
        values[IdRole] = history;
        values[DisplayRole] = history;
        const QModelIndex top = row < rowCount() ? index(row, 0) : QModelIndex();
        insert(top, 0, values);
        const QModelIndex folder = index(0, 0, top);
        append(folder, source->children());
    }
}

bool ListsModel::compare(const ModelItem::Values& a, const ModelItem::Values& b) const
{
    if (a.size() < kColumnCount || b.size() < kColumnCount)
        return false;
    switch (a.at(TypeRole).toInt()) {
    case Playlist:
        return a.at(OrderRole).toInt() < b.at(OrderRole).toInt();
    case Historylist:
        return a.at(OrderRole).toInt() > b.at(OrderRole).toInt();
    case Crate:
        return a.at(DisplayRole).toString() < b.at(DisplayRole).toString();
    default:
        return false;
    }
}
