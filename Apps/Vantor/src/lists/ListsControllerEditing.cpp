// Creating, renaming, moving, removing, exporting and renumbering the lists
// of a tree. Nothing here changes a library on the interface thread: each
// change is a job, and its end re-reads the tree.
#include "lists/ListsController.h"

#include "VantorLogging.h"

#include "export/importtolistjob.h"
#include "export/packlistjob.h"

#include "libjobs/collection/collectionjob.h"
#include "libjobs/lists/createlistjob.h"
#include "libjobs/lists/listexportjob.h"
#include "libjobs/lists/movelistjob.h"
#include "libjobs/lists/removelistjob.h"
#include "libjobs/lists/renumberlistjob.h"

#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/libraryaccess/listinformation.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarycontrol/packingcontroller.h"
#include "library/models/insertlistoptions.h"

#include "jobs/framework/jobcontroller.h"
#include "jobs/framework/sequence.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"

#include "state/translator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/twostatetranslator.h"

#include <ThreadWeaver/QObjectDecorator>
#include <ThreadWeaver/ResourceRestrictionPolicy>

#include <QLoggingCategory>
#include <QPointer>

namespace
{

const QString kMergedRoot = QString::fromUtf8(ListsModel::kRootCrateTitleIdOfMergedCrates);

// One renumbering at a time over every lists controller.
ThreadWeaver::ResourceRestrictionPolicy& renumberingPolicy()
{
    static ThreadWeaver::ResourceRestrictionPolicy policy(1);
    return policy;
}

bool succeeded(const ThreadWeaver::JobPointer& done)
{
    const Job* const job = done ? JobController::getJobPtr(done.data()) : nullptr;
    return job && job->status() == ThreadWeaver::JobInterface::Status_Success;
}

} // namespace

// --- shared steps ---

std::vector<std::string> ListsController::transformToLibrarianListPath(const QStringList& modelListPath)
{
    std::vector<std::string> path;
    for (int i = 1; i < modelListPath.size(); ++i)
        path.push_back(modelListPath.at(i).toStdString());
    return path;
}

std::string ListsController::getInitialListTitle(bool isFolder) const
{
    if (isFolder)
        return kInitialListTitleFolder;
    switch (m_listType) {
    case librarian::Playlist:
        return kInitialListTitlePlaylist;
    case librarian::HistoryList:
        return kInitialListTitleHistorylist;
    case librarian::PrepareList:
        return kInitialListTitlePreparelist;
    default:
        return kInitialListTitleCrate;
    }
}

void ListsController::setListCreationInProgress(bool on)
{
    if (auto* translator = dynamic_cast<TwoStateTranslator*>(m_listCreationInProgress->translator().get()))
        translator->toggle(on);
}

void ListsController::startCreateListJob(const std::shared_ptr<librarian::Database>& database,
    std::vector<std::string>& path, bool isFolder, JobDoneHandler handler)
{
    const ulvo::refptr<JobController> jobs = m_jobController.lock();
    if (!jobs)
        return;
    auto job = std::make_unique<CreateListJob>(
        m_librarian, database, path, static_cast<librarian::EListType>(m_listType), isFolder, true);
    JobController::lockAndAssignQueuePolicy(job.get(), &JobController::kImportJobPolicy);
    auto decorator = std::make_unique<ThreadWeaver::QObjectDecorator>(job.release(), true);
    connect(decorator.get(), &ThreadWeaver::QObjectDecorator::done, this,
        [handler = std::move(handler)](ThreadWeaver::JobPointer done) { handler(done); });
    jobs->enqueueJob(decorator.release(), QStringLiteral("Creating list"),
        QString::fromLatin1(JobController::kIconAddTracks), false, false);
}

// --- creating ---

