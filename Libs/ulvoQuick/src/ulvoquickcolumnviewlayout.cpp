// The column view's columns: their list, display order, x positions, the
// content width, horizontal scrolling and column resizing in the header.
#include "ulvoquickcolumnview.h"

#include "ulvoquickcolumnviewcolumn.h"
#include "ulvoquickcolumnviewheader.h"

#include <algorithm>

QQmlListProperty<ulvoQuickColumnViewColumn> ulvoQuickColumnView::columnsProperty()
{
    return QQmlListProperty<ulvoQuickColumnViewColumn>(this, nullptr, &ulvoQuickColumnView::appendColumn,
        &ulvoQuickColumnView::countColumns, &ulvoQuickColumnView::columnAt, &ulvoQuickColumnView::clearColumns);
}

void ulvoQuickColumnView::appendColumn(
    QQmlListProperty<ulvoQuickColumnViewColumn>* list, ulvoQuickColumnViewColumn* column)
{
    auto* view = static_cast<ulvoQuickColumnView*>(list->object);
    if (!column || view->m_columns.contains(column))
        return;
    const int position = view->m_columns.size();
    column->setParent(view);
    view->m_columns.append(column);
    column->setIndex(position);
    if (column->visible()) {
        view->m_visibleColumnIndices.append(position);
        column->setXPosition(view->getXPositionForColumn(column));
    }
    view->connectColumn(column);
    emit view->columnsChanged();
}

int ulvoQuickColumnView::countColumns(QQmlListProperty<ulvoQuickColumnViewColumn>* list)
{
    return static_cast<ulvoQuickColumnView*>(list->object)->m_columns.size();
}

ulvoQuickColumnViewColumn* ulvoQuickColumnView::columnAt(QQmlListProperty<ulvoQuickColumnViewColumn>* list, int index)
{
    return static_cast<ulvoQuickColumnView*>(list->object)->m_columns.value(index, nullptr);
}

void ulvoQuickColumnView::clearColumns(QQmlListProperty<ulvoQuickColumnViewColumn>* list)
{
    auto* view = static_cast<ulvoQuickColumnView*>(list->object);
    // Rows drop their cells of these columns first.
    view->clearVisibleRows();
    view->clearRowCache();
    for (ulvoQuickColumnViewColumn* column : qAsConst(view->m_columns))
        disconnect(column, nullptr, view, nullptr);
    qDeleteAll(std::exchange(view->m_columns, {}));
    view->m_visibleColumnIndices.clear();
    emit view->columnsChanged();
    view->updateVisibleRows();
}

void ulvoQuickColumnView::connectColumn(ulvoQuickColumnViewColumn* column)
{
    connect(column, &ulvoQuickColumnViewColumn::widthChanged, this, &ulvoQuickColumnView::updateColumnLayout);
    connect(column, &ulvoQuickColumnViewColumn::visibleChanged, this, &ulvoQuickColumnView::updateVisibleColumnIndices);
    // A changed cell delegate may make rows again; its problems are told anew.
    connect(column, &ulvoQuickColumnViewColumn::delegateChanged, this, [this] { m_rowProblemReported = false; });
}

void ulvoQuickColumnView::insertColumn(int index, ulvoQuickColumnViewColumn* column)
{
    if (!column || m_columns.contains(column))
        return;
    const int position = std::max(0, std::min(index, int(m_columns.size())));
    column->setParent(this);
    m_columns.insert(position, column);
    for (int p = position; p < m_columns.size(); ++p)
        m_columns.at(p)->setIndex(p);
    if (column->visible()) {
        m_visibleColumnIndices.append(position);
        column->setXPosition(getXPositionForColumn(column));
    }
    connectColumn(column);
    m_rowProblemReported = false;
    clearVisibleRows();
    clearRowCache();
    updateVisibleRows();
    emit columnsChanged();
}

void ulvoQuickColumnView::setColumnSpacing(qreal spacing)
{
    if (spacing == m_columnSpacing)
        return;
    m_columnSpacing = spacing;
    emit columnSpacingChanged();
}

void ulvoQuickColumnView::setPreventNoVisibleColumns(bool prevent)
{
    if (prevent == m_preventNoVisibleColumns)
        return;
    m_preventNoVisibleColumns = prevent;
    if (!prevent && m_lastVisibleColumn) {
        m_lastVisibleColumn->setHideable(true);
        m_lastVisibleColumn = nullptr;
    }
    emit preventNoVisibleColumnsChanged();
}

QList<int> ulvoQuickColumnView::gatherVisibleColumnIndices() const
{
    QList<const ulvoQuickColumnViewColumn*> visible;
    for (const ulvoQuickColumnViewColumn* column : m_columns) {
        if (column->visible())
            visible.append(column);
    }
    std::stable_sort(visible.begin(), visible.end(),
        [](const ulvoQuickColumnViewColumn* a, const ulvoQuickColumnViewColumn* b) { return a->index() < b->index(); });
    QList<int> positions;
    for (const ulvoQuickColumnViewColumn* column : qAsConst(visible)) {
        int found = -1;
        for (int p = 0; p < m_columns.size(); ++p) {
            if (m_columns.at(p)->index() == column->index()) {
                found = p;
                break;
            }
        }
        positions.append(found);
    }
    return positions;
}

void ulvoQuickColumnView::updateVisibleColumnIndices()
{
    m_visibleColumnIndices = gatherVisibleColumnIndices();
    m_columnVisibilityChanged = true;
    m_columnLayoutChanged = true;
    updateColumnLayout();
    if (m_preventNoVisibleColumns)
        updateLastVisibleColumn();
}

