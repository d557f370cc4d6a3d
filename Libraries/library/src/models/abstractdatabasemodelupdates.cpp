// The request protocol for fresh trees and their merge into the model.
#include "library/models/abstractdatabasemodel.h"

#include "library/librarylogging.h"

#include <QSet>
#include <QThread>

#include <algorithm>

namespace
{

QString idOf(const ModelItem* item)
{
    return item->data(AbstractDatabaseModel::IdRole).toString();
}

} // namespace

void AbstractDatabaseModel::initializeMetaMethods()
{
    // Queued calls carry the callback data, so its type must be known to the
    // meta-type system before the first one is posted.
    qRegisterMetaType<AbstractDatabaseModelCallbackData>("AbstractDatabaseModelCallbackData");
    const QMetaObject* meta = metaObject();
    const int method = meta->indexOfMethod(
        QMetaObject::normalizedSignature("updateModelStructure(AbstractDatabaseModelCallbackData)").constData());
    if (method >= 0)
        m_updateModelStructureMethod = meta->method(method);
}

void AbstractDatabaseModel::initializeStructure()
{
    beginResetModel();
    m_root = std::make_unique<ModelItem>(
        ModelItem::Values { QString(QLatin1String("")), QString(QLatin1String("")), QString(QLatin1String("")) });
    updateModelStructure(AbstractDatabaseModelCallbackData());
    endResetModel();
}

void AbstractDatabaseModel::updateModelStructure(AbstractDatabaseModelCallbackData data)
{
    if (QThread::currentThread() != thread()) {
        data.setId(++m_requestCounter);
        m_updateModelStructureMethod.invoke(this, Qt::QueuedConnection, Q_ARG(AbstractDatabaseModelCallbackData, data));
        return;
    }
    if (!data.idValid())
        data.setId(++m_requestCounter);
    if (data.id() != m_requestCounter.load())
        return;
    setFetchingContent(true);
    internalUpdateModelStructure(data);
}

void AbstractDatabaseModel::onModelStructureUpdated(AbstractDatabaseModelCallbackData data)
{
    if (data.id() != m_requestCounter.load())
        return;
    setFetchingContent(false);
    onNewAbstractDatabaseModelCallbackData(data);
}

void AbstractDatabaseModel::setFetchingContent(bool fetching)
{
    if (m_fetchingContent == fetching)
        return;
    m_fetchingContent = fetching;
    emit fetchingContentChanged();
}

void AbstractDatabaseModel::onNewAbstractDatabaseModelCallbackData(const AbstractDatabaseModelCallbackData& data)
{
    // The shared pointer keeps the tree alive through the merge, whatever the
    // signals' receivers do with their copies.
    const std::shared_ptr<ModelItem> structure = data.structure();
    if (!structure)
        return;
    translateTo(structure.get());
    emit modelStructureUpdated();
    if (!data.select().isEmpty())
        emit selectionRequested(index(data.select()));
    if (!data.rename().isEmpty())
        emit renameRequested(index(data.rename()));
}

void AbstractDatabaseModel::translateTo(const ModelItem* newRoot)
{
    const bool debug = log_vantor_database_abstractmodel_translate().isDebugEnabled();
    if (debug) {
        qCDebug(log_vantor_database_abstractmodel_translate) << "\n" << Q_FUNC_INFO << this << "CurrentItem is:";
        print(m_root.get(), QString());
        qCDebug(log_vantor_database_abstractmodel_translate) << "\n" << Q_FUNC_INFO << this << "NewItem is:";
        print(newRoot, QString());
    }
    emit modelAboutToBeTranslated();
    translate(newRoot, QModelIndex());
    if (debug) {
        qCDebug(log_vantor_database_abstractmodel_translate) << "\n"
                                                             << Q_FUNC_INFO << this << "Translated structure is:";
        print(m_root.get(), QString());
    }
    rebuildPersistentIndices();
    emit modelTranslated();
}

