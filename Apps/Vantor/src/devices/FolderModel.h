#pragma once
// A flat list of one root folder's sub-folders for the interface's list
// views, which make their own instances and set `rootPath`. The folders are
// listed in background batches of at most about 100 ms on Qt's global pool
// and become rows after each batch; three system folders are left out.
// `refresh` lists the root again and merges the difference into the rows
// without a reset. Network folders ("/net:/...") list like any other, through
// Qt's directory iterator.
//
// A batch carries the generation of the root it lists: a batch of an earlier
// root (which QtConcurrent cannot cancel) is dropped when it arrives.

#include <QAbstractItemModel>
#include <QDirIterator>
#include <QFileInfo>
#include <QFuture>
#include <QFutureWatcher>
#include <QList>
#include <QSet>
#include <QStringList>

#include <memory>

class FolderModel : public QAbstractItemModel
{
    Q_OBJECT
    Q_PROPERTY(QString rootPath READ rootPath WRITE setRootPath NOTIFY rootPathChanged)
    Q_PROPERTY(bool isFetching READ isFetching NOTIFY isFetchingChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY isEmptyChanged)

public:
    enum class Roles { FullPath = Qt::UserRole + 1 };
    Q_ENUM(Roles)

    static const QStringList kExcludedFileNames;
    // A batch stops listing once this much time has passed; the first batch
    // of a listing also once it found this many folders, so that the first
    // rows show at once.
    static constexpr int kBatchMilliseconds = 99;
    static constexpr int kFirstBatchFolders = 1000;

    struct GatherResult {
        std::shared_ptr<QDirIterator> iterator; // null once the listing ended
        QList<QFileInfo> folders;
        quint64 generation = 0;
    };

    explicit FolderModel(QObject* parent = nullptr);
    ~FolderModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    void fetchMore(const QModelIndex& parent) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool isFetching() const { return m_isFetching; }
    bool isEmpty() const { return m_isEmpty; }

    Q_INVOKABLE void refresh();

    static bool isExcluded(const QFileInfo& info);
    // One batch on a pool thread: goes on with `iterator` (a new one over
    // `rootPath` when null), skipping `knownFolders` (absolute paths) and
    // excluded names.
    static GatherResult gatherMore(
        std::shared_ptr<QDirIterator> iterator, const QString& rootPath, const QSet<QString>& knownFolders);
    // The same, the batch ending after `folderLimit` folders (0: no limit).
    static GatherResult gatherMore(std::shared_ptr<QDirIterator> iterator, const QString& rootPath,
        const QSet<QString>& knownFolders, int folderLimit);

public slots:
    QString rootPath() const { return m_rootPath; }
    void setRootPath(const QString& rootPath);
    void setIsFetching(bool isFetching);
    void setIsEmpty(bool isEmpty);

signals:
    void rootPathChanged(const QString& rootPath);
    void isFetchingChanged(bool isFetching);
    void isEmptyChanged(bool isEmpty);

private slots:
    void onGatherFinished();

private:
    bool batchRunning() const { return m_gatherFuture.isRunning(); }
    void updateDirectoryList();
    static QSet<QString> pathsOf(const QList<QFileInfo>& folders);

    QString m_rootPath;
    QFutureWatcher<GatherResult> m_gatherWatcher;
    QFuture<GatherResult> m_gatherFuture;
    bool m_listingComplete = true;
    std::shared_ptr<QDirIterator> m_directoryIterator;
    QList<QFileInfo> m_folders;
    QList<QFileInfo> m_refreshFolders;
    bool m_refreshing = false;
    bool m_isFetching = false;
    bool m_isEmpty = true;
    // The root's generation; a batch of an older one is dropped.
    quint64 m_generation = 0;
};
