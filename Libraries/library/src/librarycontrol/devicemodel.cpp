#include "library/librarycontrol/devicemodel.h"

#include "library/librarycontrol/networkshares.h"

#include "network/nfs/ulvonfs.h"
#include "state/property.h"
#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"

#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <cmath>
#include <mutex>

namespace
{

QString upperName(const QVariant& name)
{
    return name.isValid() && name.canConvert<QString>() ? name.toString().toUpper() : QString();
}

bool isValidRole(int role)
{
    return role >= 0 && role < DeviceModel::LastRole;
}

} // namespace

// What a network scan shares with the model: scans run one at a time under
// `scanMutex`; the model is reached only under `modelMutex`, which the
// model's destructor takes to let go of it.
struct DeviceModel::ScanState {
    std::mutex scanMutex;
    std::shared_ptr<NetworkShares> shares;
    std::mutex modelMutex;
    DeviceModel* model = nullptr;
};

DeviceModel::DeviceModel(QObject* parent)
    : DeviceModel(nullptr, parent)
{
}

DeviceModel::DeviceModel(ulvo::refptr<Property> playerPreference, QObject* parent)
    : QAbstractListModel(parent)
    , m_playerProperty(std::move(playerPreference))
    , m_scan(std::make_shared<ScanState>())
    , m_networkUpdateTimer(new QTimer(this))
{
    m_scan->model = this;
    m_networkUpdateTimer->setSingleShot(true);
    m_networkUpdateTimer->setInterval(NetworkScan::kWaitMs);
    connect(m_networkUpdateTimer, &QTimer::timeout, this, &DeviceModel::updateNetworkDrives);
}

DeviceModel::~DeviceModel()
{
    const std::lock_guard<std::mutex> lock(m_scan->modelMutex);
    m_scan->model = nullptr;
}

void DeviceModel::setNetworkShares(std::shared_ptr<NetworkShares> shares)
{
    if (shares) {
        // The reports reach the model only while it lives, on its thread.
        const std::weak_ptr<ScanState> weak = m_scan;
        const auto post = [weak](const std::function<void(DeviceModel&)>& call) {
            const std::shared_ptr<ScanState> state = weak.lock();
            if (!state)
                return;
            const std::lock_guard<std::mutex> lock(state->modelMutex);
            if (DeviceModel* model = state->model)
                QMetaObject::invokeMethod(
                    model, [model, call] { call(*model); }, Qt::QueuedConnection);
        };
        NetworkShares::Watch watch;
        watch.changed = [post] { post([](DeviceModel& model) { model.updateNetworkDrives(); }); };
        watch.unavailable = [post](const QString& shareUrl) {
            post([shareUrl](DeviceModel& model) { emit model.networkDeviceUnavailable(shareUrl); });
        };
        shares->setWatch(std::move(watch));
    }
    const std::lock_guard<std::mutex> lock(m_scan->scanMutex);
    m_scan->shares = std::move(shares);
}

void DeviceModel::updateNetworkDrives()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "updateNetworkDrives", Qt::QueuedConnection);
        return;
    }
    const std::shared_ptr<ScanState> state = m_scan;
    QThreadPool::globalInstance()->start([state] {
        NetworkScan::Result result;
        {
            const std::lock_guard<std::mutex> lock(state->scanMutex);
            if (state->shares)
                result = NetworkScan::scan(*state->shares);
        }
        const std::lock_guard<std::mutex> lock(state->modelMutex);
        if (DeviceModel* model = state->model)
            // Posted while the model lives; its destruction drops the event.
            QMetaObject::invokeMethod(
                model, [model, result] { model->applyNetworkDrives(result); }, Qt::QueuedConnection);
    });
}

void DeviceModel::onHostNameChanged(const QString& rootUrl, const QString& name)
{
    const QString prefix = QStringLiteral("%1/").arg(rootUrl);
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows[row][PathRole].toString().startsWith(prefix))
            (void)setData(index(row), name, IdentifierRole);
}