void AbstractDatabaseModel::translate(const ModelItem* freshItem, const QModelIndex& parentIndex)
{
    ModelItem* current = itemOrRoot(parentIndex);
    if (!freshItem)
        return;

    // An empty level whose fresh children are all leaves takes them in one
    // insertion, with nothing left to match or merge.
    if (!current->hasChildren() && freshItem->hasChildren()) {
        const std::vector<ModelItem*> children = freshItem->children();
        if (std::none_of(
                children.begin(), children.end(), [](const ModelItem* child) { return child->hasChildren(); })) {
            append(parentIndex, children);
            return;
        }
    }

    // The first fresh row of each id: siblings are matched by id.
    QHash<QString, int> freshRows;
    freshRows.reserve(freshItem->childCount());
    for (int row = 0; row < freshItem->childCount(); ++row) {
        const QString id = idOf(freshItem->child(row));
        if (!freshRows.contains(id))
            freshRows.insert(id, row);
    }

    // Children the fresh tree lacks go with their subtrees; kept ones take
    // the fresh values.
    for (int i = 0; i < current->childCount();) {
        const auto found = freshRows.constFind(idOf(current->child(i)));
        if (found == freshRows.constEnd()) {
            remove(index(i, 0, parentIndex));
            continue;
        }
        updateDataOfItem(freshItem->child(found.value())->data(), parentIndex, i);
        ++i;
    }
    orderLikeFresh(current, freshRows, parentIndex);

    // An empty level takes all fresh children in one insertion.
    bool appended = false;
    if (!current->hasChildren() && freshItem->hasChildren()) {
        append(parentIndex, freshItem->children());
        appended = true;
        // With unique ids each copy stands at its fresh row: only subtrees
        // remain to be merged.
        if (freshRows.size() == freshItem->childCount()) {
            for (int row = 0; row < freshItem->childCount(); ++row) {
                const ModelItem* freshChild = freshItem->child(row);
                if (freshChild->hasChildren())
                    translate(freshChild, index(row, 0, parentIndex));
            }
            return;
        }
    }

    QSet<QString> currentIds;
    currentIds.reserve(current->childCount());
    for (int row = 0; row < current->childCount(); ++row)
        currentIds.insert(idOf(current->child(row)));
    const bool uniqueIds = currentIds.size() == current->childCount();

    // Missing children are inserted at their fresh rows, and each child's
    // subtree is merged before the next child is looked at.
    for (int i = 0; i < freshItem->childCount(); ++i) {
        const ModelItem* freshChild = freshItem->child(i);
        const QString id = idOf(freshChild);
        if (!appended && !currentIds.contains(id)) {
            insert(parentIndex, i, freshChild->data());
            currentIds.insert(id);
        }
        // The first current child with this id; with unique ids it is the
        // one at row i whenever that one carries the id.
        const int row = uniqueIds && hasChildAt(current, id, i) ? i : findChild(current, id);
        if (row < 0)
            continue;
        const ModelItem* currentChild = current->child(row);
        if (!freshChild->hasChildren() && !currentChild->hasChildren())
            continue;
        translate(freshChild, index(row, 0, parentIndex));
    }
}

void AbstractDatabaseModel::orderLikeFresh(
    ModelItem* current, const QHash<QString, int>& freshRows, const QModelIndex& parentIndex)
{
    // The wanted order: by fresh row, children of the same id in their order.
    std::vector<std::pair<int, const ModelItem*>> wanted;
    wanted.reserve(static_cast<size_t>(current->childCount()));
    bool ordered = true;
    for (int row = 0; row < current->childCount(); ++row) {
        const ModelItem* child = current->child(row);
        const int freshRow = freshRows.value(idOf(child), -1);
        ordered = ordered && (wanted.empty() || wanted.back().first <= freshRow);
        wanted.emplace_back(freshRow, child);
    }
    if (ordered)
        return;
    std::stable_sort(wanted.begin(), wanted.end(),
        [](const std::pair<int, const ModelItem*>& a, const std::pair<int, const ModelItem*>& b) {
            return a.first < b.first;
        });
    // Each child moves up to its place; the ones passed over move down by one.
    for (int target = 0; target < static_cast<int>(wanted.size()); ++target) {
        const ModelItem* child = wanted[static_cast<size_t>(target)].second;
        if (current->child(target) == child)
            continue;
        int from = target + 1;
        while (from < current->childCount() && current->child(from) != child)
            ++from;
        if (from < current->childCount())
            moveRows(parentIndex, from, 1, parentIndex, target);
    }
}

