#pragma once
// Keeps a window's frame (the window manager's title bar and borders) whole
// on the screen's available area. The frame's margins are known only once
// the window manager has framed the mapped window, and they may change later
// (another theme, another manager); a place set before that fits the client
// area alone. So each time a margin grows while the window is in its normal
// state, and each time the window comes back from maximized or full screen
// (the place the manager gives back may have been set before the frame was
// known), a window whose frame leaves the available area is moved (and
// shrunk where it must be) back inside it, once: moves the user makes later
// are left alone. Once means until the window is seen whole in a place the
// server confirmed: a manager may still apply a place of its own after the
// keeper asked for one, and then the keeper asks again (a few times at
// most). A window coming back counts as normal once its size is no longer
// the other state's (or is the one it had before): the manager may give the
// restored position first. Without a window manager the margins stay 0 and
// nothing is moved.
//
// On X11 the margins are a property of the window (_NET_FRAME_EXTENTS) and
// Qt tells of their change no other way, so the keeper looks again after
// every property change of the window; an expose, move or resize does too.

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>

#include <Qt>

class QWindow;

class WindowFrameKeeper : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit WindowFrameKeeper(QWindow* window);
    ~WindowFrameKeeper() override;
    WindowFrameKeeper(const WindowFrameKeeper&) = delete;
    WindowFrameKeeper& operator=(const WindowFrameKeeper&) = delete;

    // The frame's margins as last seen while the window was in its normal
    // state (0 until the window manager framed it, and without one).
    QMargins normalMargins() const { return m_normalMargins; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Looks at the margins once the events now queued are handled.
    void lookLater();
    void look();
    // A fit is due from the next normal look on.
    void dueFit();

    QWindow* const m_window;
    QMargins m_normalMargins;
    // The state at the last look, and the geometry then when it was not normal.
    Qt::WindowStates m_lastStates = Qt::WindowNoState;
    QRect m_placeInLastState;
    // The size at the last look in the normal state.
    QSize m_normalSize;
    bool m_lookPending = false;
    // A fit is due: the frame grew or the window came back to its normal state.
    bool m_fitDue = false;
    // The keeper asked for a place that the server has not confirmed yet.
    bool m_placeAsked = false;
    int m_fitsAsked = 0;
};
