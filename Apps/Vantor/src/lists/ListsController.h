#pragma once
// The controller of one list tree (playlists, crates, history lists, a
// foreign library's lists) in the library browser: a state node under the
// librarian node, shared by reference count. It owns the tree's model,
// publishes the tree's interface state under its node, follows the drive
// chosen in the devices view, answers the interface's questions about items
// and keeps the tree's column sorting in the settings store between runs
// ("ColumnSorting" followed by the node name). Library changes made by jobs
// reach it through its list change observer.
//
// The controller and its model belong to the main thread; reReadStructure
// may be called from any thread and hops there.

#include "library/libraryaccess/listsmodel.h"
#include "library/librarycontrol/librarianchildren.h"
#include "library/librarycontrol/librariancollectionmodel.h"
#include "library/models/abstractdatabasemodelcallbackdata.h"

#include "state/statemap.h"
#include "state/statenode.h"

#include <QModelIndex>
#include <QObject>
#include <QUrl>
#include <QPersistentModelIndex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QSharedPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

namespace ThreadWeaver
{
class JobInterface;
typedef QSharedPointer<JobInterface> JobPointer;
} // namespace ThreadWeaver

namespace librarian
{
class Database;
class Librarian;
class List;
class TrackCollection;
} // namespace librarian
class JobController;
class ListInformation;
class LibrarianCollectionController;
struct CollectionJobSettings;
class LibrarianController;
class ListsControllerListChangeObserver;
class ulvoMimeData;

class ListsController : public QObject, public StateNode
{
    Q_OBJECT
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(int viewType READ viewType CONSTANT)
    Q_PROPERTY(ListsModel* listModel READ listModel NOTIFY listModelChanged)
    Q_PROPERTY(QModelIndex rootModelIndex READ getRootModelIndex NOTIFY rootModelIndexChanged)
    Q_PROPERTY(QString selectedPath READ selectedPath NOTIFY selectedPathChanged)
    Q_PROPERTY(QString selectedTitle READ selectedTitle NOTIFY selectedPathChanged)
    Q_PROPERTY(bool isEmpty READ getIsEmpty NOTIFY isEmptyChanged)

public:
    static constexpr const char* kColumnSortingSettingsBaseKey = "ColumnSorting";
    // U+FFFF: joins the parts of a model list path into one text.
    static const QString kListPathSeparator;
    static constexpr const char* kUriFileIndicator = "file://";
    static constexpr const char* kInitialListTitleFolder = "Folder";
    static constexpr const char* kInitialListTitlePlaylist = "Playlist";
    static constexpr const char* kInitialListTitleHistorylist = "History list";
    static constexpr const char* kInitialListTitlePreparelist = "Prepare list";
    static constexpr const char* kInitialListTitleCrate = "Crate";
    // The drive chosen in the devices view (a path; observed).
    static constexpr const char* kCurrentDevicePath = "/Client/Librarian/DevicesController/CurrentDevice";

    ListsController(StateNode* parentNode, StateMap* map, std::shared_ptr<librarian::Librarian> librarian,
        const LibrarianChildren::Lists& lists, LibrarianController* librarianController,
        LibrarianCollectionController* collectionController, const ulvo::weakptr<JobController>& jobController,
        QObject* parent = nullptr);
    // Stores the column sorting.
    ~ListsController() override;

    QString displayName() const { return m_displayName; }
    int databaseType() const { return m_databaseType; }
    int viewType() const { return m_viewType; }
    int listType() const { return m_listType; }
    // How often the structure was asked to be read again.
    int structureReads() const { return m_structureReads; }

    ListsModel* listModel() const { return m_listsModel.get(); }
    ulvo::refptr<ListsModel> listsModelPtr() const { return m_listsModel; }
    QModelIndex getRootModelIndex() const { return m_rootModelIndex; }
    QModelIndex lastSelectedIndex() const { return m_lastSelectedIndex; }
    // Remembers the item and publishes its display path and title.
    void setLastSelectedIndex(const QModelIndex& index);
    QString selectedPath() const { return m_selectedPath; }
    QString selectedTitle() const { return m_selectedTitle; }
    // A display path: the titles joined with "/", the last one as title;
    // selectedPathChanged only when the joined text changed.
    void setSelectedTitleAndPath(const QStringList& displayPath);
    bool selectedListIsPlaylist() const { return m_selectedListIsPlaylist; }

