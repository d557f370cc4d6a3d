#include "ulvoquicktreeview.h"

#include "ulvoquicktreeviewmodelitem.h"

#include <QAbstractItemModel>
#include <QDebug>
#include <QQmlComponent>

#include <algorithm>

ulvoQuickTreeView::ulvoQuickTreeView(QQuickItem* parent)
    : QQuickFlickable(parent)
    , m_rootItem(std::make_unique<ulvoQuickTreeItem>(nullptr, nullptr, QModelIndex()))
{
    m_rootItem->setCanCollapse(false);
    m_rootItem->setLookup(&m_lookup);
    setFiltersChildMouseEvents(true);
    connect(this, &ulvoQuickTreeView::hideRootChanged, this, &ulvoQuickTreeView::onHideRootChanged);
}

ulvoQuickTreeView::~ulvoQuickTreeView()
{
    for (auto it = m_watchedModelItems.constBegin(); it != m_watchedModelItems.constEnd(); ++it)
        disconnect(it.key(), nullptr, this, nullptr);
    disconnectModels();
    clearTreeItems();
    m_rootItem.reset();
    m_expandedIndexes.clear();
    clearVisibleItems();
    clearVisibleItemsCache();
}

// --- Models ---------------------------------------------------------------

QAbstractItemModel* ulvoQuickTreeView::getModel() const
{
    return m_models.size() == 1 ? m_models.first()->model() : nullptr;
}

void ulvoQuickTreeView::setModel(QAbstractItemModel* model)
{
    disconnectModels();
    const auto previous = std::exchange(m_models, {});
    auto* item = new ulvoQuickTreeViewModelItem(this, model, m_delegate);
    watchModelItem(item);
    m_models.append(item);
    m_connectedModels.insert(item, model);
    establishConnections(model);
    if (!model)
        return;
    // The rows were built again: the model items this view made for earlier models hold none of them.
    for (ulvoQuickTreeViewModelItem* old : previous) {
        if (old->parent() != this)
            continue;
        m_watchedModelItems.remove(old);
        disconnect(old, nullptr, this, nullptr);
        old->deleteLater();
    }
}

QQmlListProperty<ulvoQuickTreeViewModelItem> ulvoQuickTreeView::modelListProperty()
{
    return { this, this, &ulvoQuickTreeView::models_append, &ulvoQuickTreeView::models_count,
        &ulvoQuickTreeView::models_at, &ulvoQuickTreeView::models_clear };
}

void ulvoQuickTreeView::models_append(
    QQmlListProperty<ulvoQuickTreeViewModelItem>* list, ulvoQuickTreeViewModelItem* item)
{
    static_cast<ulvoQuickTreeView*>(list->object)->appendModelItem(item);
}

int ulvoQuickTreeView::models_count(QQmlListProperty<ulvoQuickTreeViewModelItem>* list)
{
    return static_cast<ulvoQuickTreeView*>(list->object)->m_models.size();
}

ulvoQuickTreeViewModelItem* ulvoQuickTreeView::models_at(QQmlListProperty<ulvoQuickTreeViewModelItem>* list, int i)
{
    const auto& models = static_cast<ulvoQuickTreeView*>(list->object)->m_models;
    return i >= 0 && i < models.size() ? models.at(i) : nullptr;
}

void ulvoQuickTreeView::models_clear(QQmlListProperty<ulvoQuickTreeViewModelItem>* list)
{
    static_cast<ulvoQuickTreeView*>(list->object)->clearModelItems();
}

void ulvoQuickTreeView::appendModelItem(ulvoQuickTreeViewModelItem* item)
{
    if (!item)
        return;
    m_models.append(item);
    watchModelItem(item);
    connect(item, &ulvoQuickTreeViewModelItem::modelChanged, this, &ulvoQuickTreeView::establishConnectionsSlot,
        Qt::UniqueConnection);
    connect(item, &ulvoQuickTreeViewModelItem::rootChanged, this, &ulvoQuickTreeView::reset, Qt::UniqueConnection);
    connect(item, &ulvoQuickTreeViewModelItem::delegateChanged, this, &ulvoQuickTreeView::reset, Qt::UniqueConnection);
    connect(item, &ulvoQuickTreeViewModelItem::hideRootChanged, this, &ulvoQuickTreeView::onHideRootChanged,
        Qt::UniqueConnection);
    if (item->model()) {
        // An item that already holds its model announces nothing more: it is shown now.
        m_connectedModels.insert(item, item->model());
        establishConnections(item->model());
    }
}

