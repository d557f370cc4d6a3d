#pragma once
// The drives the devices view lists: local drives and the players' shared
// drives on the network, one row per drive path. Each row holds one value
// per role; role numbers start at 0 and double as indexes into a row. Local
// drives come first, then network drives, each group ordered by upper-cased
// name.

#include "ulvo/refcounted.h"

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <array>
#include <cstdint>
#include <memory>

class NetworkShares;
class Property;
class QTimer;
namespace NetworkScan
{
struct Result;
}

class DeviceModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int numberOfDevices READ numberOfDevices NOTIFY numberOfDevicesChanged)

public:
    enum DeviceModelRoles {
        ShortNameRole = 0,
        PathRole = 1,
        // ulvoDeviceHotPlugger::DeviceType; 3 is a network drive.
        TypeRole = 2,
        // The local player number, or the sharing player's name.
        IdentifierRole = 3,
        ReadOnlyRole = 4,
        // The drive holds tracks copied from a loaded library and changed
        // since (false until told).
        HasModifiedTracksRole = 5,
        IsMountableRole = 6,
        // One ulvoDeviceHotPlugger::FileSystemBit, 0 for any other.
        FileSystemTypeRole = 7,
        IsMigratingRole = 8,
        IsMigratedRole = 9,
        // Whole percent, 0 to 100; -1 before any progress.
        MigrationProgressRole = 10,
        // Bytes (64-bit).
        FileSizeLimitRole = 11,
        IsEjectableRole = 12,
        IsLocalRole = 13,
        DeviceSlotRole = 14,
        IsSupported = 15,
        IsZVXCompatible = 16,
        IsCorrupted = 17,
        LastRole = 18,
    };
    Q_ENUM(DeviceModelRoles)

    static constexpr int kNetworkType = 3;

    // What the librarian controller and the hot plugger tell of a local drive.
    struct DriveFacts {
        QString path;
        QString name;
        bool isMainDevice = false;
        bool readOnly = false;
        int type = 0;
        bool zvx7000Compatible = false;
        bool ejectable = false;
        unsigned fileSystemType = 0;
        std::int64_t fileSizeLimit = 0x7FFFFFFFFFFFFFFFLL;
        bool supported = false;
        QString slot;
    };

    // The player number is the current entry of `playerPreference`
    // (LibraryPreference::Player); without it, "unknown".
    explicit DeviceModel(QObject* parent = nullptr);
    DeviceModel(ulvo::refptr<Property> playerPreference, QObject* parent);
    ~DeviceModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // A variant holding an empty text for an invalid index or a role
    // outside 0..17.
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Stores a differing value and signals it with its role; true also when
    // nothing changed, false for an invalid index or role.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    static const QHash<int, QByteArray>& kRoleNames();

    int numberOfDevices() const { return m_rows.size(); }

    // Test and tool rows: one per path in this order, with the defaults of a
    // local drive (a network path gets the network type); a drive kept from
    // before keeps its values.
    void setDevicePaths(const QStringList& paths);
    QStringList devicePaths() const;
    // Drops the rows that are not network drives and not in `drives`, then
    // inserts the new ones at their place by name; a drive already listed is
    // left as it is. True when a row was removed or inserted.
    bool updateLocalDrives(const QVector<DriveFacts>& drives);
    // Where a drive named `name` of `type` goes: local drives before the
    // network ones, each group by upper-cased name, an equal name after the
    // ones listed.
    virtual int findAlphaNumericalInsertIndex(const QString& name, int type) const;
    // The row of `path` (exact, case-sensitive), or -1.
    int rowOf(const QString& path) const;
    bool hasDrive(const QString& path) const { return rowOf(path) >= 0; }
    QString getDeviceName(const QString& path) const;
    bool isDeviceMountable(const QString& path) const;
    bool isDeviceMigrated(const QString& path) const;
    bool isDeviceEjectable(const QString& path) const;
    bool isNetworkDrive(const QModelIndex& index) const;
    // The player-number preference's current entry, or "unknown".
    QString getPlayerNumber() const;
    void updatePlayerNumberForLocalDrives();

    // The players' shares to list (embedded configurations); without them
    // a scan lists none and removes the network rows.
    void setNetworkShares(std::shared_ptr<NetworkShares> shares);
    // Applies a scan: new shares are inserted at their place (rows already
    // listed are not refreshed), shares no longer listed removed; a scan
    // that met a time-out is repeated 1000 ms later.
    void applyNetworkDrives(const NetworkScan::Result& result);

    // Marks a drive's library as being migrated; a path without a row
    // changes nothing.
    void setMigrating(const QString& path, bool migrating);
    // The row's percentage; -1 when the path has no row.
    int migrationProgress(const QString& path) const;

public slots:
    // Scans the players' shares on the global pool and applies the result on
    // the model's thread. Any thread. A scan still running when the model
    // goes touches only the state it shares with the model.
    void updateNetworkDrives();
    // A player's display name: the identifier of exactly the rows below its
    // root URL and "/".
    void onHostNameChanged(const QString& rootUrl, const QString& name);
    // Callable from any thread: handed to the model's thread, where the row
    // is looked up by path at that time; a path without a row changes
    // nothing. Progress (0 to 1) is shown as int(value x 100 + 0.5).
    void setMigrationProgress(const QString& path, float value);
    void setIsMigrated(const QString& path, bool isMigrated);
    void setCorrupted(const QString& path, bool corrupted);

signals:
    void numberOfDevicesChanged();
    // The players' shared drives in the list changed.
    void networkDrivesChanged();
    // A player's share that a scan reached became unavailable (its row
    // stays until a scan no longer lists it).
    void networkDeviceUnavailable(const QString& path);

private:
    using Row = std::array<QVariant, LastRole>;
    struct ScanState;

    Row localRow(const DriveFacts& drive, const QString& playerNumber) const;
    void setRoleOfPath(const QString& path, int role, const QVariant& value);

    QVector<Row> m_rows;
    ulvo::refptr<Property> m_playerProperty;
    std::shared_ptr<ScanState> m_scan;
    QTimer* m_networkUpdateTimer = nullptr;
};
