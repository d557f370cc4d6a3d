// shelltool <command> [arguments] [program switches]
//
//   start                 starts up as the program does (identity, state tree,
//                         configuration, crash handler, "-aaa", freeze
//                         detection), waits for the crash-report uploads and
//                         prints how many went
//   crash                 starts up, then dies of a segmentation fault
//   log TEXT...           logs each TEXT as a warning in "ulvo.vantor"
//   power [--sysfs DIR]   prints the power status (of DIR laid out like
//                         /sys/class/power_supply)
//   post BODY             starts up, posts BODY through the analytics
//                         controller and waits for the answer (exit 0 when
//                         the server took it)
//
// The program's switches are read from the whole command line as the
// program reads them: "-s NAME", "-aaa", "-d [HOST[:PORT]]", "-d0", "-c",
// "-dthread", "-dthreadname", "-dhideNoise".
#include "ConfigurationFile.h"
#include "DebugSwitch.h"
#include "VantorGlobal.h"
#include "VantorIdentity.h"
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"
#include "analytics/GoogleAnalyticsController.h"
#include "crash/CrashHandler.h"
#include "ulvo/freezedetector.h"
#include "power/PowerStatusControl.h"

#include "state/translators/stringtranslator.h"
#include "ulvo/garbagecollection.h"
#include "ulvo/logging.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

namespace
{

constexpr int kGarbageDelayMs = 100;
constexpr int kWaitLimitMs = 60000;
constexpr int kMainProbeTimeoutMs = 60000;

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int usage()
{
    std::fprintf(
        stderr, "usage: shelltool start | crash | log TEXT... | power [--sysfs DIR] | post BODY  [program switches]\n");
    return 2;
}

// Runs the event loop until `done` holds or the limit passes.
bool waitFor(const std::function<bool()>& done, QObject* sender, const char* signal)
{
    if (done())
        return true;
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, SLOT(quit()));
    QTimer::singleShot(kWaitLimitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// The arguments after the command that are neither switches nor their values.
QStringList commandArguments(const QStringList& arguments)
{
    QStringList values;
    for (int i = 2; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("-s") || argument == QLatin1String("-d")
            || argument == QLatin1String("--sysfs")) {
            ++i;
            continue;
        }
        if (!argument.startsWith(QLatin1Char('-')))
            values.append(argument);
    }
    return values;
}

// What start-up creates before the interface, in its order.
struct Shell {
    ulvoFreezeDetector::ProbePtr mainProbe;
    ulvo::refptr<VantorStateMap> stateMap;
    ulvo::refptr<DebugController> debugController;
    ulvo::refptr<RefcountedStateNode> clientNode;
    ulvo::refptr<GoogleAnalyticsController> analytics;

    explicit Shell(const QStringList& arguments)
        : mainProbe(ulvoFreezeDetector::Controller::get()->createProbe(QStringLiteral("Main"), kMainProbeTimeoutMs))
        , stateMap(new VantorStateMap(new VantorTranslatorFactory))
    {
        stateMap->captureIdleThreadId();
        ConfigurationFile::parseConfigurationFileToStateMap(stateMap.get(), arguments);
        ulvoCrashHandler::initCrashHandler(stateMap.get());
        debugController = DebugSwitch::createIfRequested(stateMap.get(), arguments);
    }

    // The client's analytics node, "/Client/Analytics/".
    GoogleAnalyticsController* startAnalytics()
    {
        clientNode
            = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", stateMap.get(), false));
        analytics
            = ulvo::refptr<GoogleAnalyticsController>(new GoogleAnalyticsController(clientNode.get(), stateMap.get()));
        return analytics.get();
    }
};

int start(Shell& shell)
{
    ulvoFreezeDetector::Controller* freeze = ulvoFreezeDetector::Controller::get();
    freeze->setFreezeCallback(&ulvoFreezeDetector::logFrozenProbes);
    freeze->startDetection();
    shell.mainProbe->ping();

    CrashReportUploader* uploader = ulvoCrashHandler::uploader();
    if (!uploader) {
        say(QStringLiteral("crash reporting is off"));
        return 0;
    }
    waitFor([uploader] { return uploader->isFinished(); }, uploader, SIGNAL(finished()));
    say(QStringLiteral("crash reports uploaded: %1, kept after a failed upload: %2")
            .arg(uploader->uploadedCount())
            .arg(uploader->failedCount()));
    return 0;
}

// The undefined-behaviour sanitizer would report the store and exit before
// the fault reaches the crash handler under test.
__attribute__((no_sanitize("undefined"))) int crash()
{
    // A real fault, at an address the compiler cannot see is null.
    volatile std::uintptr_t address = 0;
    *reinterpret_cast<volatile int*>(address) = 1;
    return 1;
}

int logTexts(const QStringList& arguments)
{
    for (const QString& text : commandArguments(arguments))
        qCWarning(log_vantor).noquote() << text;
    return 0;
}

int power(const QStringList& arguments)
{
    const int at = arguments.indexOf(QStringLiteral("--sysfs"));
    const QString folder
        = at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QLatin1String(PowerSupplies::kSystemFolder);
    const PowerStatusControl control(nullptr, folder);
    say(QStringLiteral("hasBattery=%1 isOnAcPowerSource=%2 isCharging=%3 batteryPower=%4")
            .arg(control.hasBattery() ? "true" : "false", control.isOnAcPowerSource() ? "true" : "false",
                control.isCharging() ? "true" : "false")
            .arg(static_cast<double>(control.batteryPower())));
    return 0;
}

int post(Shell& shell, const QString& body)
{
    GoogleAnalyticsController* analytics = shell.startAnalytics();
    bool succeeded = false;
    QObject::connect(analytics, &GoogleAnalyticsController::postFinished, [&](bool ok) { succeeded = ok; });
    const ulvo::refptr<Property> post = shell.stateMap->getProperty("/Client/Analytics/Post");
    if (auto* text = dynamic_cast<StringTranslator*>(post->translator().get()))
        text->setString(body);
    waitFor([&] { return analytics->postsInFlight() == 0; }, analytics, SIGNAL(postFinished(bool)));
    say(succeeded ? QStringLiteral("posted") : QStringLiteral("not posted"));
    return succeeded ? 0 : 1;
}

int run(const QStringList& arguments)
{
    const QString command = arguments.value(1);
    if (command == QLatin1String("log"))
        return logTexts(arguments);
    if (command == QLatin1String("power"))
        return power(arguments);
    const QStringList values = commandArguments(arguments);
    const bool known = command == QLatin1String("start") || command == QLatin1String("crash")
        || (command == QLatin1String("post") && values.size() == 1);
    if (!known)
        return usage();

    auto shell = std::make_unique<Shell>(arguments);
    int result = 0;
    if (command == QLatin1String("start"))
        result = start(*shell);
    else if (command == QLatin1String("crash"))
        result = crash();
    else
        result = post(*shell, values.first());
    // As at the program's end: from here on released objects go at once.
    if (ulvo::GarbageCollection* collector = ulvo::GarbageCollection::s_theGarbageCollection.load())
        collector->disableGC();
    shell.reset();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    ulvo::GarbageCollection garbageCollection(kGarbageDelayMs);
    int result = 0;
    {
        VantorGlobal global;
        global.init();
        QCoreApplication application(argc, argv);
        global.initQt(&application);
        VantorIdentity::publish(&application);

        result = run(QCoreApplication::arguments());
        global.deinit();
    }
    return result;
}