void ulvoQuickTreeView::clearModelItems()
{
    for (ulvoQuickTreeViewModelItem* item : qAsConst(m_models)) {
        disconnect(item, &ulvoQuickTreeViewModelItem::modelChanged, this, nullptr);
        disconnect(item, &ulvoQuickTreeViewModelItem::rootChanged, this, nullptr);
        disconnect(item, &ulvoQuickTreeViewModelItem::delegateChanged, this, nullptr);
        disconnect(item, &ulvoQuickTreeViewModelItem::hideRootChanged, this, nullptr);
    }
    disconnectModels();
    m_models.clear();
    emit modelChanged();
    // No row may keep a model item that left the list.
    reset();
}

void ulvoQuickTreeView::watchModelItem(ulvoQuickTreeViewModelItem* item)
{
    if (m_watchedModelItems.contains(item))
        return;
    m_watchedModelItems.insert(item, item);
    connect(item, &QObject::destroyed, this, &ulvoQuickTreeView::modelItemDestroyed);
}

void ulvoQuickTreeView::modelItemDestroyed(QObject* object)
{
    ulvoQuickTreeViewModelItem* const item = m_watchedModelItems.take(object);
    if (!item)
        return;
    m_models.removeAll(item);
    const QPointer<QAbstractItemModel> model = m_connectedModels.take(item);
    if (model) {
        bool stillShown = false;
        for (ulvoQuickTreeViewModelItem* other : qAsConst(m_models))
            stillShown = stillShown || other->model() == model;
        if (!stillShown)
            disconnect(model, nullptr, this, nullptr);
    }
    reset();
}

void ulvoQuickTreeView::establishConnectionsSlot()
{
    auto* item = qobject_cast<ulvoQuickTreeViewModelItem*>(sender());
    if (!item || !m_models.contains(item))
        return;
    QAbstractItemModel* const model = item->model();
    const QPointer<QAbstractItemModel> previous = m_connectedModels.value(item);
    if (previous && previous != model) {
        bool stillShown = false;
        for (ulvoQuickTreeViewModelItem* other : qAsConst(m_models))
            stillShown = stillShown || (other != item && other->model() == previous);
        if (!stillShown)
            disconnect(previous, nullptr, this, nullptr);
    }
    m_connectedModels.insert(item, model);
    if (!model) {
        // Its rows belong to a model no longer shown.
        reset();
        return;
    }
    establishConnections(model);
}

void ulvoQuickTreeView::establishConnections(QAbstractItemModel* model)
{
    if (!model)
        return;
    // Once per model, however often it is announced.
    connect(model, &QAbstractItemModel::dataChanged, this, &ulvoQuickTreeView::dataChanged, Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &ulvoQuickTreeView::modelAboutToBeReset,
        Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::modelReset, this, &ulvoQuickTreeView::modelReset, Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, &ulvoQuickTreeView::rowsAboutToBeMoved,
        Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::rowsMoved, this, &ulvoQuickTreeView::rowsMoved, Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, &ulvoQuickTreeView::rowsAboutToBeInserted,
        Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::rowsInserted, this, &ulvoQuickTreeView::rowsInserted, Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &ulvoQuickTreeView::rowsAboutToBeRemoved,
        Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &ulvoQuickTreeView::rowsRemoved, Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, &ulvoQuickTreeView::layoutAboutToBeChanged,
        Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::layoutChanged, this, &ulvoQuickTreeView::layoutChanged, Qt::UniqueConnection);
    setCurrentIndex(0, true);
    reset();
    emit modelChanged();
}

void ulvoQuickTreeView::disconnectModels()
{
    for (ulvoQuickTreeViewModelItem* item : qAsConst(m_models))
        if (QAbstractItemModel* model = item->model())
            disconnect(model, nullptr, this, nullptr);
    for (const QPointer<QAbstractItemModel>& model : qAsConst(m_connectedModels))
        if (model)
            disconnect(model, nullptr, this, nullptr);
    m_connectedModels.clear();
}

QModelIndex ulvoQuickTreeView::getRootModelIndex() const
{
    if (m_models.size() > 1) {
        qWarning() << Q_FUNC_INFO << "Not supported for multiple models";
        return {};
    }
    return m_models.isEmpty() ? QModelIndex() : m_models.first()->root();
}

void ulvoQuickTreeView::setRootModelIndex(const QModelIndex& index)
{
    if (m_models.size() > 1) {
        qWarning() << Q_FUNC_INFO
                   << "Not supported for multiple models. Set root in ULVOTreeViewModelItem instance instead.";
        return;
    }
    if (m_models.isEmpty() || m_models.first()->root() == index)
        return;
    m_models.first()->setRoot(index);
    emit rootModelIndexChanged();
    reset();
}

