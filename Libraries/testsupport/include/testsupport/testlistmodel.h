#pragma once
// A flat list model for view tests: `rows` rows × `roles` roles (role numbers
// from Qt::UserRole + 1 on, in the order of `roles`), each value "<role> <id>"
// where a row's id is its row number when made and a fresh number when
// inserted, so moves and edits show. Reads are served from an immutable
// snapshot that every edit replaces whole, so index, rowCount, data and
// itemData may be called from any thread while the model's own thread edits;
// with `threadSafeReads` the model declares that (the property
// "ulvoThreadSafeItemData").

#include <QAbstractListModel>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace testsupport
{

class TestListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int rows READ rows WRITE setRows NOTIFY rowsChanged)
    Q_PROPERTY(QStringList roles READ roles WRITE setRoles NOTIFY rolesChanged)
    Q_PROPERTY(bool threadSafeReads READ threadSafeReads WRITE setThreadSafeReads NOTIFY threadSafeReadsChanged)
    Q_PROPERTY(int readsOffThread READ readsOffThread)

public:
    explicit TestListModel(QObject* parent = nullptr);
    ~TestListModel() override;

    int rows() const;
    // A reset to that many fresh rows.
    void setRows(int rows);
    QStringList roles() const { return m_roles; }
    void setRoles(const QStringList& roles);
    bool threadSafeReads() const { return m_threadSafeReads; }
    void setThreadSafeReads(bool threadSafe);
    // itemData and data calls made on other threads than the model's.
    int readsOffThread() const { return m_readsOffThread.load(); }

    Q_INVOKABLE void insert(int row, int count);
    Q_INVOKABLE void remove(int row, int count);
    // Moves `count` rows from `from` to before the row `to` (as beginMoveRows counts).
    Q_INVOKABLE bool move(int from, int count, int to);
    Q_INVOKABLE void set(int row, const QString& role, const QVariant& value);
    Q_INVOKABLE void reset(int rows);
    Q_INVOKABLE QVariant value(int row, const QString& role) const;
    Q_INVOKABLE int roleNumber(const QString& role) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QMap<int, QVariant> itemData(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void rowsChanged();
    void rolesChanged();
    void threadSafeReadsChanged();

private:
    using Row = QVector<QVariant>;
    struct Snapshot {
        QVector<Row> rows;
    };

    std::shared_ptr<const Snapshot> snapshot() const;
    void store(std::shared_ptr<const Snapshot> snapshot);
    Row makeRow(int id) const;
    void countRead() const;

    QStringList m_roles { QStringLiteral("title") };
    bool m_threadSafeReads = false;
    int m_nextId = 0;
    mutable std::mutex m_mutex;
    std::shared_ptr<const Snapshot> m_snapshot;
    const std::thread::id m_owner;
    mutable std::atomic<int> m_readsOffThread { 0 };
};

} // namespace testsupport
