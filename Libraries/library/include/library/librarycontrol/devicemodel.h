#pragma once
// The drives the devices view lists: local drives and the players' shared
// drives on the network, one row per drive path, with how far the migration
// of each drive's library has come.

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <QVector>

class DeviceModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Roles {
        DevicePathRole = Qt::UserRole + 1,
        ShortNameRole = Qt::UserRole + 2,
        IsMainDeviceRole = Qt::UserRole + 3,
        ReadOnlyRole = Qt::UserRole + 4,
        TypeRole = Qt::UserRole + 5,
        IsMigratingRole = Qt::UserRole + 6,
        IsZvx7000CompatibleRole = Qt::UserRole + 7,
        // Whole percent, 0 to 100.
        MigrationProgressRole = Qt::UserRole + 10,
        IsEjectableRole = Qt::UserRole + 12,
        // Whether the drive holds tracks copied from a loaded library and
        // changed since ("hasModifiedTracks"; false until told).
        HasModifiedTracksRole = Qt::UserRole + 13,
        // The drive's library was reported corrupt ("isCorrupted").
        IsCorruptedRole = Qt::UserRole + 14,
    };

    // What the librarian controller tells of a local drive.
    struct DriveFacts {
        QString path;
        QString name;
        bool isMainDevice = false;
        bool readOnly = false;
        int type = 0;
        bool zvx7000Compatible = true;
        bool ejectable = false;
    };

    explicit DeviceModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Only hasModifiedTracks is written from outside; dataChanged is
    // signalled when the value differs. False for another role or index.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // The rows, one per drive path in this order; a drive kept from before
    // keeps its migration progress.
    void setDevicePaths(const QStringList& paths);
    QStringList devicePaths() const;
    // Drops the local drives (paths that are not network paths) that are not in
    // `drives`, adds the new ones after them and refreshes the facts of the
    // others; network rows stay. True when a local row was removed or
    // inserted.
    bool updateLocalDrives(const QVector<DriveFacts>& drives);
    // The row of `path`, or -1.
    int rowOf(const QString& path) const;
    // Marks a drive's library as being migrated; a path without a row
    // changes nothing.
    void setMigrating(const QString& path, bool migrating);
    // Marks a drive's library as corrupt; a path without a row changes nothing.
    void setCorrupted(const QString& path, bool corrupted);

    // Shows `value` (0 to 1) as the whole percentage int(value x 100 + 0.5)
    // in the row of the drive `path`; a path without a row changes nothing.
    // From another thread the call is handed to the model's thread.
    void setMigrationProgress(const QString& path, float value);
    // The row's percentage; -1 when the path has no row.
    int migrationProgress(const QString& path) const;

signals:
    // The players' shared drives in the list changed.
    void networkDrivesChanged();

private:
    struct Row {
        QString path;
        int migrationProgress = 0;
        DriveFacts facts;
        bool migrating = false;
        bool hasModifiedTracks = false;
        bool corrupted = false;
    };

    QVector<Row> m_rows;
};
