// Files dropped onto the list chosen in a lists tree.
#include "lists/ListsController.h"

#include "VantorLogging.h"
#include "preferences/PreferencePaths.h"

#include "libjobs/imports/importlistaslistjob.h"

#include "export/importtolistjob.h"
#include "export/importtoplaylistjob.h"

#include "library/librarycontrol/packingcontroller.h"

#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancollectionmodel.h"
#include "library/librarycontrol/devicehelper.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/models/databasecontrollerutils.h"

#include "librarian/facade/librarian.h"
#include "jobs/framework/jobcontroller.h"
#include "jobs/framework/jobmonitornode.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/track.h"

#include "ulvo/filelisting.h"
#include "ulvo/mimedata.h"

#include <map>
#include <memory>

namespace
{

// Hands a packing job to the librarian's packing controller (which deletes
// it when it cannot be queued); once it is done the tree of `lists` is read
// again, so the drive's lists show what was packed into them.
void schedulePacking(LibrarianController& controller, AbstractPackingJob* job, const QString& devicePath,
    const char* icon, ListsController* lists)
{
    PackingController* const packing = controller.packingController();
    if (!packing) {
        delete job;
        qCWarning(log_vantor_database).noquote()
            << QStringLiteral("Packing files to %1 is not possible here").arg(devicePath);
        return;
    }
    const QSharedPointer<JobEndBeacon> beacon = packing->schedulePackingJob(
        job, QStringLiteral("Packing files to %1").arg(controller.deviceName(devicePath)), QString::fromLatin1(icon));
    if (!beacon || !lists)
        return;
    // The handle lives until its end is heard, then the connection lets go of it.
    const auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(beacon.data(), &JobEndBeacon::done, lists, [lists, beacon, connection] {
        QObject::disconnect(*connection);
        lists->reReadStructure();
    });
}

} // namespace

bool ListsController::addTracksFromUrlListToCurrentlySelectedList(const QList<QUrl>& urls, int insertIndex)
{
    if (m_listType == librarian::Crate)
        return addTracksFromUrlListToModelIndex(m_lastSelectedIndex, urls, getListPathVector(m_lastSelectedIndex));
    if (m_selectedListIsPlaylist && m_selectedListId != librarian::Librarian::kInvalidListId)
        return addTracksFromUrlListToPlaylistWithUniqueListId(urls, m_selectedListId, insertIndex);
    qCWarning(log_vantor_controller_list) << "No list currently selected";
    return false;
}

bool ListsController::addTracksFromUrlListToPlaylistWithUniqueListId(
    const QList<QUrl>& urls, qlonglong uniqueListId, int position)
{
    const ulvo::refptr<LibrarianController> controller = m_librarianController.lock();
    if (!controller || !m_librarian || urls.isEmpty())
        return false;
    const std::shared_ptr<librarian::List> list = m_librarian->getListByUniqueListId(uniqueListId);
    if (!list)
        return false;
    if (!DeviceHelper::doesListBelongToNonRemovableDatabase(uniqueListId, *m_librarian, controller)) {
        // Files for a playlist on a drive are copied there by packing.
        const QModelIndex target = m_listsModel->indexByData(uniqueListId, ListsModel::UniqueIdRole);
        QString devicePath = target.isValid()
            ? m_listsModel->data(target, AbstractDatabaseModel::DevicePathRole).toString()
            : QString();
        // A list the tree has not read yet names its library itself.
        if (devicePath.isEmpty())
            if (const std::shared_ptr<librarian::Database> database = list->getDatabase())
                devicePath = QString::fromStdString(database->getPathToDatabase());
        if (devicePath.isEmpty())
            return false;
        const bool inside = position >= 0 && position <= list->getTrackCount();
        schedulePacking(*controller,
            ImportFilesToPlaylistJob::create(m_librarian, controller,
                ImportUniversalTrackIdsToListJob::libraryFolderOf(devicePath), urls,
                ImportFilesToListJob::audioFileFilter(), list,
                inside ? position : librarian::List::kIndexBehindLastEntry, stateMap().get(),
                controller->preferences()),
            devicePath, PackingController::kIconPackPlaylists, this);
        return true;
    }
    // A position outside the playlist's rows puts the files at its end.
    const bool inside = position >= 0 && position <= list->getTrackCount();
    if (!controller->addTracksToLibrarian(urls, list, inside ? position : librarian::List::kIndexBehindLastEntry,
            m_collectionController.lock().get(), true)) {
        qCWarning(log_vantor_database) << "The dropped files could not be added to the list" << uniqueListId;
        return false;
    }
    return true;
}

