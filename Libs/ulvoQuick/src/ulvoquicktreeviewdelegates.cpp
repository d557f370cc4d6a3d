// The tree view's visual side: delegates for the rows in the viewport window,
// their context properties, scrolling, and the current row.
#include "ulvoquicktreeview.h"

#include "ulvoquicktreeviewmodelitem.h"
#include "ulvoquickutils.h"

#include <QAbstractItemModel>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include <algorithm>

const char* const ulvoQuickTreeView::kLevelContextProperty = "ItemLevel";
const char* const ulvoQuickTreeView::kHasChildrenContextProperty = "ItemHasChildren";
const char* const ulvoQuickTreeView::kIsExpandedProperty = "ItemIsExpanded";
const char* const ulvoQuickTreeView::kIsExpandableProperty = "ItemIsExpandable";
const char* const ulvoQuickTreeView::kIndexContextProperty = "ItemIndex";
const char* const ulvoQuickTreeView::kModelItemContextProperty = "ItemModelItem";
const char* const ulvoQuickTreeView::kParentModelIndex = "ItemParentModelIndex";

namespace
{

QAbstractItemModel* modelOfRow(const ulvoQuickTreeItem* item)
{
    return item && item->modelItem() ? item->modelItem()->model() : nullptr;
}

ulvoQuickTreeViewModelItem* modelItemOfDelegate(QQuickItem* delegate)
{
    const QVariant value = ulvoQuickUtils::getContextPropertyFor(
        delegate, QString::fromLatin1(ulvoQuickTreeView::kModelItemContextProperty));
    return value.isValid() ? value.value<ulvoQuickTreeViewModelItem*>() : nullptr;
}

bool hasModelItemProperty(QQuickItem* delegate)
{
    return ulvoQuickUtils::getContextPropertyFor(
        delegate, QString::fromLatin1(ulvoQuickTreeView::kModelItemContextProperty))
        .isValid();
}

// A component whose document is being torn down (its context already gone) makes nothing.
bool canMakeItems(QQmlComponent* component)
{
    if (!component)
        return false;
    const QQmlContext* context = component->creationContext();
    return context ? context->isValid() : qmlEngine(component) != nullptr;
}

int rowOfDelegate(QQuickItem* delegate)
{
    return ulvoQuickUtils::getContextPropertyFor(
        delegate, QString::fromLatin1(ulvoQuickTreeView::kIndexContextProperty))
        .toInt();
}

} // namespace

QVariantMap ulvoQuickTreeView::contextPropertiesForVisibleItem(const ulvoQuickTreeItem* item, int row) const
{
    QVariantMap properties;
    const QAbstractItemModel* model = modelOfRow(item);
    if (!model)
        return properties;
    const auto roles = model->roleNames();
    for (auto it = roles.constBegin(); it != roles.constEnd(); ++it)
        properties.insert(QString::fromUtf8(it.value()), model->data(item->modelIndex(), it.key()));
    // The view's own names go last: they shadow roles of the same name.
    properties.insert(QString::fromLatin1(kLevelContextProperty), item->level());
    properties.insert(QString::fromLatin1(kHasChildrenContextProperty), item->hasChildren());
    properties.insert(QString::fromLatin1(kIsExpandedProperty), !item->isCollapsed());
    properties.insert(
        QString::fromLatin1(kIsExpandableProperty), item->canCollapse() && item->isCollapsed() && item->hasChildren());
    properties.insert(QString::fromLatin1(kIndexContextProperty), row);
    properties.insert(QString::fromLatin1(kModelItemContextProperty), QVariant::fromValue(item->modelItem()));
    const ulvoQuickTreeItem* parent = item->parentItem();
    properties.insert(QString::fromLatin1(kParentModelIndex),
        parent ? QVariant::fromValue(QModelIndex(parent->modelIndex())) : QVariant::fromValue(QModelIndex()));
    return properties;
}

void ulvoQuickTreeView::updateContextPropertiesForVisibleItem(QQuickItem* delegate, const QVariantMap& properties)
{
    if (!delegate)
        return;
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        ulvoQuickUtils::setContextPropertyFor(delegate, it.key(), it.value());
}

void ulvoQuickTreeView::updateContextProperties(const QModelIndex& index, const QVector<int>& roles)
{
    const int row = listedRowOf(index);
    if (row < 0)
        return;
    const ulvoQuickTreeItem* item = m_visibleTreeItems[size_t(row)];
    const QAbstractItemModel* model = modelOfRow(item);
    if (!model)
        return;
    const auto shown = std::find_if(m_visibleItems.cbegin(), m_visibleItems.cend(),
        [&](QQuickItem* delegate) { return rowOfDelegate(delegate) == row; });
    if (shown == m_visibleItems.cend())
        return;
    if (roles.isEmpty()) {
        updateContextPropertiesForVisibleItem(*shown, contextPropertiesForVisibleItem(item, row));
        return;
    }
    const auto names = model->roleNames();
    QVariantMap changed;
    for (int role : roles)
        if (names.contains(role))
            changed.insert(QString::fromUtf8(names.value(role)), model->data(index, role));
    updateContextPropertiesForVisibleItem(*shown, changed);
}

