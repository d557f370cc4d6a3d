#pragma once
// A lazy tree of folders for the file browser's favourites, drives and
// network trees. The top level is the sub-folders of one root folder, or of
// several (the drives under every device root). A folder's sub-folders are
// listed when a view fetches them, on Qt's global pool, so a slow drive or a
// peer on the network never blocks the interface; a folder listed again
// merges the difference into its rows without a reset. Folders only: no
// files, no hidden folders, no "." or "..".
//
// Watching: the model announces each folder it has listed (addWatchPath)
// and each it lets go of (removeWatchPath), and re-lists a folder when told
// that it changed (externalDirectoryChanged). A local tree watches those
// folders itself; the network tree leaves that to its owner, which watches
// them through the file service. `release` lets go of everything below an
// index, so that nothing holds a drive that is to be unmounted.

#include <QAbstractItemModel>
#include <QFileSystemWatcher>
#include <QHash>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class FolderTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // The roles of Qt's file system model, whose numbers the views know.
    enum Roles {
        FileIconRole = Qt::DecorationRole,
        FilePathRole = Qt::UserRole + 1,
        FileNameRole = Qt::UserRole + 2,
        FilePermissions = Qt::UserRole + 3,
    };

    struct Entry {
        QString path;
        QString name;
    };

    // Lists the sub-folders of folders; runs on a pool thread.
    using Lister = std::function<QVector<Entry>(const QStringList& folders)>;

    explicit FolderTreeModel(bool watchesItself, QObject* parent = nullptr);
    // Folders are listed by `lister` (listFolders unless given).
    void setLister(Lister lister);
    ~FolderTreeModel() override;

    // The top level becomes the sub-folders of `path`; the root itself is
    // the invalid index, which is returned. The same path again keeps the
    // tree.
    QModelIndex setRootPath(const QString& path);
    // The top level becomes the sub-folders of every one of `folders`.
    void setRootPaths(const QStringList& folders);
    QString rootPath() const;
    QStringList rootPaths() const { return m_sources; }

    // The index of a folder once the folders above it are listed; invalid
    // until then (asking starts the listing of the nearest one known).
    QModelIndex index(const QString& path) const;
    // The index of a folder the tree holds now; invalid otherwise (nothing
    // is listed for it).
    QModelIndex knownIndex(const QString& path) const;
    QString filePath(const QModelIndex& index) const;
    QString fileName(const QModelIndex& index) const;
    // Whether the folder's sub-folders have been listed.
    bool isListed(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The sub-folders of local `folders` (the tree sorts them by name).
    static QVector<Entry> listFolders(const QStringList& folders);

signals:
    void addWatchPath(const QString& path);
    void removeWatchPath(const QString& path);
    // A folder's listing has been merged into the tree.
    void directoryLoaded(const QString& path);

public slots:
    void externalDirectoryChanged(const QString& path);
    void release(const QModelIndex& index);

private:
    struct Node;

    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(const Node* node) const;
    void list(Node* node);
    void onListed(const QString& key, quint64 generation, const QVector<Entry>& entries);
    void merge(Node* node, const QVector<Entry>& entries);
    void insertChild(Node* node, int row, const Entry& entry);
    void removeChild(Node* node, int row);
    // Forgets a node's subtree (its watches and table entries).
    void forget(Node* node);
    void renumber(Node* node, int from);
    void watch(Node* node);
    QStringList watchedPathsOf(const Node* node) const;
    void resetTo(const QString& rootPath, const QStringList& sources);

    const bool m_watchesItself;
    Lister m_lister;
    std::unique_ptr<Node> m_root;
    QStringList m_sources;
    // Every node by its path; the root by its own (empty with several).
    mutable QHash<QString, Node*> m_nodes;
    QFileSystemWatcher m_watcher;
};