void DeviceModel::applyNetworkDrives(const NetworkScan::Result& result)
{
    QStringList listed;
    bool changed = false;
    for (const NetworkScan::HostDrives& host : result.hosts) {
        // A renamed player's rows follow at its next scan.
        onHostNameChanged(host.host.rootUrl, host.host.name);
        for (const NetworkScan::Drive& drive : host.drives) {
            const QString path = host.host.rootUrl + QLatin1Char('/') + drive.name;
            listed.append(path);
            if (hasDrive(path))
                continue;
            Row row;
            for (QVariant& value : row)
                value = false;
            row[ShortNameRole] = drive.name;
            row[PathRole] = path;
            row[TypeRole] = kNetworkType;
            row[IdentifierRole] = host.host.name;
            row[ReadOnlyRole] = drive.readOnly;
            row[IsMountableRole] = true;
            row[IsMigratingRole] = false;
            row[IsMigratedRole] = true;
            row[MigrationProgressRole] = 1;
            row[FileSystemTypeRole] = 0;
            row[FileSizeLimitRole] = 0;
            row[DeviceSlotRole] = QString();
            const int at = findAlphaNumericalInsertIndex(drive.name, kNetworkType);
            beginInsertRows(QModelIndex(), at, at);
            m_rows.insert(at, row);
            endInsertRows();
            changed = true;
        }
    }
    for (int row = 0; row < m_rows.size();) {
        if (m_rows[row][TypeRole].toInt() != kNetworkType || listed.contains(m_rows[row][PathRole].toString())) {
            ++row;
            continue;
        }
        beginRemoveRows(QModelIndex(), row, row);
        m_rows.remove(row);
        endRemoveRows();
        changed = true;
    }
    if (changed) {
        emit networkDrivesChanged();
        emit numberOfDevicesChanged();
    }
    if (result.retry)
        m_networkUpdateTimer->start();
}

const QHash<int, QByteArray>& DeviceModel::kRoleNames()
{
    static const QHash<int, QByteArray> names { { ShortNameRole, "shortName" }, { PathRole, "path" },
        { TypeRole, "type" }, { IdentifierRole, "identifier" }, { ReadOnlyRole, "readOnly" },
        { HasModifiedTracksRole, "hasModifiedTracks" }, { IsMountableRole, "isMountable" },
        { FileSystemTypeRole, "fileSystemType" }, { IsMigratingRole, "isMigrating" }, { IsMigratedRole, "isMigrated" },
        { MigrationProgressRole, "migrationProgress" }, { FileSizeLimitRole, "FileSizeLimit" },
        { IsEjectableRole, "isEjectable" }, { IsLocalRole, "isLocal" }, { DeviceSlotRole, "deviceSlot" },
        { IsSupported, "isSupported" }, { IsZVXCompatible, "isZVXCompatible" }, { IsCorrupted, "isCorrupted" } };
    return names;
}

int DeviceModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant DeviceModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.row() >= m_rows.size()
        || !isValidRole(role))
        return QVariant(QString());
    return m_rows[index.row()][static_cast<std::size_t>(role)];
}

QHash<int, QByteArray> DeviceModel::roleNames() const
{
    return kRoleNames();
}

bool DeviceModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.row() >= m_rows.size()
        || !isValidRole(role))
        return false;
    QVariant& stored = m_rows[index.row()][static_cast<std::size_t>(role)];
    if (stored != value) {
        stored = value;
        emit dataChanged(index, index, { role });
    }
    return true;
}

DeviceModel::Row DeviceModel::localRow(const DriveFacts& drive, const QString& playerNumber) const
{
    Row row;
    row[ShortNameRole] = drive.name;
    row[PathRole] = drive.path;
    row[TypeRole] = drive.type;
    row[IdentifierRole] = playerNumber;
    row[ReadOnlyRole] = drive.readOnly;
    row[HasModifiedTracksRole] = false;
    row[IsMountableRole] = true;
    row[FileSystemTypeRole] = static_cast<int>(drive.fileSystemType);
    row[IsMigratingRole] = false;
    row[IsMigratedRole] = drive.isMainDevice;
    row[MigrationProgressRole] = -1;
    row[FileSizeLimitRole] = static_cast<qlonglong>(drive.fileSizeLimit);
    row[IsEjectableRole] = drive.ejectable;
    row[IsLocalRole] = true;
    row[DeviceSlotRole] = drive.slot;
    row[IsSupported] = drive.supported;
    row[IsZVXCompatible] = drive.zvx7000Compatible;
    row[IsCorrupted] = false;
    return row;
}

