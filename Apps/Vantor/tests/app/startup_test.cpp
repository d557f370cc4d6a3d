// The program itself, offscreen in a home of its own: start-up progress, the
// single running instance (whatever the temporary folder), quit requests by signal and the main window on an
// X server.
#include "testsupport/besideprogram.h"
#include "programrun.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace
{

using shelltest::ProgramRun;
using shelltest::TestHome;

const char* const kProgressTexts[] = { "Initializing File System", "Creating Host", "Initializing Host",
    "Creating Client", "Initializing Client", "Initializing Engine", "Creating Graphical User Interface",
    "Initializing Graphical User Interface", "Complete" };

const QByteArray kComplete = "Progress: 100 % : Complete";
const QByteArray kQuitDeferred = "Quit request: \"/Client/Quit\" turned on";

// Ends a program that has started completely with a SIGTERM: it turns
// "/Client/Quit" on, and the window then quits the program. Its exit status.
int quitBySignals(ProgramRun& run)
{
    run.signal(SIGTERM);
    EXPECT_TRUE(run.waitForOutput(kQuitDeferred)) << run.out().constData();
    return run.waitForExit();
}

QJsonObject readJson(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

void writeJson(const QString& path, const QJsonObject& object)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(object).toJson());
}

// The command lines of the processes whose parent is `parent`.
QList<QStringList> childCommandLines(qint64 parent)
{
    QList<QStringList> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...", where the name may hold anything.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (rest.size() < 2 || rest.at(1).toLongLong() != parent)
            continue;
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!commandLine.open(QIODevice::ReadOnly))
            continue;
        QStringList arguments;
        for (const QByteArray& argument : commandLine.readAll().split('\0'))
            if (!argument.isEmpty())
                arguments << QString::fromLocal8Bit(argument);
        found << arguments;
    }
    return found;
}

// Whether a UDP socket in the network namespace of process `pid` is bound to `port`.
bool hasUdpSocketAt(qint64 pid, quint16 port)
{
    const QByteArray suffix = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const char* table : { "udp", "udp6" }) {
        QFile file(QStringLiteral("/proc/%1/net/%2").arg(pid).arg(QLatin1String(table)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 1 && fields.at(1).endsWith(suffix))
                return true;
        }
    }
    return false;
}

// A launcher that starts the program in a network namespace of its own,
// where only the loopback exists; empty where no namespace can be made.
QStringList networkNamespaceLauncher()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), { QStringLiteral("--net"), QStringLiteral("true") });
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return {};
    return { QStringLiteral("unshare"), QStringLiteral("--net"), QStringLiteral("sh"), QStringLiteral("-c"),
        QStringLiteral("ip link set lo up && exec \"$0\" \"$@\"") };
}

} // namespace

TEST(Startup, ReportsEveryProgressStepUpToComplete)
{
    const TestHome home;
    ProgramRun run(home, { QStringLiteral("-noSplashScreen") });
    ASSERT_TRUE(run.waitForOutput(kComplete)) << run.out().constData() << run.err().constData();

    int at = 0;
    for (const char* text : kProgressTexts) {
        const int found = run.out().indexOf(text, at);
        EXPECT_GE(found, at) << text;
        at = std::max(at, found);
    }
    // Nothing shown yet is nothing to collect again.
    EXPECT_FALSE(run.out().contains("Invalid CollectionJob::Settings object")) << run.out().constData();
    EXPECT_FALSE(run.err().contains("Invalid CollectionJob::Settings object")) << run.err().constData();
    EXPECT_EQ(quitBySignals(run), 0);
}

TEST(Startup, WithTheSplashScreenEveryStepRunsToo)
{
    const TestHome home;
    ProgramRun run(home, {});
    ASSERT_TRUE(run.waitForOutput(kComplete)) << run.out().constData() << run.err().constData();
    EXPECT_TRUE(run.out().contains("Progress: 10 % : Initializing File System"));
    EXPECT_EQ(quitBySignals(run), 0);
}

