#pragma once
// Helpers of the waveform views' drawing tests: an item that hands the
// scene graph the nodes a test builds, colour checks within 2/255, and the
// skip when no OpenGL context can be made.

#include "viewwindow.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QSGNode>

#include <functional>
#include <string>

namespace viewstest
{

class NodeItem : public QQuickItem
{
public:
    using Build = std::function<QSGNode*(QSGNode* old, QQuickWindow* window)>;

    explicit NodeItem(Build build)
        : m_build(std::move(build))
    {
        setFlag(ItemHasContents);
    }

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override { return m_build(old, window()); }

private:
    Build m_build;
};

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

// The share of fully transparent pixels, leaving out the rows less than
// `centreRows` away from the centre line (where empty bands leave a faint line).
inline double transparentShare(const QImage& image, int centreRows = 0)
{
    qint64 transparent = 0;
    qint64 counted = 0;
    const double centre = image.height() / 2.0;
    for (int y = 0; y < image.height(); ++y) {
        if (std::abs(y + 0.5 - centre) < centreRows)
            continue;
        for (int x = 0; x < image.width(); ++x) {
            transparent += qAlpha(image.pixel(x, y)) == 0 ? 1 : 0;
            ++counted;
        }
    }
    return counted ? static_cast<double>(transparent) / static_cast<double>(counted) : 1.0;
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
