#pragma once
// Reads the tree of lists of one list type that a list panel shows: the root,
// optionally the computer's tree (its libraries' lists merged by title under
// one root), then one item per drive with
// the lists of that drive's libraries below it. The finished tree goes into
// the callback data, which the list model takes once the job is done.

#include "jobs/framework/job.h"
#include "libjobs/libraryjobconventions.h"

#include "library/librarycontrol/librariancontroller.h"
#include "library/models/abstractdatabasemodelcallbackdata.h"
#include "library/models/modelitem.h"

#include "librarian/database.h"
#include "librarian/lists/list.h"
#include "librarian/listtype.h"

#include "network/nfs/ulvonfs.h"

#include "ulvo/refcounted.h"

#include <QString>
#include <QHash>
#include <QStringList>
#include <QVector>

#include <chrono>
#include <memory>
#include <mutex>

namespace librarian
{
class Librarian;
class ListStructureNode;
} // namespace librarian

class GetListStructureJob : public Job
{
public:
    // The values of every tree item; a value's position is its model role.
    enum Role : int {
        IdRole = 0, // "id"
        DisplayRole = 1, // "display"
        DevicePathRole = 2, // "devicePath"
        TrackCountRole = 3, // "trackCount"
        UniqueIdRole = 4, // "uniqueId"
        TypeRole = 5, // "typeRole"
        DatabaseIdRole = 6, // "databaseIdRole"
        IsFolderRole = 7, // "isFolder"
        OrderRole = 8, // "order"
        RoleCount = 9,
    };
    // The role names, by role number.
    static const char* const kRoleNames[RoleCount];

    // A library whose tree cannot be read is read again this many times,
    // this long after each failure.
    static constexpr int kMaximumNumberOfRetries = 10;
    static constexpr std::chrono::milliseconds kRetryDelay { 10 };

    // The drives and their names are copied from the controller here, on the
    // maker's thread: the job keeps no reference to it. The peers' drives are
    // asked from the network file service when the job runs.
    GetListStructureJob(const std::shared_ptr<librarian::Librarian>& librarian,
        const ulvo::refptr<LibrarianController>& controller, const AbstractDatabaseModelCallbackData& callbackData);

    // Before the job is queued.
    void setListType(librarian::EListType type) { m_listType = type; }
    void setShowMergedLists(bool show) { m_showMergedLists = show; }
    void setMergedListRootItemData(const ModelItem::Values& data) { m_mergedListRootItemData = data; }
    void setShowInternalDevices(bool show) { m_showInternalDevices = show; }
    void setDatabaseTypeToInclude(librarian::EDatabaseType type) { m_databaseTypeToInclude = type; }
    void setRootDisplayName(const QString& name) { m_rootDisplayName = name; }

    // A copy, holding the tree once the job has run.
    AbstractDatabaseModelCallbackData abstractDatabaseModelCallbackData() const;

    // The sorting the trees are read with: over every library of a type, and
    // from one library.
    static librarian::EListSorting aggregatedSorting(librarian::EListType type, librarian::EDatabaseType databaseType);
    static librarian::EListSorting databaseSorting(librarian::EListType type, const librarian::Database& database);
    // How the tree shows a list of the type (playlist 0 … crate 3; 0 for any
    // other type).
    static int listSubType(librarian::EListType type);

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

    void lockResources(const ThreadWeaver::JobPointer& self, const QStringList& paths);
    void lockResource(const ThreadWeaver::JobPointer& self, const QString& path);
    void unlockResource(const ThreadWeaver::JobPointer& self, const QString& path);

    void appendAggregatedListStructureToModelItem(const ThreadWeaver::JobPointer& self, librarian::Librarian& librarian,
        librarian::EListType listType, ModelItem& parent, const ModelItem::Values& itemData,
        librarian::EDatabaseType databaseType);
    void appendDeviceListStructureToModelItem(const ThreadWeaver::JobPointer& self, librarian::Librarian& librarian,
        librarian::EListType listType, ModelItem& parent, librarian::EDatabaseType databaseType);
    // False when the job was asked to abort on the way.
    bool addLibrarianListStructureNodeToListItem(const ThreadWeaver::JobPointer& self,
        const librarian::ListStructureNode& node, ModelItem& item, const QString& drivePath);

private:
    // One library's tree below the device item, read again after failures;
    // false when the job was asked to abort on the way.
    bool appendDatabaseListStructure(const ThreadWeaver::JobPointer& self, librarian::Librarian& librarian,
        librarian::EListType listType, const std::shared_ptr<librarian::Database>& database, ModelItem& deviceItem,
        const QString& drivePath);
    ModelItem::Values rootItemValues() const;
    ModelItem::Values deviceItemValues(const QString& path, const QString& name) const;

    std::weak_ptr<librarian::Librarian> m_librarian;
    // What the controller knew of the drives when the job was made.
    bool m_hasDrives = false;
    QStringList m_availableDrivePaths;
    QStringList m_ejectableDrivePaths;
    // The network file service the peers' drives are asked from in run.
    ulvo::refptr<ulvoNfs> m_nfs;
    QHash<QString, QString> m_deviceNames;
    mutable std::mutex m_callbackMutex;
    AbstractDatabaseModelCallbackData m_callbackData;

    librarian::EListType m_listType = static_cast<librarian::EListType>(0);
    bool m_showMergedLists = false;
    ModelItem::Values m_mergedListRootItemData;
    bool m_showInternalDevices = false;
    librarian::EDatabaseType m_databaseTypeToInclude = static_cast<librarian::EDatabaseType>(0);
    QString m_rootDisplayName;

    QStringList m_drivePaths;
    QStringList m_lockedDrivePaths;
    // Libraries whose lists could not be read: the job shows the others and ends Failed.
    RefusedItems m_unreadLibraries { QStringLiteral("Lists"),
        QStringLiteral("The lists of %1 libraries could not be read") };
};