void ulvoQuickTreeView::setHideRoot(bool hide)
{
    if (m_hideRoot == hide)
        return;
    m_hideRoot = hide;
    emit hideRootChanged();
}

QQmlComponent* ulvoQuickTreeView::getDelegate() const
{
    return m_models.size() == 1 ? m_models.first()->delegate() : m_delegate.data();
}

void ulvoQuickTreeView::setDelegate(QQmlComponent* delegate)
{
    const bool changed = m_delegate != delegate;
    m_delegate = delegate;
    const auto models = m_models;
    for (ulvoQuickTreeViewModelItem* item : models)
        item->setDelegate(delegate);
    if (changed)
        emit delegateChanged();
}

void ulvoQuickTreeView::setItemHeight(double height)
{
    if (m_itemHeight == height)
        return;
    m_itemHeight = height;
    emit itemHeightChanged();
}

void ulvoQuickTreeView::setRootItemHeight(double height)
{
    if (m_rootItemHeight == height)
        return;
    m_rootItemHeight = height;
    emit rootItemHeightChanged();
}

void ulvoQuickTreeView::reset()
{
    clearTreeItems();
    clearExpandedIndexes();
    clearVisibleItems();
    clearVisibleItemsCache();
    if (!m_models.isEmpty()) {
        addRootData();
        updateVisibleTreeItems();
        updateVisibleItems();
        updateContentHeight();
    }
    emit resetFinished();
}

void ulvoQuickTreeView::onHideRootChanged()
{
    updateVisibleTreeItems();
    cacheVisibleItems();
    layoutVisibleItems();
}

// --- The mirror -----------------------------------------------------------

bool ulvoQuickTreeView::hidesRootOf(const ulvoQuickTreeViewModelItem* modelItem) const
{
    return m_hideRoot || (modelItem && modelItem->hideRoot());
}

ulvoQuickTreeViewModelItem* ulvoQuickTreeView::getModelItem(const QModelIndex& index) const
{
    if (m_models.size() == 1)
        return m_models.first();
    if (!index.isValid())
        return nullptr;
    for (ulvoQuickTreeViewModelItem* item : m_models) {
        const QModelIndex root = item->root();
        if (root.model() && root.model() != index.model())
            continue;
        QModelIndex up = index;
        while (up.isValid() && up != root)
            up = up.parent();
        if (up == root && item->model() == index.model())
            return item;
    }
    return nullptr;
}

bool ulvoQuickTreeView::fetchData(const QModelIndex& index)
{
    ulvoQuickTreeViewModelItem* item = getModelItem(index);
    QAbstractItemModel* model = item ? item->model() : nullptr;
    if (!model || !model->hasChildren(index) || !model->canFetchMore(index))
        return false;
    model->fetchMore(index);
    return true;
}

void ulvoQuickTreeView::addRootData()
{
    const auto models = m_models;
    for (ulvoQuickTreeViewModelItem* item : models) {
        const QModelIndex root = item->root();
        if (root.isValid()) {
            fetchData(root);
            appendBranch(root);
        } else if (QAbstractItemModel* model = item->model()) {
            const int rows = model->rowCount();
            for (int i = 0; i < rows; ++i)
                appendBranch(model->index(i, 0));
        }
    }
}

void ulvoQuickTreeView::appendBranch(const QModelIndex& index)
{
    ulvoQuickTreeViewModelItem* item = m_models.size() == 1 ? m_models.first() : getModelItem(index);
    if (!item) {
        qWarning() << "Corresponding ulvoQuickTreeViewItem was not found for index" << index;
        return;
    }
    addBranch(item, index, kInsertBehindLast);
}

void ulvoQuickTreeView::addBranch(ulvoQuickTreeViewModelItem* modelItem, const QModelIndex& index, int position)
{
    if (!index.isValid() || !modelItem)
        return;
    const QModelIndex parentIndex = index.parent();
    ulvoQuickTreeItem* parent = parentIndex.isValid() ? m_lookup.find(parentIndex) : nullptr;
    if (!parent) {
        if (!getModelItem(index))
            return;
        parent = m_rootItem.get();
    }
    addBranchUnder(parent, modelItem, index, position, false);
}

