// The main window's view offscreen: its normal geometry through maximize and
// full screen, the stored geometry and window state, centring, image
// providers, its context properties and the render-info switch.
#include "guitestsupport.h"

#include "gui/VantorQuickView.h"
#include "gui/VantorSettings.h"
#include "gui/GuiSettings.h"
#include "gui/WindowGeometryHistory.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QScreen>
#include <QSignalSpy>

namespace
{

using guitest::GuiTest;
using guitest::waitFor;

// Geometry events as the platform reports them, replayed on the history alone.
struct Step {
    enum Kind { Move, Resize, State } kind;
    QRect rect; // Move: position and size; Resize: top-left and the old size
    int state; // the window state then (Move, Resize) or the new one (State)
};

QRect lastOf(const WindowGeometryHistory& history)
{
    return history.isEmpty() ? QRect() : history.last().geometry;
}

void replay(WindowGeometryHistory& history, const std::vector<Step>& steps)
{
    int current = Qt::WindowNoState;
    for (const Step& step : steps) {
        switch (step.kind) {
        case Step::Move:
            history.recordMove(step.rect.topLeft(), step.rect.size(), step.state);
            break;
        case Step::Resize:
            history.recordResize(step.rect.topLeft(), step.rect.size(), step.state);
            break;
        case Step::State:
            history.stateChanged(step.state, current);
            current = step.state;
            break;
        }
    }
}

TEST(WindowGeometryHistory, KeepsTheNormalGeometryThroughStateChanges)
{
    const QRect normal(100, 80, 640, 480);
    const QRect moved(300, 200, 640, 480);
    const QRect screen(0, 0, 1920, 1080);
    struct Case {
        const char* name;
        bool stateFirst; // the platform's order of state and geometry events
        std::vector<Step> steps;
        QRect expected;
    };
    const Case cases[] = {
        { "maximize: geometry events carry the new state", true,
            { { Step::Move, normal, 0 }, { Step::State, {}, Qt::WindowMaximized },
                { Step::Resize, QRect(screen.topLeft(), normal.size()), Qt::WindowMaximized },
                { Step::Move, screen, Qt::WindowMaximized } },
            normal },
        { "moved just before full screen, state first", true,
            { { Step::Move, normal, 0 }, { Step::Move, moved, 0 }, { Step::State, {}, Qt::WindowFullScreen },
                { Step::Move, screen, Qt::WindowFullScreen } },
            moved },
        { "full screen whose own move and resize come first", false,
            { { Step::Move, normal, 0 }, { Step::Resize, QRect(normal.topLeft(), normal.size()), 0 },
                { Step::Move, QRect(screen.topLeft(), screen.size()), 0 }, { Step::State, {}, Qt::WindowFullScreen } },
            normal },
        { "back to normal from maximized repeats the last normal record", true,
            { { Step::Move, normal, 0 }, { Step::State, {}, Qt::WindowMaximized },
                { Step::State, {}, Qt::WindowNoState } },
            normal },
        { "records of a minimized window go when it comes back", true,
            { { Step::Move, normal, 0 }, { Step::State, {}, Qt::WindowMinimized },
                { Step::Move, QRect(0, 0, 10, 10), Qt::WindowMinimized }, { Step::State, {}, Qt::WindowNoState } },
            normal },
    };
    for (const Case& c : cases) {
        WindowGeometryHistory history(c.stateFirst);
        replay(history, c.steps);
        EXPECT_EQ(lastOf(history), c.expected) << c.name;
    }
}

TEST(WindowGeometryHistory, OnlyTheLastRecordsAreKept)
{
    WindowGeometryHistory history;
    for (int i = 0; i < 1000; ++i)
        history.recordMove(QPoint(i, i), QSize(10, 10), Qt::WindowNoState);
    EXPECT_EQ(history.size(), WindowGeometryHistory::kMaxEntries);
    EXPECT_EQ(history.last().geometry, QRect(999, 999, 10, 10));
}

class QuickViewTest : public GuiTest
{
protected:
    // A view as start-up makes one: geometry restored, shown, state restored.
    std::unique_ptr<VantorQuickView> startView()
    {
        auto view = std::make_unique<VantorQuickView>();
        view->resize(400, 300);
        view->setupWindowGeometry();
        view->show();
        EXPECT_TRUE(waitFor([&] { return view->isExposed(); }));
        QMetaObject::invokeMethod(view.get(), "setupWindowState");
        QCoreApplication::processEvents();
        return view;
    }
    QRect storedGeometry() { return settings().value("Geometry").toRect(); }
    int storedState() { return settings().value("WindowState").toInt(); }
};

TEST_F(QuickViewTest, AFirstStartIsCentredAndNormal)
{
    const auto view = startView();
    const QRect available = view->screen()->availableGeometry();
    const QRect expected(available.x() + (available.width() - 400) / 2,
        available.y() + available.y() / 2 + (available.height() - 300) / 2, 400, 300);
    EXPECT_EQ(view->getCenteredRect(), expected);
    EXPECT_EQ(view->geometry(), expected);
    EXPECT_EQ(view->windowState(), Qt::WindowNoState);
    EXPECT_EQ(view->color(), QColor(Qt::black));
}

TEST_F(QuickViewTest, MaximizingThenStoringKeepsTheEarlierRectangle)
{
    const auto view = startView();
    const QRect normal(30, 40, 320, 200);
    view->setGeometry(normal);
    ASSERT_TRUE(waitFor([&] { return view->geometry() == normal; }));
    view->showMaximized();
    ASSERT_TRUE(waitFor([&] { return view->windowState() == Qt::WindowMaximized && view->geometry() != normal; }));
    view->storeGeometry();
    view->storeWindowState();
    EXPECT_EQ(storedGeometry(), normal);
    EXPECT_EQ(storedState(), int(Qt::WindowMaximized));

    // Back to normal: the current geometry is stored.
    view->showNormal();
    ASSERT_TRUE(waitFor([&] { return view->windowState() == Qt::WindowNoState && view->geometry() == normal; }));
    view->storeGeometry();
    EXPECT_EQ(storedGeometry(), normal);
}

TEST_F(QuickViewTest, FullScreenThenStoringKeepsTheRectangleOfJustBefore)
{
    const auto view = startView();
    const QRect first(10, 10, 300, 200);
    const QRect last(50, 60, 300, 200);
    for (const QRect& rect : { first, last }) {
        view->setGeometry(rect);
        ASSERT_TRUE(waitFor([&] { return view->geometry() == rect; }));
    }
    QSignalSpy changed(view.get(), &VantorQuickView::isFullScreenChanged);
    view->toggleFullScreenMode(true);
    ASSERT_TRUE(waitFor([&] { return view->isFullScreen() && view->geometry() != last; }));
    EXPECT_GE(changed.count(), 1);
    view->storeGeometry();
    EXPECT_EQ(storedGeometry(), last);

    // Asking again changes nothing and tells nobody.
    changed.clear();
    view->toggleFullScreenMode(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(QuickViewTest, LeavingFullScreenReturnsToTheStateBefore)
{
    const auto view = startView();
    view->showMaximized();
    ASSERT_TRUE(waitFor([&] { return view->windowState() == Qt::WindowMaximized; }));
    view->toggleFullScreenMode(true);
    ASSERT_TRUE(waitFor([&] { return view->isFullScreen(); }));
    EXPECT_EQ(view->stateBeforeFullScreen(), int(Qt::WindowMaximized));
    view->toggleFullScreenMode(false);
    EXPECT_TRUE(waitFor([&] { return view->windowState() == Qt::WindowMaximized; }));
}

TEST_F(QuickViewTest, StoredWindowStatesAreRestored)
{
    struct Case {
        QVariant stored;
        Qt::WindowState expected;
        bool fullScreenSignal;
    };
    const Case cases[] = {
        { 1, Qt::WindowNoState, false }, // never minimized at start
        { 2, Qt::WindowMaximized, false },
        { 4, Qt::WindowFullScreen, true },
        { 0, Qt::WindowNoState, false },
        { 6, Qt::WindowFullScreen, true }, // the strongest bit
        { QStringLiteral("x"), Qt::WindowNoState, false },
        { 1 << 20, Qt::WindowNoState, false },
    };
    for (const Case& c : cases) {
        settings().setValue("WindowState", c.stored);
        auto view = std::make_unique<VantorQuickView>();
        view->resize(200, 100);
        view->setupWindowGeometry();
        view->show();
        ASSERT_TRUE(waitFor([&] { return view->isExposed(); }));
        QSignalSpy changed(view.get(), &VantorQuickView::isFullScreenChanged);
        QMetaObject::invokeMethod(view.get(), "setupWindowState");
        EXPECT_TRUE(waitFor([&] { return view->windowState() == c.expected; })) << c.stored.toString().toStdString();
        EXPECT_EQ(changed.count() > 0, c.fullScreenSignal) << c.stored.toString().toStdString();
    }
}

TEST_F(QuickViewTest, AStoredGeometryIsRestoredAndABrokenOneIgnored)
{
    settings().setValue("Geometry", QRect(20, 30, 500, 400));
    {
        const auto view = startView();
        EXPECT_EQ(view->geometry(), QRect(20, 30, 500, 400));
    }
    for (const QVariant& broken : { QVariant(QStringLiteral("junk")), QVariant(QRect(0, 0, -5, 10)),
             QVariant(QRect(0, 0, 100000, 10)), QVariant(QRect(-900000, 0, 10, 10)) }) {
        settings().setValue("Geometry", broken);
        testsupport::LogCapture log;
        const auto view = startView();
        EXPECT_EQ(view->geometry(), view->getCenteredRect()) << broken.toString().toStdString();
        EXPECT_TRUE(log.contains("stored window geometry")) << log.captured().join("\n").toStdString();
    }
}

TEST(WindowPlacement, AStoredPlaceComesBackWholeOnAScreenThatExistsWithItsFrame)
{
    const QRect hd(0, 0, 1280, 720);
    const QRect fullHd(0, 0, 1920, 1080);
    const QRect left(-1920, 0, 1920, 1080);
    // A window manager's title bar of 20 and borders of 1, 1 and 5; none without one.
    const QMargins framed(1, 20, 1, 5);
    const QMargins none;
    const struct {
        const char* what;
        QRect stored;
        QVector<QRect> screens;
        QMargins frame;
        QRect placed;
    } cases[] = {
        { "centred on a full HD screen, back on an HD one", QRect(320, 149, 1280, 711), { hd }, none,
            QRect(0, 9, 1280, 711) },
        { "a window of the whole full HD screen on an HD one", fullHd, { hd }, none, hd },
        { "already whole on its screen", QRect(20, 30, 500, 400), { hd }, none, QRect(20, 30, 500, 400) },
        { "hanging off the right and the bottom", QRect(1000, 600, 500, 400), { hd }, none, QRect(780, 320, 500, 400) },
        { "mostly on the screen left of the primary", QRect(-600, 100, 800, 600), { hd, left }, none,
            QRect(-800, 100, 800, 600) },
        { "on a screen no longer there", QRect(-1500, 100, 800, 600), { hd }, none, QRect(0, 100, 800, 600) },
        { "with no screen at all", QRect(-1500, 100, 800, 600), {}, none, QRect(-1500, 100, 800, 600) },
        { "framed at the top-left corner: the title bar comes below the top", QRect(0, 0, 800, 600), { hd }, framed,
            QRect(1, 20, 800, 600) },
        { "framed at the bottom-right corner of a full HD screen, back on HD", QRect(639, 364, 1280, 711), { hd },
            framed, QRect(1, 20, 1278, 695) },
        { "framed and already whole", QRect(100, 100, 800, 600), { hd }, framed, QRect(100, 100, 800, 600) },
        { "framed on a screen no longer there", QRect(-1500, 100, 800, 600), { hd }, framed, QRect(1, 100, 800, 600) },
        { "its frame mostly on the screen left of the primary", QRect(-600, 0, 800, 600), { hd, left }, framed,
            QRect(-801, 20, 800, 600) },
        { "a frame larger than the screen keeps its title bar on it", QRect(50, 50, 10, 10), { QRect(0, 0, 8, 16) },
            framed, QRect(1, 20, 6, 1) },
        { "framed on no screen at all", QRect(-1500, 100, 800, 600), {}, framed, QRect(-1500, 100, 800, 600) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(GuiSettings::wholeOnAScreen(c.stored, c.screens, c.frame), c.placed) << c.what;
}

TEST_F(QuickViewTest, SetFixedSizeAndCentre)
{
    const auto view = startView();
    view->setFixedSize(QSize(321, 123));
    EXPECT_EQ(view->minimumSize(), QSize(321, 123));
    EXPECT_EQ(view->maximumSize(), QSize(321, 123));
    view->setGeometry(0, 0, 321, 123);
    view->centerWidget();
    EXPECT_EQ(view->geometry(), view->getCenteredRect());
}

class CountingProvider : public QQuickImageProvider
{
public:
    explicit CountingProvider(int* destroyed)
        : QQuickImageProvider(QQuickImageProvider::Image)
        , m_destroyed(destroyed)
    {
    }
    ~CountingProvider() override { ++*m_destroyed; }

private:
    int* m_destroyed;
};

TEST_F(QuickViewTest, ASecondProviderOfAnIdGoesAndTheFirstStays)
{
    int destroyed = 0;
    {
        VantorQuickView view;
        auto* first = new CountingProvider(&destroyed);
        EXPECT_TRUE(view.registerImageProvider("pictures", first));
        EXPECT_FALSE(view.registerImageProvider("pictures", new CountingProvider(&destroyed)));
        EXPECT_EQ(destroyed, 1) << "the refused provider is not leaked";
        view.addImageProviders();
        EXPECT_EQ(view.engine()->imageProvider("pictures"), first);
        view.addImageProviders();
        EXPECT_EQ(view.engine()->imageProvider("pictures"), first);
        // A provider registered but never installed goes with the view.
        EXPECT_TRUE(view.registerImageProvider("later", new CountingProvider(&destroyed)));
    }
    EXPECT_EQ(destroyed, 3);
}

TEST_F(QuickViewTest, QmlReachesTheSettingsAndTheWindow)
{
    VantorQuickView view;
    QQmlComponent component(view.engine());
    component.setData("import QtQuick 2.0\n"
                      "QtObject {\n"
                      "  property bool window: MainWindow.isFullScreen === false\n"
                      "  property var stored: VantorSettings.getValue('TrackListColumns', 'none')\n"
                      "  Component.onCompleted: VantorSettings.setValue('TrackListColumns', 'Title,Artist')\n"
                      "}\n",
        QUrl());
    std::unique_ptr<QObject> object(component.create(view.rootContext()));
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_TRUE(object->property("window").toBool());
    EXPECT_EQ(object->property("stored").toString(), "none");
    EXPECT_EQ(settings().value("TrackListColumns").toString(), "Title,Artist");
    EXPECT_EQ(view.settings()->getValue("TrackListColumns").toString(), "Title,Artist");
    EXPECT_FALSE(view.settings()->getValue("Missing").isValid());
}

TEST(QuickView, TheRenderInfoSwitchIsRecognisedInAnyCase)
{
    const struct {
        QStringList arguments;
        bool shows;
    } cases[] = {
        { { "Solvane", "-showRenderInfo" }, true },
        { { "Solvane", "-SHOWRENDERINFO" }, true },
        { { "Solvane", "-showrenderinfo" }, true },
        { { "Solvane", "-showRenderInfos" }, false },
        { { "Solvane" }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(VantorQuickView::showsRenderInfo(c.arguments), c.shows) << c.arguments.join(" ").toStdString();
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    VantorQuickView view;
    EXPECT_EQ(view.renderInfo() != nullptr, VantorQuickView::showsRenderInfo(QCoreApplication::arguments()));
}

} // namespace
