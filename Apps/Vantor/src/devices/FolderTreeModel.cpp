#include "devices/FolderTreeModel.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>

struct FolderTreeModel::Node {
    enum class State { Unlisted, Listing, Listed };

    QString path;
    QString name;
    Node* parent = nullptr;
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;
    State state = State::Unlisted;
    // A listing carries the generation it was asked under; a released or
    // re-asked folder drops the older answers.
    quint64 generation = 0;
    bool relistWhenDone = false;
    bool watched = false;
};

namespace
{

bool byName(const FolderTreeModel::Entry& a, const FolderTreeModel::Entry& b)
{
    const int folded = QString::compare(a.name, b.name, Qt::CaseInsensitive);
    if (folded != 0)
        return folded < 0;
    const int exact = QString::compare(a.name, b.name, Qt::CaseSensitive);
    return exact != 0 ? exact < 0 : a.path < b.path;
}

} // namespace

FolderTreeModel::FolderTreeModel(bool watchesItself, QObject* parent)
    : QAbstractItemModel(parent)
    , m_watchesItself(watchesItself)
    , m_lister(&FolderTreeModel::listFolders)
    , m_root(std::make_unique<Node>())
{
    m_nodes.insert(QString(), m_root.get());
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &FolderTreeModel::externalDirectoryChanged);
}

FolderTreeModel::~FolderTreeModel() = default;

void FolderTreeModel::setLister(Lister lister)
{
    m_lister = lister ? std::move(lister) : Lister(&FolderTreeModel::listFolders);
}

QModelIndex FolderTreeModel::setRootPath(const QString& path)
{
    if (m_sources != QStringList { path })
        resetTo(path, { path });
    return QModelIndex();
}

void FolderTreeModel::setRootPaths(const QStringList& folders)
{
    if (m_sources != folders)
        resetTo(folders.size() == 1 ? folders.first() : QString(), folders);
}

QString FolderTreeModel::rootPath() const
{
    return m_root->path;
}

void FolderTreeModel::resetTo(const QString& rootPath, const QStringList& sources)
{
    beginResetModel();
    forget(m_root.get());
    m_nodes.clear();
    m_root = std::make_unique<Node>();
    m_root->path = rootPath;
    m_sources = sources;
    m_nodes.insert(rootPath, m_root.get());
    endResetModel();
}

FolderTreeModel::Node* FolderTreeModel::nodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_root.get();
}

QModelIndex FolderTreeModel::indexOf(const Node* node) const
{
    return !node || node == m_root.get() ? QModelIndex() : createIndex(node->row, 0, const_cast<Node*>(node));
}

QModelIndex FolderTreeModel::index(const QString& path) const
{
    if (Node* node = m_nodes.value(path))
        return indexOf(node);
    // The nearest folder above that the tree holds is listed.
    QString above = path;
    for (int guard = 0; guard < 4096; ++guard) {
        const QString up = QFileInfo(above).path();
        if (up == above)
            break;
        above = up;
        if (Node* node = m_nodes.value(above)) {
            if (node->state == Node::State::Unlisted)
                const_cast<FolderTreeModel*>(this)->list(node);
            break;
        }
    }
    return QModelIndex();
}

QModelIndex FolderTreeModel::knownIndex(const QString& path) const
{
    const Node* node = m_nodes.value(path);
    return node ? indexOf(node) : QModelIndex();
}

QString FolderTreeModel::filePath(const QModelIndex& index) const
{
    return index.isValid() ? nodeOf(index)->path : m_root->path;
}

QString FolderTreeModel::fileName(const QModelIndex& index) const
{
    return index.isValid() ? nodeOf(index)->name : QFileInfo(m_root->path).fileName();
}

