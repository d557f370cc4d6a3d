#include "gui/WindowFrameKeeper.h"

#include "VantorLogging.h"
#include "gui/GuiSettings.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRect>
#include <QWindow>

#include <xcb/xproto.h>

namespace
{

// A manager that keeps applying a place of its own is not fought for long.
constexpr int kMostFitsAsked = 3;

bool anyGrew(const QMargins& now, const QMargins& before)
{
    return now.left() > before.left() || now.top() > before.top() || now.right() > before.right()
        || now.bottom() > before.bottom();
}

} // namespace

WindowFrameKeeper::WindowFrameKeeper(QWindow* window)
    : m_window(window)
{
    m_window->installEventFilter(this);
    if (QCoreApplication* const application = QCoreApplication::instance())
        application->installNativeEventFilter(this);
}

WindowFrameKeeper::~WindowFrameKeeper()
{
    if (QCoreApplication* const application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool WindowFrameKeeper::nativeEventFilter(const QByteArray& eventType, void* message, long* /*result*/)
{
    if (eventType != "xcb_generic_event_t" || !m_window->handle())
        return false;
    const auto* const event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    // Qt marks its margins stale when it handles this event, after the filter.
    if (static_cast<const xcb_property_notify_event_t*>(message)->window == m_window->winId())
        lookLater();
    return false;
}

bool WindowFrameKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        // The server's own word on the place (Qt's geometry follows a request at once).
        m_placeAsked = false;
        lookLater();
        break;
    case QEvent::Expose:
        lookLater();
        break;
    default:
        break;
    }
    return false;
}

void WindowFrameKeeper::lookLater()
{
    if (m_lookPending)
        return;
    m_lookPending = true;
    QMetaObject::invokeMethod(this, &WindowFrameKeeper::look, Qt::QueuedConnection);
}

void WindowFrameKeeper::look()
{
    m_lookPending = false;
    if (!m_window->isVisible())
        return;
    // Around a change of state the geometry Qt knows may still be the other
    // state's: a window just made normal counts once its geometry is no
    // longer the one it had in that state. The manager gives the normal place
    // back in steps, and on a loaded machine the restored position can come
    // with the other state's size first: until the size is the one from
    // before or another, the window is not normal yet (a fit then would
    // shrink it to the screen's size, and could land after the manager's
    // restore).
    const Qt::WindowStates states = m_window->windowStates();
    const QRect place = m_window->geometry();
    if (states != Qt::WindowNoState) {
        m_lastStates = states;
        m_placeInLastState = place;
        return;
    }
    if (m_lastStates != Qt::WindowNoState) {
        const bool stateSize = place.size() == m_placeInLastState.size() && place.size() != m_normalSize;
        if (place == m_placeInLastState || stateSize)
            return;
        // Back from maximized or full screen, in the place the manager kept for it.
        if (m_lastStates & (Qt::WindowMaximized | Qt::WindowFullScreen))
            dueFit();
        m_lastStates = states;
    }
    m_normalSize = place.size();
    const QMargins margins = m_window->frameMargins();
    if (anyGrew(margins, m_normalMargins))
        dueFit();
    m_normalMargins = margins;
    if (!m_fitDue)
        return;
    const QRect whole = GuiSettings::wholeOnAScreen(place, GuiSettings::screenAreas(), margins);
    if (whole == place) {
        if (!m_placeAsked)
            m_fitDue = false;
        return;
    }
    if (m_fitsAsked >= kMostFitsAsked) {
        qCWarning(log_vantor_gui) << "The window manager keeps the window's frame" << margins << "leaving the screen at"
                                  << place;
        m_fitDue = false;
        return;
    }
    ++m_fitsAsked;
    m_placeAsked = true;
    qCInfo(log_vantor_gui) << "The window's frame" << margins << "leaves the screen at" << place << "; moved to"
                           << whole;
    m_window->setGeometry(whole);
}

void WindowFrameKeeper::dueFit()
{
    m_fitDue = true;
    m_fitsAsked = 0;
}
