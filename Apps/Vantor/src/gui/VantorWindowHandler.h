#pragma once
// Places the program's windows: on the main screen or on the screen to its
// left or right (the main screen when there is none there).

#include <QObject>
#include <QWindow>

class QScreen;

class VantorWindowHandler : public QObject
{
    Q_OBJECT

public:
    enum VantorWindowLocation {
        LocationMainScreen = 0,
        LocationLeftOfMainScreen = 1,
        LocationRightOfMainScreen = 2,
    };
    Q_ENUM(VantorWindowLocation)

    explicit VantorWindowHandler(QObject* parent = nullptr);

    // Moves the window onto the screen of `location` and shows it with `visibility`.
    Q_INVOKABLE void addWindow(
        QWindow* window, VantorWindowHandler::VantorWindowLocation location, QWindow::Visibility visibility);

    // The screen of a location; null when the application has no screen.
    static QScreen* screenFor(VantorWindowLocation location);
};
