#pragma once
// Shows one level of a tree model as a flat list: the children of one source
// index (the source parent, invalid for the root). The interface walks into a
// child with goTo and back with goUp. When the source removes the source
// parent or one of its ancestors the proxy is orphaned: it says so once,
// stays marked and from then on shows the root level.

#include <QAbstractProxyModel>
#include <QPersistentModelIndex>
#include <QVariant>

class HierarchyFilterModel : public QAbstractProxyModel
{
    Q_OBJECT
    Q_PROPERTY(
        QModelIndex sourceParentIndex READ sourceParentIndex WRITE setSourceParentIndex NOTIFY sourceParentIndexChanged)
    Q_PROPERTY(QVariant sourceParentIndexVariant READ sourceParentIndexVariant WRITE setSourceParentIndexVariant NOTIFY
            sourceParentIndexChanged)
    Q_PROPERTY(bool hasRows READ hasRows NOTIFY hasRowsChanged)
    Q_PROPERTY(bool isOrphan READ isOrphan NOTIFY orphaned)
    Q_PROPERTY(int childRowCount READ childRowCount NOTIFY childRowCountChanged)

public:
    // The source role whose value is an item's number of children.
    static constexpr int kChildCountRole = 3;

    explicit HierarchyFilterModel(QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    // For an item of this model its neighbour here; for the invalid index
    // the source parent's neighbour in the source.
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // Agrees with rowCount (the base would ask the source about its root).
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex& parent) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    // A new model starts at its root: no index of the old one reaches it.
    void setSourceModel(QAbstractItemModel* model) override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;

    // True when the source index lies directly under the source parent.
    Q_INVOKABLE virtual bool hasDirectChild(const QModelIndex& sourceIndex) const;

signals:
    void sourceParentIndexChanged(const QModelIndex& parentIndex);
    void hasRowsChanged(bool hasRows);
    void childRowCountChanged(int rowCount);
    void orphaned();

public slots:
    void goTo(const QModelIndex& proxyIndex);
    void goUp();
    void setSourceParentIndex(const QModelIndex& index);
    QModelIndex sourceParentIndex() const;
    // Accepts a model index (plain or persistent) or a script object with
    // the fields column, internalId, model, parent and row.
    void setSourceParentIndexVariant(const QVariant& value);
    // The persistent source parent.
    QVariant sourceParentIndexVariant() const;
    // The source index at that row and column of the shown level.
    QModelIndex sourceIndex(int row, int column) const;
    bool hasRows() const;
    bool isOrphan() const;
    // The source parent's role-3 value; 0 without a source.
    int childRowCount() const;

private:
    bool isShownLevel(const QModelIndex& sourceParent) const;
    // Resets this model around the change, even to the same index.
    void changeSourceParent(const QModelIndex& index);
    void updateHasRows();
    // Marks the proxy orphaned when rows first..last under `parent` hold the
    // source parent or one of its ancestors; true when they do.
    bool checkOrphaned(const QModelIndex& parent, int first, int last);

    void onRowsAboutToBeInserted(const QModelIndex& parent, int first, int last);
    void onRowsInserted(const QModelIndex& parent);
    void onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void onRowsRemoved();
    void onRowsAboutToBeMoved(const QModelIndex& from, int start, int end, const QModelIndex& to, int row);
    void onRowsMoved(const QModelIndex& from, const QModelIndex& to);
    void onLayoutAboutToBeChanged(QAbstractItemModel::LayoutChangeHint hint);
    void onLayoutChanged(QAbstractItemModel::LayoutChangeHint hint);
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles);

    QPersistentModelIndex m_sourceParent;
    bool m_hasRows = false;
    bool m_removing = false;
    bool m_moving = false;
    bool m_orphanReset = false;
    bool m_orphaned = false;
    // Across a layout change: this model's persistent indexes and where
    // their source items were.
    QModelIndexList m_layoutProxyIndexes;
    QList<QPersistentModelIndex> m_layoutSourceIndexes;
};
