// Test main: a Qt application object exists for the whole run, as in the program.
#include "testsupport/realtimehooks.h"

#include <gtest/gtest.h>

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
#ifdef ULVO_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