void ListsController::createList(const QVariant& index, bool isFolder)
{
    setListCreationInProgress(true);
    const QModelIndex target = toIndex(index);
    QStringList modelPath = target.isValid() ? getListPathStringList(target) : QStringList();
    if (!m_listsModel || modelPath.isEmpty()) {
        setListCreationInProgress(false);
        return;
    }
    const QString rootId = modelPath.front();
    std::vector<std::string> path = transformToLibrarianListPath(modelPath);

    std::unique_lock<std::mutex> lock(m_listCreationMutex);
    if (!m_librarian) {
        setListCreationInProgress(false);
        return;
    }
    const std::string title = getInitialListTitle(isFolder);
    path.push_back(title);
    const QString devicePath = m_listsModel->data(target, AbstractDatabaseModel::DevicePathRole).toString();
    std::shared_ptr<librarian::Database> database;
    // The computer's tree makes its lists in the computer's library.
    if (rootId == kMergedRoot) {
        if (const auto device = m_librarian->getDefaultDevice()) {
            const auto databases = device->getDatabases();
            if (!databases.empty())
                database = databases.front();
        }
    } else if (const auto device = m_librarian->getOrCreateDeviceForPath(devicePath.toStdString())) {
        const auto databases = device->getDatabases();
        if (!databases.empty())
            database = databases.front();
    }
    if (!database) {
        setListCreationInProgress(false);
        qCDebug(log_vantor_database).noquote().nospace()
            << "Failed to create new list " << QString::fromStdString(title) << ". No database found.";
        return;
    }
    // Selected (and renamed) under the title asked for, as the user sees
    // the new list where the button was pressed.
    const QStringList selection = modelPath << QString::fromStdString(title);
    const QPointer<ListsController> self(this);
    startCreateListJob(database, path, isFolder, [self, selection](const ThreadWeaver::JobPointer& done) {
        if (!self)
            return;
        if (succeeded(done))
            self->reReadStructure(AbstractDatabaseModelCallbackData(selection, selection));
        self->setListCreationInProgress(false);
    });
    if (!m_jobController.lock())
        setListCreationInProgress(false);
}

void ListsController::createListInCurrentPath(const QVariant& name, bool isFolder)
{
    if (!m_listsModel || !m_librarian || !m_currentDeviceProperty)
        return;
    const QString root = m_currentDevicePath;
    const std::shared_ptr<librarian::Database> database
        = root.isEmpty() ? nullptr : m_librarian->getOrCreateDatabaseForDatabaseRootPath(root.toStdString());
    if (!database)
        return;
    QStringList modelPath = getListPathStringList(m_lastSelectedIndex);
    std::vector<std::string> path = transformToLibrarianListPath(modelPath);
    const auto* current = dynamic_cast<IntegerTranslator*>(m_currentIndex->translator().get());
    if (current && current->getUnnormalized() >= 0 && !path.empty()) {
        path.pop_back();
        modelPath.removeLast();
    }
    const QString text = name.toString();
    const QString title = text.trimmed().isEmpty() ? QStringLiteral("(No Name)") : text;
    path.push_back(title.toStdString());
    modelPath << title;
    const QPointer<ListsController> self(this);
    startCreateListJob(database, path, isFolder, [self, modelPath](const ThreadWeaver::JobPointer&) {
        if (self)
            self->reReadStructure(AbstractDatabaseModelCallbackData(modelPath));
    });
}

// --- renaming ---

bool ListsController::isRenamingValid(const QVariant& index, const QString& title) const
{
    const QModelIndex item = toIndex(index);
    if (!item.isValid() || title.isEmpty() || title.contains(QLatin1Char(';')) || title.contains(kListPathSeparator))
        return false;
    // The list's own title counts as taken: renaming to it changes nothing.
    return !m_listsModel->hasChildWithName(item.parent(), title);
}

void ListsController::renameList(const QVariant& index, const QString& title)
{
    const QModelIndex item = toIndex(index);
    if (!item.isValid())
        return;
    if (!isRenamingValid(index, title)) {
        emit m_listsModel->dataChanged(item, item, { AbstractDatabaseModel::DisplayRole });
        return;
    }
    QStringList path = getListPathStringList(item);
    if (path.isEmpty())
        return;
    const QString rootId = path.takeFirst();
    const auto type = static_cast<librarian::EListType>(m_listType);
    // A list is renamed in its own library only: the computer's tree
    // renames the computer's list, never a drive's of the same path.
    if (rootId == kMergedRoot)
        AsynchronousLibrarianRunner::renameListByListPathOnDevice(m_librarian, type, path, ownDevicePath(), title,
            librarian::NormalDatabase, { this, &ListsController::onOwnListRenamed });
    else
        AsynchronousLibrarianRunner::renameListByListPathOnDevice(m_librarian, type, path,
            m_listsModel->data(item, AbstractDatabaseModel::DevicePathRole).toString(), title,
            librarian::NormalDatabase, { this, &ListsController::onRenameListByListPathFinished });
}