TEST(Startup, ASecondLaunchForTheSameUserDataExitsWith255)
{
    const TestHome home;
    ProgramRun first(home, { QStringLiteral("-noSplashScreen") });
    ASSERT_TRUE(first.waitForOutput(kComplete)) << first.err().constData();

    ProgramRun second(home, { QStringLiteral("-noSplashScreen") });
    EXPECT_EQ(second.waitForExit(), 255);
    EXPECT_TRUE(second.err().contains("A version of Solvane is already running")) << second.err().constData();
    EXPECT_FALSE(second.out().contains("Progress"));

    // Another user data folder is another instance.
    const TestHome otherHome;
    ProgramRun other(otherHome, { QStringLiteral("-noSplashScreen") });
    ASSERT_TRUE(other.waitForOutput(kComplete)) << other.err().constData();
    EXPECT_EQ(quitBySignals(other), 0);

    EXPECT_TRUE(first.isRunning());
    EXPECT_EQ(quitBySignals(first), 0);
}

// The guard's named objects follow TMPDIR; its lock file in the user data folder does not.
TEST(Startup, ASecondLaunchWithAnotherTemporaryFolderExitsWith255Too)
{
    const TestHome home;
    QTemporaryDir firstTemporary;
    QTemporaryDir secondTemporary;
    ASSERT_TRUE(firstTemporary.isValid() && secondTemporary.isValid());
    QProcessEnvironment inFirst;
    inFirst.insert(QStringLiteral("TMPDIR"), firstTemporary.path());
    QProcessEnvironment inSecond;
    inSecond.insert(QStringLiteral("TMPDIR"), secondTemporary.path());

    ProgramRun first(home, { QStringLiteral("-noSplashScreen") }, {}, inFirst);
    ASSERT_TRUE(first.waitForOutput(kComplete)) << first.err().constData();
    EXPECT_TRUE(QFile::exists(home.userDataFolder() + QStringLiteral("/instance.lock")));

    ProgramRun second(home, { QStringLiteral("-noSplashScreen") }, {}, inSecond);
    EXPECT_EQ(second.waitForExit(), 255);
    EXPECT_TRUE(second.err().contains("A version of Solvane is already running")) << second.err().constData();
    EXPECT_FALSE(second.out().contains("Progress"));

    EXPECT_TRUE(first.isRunning());
    EXPECT_EQ(quitBySignals(first), 0);
}

TEST(Startup, LoadsTheSkinGivenOnTheCommandLine)
{
    const TestHome home;
    QTemporaryDir skin;
    QFile mainFile(skin.filePath(QStringLiteral("main.qml")));
    ASSERT_TRUE(mainFile.open(QIODevice::WriteOnly));
    mainFile.write(
        "import QtQuick 2.12\n"
        "Rectangle { Component.onCompleted: console.warn('skin loaded, script root ' + (Vantor !== null)) }\n");
    mainFile.close();

    ProgramRun run(home, { QStringLiteral("-noSplashScreen"), QStringLiteral("-skindir"), skin.path() });
    ASSERT_TRUE(run.waitForOutput(kComplete)) << run.out().constData();
    const int loaded = run.out().indexOf("skin loaded, script root true");
    EXPECT_GT(loaded, run.out().indexOf("Initializing Graphical User Interface")) << run.out().constData();
    EXPECT_LT(loaded, run.out().indexOf("Complete"));
    EXPECT_EQ(quitBySignals(run), 0);
}

TEST(Startup, SignalsQuitThroughTheCloseRequest)
{
    const TestHome home;
    ProgramRun run(home, { QStringLiteral("-noSplashScreen") });
    ASSERT_TRUE(run.waitForOutput(kComplete));
    run.signal(SIGINT);
    ASSERT_TRUE(run.waitForOutput(kQuitDeferred));
    EXPECT_TRUE(run.out().contains("Quit requested by signal 2"));
    // The window stores its place and quits the program.
    EXPECT_EQ(run.waitForExit(), 0);
    EXPECT_TRUE(run.out().contains("Vantor shut down. Return code 0"));
}

