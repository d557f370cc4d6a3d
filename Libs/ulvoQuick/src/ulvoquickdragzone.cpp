#include "ulvoquickdragzone.h"

#include "ulvoquickdraghandler.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QtQuick/private/qquickevents_p_p.h>

#include <cstdlib>

namespace
{

QPoint rounded(const QPointF& point)
{
    return QPoint(qRound(point.x()), qRound(point.y()));
}

} // namespace

ulvoQuickDragZone::ulvoQuickDragZone(QQuickItem* parent)
    : QQuickItem(parent)
{
    setAcceptHoverEvents(true);
    setFiltersChildMouseEvents(true);
    setAcceptedMouseButtons(Qt::AllButtons);
    m_startTimer.setSingleShot(true);
    m_startTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_startTimer, &QTimer::timeout, this, &ulvoQuickDragZone::startDrag);
}

ulvoQuickDragZone::~ulvoQuickDragZone()
{
    popHoverCursor();
    delete m_dragHandler.data();
}

void ulvoQuickDragZone::setDragHandler(ulvoQuickDragHandler* handler)
{
    if (handler == m_dragHandler)
        return;
    m_dragHandler = handler;
    if (m_dragHandler) {
        m_dragHandler->setParentItem(this);
        passMimeDataToHandler();
    }
    emit dragHandlerChanged();
}

void ulvoQuickDragZone::setMimeType(const QString& type)
{
    if (type == m_mimeType)
        return;
    m_mimeType = type;
    emit mimeTypeChanged();
    passMimeDataToHandler();
}

void ulvoQuickDragZone::setMimeData(const QVariant& data)
{
    if (data == m_mimeData)
        return;
    m_mimeData = data;
    emit mimeDataChanged();
    passMimeDataToHandler();
}

void ulvoQuickDragZone::setStartDragDelay(int delay)
{
    if (delay == m_startDragDelay)
        return;
    m_startDragDelay = delay;
    emit startDragDelayChanged();
}

void ulvoQuickDragZone::setAcceptedButtons(Qt::MouseButtons buttons)
{
    if (buttons == acceptedMouseButtons())
        return;
    setAcceptedMouseButtons(buttons);
    emit acceptedMouseButtonsChanged();
}

void ulvoQuickDragZone::passMimeDataToHandler()
{
    if (m_dragHandler)
        m_dragHandler->setMimeData(m_mimeType, m_mimeData.toString());
}

void ulvoQuickDragZone::mousePressEvent(QMouseEvent* event)
{
    m_pressPosition = rounded(event->localPos());
    QQuickItem::mousePressEvent(event);
    if (!event->isAccepted() && (acceptedMouseButtons() & event->button())) {
        event->accept();
        m_startTimer.start(m_startDragDelay);
    }
}

void ulvoQuickDragZone::checkDistance(const QPoint& position)
{
    if ((position - m_pressPosition).manhattanLength() < QGuiApplication::styleHints()->startDragDistance())
        return;
    if (!m_startTimer.isActive())
        return;
    m_startTimer.stop();
    startDrag();
}

void ulvoQuickDragZone::mouseMoveEvent(QMouseEvent* event)
{
    QQuickItem::mouseMoveEvent(event);
    checkDistance(rounded(event->localPos()));
}

void ulvoQuickDragZone::startDrag()
{
    if (!m_dragHandler)
        return;
    m_dragStarted = true;
    m_dragHandler->update();
    m_dragHandler->executeDrag();
}

void ulvoQuickDragZone::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint position = rounded(event->localPos());
    if (!m_dragStarted && contains(position)) {
        QQuickMouseEvent mouse;
        mouse.reset(position.x(), position.y(), event->button(), event->buttons(), event->modifiers(), true, false);
        mouse.setAccepted(true);
        emit clicked(&mouse);
    }
    m_startTimer.stop();
    m_dragStarted = false;
    QQuickItem::mouseReleaseEvent(event);
}

bool ulvoQuickDragZone::childMouseEventFilter(QQuickItem* item, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const bool swallow = m_dragStarted && item->contains(item->mapFromScene(mouse->windowPos()));
        m_dragStarted = false;
        m_startTimer.stop();
        return swallow;
    }
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->buttons() != Qt::LeftButton)
            break;
        const QPoint position = rounded(mapFromScene(mouse->windowPos()));
        if (event->type() == QEvent::MouseMove) {
            checkDistance(position);
        } else if (mouse->isAccepted()) {
            m_pressPosition = position;
            m_startTimer.start(m_startDragDelay);
        }
        return false;
    }
    default:
        break;
    }
    return QQuickItem::childMouseEventFilter(item, event);
}

void ulvoQuickDragZone::hoverEnterEvent(QHoverEvent* event)
{
    if (!m_hoverCursorSet) {
        m_hoverCursorSet = true;
        QGuiApplication::setOverrideCursor(QCursor(Qt::SizeAllCursor));
    }
    QQuickItem::hoverEnterEvent(event);
}

void ulvoQuickDragZone::hoverLeaveEvent(QHoverEvent* event)
{
    popHoverCursor();
    QQuickItem::hoverLeaveEvent(event);
}

void ulvoQuickDragZone::popHoverCursor()
{
    if (!m_hoverCursorSet)
        return;
    m_hoverCursorSet = false;
    QGuiApplication::restoreOverrideCursor();
}
