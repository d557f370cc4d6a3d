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
        // Whole percent, 0 to 100.
        MigrationProgressRole = Qt::UserRole + 10,
    };

    explicit DeviceModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The rows, one per drive path in this order; a drive kept from before
    // keeps its migration progress.
    void setDevicePaths(const QStringList& paths);
    QStringList devicePaths() const;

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
    };
    int rowOf(const QString& path) const;

    QVector<Row> m_rows;
};
