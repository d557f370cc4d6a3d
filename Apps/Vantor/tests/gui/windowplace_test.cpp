// The window's place with a window manager's frame around it (openbox on the
// program's own X server), in the whole program driven with real pointer
// input: a place stored on a full HD screen comes back on an HD one with the
// frame, title bar included, whole inside the available area, and so does
// the place stored then, back on full HD; the window is moved once, when the
// frame appears, and a place the user drags off the screen is left there but
// stored whole. A stored place larger than the screen, one on a screen that
// is gone and a maximized window come back whole too, the last also when it
// is made normal again, and so does a window dragged partly off the screen,
// then maximized and made normal again.
#include "librarywindowtest.h"

#include <QDir>
#include <QRect>
#include <QSettings>
#include <QThread>

#include <functional>
#include <memory>

// Named: the test programs are built in batches of sources.
namespace windowplace
{

using guitest::DrivenWindow;
using guitest::XClient;

const QSize kFullHd(1920, 1080);
const QSize kHd(1280, 720);

QRect rectOf(const XClient::Geometry& g)
{
    return QRect(g.x, g.y, g.width, g.height);
}

std::string text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

class WindowPlaceTest : public guitest::LibraryWindowTest
{
protected:
    void SetUp() override
    {
        if (!DrivenWindow::hasWindowManager())
            GTEST_SKIP() << "openbox is not installed (scripts/setup installs it): no window manager frames the window";
        LibraryWindowTest::SetUp();
    }

    QSettings stored() const
    {
        return QSettings(home.configFolder() + QStringLiteral("/Trelmark/Solvane.conf"), QSettings::IniFormat);
    }
    QRect storedPlace() const { return stored().value(QStringLiteral("Geometry")).toRect(); }

    // The program on a screen of `screen`, framed by openbox, once its
    // frame has come and the program's own move (if any) has settled: the
    // frame is whole in the available area and stays where it is between
    // two looks.
    std::unique_ptr<DrivenWindow> start(QSize screen)
    {
        auto window
            = std::make_unique<DrivenWindow>(home, screen, QSize(0, 0), QStringList(), guitest::probeSkin(), true);
        if (!window->start()) {
            ADD_FAILURE() << window->output().constData();
            return nullptr;
        }
        framedAndStill(*window, [&](const QRect& frame) { return rectOf(window->workArea()).contains(frame); });
        return window;
    }

    // Waits until the window is framed and its frame satisfies `done` at two
    // looks in a row (a report between them, so the program handled what
    // came before); the frame then.
    static QRect framedAndStill(DrivenWindow& window, const std::function<bool(const QRect&)>& done)
    {
        QRect last;
        for (int look = 0; look < 200; ++look) {
            const QRect frame = rectOf(window.frame());
            const QRect client = rectOf(window.geometry());
            const bool framed = frame.isValid() && frame != client && frame.contains(client);
            if (framed && done(frame) && frame == last)
                return frame;
            last = framed ? frame : QRect();
            (void)window.report();
            QThread::msleep(100);
        }
        return last;
    }

    // The window's frame margins as the server shows them.
    static QMargins marginsOf(DrivenWindow& window)
    {
        const QRect frame = rectOf(window.frame());
        const QRect client = rectOf(window.geometry());
        return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom());
    }

    // The screenshot beside the test program, for a look at it.
    static void keepScreen(DrivenWindow& window, QSize screen, const QString& name)
    {
        const QString picture = window.save(window.screen({ 0, 0, screen.width(), screen.height() }), name);
        const QString kept = QDir(QCoreApplication::applicationDirPath()).filePath(name);
        QFile::remove(kept);
        EXPECT_TRUE(QFile::copy(picture, kept)) << kept.toStdString();
    }
};

