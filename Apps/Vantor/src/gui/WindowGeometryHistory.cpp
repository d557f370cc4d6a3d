#include "gui/WindowGeometryHistory.h"

#include <Qt>

WindowGeometryHistory::WindowGeometryHistory(bool stateChangePrecedesGeometryEvents)
    : m_stateChangePrecedesGeometryEvents(stateChangePrecedesGeometryEvents)
{
}

bool WindowGeometryHistory::isNormal(int windowState)
{
    return (windowState & (Qt::WindowFullScreen | Qt::WindowMaximized)) == 0;
}

void WindowGeometryHistory::recordResize(const QPoint& topLeft, const QSize& oldSize, int windowState)
{
    if (isNormal(windowState))
        append(QRect(topLeft, oldSize), windowState);
}

void WindowGeometryHistory::recordMove(const QPoint& position, const QSize& size, int windowState)
{
    if (isNormal(windowState))
        append(QRect(position, size), windowState);
}

void WindowGeometryHistory::append(const QRect& geometry, int windowState)
{
    m_entries.push_back({ geometry, windowState });
    while (m_entries.size() > kMaxEntries)
        m_entries.pop_front();
}

void WindowGeometryHistory::stateChanged(int state, int previous)
{
    if (state == previous)
        return;
    if (!m_stateChangePrecedesGeometryEvents && state == Qt::WindowFullScreen && previous == Qt::WindowNoState
        && m_entries.size() >= 2) {
        // The move and resize of the change itself.
        m_entries.pop_back();
        if (m_entries.size() >= 2)
            m_entries.pop_back();
    }
    if (previous != Qt::WindowNoState) {
        while (!m_entries.empty() && m_entries.back().windowState == previous)
            m_entries.pop_back();
    }
    if (state == Qt::WindowNoState && !m_entries.empty())
        m_entries.push_back(m_entries.back());
    while (m_entries.size() > kMaxEntries)
        m_entries.pop_front();
}
