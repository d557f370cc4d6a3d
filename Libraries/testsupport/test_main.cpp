// Test main: a Qt application object exists for the whole run, as in the program.
#include <gtest/gtest.h>

#ifdef ULVO_TEST_GUI
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#if defined(__SANITIZE_THREAD__)
// Qt and GLib are not built with ThreadSanitizer: their internal locking
// (futex-based mutexes, event posting through GLib) is invisible to it, so
// accesses ordered by a Qt event or the Qt thread pool look racy. Races whose
// stacks pass through these libraries are suppressed; ours stay reported.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libQt5Core.so\n"
           "race:libglib-2.0.so\n";
}
#endif

int main(int argc, char** argv)
{
#ifdef ULVO_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
