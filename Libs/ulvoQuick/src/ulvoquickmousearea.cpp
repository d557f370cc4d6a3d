#include "ulvoquickmousearea.h"

#include "cursorcontrol.h"
#include "ulvoquickmouseevent.h"

#include <QCursor>
#include <QQuickWindow>
#include <QScreen>

ulvoQuickMouseArea::ulvoQuickMouseArea(QQuickItem* parent)
    : QQuickMouseArea(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
}

ulvoQuickMouseArea::~ulvoQuickMouseArea()
{
    showMouseCursor();
}

void ulvoQuickMouseArea::setDragAxis(int axis)
{
    if (axis == m_dragAxis)
        return;
    m_dragAxis = axis;
    emit dragAxisChanged();
}

void ulvoQuickMouseArea::setHideCursor(HideCursor mode)
{
    if (mode == m_hideCursor)
        return;
    m_hideCursor = mode;
    emit hideCursorChanged();
}

float ulvoQuickMouseArea::getDistance(float dx, float dy)
{
    switch (m_dragAxis) {
    case XAxis:
        return dx;
    case YAxis:
        return dy;
    case XYAxis:
        return dx + dy;
    default:
        return 0;
    }
}

void ulvoQuickMouseArea::moveCursorToPosition(const QPoint& position)
{
    cursorcontrol::moveTo(position);
}

void ulvoQuickMouseArea::showMouseCursor()
{
    if (!m_cursorHidden)
        return;
    m_cursorHidden = false;
    cursorcontrol::show();
}

void ulvoQuickMouseArea::hideMouseCursor()
{
    if (m_cursorHidden)
        return;
    m_cursorHidden = true;
    cursorcontrol::hide();
}

bool ulvoQuickMouseArea::buttonAccepted(Qt::MouseButton button) const
{
    return acceptedMouseButtons() & button;
}

void ulvoQuickMouseArea::mousePressEvent(QMouseEvent* event)
{
    if (!buttonAccepted(event->button())) {
        event->ignore();
        return;
    }
    if (isEnabled() && !pressed() && m_hideCursor != None && event->button() == Qt::LeftButton) {
        event->accept();
        m_warping = cursorcontrol::canWarp();
        m_pressPosition = event->globalPos();
        m_anchor = m_pressPosition;
        if (m_warping) {
            const QScreen* screen = window() ? window()->screen() : nullptr;
            if (screen) {
                const QRect geometry = screen->geometry();
                m_anchor = QPoint((geometry.left() + geometry.right()) / 2, (geometry.top() + geometry.bottom()) / 2);
            }
        }
        if (m_hideCursor == OnPressed) {
            hideMouseCursor();
            if (m_warping)
                moveCursorToPosition(m_anchor);
        } else {
            m_hidePending = true;
        }
    }
    QQuickMouseArea::mousePressEvent(event);
}

void ulvoQuickMouseArea::mouseMoveEvent(QMouseEvent* event)
{
    if (isEnabled() && m_hideCursor != None && pressed()) {
        event->accept();
        QPoint current = QCursor::pos();
        if (m_hidePending) {
            hideMouseCursor();
            if (m_warping) {
                moveCursorToPosition(m_anchor);
                current = m_anchor;
            }
            m_hidePending = false;
        }
        if (current != m_anchor) {
            const float distance = getDistance(float(current.x() - m_anchor.x()), float(current.y() - m_anchor.y()));
            if (int(distance) != 0) {
                ulvoQuickMouseEvent mouse(qRound(event->localPos().x()), qRound(event->localPos().y()),
                    int(event->button()), int(event->buttons()), int(event->modifiers()), int(distance));
                emit moved(&mouse);
            }
            if (m_warping)
                moveCursorToPosition(m_anchor);
            else
                m_anchor = current;
        }
    }
    QQuickMouseArea::mouseMoveEvent(event);
}

void ulvoQuickMouseArea::restoreCursor()
{
    m_hidePending = false;
    if (!m_cursorHidden)
        return;
    moveCursorToPosition(m_pressPosition);
    showMouseCursor();
}

void ulvoQuickMouseArea::mouseReleaseEvent(QMouseEvent* event)
{
    if (!buttonAccepted(event->button())) {
        event->ignore();
        return;
    }
    if (isEnabled() && event->button() == Qt::LeftButton) {
        m_hidePending = false;
        if (m_cursorHidden) {
            event->accept();
            restoreCursor();
        }
    }
    QQuickMouseArea::mouseReleaseEvent(event);
}

void ulvoQuickMouseArea::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!buttonAccepted(event->button())) {
        event->ignore();
        return;
    }
    QQuickMouseArea::mouseDoubleClickEvent(event);
}

void ulvoQuickMouseArea::mouseUngrabEvent()
{
    restoreCursor();
    QQuickMouseArea::mouseUngrabEvent();
}