void ulvoQuickTreeView::addBranchUnder(ulvoQuickTreeItem* parent, ulvoQuickTreeViewModelItem* modelItem,
    const QModelIndex& index, int position, bool freshParent)
{
    QAbstractItemModel* const model = modelItem->model();
    if (!model)
        return;
    const BranchContext context { modelItem, model, modelItem->root(), hidesRootOf(modelItem) };
    addBranchRows(context, parent, index, position, freshParent);
}

void ulvoQuickTreeView::addBranchRows(
    const BranchContext& context, ulvoQuickTreeItem* parent, const QModelIndex& index, int position, bool freshParent)
{
    auto created = std::make_unique<ulvoQuickTreeItem>(parent, context.modelItem, index);
    ulvoQuickTreeItem* const item = created.get();
    // The rows of a parent made by this very walk are new: none can already be there.
    const bool inserted = freshParent   ? parent->appendNewChild(created)
        : position == kInsertBehindLast ? parent->appendChild(created)
                                        : parent->insertChild(position, created);
    if (!inserted) {
        qWarning() << "failed to addbranch";
        return;
    }
    const bool isRoot = context.root.isValid() && index == context.root;
    if (context.hidesRoot && isRoot)
        item->setCollapsed(false);
    else
        // Asked with the item's own persistent index: a bare index would make a temporary one.
        item->setCollapsed(m_expandedIndexes.isEmpty() || !m_expandedIndexes.contains(item->modelIndex()));
    // As level(item, modelItem), with the branch's root and hiding taken once.
    unsigned int itemLevel = 0;
    if (parent->modelIndex().isValid() && !isRoot && !(context.hidesRoot && parent->modelIndex() == context.root))
        itemLevel = parent->level() + 1;
    item->setLevel(itemLevel);
    item->setHeight(itemLevel != 0 ? m_itemHeight : m_rootItemHeight);
    const int rows = context.model->rowCount(index);
    if (rows <= 0)
        return;
    item->reserveChildren(rows);
    for (int i = 0; i < rows; ++i)
        addBranchRows(context, item, context.model->index(i, 0, index), i, true);
}

unsigned int ulvoQuickTreeView::level(const ulvoQuickTreeItem* item, const ulvoQuickTreeViewModelItem* modelItem) const
{
    if (!item || !modelItem || !item->parentItem())
        return 0;
    const ulvoQuickTreeItem* parent = item->parentItem();
    if (!parent->modelIndex().isValid())
        return 0;
    const QModelIndex root = modelItem->root();
    if (parent->modelIndex() == root && hidesRootOf(modelItem))
        return 0;
    if (!item->modelIndex().isValid() || item->modelIndex() == root)
        return 0;
    return parent->level() + 1;
}

std::vector<ulvoQuickTreeItem*> ulvoQuickTreeView::retrieveVisibleTreeItems() const
{
    std::vector<ulvoQuickTreeItem*> rows;
    for (const auto& child : m_rootItem->children()) {
        ulvoQuickTreeItem* q = child.get();
        const ulvoQuickTreeViewModelItem* item = getModelItem(q->modelIndex());
        if (!item)
            continue;
        const QModelIndex root = item->root();
        if (root.isValid()) {
            q = q->childWithModelIndex(root);
            if (!q)
                continue;
        }
        const size_t start = rows.size();
        q->appendOpenedChildren(rows);
        if (root.isValid() && hidesRootOf(item) && rows.size() > start)
            rows.erase(rows.begin() + long(start));
    }
    return rows;
}

void ulvoQuickTreeView::updateVisibleTreeItems()
{
    m_visibleTreeItems.clear();
    if (m_rootItem) {
        m_visibleTreeItems = retrieveVisibleTreeItems();
        double y = 0;
        for (size_t i = 0; i < m_visibleTreeItems.size(); ++i) {
            ulvoQuickTreeItem* item = m_visibleTreeItems[i];
            item->setIndex(int(i));
            item->setPosition(y);
            y += item->height();
        }
    }
    m_rowCount = int(m_visibleTreeItems.size());
    m_relistAfterRemoval = false;
    emit rowCountChanged();
}

void ulvoQuickTreeView::clearTreeItems()
{
    m_visibleTreeItems.clear();
    m_lookup.clear();
    if (m_rootItem)
        m_rootItem->deleteChildren();
    m_moveSource = m_moveDestination = nullptr;
    m_moveAnnounced = false;
}

void ulvoQuickTreeView::addChildren(QAbstractItemModel* model, const QModelIndex& parent, int first, int last)
{
    if (!model || last < first)
        return;
    ulvoQuickTreeViewModelItem* item = nullptr;
    if (m_models.size() == 1) {
        item = m_models.first();
    } else {
        item = getModelItem(parent);
        if (!item) {
            qWarning() << "Corresponding ulvoQuickTreeViewItem was not found for parent" << parent;
            return;
        }
    }
    for (int r = first; r <= last; ++r)
        addBranch(item, model->index(r, 0, parent), r);
}

