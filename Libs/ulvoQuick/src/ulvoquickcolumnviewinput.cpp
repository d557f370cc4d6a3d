// The column view's pointer input: row presses, clicks and double clicks for
// the skin, and the press-and-hold start of a row drag.
#include "ulvoquickcolumnview.h"

#include "ulvoquickcolumnviewheader.h"
#include "ulvoquickcolumnviewrow.h"
#include "ulvoquickdraghandler.h"
#include "ulvoquickmouseevent.h"

#include <QAbstractItemModel>
#include <QMouseEvent>
#include <QtQuick/private/qquickmousearea_p.h>
#include <QtQuick/private/qquicktextinput_p.h>

#include <cmath>
#include <memory>

namespace
{

// Further than this from the press (in either axis), a press is no click.
constexpr float kClickDistance = 4;

// The event as the view sees it, for a child's press, release or double click.
std::unique_ptr<QMouseEvent> translated(const QQuickItem* view, const QQuickItem* item, const QMouseEvent* event)
{
    if (!item || !event)
        return nullptr;
    if (event->source() == Qt::MouseEventSynthesizedByQt)
        return std::make_unique<QMouseEvent>(*event);
    if (event->source() != Qt::MouseEventNotSynthesized)
        return nullptr;
    const QPointF local = view->mapFromItem(item, event->localPos());
    return std::make_unique<QMouseEvent>(event->type(), local, event->windowPos(), event->screenPos(), event->button(),
        event->buttons(), event->modifiers(), Qt::MouseEventNotSynthesized);
}

} // namespace

void ulvoQuickColumnView::setDragHandler(ulvoQuickDragHandler* handler)
{
    if (handler == m_dragHandler)
        return;
    m_dragHandler = handler;
    if (handler) {
        handler->setParentItem(this);
        if (m_dragTimer)
            m_dragTimer->disconnect(this);
        delete m_dragTimer.data();
        m_dragTimer = new QTimer(this);
        m_dragTimer->setSingleShot(true);
        // Never early: a shorter hold is a press, not a drag.
        m_dragTimer->setTimerType(Qt::PreciseTimer);
        connect(m_dragTimer, &QTimer::timeout, this, &ulvoQuickColumnView::initializeDrag);
    }
    emit dragHandlerChanged();
}

void ulvoQuickColumnView::setDragStartTime(int ms)
{
    if (ms == m_dragStartTime)
        return;
    m_dragStartTime = ms;
    emit dragStartTimeChanged();
}

int ulvoQuickColumnView::getRowIndexFromMousePosition(qreal x, qreal y) const
{
    if (const ulvoQuickColumnViewRow* row = getRowFromMousePosition(x, y))
        return row->index();
    const double top = headerBottom();
    if (y <= top || y > contentHeight() - top)
        return -1;
    const double step = m_rowHeight + m_rowSpacing;
    if (step <= 0)
        return -1;
    return int((contentY() + y - top) / step);
}

bool ulvoQuickColumnView::containsRounded(const QMouseEvent* event) const
{
    return contains(QPointF(qRound(event->localPos().x()), qRound(event->localPos().y())));
}

void ulvoQuickColumnView::onMousePressed(QMouseEvent* event, bool fromChild)
{
    if (!fromChild)
        forceActiveFocus();
    m_clickCandidate = !isFlicking() && !isDragging();
    cancelFlick();
    m_pressPosition = QPointF(qRound(event->localPos().x()), qRound(event->localPos().y()));
    m_pressedRowIndex = getRowIndexFromMousePosition(m_pressPosition.x(), m_pressPosition.y());
    if (m_pressedRowIndex < 0)
        return;
    m_dragRowData = getRowDataFromIndex(m_pressedRowIndex);
    emit dragRowDataChanged();
    if (m_dragHandler && event->button() == Qt::LeftButton) {
        m_dragHandler->update();
        if (m_dragTimer)
            m_dragTimer->start(m_dragStartTime);
    }
    if (containsRounded(event)) {
        ulvoQuickMouseEvent mouse(*event);
        emit rowPressed(m_pressedRowIndex, &mouse);
    }
}

