#include "libjobs/lists/getliststructurejob.h"

#include "libjobs/libjobslogging.h"
#include "libjobs/libraryjobconventions.h"

#include "library/libraryaccess/listsmodel.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/liststructurenode.h"

#include <thread>

const char* const GetListStructureJob::kRoleNames[RoleCount]
    = { "id", "display", "devicePath", "trackCount", "uniqueId", "typeRole", "databaseIdRole", "isFolder", "order" };

namespace
{

constexpr qint64 kNoUniqueId = -1;
constexpr int kNoDatabaseId = -1;
constexpr int kNoOrdering = -1;

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

} // namespace

GetListStructureJob::GetListStructureJob(const std::shared_ptr<librarian::Librarian>& librarian,
    const ulvo::refptr<LibrarianController>& controller, const AbstractDatabaseModelCallbackData& callbackData)
    : m_librarian(librarian)
    , m_callbackData(callbackData)
{
    if (!controller)
        return;
    m_hasDrives = true;
    m_availableDrivePaths = controller->availableDrivePaths();
    m_ejectableDrivePaths = controller->ejectableDrivePaths();
    // The peers' drives are asked for in run: a silent peer may take a
    // second to answer.
    m_nfs = controller->nfs();
    for (const QStringList* paths : { &m_availableDrivePaths, &m_ejectableDrivePaths })
        for (const QString& path : *paths)
            if (!m_deviceNames.contains(path))
                m_deviceNames.insert(path, controller->deviceName(path));
}

AbstractDatabaseModelCallbackData GetListStructureJob::abstractDatabaseModelCallbackData() const
{
    const std::lock_guard<std::mutex> lock(m_callbackMutex);
    return m_callbackData;
}

librarian::EListSorting GetListStructureJob::aggregatedSorting(
    librarian::EListType type, librarian::EDatabaseType databaseType)
{
    if (type == librarian::HistoryList)
        return librarian::kListSortingIdDescending;
    if (type == librarian::Crate)
        return databaseType == librarian::SeratoDatabase ? librarian::kListSortingDatabaseAscending
                                                         : librarian::kListSortingAlphabetical;
    return librarian::kListSortingNone;
}

librarian::EListSorting GetListStructureJob::databaseSorting(
    librarian::EListType type, const librarian::Database& database)
{
    switch (type) {
    case librarian::Playlist:
        return librarian::kListSortingOrdering;
    case librarian::HistoryList:
        return librarian::kListSortingIdDescending;
    case librarian::Crate:
        return database.isSeratoDatabase() ? librarian::kListSortingDatabaseAscending
                                           : librarian::kListSortingAlphabetical;
    default:
        return librarian::kListSortingNone;
    }
}

int GetListStructureJob::listSubType(librarian::EListType type)
{
    return type >= librarian::HistoryList && type <= librarian::Crate ? static_cast<int>(type) - 1 : 0;
}

ModelItem::Values GetListStructureJob::rootItemValues() const
{
    return { QString(), QString(), QString(), 0, kNoUniqueId, ListsModel::convertToSubType(m_listType), kNoDatabaseId,
        false, kNoOrdering };
}

ModelItem::Values GetListStructureJob::deviceItemValues(const QString& path, const QString& name) const
{
    return { path, m_rootDisplayName.isEmpty() ? name : m_rootDisplayName, path, 0, kNoUniqueId,
        ListsModel::convertToSubType(m_listType), kNoDatabaseId, false, kNoOrdering };
}

void GetListStructureJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    if (shouldAbort(self)) {
        setStatus(Status_Aborted);
        return;
    }
    LibraryJobs::reportProgress(*this, self, LibraryJobs::kIndeterminateProgress);

    if (m_hasDrives) {
        m_drivePaths = m_showInternalDevices ? m_availableDrivePaths : m_ejectableDrivePaths;
        for (const QString& path : LibrarianController::networkDevicePaths(m_nfs)) {
            m_drivePaths.append(path);
            if (!m_deviceNames.contains(path))
                m_deviceNames.insert(path, LibrarianController::networkDeviceName(path));
        }
    }
    lockResources(self, m_drivePaths);

    auto root = std::make_shared<ModelItem>(rootItemValues());
    if (const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock()) {
        if (m_showMergedLists)
            appendAggregatedListStructureToModelItem(
                self, *librarian, m_listType, *root, m_mergedListRootItemData, m_databaseTypeToInclude);
        if (m_hasDrives)
            appendDeviceListStructureToModelItem(self, *librarian, m_listType, *root, m_databaseTypeToInclude);
    }
    {
        const std::lock_guard<std::mutex> lock(m_callbackMutex);
        m_callbackData.setStructure(std::move(root));
    }
    m_unreadLibraries.end(*this, shouldAbort(self));
}

void GetListStructureJob::lockResources(const ThreadWeaver::JobPointer& self, const QStringList& paths)
{
    for (const QString& path : paths)
        lockResource(self, path);
}

void GetListStructureJob::lockResource(const ThreadWeaver::JobPointer& self, const QString& path)
{
    if (m_lockedDrivePaths.contains(path))
        return;
    m_lockedDrivePaths.append(path);
    if (DrivesInUseInterface* drives = resourceLockInterface())
        drives->jobUsingDrive(self, path);
}

void GetListStructureJob::unlockResource(const ThreadWeaver::JobPointer& self, const QString& path)
{
    if (!m_lockedDrivePaths.removeOne(path))
        return;
    if (DrivesInUseInterface* drives = resourceLockInterface())
        drives->jobDoneUsingDrive(self, path);
}

