#include "library/models/modelitem.h"

#include "library/librarylogging.h"

#include <algorithm>

ModelItem::ModelItem(Values values, ModelItem* parent)
    : m_values(std::move(values))
    , m_parent(parent)
{
}

ModelItem::~ModelItem() = default;

void ModelItem::appendChild(std::unique_ptr<ModelItem> item)
{
    m_children.push_back(std::move(item));
}

void ModelItem::insertChild(int row, std::unique_ptr<ModelItem> item)
{
    const int at = std::clamp(row, 0, childCount());
    m_children.insert(m_children.begin() + at, std::move(item));
}

void ModelItem::appendChildren(std::vector<std::unique_ptr<ModelItem>> items)
{
    m_children.reserve(m_children.size() + items.size());
    for (std::unique_ptr<ModelItem>& item : items) {
        item->setParentItem(this);
        m_children.push_back(std::move(item));
    }
}

std::unique_ptr<ModelItem> ModelItem::removeChild(ModelItem* item)
{
    const auto found = std::find_if(m_children.begin(), m_children.end(),
        [item](const std::unique_ptr<ModelItem>& child) { return child.get() == item; });
    if (found == m_children.end())
        return nullptr;
    std::unique_ptr<ModelItem> taken = std::move(*found);
    m_children.erase(found);
    return taken;
}

std::vector<std::unique_ptr<ModelItem>> ModelItem::removeAllChildren()
{
    std::vector<std::unique_ptr<ModelItem>> taken;
    taken.swap(m_children);
    return taken;
}

void ModelItem::destroyAllChildren()
{
    m_children.clear();
}

void ModelItem::moveChild(int from, int to)
{
    const int count = childCount();
    if (from < 0 || from >= count || to < 0 || to > count || from == to)
        return;
    // Rotating keeps the items between the two places in their order.
    const auto first = m_children.begin();
    if (from < to)
        std::rotate(first + from, first + from + 1, first + to);
    else
        std::rotate(first + to, first + from, first + from + 1);
}

const ModelItem* ModelItem::child(int row) const
{
    if (row < 0 || row >= childCount()) {
        qCWarning(log_vantor_database_model).nospace()
            << "Unable to provide ModelItem::child for index " << row << " child items size is only " << childCount();
        return nullptr;
    }
    return m_children[static_cast<size_t>(row)].get();
}

ModelItem* ModelItem::child(int row)
{
    if (row < 0 || row >= childCount())
        return nullptr;
    return m_children[static_cast<size_t>(row)].get();
}

std::vector<ModelItem*> ModelItem::children() const
{
    std::vector<ModelItem*> list;
    list.reserve(m_children.size());
    for (const std::unique_ptr<ModelItem>& child : m_children)
        list.push_back(child.get());
    return list;
}

int ModelItem::row() const
{
    if (!m_parent)
        return 0;
    const auto& siblings = m_parent->m_children;
    for (size_t row = 0; row < siblings.size(); ++row)
        if (siblings[row].get() == this)
            return static_cast<int>(row);
    return -1;
}

QVariant ModelItem::data(int k) const
{
    if (k < 0 || k >= m_values.size())
        return QVariant();
    return m_values[k];
}

bool ModelItem::operator==(const ModelItem& other) const
{
    if (m_values != other.m_values || m_children.size() != other.m_children.size())
        return false;
    for (size_t row = 0; row < m_children.size(); ++row)
        if (*m_children[row] != *other.m_children[row])
            return false;
    return true;
}

ModelItem* ModelItem::modelItemFromIndex(const QModelIndex& index, const ModelItem* root)
{
    if (!root || !index.isValid())
        return nullptr;
    auto* item = static_cast<ModelItem*>(index.internalPointer());
    if (!item)
        qCCritical(log_vantor_database_model) << "Invalid model item !!";
    return item;
}

ModelItem* ModelItem::checkItemExists(ModelItem* item, const ModelItem*)
{
    return item;
}
