// The decks in the whole program, against real budgets (run it through
// scripts/with-xvfb for OpenGL; offscreen in software otherwise), on two
// 6-minute tracks that sox writes, libjobs adds and analysisctl analyses:
// - loading a track draws its overview within 1 s: from the deck's load
//   request to the first frame whose overview shows the track's entries
//   (a DJ loads the next track while the other one plays);
// - with both decks playing and both waveforms scrolling, the time between
//   two frames within 16 ms at the 90th percentile (a waveform that
//   stutters is useless for matching beats by eye).
// A probe skin loads the built-in skin, drives the decks through their
// state properties and prints its times.
#include "programfolder.h"
#include "testsupport/besideprogram.h"
#include "testsupport/qmlprobe.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

// Loads track 1 onto deck 1 and track 2 onto deck 2, one after the other,
// printing the milliseconds until each overview is drawn; then plays both
// and prints the intervals between the frames of five seconds.
QByteArray deckProbe(const QString& first, const QString& second)
{
    return QByteArray(R"(import QtQuick 2.5
Item {
    id: probe
    readonly property var tracks: [")")
        + first.toUtf8() + "\", \"" + second.toUtf8() + R"("]
    property int loading: 0
    property double requested: 0
    property double lastFrame: 0
    property bool measuring: false
    property var frames: []
    Loader { id: skin; anchors.fill: parent; source: "qrc:/Skins/KS05/main.qml" }
)" + testsupport::qmlFindFunction()
        + R"(    function load(deck) {
        loading = deck
        requested = Date.now()
        Vantor.getProperty("/Engine/Deck" + deck + "/LoadToDeck").translator.string = tracks[deck - 1]
    }
    function play() {
        for (var deck = 1; deck <= 2; ++deck)
            Vantor.getProperty("/Engine/Deck" + deck + "/Play").translator.state = true
        settle.start()
    }
    Connections {
        target: MainWindow
        function onFrameSwapped() {
            var now = Date.now()
            if (probe.loading > 0) {
                var view = probe.find(skin.item, "overviewView" + probe.loading)
                if (view && view.visible && view.shownEntries > 0) {
                    console.warn("bench: overview " + (now - probe.requested))
                    var next = probe.loading + 1
                    probe.loading = 0
                    if (next <= 2)
                        Qt.callLater(probe.load, next)
                    else
                        Qt.callLater(probe.play)
                }
            }
            if (probe.measuring)
                probe.frames.push(now - probe.lastFrame)
            probe.lastFrame = now
        }
    }
    Timer {
        id: settle
        interval: 1000
        onTriggered: { probe.frames = []; probe.measuring = true; measure.start() }
    }
    Timer {
        id: measure
        interval: 5000
        onTriggered: {
            probe.measuring = false
            console.warn("bench: frames " + probe.frames.join(" ") + " end")
            Vantor.quit()
        }
    }
    Timer {
        interval: 250; repeat: true; running: skin.status === Loader.Ready
        property int ticks: 0
        onTriggered: {
            ++ticks
            if (ticks === 1)
                Vantor.setGeometry(1280, 711)
            if (ticks === 12) {
                stop()
                probe.load(1)
            }
        }
    }
    Timer { interval: 120000; running: true; onTriggered: { console.warn("bench: timeout"); Vantor.quit() } }
}
)";
}

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A 6-minute track: a kick on every beat at `tempo` over a held chord.
bool writeTrack(const QString& target, int tempo, double root)
{
    const QString beat = target + QStringLiteral(".beat.wav");
    const QString beats = target + QStringLiteral(".beats.wav");
    const QString chord = target + QStringLiteral(".chord.wav");
    const int count = tempo * 6;
    const bool written = run(QStringLiteral("sox"),
                             { "-R", "-n", "-r", "44100", "-c", "1", beat, "synth", "0.06", "sine", "70", "fade", "q",
                                 "0.001", "0.06", "0.05", "pad", "0", QString::number(60.0 / tempo - 0.06, 'f', 5) })
        && run(QStringLiteral("sox"), { "-R", beat, beats, "repeat", QString::number(count - 1) })
        && run(QStringLiteral("sox"),
            { "-R", "-n", "-r", "44100", "-c", "1", chord, "synth", QString::number(count * 60.0 / tempo, 'f', 4),
                "sine", QString::number(root), "sine", QString::number(root * 1.189), "vol", "0.2" })
        && run(QStringLiteral("sox"), { "-R", "-m", beats, chord, target });
    for (const QString& part : { beat, beats, chord })
        QFile::remove(part);
    return written;
}