// A second quit signal while the program shuts down and saves its state
// ends nothing: the shut-down goes on to the end and the state is saved.
TEST(Startup, AQuitSignalWhileShuttingDownLetsTheShutDownFinish)
{
    const TestHome home;
    const QString stateFile = home.userDataFolder() + QStringLiteral("/State/VantorClientState.json");
    ProgramRun run(home, { QStringLiteral("-noSplashScreen") });
    ASSERT_TRUE(run.waitForOutput(kComplete)) << run.out().constData();
    run.signal(SIGTERM);
    ASSERT_TRUE(run.waitForOutput("Vantor shutting down...")) << run.out().constData();
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitForExit(), 0) << run.out().constData() << run.err().constData();
    EXPECT_TRUE(run.out().contains("Vantor shut down. Return code 0")) << run.out().constData();
    EXPECT_FALSE(readJson(stateFile)["data"].toObject()["Client"].toObject().isEmpty()) << stateFile.toStdString();
}

TEST(Startup, TheClientStateIsSavedAtTheEndAndRestoredAtTheStart)
{
    const TestHome home;
    const QString stateFile = home.userDataFolder() + QStringLiteral("/State/VantorClientState.json");
    {
        ProgramRun run(home, { QStringLiteral("-noSplashScreen") });
        ASSERT_TRUE(run.waitForOutput(kComplete));
        EXPECT_EQ(quitBySignals(run), 0);
    }
    QJsonObject saved = readJson(stateFile);
    QJsonObject client = saved["data"].toObject()["Client"].toObject();
    QJsonObject children = client["children"].toObject();
    EXPECT_EQ(children["MasterOutput"].toObject()["string"].toString(), "Audio Output 1/2") << stateFile.toStdString();

    // A saved value that differs from the initial one comes back.
    QJsonObject statistics = children["EnablePageCacheStatistics"].toObject();
    ASSERT_FALSE(statistics.isEmpty());
    statistics["state"] = true;
    children["EnablePageCacheStatistics"] = statistics;
    client["children"] = children;
    QJsonObject data = saved["data"].toObject();
    data["Client"] = client;
    saved["data"] = data;
    writeJson(stateFile, saved);
    {
        ProgramRun run(home, { QStringLiteral("-noSplashScreen") });
        ASSERT_TRUE(run.waitForOutput(kComplete));
        EXPECT_EQ(quitBySignals(run), 0);
    }
    children = readJson(stateFile)["data"].toObject()["Client"].toObject()["children"].toObject();
    EXPECT_EQ(children["MasterOutput"].toObject()["string"].toString(), "Audio Output 1/2");
    EXPECT_TRUE(children["EnablePageCacheStatistics"].toObject()["state"].toBool());
}

TEST(Startup, WithTheNetworkOnTheExchangeStartsAndStops)
{
    // In a network namespace of its own, where only the loopback exists.
    QProcess probe;
    probe.start(QStringLiteral("unshare"), { QStringLiteral("--net"), QStringLiteral("true") });
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "needs unshare --net (root)";
    const QStringList inNamespace = { QStringLiteral("unshare"), QStringLiteral("--net"), QStringLiteral("sh"),
        QStringLiteral("-c"), QStringLiteral("ip link set lo up && exec \"$0\" \"$@\"") };

    const TestHome home;
    ProgramRun run(home,
        { QStringLiteral("-noSplashScreen"), QStringLiteral("-enableNetwork"), QStringLiteral("-enableFileTransfer") },
        inNamespace);
    ASSERT_TRUE(run.waitForOutput(kComplete)) << run.out().constData() << run.err().constData();
    EXPECT_TRUE(run.out().contains("Network File Transfer enabled!"));
    // With file transfer the client makes the network file service.
    EXPECT_TRUE(run.out().contains("Page cache size set to 524288000 bytes")) << run.out().constData();
    EXPECT_FALSE(run.out().contains("Syncing Over Network enabled!"));
    EXPECT_TRUE(run.out().contains("Local UUID: \"{")) << run.out().constData();
    EXPECT_EQ(quitBySignals(run), 0);
}

