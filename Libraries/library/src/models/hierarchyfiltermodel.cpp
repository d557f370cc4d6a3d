#include "library/models/hierarchyfiltermodel.h"

#include "library/librarylogging.h"

#include <QJSValue>

HierarchyFilterModel::HierarchyFilterModel(QObject* parent)
    : QAbstractProxyModel(parent)
{
}

// --- structure -------------------------------------------------------------------

QModelIndex HierarchyFilterModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || parent.isValid() || sourceModel() == nullptr)
        return QModelIndex();
    return createIndex(row, column, quintptr(0));
}

QModelIndex HierarchyFilterModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

QModelIndex HierarchyFilterModel::sibling(int row, int column, const QModelIndex& index) const
{
    if (sourceModel() == nullptr)
        return QModelIndex();
    // Views ask for neighbours of this model's items: they share the one level.
    if (index.isValid())
        return this->index(row, column);
    // Without an item: the neighbour of the source parent, an index of the source.
    return sourceModel()->sibling(row, column, m_sourceParent);
}

int HierarchyFilterModel::rowCount(const QModelIndex& parent) const
{
    if (sourceModel() == nullptr || parent.isValid())
        return 0;
    return sourceModel()->rowCount(m_sourceParent);
}

int HierarchyFilterModel::columnCount(const QModelIndex& parent) const
{
    if (sourceModel() == nullptr || parent.isValid())
        return 0;
    return sourceModel()->columnCount(m_sourceParent);
}

bool HierarchyFilterModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && rowCount() > 0;
}

void HierarchyFilterModel::fetchMore(const QModelIndex& parent)
{
    if (sourceModel() != nullptr && !parent.isValid())
        sourceModel()->fetchMore(m_sourceParent);
}

bool HierarchyFilterModel::canFetchMore(const QModelIndex& parent) const
{
    return sourceModel() != nullptr && !parent.isValid() && sourceModel()->canFetchMore(m_sourceParent);
}

QModelIndex HierarchyFilterModel::mapToSource(const QModelIndex& proxyIndex) const
{
    return sourceIndex(proxyIndex.row(), proxyIndex.column());
}

QModelIndex HierarchyFilterModel::sourceIndex(int row, int column) const
{
    if (sourceModel() == nullptr)
        return QModelIndex();
    return sourceModel()->index(row, column, m_sourceParent);
}

QModelIndex HierarchyFilterModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    // Indexes of other models (from the interface) are never looked up in ours.
    if (!sourceIndex.isValid() || sourceIndex.model() != sourceModel())
        return QModelIndex();
    if (sourceModel()->parent(sourceIndex) != m_sourceParent)
        return QModelIndex();
    return createIndex(sourceIndex.row(), sourceIndex.column(), quintptr(0));
}

bool HierarchyFilterModel::hasDirectChild(const QModelIndex& sourceIndex) const
{
    return mapFromSource(sourceIndex).isValid();
}

int HierarchyFilterModel::childRowCount() const
{
    if (sourceModel() == nullptr)
        return 0;
    return sourceModel()->data(m_sourceParent, kChildCountRole).toInt();
}

bool HierarchyFilterModel::hasRows() const
{
    return m_hasRows;
}

bool HierarchyFilterModel::isOrphan() const
{
    return m_orphaned;
}

bool HierarchyFilterModel::isShownLevel(const QModelIndex& sourceParent) const
{
    if (m_sourceParent.isValid())
        return m_sourceParent == sourceParent;
    return !sourceParent.isValid();
}

// --- navigation ------------------------------------------------------------------

QModelIndex HierarchyFilterModel::sourceParentIndex() const
{
    return m_sourceParent;
}

QVariant HierarchyFilterModel::sourceParentIndexVariant() const
{
    return QVariant::fromValue(m_sourceParent);
}

void HierarchyFilterModel::changeSourceParent(const QModelIndex& index)
{
    QModelIndex accepted = index;
    if (accepted.isValid() && accepted.model() != sourceModel()) {
        qCWarning(log_vantor_database_model) << "HierarchyFilterModel: an index of another model shows the root level";
        accepted = QModelIndex();
    }
    beginResetModel();
    m_sourceParent = accepted;
    endResetModel();
    updateHasRows();
    emit sourceParentIndexChanged(m_sourceParent);
}