    // Selection of an item (ListsControllerSelection.cpp). The track list
    // empties, the filters reset (when asked) and the source view is set;
    // then, unless only the index is to follow, the list is shown: a crate
    // by its path, every other list by its unique id.
    Q_INVOKABLE void select(const QVariant& index, int sourceViewIndex, bool resetFilters, bool updateIndexOnly);
    Q_INVOKABLE void select(const QVariant& index, int sourceViewIndex);
    Q_INVOKABLE void select(const QVariant& index);
    // Shows the tree's root: for crates the whole library (at start, and
    // when a drive is let go); tells the interface with rootSelected.
    Q_INVOKABLE void selectRoot();
    Q_INVOKABLE void reselectCurrentSelection();
    void selectByUniqueId(const QModelIndex& index, int sourceViewIndex);
    // Shows the list with that id (the collection on screen when it is that
    // list's); -1 shows an empty track list.
    void setSelectedList(qlonglong uniqueListId, int sourceViewIndex);
    void selectByListPath(const QModelIndex& index);
    // A crate by its model list path and drive. Any thread.
    void selectListByListPath(const QStringList& modelListPath, const QString& devicePath);
    bool getIsEmpty() const { return m_isEmpty; }
    void setIsEmpty(bool empty);
    QString currentDevicePath() const { return m_currentDevicePath; }
    // The tree's column sorting for its collections, in the library's terms.
    const LibrarianCollectionModel::LibrarianSorting& columnSorting() const { return m_columnSorting; }
    void setColumnSorting(const LibrarianCollectionModel::ColumnSorting& sorting);
    ulvo::refptr<Property> currentIndexProperty() const { return m_currentIndex; }

    // Reads the tree's structure from the libraries again; then the model
    // selects (and renames) what the data names. Any thread.
    Q_INVOKABLE void reReadStructure(AbstractDatabaseModelCallbackData data = AbstractDatabaseModelCallbackData());
    // The list chosen in the tree (librarian::Librarian::kInvalidListId: none).
    Q_INVOKABLE qlonglong getSelectedListId() const { return m_selectedListId; }
    void setSelectedListId(qlonglong listId) { m_selectedListId = listId; }
    // Adds the files (and the audio files of folders) to the library and to
    // the list chosen in the tree, a playlist at `insertIndex` (outside its
    // rows: at the end); with no list chosen it warns "No list currently
    // selected". True when an import was queued.
    // Files added to the chosen list: a crate tree's last chosen crate (as a
    // drop there), else the chosen playlist at `insertIndex`; "No list
    // currently selected" when there is none. False when nothing started.
    Q_INVOKABLE bool addTracksFromUrlListToCurrentlySelectedList(const QList<QUrl>& urls, int insertIndex);
    // Files added to a playlist of the computer's libraries at `position`;
    // a drive's playlist would need them packed onto the drive.
    bool addTracksFromUrlListToPlaylistWithUniqueListId(const QList<QUrl>& urls, qlonglong uniqueListId, int position);

    // --- creating, renaming, moving, removing, exporting, renumbering lists
    // (ListsControllerEditing.cpp). Each change runs as a job; the tree is
    // read again afterwards, selecting the list changed.

    // The add-list and add-folder buttons: a new "Playlist" ("Crate",
    // "History list", "Folder"; numbered when taken) under the index, then
    // selected and put into rename mode. "ListCreationInProgress" is on
    // until the job ended.
    Q_INVOKABLE void createList(const QVariant& index, bool isFolder);
    // A list by name beside the last selected one ("CurrentIndex" 0 or more)
    // or inside it; a blank name gives "(No Name)".
    Q_INVOKABLE void createListInCurrentPath(const QVariant& name, bool isFolder);
    Q_INVOKABLE bool isRenamingValid(const QVariant& index, const QString& title) const;
    // A refused title makes the view show the old one again.
    Q_INVOKABLE void renameList(const QVariant& index, const QString& title);
    Q_INVOKABLE void onRenameListByListPathFinished(const ListInformation& listInformation);
    Q_INVOKABLE bool isMovementOfListValid(const QString& source, const QString& destination) const;
    Q_INVOKABLE bool hasChildWithName(const QString& destinationCratePath, const QString& name) const;
    Q_INVOKABLE static bool areOnSameLevel(const QString& left, const QString& right);
    // A list dropped before, into or after another of the same tree (a
    // different root: a drive, which packs it there).
    Q_INVOKABLE void moveList(const QString& sourceListPath, const QString& destinationListPath, int option);
    Q_INVOKABLE void packList(const QString& listPathOfSource, const QModelIndex& indexOfDestination);
    Q_INVOKABLE void removeList(const QVariant& index);
    // Writes the list's tracks to the file (CSV, M3U, M3U8 or JSON by its ending).
    Q_INVOKABLE void exportList(const QString& fileName, const QVariant& index);
    // Numbers the shown playlist's entries in the order the track list shows them.
    Q_INVOKABLE void renumberByOrder();
    Q_INVOKABLE bool hasActiveRenumberingsFor(qlonglong uniqueListId) const;

