#pragma once
// The tree model behind one list tree of the library browser (crates,
// playlists, history lists, a foreign library's lists): a device root per
// device and, for crates, a merged root "®©Collection©®" first that holds
// the lists of every library. The tree is never read on the model's thread:
// a list-structure job reads it (one such job at a time over all models; a
// new read aborts the model's running one, whose late end is ignored) and
// the base merges the finished tree in. A list's track count and ordering
// are refreshed in place by its unique id.
//
// The model belongs to its thread (the interface's); updateModelStructure,
// onModelStructureUpdated and dataChanged(uniqueId, role) may be called from
// any thread and hop there as queued calls; of the reads asked for, only the
// newest one's tree is applied.

#include "library/libraryaccess/liststructurejobs.h"
#include "library/models/abstractdatabasemodel.h"

#include "librarian/listtype.h"

#include "ulvo/refcounted.h"

#include <QModelIndex>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <memory>

namespace librarian
{
class Librarian;
enum EDatabaseType : int;
} // namespace librarian
class JobController;
class JobEndBeacon;
class LibrarianController;

class ListsModel : public AbstractDatabaseModel, public ulvo::refcounted
{
    Q_OBJECT

public:
    // Stands for the lists of every device shown as one tree ("®©Collection©®"
    // in UTF-8; usable during static initialisation).
    static constexpr const char kRootCrateTitleIdOfMergedCrates[] = "\xC2\xAE\xC2\xA9"
                                                                    "Collection"
                                                                    "\xC2\xA9\xC2\xAE";
    static constexpr const char kRootCrateTitleOfMergedCrates[] = "Collection";

    // The item values after the base's three (a value's position is its role).
    enum AdditionalListsModelRoles {
        TrackCountRole = AbstractDatabaseModel::UserRole, // "trackCount"
        UniqueIdRole, // "uniqueId": 64-bit, -1 where the item is no list
        TypeRole, // "typeRole": a SubType
        DatabaseIdRole, // "databaseIdRole"
        IsFolderRole, // "isFolder"
        OrderRole, // "order": -1 for roots
        LastAdditionalRole
    };
    Q_ENUM(AdditionalListsModelRoles)

    enum SubType { Playlist = 0, Historylist = 1, Preparelist = 2, Crate = 3 };
    Q_ENUM(SubType)

    enum class Source { Internal = 0, ITunes = 1, Serato = 2, Traktor = 3, RekordBox = 4 };
    Q_ENUM(Source)

    // How the tree shows a list type: playlist 0, history list 1, prepare
    // list 2, crate 3; any other type is shown as a crate.
    static constexpr int convertToSubType(librarian::EListType type)
    {
        switch (type) {
        case librarian::Playlist:
            return Playlist;
        case librarian::HistoryList:
            return Historylist;
        case librarian::PrepareList:
            return Preparelist;
        default:
            return Crate;
        }
    }
    // The other way; 0 for a value that is no sub-type.
    static constexpr librarian::EListType convertToSubType(SubType type)
    {
        switch (type) {
        case Playlist:
            return librarian::Playlist;
        case Historylist:
            return librarian::HistoryList;
        case Preparelist:
            return librarian::PrepareList;
        case Crate:
            return librarian::Crate;
        }
        return static_cast<librarian::EListType>(0);
    }

    // The title of the model's structure reads.
    static QString jobTitle(librarian::EListType listType, int viewType);

    // The database kind comes from the view type (LibrarianController::EViewType).
    // Without structure jobs the model reads nothing.
    static ulvo::refptr<ListsModel> create(librarian::EListType listType, bool showMergedLists,
        const QString& displayName, const std::shared_ptr<librarian::Librarian>& librarian,
        const ulvo::refptr<LibrarianController>& librarianController, const ulvo::weakptr<JobController>& jobController,
        int viewType, std::shared_ptr<ListStructureJobs> structureJobs, QObject* parent = nullptr);
    // Asks a running read to abort.
    ~ListsModel() override;

    librarian::EListType getListType() const { return m_listType; }
    librarian::EDatabaseType getDatabaseType() const { return m_databaseType; }
    int viewType() const { return m_viewType; }
    bool showsMergedLists() const { return m_showMergedLists; }
    // Whether a structure read is queued or running.
    bool isReading() const { return !m_currentJob.isNull(); }

