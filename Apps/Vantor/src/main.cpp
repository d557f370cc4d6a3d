#include "VantorApplication.h"
#include "VantorGlobal.h"
#include "VantorIdentity.h"

#include "engine/hardwaremixer/mixersimulator.h"

#include "ulvo/garbagecollection.h"
#include "ulvo/logging.h"
#include "ulvo/runguard.h"

#include <QDebug>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <stdexcept>

#include <xmmintrin.h>
#include <pmmintrin.h>

namespace
{

// The logging categories announce themselves when the program is loaded,
// before main.
const bool s_categoriesAnnounced = (ulvo::announceLoggingCategories(), true);

// Denormal floats slow DSP code down by orders of magnitude: flush them to zero.
unsigned int switchDenormalsOff()
{
    const unsigned int previous = _mm_getcsr();
    _mm_setcsr(previous | _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON);
    return previous;
}

constexpr int kGarbageDelayMs = 100;

// The program's user data folder.
QString userDataFolder()
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::cleanPath(dataHome) + QStringLiteral("/Trelmark/Solvane");
}

// One running instance per user data folder: the guard's key names the folder.
QString instanceKey()
{
    return QString::fromLatin1(RunGuard::kKey) + QLatin1Char(':') + userDataFolder();
}

// The instance lock file in the user data folder (made when missing), which
// unlike the guard's named objects does not depend on the temporary folder.
QString instanceLockFile()
{
    const QString folder = userDataFolder();
    if (!QDir().mkpath(folder))
        qWarning() << "Cannot make the user data folder" << folder;
    return folder + QStringLiteral("/instance.lock");
}

// Whether windows can be shown at all: not on the offscreen or minimal
// platforms, nor without a display.
bool hasScreen(int argc, char** argv)
{
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0)
            platform = argv[i + 1];
    }
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        return false;
    return !platform.isEmpty() || qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// True when this process may run; otherwise the user has been told why not.
bool becomeTheRunningInstance(RunGuard& guard, int argc, char** argv)
{
    if (hasScreen(argc, argv))
        return guard.tryToRun();
    if (guard.tryToRunInternal())
        return true;
    std::fprintf(stderr, "%s\n", RunGuard::kErrorMessage);
    return false;
}

// The program's locale for the standard library: the system's, when the
// system knows it.
void useSystemLocale()
{
    try {
        std::locale::global(std::locale(""));
    } catch (const std::runtime_error&) {
        // An unknown LANG keeps the classic locale.
    }
}

// The scene graph's custom context, only when this Qt has that plug-in.
void chooseSceneGraphDevice()
{
    const QDir plugins(QLibraryInfo::location(QLibraryInfo::PluginsPath) + QStringLiteral("/scenegraph"));
    if (!plugins.entryList({ QStringLiteral("*customcontext*") }, QDir::Files).isEmpty())
        qputenv("QMLSCENE_DEVICE", "customcontext");
}

// A simulated mixer's channel count outside 1 to 4 is a user error: told
// before anything starts. False when the program must end.
bool simulatedMixerRequestIsValid(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const std::optional<int> channels = MixerSimulator::requestedChannels(arguments);
    if (!channels || MixerSimulator::isValidChannelCount(*channels))
        return true;
    MixerSimulator::logStart(*channels);
    std::fprintf(stderr, "%s\n", MixerSimulator::kWrongChannelCount);
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (!simulatedMixerRequestIsValid(argc, argv))
        return 1;
    RunGuard guard(instanceKey(), instanceLockFile());
    if (!becomeTheRunningInstance(guard, argc, argv))
        return -1;
    useSystemLocale();
    chooseSceneGraphDevice();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    // The plug-in's SVG textures are made in one window's context and drawn in all.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    const unsigned int floatControl = switchDenormalsOff();
    // The collector exists before the application and every reference-counted
    // object, and goes last, after denormals are switched back on.
    int result = 0;
    {
        ulvo::GarbageCollection garbageCollection(kGarbageDelayMs);
        {
            VantorGlobal global;
            global.init();
            QLocale::setDefault(QLocale(QLocale::C, QLocale::AnyCountry));
            VantorApplication application(argc, argv);
            global.initQt(&application);
            // Once the log switches are read, like every other message.
            qDebug() << "Original plugin search paths:" << QCoreApplication::libraryPaths();
            VantorIdentity::publish(&application);
            result = global.run(&application);
            global.deinit();
        }
        _mm_setcsr(floatControl);
    }
    return result;
}
