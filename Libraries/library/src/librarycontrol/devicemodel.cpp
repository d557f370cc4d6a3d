#include "library/librarycontrol/devicemodel.h"

#include "network/nfs/ulvonfs.h"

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
    case ShortNameRole:
        return row.facts.name;
    case IsMainDeviceRole:
        return row.facts.isMainDevice;
    case ReadOnlyRole:
        return row.facts.readOnly;
    case TypeRole:
        return row.facts.type;
    case IsMigratingRole:
        return row.migrating;
    case IsZvx7000CompatibleRole:
        return row.facts.zvx7000Compatible;
    case IsEjectableRole:
        return row.facts.ejectable;
    case HasModifiedTracksRole:
        return row.hasModifiedTracks;
    case IsCorruptedRole:
        return row.corrupted;
    default:
        return {};
    }
}

QHash<int, QByteArray> DeviceModel::roleNames() const
{
    return { { DevicePathRole, "devicePath" }, { MigrationProgressRole, "migrationProgress" },
        { ShortNameRole, "shortName" }, { IsMainDeviceRole, "isMainDevice" }, { ReadOnlyRole, "readOnly" },
        { TypeRole, "type" }, { IsMigratingRole, "isMigrating" }, { IsZvx7000CompatibleRole, "isZvx7000Compatible" },
        { IsEjectableRole, "isEjectable" }, { HasModifiedTracksRole, "hasModifiedTracks" },
        { IsCorruptedRole, "isCorrupted" } };
}

void DeviceModel::setCorrupted(const QString& path, bool corrupted)
{
    const int row = rowOf(path);
    if (row < 0 || m_rows[row].corrupted == corrupted)
        return;
    m_rows[row].corrupted = corrupted;
    emit dataChanged(index(row), index(row), { IsCorruptedRole });
}

bool DeviceModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != HasModifiedTracksRole || !index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return false;
    bool& stored = m_rows[index.row()].hasModifiedTracks;
    if (stored != value.toBool()) {
        stored = value.toBool();
        emit dataChanged(index, index, { role });
    }
    return true;
}

void DeviceModel::setDevicePaths(const QStringList& paths)
{
    QVector<Row> rows;
    rows.reserve(paths.size());
    for (const QString& path : paths) {
        const int known = rowOf(path);
        Row row;
        row.path = path;
        row.facts.path = path;
        rows.append(known >= 0 ? m_rows[known] : row);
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

bool DeviceModel::updateLocalDrives(const QVector<DriveFacts>& drives)
{
    const auto isLocal = [](const QString& path) { return !ulvoNfs::isNetworkPath(path); };
    bool structureChanged = false;
    for (int row = m_rows.size() - 1; row >= 0; --row) {
        const QString& path = m_rows[row].path;
        if (!isLocal(path))
            continue;
        const bool kept
            = std::any_of(drives.begin(), drives.end(), [&](const DriveFacts& drive) { return drive.path == path; });
        if (kept)
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        m_rows.remove(row);
        endRemoveRows();
        structureChanged = true;
    }
    for (const DriveFacts& drive : drives) {
        if (drive.path.isEmpty() || !isLocal(drive.path))
            continue;
        const int known = rowOf(drive.path);
        if (known >= 0) {
            const DriveFacts& old = m_rows[known].facts;
            if (old.name == drive.name && old.isMainDevice == drive.isMainDevice && old.readOnly == drive.readOnly
                && old.type == drive.type && old.zvx7000Compatible == drive.zvx7000Compatible
                && old.ejectable == drive.ejectable)
                continue;
            m_rows[known].facts = drive;
            const QModelIndex changed = index(known);
            emit dataChanged(changed, changed);
            continue;
        }
        // Local drives come before the network ones.
        int at = 0;
        while (at < m_rows.size() && isLocal(m_rows[at].path))
            ++at;
        Row row;
        row.path = drive.path;
        row.facts = drive;
        beginInsertRows(QModelIndex(), at, at);
        m_rows.insert(at, row);
        endInsertRows();
        structureChanged = true;
    }
    return structureChanged;
}

void DeviceModel::setMigrating(const QString& path, bool migrating)
{
    const int row = rowOf(path);
    if (row < 0 || m_rows[row].migrating == migrating)
        return;
    m_rows[row].migrating = migrating;
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, { IsMigratingRole });
}
