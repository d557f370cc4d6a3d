#pragma once
// The tree view: one or more item models shown as one flat, scrolling list of
// rows, each indented by its depth and able to open and close its children.
// The whole model is mirrored (ulvoQuickTreeItem); only the rows in the
// viewport plus a margin row have delegates, which are cached per model item.

#include "ulvoquicktreeitem.h"
#include "ulvoquicktreeitemindex.h"

#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QQmlListProperty>
#include <QSet>
#include <QVariant>
#include <QVector>
#include <QtQuick/private/qquickflickable_p.h>

#include <memory>
#include <vector>

class QAbstractItemModel;
class QQmlComponent;
class ulvoQuickTreeViewModelItem;

class ulvoQuickTreeView : public QQuickFlickable
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* model READ getModel WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QQmlListProperty<ulvoQuickTreeViewModelItem> models READ modelListProperty NOTIFY modelChanged)
    Q_PROPERTY(QModelIndex rootModelIndex READ getRootModelIndex WRITE setRootModelIndex NOTIFY rootModelIndexChanged)
    Q_PROPERTY(bool hideRoot READ hideRoot WRITE setHideRoot NOTIFY hideRootChanged)
    Q_PROPERTY(int rowCount READ getRowCount NOTIFY rowCountChanged)
    Q_PROPERTY(int currentIndex READ getCurrentIndex WRITE setCurrentIndexProperty NOTIFY currentIndexChanged)
    Q_PROPERTY(QQmlComponent* delegate READ getDelegate WRITE setDelegate NOTIFY delegateChanged)
    Q_PROPERTY(double itemHeight READ getItemHeight WRITE setItemHeight NOTIFY itemHeightChanged)
    Q_PROPERTY(double rootItemHeight READ getRootItemHeight WRITE setRootItemHeight NOTIFY rootItemHeightChanged)
    Q_PROPERTY(QVariant currentItemData READ currentItemData NOTIFY currentItemDataChanged)