    // Whether rowCount(parent) is above 0, the top level included (item
    // views and QAbstractItemModelTester rely on both agreeing).
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    // The base's answer for the roles of the role table; nothing for other
    // roles (those of item views: size hints, fonts, ...).
    QVariant data(const QModelIndex& index, int role) const override;

    // Lookups; exact comparisons of the values' texts, pre-order (one item:
    // the base's indexByData).
    virtual QModelIndexList indexesByData(const QVariant& value, int role) const;
    virtual QModelIndex indexForDevice(const QString& devicePath) const;
    using AbstractDatabaseModel::indexByDataRecursive;
    virtual void indexesByDataRecursive(
        const QModelIndex& index, const QString& text, int role, QModelIndexList& found) const;
    // A model list path: a top-level id, then titles. Invalid for an empty
    // path, for [id, ""] and wherever an element names no item.
    Q_INVOKABLE QModelIndex getIndexByListPath(const QStringList& path) const;
    Q_INVOKABLE QModelIndex getIndexForListPathInSubTree(const QStringList& subPath, const QString& rootId) const;
    Q_INVOKABLE QModelIndex getIndexForListPathInMergedSubTree(const QStringList& subPath) const;

    // Items of eight values (no ordering) at the start or the end of `parent`.
    virtual void prependList(const QModelIndex& parent, const QString& title, const QString& devicePath, int trackCount,
        qint64 uniqueId, int type, int databaseId, bool isFolder);
    virtual void appendList(const QModelIndex& parent, const QString& title, const QString& devicePath, int trackCount,
        qint64 uniqueId, int type, int databaseId, bool isFolder);
    // A "History" folder as the first child of each top-level item, paired
    // by row with `other`'s top-level items, holding copies of their lists
    // (one level); rows this model lacks go to the top level.
    void appendAsFirstChild(const ListsModel& other);

    // Ordering predicate of two value rows: false unless both hold all nine
    // values; playlists by ordering ascending, history lists descending,
    // crates by display text.
    bool compare(const ModelItem::Values& a, const ModelItem::Values& b) const override;

    // Refreshes one role of every item of that list from the library: 0 the
    // title, 3 the track count, 8 the ordering; any other role warns and
    // changes nothing. Any thread.
    Q_INVOKABLE void dataChanged(qint64 uniqueId, int changedRole);
    // The same for the item and its subtree, by each item's unique id.
    void dataChanged(ModelItem* item, int changedRole);
    void dataChanged(int changedRole);
    using QAbstractItemModel::dataChanged;

public slots:
    // Applies a finished tree.
    void onModelStructureUpdated(AbstractDatabaseModelCallbackData data = AbstractDatabaseModelCallbackData()) override;
    // The ordering of the item's last child; -1 for an invalid index or no child.
    int getOrderingOfLastChild(const QModelIndex& index) const;

protected slots:
    void internalUpdateModelStructure(
        AbstractDatabaseModelCallbackData data = AbstractDatabaseModelCallbackData()) override;

protected:
    ListsModel(librarian::EListType listType, librarian::EDatabaseType databaseType, bool showMergedLists,
        const QString& displayName, const std::shared_ptr<librarian::Librarian>& librarian,
        const ulvo::refptr<LibrarianController>& librarianController, const ulvo::weakptr<JobController>& jobController,
        int viewType, std::shared_ptr<ListStructureJobs> structureJobs, QObject* parent);

    void initialize() override;
    void addAdditionalRoles() override;

private:
    // On the model's thread: the end of a read (its status and, on success,
    // what it read).
    void onJobFinished(
        const JobEndBeacon* beacon, int status, const std::optional<AbstractDatabaseModelCallbackData>& read);
    void applyDataChanged(qint64 uniqueId, int changedRole);
    void refreshSubtree(ModelItem* item, const QModelIndex& index, int changedRole);
    QModelIndex indexOfItem(ModelItem* item) const;
    void insertList(const QModelIndex& parent, int row, const QString& title, const QString& devicePath, int trackCount,
        qint64 uniqueId, int type, int databaseId, bool isFolder);

    const bool m_showMergedLists;
    const QString m_displayName;
    const librarian::EListType m_listType;
    const std::weak_ptr<librarian::Librarian> m_librarian;
    const ulvo::weakptr<LibrarianController> m_librarianController;
    const ulvo::weakptr<JobController> m_jobController;
    QSharedPointer<JobEndBeacon> m_currentJob;
    const int m_viewType;
    const librarian::EDatabaseType m_databaseType;
    const std::shared_ptr<ListStructureJobs> m_structureJobs;
};