TEST_F(WindowPlaceTest, APlaceFromAFullHdScreenComesBackOnAnHdOneWithItsFrameWhole)
{
    // The corners of the full HD screen the window was dragged to, by its title bar.
    const struct {
        const char* name;
        QPoint to;
    } corners[] = { { "bottom-right", QPoint(1919, 1079) }, { "top-left", QPoint(0, 0) } };
    for (const auto& corner : corners) {
        SCOPED_TRACE(corner.name);
        stored().remove(QStringLiteral("Geometry"));
        QMargins margins;
        {
            const auto window = start(kFullHd);
            ASSERT_TRUE(window);
            margins = marginsOf(*window);
            ASSERT_GT(margins.top(), 0) << "openbox gives the window a title bar";
            const QRect frame = rectOf(window->frame());
            const QPoint titleBar(frame.center().x(), frame.top() + margins.top() / 2);
            window->dragOnScreen(titleBar, corner.to);
            // The drag leaves part of the frame off the screen.
            const QRect dragged
                = framedAndStill(*window, [&](const QRect& f) { return !rectOf(window->workArea()).contains(f); });
            EXPECT_FALSE(rectOf(window->workArea()).contains(dragged)) << text(dragged);
            EXPECT_EQ(window->quit(), 0);
        }
        // Stored whole, in the corner it was dragged to.
        const QRect fullHd(QPoint(0, 0), kFullHd);
        const QRect onFullHd = storedPlace();
        EXPECT_TRUE(fullHd.contains(onFullHd.marginsAdded(margins))) << text(onFullHd);
        const QPoint middle = onFullHd.marginsAdded(margins).center();
        EXPECT_EQ(middle.x() > fullHd.center().x(), corner.to.x() > fullHd.center().x()) << text(onFullHd);
        EXPECT_EQ(middle.y() > fullHd.center().y(), corner.to.y() > fullHd.center().y()) << text(onFullHd);

        // On the HD screen: the frame whole, the window no larger than it must.
        {
            const auto window = start(kHd);
            ASSERT_TRUE(window);
            const QRect area = rectOf(window->workArea());
            const QRect frame = rectOf(window->frame());
            EXPECT_TRUE(area.contains(frame)) << text(frame) << " in " << text(area);
            EXPECT_EQ(frame.top(), area.top()) << "as high as it goes: the window is " << onFullHd.height();
            EXPECT_EQ(rectOf(window->geometry()).width(),
                std::min(onFullHd.width(), area.width() - margins.left() - margins.right()));
            keepScreen(*window, kHd, QStringLiteral("window-place-hd-%1.png").arg(corner.name));
            // The user's own drag off the screen stays as it is...
            const QPoint titleBar(frame.center().x(), frame.top() + margins.top() / 2);
            window->dragOnScreen(titleBar, titleBar + QPoint(300, 0));
            const QRect dragged
                = framedAndStill(*window, [&](const QRect& f) { return f.right() >= area.right() + 200; });
            EXPECT_GE(dragged.right(), area.right() + 200) << text(dragged);
            EXPECT_EQ(window->quit(), 0);
        }
        // ... but the place is stored whole.
        const QRect onHd = storedPlace();
        EXPECT_TRUE(QRect(QPoint(0, 0), kHd).contains(onHd.marginsAdded(margins))) << text(onHd);

        // Back on full HD it is whole and where it was stored.
        {
            const auto window = start(kFullHd);
            ASSERT_TRUE(window);
            EXPECT_EQ(rectOf(window->geometry()), onHd);
            EXPECT_EQ(window->quit(), 0);
        }
        EXPECT_EQ(storedPlace(), onHd);
    }
}

