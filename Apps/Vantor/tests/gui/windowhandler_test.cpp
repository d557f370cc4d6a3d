// Window placement: the screen a location names (a pure function of the
// screens' left edges), placing a window once, and the offscreen screen.
#include "guitestsupport.h"

#include "gui/VantorWindowHandler.h"

#include <QScreen>
#include <QWindow>

namespace
{

TEST(WindowHandler, TheScreenOfALocation)
{
    using H = VantorWindowHandler;
    const struct {
        const char* name;
        QVector<int> leftEdges;
        int primary;
        int location;
        int expected;
    } cases[] = {
        { "left of the main screen: the last one in list order, not the nearest", { 0, -1920, -3840 }, 0,
            H::LocationLeftOfMainScreen, 2 },
        { "the same list in the other order", { 0, -3840, -1920 }, 0, H::LocationLeftOfMainScreen, 2 },
        { "right: none there", { 0, -1920, -3840 }, 0, H::LocationRightOfMainScreen, 0 },
        { "right of a primary in the middle", { -1920, 0, 1920 }, 1, H::LocationRightOfMainScreen, 2 },
        { "main screen", { -1920, 0, 1920 }, 1, H::LocationMainScreen, 1 },
        { "an unknown location", { -1920, 0, 1920 }, 1, 7, 1 },
        { "a single screen, left", { 0 }, 0, H::LocationLeftOfMainScreen, 0 },
        { "a single screen, right", { 0 }, 0, H::LocationRightOfMainScreen, 0 },
        { "no screen", {}, -1, H::LocationMainScreen, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(H::screenIndexFor(c.leftEdges, c.primary, c.location), c.expected) << c.name;
}

TEST(WindowHandler, WithOneScreenEveryLocationIsTheMainScreen)
{
    for (const auto location : { VantorWindowHandler::LocationMainScreen, VantorWindowHandler::LocationLeftOfMainScreen,
             VantorWindowHandler::LocationRightOfMainScreen })
        EXPECT_EQ(VantorWindowHandlerHandle::getScreenFromLocation(location), QGuiApplication::primaryScreen())
            << location;
}

TEST(WindowHandler, AWindowIsPlacedOnceAtTheScreensCornerWithItsSize)
{
    VantorWindowHandler handler;
    QWindow window;
    window.setFlags(Qt::FramelessWindowHint); // no frame for the window system to add around it
    window.setGeometry(300, 250, 700, 500);
    handler.addWindow(&window, VantorWindowHandler::LocationRightOfMainScreen, QWindow::Windowed);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.position(), available.topLeft());
    EXPECT_EQ(window.size(), QSize(700, 500)) << "only the top-left corner is set";

    // A second call neither moves it nor changes its visibility.
    window.setPosition(40, 50);
    handler.addWindow(&window, VantorWindowHandler::LocationMainScreen, QWindow::Hidden);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.position(), QPoint(40, 50));
    EXPECT_EQ(handler.numberOfWindows(), 1);
}

TEST(WindowHandler, NullAndGoneWindows)
{
    VantorWindowHandler handler;
    handler.addWindow(nullptr, VantorWindowHandler::LocationMainScreen, QWindow::FullScreen);
    EXPECT_EQ(handler.numberOfWindows(), 1);
    {
        auto window = std::make_unique<QWindow>();
        handler.addWindow(window.get(), VantorWindowHandler::LocationMainScreen, QWindow::Windowed);
    }
    // The gone window's record does nothing any more.
    EXPECT_EQ(handler.numberOfWindows(), 2);
    QWindow shown;
    handler.addWindow(&shown, VantorWindowHandler::LocationMainScreen, QWindow::Windowed);
    EXPECT_TRUE(shown.isVisible());
    EXPECT_EQ(handler.numberOfWindows(), 3);
}

TEST(WindowHandler, TheNumbersThatAreVisibilities)
{
    const struct {
        int value;
        bool known;
    } cases[] = { { QWindow::Hidden, true }, { QWindow::AutomaticVisibility, true }, { QWindow::Windowed, true },
        { QWindow::Minimized, true }, { QWindow::Maximized, true }, { QWindow::FullScreen, true }, { -1, false },
        { 6, false }, { 99, false } };
    for (const auto& c : cases)
        EXPECT_EQ(VantorWindowHandler::isKnownVisibility(c.value), c.known) << c.value;
}

TEST(WindowHandler, FullScreenOnTheChosenScreen)
{
    VantorWindowHandler handler;
    QWindow window;
    window.resize(200, 100);
    handler.addWindow(&window, VantorWindowHandler::LocationMainScreen, QWindow::FullScreen);
    EXPECT_TRUE(guitest::waitFor([&] { return window.windowState() == Qt::WindowFullScreen; }));
    EXPECT_EQ(window.screen(), QGuiApplication::primaryScreen());
}

} // namespace
