// The program's quit as a user meets it: the built-in skin (offscreen, or on
// the X server DISPLAY names), a library of 100 000 generated tracks of
// which none is analysed, with the analysis of the unanalysed tracks asked
// for (the queue then takes the whole library in), beside an empty library
// in the same run. Each iteration starts the program, waits until the
// analysis is asked for, sends SIGTERM and times until the program has
// ended, the same home restarted each time. Target: at most 1 s for every
// single quit at 100 000 tracks (the counters give their median and maximum).
#include "testsupport/besideprogram.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/types.h>
#include <vector>

// Named: the benchmark batches share one translation unit.
namespace quitbench
{

// The built-in skin with a timer that asks for the analysis of the
// unanalysed tracks once the property is there.
const QByteArray kProbe = R"(import QtQuick 2.5
Item {
    Loader { anchors.fill: parent; source: "qrc:/Skins/KS05/main.qml" }
    Timer {
        interval: 20; repeat: true; running: true
        onTriggered: {
            var go = Vantor.getProperty("/Client/Librarian/Analyzer/AnalyzeUnanalyzed")
            if (go && go.translator) {
                go.translator.state = true
                stop()
                console.warn("bench: analysis asked")
            }
        }
    }
}
)";

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool runTool(const QStringList& arguments)
{
    QProcess libdb;
    libdb.start(testsupport::besideProgram(LIBDB_PATH), arguments);
    return libdb.waitForFinished(600000) && libdb.exitStatus() == QProcess::NormalExit && libdb.exitCode() == 0;
}

// A home of its own with a library of `tracks` generated tracks, none
// analysed, and the probe skin.
class QuitHome
{
public:
    explicit QuitHome(int tracks)
    {
        for (const char* folder : { "home/Music", "home/.local/share", "config", "cache", "runtime", "probe/Schemes" })
            QDir().mkpath(m_root.filePath(QLatin1String(folder)));
        QFile::setPermissions(m_root.filePath(QStringLiteral("runtime")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_ready = writeFile(m_root.filePath(QStringLiteral("config/user-dirs.dirs")),
                      "XDG_MUSIC_DIR=\"" + m_root.filePath(QStringLiteral("home/Music")).toUtf8() + "\"\n")
            && QFile::copy(testsupport::besideProgram(SKINS_SOURCE_DIR "/KS05/Schemes/Default.scheme"),
                m_root.filePath(QStringLiteral("probe/Schemes/Default.scheme")))
            && writeFile(m_root.filePath(QStringLiteral("probe/main.qml")), kProbe);
        const QString library = m_root.filePath(QStringLiteral("home/Music/Korvel Library"));
        if (m_ready && tracks > 0) {
            m_ready = runTool({ QStringLiteral("generate"), library, QString::number(tracks) })
                && runTool(
                    { QStringLiteral("perfdata"), library, QString::number(tracks), QString::number(tracks + 1) });
        }
    }

    bool ready() const { return m_ready; }

    // Starts the program, asks it to quit once the analysis is asked for and
    // gives the seconds from the quit request to its end (-1 on a failure).
    double quitOnce() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_root.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("home/.local/share")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_root.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.filePath(QStringLiteral("runtime")));
        if (!environment.contains(QStringLiteral("DISPLAY")))
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(testsupport::besideProgram(SOLVANE_PATH),
            { QStringLiteral("-d0"), QStringLiteral("-noSplashScreen"), QStringLiteral("-skindir"),
                m_root.filePath(QStringLiteral("probe")) });
        QByteArray output;
        QElapsedTimer waiting;
        waiting.start();
        while (!output.contains("bench: analysis asked") && program.state() != QProcess::NotRunning
            && waiting.elapsed() < 120000) {
            program.waitForReadyRead(20);
            output += program.readAll();
        }
        if (!output.contains("bench: analysis asked")) {
            program.kill();
            program.waitForFinished(10000);
            std::fprintf(stderr, "%s\n", output.constData());
            return -1.0;
        }
        QElapsedTimer quitting;
        quitting.start();
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        if (!program.waitForFinished(120000)) {
            program.kill();
            program.waitForFinished(10000);
            return -1.0;
        }
        const double seconds = quitting.nsecsElapsed() / 1e9;
        return program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0 ? seconds : -1.0;
    }

private:
    QTemporaryDir m_root;
    bool m_ready = false;
};

void BM_QuitWithTheAnalysisAsked(benchmark::State& state)
{
    const int tracks = static_cast<int>(state.range(0));
    const QuitHome home(tracks);
    if (!home.ready()) {
        state.SkipWithError("the home or its library could not be made");
        return;
    }
    std::vector<double> quits;
    for (auto _ : state) {
        const double seconds = home.quitOnce();
        if (seconds < 0) {
            state.SkipWithError("the program did not start or quit as it should");
            return;
        }
        state.SetIterationTime(seconds);
        quits.push_back(seconds);
    }
    // Each quit counts, not only their mean: the median and the slowest.
    std::sort(quits.begin(), quits.end());
    state.counters["median_ms"] = quits[quits.size() / 2] * 1000.0;
    state.counters["max_ms"] = quits.back() * 1000.0;
}
BENCHMARK(BM_QuitWithTheAnalysisAsked)
    ->Arg(0)
    ->Arg(100000)
    ->ArgName("tracks")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

} // namespace quitbench