bool FolderTreeModel::isListed(const QModelIndex& index) const
{
    return nodeOf(index)->state == Node::State::Listed;
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const Node* node = nodeOf(parent);
    if (row < 0 || column != 0 || row >= static_cast<int>(node->children.size()))
        return QModelIndex();
    return createIndex(row, column, node->children[static_cast<std::size_t>(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const
{
    return child.isValid() ? indexOf(nodeOf(child)->parent) : QModelIndex();
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const
{
    return parent.column() > 0 ? 0 : static_cast<int>(nodeOf(parent)->children.size());
}

int FolderTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool FolderTreeModel::hasChildren(const QModelIndex& parent) const
{
    const Node* node = nodeOf(parent);
    // Not listed yet: it may hold folders.
    return node->state != Node::State::Listed || !node->children.empty();
}

bool FolderTreeModel::canFetchMore(const QModelIndex& parent) const
{
    return nodeOf(parent)->state == Node::State::Unlisted && (parent.isValid() || !m_sources.isEmpty());
}

void FolderTreeModel::fetchMore(const QModelIndex& parent)
{
    if (canFetchMore(parent))
        list(nodeOf(parent));
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const Node* node = nodeOf(index);
    switch (role) {
    case Qt::DisplayRole:
    case FileNameRole:
        return node->name;
    case FilePathRole:
        return node->path;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> FolderTreeModel::roleNames() const
{
    static const QHash<int, QByteArray> names { { Qt::DisplayRole, "display" }, { FileIconRole, "fileIcon" },
        { FilePathRole, "filePath" }, { FileNameRole, "fileName" }, { FilePermissions, "filePermissions" } };
    return names;
}

QVector<FolderTreeModel::Entry> FolderTreeModel::listFolders(const QStringList& folders)
{
    QVector<Entry> entries;
    for (const QString& folder : folders) {
        QDirIterator it(folder, QDir::AllDirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            entries.append({ it.filePath(), it.fileName() });
        }
    }
    return entries;
}

QStringList FolderTreeModel::watchedPathsOf(const Node* node) const
{
    return node == m_root.get() ? m_sources : QStringList { node->path };
}

void FolderTreeModel::list(Node* node)
{
    if (node->state == Node::State::Listing) {
        node->relistWhenDone = true;
        return;
    }
    node->state = Node::State::Listing;
    const quint64 generation = ++node->generation;
    const QString key = node->path;
    auto* watcher = new QFutureWatcher<QVector<Entry>>(this);
    connect(watcher, &QFutureWatcher<QVector<Entry>>::finished, this, [this, watcher, key, generation] {
        const QFuture<QVector<Entry>> future = watcher->future();
        watcher->deleteLater();
        if (future.resultCount() > 0)
            onListed(key, generation, future.result());
    });
    watcher->setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), [lister = m_lister, folders = watchedPathsOf(node)] {
            QVector<Entry> entries = lister(folders);
            std::sort(entries.begin(), entries.end(), byName);
            return entries;
        }));
}

void FolderTreeModel::onListed(const QString& key, quint64 generation, const QVector<Entry>& entries)
{
    Node* node = m_nodes.value(key);
    if (!node || node->generation != generation || node->state != Node::State::Listing)
        return;
    merge(node, entries);
    node->state = Node::State::Listed;
    watch(node);
    emit directoryLoaded(key);
    if (node->relistWhenDone) {
        node->relistWhenDone = false;
        list(node);
    }
}

void FolderTreeModel::merge(Node* node, const QVector<Entry>& entries)
{
    const QModelIndex parent = indexOf(node);
    if (node->children.empty()) {
        if (entries.isEmpty())
            return;
        beginInsertRows(parent, 0, entries.size() - 1);
        for (const Entry& entry : entries) {
            auto child = std::make_unique<Node>();
            child->path = entry.path;
            child->name = entry.name;
            child->parent = node;
            child->row = static_cast<int>(node->children.size());
            m_nodes.insert(child->path, child.get());
            node->children.push_back(std::move(child));
        }
        endInsertRows();
        return;
    }
    QSet<QString> listed;
    listed.reserve(entries.size());
    for (const Entry& entry : entries)
        listed.insert(entry.path);
    for (int row = static_cast<int>(node->children.size()) - 1; row >= 0; --row)
        if (!listed.contains(node->children[static_cast<std::size_t>(row)]->path))
            removeChild(node, row);
    // What is left is in the listing's order: the new folders go in between.
    int row = 0;
    for (const Entry& entry : entries) {
        if (row < static_cast<int>(node->children.size())
            && node->children[static_cast<std::size_t>(row)]->path == entry.path) {
            ++row;
            continue;
        }
        insertChild(node, row, entry);
        ++row;
    }
}

void FolderTreeModel::insertChild(Node* node, int row, const Entry& entry)
{
    beginInsertRows(indexOf(node), row, row);
    auto child = std::make_unique<Node>();
    child->path = entry.path;
    child->name = entry.name;
    child->parent = node;
    m_nodes.insert(child->path, child.get());
    node->children.insert(node->children.begin() + row, std::move(child));
    renumber(node, row);
    endInsertRows();
}

void FolderTreeModel::removeChild(Node* node, int row)
{
    beginRemoveRows(indexOf(node), row, row);
    Node* child = node->children[static_cast<std::size_t>(row)].get();
    forget(child);
    m_nodes.remove(child->path);
    node->children.erase(node->children.begin() + row);
    renumber(node, row);
    endRemoveRows();
}

void FolderTreeModel::renumber(Node* node, int from)
{
    for (std::size_t i = static_cast<std::size_t>(from); i < node->children.size(); ++i)
        node->children[i]->row = static_cast<int>(i);
}

void FolderTreeModel::forget(Node* node)
{
    for (const std::unique_ptr<Node>& child : node->children) {
        forget(child.get());
        m_nodes.remove(child->path);
    }
    if (node->watched) {
        node->watched = false;
        for (const QString& path : watchedPathsOf(node)) {
            if (m_watchesItself)
                m_watcher.removePath(path);
            emit removeWatchPath(path);
        }
    }
}

void FolderTreeModel::watch(Node* node)
{
    if (node->watched)
        return;
    node->watched = true;
    for (const QString& path : watchedPathsOf(node)) {
        if (m_watchesItself && !path.isEmpty())
            m_watcher.addPath(path);
        emit addWatchPath(path);
    }
}

void FolderTreeModel::externalDirectoryChanged(const QString& path)
{
    Node* node = m_nodes.value(path);
    if (!node && m_sources.contains(path))
        node = m_root.get();
    if (node && node->state != Node::State::Unlisted)
        list(node);
}

void FolderTreeModel::release(const QModelIndex& index)
{
    Node* node = nodeOf(index);
    if (!node->children.empty()) {
        beginRemoveRows(index, 0, static_cast<int>(node->children.size()) - 1);
        forget(node);
        node->children.clear();
        endRemoveRows();
    } else {
        forget(node);
    }
    node->state = Node::State::Unlisted;
    node->relistWhenDone = false;
    ++node->generation;
}