void ulvoQuickTreeView::removeChildren(QAbstractItemModel* model, const QModelIndex& parent, int first, int last)
{
    if (!model || last < first)
        return;
    std::vector<ulvoQuickTreeItem*> doomed;
    for (int r = first; r <= last; ++r) {
        const QModelIndex index = model->index(r, 0, parent);
        if (!index.isValid())
            continue;
        ulvoQuickTreeItem* item = m_lookup.find(index);
        if (item && item->parentItem())
            doomed.push_back(item);
    }
    dropFromVisibleRows(doomed);
    for (ulvoQuickTreeItem* item : doomed)
        item->parentItem()->removeChild(item).reset();
}

void ulvoQuickTreeView::removeBranch(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    ulvoQuickTreeItem* item = m_lookup.find(index);
    if (!item || !item->parentItem())
        return;
    dropFromVisibleRows({ item });
    item->parentItem()->removeChild(item).reset();
}

void ulvoQuickTreeView::dropFromVisibleRows(const std::vector<ulvoQuickTreeItem*>& doomed)
{
    // A move the model announced is over once rows go (the parents it named may be among them).
    m_moveSource = m_moveDestination = nullptr;
    m_moveAnnounced = false;
    if (doomed.empty() || m_visibleTreeItems.empty())
        return;
    QSet<const ulvoQuickTreeItem*> gone;
    for (const ulvoQuickTreeItem* item : doomed)
        gone.insert(item);
    const auto listedBelowGone = [&](const ulvoQuickTreeItem* row) {
        for (const ulvoQuickTreeItem* up = row; up; up = up->parentItem())
            if (gone.contains(up))
                return true;
        return false;
    };
    const auto end = std::remove_if(m_visibleTreeItems.begin(), m_visibleTreeItems.end(), listedBelowGone);
    if (end != m_visibleTreeItems.end()) {
        m_visibleTreeItems.erase(end, m_visibleTreeItems.end());
        m_relistAfterRemoval = true;
    }
}

void ulvoQuickTreeView::moveChildren(const QModelIndex& sourceParent, int sourceStart, int sourceEnd,
    const QModelIndex& destinationParent, int destinationRow)
{
    if (!sourceParent.isValid() || !destinationParent.isValid())
        return;
    ulvoQuickTreeItem* source = m_moveAnnounced ? m_moveSource : m_lookup.find(sourceParent);
    ulvoQuickTreeItem* destination = m_moveAnnounced ? m_moveDestination : m_lookup.find(destinationParent);
    if (!source || !destination)
        return;
    if (sourceEnd >= sourceStart) {
        const int n = sourceEnd - sourceStart + 1;
        if (source == destination) {
            if (n == 1)
                source->moveChild(sourceStart, destinationRow);
            else
                source->moveChildBlock(sourceStart, sourceEnd, destinationRow);
            if (QAbstractItemModel* model = source->modelItem() ? source->modelItem()->model() : nullptr) {
                const int from = std::max(0, std::min(sourceStart, destinationRow));
                const int to = std::min(model->rowCount(destinationParent) - 1, std::max(destinationRow, sourceEnd));
                for (int i = from; i <= to && i < source->numChildren(); ++i)
                    source->child(i)->setModelIndex(model->index(i, 0, destinationParent));
            }
        } else {
            for (int r = sourceEnd; r >= sourceStart; --r) {
                if (r >= source->numChildren())
                    continue;
                ulvoQuickTreeItem* c = source->child(r);
                if (destination->acceptsChild(c->modelIndex())) {
                    std::unique_ptr<ulvoQuickTreeItem> taken = source->removeChild(c);
                    if (destination->insertChild(destinationRow, taken))
                        c->setParentItem(destination);
                }
                c->updateLevel(destination->level());
            }
        }
    }
    if (destination->canCollapse())
        destination->setCollapsed(false);
}

void ulvoQuickTreeView::clearExpandedIndexes()
{
    m_expandedIndexes.clear();
}

void ulvoQuickTreeView::removeInvalidExpandedIndexes()
{
    for (auto it = m_expandedIndexes.begin(); it != m_expandedIndexes.end();) {
        if (it->isValid())
            ++it;
        else
            it = m_expandedIndexes.erase(it);
    }
}