    static std::vector<std::string> transformToLibrarianListPath(const QStringList& modelListPath);
    std::string getInitialListTitle(bool isFolder) const;
    // The ordering a moved list gets from its own ordering s and the
    // target's d (`lastChildOfTarget`: the ordering of the target's last
    // child, when it has children); none for an unknown option.
    static std::optional<int> orderingForMove(int option, int s, int d, std::optional<int> lastChildOfTarget);

    // Tracks dragged from the track list, files or a folder dropped onto a
    // list (ListsControllerDrops.cpp). A folder dropped on a playlist folder
    // becomes a playlist of its name. Onto a list of a removable drive,
    // files from elsewhere are for the packing controller, which cannot copy
    // them yet: that is logged, not done.
    Q_INVOKABLE void addTracksFromMimeData(const QVariant& index, ulvoMimeData* mimeData);
    // A list dragged from another library's tree is imported with its
    // tracks under the index (`option`: an InsertListOptions::Option): a
    // Serato list found by its path, any other by its id. One import per
    // drop; a crate takes the order the track list shows.
    Q_INVOKABLE void createListFromMimeData(const QVariant& index, ulvoMimeData* mimeData, int option);
    Q_INVOKABLE void createListFromList(const QVariant& index, qlonglong uniquePlaylistId, int option);
    Q_INVOKABLE void createListFromListPath(const QVariant& index, const QVariant& listPath,
        librarian::EListType sourceListType, librarian::EDatabaseType sourceDatabaseType, int option);
    void createListFromList(const QVariant& index, const std::shared_ptr<librarian::List>& sourceList, int option);
    // Tracks (by universal id) into the list of the path in the library of
    // the device: a drive's list has them packed onto the drive first; a
    // drive's tracks for the computer's crate go into the crate of that
    // path on their own drive. The track list calls it for the drive's or
    // computer's list it shows.
    Q_INVOKABLE void addTracksByUniversalIdsToListOfDevice(
        const QVector<int64_t>& ids, const QString& devicePath, const QStringList& listPath);
    void addTracksByUniversalIdsToListOfDevice(
        const QVector<int64_t>& ids, const QString& devicePath, const std::vector<std::string>& path);
    // Files into the list of the path on the device (a playlist at
    // `position`): a drive's list has them packed onto the drive. False
    // when the tree holds no such list or nothing was started.
    Q_INVOKABLE bool addTracksFromUrlListToListOfDevice(
        const QList<QUrl>& urls, const QString& devicePath, const QStringList& listPath, int position);
    // The same by universal id into the list of a tree's item.
    void addTracksByUniversalIdsToIndex(const QModelIndex& target, const QVector<int64_t>& ids);
    // What the drop would import into the target (the files, or the tracks
    // of the library list `path`): false when nothing was started.
    bool addTracksFromUrlListToModelIndex(
        const QModelIndex& target, const QList<QUrl>& urls, const std::vector<std::string>& path);

    Q_INVOKABLE QModelIndex getModelIndexOfFirstRootChild() const;
    Q_INVOKABLE int getDatabaseType() const { return m_databaseType; }
    Q_INVOKABLE int getListType() const { return m_listType; }
    Q_INVOKABLE int getListSubType() const;

    // The librarian list path of the index (its ids without the top level).
    std::vector<std::string> getListPathVector(const QModelIndex& index) const;
    // The list's unique id at the model list path (-1: none); `index`
    // becomes the path's index.
    qint64 getListId(const QStringList& modelListPath, QModelIndex& index) const;
    std::shared_ptr<librarian::List> findListByModelPath(const QStringList& modelListPath, QModelIndex& index) const;
    static QString toMessageText(librarian::EListType listType);
    // Whether a collection the track list shows came from this tree.
    bool shouldHandleTrackCollection(const librarian::TrackCollection& collection) const;
    // Shows the history tree's lists in this tree ("History" folders).
    void appendHistorylistsToModel();
    bool containsRootOfMergedViewListPathName(const QString& name) const;