public:
    static constexpr int kInsertBehindLast = -1;
    static const char* const kLevelContextProperty;
    static const char* const kHasChildrenContextProperty;
    static const char* const kIsExpandedProperty;
    static const char* const kIsExpandableProperty;
    static const char* const kIndexContextProperty;
    static const char* const kModelItemContextProperty;
    static const char* const kParentModelIndex;

    explicit ulvoQuickTreeView(QQuickItem* parent = nullptr);
    ~ulvoQuickTreeView() override;

    QAbstractItemModel* getModel() const;
    void setModel(QAbstractItemModel* model);
    QQmlListProperty<ulvoQuickTreeViewModelItem> modelListProperty();
    QModelIndex getRootModelIndex() const;
    void setRootModelIndex(const QModelIndex& index);
    bool hideRoot() const { return m_hideRoot; }
    void setHideRoot(bool hide);
    int getRowCount() const { return m_rowCount; }
    int getCurrentIndex() const { return m_currentIndex; }
    void setCurrentIndexProperty(int row) { setCurrentIndex(row, true); }
    void setCurrentIndex(int row, bool onlyWhenChanged);
    QQmlComponent* getDelegate() const;
    void setDelegate(QQmlComponent* delegate);
    double getItemHeight() const { return m_itemHeight; }
    void setItemHeight(double height);
    double getRootItemHeight() const { return m_rootItemHeight; }
    void setRootItemHeight(double height);
    QVariant currentItemData() const { return m_currentItemData; }

    // The mirror (not for QML).
    ulvoQuickTreeItem* rootItem() const { return m_rootItem.get(); }
    const std::vector<ulvoQuickTreeItem*>& visibleTreeItems() const { return m_visibleTreeItems; }
    const QList<ulvoQuickTreeViewModelItem*>& modelItems() const { return m_models; }
    ulvoQuickTreeViewModelItem* getModelItem(const QModelIndex& index) const;
    bool fetchData(const QModelIndex& index);
    void addRootData();
    void appendBranch(const QModelIndex& index);
    void addBranch(ulvoQuickTreeViewModelItem* modelItem, const QModelIndex& index, int position);
    unsigned int level(const ulvoQuickTreeItem* item, const ulvoQuickTreeViewModelItem* modelItem) const;
    std::vector<ulvoQuickTreeItem*> retrieveVisibleTreeItems() const;
    void updateVisibleTreeItems();
    void clearTreeItems();
    void addChildren(QAbstractItemModel* model, const QModelIndex& parent, int first, int last);
    void removeChildren(QAbstractItemModel* model, const QModelIndex& parent, int first, int last);
    void removeBranch(const QModelIndex& index);
    void moveChildren(const QModelIndex& sourceParent, int sourceStart, int sourceEnd,
        const QModelIndex& destinationParent, int destinationRow);
    void clearExpandedIndexes();
    void removeInvalidExpandedIndexes();
    void addExpandedIndexesData();
    ulvoQuickTreeItem* getTreeItem(const QModelIndex& index) const;
    ulvoQuickTreeItem* getParentItem(const QModelIndex& index) const;
    int getTreeIndex(const QModelIndex& index) const;
    bool isBranchCollapsed(const QModelIndex& index) const;
    static void removePrevious(std::vector<ulvoQuickTreeItem*>& list, const QModelIndex& index);
    bool isExpanded(const QModelIndex& index) const { return m_expandedIndexes.contains(index); }
    int expandedCount() const { return m_expandedIndexes.size(); }

    // Delegates (not for QML).
    QVariantMap contextPropertiesForVisibleItem(const ulvoQuickTreeItem* item, int row) const;
    static void updateContextPropertiesForVisibleItem(QQuickItem* delegate, const QVariantMap& properties);
    void updateContextProperties(const QModelIndex& index, const QVector<int>& roles);
    QQuickItem* getVisibleItem(int row);
    QQuickItem* getVisibleItemFromCache(ulvoQuickTreeViewModelItem* modelItem);
    void cacheVisibleItems();
    void cacheVisibleItemsOutsideRange(int first, int last);
    void prependVisibleItems(int first);
    void appendVisibleItems(int first, int last);
    void updateVisibleItems();
    void updateContentHeight();
    void layoutVisibleItems();
    void updateAndLayoutVisibleItems();
    void updateWidthOfVisibleItems();
    void clearVisibleItems();
    void clearVisibleItemsCache();
    int indexForPosition(double position) const;
    void findAndUpdateCurrentIndex();
    void updateCurrentItemData();
    ulvoQuickTreeItem* getVisibleTreeItem(int row) const;
    const QList<QQuickItem*>& visibleItems() const { return m_visibleItems; }

    void establishConnections(QAbstractItemModel* model);
    void disconnectModels();
    void expandOrCollapseTreeItem(ulvoQuickTreeItem* item);
    int showModelIndex(const QModelIndex& modelIndex, bool open);

public slots:
    void incrementCurrentIndex();
    void decrementCurrentIndex();
    int parentIndex(int index);
    void toggleItemAt(int index);
    bool openItemAt(int index);
    bool closeItemAt(int index);
    void setCollapsable(int index, bool collapsable);
    QVariant data(int index, const QString& role);
    bool setData(int index, const QString& role, const QVariant& data);
    bool canFetchMore(int index);
    int numChildren(int index);
    int level(int index);
    void positionViewAtIndex(int index);
    int getIndex(const QModelIndex& modelIndex);
    int showModelIndex(const QModelIndex& modelIndex);
    QModelIndex getModelIndex(int index);
    QQuickItem* visibleItemAtContentYPosition(double position, bool extendedBoundaries);
    QVariantList getExpandedEntries(int role);
    void expandIf(const QVariantList& data, int role);
    void expandIf(const QVariant& data, int role);
    void collapseAll();

signals:
    void modelChanged();
    void rootModelIndexChanged();
    void hideRootChanged();
    void rowCountChanged();
    void currentIndexChanged();
    void delegateChanged();
    void itemHeightChanged();
    void rootItemHeightChanged();
    void currentItemDataChanged();
    void resetFinished();

