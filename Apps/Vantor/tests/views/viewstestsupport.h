#pragma once
// Helpers of the waveform views' drawing tests: colour checks within 2/255
// and the skip when no OpenGL context can be made (the node item and the
// transparency share come with the view window).

#include "viewwindow.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QSGNode>

#include <functional>
#include <string>

namespace viewstest
{

using ::NodeItem;
using ::transparentShare;

inline ::testing::AssertionResult near(QRgb actual, int r, int g, int b, int a = -1)
{
    const auto close = [](int x, int y) { return std::abs(x - y) <= 2; };
    if (close(qRed(actual), r) && close(qGreen(actual), g) && close(qBlue(actual), b)
        && (a < 0 || close(qAlpha(actual), a)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << qRed(actual) << ", " << qGreen(actual) << ", " << qBlue(actual)
                                         << ", " << qAlpha(actual) << "), expected (" << r << ", " << g << ", " << b
                                         << ", " << a << ")";
}

} // namespace viewstest

// Skips the test when there is no OpenGL here (the tests then ran without
// scripts/with-xvfb) or the window cannot draw.
#define VIEWS_SHOW_OR_SKIP(viewWindow)                                                                                 \
    do {                                                                                                               \
        if (!ViewWindow::openGLAvailable())                                                                            \
            GTEST_SKIP() << "no OpenGL context here: run under scripts/with-xvfb";                                     \
        if (!(viewWindow).show())                                                                                      \
            GTEST_SKIP() << "the scene graph cannot draw: " << (viewWindow).error().toStdString();                     \
    } while (false)
