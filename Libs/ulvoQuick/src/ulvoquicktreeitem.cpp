#include "ulvoquicktreeitem.h"

#include "ulvoquicktreeitemindex.h"
#include "ulvoquicktreeviewmodelitem.h"

#include <QAbstractItemModel>
#include <QDebug>
#include <QStringList>

#include <algorithm>

ulvoQuickTreeItem::ulvoQuickTreeItem(
    ulvoQuickTreeItem* parent, ulvoQuickTreeViewModelItem* modelItem, const QModelIndex& index)
    : m_parent(parent)
    , m_modelItem(modelItem)
    , m_index(index)
{
}

ulvoQuickTreeItem::~ulvoQuickTreeItem()
{
    deleteChildren();
    if (m_lookup)
        m_lookup->remove(this);
}

ulvoQuickTreeItem* ulvoQuickTreeItem::child(int position) const
{
    if (position < 0 || position >= numChildren())
        return nullptr;
    return m_children[size_t(position)].get();
}

int ulvoQuickTreeItem::childPosition(const ulvoQuickTreeItem* item) const
{
    for (size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i].get() == item)
            return int(i);
    return -1;
}

void ulvoQuickTreeItem::setModelIndex(const QModelIndex& index)
{
    m_index = index;
    if (m_lookup && m_inLookup)
        m_lookup->add(this);
}

bool ulvoQuickTreeItem::acceptsChild(const QModelIndex& index) const
{
    if (!index.isValid())
        return false;
    if (m_lookup)
        return !m_lookup->findChildOf(this, index);
    return std::none_of(
        m_children.begin(), m_children.end(), [&](const auto& child) { return child->modelIndex() == index; });
}

bool ulvoQuickTreeItem::insertChild(int position, std::unique_ptr<ulvoQuickTreeItem>& item)
{
    if (!item)
        return false;
    if (!item->modelIndex().isValid()) {
        qWarning() << "Failed to insert child with invalid QModelIndex";
        return false;
    }
    if (!acceptsChild(item->modelIndex()))
        return false;
    // List insert semantics: a position beyond the end appends.
    const int at = std::clamp(position, 0, numChildren());
    ulvoQuickTreeItem* const inserted = item.get();
    m_children.insert(m_children.begin() + at, std::move(item));
    if (m_lookup) {
        inserted->setLookup(m_lookup);
        m_lookup->add(inserted);
    }
    return true;
}

bool ulvoQuickTreeItem::appendNewChild(std::unique_ptr<ulvoQuickTreeItem>& item)
{
    if (!item)
        return false;
    if (!item->modelIndex().isValid()) {
        qWarning() << "Failed to insert child with invalid QModelIndex";
        return false;
    }
    ulvoQuickTreeItem* const appended = item.get();
    m_children.push_back(std::move(item));
    if (m_lookup) {
        appended->setLookup(m_lookup);
        m_lookup->add(appended);
    }
    return true;
}

bool ulvoQuickTreeItem::appendChild(std::unique_ptr<ulvoQuickTreeItem>& item)
{
    return insertChild(numChildren(), item);
}

void ulvoQuickTreeItem::moveChild(int from, int to)
{
    const int count = numChildren();
    if (from < 0 || from >= count)
        return;
    int target = from < to ? to - 1 : to;
    target = std::clamp(target, 0, count - 1);
    if (target == from)
        return;
    auto moved = std::move(m_children[size_t(from)]);
    m_children.erase(m_children.begin() + from);
    m_children.insert(m_children.begin() + target, std::move(moved));
}

void ulvoQuickTreeItem::moveChildBlock(int first, int last, int to)
{
    const int count = numChildren();
    first = std::max(first, 0);
    last = std::min(last, count - 1);
    if (first > last)
        return;
    const auto begin = m_children.begin();
    if (to > last + 1)
        std::rotate(begin + first, begin + last + 1, begin + std::min(to, count));
    else if (to < first)
        std::rotate(begin + std::max(to, 0), begin + first, begin + last + 1);
}

std::unique_ptr<ulvoQuickTreeItem> ulvoQuickTreeItem::removeChild(ulvoQuickTreeItem* item)
{
    const int at = childPosition(item);
    if (at < 0)
        return nullptr;
    auto removed = std::move(m_children[size_t(at)]);
    m_children.erase(m_children.begin() + at);
    return removed;
}

ulvoQuickTreeItem* ulvoQuickTreeItem::childWithModelIndex(const QModelIndex& index) const
{
    if (m_index == index)
        return const_cast<ulvoQuickTreeItem*>(this);
    if (m_lookup)
        return m_lookup->findAtOrBelow(this, index);
    // Depth first, in order, without the call stack.
    std::vector<const ulvoQuickTreeItem*> pending;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        pending.push_back(it->get());
    while (!pending.empty()) {
        const ulvoQuickTreeItem* item = pending.back();
        pending.pop_back();
        if (item->m_index == index)
            return const_cast<ulvoQuickTreeItem*>(item);
        for (auto it = item->m_children.rbegin(); it != item->m_children.rend(); ++it)
            pending.push_back(it->get());
    }
    return nullptr;
}

void ulvoQuickTreeItem::updateLevel(unsigned int depth)
{
    std::vector<std::pair<ulvoQuickTreeItem*, unsigned int>> pending { { this, depth } };
    while (!pending.empty()) {
        auto [item, parentLevel] = pending.back();
        pending.pop_back();
        item->m_level = parentLevel + 1;
        for (const auto& child : item->m_children)
            pending.emplace_back(child.get(), item->m_level);
    }
}

QVariant ulvoQuickTreeItem::data(int role) const
{
    if (!m_index.isValid())
        return {};
    return m_index.data(role);
}

std::vector<ulvoQuickTreeItem*> ulvoQuickTreeItem::getOpenedChildren()
{
    std::vector<ulvoQuickTreeItem*> rows;
    appendOpenedChildren(rows);
    return rows;
}

void ulvoQuickTreeItem::appendOpenedChildren(std::vector<ulvoQuickTreeItem*>& rows)
{
    std::vector<ulvoQuickTreeItem*> pending { this };
    while (!pending.empty()) {
        ulvoQuickTreeItem* item = pending.back();
        pending.pop_back();
        if (item->m_index.isValid())
            rows.push_back(item);
        if (item->m_collapsed)
            continue;
        for (auto it = item->m_children.rbegin(); it != item->m_children.rend(); ++it)
            pending.push_back(it->get());
    }
}

QString ulvoQuickTreeItem::allData() const
{
    if (!m_modelItem || !m_index.isValid())
        return QStringLiteral("-----invalid-----");
    if (!m_modelItem->model())
        return {};
    return allDataByMI(m_index);
}

void ulvoQuickTreeItem::deleteChildren()
{
    // Children go before their parent, each with its subtree.
    auto children = std::move(m_children);
    m_children.clear();
    children.clear();
}

void ulvoQuickTreeItem::setLookupKey(const QModelIndex& key, bool listed)
{
    m_lookupKey = key;
    m_inLookup = listed;
}

QString allDataByMI(const QModelIndex& index)
{
    if (!index.isValid())
        return QStringLiteral("-----invalid-----");
    const QAbstractItemModel* model = index.model();
    QStringList values;
    const auto roles = model->roleNames();
    for (auto it = roles.constBegin(); it != roles.constEnd(); ++it)
        values.append(model->data(index, it.key()).toString());
    return values.join(QLatin1Char(','));
}

bool treeItemPositionBiggerThan(double y, const ulvoQuickTreeItem* item)
{
    return y < item->position();
}