protected slots:
    void modelAboutToBeReset();
    void modelReset();
    void rowsAboutToBeMoved(const QModelIndex& sourceParent, int sourceStart, int sourceEnd,
        const QModelIndex& destinationParent, int destinationRow);
    void rowsMoved(const QModelIndex& sourceParent, int sourceStart, int sourceEnd,
        const QModelIndex& destinationParent, int destinationRow);
    void rowsAboutToBeInserted(const QModelIndex& parent, int first, int last);
    void rowsInserted(const QModelIndex& parent, int first, int last);
    void rowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void rowsRemoved(const QModelIndex& parent, int first, int last);
    void layoutAboutToBeChanged();
    void layoutChanged();
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles);
    void establishConnectionsSlot();
    void onHideRootChanged();
    void reset();
    QVariantList getExpandedEntries(ulvoQuickTreeItem* parent, int role);
    void expandChildrenIf(ulvoQuickTreeItem* parent, const QVariant& data, int role);
    void collapseChildrenOf(ulvoQuickTreeItem* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool childMouseEventFilter(QQuickItem* child, QEvent* event) override;
    void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void viewportMoved(Qt::Orientations orientations) override;

private slots:
    void modelItemDestroyed(QObject* object);

private:
    static void models_append(QQmlListProperty<ulvoQuickTreeViewModelItem>* list, ulvoQuickTreeViewModelItem* item);
    static int models_count(QQmlListProperty<ulvoQuickTreeViewModelItem>* list);
    static ulvoQuickTreeViewModelItem* models_at(QQmlListProperty<ulvoQuickTreeViewModelItem>* list, int i);
    static void models_clear(QQmlListProperty<ulvoQuickTreeViewModelItem>* list);
    void appendModelItem(ulvoQuickTreeViewModelItem* item);
    void clearModelItems();
    void watchModelItem(ulvoQuickTreeViewModelItem* item);
    bool hidesRootOf(const ulvoQuickTreeViewModelItem* modelItem) const;
    void addBranchUnder(ulvoQuickTreeItem* parent, ulvoQuickTreeViewModelItem* modelItem, const QModelIndex& index,
        int position, bool freshParent);
    // What every row of one branch being mirrored shares, taken once per branch.
    struct BranchContext {
        ulvoQuickTreeViewModelItem* modelItem;
        QAbstractItemModel* model;
        QModelIndex root;
        bool hidesRoot;
    };
    void addBranchRows(const BranchContext& context, ulvoQuickTreeItem* parent, const QModelIndex& index, int position,
        bool freshParent);
    void expandItem(ulvoQuickTreeItem* item);
    void collapseItem(ulvoQuickTreeItem* item);
    void relayoutAfterToggle();
    // The first listed row of the index, -1 when it is not listed.
    int listedRowOf(const QModelIndex& index) const;
    void refreshDelegateOfRow(const QModelIndex& index);
    void dropFromVisibleRows(const std::vector<ulvoQuickTreeItem*>& doomed);
    void releaseDelegate(QQuickItem* delegate);
    void destroyDelegate(QQuickItem* delegate);
    QAbstractItemModel* senderModel() const;

    QList<ulvoQuickTreeViewModelItem*> m_models;
    QPointer<QQmlComponent> m_delegate;
    double m_itemHeight = 20.0;
    double m_rootItemHeight = 20.0;
    bool m_hideRoot = false;
    QSet<QPersistentModelIndex> m_expandedIndexes;
    QPersistentModelIndex m_currentModelIndex;
    int m_currentIndex = -1;
    int m_rowCount = 0;
    ulvoQuickTreeItemIndex m_lookup;
    std::unique_ptr<ulvoQuickTreeItem> m_rootItem;
    std::vector<ulvoQuickTreeItem*> m_visibleTreeItems;
    QList<QQuickItem*> m_visibleItems;
    QHash<ulvoQuickTreeViewModelItem*, QList<QQuickItem*>> m_visibleItemsCache;
    QVariant m_currentItemData;

    // The model each model item was connected for, so that a changed model is let go.
    QHash<ulvoQuickTreeViewModelItem*, QPointer<QAbstractItemModel>> m_connectedModels;
    // Model items whose destruction is watched (as objects: they are not touched once gone).
    QHash<QObject*, ulvoQuickTreeViewModelItem*> m_watchedModelItems;
    // The parents' rows of a move, taken while their indexes still hold.
    ulvoQuickTreeItem* m_moveSource = nullptr;
    ulvoQuickTreeItem* m_moveDestination = nullptr;
    bool m_moveAnnounced = false;
    // Rows left the visible list before the model removed them.
    bool m_relistAfterRemoval = false;
};
