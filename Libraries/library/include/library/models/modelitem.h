#pragma once
// One item of a list tree: a vector of values, whose positions are the
// model's role numbers (0 the id, 1 the display name, 2 the device path, the
// derived model's own from 3 on), and the children it owns.

#include <QModelIndex>
#include <QVariant>
#include <QVector>

#include <memory>
#include <vector>

class ModelItem
{
public:
    using Values = QVector<QVariant>;

    // Does not add itself to `parent`'s children.
    explicit ModelItem(Values values = {}, ModelItem* parent = nullptr);
    // Destroys the whole subtree.
    virtual ~ModelItem();
    ModelItem(const ModelItem&) = delete;
    ModelItem& operator=(const ModelItem&) = delete;

    // Take ownership of `item` without changing its parent pointer.
    void appendChild(std::unique_ptr<ModelItem> item);
    void insertChild(int row, std::unique_ptr<ModelItem> item);
    // Makes this item the parent of each, then appends them in order.
    void appendChildren(std::vector<std::unique_ptr<ModelItem>> items);
    // Takes `item` out of the children and hands it to the caller (null when
    // it is not a child).
    std::unique_ptr<ModelItem> removeChild(ModelItem* item);
    // Empties the children, handing them to the caller.
    std::vector<std::unique_ptr<ModelItem>> removeAllChildren();
    void destroyAllChildren();
    // Moves the child at `from` in front of the child that was at `to`.
    void moveChild(int from, int to);

    // Null outside 0 to childCount() - 1; the read-only form logs a warning.
    const ModelItem* child(int row) const;
    ModelItem* child(int row);
    int childCount() const { return static_cast<int>(m_children.size()); }
    bool hasChildren() const { return !m_children.empty(); }
    std::vector<ModelItem*> children() const;
    ModelItem* parentItem() const { return m_parent; }
    void setParentItem(ModelItem* item) { m_parent = item; }

    // 0 without a parent; -1 when the parent does not list this item.
    int row() const;

    Values data() const { return m_values; }
    // Invalid outside the values.
    QVariant data(int k) const;
    int dataSize() const { return m_values.size(); }
    int columnCount() const { return m_values.size(); }
    void setData(Values values) { m_values = std::move(values); }
    // `k` must lie inside the values.
    void setDataAt(int k, const QVariant& value) { m_values[k] = value; }

    // Same values and, row by row, equal children.
    bool operator==(const ModelItem& other) const;
    bool operator!=(const ModelItem& other) const { return !(*this == other); }

    // The item an index of a model over `root` carries; null for no root or
    // an invalid index, and for an index without item (logged as critical).
    static ModelItem* modelItemFromIndex(const QModelIndex& index, const ModelItem* root);
    static ModelItem* checkItemExists(ModelItem* item, const ModelItem* root);

private:
    std::vector<std::unique_ptr<ModelItem>> m_children;
    Values m_values;
    ModelItem* m_parent;
};