    void onCurrentDeviceChanged();
    void stateChanged(Property* property) override;

public slots:
    void onGetTrackCollectionForCratePathFinished(bool success);
    bool isIndexDeviceRootList(const QVariant& index) const;
    bool isEjectable(const QVariant& index) const;
    bool isEjectable(const QModelIndex& modelIndex) const;
    bool isEjectableAsString(const QString& listPath) const;
    bool isEjectableByUniqueListId(qlonglong uniqueListId) const;
    bool isIndexBelongingToAPlaylist(const QVariant& index) const;
    bool isFolder(const QString& listPath) const;
    bool isHandlingCrates() const { return m_listType == librarian::Crate; }
    bool containsList(qlonglong uniqueListId) const;
    bool containsListWithTitle(const QVariant& index, const QString& listTitle, bool isFolder) const;
    bool containsListWithTitle(const QVariant& index, const QString& listTitle) const;
    bool containsListWithTitleOppositFolderType(const QVariant& index, qlonglong uniqueListId) const;
    bool containsListWithTitleOfListWithUniqueId(const QVariant& index, qlonglong uniqueListId) const;
    QString getSourceDevice(const QVariant& indexAsVariant) const;
    QString getListPath(const QModelIndex& modelIndex) const;
    QStringList getListPathStringList(const QModelIndex& modelIndex) const;
    QString prependMergedViewRoot(const QString& path) const;
    QString who() const;

signals:
    void listModelChanged();
    void rootModelIndexChanged();
    void selectedPathChanged();
    void isEmptyChanged(bool isEmpty);
    // After every structure update of the model.
    void modelStructureUpdated();
    // The root was shown (selectRoot), also on the library's own account:
    // the interface names and marks it.
    void rootSelected();

private slots:
    void onUpdateModelFromLibrarianFinished();
    void internalSelectListByListPath(const QStringList& modelListPath, const QString& devicePath);

private:
    using JobDoneHandler = std::function<void(const ThreadWeaver::JobPointer&)>;
    void startCreateListJob(const std::shared_ptr<librarian::Database>& database, std::vector<std::string>& path,
        bool isFolder, JobDoneHandler handler);
    void startMoveListJob(qint64 sourceId, qint64 destinationId, int option, int ordering);
    void startRemoveListJob(const QStringList& path, const QString& devicePath);
    // The path of the computer's own library's device (empty without one).
    QString ownDevicePath() const;
    // The device of the library an item's list is in: the computer's for
    // the computer's tree, else the drive the item is shown under.
    QString libraryDevicePathOf(const QModelIndex& item) const;
    // Packs the tracks into the list of the path on the drive (found, or
    // with `findOrMakeList` made when missing) and reads the tree again.
    void packOntoDrive(const ulvo::refptr<LibrarianController>& controller, const QVector<int64_t>& ids,
        const QString& devicePath, const std::vector<std::string>& path, bool findOrMakeList);
    // The ids whose files lie on a drive, by that drive's path; the others
    // are appended to `others`, in order.
    std::map<QString, QVector<int64_t>> tracksByOwnDrive(
        const QVector<int64_t>& ids, const LibrarianController& controller, QVector<int64_t>& others) const;
    // A rename in the computer's tree has ended (its source: the tree's root).
    void onOwnListRenamed(const ListInformation& listInformation);
    void onRenumberTrackOrderFinished(const ThreadWeaver::JobPointer& job, bool reload);
    void setListCreationInProgress(bool on);
    // The index a variant from the interface holds; invalid for anything else.
    QModelIndex toIndex(const QVariant& value) const;
    bool hasChildWithTitle(const QModelIndex& parent, const QString& title, const bool* isFolder) const;
    void restoreSortingOfCollectionController();
    void storeSortingOfCollectionController() const;
    // Starts the job that shows a list; the filter boxes wait for its result.
    void startCollectionJob(LibrarianCollectionController& collection, const CollectionJobSettings& settings);

    std::shared_ptr<librarian::Librarian> m_librarian;
    ulvo::weakptr<LibrarianController> m_librarianController;
    ulvo::weakptr<LibrarianCollectionController> m_collectionController;
    LibrarianCollectionModel::LibrarianSorting m_columnSorting;
    ulvo::refptr<ListsModel> m_listsModel;
    std::mutex m_listCreationMutex;
    ulvo::refptr<Property> m_listCreationInProgress;
    ulvo::refptr<Property> m_currentIndex;
    ulvo::refptr<Property> m_openOrCloseCurrentIndex;
    ulvo::refptr<Property> m_currentItemIndex;
    ulvo::refptr<Property> m_currentContentOffset;
    ulvo::refptr<Property> m_currentDeviceProperty;
    QString m_columnSortingSettingsKey;
    QString m_currentDevicePath;
    qlonglong m_selectedListId = -1;
    bool m_selectedListIsPlaylist = false;
    QString m_selectedPath;
    QString m_selectedTitle;
    QPersistentModelIndex m_lastSelectedIndex;
    QModelIndex m_rootModelIndex;
    ulvo::weakptr<JobController> m_jobController;
    int m_databaseType;
    int m_listType;
    std::shared_ptr<ListsControllerListChangeObserver> m_listChangeObserver;
    QSet<qint64> m_activeRenumberings;
    bool m_isEmpty = true;

    QString m_displayName;
    int m_viewType;
    int m_structureReads = 0;
};