TEST_F(WindowPlaceTest, LargePlacesGonePlacesAndAMaximizedWindowComeBackWhole)
{
    const struct {
        const char* name;
        QRect place;
        int state;
        bool backToNormal; // a double click on the maximized window's title bar
    } cases[] = {
        { "larger than the screen", QRect(0, 0, 1920, 1080), 0, false },
        { "on a screen left of it that is gone", QRect(-1700, 300, 1280, 711), 0, false },
        { "maximized", QRect(640, 369, 1280, 711), 2, false },
        { "maximized, then back to normal", QRect(640, 369, 1280, 711), 2, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stored().setValue(QStringLiteral("Geometry"), c.place);
        stored().setValue(QStringLiteral("WindowState"), c.state);
        QMargins margins;
        {
            const auto window = start(kHd);
            ASSERT_TRUE(window);
            const QRect area = rectOf(window->workArea());
            const QRect frame = rectOf(window->frame());
            EXPECT_TRUE(area.contains(frame)) << text(frame);
            if (c.state == 2) {
                EXPECT_EQ(frame, area) << "maximized";
            }
            if (c.backToNormal) {
                // Its borders come back: the window inside the frame is no longer the maximized one.
                const QRect maximized = rectOf(window->geometry());
                window->doubleClickOnScreen(QPoint(area.center().x(), area.top() + marginsOf(*window).top() / 2));
                const QRect normal = framedAndStill(*window,
                    [&](const QRect& f) { return rectOf(window->geometry()) != maximized && area.contains(f); });
                EXPECT_NE(rectOf(window->geometry()), maximized) << "back to normal";
                EXPECT_TRUE(area.contains(normal)) << text(normal) << window->output().constData();
            }
            margins = marginsOf(*window);
            EXPECT_EQ(window->quit(), 0);
        }
        EXPECT_EQ(stored().value(QStringLiteral("WindowState")).toInt(), c.backToNormal ? 0 : c.state);
        // A maximized window's frame has no borders; its normal place keeps the title bar on the screen.
        EXPECT_TRUE(QRect(QPoint(0, 0), kHd).contains(storedPlace().marginsAdded(margins))) << text(storedPlace());
    }
}

// A window the user dragged partly off the screen stays there; maximized and
// made normal again, it is given back the dragged place by the window
// manager, and it comes back whole, as large as it was.
TEST_F(WindowPlaceTest, ADraggedOffWindowMaximizedAndMadeNormalAgainComesBackWhole)
{
    stored().setValue(QStringLiteral("Geometry"), QRect(100, 60, 900, 500));
    stored().setValue(QStringLiteral("WindowState"), 0);
    const auto window = start(kHd);
    ASSERT_TRUE(window);
    const QRect area = rectOf(window->workArea());
    const QMargins margins = marginsOf(*window);
    const QRect placed = rectOf(window->frame());
    const QPoint grip(placed.left() + 200, placed.top() + margins.top() / 2);
    window->dragOnScreen(grip, grip + QPoint(600, 0));
    const QRect dragged = framedAndStill(*window, [&](const QRect& f) { return f.right() > area.right() + 200; });
    ASSERT_GT(dragged.right(), area.right() + 200) << "left off the screen: " << text(dragged);

    // A double click on the title bar maximizes it...
    window->doubleClickOnScreen(QPoint(dragged.left() + 200, dragged.top() + margins.top() / 2));
    const QRect maximized = framedAndStill(*window, [&](const QRect& f) { return f == area; });
    ASSERT_EQ(maximized, area) << text(maximized);
    const QRect maximizedClient = rectOf(window->geometry());

    // ... and another makes it normal again: whole, and as large as it was
    // (not fitted in the moment the manager has moved it back but not yet
    // made it smaller, which would leave it as large as the screen).
    window->doubleClickOnScreen(QPoint(area.center().x(), area.top() + marginsOf(*window).top() / 2));
    const QRect normal = framedAndStill(
        *window, [&](const QRect& f) { return rectOf(window->geometry()) != maximizedClient && area.contains(f); });
    EXPECT_TRUE(area.contains(normal)) << text(normal) << window->output().constData();
    EXPECT_EQ(normal.size(), dragged.size()) << text(normal) << " after " << text(dragged);
    EXPECT_EQ(window->quit(), 0);
}

} // namespace windowplace