QString ListsController::ownDevicePath() const
{
    const std::shared_ptr<librarian::Device> device = m_librarian ? m_librarian->getDefaultDevice() : nullptr;
    return device ? QString::fromStdString(device->getPath()) : QString();
}

QString ListsController::libraryDevicePathOf(const QModelIndex& item) const
{
    if (getListPathStringList(item).value(0) == kMergedRoot)
        return ownDevicePath();
    return m_listsModel->data(item, AbstractDatabaseModel::DevicePathRole).toString();
}

void ListsController::onOwnListRenamed(const ListInformation& listInformation)
{
    // Selected again in the computer's tree, under its root.
    onRenameListByListPathFinished(
        ListInformation(kMergedRoot, listInformation.getPath(), listInformation.getTitle(), listInformation.isValid()));
}

void ListsController::onRenameListByListPathFinished(const ListInformation& listInformation)
{
    if (!listInformation.isValid())
        return;
    QStringList path = listInformation.getPath();
    if (!listInformation.getSource().isEmpty())
        path.prepend(listInformation.getSource());
    if (!path.isEmpty())
        path.last() = listInformation.getTitle();
    if (const ulvo::refptr<LibrarianCollectionController> collection = m_collectionController.lock())
        collection->clearTrackCollectionCache();
    reReadStructure(AbstractDatabaseModelCallbackData(path));
}

// --- moving ---

bool ListsController::areOnSameLevel(const QString& left, const QString& right)
{
    return left.left(left.lastIndexOf(kListPathSeparator)) == right.left(right.lastIndexOf(kListPathSeparator));
}

bool ListsController::isMovementOfListValid(const QString& source, const QString& destination) const
{
    if (source.isEmpty() || source == destination)
        return false;
    const QModelIndex target = m_listsModel->index(destination.split(kListPathSeparator, Qt::KeepEmptyParts));
    const QStringList sourceParts = source.split(kListPathSeparator, Qt::SkipEmptyParts);
    const QModelIndex found = m_listsModel->index(sourceParts);
    const QModelIndex item = found.isValid() ? m_listsModel->index(found.row(), 0, found.parent()) : QModelIndex();
    if (!item.isValid() || target == item || m_listsModel->isDescendantOf(item, target))
        return false;
    return !m_listsModel->hasChildWithName(target, sourceParts.last());
}

bool ListsController::hasChildWithName(const QString& destinationCratePath, const QString& name) const
{
    if (name.isEmpty())
        return false;
    const QModelIndex parent = destinationCratePath.isEmpty()
        ? m_rootModelIndex
        : m_listsModel->index(destinationCratePath.split(kListPathSeparator, Qt::KeepEmptyParts));
    if (parent.row() < 0 || parent.column() < 0 || !parent.model())
        return false;
    return m_listsModel->hasChildWithName(parent, name);
}

std::optional<int> ListsController::orderingForMove(int option, int s, int d, std::optional<int> lastChildOfTarget)
{
    switch (option) {
    case InsertListOptions::Before:
        return s < d ? d - 1 : d;
    case InsertListOptions::After:
        return s > d ? d + 1 : d;
    case InsertListOptions::Into: {
        const int b = lastChildOfTarget.value_or(d);
        return b < s ? b + 1 : b;
    }
    default:
        return std::nullopt;
    }
}

