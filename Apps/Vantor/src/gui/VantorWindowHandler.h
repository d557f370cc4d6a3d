#pragma once
// Places secondary windows of the interface (a full-screen view on another
// monitor, for instance): each window added gets one placement record that
// moves it to the top-left corner of the available area of the screen its
// location names, relative to the primary screen, and shows it with the
// requested visibility. A window is placed once; adding it again changes
// nothing.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QVector>
#include <QWindow>

#include <QScreen>

class VantorWindowHandler : public QObject
{
    Q_OBJECT

public:
    // Any int is a valid value (QML passes numbers); unknown ones mean the main screen.
    enum VantorWindowLocation : int {
        LocationMainScreen = 0,
        LocationLeftOfMainScreen = 1,
        LocationRightOfMainScreen = 2,
    };
    Q_ENUM(VantorWindowLocation)

    explicit VantorWindowHandler(QObject* parent = nullptr);
    ~VantorWindowHandler() override;

    void addWindow(QWindow* window, VantorWindowLocation location, QWindow::Visibility visibility);
    int numberOfWindows() const { return m_handles.size(); }

    // The index of the screen a location names among screens whose left edges
    // are `leftEdges` (in the application's screen order), the primary one at
    // `primary`: the last screen, in list order, whose left edge lies left
    // (location 1) or right (location 2) of the primary screen's; the primary
    // screen for location 0, any other value and when none qualifies.
    // -1 when there is no primary screen.
    static int screenIndexFor(const QVector<int>& leftEdges, int primary, int location);
    // Whether a number is one of the window visibilities (hidden, automatic,
    // windowed, minimized, maximized, full screen): only those may become a
    // QWindow::Visibility.
    static bool isKnownVisibility(int visibility);

private:
    QList<class VantorWindowHandlerHandle*> m_handles;
};

class VantorWindowHandlerHandle : public QObject
{
    Q_OBJECT

public:
    // Chooses the screen, moves the window there and applies the visibility.
    VantorWindowHandlerHandle(QObject* parent, QWindow* window, VantorWindowHandler::VantorWindowLocation location,
        QWindow::Visibility visibility);

    // The screen of a location among the application's screens; null when
    // there is no screen.
    static QScreen* getScreenFromLocation(VantorWindowHandler::VantorWindowLocation location);
    void moveToLocation();
    void applyVisibility();

    QWindow* window() const { return m_window.data(); }
    VantorWindowHandler::VantorWindowLocation location() const { return m_location; }
    QWindow::Visibility visibility() const { return m_visibility; }
    QScreen* screen() const { return m_screen.data(); }

private:
    QPointer<QScreen> m_screen;
    QPointer<QWindow> m_window;
    VantorWindowHandler::VantorWindowLocation m_location;
    QWindow::Visibility m_visibility;
};
