#include "VantorWindowHandler.h"

#include <QGuiApplication>
#include <QScreen>

VantorWindowHandler::VantorWindowHandler(QObject* parent)
    : QObject(parent)
{
}

QScreen* VantorWindowHandler::screenFor(VantorWindowLocation location)
{
    QScreen* const main = QGuiApplication::primaryScreen();
    if (!main || location == LocationMainScreen)
        return main;
    const QRect home = main->geometry();
    QScreen* nearest = nullptr;
    int nearestDistance = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->geometry();
        const int distance
            = location == LocationLeftOfMainScreen ? home.left() - area.right() : area.left() - home.right();
        // Only screens wholly on that side count; the closest one wins.
        if (screen == main || distance <= 0)
            continue;
        if (!nearest || distance < nearestDistance) {
            nearest = screen;
            nearestDistance = distance;
        }
    }
    return nearest ? nearest : main;
}

void VantorWindowHandler::addWindow(
    QWindow* window, VantorWindowHandler::VantorWindowLocation location, QWindow::Visibility visibility)
{
    if (!window)
        return;
    if (QScreen* screen = screenFor(location)) {
        window->setScreen(screen);
        const QRect available = screen->availableGeometry();
        QRect frame(QPoint(), window->size().boundedTo(available.size()));
        frame.moveCenter(available.center());
        window->setGeometry(frame);
    }
    window->setVisibility(visibility);
}