void ListsController::moveList(const QString& sourceListPath, const QString& destinationListPath, int option)
{
    const QStringList sourceParts = sourceListPath.split(kListPathSeparator, Qt::SkipEmptyParts);
    const QStringList destinationParts = destinationListPath.split(kListPathSeparator, Qt::SkipEmptyParts);
    const QModelIndex source = m_listsModel->index(sourceParts);
    const QModelIndex destination = m_listsModel->index(destinationParts);
    const auto idOf = [this](const QModelIndex& index) -> qint64 {
        bool isNumber = false;
        const qint64 id
            = index.isValid() ? m_listsModel->data(index, ListsModel::UniqueIdRole).toLongLong(&isNumber) : -1;
        return isNumber ? id : -1;
    };
    if (!source.isValid() || !destination.isValid())
        return;
    if (!m_listsModel->haveSameRoot(source, destination)) {
        // Another drive: the list is copied there with its tracks.
        const bool f = m_listsModel->data(source, ListsModel::IsFolderRole).toBool();
        const bool g = m_listsModel->data(destination, ListsModel::IsFolderRole).toBool();
        if (option == InsertListOptions::Into && (f != g || sourceParts.last() != destinationParts.last()))
            packList(sourceListPath, destination);
        else
            packList(sourceListPath, m_listsModel->index(destinationParts.mid(0, destinationParts.size() - 1)));
        return;
    }
    QString newParent = destinationListPath;
    if (option != InsertListOptions::Into)
        newParent = destinationParts.mid(0, destinationParts.size() - 1).join(kListPathSeparator);
    if (!areOnSameLevel(sourceListPath, destinationListPath) && !isMovementOfListValid(sourceListPath, newParent))
        return;
    const int s = m_listsModel->data(source, ListsModel::OrderRole).toInt();
    const int d = m_listsModel->data(destination, ListsModel::OrderRole).toInt();
    std::optional<int> lastChild;
    if (m_listsModel->rowCount(destination) > 0)
        lastChild = m_listsModel->getOrderingOfLastChild(destination);
    const std::optional<int> ordering = orderingForMove(option, s, d, lastChild);
    if (ordering)
        startMoveListJob(idOf(source), idOf(destination), option, *ordering);
}

void ListsController::startMoveListJob(qint64 sourceId, qint64 destinationId, int option, int ordering)
{
    const ulvo::refptr<JobController> jobs = m_jobController.lock();
    if (sourceId == destinationId || !jobs)
        return;
    auto job = std::make_unique<MoveListJob>(
        m_librarian, sourceId, destinationId, static_cast<InsertListOptions::Option>(option), ordering);
    const MoveListJob* const move = job.get();
    auto decorator = std::make_unique<ThreadWeaver::QObjectDecorator>(job.release(), true);
    // The result is read while the job lives, on its own thread.
    const auto path = std::make_shared<std::optional<QStringList>>();
    connect(
        decorator.get(), &ThreadWeaver::QObjectDecorator::done, decorator.get(),
        [move, path] {
            if (move->result().success())
                *path = move->result().absolutePath();
        },
        Qt::DirectConnection);
    connect(decorator.get(), &ThreadWeaver::QObjectDecorator::done, this, [this, path] {
        if (!*path)
            return;
        QStringList selection = **path;
        const ulvo::refptr<LibrarianController> librarian = m_librarianController.lock();
        if (librarian && librarian->sourceViewIndex() == 0 && m_listType == librarian::Crate && !selection.isEmpty()) {
            const QStringList root = getListPathStringList(m_rootModelIndex);
            if (!root.isEmpty())
                selection.first() = root.first();
        }
        reReadStructure(AbstractDatabaseModelCallbackData(selection));
    });
    jobs->enqueueJob(decorator.release(), QStringLiteral("Moving list"),
        QString::fromLatin1(JobController::kIconDefault), false, false);
}

