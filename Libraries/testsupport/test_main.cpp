// Test main: a Qt application object exists for the whole run, as in the program.
#include "testsupport/realtimehooks.h"
#include "testsupport/childsanitizers.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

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

namespace
{

// The folder the settings of this run land in, removed only by the process
// that made it: a forked child shares the object and may leave through
// std::exit while its parent still uses the folder.
class RunSettingsFolder
{
public:
    RunSettingsFolder()
        : m_owner(::getpid())
    {
        m_folder.setAutoRemove(false);
        if (!m_folder.isValid())
            return;
        qputenv("XDG_CONFIG_HOME", m_folder.path().toLocal8Bit());
        // Without a runtime folder the sound server's client makes a new
        // one in /tmp for every run (it keeps its link to it under the
        // settings folder, which is this run's own): give it one in here.
        const QByteArray runtime = QFile::encodeName(m_folder.filePath(QStringLiteral("runtime")));
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && ::mkdir(runtime.constData(), 0700) == 0)
            qputenv("XDG_RUNTIME_DIR", runtime);
    }
    ~RunSettingsFolder()
    {
        if (::getpid() == m_owner && m_folder.isValid())
            m_folder.remove();
    }
    RunSettingsFolder(const RunSettingsFolder&) = delete;
    RunSettingsFolder& operator=(const RunSettingsFolder&) = delete;

private:
    const pid_t m_owner;
    QTemporaryDir m_folder;
};

// A death test's child run anew (it ends in an abort, which removes
// nothing) takes its parent's folder through XDG_CONFIG_HOME.
bool isDeathTestChild(int argc, char** argv)
{
    constexpr const char flag[] = "--gtest_internal_run_death_test";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, sizeof flag - 1) == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    testsupport::installRealtimeHooks();
    // Settings the code under test writes land in a folder of this run's own,
    // never in the user's settings store; child processes inherit it. Static,
    // so that a process leaving through std::exit removes it too.
    static const std::unique_ptr<const RunSettingsFolder> settingsHome
        = isDeathTestChild(argc, argv) ? nullptr : std::make_unique<const RunSettingsFolder>();
    // Audio the tests make with sox is the same every run: its dither and
    // noise start from a fixed seed, so a result hanging on the exact file
    // does not come and go between runs.
    if (qEnvironmentVariableIsEmpty("SOX_OPTS"))
        qputenv("SOX_OPTS", "-R");
#ifdef ULVO_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new testsupport::ChildSanitizerReports);
    const int status = RUN_ALL_TESTS();
    // Library operations a test left running on the shared pool use static
    // objects of the program: joined (bounded) before those go at exit.
    (void)QThreadPool::globalInstance()->waitForDone(60000);
    return status;
}