double ulvoQuickColumnView::getXPositionForColumn(const ulvoQuickColumnViewColumn* column) const
{
    if (!column)
        return 0;
    double widths = 0;
    int before = 0;
    for (int position : m_visibleColumnIndices) {
        const ulvoQuickColumnViewColumn* other = m_columns.value(position, nullptr);
        if (!other)
            continue;
        if (other == column)
            break;
        widths += other->width();
        ++before;
    }
    return before * m_columnSpacing + widths;
}

void ulvoQuickColumnView::updateColumnLayout()
{
    for (int position : qAsConst(m_visibleColumnIndices)) {
        if (ulvoQuickColumnViewColumn* column = m_columns.value(position, nullptr))
            column->setXPosition(getXPositionForColumn(column));
    }
    updateColumnIsOnViewport();
    updateContentWidth();
}

void ulvoQuickColumnView::updateColumnIsOnViewport()
{
    for (int position : qAsConst(m_visibleColumnIndices)) {
        ulvoQuickColumnViewColumn* column = m_columns.value(position, nullptr);
        if (!column)
            continue;
        const int left = int(column->xPosition());
        const int right = int(column->width() + left);
        column->setIsOnViewport(left <= contentX() + width() && contentX() <= right);
    }
}

void ulvoQuickColumnView::updateContentWidth()
{
    if (m_header && m_header->resizingColumn())
        return;
    double right = 0;
    if (!m_visibleColumnIndices.isEmpty()) {
        if (const ulvoQuickColumnViewColumn* last = m_columns.value(m_visibleColumnIndices.last(), nullptr))
            right = last->xPosition() + last->width();
    }
    bool shrink = false;
    if (m_columnLayoutChanged) {
        shrink = m_viewMovedHorizontally || m_columnVisibilityChanged;
        m_columnLayoutChanged = false;
    }
    m_viewMovedHorizontally = false;
    m_columnVisibilityChanged = false;
    // Narrower columns never pull the content out from under the scroll position.
    if (!shrink && !isDragging())
        right = std::max(right, contentX() + width());
    setContentWidth(std::max(right, width()));
}

void ulvoQuickColumnView::setContentX(qreal x)
{
    if (m_columnResizing)
        return;
    QQuickFlickable::setContentX(x);
    if (m_columnLayoutChanged && !isDraggingHorizontally()) {
        m_viewMovedHorizontally = true;
        updateContentWidth();
    }
    updateColumnIsOnViewport();
}

void ulvoQuickColumnView::columnResizingChanged()
{
    if (!m_header)
        return;
    if (m_header->resizingColumn()) {
        m_columnResizing = true;
        m_savedContentX = int(contentX());
        return;
    }
    updateColumnLayout();
    m_columnResizing = false;
    setContentX(m_savedContentX);
    m_savedContentX = -1;
    m_columnLayoutChanged = true;
}

void ulvoQuickColumnView::moveColumn(int from, int to, bool positionViewAtColumn)
{
    const int count = m_columns.size();
    if (from < 0 || from >= count || to < 0 || to >= count)
        return;
    QList<ulvoQuickColumnViewColumn*> order = m_columns;
    std::stable_sort(order.begin(), order.end(),
        [](const ulvoQuickColumnViewColumn* a, const ulvoQuickColumnViewColumn* b) { return a->index() < b->index(); });
    order.move(from, to);
    for (int i = 0; i < order.size(); ++i)
        order.at(i)->setIndex(i);
    updateVisibleColumnIndices();
    if (positionViewAtColumn)
        positionViewAtColumnIndex(to);
}

void ulvoQuickColumnView::positionViewAtColumnIndex(int columnIndex)
{
    const auto it = std::find_if(m_columns.cbegin(), m_columns.cend(),
        [columnIndex](const ulvoQuickColumnViewColumn* column) { return column->index() == columnIndex; });
    if (it == m_columns.cend() || !(*it)->visible())
        return;
    const double x = (*it)->xPosition();
    const double w = (*it)->width();
    if (x >= contentX() && x + w <= contentX() + width())
        return;
    setContentX(std::max(std::min(x, contentWidth() - width()), 0.0));
}

void ulvoQuickColumnView::updateLastVisibleColumn()
{
    ulvoQuickColumnViewColumn* only = nullptr;
    int counted = 0;
    for (int position : qAsConst(m_visibleColumnIndices)) {
        ulvoQuickColumnViewColumn* column = m_columns.value(position, nullptr);
        if (column && (column->hideable() || column == m_lastVisibleColumn)) {
            only = column;
            ++counted;
        }
    }
    if (counted != 1)
        only = nullptr;
    if (only == m_lastVisibleColumn)
        return;
    if (only)
        only->setHideable(false);
    if (m_lastVisibleColumn)
        m_lastVisibleColumn->setHideable(true);
    m_lastVisibleColumn = only;
}

void ulvoQuickColumnView::viewportMoved(Qt::Orientations orientations)
{
    QQuickFlickable::viewportMoved(orientations);
    if (orientations & Qt::Vertical)
        updateVisibleRows();
    if (orientations & Qt::Horizontal) {
        if (m_columnLayoutChanged) {
            if (!m_viewMovedHorizontally && isDraggingHorizontally())
                m_viewMovedHorizontally = true;
            updateContentWidth();
        }
        updateColumnIsOnViewport();
    }
    if (m_dragTimer && m_dragTimer->isActive())
        m_dragTimer->stop();
}