// A home of its own with a library of two analysed 6-minute tracks and the probe skin.
class DeckHome
{
public:
    DeckHome()
    {
        for (const char* folder :
            { "home/Music/Tracks", "home/.local/share", "config", "cache", "runtime", "drives", "probe/Schemes" })
            QDir().mkpath(m_root.filePath(QLatin1String(folder)));
        QFile::setPermissions(m_root.filePath(QStringLiteral("runtime")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::copy(testsupport::besideProgram(SKINS_SOURCE_DIR "/KS05/Schemes/Default.scheme"),
            m_root.filePath(QStringLiteral("probe/Schemes/Default.scheme")));
        const QString first = m_root.filePath(QStringLiteral("home/Music/Tracks/first.flac"));
        const QString second = m_root.filePath(QStringLiteral("home/Music/Tracks/second.flac"));
        QFile probe(m_root.filePath(QStringLiteral("probe/main.qml")));
        if (!probe.open(QIODevice::WriteOnly) || probe.write(deckProbe(first, second)) < 0)
            return;
        const QStringList common { "--library", m_root.filePath(QStringLiteral("home/Music/Korvel Library")),
            "--device-roots", m_root.filePath(QStringLiteral("drives")) };
        m_ready = writeTrack(first, 124, 220.0) && writeTrack(second, 126, 246.9)
            && run(testsupport::besideProgram(LIBJOBS_PATH),
                QStringList { "--create" } + common + QStringList { "add", first, second })
            && run(testsupport::besideProgram(ANALYSISCTL_PATH),
                QStringList { "queue" } + common + QStringList { "--unanalyzed" });
    }

    bool ready() const { return m_ready; }

    QByteArray runProgram() const { return guibench::runProgramIn(m_root); }

private:
    QTemporaryDir m_root;
    bool m_ready = false;
};

// The numbers after "bench: NAME " up to the line's end (or "end").
std::vector<double> valuesAfter(const QByteArray& output, const QByteArray& name)
{
    std::vector<double> values;
    const QByteArray marker = "bench: " + name + " ";
    for (int at = output.indexOf(marker); at >= 0; at = output.indexOf(marker, at + 1)) {
        int end = output.indexOf('\n', at);
        // The log's colour codes end the line.
        if (const int escape = output.indexOf('\x1b', at); escape >= 0 && (end < 0 || escape < end))
            end = escape;
        const QList<QByteArray> words = output.mid(at + marker.size(), end - at - marker.size()).split(' ');
        for (const QByteArray& word : words) {
            bool ok = false;
            const double value = word.toDouble(&ok);
            if (!ok)
                break;
            values.push_back(value);
        }
    }
    return values;
}

double quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[std::min(values.size() - 1, std::size_t(double(values.size()) * q))];
}

void BM_TwoDecksLoadedAndPlaying(benchmark::State& state)
{
    static DeckHome home;
    if (!home.ready()) {
        state.SkipWithError("the tracks could not be written, added or analysed");
        return;
    }
    std::vector<double> overviews;
    std::vector<double> frames;
    for (auto _ : state) {
        const QByteArray output = home.runProgram();
        const std::vector<double> drawn = valuesAfter(output, "overview");
        const std::vector<double> intervals = valuesAfter(output, "frames");
        if (drawn.size() != 2 || intervals.empty()) {
            std::fprintf(stderr, "%s\n", output.constData());
            state.SkipWithError("the probe reported nothing to measure");
            return;
        }
        overviews.insert(overviews.end(), drawn.begin(), drawn.end());
        frames.insert(frames.end(), intervals.begin(), intervals.end());
        state.SetIterationTime(quantile(intervals, 0.9) / 1000.0);
    }
    state.counters["overview_ms_max"] = *std::max_element(overviews.begin(), overviews.end());
    state.counters["overview_budget_ms"] = 1000;
    state.counters["overview_within_budget"] = state.counters["overview_ms_max"] <= 1000 ? 1 : 0;
    state.counters["frames"] = double(frames.size());
    state.counters["frame_median_ms"] = quantile(frames, 0.5);
    state.counters["frame_p90_ms"] = quantile(frames, 0.9);
    state.counters["frame_budget_ms"] = 16;
    state.counters["frames_within_budget"] = quantile(frames, 0.9) <= 16 ? 1 : 0;
}
BENCHMARK(BM_TwoDecksLoadedAndPlaying)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