void HierarchyFilterModel::setSourceParentIndex(const QModelIndex& index)
{
    changeSourceParent(index);
}

void HierarchyFilterModel::goTo(const QModelIndex& proxyIndex)
{
    changeSourceParent(mapToSource(proxyIndex));
}

void HierarchyFilterModel::goUp()
{
    if (sourceModel() == nullptr || !m_sourceParent.isValid())
        return;
    changeSourceParent(m_sourceParent.parent());
}

void HierarchyFilterModel::setSourceParentIndexVariant(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QModelIndex>()) {
        changeSourceParent(value.value<QModelIndex>());
        return;
    }
    if (value.userType() == qMetaTypeId<QPersistentModelIndex>()) {
        changeSourceParent(value.value<QPersistentModelIndex>());
        return;
    }
    if (value.userType() == qMetaTypeId<QJSValue>()) {
        const QJSValue script = value.value<QJSValue>();
        for (const char* name : { "column", "internalId", "model", "parent", "row" }) {
            if (!script.hasProperty(QLatin1String(name)))
                return;
        }
        const int column = script.property(QStringLiteral("column")).toInt();
        const int row = script.property(QStringLiteral("row")).toInt();
        auto* model = qobject_cast<QAbstractItemModel*>(script.property(QStringLiteral("model")).toQObject());
        const QModelIndex parent = script.property(QStringLiteral("parent")).toVariant().value<QModelIndex>();
        if (model != nullptr)
            changeSourceParent(model->index(row, column, parent));
        return;
    }
    qCWarning(log_vantor_database_model) << "Invalid variant provided to setSourceParentIndexVariant, type:"
                                         << value.typeName();
}

void HierarchyFilterModel::updateHasRows()
{
    bool rows = false;
    if (QAbstractItemModel* source = sourceModel()) {
        if (source->canFetchMore(m_sourceParent))
            source->fetchMore(m_sourceParent);
        rows = source->rowCount(m_sourceParent) > 0;
    }
    if (rows != m_hasRows) {
        m_hasRows = rows;
        emit hasRowsChanged(m_hasRows);
    }
}

// --- following the source --------------------------------------------------------

void HierarchyFilterModel::setSourceModel(QAbstractItemModel* model)
{
    beginResetModel();
    if (QAbstractItemModel* old = sourceModel())
        disconnect(old, nullptr, this, nullptr);
    if (model != sourceModel())
        m_sourceParent = QPersistentModelIndex();
    QAbstractProxyModel::setSourceModel(model);
    if (model != nullptr) {
        connect(model, &QAbstractItemModel::dataChanged, this, &HierarchyFilterModel::onDataChanged);
        connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this,
            [this](const QList<QPersistentModelIndex>&, QAbstractItemModel::LayoutChangeHint hint) {
                onLayoutAboutToBeChanged(hint);
            });
        connect(model, &QAbstractItemModel::layoutChanged, this,
            [this](const QList<QPersistentModelIndex>&, QAbstractItemModel::LayoutChangeHint hint) {
                onLayoutChanged(hint);
            });
        connect(
            model, &QAbstractItemModel::rowsAboutToBeInserted, this, &HierarchyFilterModel::onRowsAboutToBeInserted);
        connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int, int) { onRowsInserted(parent); });
        connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &HierarchyFilterModel::onRowsAboutToBeRemoved);
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { onRowsRemoved(); });
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(model, &QAbstractItemModel::modelReset, this, [this] {
            endResetModel();
            updateHasRows();
        });
        connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, &HierarchyFilterModel::onRowsAboutToBeMoved);
        connect(model, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex& from, int, int, const QModelIndex& to, int) { onRowsMoved(from, to); });
    }
    endResetModel();
    updateHasRows();
}

void HierarchyFilterModel::onRowsAboutToBeInserted(const QModelIndex& parent, int first, int last)
{
    if (isShownLevel(parent))
        beginInsertRows(QModelIndex(), first, last);
}

