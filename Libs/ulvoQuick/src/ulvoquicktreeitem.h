#pragma once
// One mirrored row (column 0) of a model shown by the tree view: its place in
// the mirror tree, its open state and where the view lists it.

#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <vector>

class ulvoQuickTreeItemIndex;
class ulvoQuickTreeViewModelItem;

class ulvoQuickTreeItem
{
public:
    ulvoQuickTreeItem(ulvoQuickTreeItem* parent, ulvoQuickTreeViewModelItem* modelItem, const QModelIndex& index);
    virtual ~ulvoQuickTreeItem();
    ulvoQuickTreeItem(const ulvoQuickTreeItem&) = delete;
    ulvoQuickTreeItem& operator=(const ulvoQuickTreeItem&) = delete;

    ulvoQuickTreeItem* parentItem() const { return m_parent; }
    void setParentItem(ulvoQuickTreeItem* parent) { m_parent = parent; }

    const std::vector<std::unique_ptr<ulvoQuickTreeItem>>& children() const { return m_children; }
    ulvoQuickTreeItem* child(int position) const;
    int numChildren() const { return int(m_children.size()); }
    bool hasChildren() const { return !m_children.empty(); }
    void reserveChildren(int count) { m_children.reserve(size_t(std::max(count, 0))); }
    // The place of a child in the children, -1 when it is not one.
    int childPosition(const ulvoQuickTreeItem* item) const;

    ulvoQuickTreeViewModelItem* modelItem() const { return m_modelItem; }
    void setModelItem(ulvoQuickTreeViewModelItem* modelItem) { m_modelItem = modelItem; }
    const QPersistentModelIndex& modelIndex() const { return m_index; }
    void setModelIndex(const QModelIndex& index);

    bool isCollapsed() const { return m_collapsed; }
    void setCollapsed(bool collapsed) { m_collapsed = collapsed; }
    bool canCollapse() const { return m_canCollapse; }
    void setCanCollapse(bool canCollapse) { m_canCollapse = canCollapse; }
    int index() const { return m_row; }
    void setIndex(int row) { m_row = row; }
    unsigned int level() const { return m_level; }
    void setLevel(unsigned int level) { m_level = level; }
    double height() const { return m_height; }
    void setHeight(double height) { m_height = height; }
    double position() const { return m_position; }
    void setPosition(double position) { m_position = position; }

    // Takes the item when the children accept it (a valid index not yet among
    // them); otherwise `item` keeps it. The item's parent is not changed.
    [[nodiscard]] bool insertChild(int position, std::unique_ptr<ulvoQuickTreeItem>& item);
    [[nodiscard]] bool appendChild(std::unique_ptr<ulvoQuickTreeItem>& item);
    // Appends without looking for a child of the same index: for rows of a
    // parent that is being built, which cannot repeat one another.
    [[nodiscard]] bool appendNewChild(std::unique_ptr<ulvoQuickTreeItem>& item);
    // Moves the child at `from` to land before the child that stood at `to`.
    void moveChild(int from, int to);
    // Moves the children first ... last as one block before the child that stood at `to`.
    void moveChildBlock(int first, int last, int to);
    // Whether insertChild would take an item for the index.
    bool acceptsChild(const QModelIndex& index) const;
    // Gives the child back to the caller (null when it is not one).
    std::unique_ptr<ulvoQuickTreeItem> removeChild(ulvoQuickTreeItem* item);
    ulvoQuickTreeItem* childWithModelIndex(const QModelIndex& index) const;
    void updateLevel(unsigned int depth);
    QVariant data(int role) const;
    // This row (when it is one) and every row below it that is not under a closed one, in pre-order.
    std::vector<ulvoQuickTreeItem*> getOpenedChildren();
    void appendOpenedChildren(std::vector<ulvoQuickTreeItem*>& rows);
    QString allData() const;
    void deleteChildren();

    // The lookup every item of the view's mirror is listed in; children take their parent's.
    ulvoQuickTreeItemIndex* lookup() const { return m_lookup; }
    void setLookup(ulvoQuickTreeItemIndex* lookup) { m_lookup = lookup; }
    // The index under which the lookup holds the item (it lags behind the
    // persistent index until the lookup takes the row's new place).
    const QModelIndex& lookupKey() const { return m_lookupKey; }
    void setLookupKey(const QModelIndex& key, bool listed);
    bool inLookup() const { return m_inLookup; }

private:
    ulvoQuickTreeItem* m_parent;
    std::vector<std::unique_ptr<ulvoQuickTreeItem>> m_children;
    ulvoQuickTreeViewModelItem* m_modelItem;
    QPersistentModelIndex m_index;
    bool m_collapsed = false;
    bool m_canCollapse = true;
    int m_row = -1;
    unsigned int m_level = 0;
    double m_height = 0;
    double m_position = 0;
    ulvoQuickTreeItemIndex* m_lookup = nullptr;
    QModelIndex m_lookupKey;
    bool m_inLookup = false;
};

// The diagnostic text of ulvoQuickTreeItem::allData for a bare index.
QString allDataByMI(const QModelIndex& index);
// The ordering of the upper-bound searches over the visible rows, sorted by position.
bool treeItemPositionBiggerThan(double y, const ulvoQuickTreeItem* item);
