#pragma once
// The main window's normal geometry (neither maximized nor full screen) as the
// window moves, resizes and changes state, so that the rectangle from before
// a maximize or a change to full screen can be stored.
//
// Where the platform reports a change to full screen only after the move and
// resize that the change itself caused, those records are dropped when the
// state change arrives. On Linux Qt sets the new window state before any of
// the change's geometry events, and the window system's events for a change
// it made itself come in the same order; those events carry the new state
// and are not recorded, so nothing is dropped there.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <deque>

struct WindowGeometryEntry {
    QRect geometry;
    int windowState = 0; // Qt::WindowState when the record was made
};

class WindowGeometryHistory
{
public:
    // The number of records kept; older ones go.
    static constexpr std::size_t kMaxEntries = 64;

    explicit WindowGeometryHistory(bool stateChangePrecedesGeometryEvents = kStateChangePrecedesGeometryEvents);

    // The window's top-left corner and the size before a resize.
    void recordResize(const QPoint& topLeft, const QSize& oldSize, int windowState);
    // The window's new position and its size.
    void recordMove(const QPoint& position, const QSize& size, int windowState);
    void append(const QRect& geometry, int windowState);
    // The window state went from `previous` to `state`.
    void stateChanged(int state, int previous);

    bool isEmpty() const { return m_entries.empty(); }
    std::size_t size() const { return m_entries.size(); }
    const WindowGeometryEntry& last() const { return m_entries.back(); }
    const std::deque<WindowGeometryEntry>& entries() const { return m_entries; }

#if defined(Q_OS_MACOS)
    static constexpr bool kStateChangePrecedesGeometryEvents = false;
#else
    static constexpr bool kStateChangePrecedesGeometryEvents = true;
#endif

private:
    static bool isNormal(int windowState);

    const bool m_stateChangePrecedesGeometryEvents;
    std::deque<WindowGeometryEntry> m_entries;
};