void ulvoQuickTreeView::addExpandedIndexesData()
{
    addRootData();
    const auto expanded = m_expandedIndexes;
    for (const QPersistentModelIndex& index : expanded) {
        fetchData(index);
        appendBranch(index);
    }
}

void ulvoQuickTreeView::expandItem(ulvoQuickTreeItem* item)
{
    item->setCollapsed(false);
    m_expandedIndexes.insert(item->modelIndex());
    fetchData(item->modelIndex());
}

void ulvoQuickTreeView::collapseItem(ulvoQuickTreeItem* item)
{
    item->setCollapsed(true);
    m_expandedIndexes.remove(item->modelIndex());
}

void ulvoQuickTreeView::expandChildrenIf(ulvoQuickTreeItem* parent, const QVariant& data, int role)
{
    if (!parent)
        return;
    for (const auto& child : parent->children()) {
        if (child->hasChildren() && child->data(role) == data)
            child->setCollapsed(false);
        expandChildrenIf(child.get(), data, role);
    }
}

void ulvoQuickTreeView::collapseChildrenOf(ulvoQuickTreeItem* parent)
{
    if (!parent)
        return;
    for (const auto& child : parent->children()) {
        child->setCollapsed(true);
        collapseChildrenOf(child.get());
    }
}

QVariantList ulvoQuickTreeView::getExpandedEntries(ulvoQuickTreeItem* parent, int role)
{
    QVariantList entries;
    if (!parent)
        return entries;
    for (const auto& child : parent->children()) {
        if (!child->isCollapsed())
            entries.append(child->data(role));
        entries.append(getExpandedEntries(child.get(), role));
    }
    return entries;
}

ulvoQuickTreeItem* ulvoQuickTreeView::getTreeItem(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    return m_lookup.find(index);
}

int ulvoQuickTreeView::getTreeIndex(const QModelIndex& index) const
{
    const ulvoQuickTreeItem* item = getTreeItem(index);
    return item ? item->index() : -1;
}

ulvoQuickTreeItem* ulvoQuickTreeView::getParentItem(const QModelIndex& index) const
{
    const QModelIndex parent = index.parent();
    if (parent.isValid())
        if (ulvoQuickTreeItem* item = getTreeItem(parent))
            return item;
    return getModelItem(index) ? m_rootItem.get() : nullptr;
}

bool ulvoQuickTreeView::isBranchCollapsed(const QModelIndex& index) const
{
    for (const ulvoQuickTreeItem* item = getTreeItem(index); item; item = item->parentItem())
        if (item->isCollapsed())
            return true;
    return false;
}

void ulvoQuickTreeView::removePrevious(std::vector<ulvoQuickTreeItem*>& list, const QModelIndex& index)
{
    if (list.empty() || !index.isValid())
        return;
    const auto found = std::find_if(
        list.begin(), list.end(), [&](const ulvoQuickTreeItem* item) { return item->modelIndex() == index; });
    if (found == list.end())
        return;
    if (found == list.begin())
        list.erase(found);
    else
        list.erase(list.begin(), found);
}

// --- Model signals --------------------------------------------------------

QAbstractItemModel* ulvoQuickTreeView::senderModel() const
{
    return qobject_cast<QAbstractItemModel*>(sender());
}

void ulvoQuickTreeView::modelAboutToBeReset() { }

void ulvoQuickTreeView::modelReset()
{
    reset();
}

void ulvoQuickTreeView::rowsAboutToBeMoved(
    const QModelIndex& sourceParent, int, int, const QModelIndex& destinationParent, int)
{
    // The parents are looked up while the indexes still name them.
    m_moveSource = getTreeItem(sourceParent);
    m_moveDestination = getTreeItem(destinationParent);
    m_moveAnnounced = true;
}

void ulvoQuickTreeView::rowsMoved(const QModelIndex& sourceParent, int sourceStart, int sourceEnd,
    const QModelIndex& destinationParent, int destinationRow)
{
    // The rows that changed place are found under their new indexes.
    if (m_moveAnnounced) {
        m_lookup.takeKeysOfChildren(m_moveSource ? m_moveSource : m_rootItem.get());
        m_lookup.takeKeysOfChildren(m_moveDestination ? m_moveDestination : m_rootItem.get());
        if (!m_moveSource || !m_moveDestination)
            m_lookup.takeKeysOfChildren(m_rootItem.get());
    }
    moveChildren(sourceParent, sourceStart, sourceEnd, destinationParent, destinationRow);
    m_moveSource = m_moveDestination = nullptr;
    m_moveAnnounced = false;
    updateAndLayoutVisibleItems();
}

