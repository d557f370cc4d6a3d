#include "ulvoquickcolumnviewcell.h"

#include "ulvoquickcolumnviewcolumn.h"
#include "ulvoquickcolumnviewrow.h"

ulvoQuickColumnViewCell::ulvoQuickColumnViewCell(QQuickItem* parent)
    : QQuickRectangle(parent)
{
    setColor(Qt::transparent);
}

bool ulvoQuickColumnViewCell::editable() const
{
    return m_column && m_column->editable();
}

QString ulvoQuickColumnViewCell::role() const
{
    return m_column ? m_column->role() : QString();
}

void ulvoQuickColumnViewCell::setRow(ulvoQuickColumnViewRow* row)
{
    m_row = row;
}

bool ulvoQuickColumnViewCell::shownByColumn() const
{
    return m_column && m_column->visible() && m_column->isOnViewport();
}

void ulvoQuickColumnViewCell::setColumn(ulvoQuickColumnViewColumn* column)
{
    if (m_column)
        disconnect(m_column, nullptr, this, nullptr);
    m_column = column;
    if (!column) {
        setVisible(false);
        return;
    }
    setX(column->xPosition());
    connect(column, &ulvoQuickColumnViewColumn::xPositionChanged, this, &ulvoQuickColumnViewCell::updateXPosition);
    connect(
        column, &ulvoQuickColumnViewColumn::dragXPositionChanged, this, &ulvoQuickColumnViewCell::updateDragPosition);
    setWidth(column->width());
    connect(column, &ulvoQuickColumnViewColumn::widthChanged, this, &ulvoQuickColumnViewCell::updateWidth);
    setVisible(shownByColumn());
    connect(column, &ulvoQuickColumnViewColumn::onViewportChanged, this, &ulvoQuickColumnViewCell::updateVisible);
    connect(column, &ulvoQuickColumnViewColumn::visibleChanged, this, &ulvoQuickColumnViewCell::updateVisible);
    updateMoving();
    connect(column, &ulvoQuickColumnViewColumn::movingChanged, this, &ulvoQuickColumnViewCell::updateMoving);
    connect(column, &ulvoQuickColumnViewColumn::editableChanged, this, &ulvoQuickColumnViewCell::editableChanged);
    if (column->editable())
        emit editableChanged();
}

void ulvoQuickColumnViewCell::setVisible(bool visible)
{
    QQuickItem::setVisible(visible);
    updateData();
}

void ulvoQuickColumnViewCell::updateData()
{
    if (!isVisible()) {
        // Hidden cells hold no value, so the next shown value always signals.
        m_cellData = QVariant();
        return;
    }
    if (!m_row)
        return;
    const QVariant value = m_row->dataForRole(role());
    if (!value.isValid() || value == m_cellData)
        return;
    m_cellData = value;
    emit cellDataChanged();
}

void ulvoQuickColumnViewCell::setCellData(const QVariant& value)
{
    if (value == m_cellData)
        return;
    m_cellData = value;
    emit cellDataChanged();
    if (m_row)
        m_row->setData(value, role());
}

void ulvoQuickColumnViewCell::updateXPosition(qreal x)
{
    if (!m_moving)
        setX(x);
}

void ulvoQuickColumnViewCell::updateDragPosition(qreal x)
{
    setX(x);
}

void ulvoQuickColumnViewCell::updateWidth(qreal width)
{
    setWidth(width);
}

void ulvoQuickColumnViewCell::updateVisible(bool)
{
    setVisible(shownByColumn());
}

void ulvoQuickColumnViewCell::updateMoving()
{
    if (!m_column || m_column->moving() == m_moving)
        return;
    m_moving = m_column->moving();
    if (!m_moving)
        setX(m_column->xPosition());
    emit movingChanged();
}