QQuickItem* ulvoQuickTreeView::getVisibleItemFromCache(ulvoQuickTreeViewModelItem* modelItem)
{
    QList<QQuickItem*>& cached = m_visibleItemsCache[modelItem];
    return cached.isEmpty() ? nullptr : cached.takeLast();
}

QQuickItem* ulvoQuickTreeView::getVisibleItem(int row)
{
    const ulvoQuickTreeItem* item = getVisibleTreeItem(row);
    if (!item)
        return nullptr;
    const QVariantMap properties = contextPropertiesForVisibleItem(item, row);
    ulvoQuickTreeViewModelItem* const modelItem = item->modelItem();
    QQuickItem* delegate = getVisibleItemFromCache(modelItem);
    if (delegate) {
        updateContextPropertiesForVisibleItem(delegate, properties);
        delegate->setVisible(true);
    } else {
        if (modelItem && m_models.contains(modelItem) && canMakeItems(modelItem->delegate()))
            delegate = ulvoQuickUtils::createItemFromComponent(modelItem->delegate(), nullptr, properties);
        if (!delegate && canMakeItems(m_delegate))
            delegate = ulvoQuickUtils::createItemFromComponent(m_delegate, nullptr, properties);
        if (!delegate)
            return nullptr;
        delegate->setParent(contentItem());
        delegate->setParentItem(contentItem());
    }
    delegate->setWidth(width());
    delegate->setHeight(item->height());
    delegate->setY(item->position());
    return delegate;
}

void ulvoQuickTreeView::releaseDelegate(QQuickItem* delegate)
{
    delegate->setVisible(false);
    if (hasModelItemProperty(delegate)) {
        m_visibleItemsCache[modelItemOfDelegate(delegate)].append(delegate);
        return;
    }
    // A delegate of a row without model can never be reused: it goes, instead of piling up.
    delegate->setParentItem(nullptr);
    delegate->deleteLater();
}

void ulvoQuickTreeView::destroyDelegate(QQuickItem* delegate)
{
    // Later, not now: the reset may come from a handler of this very delegate.
    delegate->setVisible(false);
    delegate->setParentItem(nullptr);
    delegate->deleteLater();
}

void ulvoQuickTreeView::cacheVisibleItems()
{
    while (!m_visibleItems.isEmpty())
        releaseDelegate(m_visibleItems.takeLast());
}

void ulvoQuickTreeView::cacheVisibleItemsOutsideRange(int first, int last)
{
    QList<QQuickItem*> kept;
    for (QQuickItem* delegate : qAsConst(m_visibleItems)) {
        const int row = rowOfDelegate(delegate);
        if (row < first || row > last)
            releaseDelegate(delegate);
        else
            kept.append(delegate);
    }
    m_visibleItems.swap(kept);
}

void ulvoQuickTreeView::prependVisibleItems(int first)
{
    if (m_visibleItems.isEmpty())
        return;
    for (int r = rowOfDelegate(m_visibleItems.first()) - 1; r >= first; --r)
        if (QQuickItem* delegate = getVisibleItem(r))
            m_visibleItems.prepend(delegate);
}

void ulvoQuickTreeView::appendVisibleItems(int first, int last)
{
    const int start = m_visibleItems.isEmpty() ? first : rowOfDelegate(m_visibleItems.last()) + 1;
    for (int r = start; r <= last; ++r)
        if (QQuickItem* delegate = getVisibleItem(r))
            m_visibleItems.append(delegate);
}

void ulvoQuickTreeView::updateVisibleItems()
{
    const double y = contentY();
    const double margin = std::max(m_itemHeight, m_rootItemHeight);
    const auto begin = m_visibleTreeItems.cbegin();
    const auto end = m_visibleTreeItems.cend();
    const int u1 = int(std::upper_bound(begin, end, y - margin, treeItemPositionBiggerThan) - begin);
    const int first = u1 <= 1 ? 0 : u1 - 1;
    const int u2 = int(std::upper_bound(begin, end, y + height(), treeItemPositionBiggerThan) - begin);
    int last = std::max(u2 - 1, 0);
    last = std::min(last, int(m_visibleTreeItems.size()) - 1);
    cacheVisibleItemsOutsideRange(first, last);
    prependVisibleItems(first);
    appendVisibleItems(first, last);
}

void ulvoQuickTreeView::updateContentHeight()
{
    const double contentHeight = m_visibleTreeItems.empty()
        ? 0.0
        : m_visibleTreeItems.back()->position() + m_visibleTreeItems.back()->height();
    setContentHeight(contentHeight);
    if (!isMoving() && !isFlicking() && height() > contentHeight && contentY() != 0)
        setContentY(0);
}

void ulvoQuickTreeView::layoutVisibleItems()
{
    if (m_models.isEmpty())
        return;
    updateVisibleItems();
    updateContentHeight();
}

void ulvoQuickTreeView::updateAndLayoutVisibleItems()
{
    updateVisibleTreeItems();
    findAndUpdateCurrentIndex();
    cacheVisibleItems();
    layoutVisibleItems();
}