void ulvoQuickTreeView::rowsAboutToBeInserted(const QModelIndex&, int, int) { }

void ulvoQuickTreeView::rowsInserted(const QModelIndex& parent, int first, int last)
{
    QAbstractItemModel* const model = senderModel();
    if (!model)
        return;
    ulvoQuickTreeItem* const parentItem = parent.isValid() ? getTreeItem(parent) : nullptr;
    // The rows behind the new ones moved down: their keys first, so that no new row looks like one of them.
    m_lookup.takeKeysOfChildren(parentItem ? parentItem : (parent.isValid() ? nullptr : m_rootItem.get()));
    const bool hadChildren = parentItem && parentItem->hasChildren();
    addChildren(model, parent, first, last);
    if (parent.isValid()) {
        for (const ulvoQuickTreeItem* up = parentItem; up; up = up->parentItem()) {
            if (!up->isCollapsed())
                continue;
            if (parentItem && !hadChildren && parentItem->hasChildren())
                refreshDelegateOfRow(parent);
            return;
        }
    }
    updateAndLayoutVisibleItems();
}

void ulvoQuickTreeView::rowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    QAbstractItemModel* const model = senderModel();
    if (!model || last < first)
        return;
    removeChildren(model, parent, first, last);
}

void ulvoQuickTreeView::rowsRemoved(const QModelIndex& parent, int, int)
{
    removeInvalidExpandedIndexes();
    ulvoQuickTreeItem* const parentItem = parent.isValid() ? getTreeItem(parent) : nullptr;
    m_lookup.takeKeysOfChildren(parentItem ? parentItem : (parent.isValid() ? nullptr : m_rootItem.get()));
    const bool relist = m_relistAfterRemoval;
    m_relistAfterRemoval = false;
    if (parent.isValid() && !relist) {
        for (const ulvoQuickTreeItem* up = parentItem; up; up = up->parentItem()) {
            if (!up->isCollapsed())
                continue;
            if (parentItem && !parentItem->hasChildren())
                refreshDelegateOfRow(parent);
            return;
        }
    }
    updateAndLayoutVisibleItems();
}

void ulvoQuickTreeView::layoutAboutToBeChanged()
{
    clearTreeItems();
}

void ulvoQuickTreeView::layoutChanged()
{
    removeInvalidExpandedIndexes();
    addExpandedIndexesData();
    updateAndLayoutVisibleItems();
}

void ulvoQuickTreeView::dataChanged(
    const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles)
{
    QAbstractItemModel* const model = senderModel();
    if (!model || bottomRight.column() < topLeft.column())
        return;
    const QModelIndex parent = topLeft.parent();
    // Only column 0 is mirrored.
    if (topLeft.column() > 0)
        return;
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
        const QModelIndex index = model->index(r, 0, parent);
        const int row = listedRowOf(index);
        if (row < 0)
            continue;
        if (row == m_currentIndex)
            updateCurrentItemData();
        updateContextProperties(index, roles);
    }
}

void ulvoQuickTreeView::refreshDelegateOfRow(const QModelIndex& index)
{
    if (listedRowOf(index) >= 0)
        updateContextProperties(index, {});
}

int ulvoQuickTreeView::listedRowOf(const QModelIndex& index) const
{
    int row = -1;
    const int listed = int(m_visibleTreeItems.size());
    for (const ulvoQuickTreeItem* item : m_lookup.findAll(index)) {
        const int at = item->index();
        if (at >= 0 && at < listed && m_visibleTreeItems[size_t(at)] == item && (row < 0 || at < row))
            row = at;
    }
    return row;
}

// --- Row operations -------------------------------------------------------

void ulvoQuickTreeView::relayoutAfterToggle()
{
    updateVisibleTreeItems();
    cacheVisibleItems();
    layoutVisibleItems();
}

void ulvoQuickTreeView::expandOrCollapseTreeItem(ulvoQuickTreeItem* item)
{
    if (!item)
        return;
    if (m_expandedIndexes.contains(item->modelIndex()))
        collapseItem(item);
    else
        expandItem(item);
    relayoutAfterToggle();
}

int ulvoQuickTreeView::parentIndex(int index)
{
    const ulvoQuickTreeItem* item = getVisibleTreeItem(index);
    if (!item || !item->parentItem() || item->parentItem()->index() < 0)
        return 0;
    return item->parentItem()->index();
}