void ListsController::addTracksFromMimeData(const QVariant& index, ulvoMimeData* mimeData)
{
    const QModelIndex target = toIndex(index);
    if (!target.isValid() || !mimeData)
        return;
    const std::vector<std::string> path = getListPathVector(target);
    if (mimeData->contains(QStringLiteral("semicolon-separated-list/Vantor/Browser"))) {
        const QVariant value = mimeData->value(QStringLiteral("semicolon-separated-list/Vantor/Browser"));
        if (!value.canConvert<QStringList>())
            return;
        addTracksByUniversalIdsToIndex(
            target, DatabaseControllerUtils::universalIdsVectorFromMimeData(value.toStringList()));
        return;
    }
    if (mimeData->contains(QStringLiteral("text/uri-list"))) {
        const QVariant value = mimeData->value(QStringLiteral("text/uri-list"));
        QList<QUrl> urls;
        if (value.canConvert<QList<QUrl>>())
            urls = value.value<QList<QUrl>>();
        else
            for (const QVariant& entry : value.toList())
                urls << entry.toUrl();
        (void)addTracksFromUrlListToModelIndex(target, urls, path);
        return;
    }
    if (mimeData->contains(QStringLiteral("Vantor/SystemFileBrowserFolder"))) {
        const QVariant value = mimeData->value(QStringLiteral("Vantor/SystemFileBrowserFolder"));
        if (value.canConvert<QString>())
            (void)addTracksFromUrlListToModelIndex(target, { QUrl::fromLocalFile(value.toString()) }, path);
    }
}

void ListsController::addTracksByUniversalIdsToIndex(const QModelIndex& target, const QVector<int64_t>& ids)
{
    if (!target.isValid())
        return;
    addTracksByUniversalIdsToListOfDevice(ids, libraryDevicePathOf(target), getListPathVector(target));
}

void ListsController::addTracksByUniversalIdsToListOfDevice(
    const QVector<int64_t>& ids, const QString& devicePath, const QStringList& listPath)
{
    std::vector<std::string> path;
    for (const QString& title : listPath)
        path.push_back(title.toStdString());
    addTracksByUniversalIdsToListOfDevice(ids, devicePath, path);
}

void ListsController::addTracksByUniversalIdsToListOfDevice(
    const QVector<int64_t>& ids, const QString& devicePath, const std::vector<std::string>& path)
{
    const ulvo::refptr<LibrarianController> controller = m_librarianController.lock();
    if (ids.isEmpty() || !controller)
        return;
    // The list's own library takes them: a drive's by packing them there.
    if (controller->isEjectable(devicePath)) {
        packOntoDrive(controller, ids, devicePath, path, false);
        return;
    }
    QVector<int64_t> own = ids;
    if (m_listType == librarian::Crate) {
        // A crate is the same crate in every library that has its path: a
        // drive's track joins the crate of this path in its own drive's
        // library (made there when missing), as the import puts it, not a
        // row of the computer's that would stand for it while the drive is
        // away. The drive's library is written by packing, under its lock.
        own.clear();
        for (const auto& [drive, tracks] : tracksByOwnDrive(ids, *controller, own))
            packOntoDrive(controller, tracks, drive, path, true);
        if (own.isEmpty())
            return;
    }
    controller->importTracks(own, path, m_listType, devicePath);
}

void ListsController::packOntoDrive(const ulvo::refptr<LibrarianController>& controller, const QVector<int64_t>& ids,
    const QString& devicePath, const std::vector<std::string>& path, bool findOrMakeList)
{
    ImportUniversalTrackIdsToListJob* const job = ImportUniversalTrackIdsToListJob::create(m_librarian, controller,
        static_cast<librarian::EListType>(m_listType), librarian::NormalDatabase,
        ImportUniversalTrackIdsToListJob::libraryFolderOf(devicePath), QVector<qint64>(ids.begin(), ids.end()), path,
        stateMap().get(), controller->preferences());
    if (findOrMakeList)
        job->findOrMakeTargetList();
    schedulePacking(*controller, job, devicePath,
        m_listType == librarian::Playlist ? PackingController::kIconPackPlaylists : PackingController::kIconPackCrates,
        this);
}