void ListsController::packList(const QString& listPathOfSource, const QModelIndex& indexOfDestination)
{
    const QModelIndex source = m_listsModel->getIndexByListPath(listPathOfSource.split(kListPathSeparator));
    const QString title = source.isValid() ? m_listsModel->data(source, AbstractDatabaseModel::DisplayRole).toString()
                                           : listPathOfSource.section(kListPathSeparator, -1);
    const QString drive = indexOfDestination.isValid()
        ? m_listsModel->data(indexOfDestination, AbstractDatabaseModel::DevicePathRole).toString()
        : QString();
    const ulvo::refptr<LibrarianController> controller = m_librarianController.lock();
    PackingController* const packing = controller ? controller->packingController() : nullptr;
    QStringList sourceParts = listPathOfSource.split(kListPathSeparator, Qt::KeepEmptyParts);
    if (!sourceParts.isEmpty())
        sourceParts.removeFirst();
    if (!packing || !m_librarian || drive.isEmpty() || sourceParts.isEmpty()) {
        qCWarning(log_vantor_controller_list).noquote()
            << QStringLiteral("Packing %1 to %2 is not possible here: the list was not copied.").arg(title, drive);
        return;
    }
    std::vector<std::string> sourcePath;
    for (const QString& part : sourceParts)
        sourcePath.push_back(part.toStdString());
    // The copy is read from the source list's own library alone (the
    // computer's tree: the computer's), never from a drive's of that path;
    // another program's merged crates from every device but the target.
    const bool merged = getListPathStringList(source).value(0) == kMergedRoot;
    const QString sourceDevice = !source.isValid() || (merged && m_databaseType != librarian::NormalDatabase)
        ? QString()
        : libraryDevicePathOf(source);
    // The copy shows once the lists are read again, on this thread.
    const QPointer<ListsController> self(this);
    auto listCopied = [self](const QModelIndex&, const QString&) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self)
                    self->reReadStructure();
            },
            Qt::QueuedConnection);
    };
    const auto type = static_cast<librarian::EListType>(m_listType);
    (void)packing->schedulePackingJob(
        PackListJob::create(m_librarian, controller, type, librarian::NormalDatabase,
            ImportUniversalTrackIdsToListJob::libraryFolderOf(drive), sourceDevice, std::move(sourcePath),
            getListPathVector(indexOfDestination), indexOfDestination, std::move(listCopied), stateMap().get(),
            controller->preferences()),
        QStringLiteral("Packing %1 to %2").arg(title, controller->deviceName(drive)),
        QString::fromLatin1(
            type == librarian::Playlist ? PackingController::kIconPackPlaylists : PackingController::kIconPackCrates));
}

// --- removing ---

void ListsController::removeList(const QVariant& index)
{
    const QModelIndex item = toIndex(index);
    if (!item.isValid())
        return;
    QStringList path = getListPathStringList(item);
    if (path.isEmpty())
        return;
    const QString rootId = path.takeFirst();
    if (path.isEmpty())
        return;
    // Removed from its own library only (the computer's tree: the computer's).
    const QString devicePath = libraryDevicePathOf(item);
    if (devicePath.isEmpty())
        return;
    startRemoveListJob(path, devicePath);
}

void ListsController::startRemoveListJob(const QStringList& path, const QString& devicePath)
{
    const ulvo::refptr<JobController> jobs = m_jobController.lock();
    if (!jobs)
        return;
    auto job = std::make_unique<RemoveListJob>(m_librarian, path, static_cast<librarian::EListType>(m_listType),
        static_cast<librarian::EDatabaseType>(m_databaseType), devicePath);
    JobController::lockAndAssignQueuePolicy(job.get(), &JobController::kImportJobPolicy);
    jobs->enqueueJob(
        job.release(), QStringLiteral("Removing"), QString::fromLatin1(JobController::kIconRemoveTracks), false, false);
}

// --- exporting ---

