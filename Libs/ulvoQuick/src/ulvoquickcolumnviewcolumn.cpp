#include "ulvoquickcolumnviewcolumn.h"

#include <QtGlobal>

ulvoQuickColumnViewColumn::ulvoQuickColumnViewColumn(QObject* parent)
    : QObject(parent)
{
}

void ulvoQuickColumnViewColumn::setWidth(qreal width)
{
    const qreal w = qMax(m_minimumWidth, qMin(m_maximumWidth, width));
    if (w == m_width)
        return;
    if (m_defaultWidth == 0)
        m_defaultWidth = w;
    m_width = w;
    emit widthChanged(w);
}

void ulvoQuickColumnViewColumn::resetWidth()
{
    setWidth(m_defaultWidth);
}

void ulvoQuickColumnViewColumn::setRole(const QString& value)
{
    if (value == m_role)
        return;
    m_role = value;
    emit roleChanged();
}

void ulvoQuickColumnViewColumn::setTitle(const QString& value)
{
    if (value == m_title)
        return;
    m_title = value;
    emit titleChanged();
}

void ulvoQuickColumnViewColumn::setMinimumWidth(qreal value)
{
    if (qFuzzyCompare(value + 1, m_minimumWidth + 1))
        return;
    m_minimumWidth = value;
    emit minimumWidthChanged();
}

void ulvoQuickColumnViewColumn::setMaximumWidth(qreal value)
{
    if (qFuzzyCompare(value + 1, m_maximumWidth + 1))
        return;
    m_maximumWidth = value;
    emit maximumWidthChanged();
}

void ulvoQuickColumnViewColumn::setDelegate(QQmlComponent* value)
{
    if (value == m_delegate)
        return;
    m_delegate = value;
    emit delegateChanged();
}

void ulvoQuickColumnViewColumn::setVisible(bool value)
{
    if (value == m_visible)
        return;
    m_visible = value;
    emit visibleChanged(value);
}

void ulvoQuickColumnViewColumn::setHorizontalAlignment(Qt::Alignment value)
{
    if (value == m_horizontalAlignment)
        return;
    m_horizontalAlignment = value;
    emit horizontalAlignmentChanged();
}

void ulvoQuickColumnViewColumn::setIndex(int value)
{
    if (value == m_index)
        return;
    m_index = value;
    emit indexChanged();
}

void ulvoQuickColumnViewColumn::setXPosition(qreal value)
{
    if (qFuzzyCompare(value + 1, m_xPosition + 1))
        return;
    m_xPosition = value;
    emit xPositionChanged(value);
}

void ulvoQuickColumnViewColumn::setDragXPosition(qreal value)
{
    if (qFuzzyCompare(value + 1, m_dragXPosition + 1))
        return;
    m_dragXPosition = value;
    emit dragXPositionChanged(value);
}

void ulvoQuickColumnViewColumn::setMoving(bool value)
{
    if (value == m_moving)
        return;
    m_moving = value;
    emit movingChanged();
}

void ulvoQuickColumnViewColumn::setSorted(bool value)
{
    if (value == m_sorted)
        return;
    m_sorted = value;
    emit sortedChanged();
}

void ulvoQuickColumnViewColumn::setSortIndex(int value)
{
    if (value == m_sortIndex)
        return;
    m_sortIndex = value;
    emit sortIndexChanged();
}

void ulvoQuickColumnViewColumn::setSortable(bool value)
{
    if (value == m_sortable)
        return;
    m_sortable = value;
    emit sortableChanged();
}

void ulvoQuickColumnViewColumn::setSortOrder(Qt::SortOrder value)
{
    if (value == m_sortOrder)
        return;
    m_sortOrder = value;
    emit sortOrderChanged();
}

void ulvoQuickColumnViewColumn::setDefaultSortOrder(Qt::SortOrder value)
{
    if (value == m_defaultSortOrder)
        return;
    m_defaultSortOrder = value;
    emit defaultSortOrderChanged();
}

void ulvoQuickColumnViewColumn::setSearchable(bool value)
{
    if (value == m_searchable)
        return;
    m_searchable = value;
    emit searchableChanged();
}

void ulvoQuickColumnViewColumn::setSearch(bool value)
{
    if (value == m_search)
        return;
    m_search = value;
    emit searchChanged();
}

void ulvoQuickColumnViewColumn::setHideable(bool value)
{
    if (value == m_hideable)
        return;
    m_hideable = value;
    emit hideableChanged();
}

void ulvoQuickColumnViewColumn::setEditable(bool value)
{
    if (value == m_editable)
        return;
    m_editable = value;
    emit editableChanged();
}

void ulvoQuickColumnViewColumn::setIsOnViewport(bool value)
{
    if (value == m_isOnViewport)
        return;
    m_isOnViewport = value;
    emit onViewportChanged(value);
}
