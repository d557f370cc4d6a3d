#pragma once
// Base of the track tables: a flat list model whose columns the interface
// binds by role name. It fixes the track roles, their numbers and names
// (shared by the interface, the stored column sortings and the search
// constraints); the derived model supplies rows, values and sorting.

#include <QAbstractItemModel>
#include <QHash>
#include <QPair>
#include <QVector>

class AbstractCollectionModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum class Roles : int {
        Song = Qt::UserRole + 1, // 257
        Artist,
        Album,
        Length,
        Key,
        Rating,
        Comment,
        Bpm,
        BpmAnalyzed, // 265, "analyzed"
        TrackNumber, // 266, "track"
        Genre,
        Year,
        Label,
        Composer,
        Remixer,
        AlbumArt,
        TrackId,
        Filename,
        Directory,
        TrackType,
        PlayedThisSession,
        PlayedLastSession,
        TimeLastPlayed,
        DateCreated,
        DateImported,
        PlayOrder,
        AbsolutePath,
        FileMissing,
        Played,
        Packed,
        HasMetaDataOfPackedTrackChanged,
        HasPerformanceDataOfPackedTrackChanged,
        Drive,
        IsZvx7000Compatible,
        FileBytes, // 291
        End // closes the range; has no role name
    };
    Q_ENUM(Roles)

    // Role, order; most significant first.
    using SortingPair = QPair<Roles, Qt::SortOrder>;
    using ColumnSorting = QVector<SortingPair>;

    static const QHash<int, QByteArray> kRoleNames;

    explicit AbstractCollectionModel(QObject* parent = nullptr);

    // The role whose name is the UTF-8 form of `name`; 0 when none has it.
    static int keyForRole(const QString& name);
    static bool isTrackRole(int role) { return role >= int(Roles::Song) && role <= int(Roles::FileBytes); }

    // Flat table: indexes carry no pointer and rows are not checked against
    // rowCount, so data() must cope with any row.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    virtual ColumnSorting sorting() const = 0;
    virtual void setSorting(const ColumnSorting& sorting) = 0;
};

Q_DECLARE_METATYPE(AbstractCollectionModel::SortingPair)
Q_DECLARE_METATYPE(AbstractCollectionModel::ColumnSorting)