void ulvoQuickTreeView::toggleItemAt(int index)
{
    ulvoQuickTreeItem* item = getVisibleTreeItem(index);
    if (item && item->canCollapse())
        expandOrCollapseTreeItem(item);
}

bool ulvoQuickTreeView::openItemAt(int index)
{
    ulvoQuickTreeItem* item = getVisibleTreeItem(index);
    if (!item || !item->canCollapse() || m_expandedIndexes.contains(item->modelIndex()))
        return false;
    expandItem(item);
    relayoutAfterToggle();
    return true;
}

bool ulvoQuickTreeView::closeItemAt(int index)
{
    ulvoQuickTreeItem* item = getVisibleTreeItem(index);
    if (!item || !item->canCollapse() || !m_expandedIndexes.contains(item->modelIndex()))
        return false;
    collapseItem(item);
    relayoutAfterToggle();
    return true;
}

void ulvoQuickTreeView::setCollapsable(int index, bool collapsable)
{
    ulvoQuickTreeItem* item = getVisibleTreeItem(index);
    if (!item)
        return;
    item->setCanCollapse(collapsable);
    if (!collapsable && item->isCollapsed())
        item->setCollapsed(false);
    expandOrCollapseTreeItem(item);
}

namespace
{

int roleNumber(const QAbstractItemModel* model, const QString& role)
{
    const QByteArray name = role.toUtf8();
    const auto roles = model->roleNames();
    for (auto it = roles.constBegin(); it != roles.constEnd(); ++it)
        if (it.value() == name)
            return it.key();
    return Qt::DisplayRole;
}

QAbstractItemModel* modelOf(const ulvoQuickTreeItem* item)
{
    return item && item->modelItem() ? item->modelItem()->model() : nullptr;
}

} // namespace

QVariant ulvoQuickTreeView::data(int index, const QString& role)
{
    const ulvoQuickTreeItem* item = getVisibleTreeItem(index);
    const QAbstractItemModel* model = modelOf(item);
    if (!model)
        return {};
    return item->data(roleNumber(model, role));
}

bool ulvoQuickTreeView::setData(int index, const QString& role, const QVariant& data)
{
    const ulvoQuickTreeItem* item = getVisibleTreeItem(index);
    QAbstractItemModel* model = modelOf(item);
    if (!model || !item->modelIndex().isValid())
        return false;
    return model->setData(item->modelIndex(), data, roleNumber(model, role));
}

bool ulvoQuickTreeView::canFetchMore(int index)
{
    const ulvoQuickTreeItem* item = getVisibleTreeItem(index);
    QAbstractItemModel* model = modelOf(item);
    return model && model->canFetchMore(item->modelIndex());
}

int ulvoQuickTreeView::numChildren(int index)
{
    const ulvoQuickTreeItem* item = getVisibleTreeItem(index);
    return item ? item->numChildren() : 0;
}

int ulvoQuickTreeView::level(int index)
{
    const ulvoQuickTreeItem* item = getVisibleTreeItem(index);
    return item ? int(item->level()) : 0;
}

int ulvoQuickTreeView::getIndex(const QModelIndex& modelIndex)
{
    return listedRowOf(modelIndex);
}

int ulvoQuickTreeView::showModelIndex(const QModelIndex& modelIndex)
{
    return showModelIndex(modelIndex, false);
}

int ulvoQuickTreeView::showModelIndex(const QModelIndex& modelIndex, bool open)
{
    if (!modelIndex.isValid())
        return -1;
    int row = getIndex(modelIndex);
    if (row == -1) {
        const QModelIndex parent = modelIndex.parent();
        if (parent.isValid())
            showModelIndex(parent, true);
        row = getIndex(modelIndex);
        if (row == -1)
            return -1;
    }
    if (open)
        openItemAt(row);
    return row;
}

QModelIndex ulvoQuickTreeView::getModelIndex(int index)
{
    const ulvoQuickTreeItem* item = getVisibleTreeItem(index);
    return item ? QModelIndex(item->modelIndex()) : QModelIndex();
}

QVariantList ulvoQuickTreeView::getExpandedEntries(int role)
{
    return getExpandedEntries(m_rootItem.get(), role);
}

void ulvoQuickTreeView::expandIf(const QVariantList& data, int role)
{
    for (const QVariant& value : data)
        expandChildrenIf(m_rootItem.get(), value, role);
}

void ulvoQuickTreeView::expandIf(const QVariant& data, int role)
{
    expandChildrenIf(m_rootItem.get(), data, role);
}

void ulvoQuickTreeView::collapseAll()
{
    collapseChildrenOf(m_rootItem.get());
}