// "-discoPort" moves the discovery port and is handed on to the analysers;
// "-onlyOneAnalyzer" leaves one of them.
TEST(Startup, TheDiscoveryPortAndTheAnalyserSwitchesReachWhatTheyAreFor)
{
    const QStringList inNamespace = networkNamespaceLauncher();
    if (inNamespace.isEmpty())
        GTEST_SKIP() << "needs unshare --net (root)";
    constexpr quint16 kPort = 51400;
    const TestHome home;
    ProgramRun run(home,
        { QStringLiteral("-noSplashScreen"), QStringLiteral("-enableNetwork"), QStringLiteral("-discoPort"),
            QString::number(kPort), QStringLiteral("-onlyOneAnalyzer") },
        inNamespace);
    ASSERT_TRUE(run.waitForOutput(kComplete)) << run.out().constData() << run.err().constData();
    EXPECT_TRUE(run.out().contains("Discoverer Port override requested, set to: 51400")) << run.out().constData();
    EXPECT_TRUE(hasUdpSocketAt(run.processId(), kPort));
    EXPECT_FALSE(hasUdpSocketAt(run.processId(), 51337));

    QList<QStringList> analyzers;
    for (const QStringList& arguments : childCommandLines(run.processId()))
        if (!arguments.isEmpty() && arguments.first().endsWith(QLatin1String("OfflineAnalyzer")))
            analyzers << arguments;
    ASSERT_EQ(analyzers.size(), 1) << run.out().constData();
    EXPECT_EQ(analyzers.first().mid(2), QStringList({ QStringLiteral("-discoPort"), QString::number(kPort) }));
    EXPECT_EQ(quitBySignals(run), 0);
}

TEST(Startup, TheMainWindowIsFoundOnAnXServer)
{
#if defined(__SANITIZE_THREAD__)
    // As the window tests on an X server (left out of the thread run): the
    // program draws with Mesa's software OpenGL there, whose shader compiler
    // takes its own locks and the C++ runtime's under Qt Quick's render lock,
    // none of it the project's code.
    GTEST_SKIP() << "the program's OpenGL on an X server is Qt's and Mesa's own under the thread sanitizer";
#endif
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xvfbRun.isEmpty() || xdotool.isEmpty())
        GTEST_SKIP() << "needs xvfb-run and xdotool";

    // Under the X server: start the program, wait (bounded) for the end of
    // start-up, look for the window, then quit the program by signal.
    static const char* const script = R"(
log="$1/program.log"
"$2" -d0 -noSplashScreen > "$log" 2>&1 &
pid=$!
for i in $(seq 1200); do
  grep -q 'Progress: 100 % : Complete' "$log" && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.05
done
# The window may be mapped a moment after start-up reports its end.
found=1
for i in $(seq 200); do
  if xdotool search --name '^Solvane$' > "$1/windows.txt"; then found=0; break; fi
  kill -0 $pid 2>/dev/null || break
  sleep 0.05
done
kill -TERM $pid
wait $pid
status=$?
echo "found=$found status=$status"
)";
    const TestHome home;
    QTemporaryDir work;
    QProcess process;
    QProcessEnvironment environment = home.environment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("ulvo.vantor.info=true"));
    process.setProcessEnvironment(environment);
    process.start(xvfbRun,
        { QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1600x1000x24"), QStringLiteral("sh"),
            QStringLiteral("-c"), QLatin1String(script), QStringLiteral("sh"), work.path(),
            testsupport::besideProgram(SOLVANE_PATH) });
    ASSERT_TRUE(process.waitForFinished(180000));
    const QByteArray out = process.readAllStandardOutput();
    QFile log(work.filePath(QStringLiteral("program.log")));
    log.open(QIODevice::ReadOnly);
    EXPECT_TRUE(out.contains("found=0 status=0")) << out.constData() << log.readAll().constData();
}
