#include "devices/FolderModel.h"

#include "ulvo/pathutils.h"

#include <QElapsedTimer>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>

const QStringList FolderModel::kExcludedFileNames
    = { QStringLiteral("System Volume Information"), QStringLiteral("FOUND.000"), QStringLiteral("$RECYCLE.BIN") };

FolderModel::FolderModel(QObject* parent)
    : QAbstractItemModel(parent)
{
    connect(&m_gatherWatcher, &QFutureWatcher<GatherResult>::finished, this, &FolderModel::onGatherFinished);
}

FolderModel::~FolderModel()
{
    // A batch still running works on its own copies; its result is dropped.
    m_gatherWatcher.disconnect(this);
    m_gatherFuture.cancel();
}

QModelIndex FolderModel::index(int row, int column, const QModelIndex&) const
{
    return createIndex(row, column);
}

QModelIndex FolderModel::parent(const QModelIndex&) const
{
    return {};
}

int FolderModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_folders.size();
}

int FolderModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant FolderModel::data(const QModelIndex& index, int role) const
{
    if (index.row() < 0 || index.row() >= m_folders.size())
        return {};
    const QFileInfo& folder = m_folders.at(index.row());
    if (role == static_cast<int>(Roles::FullPath))
        return folder.absoluteFilePath();
    if (role == Qt::DisplayRole)
        return ulvoUtils::path::transformMacSpecificCharactersFromUnicode(folder.fileName());
    return {};
}

QHash<int, QByteArray> FolderModel::roleNames() const
{
    static const QHash<int, QByteArray> names
        = { { Qt::DisplayRole, "display" }, { static_cast<int>(Roles::FullPath), "fullPath" } };
    return names;
}

bool FolderModel::canFetchMore(const QModelIndex&) const
{
    if (m_rootPath.isEmpty())
        return false;
    if (batchRunning() || m_directoryIterator || !m_listingComplete)
        return true;
    return m_refreshing;
}

void FolderModel::fetchMore(const QModelIndex&)
{
    if (!canFetchMore(QModelIndex()))
        return;
    setIsFetching(true);
    if (batchRunning())
        return;
    m_gatherFuture = QtConcurrent::run(QThreadPool::globalInstance(),
        [iterator = m_directoryIterator, root = m_rootPath,
            known = pathsOf(m_refreshing ? m_refreshFolders : m_folders), generation = m_generation] {
            GatherResult result = gatherMore(iterator, root, known, iterator ? 0 : kFirstBatchFolders);
            result.generation = generation;
            return result;
        });
    m_gatherWatcher.setFuture(m_gatherFuture);
}

bool FolderModel::isExcluded(const QFileInfo& info)
{
    return kExcludedFileNames.contains(info.fileName(), Qt::CaseSensitive);
}

FolderModel::GatherResult FolderModel::gatherMore(
    std::shared_ptr<QDirIterator> iterator, const QString& rootPath, const QSet<QString>& knownFolders)
{
    return gatherMore(std::move(iterator), rootPath, knownFolders, 0);
}

FolderModel::GatherResult FolderModel::gatherMore(
    std::shared_ptr<QDirIterator> iterator, const QString& rootPath, const QSet<QString>& knownFolders, int folderLimit)
{
    GatherResult result;
    result.iterator
        = iterator ? std::move(iterator) : std::make_shared<QDirIterator>(rootPath, QDir::Dirs | QDir::NoDotAndDotDot);
    QElapsedTimer clock;
    clock.start();
    while (result.iterator->hasNext()) {
        if (clock.elapsed() > kBatchMilliseconds || (folderLimit > 0 && result.folders.size() >= folderLimit))
            return result;
        result.iterator->next();
        // The rows show names and paths only: what the iterator read is
        // enough, no further look at the folder is needed.
        const QFileInfo info = result.iterator->fileInfo();
        if (isExcluded(info) || knownFolders.contains(info.absoluteFilePath()))
            continue;
        result.folders.append(info);
    }
    result.iterator.reset();
    return result;
}

void FolderModel::setRootPath(const QString& rootPath)
{
    if (rootPath == m_rootPath)
        return;
    beginResetModel();
    // The batch under way belongs to the old root: its result is dropped
    // by its generation, so there is nothing to wait for.
    ++m_generation;
    m_rootPath = rootPath;
    m_folders.clear();
    m_directoryIterator.reset();
    m_listingComplete = false;
    m_refreshing = false;
    m_refreshFolders.clear();
    setIsEmpty(true);
    endResetModel();
    emit rootPathChanged(m_rootPath);
    if (m_rootPath.isEmpty()) {
        m_listingComplete = true;
        setIsFetching(false);
        return;
    }
    fetchMore(QModelIndex());
}

void FolderModel::setIsFetching(bool isFetching)
{
    if (m_isFetching == isFetching)
        return;
    m_isFetching = isFetching;
    emit isFetchingChanged(m_isFetching);
}

void FolderModel::setIsEmpty(bool isEmpty)
{
    if (m_isEmpty == isEmpty)
        return;
    m_isEmpty = isEmpty;
    emit isEmptyChanged(m_isEmpty);
}

void FolderModel::refresh()
{
    if (m_rootPath.isEmpty())
        return;
    // A listing under way starts again, so the refresh sees the whole root.
    if (!m_listingComplete || m_directoryIterator || batchRunning()) {
        ++m_generation;
        m_directoryIterator.reset();
    }
    m_refreshing = true;
    m_refreshFolders.clear();
    fetchMore(QModelIndex());
}

void FolderModel::onGatherFinished()
{
    const QFuture<GatherResult> finished = m_gatherWatcher.future();
    if (finished.resultCount() == 0 || finished.result().generation != m_generation) {
        // An old root's batch: the new root's listing starts now.
        fetchMore(QModelIndex());
        return;
    }
    GatherResult result = finished.result();
    if (!result.folders.isEmpty()) {
        if (m_refreshing) {
            m_refreshFolders.append(result.folders);
        } else {
            beginInsertRows(QModelIndex(), m_folders.size(), m_folders.size() + result.folders.size() - 1);
            m_folders.append(result.folders);
            endInsertRows();
        }
    }
    m_directoryIterator = result.iterator;
    if (m_directoryIterator) {
        fetchMore(QModelIndex());
    } else {
        if (m_refreshing) {
            updateDirectoryList();
            m_refreshing = false;
        }
        setIsFetching(false);
        m_listingComplete = true;
    }
    setIsEmpty(m_folders.isEmpty());
}

void FolderModel::updateDirectoryList()
{
    // Rows that vanished go, new folders are appended; no reset.
    const QSet<QString> found = pathsOf(m_refreshFolders);
    for (int row = m_folders.size() - 1; row >= 0; --row) {
        if (found.contains(m_folders.at(row).absoluteFilePath()))
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        m_folders.removeAt(row);
        endRemoveRows();
    }
    const QSet<QString> kept = pathsOf(m_folders);
    QList<QFileInfo> added;
    for (const QFileInfo& info : qAsConst(m_refreshFolders))
        if (!kept.contains(info.absoluteFilePath()))
            added.append(info);
    if (!added.isEmpty()) {
        beginInsertRows(QModelIndex(), m_folders.size(), m_folders.size() + added.size() - 1);
        m_folders.append(added);
        endInsertRows();
    }
    m_refreshFolders.clear();
}

QSet<QString> FolderModel::pathsOf(const QList<QFileInfo>& folders)
{
    QSet<QString> paths;
    paths.reserve(folders.size());
    for (const QFileInfo& info : folders)
        paths.insert(info.absoluteFilePath());
    return paths;
}