std::map<QString, QVector<int64_t>> ListsController::tracksByOwnDrive(
    const QVector<int64_t>& ids, const LibrarianController& controller, QVector<int64_t>& others) const
{
    std::map<QString, QVector<int64_t>> onDrives;
    for (const int64_t id : ids) {
        const std::shared_ptr<librarian::Track> track = m_librarian ? m_librarian->getTrackByUniversalId(id) : nullptr;
        const std::string file = track ? track->getAbsoluteFilePath() : std::string();
        // A peer's library is read from the network, never written.
        const std::shared_ptr<librarian::Device> device
            = file.empty() || librarian::Librarian::isNetworkPath(file) ? nullptr : m_librarian->getDeviceByPath(file);
        const QString drive = device ? QString::fromStdString(device->getPath()) : QString();
        if (controller.isEjectable(drive))
            onDrives[drive].append(id);
        else
            others.append(id);
    }
    return onDrives;
}

bool ListsController::addTracksFromUrlListToListOfDevice(
    const QList<QUrl>& urls, const QString& devicePath, const QStringList& listPath, int position)
{
    const QModelIndex target = m_listsModel->getIndexForListPathInSubTree(listPath, devicePath);
    if (!target.isValid() || urls.isEmpty())
        return false;
    if (m_listType != librarian::Playlist)
        return addTracksFromUrlListToModelIndex(target, urls, getListPathVector(target));
    bool isNumber = false;
    const qlonglong id = m_listsModel->data(target, ListsModel::UniqueIdRole).toLongLong(&isNumber);
    return isNumber && addTracksFromUrlListToPlaylistWithUniqueListId(urls, id, position);
}

