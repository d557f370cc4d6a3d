#include "ulvoquicktouchdraghandle.h"

#include <QQuickWindow>
#include <QTouchEvent>

ulvoQuickTouchDragHandle::ulvoQuickTouchDragHandle(QQuickItem* parent)
    : QQuickItem(parent)
{
}

// A handle destroyed during a drag tells its listener the drag went away.
ulvoQuickTouchDragHandle::~ulvoQuickTouchDragHandle()
{
    if (m_handler)
        m_handler->abort();
}

void ulvoQuickTouchDragHandle::setPayload(const QVariant& payload)
{
    if (m_payload == payload)
        return;
    m_payload = payload;
    emit payloadChanged();
}

void ulvoQuickTouchDragHandle::setHotSpot(const QPointF& hotSpot)
{
    if (qFuzzyCompare(m_hotSpot.x() + 1.0, hotSpot.x() + 1.0) && qFuzzyCompare(m_hotSpot.y() + 1.0, hotSpot.y() + 1.0))
        return;
    m_hotSpot = hotSpot;
    emit hotSpotChanged();
}

void ulvoQuickTouchDragHandle::setDragAxis(Axis axis)
{
    if (m_dragAxis == axis)
        return;
    m_dragAxis = axis;
    emit dragAxisChanged();
}

void ulvoQuickTouchDragHandle::setOrigin(QQuickItem* origin)
{
    if (m_origin == origin)
        return;
    m_origin = origin;
    emit originChanged();
}

bool ulvoQuickTouchDragHandle::startFollowingDrag(
    QQuickItem* sourceItem, const QPointF& globalPos, const int& touchId, const QStringList& dragKeys)
{
    if (!parentItem() || !window())
        return false;
    if (m_handler)
        abortDrag();
    if (!m_origin)
        setOrigin(sourceItem);
    followTouch(globalPos);
    setVisible(true);
    m_touchId = touchId;
    grabTouchPoints({ touchId });
    grabMouse();
    ulvoQuickTouchDrag::Info info;
    info.globalPosition = globalPos;
    info.handle = this;
    info.dragKeys = dragKeys;
    m_handler = std::make_unique<ulvoQuickTouchDrag::Handler>(std::move(info), window()->contentItem());
    emit isDraggedChanged();
    return true;
}

void ulvoQuickTouchDragHandle::abortDrag()
{
    if (!m_handler)
        return;
    m_handler->abort();
    deactivate();
}

void ulvoQuickTouchDragHandle::followTouch(const QPointF& globalPos)
{
    if (QQuickItem* const parent = parentItem())
        setPosition(parent->mapFromGlobal(globalPos) - m_hotSpot);
}

void ulvoQuickTouchDragHandle::updateIsTouchInInSourceItem(const QPointF& globalPos)
{
    const bool inside = m_origin && m_origin->contains(m_origin->mapFromGlobal(globalPos));
    if (inside == m_isTouchInSourceItem)
        return;
    m_isTouchInSourceItem = inside;
    emit isTouchInSourceItemChanged();
}

void ulvoQuickTouchDragHandle::handleDragMove(const QPointF& globalPos)
{
    if (!m_handler)
        return;
    followTouch(globalPos);
    updateIsTouchInInSourceItem(globalPos);
    m_handler->handleMoveAt(globalPos);
}

void ulvoQuickTouchDragHandle::handleDragRelease()
{
    if (!m_handler)
        return;
    m_handler->handleRelease();
    deactivate();
}

void ulvoQuickTouchDragHandle::deactivate()
{
    m_handler.reset();
    if (window() && window()->mouseGrabberItem() == this)
        ungrabMouse();
    ungrabTouchPoints();
    emit isDraggedChanged();
    setVisible(false);
}

void ulvoQuickTouchDragHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_handler) {
        event->ignore();
        return;
    }
    handleDragMove(QPointF(event->globalPos()));
}

void ulvoQuickTouchDragHandle::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_handler) {
        event->ignore();
        return;
    }
    handleDragRelease();
}

void ulvoQuickTouchDragHandle::touchEvent(QTouchEvent* event)
{
    if (!m_handler) {
        event->ignore();
        return;
    }
    const bool ends = event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel;
    for (const QTouchEvent::TouchPoint& point : event->touchPoints()) {
        if (point.id() != m_touchId)
            continue;
        if (ends) {
            handleDragRelease();
            return;
        }
        handleDragMove(mapToGlobal(point.pos()));
        return;
    }
}