void ulvoQuickTreeView::updateWidthOfVisibleItems()
{
    const double w = std::max(width(), contentWidth());
    for (QQuickItem* delegate : qAsConst(m_visibleItems))
        delegate->setWidth(w);
}

void ulvoQuickTreeView::clearVisibleItems()
{
    const auto shown = std::exchange(m_visibleItems, {});
    for (QQuickItem* delegate : shown)
        destroyDelegate(delegate);
}

void ulvoQuickTreeView::clearVisibleItemsCache()
{
    const auto cache = std::exchange(m_visibleItemsCache, {});
    for (const QList<QQuickItem*>& delegates : cache)
        for (QQuickItem* delegate : delegates)
            destroyDelegate(delegate);
}

void ulvoQuickTreeView::viewportMoved(Qt::Orientations orientations)
{
    QQuickFlickable::viewportMoved(orientations);
    if ((orientations & Qt::Vertical) && !m_models.isEmpty()) {
        updateVisibleItems();
        updateContentHeight();
    }
}

void ulvoQuickTreeView::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickFlickable::geometryChanged(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width())
        updateWidthOfVisibleItems();
    if (newGeometry.height() != oldGeometry.height() && !m_models.isEmpty()) {
        updateVisibleItems();
        updateContentHeight();
    }
}

void ulvoQuickTreeView::positionViewAtIndex(int index)
{
    const ulvoQuickTreeItem* item = getVisibleTreeItem(index);
    if (!item)
        return;
    const double y = item->position();
    const double h = item->height();
    const auto clamp = [this](double v) { return std::max(0.0, std::min(contentHeight() - height(), v)); };
    if (y < contentY())
        setContentY(clamp(y));
    else if (y + h > contentY() + height())
        setContentY(clamp(y + h - height()));
}

QQuickItem* ulvoQuickTreeView::visibleItemAtContentYPosition(double position, bool extendedBoundaries)
{
    if (m_visibleItems.isEmpty())
        return nullptr;
    if (extendedBoundaries) {
        const QQuickItem* lastItem = m_visibleItems.last();
        if (position < m_visibleItems.first()->y() || position > lastItem->y() + lastItem->height())
            return nullptr;
    }
    QQuickItem* found = nullptr;
    for (QQuickItem* delegate : qAsConst(m_visibleItems))
        if (delegate->y() <= position)
            found = delegate;
    return found;
}

int ulvoQuickTreeView::indexForPosition(double position) const
{
    const auto begin = m_visibleTreeItems.cbegin();
    const int upper
        = int(std::upper_bound(begin, m_visibleTreeItems.cend(), position, treeItemPositionBiggerThan) - begin);
    return std::max(upper - 1, 0);
}

void ulvoQuickTreeView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    forceActiveFocus();
}

bool ulvoQuickTreeView::childMouseEventFilter(QQuickItem*, QEvent* event)
{
    event->setAccepted(true);
    return false;
}

ulvoQuickTreeItem* ulvoQuickTreeView::getVisibleTreeItem(int row) const
{
    if (row < 0 || row >= int(m_visibleTreeItems.size()))
        return nullptr;
    return m_visibleTreeItems[size_t(row)];
}

void ulvoQuickTreeView::setCurrentIndex(int row, bool onlyWhenChanged)
{
    int r = std::min(row, m_rowCount - 1);
    r = std::max(r, 0);
    if (onlyWhenChanged && r == m_currentIndex)
        return;
    m_currentIndex = r;
    if (const ulvoQuickTreeItem* item = getVisibleTreeItem(r))
        m_currentModelIndex = item->modelIndex();
    else if (!m_models.isEmpty() && m_currentModelIndex.isValid())
        m_currentModelIndex = m_models.first()->root();
    else
        m_currentModelIndex = QPersistentModelIndex();
    updateCurrentItemData();
    emit currentIndexChanged();
}

void ulvoQuickTreeView::incrementCurrentIndex()
{
    setCurrentIndex(m_currentIndex + 1, true);
}

void ulvoQuickTreeView::decrementCurrentIndex()
{
    setCurrentIndex(m_currentIndex - 1, true);
}

void ulvoQuickTreeView::findAndUpdateCurrentIndex()
{
    int r = listedRowOf(m_currentModelIndex);
    if (r < 0)
        r = m_currentIndex;
    setCurrentIndex(r, false);
}

void ulvoQuickTreeView::updateCurrentItemData()
{
    const ulvoQuickTreeItem* item = getVisibleTreeItem(m_currentIndex);
    if (!item) {
        if (m_currentItemData.isValid()) {
            m_currentItemData = QVariant();
            emit currentItemDataChanged();
        }
        return;
    }
    const QAbstractItemModel* model = modelOfRow(item);
    if (!model)
        return;
    const QMap<int, QVariant> values = model->itemData(item->modelIndex());
    const auto roles = model->roleNames();
    QVariantMap data;
    for (auto it = roles.constBegin(); it != roles.constEnd(); ++it)
        data.insert(QString::fromUtf8(it.value()), values.value(it.key()));
    m_currentItemData = data;
    emit currentItemDataChanged();
}
