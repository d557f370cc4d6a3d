#include "library/librarycontrol/devicemodel.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <cmath>

DeviceModel::DeviceModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int DeviceModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant DeviceModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case DevicePathRole:
        return row.path;
    case MigrationProgressRole:
        return row.migrationProgress;
    default:
        return {};
    }
}

QHash<int, QByteArray> DeviceModel::roleNames() const
{
    return { { DevicePathRole, "devicePath" }, { MigrationProgressRole, "migrationProgress" } };
}

void DeviceModel::setDevicePaths(const QStringList& paths)
{
    QVector<Row> rows;
    rows.reserve(paths.size());
    for (const QString& path : paths) {
        const int known = rowOf(path);
        rows.append(known >= 0 ? m_rows[known] : Row { path, 0 });
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

QStringList DeviceModel::devicePaths() const
{
    QStringList paths;
    for (const Row& row : m_rows)
        paths.append(row.path);
    return paths;
}

void DeviceModel::setMigrationProgress(const QString& path, float value)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, path, value] { setMigrationProgress(path, value); }, Qt::QueuedConnection);
        return;
    }
    if (!std::isfinite(value))
        return;
    const int row = rowOf(path);
    if (row < 0)
        return;
    const int percent = static_cast<int>(std::floor(std::clamp(value, 0.0f, 1.0f) * 100.0f + 0.5f));
    if (m_rows[row].migrationProgress == percent)
        return;
    m_rows[row].migrationProgress = percent;
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, { MigrationProgressRole });
}

int DeviceModel::migrationProgress(const QString& path) const
{
    const int row = rowOf(path);
    return row < 0 ? -1 : m_rows[row].migrationProgress;
}

int DeviceModel::rowOf(const QString& path) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].path == path)
            return i;
    return -1;
}