bool ListsController::addTracksFromUrlListToModelIndex(
    const QModelIndex& target, const QList<QUrl>& urls, const std::vector<std::string>& path)
{
    if (!target.isValid() || urls.isEmpty() || !m_librarian)
        return false;
    const QString devicePath = m_listsModel->data(target, AbstractDatabaseModel::DevicePathRole).toString();
    const bool onTargetDrive = ulvoUtils::file::isFileFromDevice(urls.front().toLocalFile(), devicePath);
    const ulvo::refptr<LibrarianController> controller = m_librarianController.lock();
    if (!controller)
        return false;
    bool isNumber = false;
    long long listId = m_listsModel->data(target, ListsModel::UniqueIdRole).toLongLong(&isNumber);
    if (!isNumber)
        listId = librarian::Librarian::kInvalidListId;
    const bool isFolder = m_listsModel->data(target, ListsModel::IsFolderRole).toBool();
    // Onto a playlist folder, or beside every playlist: a new playlist of
    // the dropped folder's (or first file's) name.
    const bool newPlaylist
        = m_listType == librarian::Playlist && (isFolder || listId == librarian::Librarian::kInvalidListId);
    const QStringList parts = ulvoUtils::file::asQString(urls.front()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    std::vector<std::string> playlistPath = isFolder ? path : std::vector<std::string>();
    if (!parts.isEmpty())
        playlistPath.push_back(parts.last().toStdString());
    if (!onTargetDrive && isEjectable(target)) {
        // Files from elsewhere are packed into the drive's library first;
        // a new playlist is made there with their entries.
        if (newPlaylist && parts.isEmpty())
            return false;
        ImportFilesToListJob* const job
            = ImportFilesToListJob::create(m_librarian, controller, static_cast<librarian::EListType>(m_listType),
                librarian::NormalDatabase, ImportUniversalTrackIdsToListJob::libraryFolderOf(devicePath), urls,
                ImportFilesToListJob::audioFileFilter(), newPlaylist ? playlistPath : path, stateMap().get(),
                controller->preferences());
        if (newPlaylist)
            job->makeTargetList();
        schedulePacking(*controller, job, devicePath,
            m_listType == librarian::Playlist ? PackingController::kIconPackPlaylists
                                              : PackingController::kIconPackCrates,
            this);
        return true;
    }
    if (newPlaylist) {
        const std::shared_ptr<librarian::Database> database
            = m_librarian->getOrCreateDatabaseForDatabaseRootPath(devicePath.toStdString());
        listId = librarian::Librarian::kInvalidListId;
        if (database && !parts.isEmpty()) {
            librarian::List created;
            const librarian::EErrorCode result
                = m_librarian->createListForTracks(librarian::Playlist, database, playlistPath, created, true);
            if (result != librarian::Ok)
                qCWarning(log_vantor_database).noquote()
                    << "Creating List: Error while creating destination list. Error code: " << result;
            else
                listId = created.getUniqueId();
        }
    }
    const std::shared_ptr<librarian::List> list
        = listId == librarian::Librarian::kInvalidListId ? nullptr : m_librarian->getListByUniqueListId(listId);
    if (!controller->addTracksToLibrarian(
            urls, list, librarian::List::kIndexBehindLastEntry, m_collectionController.lock().get(), true)) {
        qCWarning(log_vantor_database) << "The dropped files could not be added to the list" << listId;
        return false;
    }
    return true;
}

// --- lists dropped from another library's tree ---

void ListsController::createListFromMimeData(const QVariant& index, ulvoMimeData* mimeData, int option)
{
    if (!mimeData)
        return;
    const auto value = [mimeData](const char* key) { return mimeData->value(QString::fromLatin1(key)); };
    // A drag carries both the source and the id: one import per drop.
    const QVariant source = value("Vantor/List/Source");
    if (source.isValid() && source.toInt() == static_cast<int>(ListsModel::Source::Serato)) {
        const int listType = value("Vantor/List/Type").toInt();
        const librarian::EListType type = listType >= ListsModel::Playlist && listType <= ListsModel::Crate
            ? ListsModel::convertToSubType(static_cast<ListsModel::SubType>(listType))
            : librarian::Crate;
        createListFromListPath(index, value("Vantor/List/Path"), type,
            static_cast<librarian::EDatabaseType>(value("Vantor/List/DatabaseType").toInt()), option);
        return;
    }
    bool isNumber = false;
    const qlonglong id = value("Vantor/List/Id").toLongLong(&isNumber);
    if (isNumber)
        createListFromList(index, id, option);
}

void ListsController::createListFromList(const QVariant& index, qlonglong uniquePlaylistId, int option)
{
    if (!m_librarian)
        return;
    if (std::shared_ptr<librarian::List> list = m_librarian->getListByUniqueListId(uniquePlaylistId))
        createListFromList(index, list, option);
}

void ListsController::createListFromListPath(const QVariant& index, const QVariant& listPath,
    librarian::EListType sourceListType, librarian::EDatabaseType sourceDatabaseType, int option)
{
    if (!m_librarian || !listPath.isValid() || !listPath.canConvert<QString>())
        return;
    QStringList parts = listPath.toString().split(kListPathSeparator, Qt::KeepEmptyParts);
    if (!parts.isEmpty())
        parts.removeFirst();
    std::vector<std::string> path;
    path.reserve(static_cast<std::size_t>(parts.size()));
    for (const QString& part : parts)
        path.push_back(part.toStdString());
    auto list = std::make_shared<librarian::List>();
    const librarian::EErrorCode found = m_librarian->getListByListPath(sourceListType, path, sourceDatabaseType, *list);
    if (const std::shared_ptr<librarian::Device> device = m_librarian->getDefaultDevice())
        if (const std::shared_ptr<librarian::Database> database = device->getDatabase(sourceDatabaseType))
            list->setDatabase(database);
    if (found == librarian::Ok)
        createListFromList(index, list, option);
}

void ListsController::createListFromList(
    const QVariant& index, const std::shared_ptr<librarian::List>& sourceList, int option)
{
    const std::shared_ptr<librarian::Device> device = m_librarian ? m_librarian->getDefaultDevice() : nullptr;
    const ulvo::refptr<JobController> jobs = m_jobController.lock();
    const std::shared_ptr<librarian::Database> destination
        = device ? device->getDatabase(librarian::NormalDatabase) : nullptr;
    if (!sourceList || !jobs || !destination)
        return;
    QModelIndex parent = m_rootModelIndex;
    if (index.isValid() && index.canConvert<QModelIndex>())
        parent = index.value<QModelIndex>();
    std::vector<std::string> parentPath = getListPathVector(parent);

    // A crate has no order of its own: it takes the track list's.
    librarian::TrackOrdering ordering = librarian::List::kDefaultOrder;
    if (sourceList->isType(librarian::Crate))
        if (const ulvo::refptr<LibrarianCollectionController> collection = m_collectionController.lock())
            if (const std::shared_ptr<AbstractCollectionModel> model = collection->model())
                ordering = LibrarianCollectionModel::convertToLibrarianSorting(model->sorting());

    auto job = std::make_unique<ImportListAsListJob>(stateMap().get(), *PreferencePaths::library(stateMap().get()),
        m_librarian, destination, sourceList, std::move(ordering), static_cast<librarian::EListType>(m_listType),
        std::move(parentPath), static_cast<InsertListOptions::Option>(option), parent, m_listsModel.get());
    JobController::lockAndAssignQueuePolicy(job.get(), &JobController::kImportJobPolicy);
    const QString as = m_listType == librarian::Crate ? QStringLiteral("as Crate")
        : m_listType == librarian::Playlist           ? QStringLiteral("as Playlist")
                                                      : QString();
    jobs->enqueueJob(job.release(),
        QStringLiteral("Import %1 %2").arg(QString::fromStdString(sourceList->getTitle()), as),
        QString::fromLatin1(JobController::kIconAddTracks), true, false);
}
