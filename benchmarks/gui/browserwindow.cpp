// The library browser in the whole program, against real budgets (run it
// through scripts/with-xvfb for OpenGL; offscreen in software otherwise):
// - the window's first frame within 2 s of the program's start on a library
//   of 10 000 generated tracks (a DJ opens it right before a set); the time
//   until that frame shows the track list's rows is a counter of its own;
// - a search keystroke (the search text changed as the search field changes
//   it, one character more or less) at 100 000 tracks: from the list's
//   change to the frame that shows it, within one 16 ms frame (the window's
//   part of search as you type), and from the keystroke to that frame (with
//   the library's search, which runs on the job queue) as counters.
// The libraries are made by tools/libdb (generated tracks); a probe skin
// loads the built-in skin and prints its times.
#include "programfolder.h"
#include "testsupport/besideprogram.h"
#include "testsupport/qmlprobe.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{

// Prints the first frame's time and the first frame with rows (ms since
// the epoch) and quits.
const QByteArray kFirstFrameProbe = QByteArray(R"(import QtQuick 2.5
Item {
    id: probe
    property bool framed: false
    property bool done: false
    Loader { id: skin; anchors.fill: parent; source: "qrc:/Skins/KS05/main.qml" }
)" + testsupport::qmlFindFunction()
    + R"(    Connections {
        target: MainWindow
        function onFrameSwapped() {
            var now = Date.now()
            if (!probe.framed) {
                probe.framed = true
                console.warn("bench: first frame " + now)
            }
            var view = probe.find(probe.find(skin.item, "trackList"), "trackListView")
            if (view && view.rowCount > 0 && !probe.done) {
                probe.done = true
                console.warn("bench: rows " + now + " " + view.rowCount)
                Qt.callLater(Vantor.quit)
            }
        }
    }
}
)");

