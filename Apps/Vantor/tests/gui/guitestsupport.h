#pragma once
// What the interface's tests share: a home of the test's own (settings store,
// user data) with the program's identity, the software renderer offscreen,
// a state tree whose idle thread is this one, waiting on conditions, and
// pictures of windows.

#include "VantorIdentity.h"
#include "VantorResources.h"
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"
#include "shelltestsupport.h"

#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"
#include "testsupport/logcapture.h"
#include "ulvo/quickbackend.h"

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace guitest
{

inline ulvo::refptr<VantorStateMap> newStateMap()
{
    const ulvo::refptr<VantorStateMap> map(new VantorStateMap(new VantorTranslatorFactory));
    map->captureIdleThreadId();
    return map;
}

// Runs the event loop until `condition` holds (false after 30 s).
inline bool waitFor(const std::function<bool()>& condition)
{
    return shelltest::processUntil(condition);
}

// A test with its own home and the program's identity; Qt Quick draws in software.
class GuiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        m_home = std::make_unique<shelltest::TestHome>();
        m_home->enter();
        VantorIdentity::publish(QCoreApplication::instance());
        initVantorResources();
        map = newStateMap();
    }
    void TearDown() override
    {
        map.reset();
        m_home.reset();
    }

    shelltest::TestHome& home() { return *m_home; }
    const shelltest::TestHome& home() const { return *m_home; }
    // The program's settings store in this home.
    QSettings settings() const { return QSettings(); }

    template <typename T> T* translator(const std::string& path)
    {
        const ulvo::refptr<Property> property = map->findProperty(path);
        m_holder = property ? property->translator() : ulvo::refptr<Translator>();
        return qobject_cast<T*>(m_holder.get());
    }
    QStringList entriesOf(const std::string& path)
    {
        auto* list = translator<StringListTranslator>(path);
        return list ? list->getQStringList() : QStringList();
    }

    ulvo::refptr<VantorStateMap> map;

private:
    std::unique_ptr<shelltest::TestHome> m_home;
    ulvo::refptr<Translator> m_holder;
};

// A left click at `position`, through the window's own event handling. (The
// test library's clicks take the application for a widgets one, which these
// tests do not run.)
inline void click(QWindow& window, const QPoint& position)
{
    for (const QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
        QMouseEvent event(type, position, window.mapToGlobal(position), Qt::LeftButton,
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    }
}

// The window's picture once it has drawn a frame with what it holds now.
inline QImage grab(QQuickWindow& window)
{
    EXPECT_TRUE(waitFor([&] { return window.isExposed(); }));
    int frames = 0;
    const QMetaObject::Connection connection
        = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { ++frames; });
    window.update();
    EXPECT_TRUE(waitFor([&] { return frames > 0; }));
    QObject::disconnect(connection);
    return ulvoUtils::qml::grabWindow(&window);
}

// How many pixels of row `y` have exactly the colour `rgb`.
inline int countInRow(const QImage& image, int y, QRgb rgb)
{
    int count = 0;
    for (int x = 0; x < image.width(); ++x)
        count += image.pixel(x, y) == rgb ? 1 : 0;
    return count;
}

} // namespace guitest
