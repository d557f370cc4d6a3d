// Window placement on the screens there are (offscreen: one).

#include "gui/VantorWindowHandler.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

namespace
{

TEST(WindowHandler, WithOneScreenEveryLocationIsTheMainScreen)
{
    for (const auto location : { VantorWindowHandler::LocationMainScreen, VantorWindowHandler::LocationLeftOfMainScreen,
             VantorWindowHandler::LocationRightOfMainScreen })
        EXPECT_EQ(VantorWindowHandler::screenFor(location), QGuiApplication::primaryScreen()) << location;
}

TEST(WindowHandler, AddedWindowsAreShownCentredOnTheirScreen)
{
    VantorWindowHandler handler;
    QWindow window;
    window.resize(200, 100);
    handler.addWindow(&window, VantorWindowHandler::LocationRightOfMainScreen, QWindow::Windowed);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.screen(), QGuiApplication::primaryScreen());
    EXPECT_EQ(window.geometry().center(), QGuiApplication::primaryScreen()->availableGeometry().center());
}

} // namespace