// Once every track is listed and the job queue has been idle for two
// seconds (the search index read, the files checked), changes the search
// text step by step (a character more, then fewer) and prints, for each
// change, the milliseconds from the keystroke to the first frame drawn after
// the list changed and from the list's change to that frame; then quits.
const QByteArray kKeystrokeProbe = QByteArray(R"(import QtQuick 2.5
Item {
    id: probe
    readonly property var texts: ["d", "de", "dee", "de", "d", "", "l", "lo", "lov", "lo", "l", "",
                                  "n", "ni", "nig", "ni", "n", "", "s", "so", "sou", "so", "s", ""]
    property int step: -1
    property double started: 0
    property double changedAt: 0
    property bool changed: false
    property var view: null
    Loader { id: skin; anchors.fill: parent; source: "qrc:/Skins/KS05/main.qml" }
)" + testsupport::qmlFindFunction()
    + R"(    function next() {
        step += 1
        if (step >= texts.length) {
            console.warn("bench: done")
            Vantor.quit()
            return
        }
        changed = false
        started = Date.now()
        Vantor.getProperty("/Client/Librarian/Collection/Search").translator.string = texts[step]
        timeout.restart()
    }
    function change() {
        if (!changed)
            changedAt = Date.now()
        changed = true
    }
    Connections {
        target: probe.view ? probe.view.model : null
        ignoreUnknownSignals: true
        function onModelReset() { probe.change() }
        function onRowsInserted() { probe.change() }
        function onRowsRemoved() { probe.change() }
        function onLayoutChanged() { probe.change() }
    }
    Connections {
        target: MainWindow
        function onFrameSwapped() {
            if (probe.step < 0 || probe.step >= probe.texts.length || !probe.changed)
                return
            timeout.stop()
            var now = Date.now()
            console.warn("bench: keystroke " + (now - probe.started) + " " + probe.view.rowCount)
            console.warn("bench: redraw " + (now - probe.changedAt))
            probe.changed = false
            Qt.callLater(probe.next)
        }
    }
    Timer {
        id: timeout
        interval: 3000
        onTriggered: {
            console.warn("bench: unchanged " + probe.texts[probe.step])
            probe.next()
        }
    }
    Timer {
        interval: 250; repeat: true; running: skin.status === Loader.Ready
        property int idle: 0
        property int ticks: 0
        onTriggered: {
            ++ticks
            probe.view = probe.find(probe.find(skin.item, "trackList"), "trackListView")
            var jobs = Vantor.getProperty("/Jobs/AllJobs").translator
            var quiet = probe.view && probe.view.rowCount >= 100000 && jobs && jobs.numEntries === 0
            idle = quiet ? idle + 1 : 0
            if (idle === 8 || ticks === 480) {
                stop()
                probe.next()
            }
        }
    }
}
)");

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// A home of its own with the program's library of `tracks` generated tracks,
// and a probe skin.
class ProgramHome
{
public:
    ProgramHome(int tracks, const QByteArray& probe)
    {
        for (const char* folder : { "home/Music", "home/.local/share", "config", "cache", "runtime", "probe/Schemes" })
            QDir().mkpath(m_root.filePath(QLatin1String(folder)));
        QFile::setPermissions(m_root.filePath(QStringLiteral("runtime")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        writeFile(m_root.filePath(QStringLiteral("config/user-dirs.dirs")),
            "XDG_MUSIC_DIR=\"" + m_root.filePath(QStringLiteral("home/Music")).toUtf8() + "\"\n");
        QFile::copy(testsupport::besideProgram(SKINS_SOURCE_DIR "/KS05/Schemes/Default.scheme"),
            m_root.filePath(QStringLiteral("probe/Schemes/Default.scheme")));
        writeFile(m_root.filePath(QStringLiteral("probe/main.qml")), probe);
        const QString library = m_root.filePath(QStringLiteral("home/Music/Korvel Library"));
        QProcess libdb;
        libdb.start(
            testsupport::besideProgram(LIBDB_PATH), { QStringLiteral("generate"), library, QString::number(tracks) });
        m_ready = libdb.waitForFinished(600000) && libdb.exitCode() == 0;
    }

    bool ready() const { return m_ready; }

    // Runs the program to its end; its output.
    QByteArray run(qint64* startedAt) const { return guibench::runProgramIn(m_root, startedAt); }

private:
    QTemporaryDir m_root;
    bool m_ready = false;
};

// The number after "bench: NAME " in the output; -1 when none.
std::vector<double> numbersAfter(const QByteArray& output, const QByteArray& name)
{
    std::vector<double> numbers;
    const QByteArray marker = "bench: " + name + " ";
    for (int at = output.indexOf(marker); at >= 0; at = output.indexOf(marker, at + 1)) {
        int end = at + marker.size();
        while (
            end < output.size() && (std::isdigit(static_cast<unsigned char>(output.at(end))) || output.at(end) == '.'))
            ++end;
        numbers.push_back(output.mid(at + marker.size(), end - at - marker.size()).toDouble());
    }
    return numbers;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double quantile90(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() * 9 / 10];
}

// Runs the program of `home` once per iteration and hands each output (with
// the wall time of its start) to `take`, which gives the iteration's time in
// ms, or a negative one when the output lacks what it needs (the run is then
// ended with the output shown).
void measureRuns(
    benchmark::State& state, const ProgramHome& home, const std::function<double(const QByteArray&, double)>& take)
{
    if (!home.ready()) {
        state.SkipWithError("the library could not be generated");
        return;
    }
    for (auto _ : state) {
        qint64 started = 0;
        const QByteArray output = home.run(&started);
        const double milliseconds = take(output, double(started));
        if (milliseconds < 0) {
            std::fprintf(stderr, "%s\n", output.constData());
            state.SkipWithError("the probe reported nothing to measure");
            return;
        }
        state.SetIterationTime(milliseconds / 1000.0);
    }
}

void BM_FirstFrameWith10000Tracks(benchmark::State& state)
{
    static ProgramHome home(10000, kFirstFrameProbe);
    std::vector<double> firstFrames;
    std::vector<double> rowFrames;
    measureRuns(state, home, [&](const QByteArray& output, double started) {
        const std::vector<double> frame = numbersAfter(output, "first frame");
        const std::vector<double> rows = numbersAfter(output, "rows");
        if (frame.empty() || rows.empty())
            return -1.0;
        firstFrames.push_back(frame.front() - started);
        rowFrames.push_back(rows.front() - started);
        return firstFrames.back();
    });
    if (firstFrames.empty())
        return;
    state.counters["first_frame_ms_median"] = median(firstFrames);
    state.counters["rows_shown_ms_median"] = median(rowFrames);
    state.counters["budget_ms"] = 2000;
    state.counters["within_budget"] = median(firstFrames) <= 2000 ? 1 : 0;
}
BENCHMARK(BM_FirstFrameWith10000Tracks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SearchKeystrokeRedrawAt100000Tracks(benchmark::State& state)
{
    static ProgramHome home(100000, kKeystrokeProbe);
    std::vector<double> keystrokes;
    std::vector<double> redraws;
    int unchanged = 0;
    measureRuns(state, home, [&](const QByteArray& output, double) {
        // A keystroke whose list never changed within the probe's 3 s has no time.
        unchanged += output.count("bench: unchanged");
        const std::vector<double> times = numbersAfter(output, "keystroke");
        const std::vector<double> drawn = numbersAfter(output, "redraw");
        if (drawn.empty() || !output.contains("bench: done"))
            return -1.0;
        keystrokes.insert(keystrokes.end(), times.begin(), times.end());
        redraws.insert(redraws.end(), drawn.begin(), drawn.end());
        return median(drawn);
    });
    if (redraws.empty())
        return;
    state.counters["keystrokes"] = double(redraws.size());
    state.counters["keystrokes_never_shown"] = unchanged;
    state.counters["redraw_median_ms"] = median(redraws);
    state.counters["redraw_p90_ms"] = quantile90(redraws);
    state.counters["keystroke_to_frame_median_ms"] = median(keystrokes);
    state.counters["keystroke_to_frame_p90_ms"] = quantile90(keystrokes);
    state.counters["budget_ms"] = 16;
    state.counters["redraw_within_budget"] = unchanged == 0 && median(redraws) <= 16 ? 1 : 0;
}
BENCHMARK(BM_SearchKeystrokeRedrawAt100000Tracks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