void ulvoQuickColumnView::onMouseReleased(QMouseEvent* event)
{
    if (m_clickCandidate) {
        if (m_pressedRowIndex >= 0 && containsRounded(event)) {
            ulvoQuickMouseEvent mouse(*event);
            emit rowClicked(m_pressedRowIndex, &mouse);
        }
        m_clickCandidate = false;
    }
    if (m_dragTimer && m_dragTimer->isActive())
        m_dragTimer->stop();
}

void ulvoQuickColumnView::onMouseDoubleClicked(QMouseEvent* event)
{
    if (m_pressedRowIndex >= 0 && containsRounded(event)) {
        ulvoQuickMouseEvent mouse(*event);
        emit rowDoubleClicked(m_pressedRowIndex, &mouse);
    }
}

void ulvoQuickColumnView::mousePressEvent(QMouseEvent* event)
{
    onMousePressed(event, false);
    if (!m_dragHandler)
        QQuickFlickable::mousePressEvent(event);
}

void ulvoQuickColumnView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_clickCandidate) {
        const float dx = std::fabs(float(qRound(event->localPos().x()) - m_pressPosition.x()));
        const float dy = std::fabs(float(qRound(event->localPos().y()) - m_pressPosition.y()));
        if (dx > kClickDistance || dy > kClickDistance)
            m_clickCandidate = false;
    }
    if (!m_dragHandler)
        QQuickFlickable::mouseMoveEvent(event);
}

void ulvoQuickColumnView::mouseReleaseEvent(QMouseEvent* event)
{
    onMouseReleased(event);
    if (!m_dragHandler)
        QQuickFlickable::mouseReleaseEvent(event);
}

void ulvoQuickColumnView::mouseDoubleClickEvent(QMouseEvent* event)
{
    onMouseDoubleClicked(event);
    if (!m_dragHandler)
        QQuickItem::mouseDoubleClickEvent(event);
}

bool ulvoQuickColumnView::childMouseEventFilter(QQuickItem* item, QEvent* event)
{
    if (const auto* area = qobject_cast<QQuickMouseArea*>(item)) {
        if (area->preventStealing())
            return false;
    }
    if (qobject_cast<QQuickTextInput*>(item))
        return false;
    if (m_dragHandler && m_dragHandler->isDragging())
        return true;
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
        || type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
    if (!mouse)
        return QQuickFlickable::childMouseEventFilter(item, event);
    auto* mouseEvent = static_cast<QMouseEvent*>(event);
    if (m_header) {
        const QPointF inHeader = m_header->mapFromItem(item, mouseEvent->localPos());
        if (m_header->contains(inHeader) || m_header->resizingColumn())
            return false;
    }
    if (type != QEvent::MouseMove) {
        if (const std::unique_ptr<QMouseEvent> copy = translated(this, item, mouseEvent)) {
            if (type == QEvent::MouseButtonPress)
                onMousePressed(copy.get(), true);
            else if (type == QEvent::MouseButtonRelease)
                onMouseReleased(copy.get());
            else
                onMouseDoubleClicked(copy.get());
        }
    }
    return QQuickFlickable::childMouseEventFilter(item, event);
}

void ulvoQuickColumnView::initializeDrag()
{
    if (!m_dragHandler || !m_dragHandler->isEnabled())
        return;
    const int row = getRowIndexFromMousePosition(m_pressPosition.x(), m_pressPosition.y());
    if (row >= 0 && m_selectionModel && !isSelectedRow(row)) {
        if (currentRowIndex() != row)
            setCurrentRowIndex(row);
        if (m_model)
            m_selectionModel->select(m_model->index(currentRowIndex(), 0),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Current);
    }
    m_clickCandidate = false;
    ungrabMouse();
    m_dragHandler->executeDrag();
}