void HierarchyFilterModel::onRowsInserted(const QModelIndex& parent)
{
    if (!isShownLevel(parent))
        return;
    endInsertRows();
    updateHasRows();
}

bool HierarchyFilterModel::checkOrphaned(const QModelIndex& parent, int first, int last)
{
    for (QModelIndex x = m_sourceParent; x.isValid(); x = x.parent()) {
        if (x.parent() == parent && x.row() >= first && x.row() <= last) {
            m_orphaned = true;
            emit orphaned();
            return true;
        }
    }
    return false;
}

void HierarchyFilterModel::onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    // The shown level goes with the source parent: this model then shows the
    // root level, so views are told to start over.
    if (checkOrphaned(parent, first, last)) {
        beginResetModel();
        m_orphanReset = true;
        return;
    }
    if (isShownLevel(parent)) {
        beginRemoveRows(QModelIndex(), first, last);
        m_removing = true;
    }
}

void HierarchyFilterModel::onRowsRemoved()
{
    if (m_orphanReset) {
        m_orphanReset = false;
        endResetModel();
        updateHasRows();
    } else if (m_removing) {
        m_removing = false;
        endRemoveRows();
        updateHasRows();
    }
}

void HierarchyFilterModel::onRowsAboutToBeMoved(
    const QModelIndex& from, int start, int end, const QModelIndex& to, int row)
{
    const bool fromShown = isShownLevel(from);
    const bool toShown = isShownLevel(to);
    // Rows that leave or enter the shown level are removed or inserted here.
    if (fromShown && toShown)
        m_moving = beginMoveRows(QModelIndex(), start, end, QModelIndex(), row);
    else if (fromShown) {
        beginRemoveRows(QModelIndex(), start, end);
        m_moving = true;
    } else if (toShown) {
        beginInsertRows(QModelIndex(), row, row + end - start);
        m_moving = true;
    }
}

void HierarchyFilterModel::onRowsMoved(const QModelIndex& from, const QModelIndex& to)
{
    if (!m_moving)
        return;
    m_moving = false;
    const bool fromShown = isShownLevel(from);
    const bool toShown = isShownLevel(to);
    if (fromShown && toShown)
        endMoveRows();
    else if (fromShown)
        endRemoveRows();
    else
        endInsertRows();
    updateHasRows();
}

void HierarchyFilterModel::onLayoutAboutToBeChanged(QAbstractItemModel::LayoutChangeHint hint)
{
    emit layoutAboutToBeChanged({}, hint);
    m_layoutProxyIndexes = persistentIndexList();
    m_layoutSourceIndexes.clear();
    m_layoutSourceIndexes.reserve(m_layoutProxyIndexes.size());
    for (const QModelIndex& proxyIndex : qAsConst(m_layoutProxyIndexes))
        m_layoutSourceIndexes.append(mapToSource(proxyIndex));
}

void HierarchyFilterModel::onLayoutChanged(QAbstractItemModel::LayoutChangeHint hint)
{
    QModelIndexList moved;
    moved.reserve(m_layoutSourceIndexes.size());
    for (const QPersistentModelIndex& sourceIndex : qAsConst(m_layoutSourceIndexes))
        moved.append(mapFromSource(sourceIndex));
    changePersistentIndexList(m_layoutProxyIndexes, moved);
    m_layoutProxyIndexes.clear();
    m_layoutSourceIndexes.clear();
    emit layoutChanged({}, hint);
}

void HierarchyFilterModel::onDataChanged(
    const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles)
{
    // The source parent's own item: its child count is the proxy's to tell.
    if (isShownLevel(topLeft) && isShownLevel(bottomRight)) {
        if (roles.contains(kChildCountRole))
            emit childRowCountChanged(childRowCount());
        return;
    }
    // Items of the shown level, passed on as this model's indexes.
    if (topLeft.parent() == m_sourceParent && bottomRight.parent() == m_sourceParent)
        emit dataChanged(mapFromSource(topLeft), mapFromSource(bottomRight), roles);
}
