#pragma once
// The controller of the file browser, the "Files" collection of the library
// window: a state node "FileBrowserController" under the librarian node. It
// owns three folder trees for the interface: the favourites (a folder of the
// application folder holding a link to the user's music folder), the drives
// (the mounted drives at the top level) and the network ("/net:/", peers by
// host name). Selecting a folder shows it as a track list: a fresh
// collection of the file-system library, filled by an add job that reads the
// folder's audio files (the previous folder's job is aborted).
//
// Folders are watched so that the interface can follow changes: network
// folders through the file service, and on embedded configurations the
// local folders from the root down to the selected one.

#include "devices/FileSystemModel.h"
#include "devices/FolderTreeModel.h"

#include "network/nfs/ulvonfs.h"
#include "network/nfs/ulvonfsobject.h"

#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/statenode.h"

#include "ulvo/refcounted.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>

#include <map>
#include <memory>

namespace librarian
{
class Librarian;
class TrackCollection;
} // namespace librarian

class JobController;
class JobEndBeacon;
class LibrarianCollectionController;
class LibrarianController;

class FileBrowserController : public QObject, public StateNode
{
    Q_OBJECT
    Q_PROPERTY(QString selectedFolder READ getSelectedFolder WRITE setSelectedFolder NOTIFY selectedFolderChanged)
    Q_PROPERTY(QString selectedPath READ getSelectedPath NOTIFY selectedPathChanged)

public:
    enum Roles {
        FileIconRole = FolderTreeModel::FileIconRole,
        FilePathRole = FolderTreeModel::FilePathRole,
        FileNameRole = FolderTreeModel::FileNameRole,
        FilePermissions = FolderTreeModel::FilePermissions,
    };
    Q_ENUM(Roles)

    static const QString kFileBrowserRootDirectory;
    static const QString kDisplayTextForNetworkRootEntry;
    static constexpr int kSleepTimeBeforeFileInfoExistenceCheckInMilliseconds = 250;

    FileBrowserController(StateNode* parentNode, StateMap* map, std::shared_ptr<librarian::Librarian> librarian,
        LibrarianCollectionController* collectionController, LibrarianController* librarianController,
        const ulvo::weakptr<JobController>& jobController, const ulvo::refptr<ulvoNfs>& fileService,
        QObject* parent = nullptr);
    ~FileBrowserController() override;

    QString getSelectedFolder() const { return m_selectedFolder; }
    QString getSelectedPath() const { return m_selectedPath; }
    void setSelectedFolder(const QString& folder);
    // Selects a folder: shows an empty file-system collection, then, for a
    // folder that exists while the file browser is on show, its tracks.
    void setSelectedFolderWithLocalizedFile(const QString& folder);

    void resetRootPath();
    QModelIndex setRootPath(const QString& path) const;
    void updateWatchedDirectories();
    // How many watched folders to drop going from `previousPath` to `newPath`.
    int dirsToRemove(const QString& newPath, const QString& previousPath) const;
    bool isFileBrowserVisible() const;
    static bool createLink(const QString& target, const QString& linkName);

    // The favourites folder and its link to the music folder.
    static QString favoritesFolder();
    static QString musicLink();
    // The collection of the selected folder (null before a selection).
    std::shared_ptr<librarian::TrackCollection> trackCollection() const { return m_trackCollection; }
    QSharedPointer<JobEndBeacon> addTracksJobBeacon() const { return m_addTracksJobBeacon; }
    QStringList watchedNetworkPaths() const { return m_watchedNetworkPaths; }
    QStringList watchedDirectories() const { return m_directoryWatcher.directories(); }

public slots:
    QAbstractItemModel* model();
    QModelIndex rootModelIndex();
    QAbstractItemModel* favoritesModel();
    QModelIndex favoritesModelRootModelIndex();
    QAbstractItemModel* networkModel();
    QModelIndex networkRootModelIndex();
    QString getDisplayTextForNetworkpath(const QString& networkPath);
    // The drive at `path` is about to be released: on desktop
    // configurations the drives model lets go of it (driveReleased tells
    // the view); embedded configurations keep no drives model.
    void deviceReleaseRequested(const QString& path);
    void addNetworkPathToWatch(const QString& path);
    void removeNetworkPathToWatch(const QString& path);

signals:
    void selectedFolderChanged();
    void networkDirectoryChanged(const QString& path);
    void selectedPathChanged();
    void refreshFolderModel(const QString& path);
    void currentPathInvalidated(const QString& lastValidPath);
    void driveReleased(const QString& path);

private slots:
    void onDirectoryChanged(const QString& path);
    void reScanSelectedFolder();
    void nfsDirectoryChanged();
    void onSelectionFolderChanged() { }

private:
    void createFavoritesModel();
    void createFileSystemModel();
    void createNetworkModel();
    // A folder the trees show: on a drive, among the favourites or a peer's.
    bool isBrowsable(const QString& folder) const;
    void setSelectedPath(const QString& path);
    static QUrl networkUrlOf(const QString& path);

    ulvo::refptr<Property> m_supportedFileTypes;
    ulvo::refptr<Property> m_collections;
    ulvo::refptr<Property> m_currentIndex;
    ulvo::refptr<Property> m_openOrCloseCurrentIndex;
    ulvo::refptr<Property> m_currentItemIndex;
    ulvo::refptr<Property> m_currentContentOffset;
    const std::shared_ptr<librarian::Librarian> m_librarian;
    const ulvo::weakptr<LibrarianCollectionController> m_collectionController;
    const ulvo::weakptr<LibrarianController> m_librarianController;
    const ulvo::weakptr<JobController> m_jobController;
    std::shared_ptr<librarian::TrackCollection> m_trackCollection;
    QString m_selectedFolder;
    QString m_currentFolder;
    QFileSystemWatcher m_directoryWatcher;
    std::shared_ptr<FileSystemModel> m_fileSystemModel;
    std::shared_ptr<FileSystemModel> m_favoritesFolderModel;
    std::shared_ptr<FolderTreeModel> m_networkFolderModel;
    QStringList m_fileSystemRootPaths;
    const ulvo::refptr<ulvoNfs> m_fileService;
    // Each watched remote folder (held) and the network path it was asked for.
    std::map<ulvoNfsDirectory*, std::pair<ulvo::refptr<ulvoNfsDirectory>, QString>> m_watchedNetworkDirectories;
    QStringList m_watchedNetworkPaths;
    QString m_selectedPath;
    QSharedPointer<JobEndBeacon> m_addTracksJobBeacon;
    const bool m_embedded;
};