void GetListStructureJob::appendAggregatedListStructureToModelItem(const ThreadWeaver::JobPointer& self,
    librarian::Librarian& librarian, librarian::EListType listType, ModelItem& parent,
    const ModelItem::Values& itemData, librarian::EDatabaseType databaseType)
{
    LibraryJobs::reportProgressMessage(*this, self, QStringLiteral("Processing Collection"));
    auto owned = std::make_unique<ModelItem>(itemData, &parent);
    ModelItem& mergedRoot = *owned;
    parent.appendChild(std::move(owned));
    // The program's own lists: the computer's libraries alone (a drive's
    // show under the drive's item), so a row here is always a list of the
    // computer's library with its count, never one that opens to the
    // computer's (empty) side, as the computer's lists open only its own
    // rows. Another program's crates (Serato's) stay merged over every
    // device, as they open.
    const librarian::EListSorting sorting = aggregatedSorting(listType, databaseType);
    librarian::ListStructureNode node;
    const bool own = databaseType == librarian::NormalDatabase;
    const std::shared_ptr<librarian::Device> device = own ? librarian.getDefaultDevice() : nullptr;
    if (own && !device)
        return;
    const librarian::EErrorCode result = device
        ? librarian.getListsStructureOfDevice(listType, *device, databaseType, sorting, node)
        : librarian.getListsStructure(listType, databaseType, sorting, node);
    if (result == librarian::Ok)
        addLibrarianListStructureNodeToListItem(self, node, mergedRoot, QString());
    else
        m_unreadLibraries.add();
}

void GetListStructureJob::appendDeviceListStructureToModelItem(const ThreadWeaver::JobPointer& self,
    librarian::Librarian& librarian, librarian::EListType listType, ModelItem& parent,
    librarian::EDatabaseType databaseType)
{
    for (const QString& path : m_drivePaths) {
        if (shouldAbort(self))
            return;
        const QString name = m_deviceNames.value(path);
        LibraryJobs::reportProgressMessage(*this, self, QStringLiteral("Processing %1").arg(name));
        auto owned = std::make_unique<ModelItem>(deviceItemValues(path, name), &parent);
        ModelItem& deviceItem = *owned;
        parent.appendChild(std::move(owned));
        if (const std::shared_ptr<librarian::Device> device = librarian.getDeviceByPath(path.toUtf8().toStdString())) {
            for (const std::shared_ptr<librarian::Database>& database : device->getDatabases()) {
                if (shouldAbort(self))
                    return;
                if (!database || !database->isOfDatabaseType(databaseType))
                    continue;
                if (!appendDatabaseListStructure(self, librarian, listType, database, deviceItem, path))
                    return;
            }
        }
        unlockResource(self, path);
    }
}

bool GetListStructureJob::appendDatabaseListStructure(const ThreadWeaver::JobPointer& self,
    librarian::Librarian& librarian, librarian::EListType listType,
    const std::shared_ptr<librarian::Database>& database, ModelItem& deviceItem, const QString& drivePath)
{
    const librarian::EListSorting sorting = databaseSorting(listType, *database);
    librarian::ListStructureNode node;
    librarian::EErrorCode result = librarian.getListsStructureOfDatabase(listType, database, sorting, node);
    if (result == librarian::Ok)
        return addLibrarianListStructureNodeToListItem(self, node, deviceItem, drivePath);

    const QString databasePath = fromUtf8(database->getPathToDatabase());
    for (int attempt = 1; attempt <= kMaximumNumberOfRetries; ++attempt) {
        if (shouldAbort(self))
            return false;
        std::this_thread::sleep_for(kRetryDelay);
        qCWarning(log_libjobs).noquote().nospace() << "Failed to retrieve list structure of database (" << databasePath
                                                   << "). Error code: " << result << " -> Retrying";
        // A failed read may have left part of a tree behind.
        librarian::ListStructureNode retried;
        result = librarian.getListsStructureOfDatabase(listType, database, sorting, retried);
        if (result == librarian::Ok) {
            qCInfo(log_libjobs).noquote() << attempt << "try to retrieve the list structure from the database"
                                          << databasePath << "was successful.";
            return addLibrarianListStructureNodeToListItem(self, retried, deviceItem, drivePath);
        }
        qCWarning(log_libjobs).noquote().nospace() << attempt << " try to  retrieve list structure of database ("
                                                   << databasePath << ") failed. Error code: " << result;
    }
    m_unreadLibraries.add();
    return true;
}

bool GetListStructureJob::addLibrarianListStructureNodeToListItem(const ThreadWeaver::JobPointer& self,
    const librarian::ListStructureNode& node, ModelItem& item, const QString& drivePath)
{
    // Values are filled in place: a list of nine made first would be copied.
    const QVariant devicePath(drivePath);
    for (unsigned long i = 0; i < node.getNumberOfChildNodes(); ++i) {
        if (shouldAbort(self))
            return false;
        const librarian::ListStructureNode* child = node.getChild(i);
        if (!child)
            continue;
        const QVariant title(fromUtf8(child->getTitle()));
        ModelItem::Values values(RoleCount);
        values[IdRole] = title;
        values[DisplayRole] = title;
        values[DevicePathRole] = devicePath;
        values[TrackCountRole] = child->getTrackCount();
        values[UniqueIdRole] = static_cast<qint64>(child->getUniqueId());
        values[TypeRole] = listSubType(child->getListType());
        values[DatabaseIdRole] = kNoDatabaseId;
        values[IsFolderRole] = child->isFolder();
        values[OrderRole] = child->getOrdering();
        auto owned = std::make_unique<ModelItem>(std::move(values), &item);
        ModelItem& listItem = *owned;
        item.appendChild(std::move(owned));
        if (!addLibrarianListStructureNodeToListItem(self, *child, listItem, drivePath))
            return false;
    }
    return true;
}
