#include "testsupport/testlistmodel.h"

namespace testsupport
{

namespace
{

constexpr const char* kThreadSafeProperty = "ulvoThreadSafeItemData";

} // namespace

TestListModel::TestListModel(QObject* parent)
    : QAbstractListModel(parent)
    , m_snapshot(std::make_shared<const Snapshot>())
    , m_owner(std::this_thread::get_id())
{
}

TestListModel::~TestListModel() = default;

std::shared_ptr<const TestListModel::Snapshot> TestListModel::snapshot() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_snapshot;
}

void TestListModel::store(std::shared_ptr<const Snapshot> snapshot)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_snapshot = std::move(snapshot);
}

TestListModel::Row TestListModel::makeRow(int id) const
{
    Row row;
    row.reserve(m_roles.size());
    for (const QString& role : m_roles)
        row.append(QStringLiteral("%1 %2").arg(role).arg(id));
    return row;
}

void TestListModel::countRead() const
{
    if (std::this_thread::get_id() != m_owner)
        m_readsOffThread.fetch_add(1);
}

int TestListModel::rows() const
{
    return snapshot()->rows.size();
}

void TestListModel::setRows(int rows)
{
    if (rows == this->rows())
        return;
    reset(rows);
}

void TestListModel::setRoles(const QStringList& roles)
{
    if (roles == m_roles)
        return;
    m_roles = roles;
    reset(rows());
    emit rolesChanged();
}

void TestListModel::setThreadSafeReads(bool threadSafe)
{
    if (threadSafe == m_threadSafeReads)
        return;
    m_threadSafeReads = threadSafe;
    setProperty(kThreadSafeProperty, threadSafe ? QVariant(true) : QVariant());
    emit threadSafeReadsChanged();
}

void TestListModel::reset(int rows)
{
    const int before = this->rows();
    beginResetModel();
    auto next = std::make_shared<Snapshot>();
    for (int i = 0; i < std::max(rows, 0); ++i)
        next->rows.append(makeRow(i));
    m_nextId = std::max(rows, 0);
    store(std::move(next));
    endResetModel();
    if (before != this->rows())
        emit rowsChanged();
}

void TestListModel::insert(int row, int count)
{
    const int size = rows();
    if (count <= 0 || row < 0 || row > size)
        return;
    beginInsertRows({}, row, row + count - 1);
    auto next = std::make_shared<Snapshot>(*snapshot());
    for (int i = 0; i < count; ++i)
        next->rows.insert(row + i, makeRow(m_nextId++));
    store(std::move(next));
    endInsertRows();
    emit rowsChanged();
}

void TestListModel::remove(int row, int count)
{
    const int size = rows();
    if (count <= 0 || row < 0 || row + count > size)
        return;
    beginRemoveRows({}, row, row + count - 1);
    auto next = std::make_shared<Snapshot>(*snapshot());
    next->rows.remove(row, count);
    store(std::move(next));
    endRemoveRows();
    emit rowsChanged();
}

bool TestListModel::move(int from, int count, int to)
{
    const int size = rows();
    if (count <= 0 || from < 0 || from + count > size || to < 0 || to > size)
        return false;
    if (!beginMoveRows({}, from, from + count - 1, {}, to))
        return false;
    auto next = std::make_shared<Snapshot>(*snapshot());
    const QVector<Row> moved = next->rows.mid(from, count);
    next->rows.remove(from, count);
    const int at = to > from ? to - count : to;
    for (int i = 0; i < count; ++i)
        next->rows.insert(at + i, moved.at(i));
    store(std::move(next));
    endMoveRows();
    return true;
}

void TestListModel::set(int row, const QString& role, const QVariant& value)
{
    static_cast<void>(setData(index(row, 0), value, roleNumber(role)));
}

QVariant TestListModel::value(int row, const QString& role) const
{
    return data(index(row, 0), roleNumber(role));
}

int TestListModel::roleNumber(const QString& role) const
{
    const int position = m_roles.indexOf(role);
    return position < 0 ? -1 : Qt::UserRole + 1 + position;
}

int TestListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : snapshot()->rows.size();
}

QVariant TestListModel::data(const QModelIndex& index, int role) const
{
    countRead();
    const std::shared_ptr<const Snapshot> rows = snapshot();
    if (!index.isValid() || index.row() >= rows->rows.size())
        return {};
    const Row& row = rows->rows.at(index.row());
    const int column = role == Qt::DisplayRole ? 0 : role - Qt::UserRole - 1;
    return column >= 0 && column < row.size() ? row.at(column) : QVariant();
}

QMap<int, QVariant> TestListModel::itemData(const QModelIndex& index) const
{
    countRead();
    QMap<int, QVariant> values;
    const std::shared_ptr<const Snapshot> rows = snapshot();
    if (!index.isValid() || index.row() >= rows->rows.size())
        return values;
    const Row& row = rows->rows.at(index.row());
    for (int column = 0; column < row.size(); ++column)
        values.insert(Qt::UserRole + 1 + column, row.at(column));
    return values;
}

bool TestListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const int column = role - Qt::UserRole - 1;
    const std::shared_ptr<const Snapshot> rows = snapshot();
    if (!index.isValid() || index.row() >= rows->rows.size() || column < 0 || column >= m_roles.size())
        return false;
    auto next = std::make_shared<Snapshot>(*rows);
    next->rows[index.row()][column] = value;
    store(std::move(next));
    emit dataChanged(index, index, { role });
    return true;
}

QHash<int, QByteArray> TestListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, m_roles.at(i).toUtf8());
    return names;
}

} // namespace testsupport
