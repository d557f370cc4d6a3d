// Test main: a Qt application object exists for the whole run, as in the program.
#include "testsupport/realtimehooks.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#if defined(ULVO_TEST_WIDGETS)
#include <QApplication>
using TestApplication = QApplication;
#elif defined(ULVO_TEST_GUI)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    testsupport::installRealtimeHooks();
    // Settings the code under test writes land in a folder of this run's own,
    // never in the user's settings store; child processes inherit it. Static,
    // so that a process leaving through std::exit (a death test's child)
    // removes it too.
    static const QTemporaryDir settingsHome;
    if (settingsHome.isValid())
        qputenv("XDG_CONFIG_HOME", settingsHome.path().toLocal8Bit());
#ifdef ULVO_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