void ListsController::exportList(const QString& fileName, const QVariant& index)
{
    const ulvo::refptr<JobController> jobs = m_jobController.lock();
    const QModelIndex item = toIndex(index);
    if (!jobs || !item.isValid() || !m_librarian)
        return;
    CollectionJob::Settings settings;
    bool isNumber = false;
    const qint64 id = m_listsModel->data(item, ListsModel::UniqueIdRole).toLongLong(&isNumber);
    if (!isNumber)
        return;
    QStringList path = getListPathStringList(item);
    if (!path.isEmpty()) {
        const QString rootId = path.takeFirst();
        // The list's own library's tracks: the computer's tree exports the
        // computer's list, as it shows it (another program's merged crates
        // those of every device).
        if (rootId != kMergedRoot)
            settings.device = m_librarian->getDeviceByPath(rootId.toStdString());
        else if (m_databaseType == librarian::NormalDatabase)
            settings.device = m_librarian->getDefaultDevice();
    }
    const auto listType = static_cast<librarian::EListType>(m_listType);
    const auto databaseType = static_cast<librarian::EDatabaseType>(m_databaseType);
    settings.databaseType = databaseType;
    settings.librarian = m_librarian;
    settings.listType = listType;
    if (m_listType == librarian::Playlist || m_listType == librarian::HistoryList
        || m_listType == librarian::PrepareList)
        settings.ordering = librarian::List::kDefaultOrder;
    else
        settings.ordering = m_columnSorting;
    settings.listId = id;
    settings.listPath = path;
    settings.trackCollectionType = librarian::TrackCollection::getTrackCollectionType(listType, databaseType);
    settings.resultCollection = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
        *m_librarian, settings.trackCollectionType, true);
    const std::shared_ptr<librarian::TrackCollection> tracks = settings.resultCollection;

    auto* sequence = new SequenceWithProgress;
    sequence->addJob(ThreadWeaver::JobPointer(new CollectionJob(std::move(settings))));
    sequence->addJob(ThreadWeaver::JobPointer(new ListExportJob(fileName, tracks)));
    jobs->enqueueJob(
        sequence, QStringLiteral("Exporting list"), QString::fromLatin1(JobController::kIconDefault), true, false);
}

// --- renumbering ---

void ListsController::renumberByOrder()
{
    const ulvo::refptr<LibrarianCollectionController> collection = m_collectionController.lock();
    const ulvo::refptr<JobController> jobs = m_jobController.lock();
    if (!collection || !jobs)
        return;
    const std::shared_ptr<librarian::TrackCollection> shown = collection->getDisplayedCollection();
    if (!shown || !shown->isPlaylistBased() || !shown->getList())
        return;
    const std::shared_ptr<librarian::List> list = shown->getList();
    m_activeRenumberings.insert(list->getUniqueId());
    collection->updateIsRenumberingTrackOrder();

    auto job = std::make_unique<RenumberListJob>(shown);
    JobController::lockAndAssignQueuePolicy(job.get(), &renumberingPolicy());
    auto decorator = std::make_unique<ThreadWeaver::QObjectDecorator>(job.release(), true);
    connect(decorator.get(), &ThreadWeaver::QObjectDecorator::done, this,
        [this](ThreadWeaver::JobPointer done) { onRenumberTrackOrderFinished(done, true); });
    jobs->enqueueJob(decorator.release(),
        QStringLiteral("Re-number track order of %1").arg(QString::fromStdString(list->getTitle())),
        QString::fromLatin1(JobController::kIconDefault), true, false);
}

void ListsController::onRenumberTrackOrderFinished(const ThreadWeaver::JobPointer& done, bool reload)
{
    const auto* job = done ? dynamic_cast<const RenumberListJob*>(JobController::getJobPtr(done.data())) : nullptr;
    const std::shared_ptr<librarian::TrackCollection> renumbered = job ? job->getTrackCollection() : nullptr;
    if (!renumbered || !renumbered->getList())
        return;
    if (!m_activeRenumberings.remove(renumbered->getList()->getUniqueId()))
        return;
    const ulvo::refptr<LibrarianCollectionController> collection = m_collectionController.lock();
    if (!collection)
        return;
    collection->updateIsRenumberingTrackOrder();
    if (!reload)
        return;
    collection->databaseChanged();
    const std::shared_ptr<librarian::TrackCollection> shown = collection->getDisplayedCollection();
    if (shown && shown->compare(renumbered) >= 2)
        collection->sortColumn(QStringLiteral("playOrder"), Qt::AscendingOrder, false);
}

bool ListsController::hasActiveRenumberingsFor(qlonglong uniqueListId) const
{
    return m_activeRenumberings.contains(uniqueListId);
}