void DeviceModel::setDevicePaths(const QStringList& paths)
{
    const int before = m_rows.size();
    QVector<Row> rows;
    rows.reserve(paths.size());
    for (const QString& path : paths) {
        const int known = rowOf(path);
        if (known >= 0) {
            rows.append(m_rows[known]);
            continue;
        }
        DriveFacts drive;
        drive.path = path;
        drive.name = path.section(QLatin1Char('/'), -1);
        Row row = localRow(drive, getPlayerNumber());
        if (ulvoNfs::isNetworkPath(path)) {
            row[TypeRole] = kNetworkType;
            row[IsLocalRole] = false;
        }
        rows.append(row);
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (m_rows.size() != before)
        emit numberOfDevicesChanged();
}

QStringList DeviceModel::devicePaths() const
{
    QStringList paths;
    for (const Row& row : m_rows)
        paths.append(row[PathRole].toString());
    return paths;
}

bool DeviceModel::updateLocalDrives(const QVector<DriveFacts>& drives)
{
    const int before = m_rows.size();
    bool structureChanged = false;
    for (int row = 0; row < m_rows.size();) {
        const QString path = m_rows[row][PathRole].toString();
        const bool kept = m_rows[row][TypeRole].toInt() == kNetworkType
            || std::any_of(drives.begin(), drives.end(), [&](const DriveFacts& drive) { return drive.path == path; });
        if (kept) {
            ++row;
            continue;
        }
        beginRemoveRows(QModelIndex(), row, row);
        m_rows.remove(row);
        endRemoveRows();
        structureChanged = true;
    }
    const QString playerNumber = getPlayerNumber();
    for (const DriveFacts& drive : drives) {
        if (drive.path.isEmpty() || hasDrive(drive.path))
            continue;
        const int at = findAlphaNumericalInsertIndex(drive.name, drive.type);
        beginInsertRows(QModelIndex(), at, at);
        m_rows.insert(at, localRow(drive, playerNumber));
        endInsertRows();
        structureChanged = true;
    }
    if (m_rows.size() != before)
        emit numberOfDevicesChanged();
    return structureChanged;
}

int DeviceModel::findAlphaNumericalInsertIndex(const QString& name, int type) const
{
    const QString key = name.toUpper();
    const bool network = type == kNetworkType;
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows[i];
        const bool rowIsNetwork = row[TypeRole].toInt() == kNetworkType;
        if (network && !rowIsNetwork)
            continue;
        if (!network && rowIsNetwork)
            return i;
        const QVariant& rowName = row[ShortNameRole];
        if (rowName.isValid() && rowName.canConvert<QString>() && key < upperName(rowName))
            return i;
    }
    return m_rows.size();
}

int DeviceModel::rowOf(const QString& path) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i][PathRole].toString() == path)
            return i;
    return -1;
}

QString DeviceModel::getDeviceName(const QString& path) const
{
    const int row = rowOf(path);
    return row < 0 ? QString() : m_rows[row][ShortNameRole].toString();
}

bool DeviceModel::isDeviceMountable(const QString& path) const
{
    const int row = rowOf(path);
    return row >= 0 && m_rows[row][IsMountableRole].toBool();
}

bool DeviceModel::isDeviceMigrated(const QString& path) const
{
    const int row = rowOf(path);
    return row >= 0 && m_rows[row][IsMigratedRole].toBool();
}

bool DeviceModel::isDeviceEjectable(const QString& path) const
{
    const int row = rowOf(path);
    return row >= 0 && m_rows[row][IsEjectableRole].toBool();
}

bool DeviceModel::isNetworkDrive(const QModelIndex& index) const
{
    return data(index, TypeRole) == QVariant(kNetworkType);
}

QString DeviceModel::getPlayerNumber() const
{
    const ulvo::refptr<Translator> translator = m_playerProperty ? m_playerProperty->translator() : nullptr;
    if (auto* list = qobject_cast<StringListTranslator*>(translator.get()))
        return list->string();
    return QStringLiteral("unknown");
}

void DeviceModel::updatePlayerNumberForLocalDrives()
{
    const QString number = getPlayerNumber();
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows[row][TypeRole].toInt() != kNetworkType)
            (void)setData(index(row), number, IdentifierRole);
}

void DeviceModel::setRoleOfPath(const QString& path, int role, const QVariant& value)
{
    const int row = rowOf(path);
    if (row >= 0)
        (void)setData(index(row), value, role);
}

void DeviceModel::setMigrating(const QString& path, bool migrating)
{
    setRoleOfPath(path, IsMigratingRole, migrating);
}

void DeviceModel::setMigrationProgress(const QString& path, float value)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, "setMigrationProgress", Qt::QueuedConnection, Q_ARG(QString, path), Q_ARG(float, value));
        return;
    }
    if (!std::isfinite(value))
        return;
    const int percent = static_cast<int>(std::clamp(value, 0.0f, 1.0f) * 100.0f + 0.5f);
    setRoleOfPath(path, MigrationProgressRole, percent);
}

void DeviceModel::setIsMigrated(const QString& path, bool isMigrated)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, "setIsMigrated", Qt::QueuedConnection, Q_ARG(QString, path), Q_ARG(bool, isMigrated));
        return;
    }
    setRoleOfPath(path, IsMigratedRole, isMigrated);
}

void DeviceModel::setCorrupted(const QString& path, bool corrupted)
{
    if (QThread::currentThread() != thread()) {
        QTimer::singleShot(0, this, [this, path, corrupted] { setCorrupted(path, corrupted); });
        return;
    }
    setRoleOfPath(path, IsCorrupted, corrupted);
}

int DeviceModel::migrationProgress(const QString& path) const
{
    const int row = rowOf(path);
    return row < 0 ? -1 : m_rows[row][MigrationProgressRole].toInt();
}
