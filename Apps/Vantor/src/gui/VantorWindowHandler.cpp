#include "VantorWindowHandler.h"

#include <QGuiApplication>
#include <QScreen>

VantorWindowHandler::VantorWindowHandler(QObject* parent)
    : QObject(parent)
{
}

VantorWindowHandler::~VantorWindowHandler()
{
    qDeleteAll(m_handles);
    m_handles.clear();
}

bool VantorWindowHandler::isKnownVisibility(int visibility)
{
    switch (visibility) {
    case QWindow::Hidden:
    case QWindow::AutomaticVisibility:
    case QWindow::Windowed:
    case QWindow::Minimized:
    case QWindow::Maximized:
    case QWindow::FullScreen:
        return true;
    default:
        return false;
    }
}

int VantorWindowHandler::screenIndexFor(const QVector<int>& leftEdges, int primary, int location)
{
    if (primary < 0 || primary >= leftEdges.size())
        return -1;
    const int home = leftEdges.at(primary);
    int result = primary;
    for (int i = 0; i < leftEdges.size(); ++i) {
        if ((location == LocationLeftOfMainScreen && leftEdges.at(i) < home)
            || (location == LocationRightOfMainScreen && leftEdges.at(i) > home))
            result = i;
    }
    return result;
}

void VantorWindowHandler::addWindow(
    QWindow* window, VantorWindowHandler::VantorWindowLocation location, QWindow::Visibility visibility)
{
    for (const VantorWindowHandlerHandle* handle : qAsConst(m_handles)) {
        if (handle->window() == window)
            return;
    }
    m_handles.append(new VantorWindowHandlerHandle(this, window, location, visibility));
}

VantorWindowHandlerHandle::VantorWindowHandlerHandle(QObject* parent, QWindow* window,
    VantorWindowHandler::VantorWindowLocation location, QWindow::Visibility visibility)
    : QObject(parent)
    , m_screen(getScreenFromLocation(location))
    , m_window(window)
    , m_location(location)
    , m_visibility(visibility)
{
    moveToLocation();
    applyVisibility();
}

QScreen* VantorWindowHandlerHandle::getScreenFromLocation(VantorWindowHandler::VantorWindowLocation location)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    QVector<int> leftEdges;
    leftEdges.reserve(screens.size());
    for (const QScreen* screen : screens)
        leftEdges.append(screen->geometry().x());
    const int index
        = VantorWindowHandler::screenIndexFor(leftEdges, screens.indexOf(QGuiApplication::primaryScreen()), location);
    return index < 0 ? nullptr : screens.at(index);
}

void VantorWindowHandlerHandle::moveToLocation()
{
    if (!m_window || !m_screen)
        return;
    const QRect available = m_screen->availableGeometry();
    m_window->setScreen(m_screen);
    m_window->setX(available.x());
    m_window->setY(available.y());
}

void VantorWindowHandlerHandle::applyVisibility()
{
    if (m_window)
        m_window->setVisibility(m_visibility);
}
