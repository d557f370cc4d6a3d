// Eco mode's frame cap: an animated item draws at most 31 frames a second.
#include "guitestsupport.h"

#include "gui/FrameRateCap.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>

#include <atomic>
#include <memory>

namespace
{

class FrameCapTest : public guitest::GuiTest
{
};

TEST_F(FrameCapTest, AnAnimatedItemDrawsAtMost31FramesASecond)
{
    QQuickView view;
    auto* cap = new FrameRateCap(&view); // owned by the view
    cap->setInterval(33);
    view.resize(100, 100);
    QQmlComponent component(view.engine());
    component.setData(
        "import QtQuick 2.0\nRectangle { width: 100; height: 100; color: \"red\"\n"
        "  RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite } }\n",
        QUrl());
    const std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(root.get());
    item->setParentItem(view.contentItem());
    view.show();
    ASSERT_TRUE(guitest::waitFor([&] { return view.isExposed(); }));
    std::atomic<int> frames { 0 };
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view, [&] { ++frames; }, Qt::DirectConnection);
    QElapsedTimer clock;
    clock.start();
    guitest::waitFor([&] { return clock.elapsed() >= 1000; });
    const double perSecond = frames.load() * 1000.0 / static_cast<double>(clock.elapsed());
    EXPECT_LE(perSecond, 31.0);
    EXPECT_GT(frames.load(), 0);
}

} // namespace