void AbstractDatabaseModel::updateDataOfItem(const ModelItem::Values& values, const QModelIndex& parent, int row)
{
    const QModelIndex item = index(row, 0, parent);
    const ModelItem* current = modelItem(item);
    if (!current)
        return;
    // Most items come back unchanged: one comparison of the stored values.
    if (current->dataSize() == values.size() && current->data() == values)
        return;
    for (int k = 0; k < values.size(); ++k)
        if (values[k] != data(item, k))
            setData(item, values[k], k);
}

void AbstractDatabaseModel::copyData(const QModelIndex& index, const ModelItem* item)
{
    ModelItem* target = modelItem(index);
    if (!target || !item)
        return;
    target->setData(item->data());
    emit dataChanged(index, index, {});
}

void AbstractDatabaseModel::insert(const QModelIndex& parent, int row, const ModelItem::Values& values)
{
    ModelItem* item = itemOrRoot(parent);
    const int at = std::clamp(row, 0, item->childCount());
    beginInsertRows(parent, at, at);
    item->insertChild(at, std::make_unique<ModelItem>(values, item));
    endInsertRows();
}

void AbstractDatabaseModel::append(const QModelIndex& parent, const std::vector<ModelItem*>& items)
{
    if (items.empty())
        return;
    ModelItem* item = itemOrRoot(parent);
    std::vector<std::unique_ptr<ModelItem>> copies;
    copies.reserve(items.size());
    for (const ModelItem* source : items)
        copies.push_back(std::make_unique<ModelItem>(source->data()));
    const int first = item->childCount();
    beginInsertRows(parent, first, first + static_cast<int>(items.size()) - 1);
    item->appendChildren(std::move(copies));
    endInsertRows();
}

void AbstractDatabaseModel::remove(const QModelIndex& index)
{
    ModelItem* item = modelItem(index);
    if (!item || !item->parentItem())
        return;
    const int row = item->row();
    if (row < 0)
        return;
    beginRemoveRows(index.parent(), row, row);
    std::unique_ptr<ModelItem> removed = item->parentItem()->removeChild(item);
    endRemoveRows();
}

bool AbstractDatabaseModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
    const QModelIndex& destinationParent, int destinationChild)
{
    ModelItem* source = itemOrRoot(sourceParent);
    ModelItem* destination = itemOrRoot(destinationParent);
    if (count < 1 || sourceRow < 0 || sourceRow + count > source->childCount() || destinationChild < 0
        || destinationChild > destination->childCount())
        return false;
    if (!beginMoveRows(sourceParent, sourceRow, sourceRow + count - 1, destinationParent, destinationChild))
        return false;
    if (source == destination) {
        if (destinationChild < sourceRow) {
            for (int k = 0; k < count; ++k)
                source->moveChild(sourceRow + k, destinationChild + k);
        } else {
            for (int k = 0; k < count; ++k)
                source->moveChild(sourceRow, destinationChild);
        }
    } else {
        for (int k = 0; k < count; ++k) {
            std::unique_ptr<ModelItem> moved = source->removeChild(source->child(sourceRow));
            moved->setParentItem(destination);
            destination->insertChild(destinationChild + k, std::move(moved));
        }
    }
    endMoveRows();
    return true;
}

void AbstractDatabaseModel::rebuildPersistentIndices()
{
    const QModelIndexList indexes = persistentIndexList();
    for (const QModelIndex& old : indexes) {
        auto* item = static_cast<ModelItem*>(old.internalPointer());
        QModelIndex now;
        if (item && !item->parentItem()) {
            now = index(0, 0);
        } else if (item) {
            const int row = item->row();
            if (row >= 0)
                now = createIndex(row, 0, item);
        }
        if (now != old)
            changePersistentIndex(old, now);
    }
}
