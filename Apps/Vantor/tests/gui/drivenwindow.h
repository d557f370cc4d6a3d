#pragma once
// The whole program on an X server of its own (scripts/with-xvfb), driven
// as a person drives it: pointer moves, clicks, drags and keys sent with
// xdotool through the X server's test extension, so they reach the window
// as real input. A probe folder stands in as the skin folder: its main file
// loads the built-in skin and, on F12, prints a report (JSON: the track
// list's rows, where the parts of the browser are, the first deck, the
// preferences page) and saves a picture of the window's content; the test
// reads both. Tooltips are off, so that a picture does not depend on how
// long the pointer rested. F10 quits. A window manager's close and a file
// manager's drop come from an X client of the test's own (XClient).

#include "xclient.h"

#include "testsupport/besideprogram.h"
#include "testsupport/qmlprobe.h"
#include "testsupport/waituntil.h"
#include "app/programrun.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

namespace guitest
{

// The QML engine's own diagnostics name the file they are about.
inline bool hasQmlDiagnostics(const QByteArray& text)
{
    return text.contains("qrc:/Skins/") || text.contains(".qml:");
}

// The track list's rows in a probe report.
inline QJsonArray rowsOf(const QJsonObject& report)
{
    return report.value(QStringLiteral("rows")).toArray();
}

// The rows' titles, in the list's order.
inline QStringList songsOf(const QJsonObject& report)
{
    QStringList songs;
    for (const QJsonValue& row : rowsOf(report))
        songs << row.toObject().value(QStringLiteral("song")).toString();
    return songs;
}

// The track list's row of the song `song` in a probe report (empty when none).
inline QJsonObject rowOf(const QJsonObject& report, const QString& song)
{
    for (const QJsonValue& row : rowsOf(report))
        if (row.toObject().value(QStringLiteral("song")).toString() == song)
            return row.toObject();
    return {};
}

// Whether a picture's colour is within `tolerance` of `expected` in each channel.
inline bool near(const QColor& colour, const QColor& expected, int tolerance = 8)
{
    return std::abs(colour.red() - expected.red()) <= tolerance
        && std::abs(colour.green() - expected.green()) <= tolerance
        && std::abs(colour.blue() - expected.blue()) <= tolerance;
}

// The probe skin: the built-in skin, sized as "size.txt" says, with its
// report; `extraReport` (statements inside report(), which may add members
// to `out` and keep things in `probe.memo` between reports) tells more of
// what a test looks at, `extraItems` (QML items inside the probe) does more.
inline QByteArray probeSkinWith(const QByteArray& extraReport, const QByteArray& extraItems = {})
{
    return R"(import QtQuick 2.5
Item {
    id: probe
    property int reports: 0
    property var memo: ({})
)" + extraItems
        + R"(
    readonly property var size: Vantor.getTextFromFile(Qt.resolvedUrl("size.txt")).trim().split("x")
    Loader { id: skin; anchors.fill: parent; source: "qrc:/Skins/KS05/main.qml" }
)" + testsupport::qmlFindFunction()
        + R"(    function place(item, x, y) {
        if (!item || !item.visible) return null
        var p = item.mapToItem(null, x, y)
        return [Math.round(p.x), Math.round(p.y)]
    }
    function text(path) {
        var p = Vantor.getProperty(path)
        return p && p.translator ? p.translator.string : ""
    }
    // The status bar: its jobs, each kind's content and the job monitor.
    function statusOf(bar) {
        var status = { jobs: [], contents: {}, button: place(find(bar, "jobMonitorButton"), 10, 10),
                       monitor: { shown: bar.monitor.opened, count: bar.monitor.jobs.length,
                                  edge: place(bar.monitor, 0, bar.monitor.height / 2) } }
        for (var j = 0; j < bar.liveJobs.length; ++j)
            status.jobs.push({ title: bar.liveJobs[j].title, kind: bar.liveJobs[j].kind,
                               progress: bar.liveJobs[j].progress })
        var kinds = ["addingContent", "analysingContent", "importingContent", "exportingContent", "otherJobsContent"]
        for (var k = 0; k < kinds.length; ++k) {
            var content = find(bar, kinds[k])
            status.contents[kinds[k]] = { shown: content.visible, text: content.text, progress: content.progress }
        }
        return status
    }
    function report() {
        var list = find(skin.item, "trackList")
        var view = find(list, "trackListView")
        var out = { rows: [], headers: {}, lists: {}, window: [skin.width, skin.height] }
        var top = 24
        for (var r = 0; view && r < view.rowCount && top + (r + 1) * view.rowHeight < view.height; ++r) {
            var y = top + r * view.rowHeight + view.rowHeight / 2
            var d = view.getRowDataForRowAtMousePosition(60, y)
            if (d)
                out.rows.push({ song: d.song, artist: d.artist, bpm: d.bpm, key: d.key, length: d.length,
                                path: d.absolutePath, missing: d.fileMissing === true,
                                at: place(view, 340, y), mark: place(view, 1, y) })
        }
        var roles = ["song", "artist", "bpm", "key", "length", "genre"]
        for (var i = 0; i < roles.length; ++i)
            out.headers[roles[i]] = place(find(list, "header_" + roles[i]), 20, 12)
        var playlists = find(skin.item, "playlistsView")
        for (var t = 0; playlists && t < playlists.rowCount; ++t)
            out.lists[playlists.data(t, "display")] = { count: playlists.data(t, "trackCount"),
                at: place(playlists, 60, t * playlists.itemHeight + playlists.itemHeight / 2) }
        out.search = place(find(skin.item, "searchField"), 60, 13)
        out.searchText = text("/Client/Librarian/Collection/Search")
        out.deck1 = { load: text("/Engine/Deck1/LoadToDeck"), loaded: text("/Engine/Deck1/Track/SongLoaded"),
                      at: place(find(skin.item, "trackDeck1"), 120, 80), playState: text("/Engine/Deck1/PlayState") }
        var prefs = find(skin.item, "preferences")
        out.preferences = { shown: prefs !== null && prefs.visible, close: place(find(prefs, "preferencesClose"), 10, 10),
                            sections: [], camelot: place(find(prefs, "keyNotation_4"), 10, 10),
                            keyNotation: text("/Client/Preferences/Profile/Application/KeyDisplayMode") }
        for (var s = 0; prefs && s < 5; ++s)
            out.preferences.sections.push(place(find(prefs, "preferencesSection" + s), 40, 17))
        out.status = statusOf(find(skin.item, "statusBar"))
        var prepareList = find(skin.item, "prepareList")
        var prepareView = find(prepareList, "prepareListView")
        out.prepare = { shown: prepareList !== null && prepareList.visible, count: prepareView ? prepareView.rowCount : -1,
                        at: place(prepareList, 100, 90), entry: place(find(skin.item, "prepareEntry"), 60, 13) }
        out.folders = { heading: place(find(find(skin.item, "foldersSection"), "sectionHeading"), 60, 13),
                        fresh: place(find(skin.item, "folder_Fresh"), 60, 11),
                        up: place(find(skin.item, "folderUp"), 60, 11) }
        out.devices = find(skin.item, "deviceView") !== null && find(skin.item, "deviceView").visible
        var deviceView = find(skin.item, "deviceView")
        out.drives = []
        for (var d = 0; deviceView && d < deviceView.paths.length; ++d) {
            var driveName = Vantor.librarianController.deviceName(deviceView.paths[d])
            var driveRow = find(deviceView, "drive_" + driveName)
            out.drives.push({ path: deviceView.paths[d], name: driveName, at: place(driveRow, 60, 11),
                              eject: place(find(driveRow, "eject"), 8, 8) })
        }
        var boxes = find(skin.item, "messageBoxes")
        out.messageBox = null
        for (var b = 0; boxes && b < boxes.children.length; ++b) {
            var box = boxes.children[b]
            if (box.opened !== true)
                continue
            var pane = find(box, "messagePane")
            var corner = place(pane, 0, 0)
            out.messageBox = { name: box.objectName, message: box.message, subMessage: box.subMessage,
                               pane: place(find(box, "message"), 0, 0), buttons: {},
                               paneRect: corner ? [corner[0], corner[1], Math.round(pane.width), Math.round(pane.height)] : null,
                               blur: find(skin.item, "dialogBlur").radius }
            for (var t = 0; t < box.buttons.length; ++t)
                out.messageBox.buttons[box.buttons[t]] = place(find(box, "button " + box.buttons[t]), 20, 13)
            break
        }
        // The blur behind an open box fades in and out: a picture is still only once it has settled.
        var backdrop = find(skin.item, "dialogBlur")
        out.dialogBlur = backdrop ? backdrop.radius : -1
        out.focus = text("/Qml/ControlFocus/FocusArea")
        out.current = view ? view.currentRowIndex : -1
)" + extraReport
        + R"(
        var n = probe.reports++
        console.warn("probe: report " + n + " " + JSON.stringify(out))
        skin.item.grabToImage(function(result) {
            console.warn("probe: shot " + n + " " + result.saveToFile(Vantor.localFileFromUrl(Qt.resolvedUrl("shot-" + n + ".png"))))
            // A picture of the whole window is large: it goes at once.
            gc()
        })
    }
    // One report a press: a key held past the X server's repeat delay (the
    // sender held up on a loaded machine) would otherwise make more, and
    // the test would read the ones made before its next step.
    Shortcut { sequence: "F12"; context: Qt.ApplicationShortcut; autoRepeat: false; onActivated: probe.report() }
    Shortcut { sequence: "F10"; context: Qt.ApplicationShortcut; onActivated: Vantor.quit() }
    Timer {
        interval: 200; repeat: true; running: skin.status === Loader.Ready
        property int ticks: 0
        onTriggered: {
            ++ticks
            // A window size of 0x0 keeps the window where and as the program placed it.
            if (ticks === 1 && probe.size.length === 2 && parseInt(probe.size[0]) > 0)
                Vantor.setGeometry(parseInt(probe.size[0]), parseInt(probe.size[1]))
            // Pictures hold no tooltip: one shows only where the pointer rests long enough.
            if (ticks === 1)
                Vantor.getProperty("/GUI/TooltipMode").translator.state = false
            var view = probe.find(probe.find(skin.item, "trackList"), "trackListView")
            if ((view && view.rowCount > 0 && ticks > 10) || ticks > 60) {
                stop()
                console.warn("probe: ready")
            }
        }
    }
}
)";
}
inline const QByteArray& probeSkin()
{
    static const QByteArray qml = probeSkinWith({});
    return qml;
}

// The picture against its reference in tests/gui/references; with
// ULVO_UPDATE_REFERENCES set the picture becomes the reference.
inline ::testing::AssertionResult matchesReference(const QString& picture, const QString& name)
{
    const QString reference = testsupport::besideProgram(VANTOR_TESTS_DIR "/gui/references") + QLatin1Char('/') + name;
    if (qEnvironmentVariableIsSet("ULVO_UPDATE_REFERENCES")) {
        QFile::remove(reference);
        return QFile::copy(picture, reference)
            ? ::testing::AssertionSuccess()
            : ::testing::AssertionFailure() << "cannot write " << reference.toStdString();
    }
    QProcess diff;
    diff.start(testsupport::besideProgram(QMLSHOT_PATH),
        { QStringLiteral("diff"), picture, reference, QStringLiteral("--threshold"), QStringLiteral("16"),
            QStringLiteral("--max-fraction"), QStringLiteral("0.02") });
    if (!diff.waitForFinished(30000))
        return ::testing::AssertionFailure() << "qmlshot diff did not end";
    if (diff.exitCode() != 0) {
        // The picture outlives the run's temporary folder, beside the test program.
        const QString kept = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("failed-") + name);
        QFile::remove(kept);
        QFile::copy(picture, kept);
        return ::testing::AssertionFailure()
            << name.toStdString() << ": " << diff.readAllStandardOutput().toStdString()
            << diff.readAllStandardError().toStdString() << " picture: " << kept.toStdString();
    }
    return ::testing::AssertionSuccess();
}

class DrivenWindow
{
public:
    // `screen`: the X server's screen; `window`: the window's size;
    // `arguments` go to the program; `probe` is the probe skin's main file;
    // with `windowManager` openbox frames the window (hasWindowManager());
    // `runner` is a command the program runs under (the X server and the
    // window manager do not: a namespace's nsenter).
    DrivenWindow(const shelltest::TestHome& home, QSize screen, QSize window, const QStringList& arguments = {},
        const QByteArray& probe = probeSkin(), bool windowManager = false, const QStringList& runner = {})
    {
        QDir folder(m_skin.path());
        folder.mkpath(QStringLiteral("Schemes"));
        EXPECT_TRUE(QFile::copy(testsupport::besideProgram(SKINS_SOURCE_DIR "/KS05/Schemes/Default.scheme"),
            folder.filePath(QStringLiteral("Schemes/Default.scheme"))));
        write(folder.filePath(QStringLiteral("main.qml")), probe);
        write(folder.filePath(QStringLiteral("size.txt")),
            QByteArray::number(window.width()) + "x" + QByteArray::number(window.height()));
        m_displayFile = folder.filePath(QStringLiteral("display.txt"));
        QProcessEnvironment extra;
        extra.insert(
            QStringLiteral("WITH_XVFB_SCREEN"), QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()));
        // Each report's picture takes buffers of the window's size (the
        // grab's framebuffer and depth buffer, its image). Once one such
        // buffer is freed, glibc raises its mmap threshold past it and carves
        // the next ones from the threads' arenas, which keep their pages: the
        // program then grew by some 12 MB a report at 1920 x 1080. A fixed
        // threshold gives every large buffer back to the system when it goes.
        extra.insert(QStringLiteral("MALLOC_MMAP_THRESHOLD_"), QStringLiteral("1048576"));
        // The launcher tells where the X server is, starts the window manager
        // and waits until it manages the screen, then becomes the program.
        const QString ready = folder.filePath(QStringLiteral("openbox-ready"));
        const QString manager = !windowManager ? QString()
                                               : QStringLiteral("openbox --sm-disable --startup \"touch '%1'\" "
                                                                ">/dev/null 2>&1 & n=0; while [ ! -e '%1' ]; do "
                                                                "n=$((n+1)); [ $n -gt 1200 ] && { echo 'openbox did "
                                                                "not start' >&2; exit 2; }; sleep 0.05; done; ")
                                                     .arg(ready);
        QStringList launcher { testsupport::besideProgram(WITH_XVFB_PATH), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("printf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" > '%1' && %2exec \"$@\"")
                .arg(m_displayFile, manager),
            QStringLiteral("sh") };
        launcher << runner;
        m_run = std::make_unique<shelltest::ProgramRun>(home,
            QStringList { QStringLiteral("-noSplashScreen"), QStringLiteral("-skindir"), m_skin.path() } + arguments,
            launcher, extra);
    }

    static bool canDrive() { return !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(); }
    static bool hasWindowManager() { return !QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty(); }

    // Waits for the skin and its library, and finds the window.
    bool start()
    {
        if (!m_run->waitForOutput("probe: ready"))
            return false;
        QFile display(m_displayFile);
        if (!display.open(QIODevice::ReadOnly))
            return false;
        const QList<QByteArray> lines = display.readAll().split('\n');
        if (lines.size() < 2)
            return false;
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(lines.at(0)));
        m_environment.insert(QStringLiteral("XAUTHORITY"), QString::fromUtf8(lines.at(1)));
        m_window
            = xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Solvane$" }).split('\n').value(0).trimmed();
        if (m_window.isEmpty())
            return false;
        xdotool({ "windowfocus", "--sync", m_window });
        return true;
    }

    // Presses F12 and returns the probe's report (empty when none came).
    QJsonObject report()
    {
        const QByteArray marker = "probe: report " + QByteArray::number(m_reports) + " ";
        const QByteArray saved = "probe: shot " + QByteArray::number(m_reports) + " true";
        key(QStringLiteral("F12"));
        if (!m_run->waitForOutput(saved))
            return {};
        ++m_reports;
        const QByteArray& out = output();
        const int at = out.lastIndexOf(marker);
        const int end = out.indexOf('\n', at);
        QByteArray json = out.mid(at + marker.size(), end - at - marker.size());
        // The log's colour codes end the line.
        if (const int escape = json.indexOf('\x1b'); escape >= 0)
            json.truncate(escape);
        return QJsonDocument::fromJson(json).object();
    }
    // Reports until `done` holds for one (the last report, also when it never did).
    // The default waits long enough for a track's load on a loaded two-core machine.
    QJsonObject reportUntil(const std::function<bool(const QJsonObject&)>& done, int tries = 120)
    {
        QJsonObject last;
        for (int i = 0; i < tries; ++i) {
            last = report();
            if (done(last))
                return last;
            QThread::msleep(150);
        }
        return last;
    }
    // The picture saved with the last report.
    QString lastPicture() const
    {
        return QDir(m_skin.path()).filePath(QStringLiteral("shot-%1.png").arg(m_reports - 1));
    }

    void move(QPoint at)
    {
        xdotool({ "mousemove", "--window", m_window, QString::number(at.x()), QString::number(at.y()) });
    }
    void click(QPoint at, int button = 1)
    {
        move(at);
        pause(80);
        xdotool({ "click", QString::number(button) });
        pause(150);
    }
    // Where X has the pointer and which window lies under it, beside this window's id.
    QString pointer() const { return xdotool({ "getmouselocation", "--shell" }) + QStringLiteral("ours=") + m_window; }
    void doubleClick(QPoint at)
    {
        move(at);
        pause(80);
        xdotool({ "click", "--repeat", "2", "--delay", "70", "1" });
        pause(200);
    }
    // A press held long enough to start a drag, a walk to `to`, the release there.
    void drag(QPoint from, QPoint to)
    {
        move(from);
        pause(100);
        xdotool({ "mousedown", "1" });
        pause(700);
        for (int step = 1; step <= 12; ++step) {
            move(from + (to - from) * step / 12);
            pause(40);
        }
        pause(300);
        xdotool({ "mouseup", "1" });
        pause(300);
    }
    // The same with the pointer's own screen positions (where a window
    // manager's title bar lies, outside the window).
    void dragOnScreen(QPoint from, QPoint to)
    {
        xdotool({ "mousemove", QString::number(from.x()), QString::number(from.y()) });
        pause(100);
        xdotool({ "mousedown", "1" });
        pause(300);
        for (int step = 1; step <= 12; ++step) {
            const QPoint at = from + (to - from) * step / 12;
            xdotool({ "mousemove", QString::number(at.x()), QString::number(at.y()) });
            pause(40);
        }
        pause(300);
        xdotool({ "mouseup", "1" });
        pause(300);
    }
    void doubleClickOnScreen(QPoint at)
    {
        xdotool({ "mousemove", QString::number(at.x()), QString::number(at.y()) });
        pause(80);
        xdotool({ "click", "--repeat", "2", "--delay", "70", "1" });
        pause(200);
    }
    void key(const QString& keys) { xdotool({ "key", "--clearmodifiers", keys }); }
    // Keys pressed one after the other, `delay` ms apart.
    void keys(const QStringList& keys, int delay)
    {
        xdotool(QStringList { "key", "--clearmodifiers", "--delay", QString::number(delay) } + keys);
    }
    void type(const QString& text) { xdotool({ "type", "--delay", "90", text }); }

    const QByteArray& output() const { return m_run->out(); }
    // The program's process, as its window names it (_NET_WM_PID; 0 when unknown).
    qint64 programId() const { return xdotool({ "getwindowpid", m_window }).trimmed().toLongLong(); }
    // Quits as the window's quit does; the program's exit status.
    int quit()
    {
        key(QStringLiteral("F10"));
        return m_run->waitForExit();
    }
    // The program's exit status once it ended by itself.
    int exitStatus() { return m_run->waitForExit(); }
    bool isRunning() const { return m_run->isRunning(); }

    // The window manager's close (its close button).
    bool requestClose() { return x().requestClose(m_window.toULong()); }
    // Files and folders dragged from a file manager and dropped at `at`.
    XClient::Drop dropFiles(QPoint at, const QStringList& paths)
    {
        std::vector<std::string> uris;
        for (const QString& path : paths)
            uris.push_back(QUrl::fromLocalFile(path).toEncoded().toStdString());
        return x().drop(m_window.toULong(), at.x(), at.y(), uris);
    }

    // The main window's place on the screen.
    XClient::Geometry geometry() { return x().geometry(m_window.toULong()); }
    // The main window with the window manager's frame, and the area the
    // window manager leaves to windows.
    XClient::Geometry frame() { return x().frame(m_window.toULong()); }
    XClient::Geometry workArea() { return x().workArea(); }
    // Another visible window whose name matches `pattern` (a dialog of the
    // program's own): its place, once it shows (none after `tries` looks).
    std::optional<XClient::Geometry> windowNamed(const QString& pattern, int tries = 100)
    {
        for (int i = 0; i < tries; ++i) {
            QProcess process;
            process.setProcessEnvironment(m_environment);
            process.start(QStringLiteral("xdotool"), { "search", "--onlyvisible", "--name", pattern });
            process.waitForFinished(30000);
            const QString id = QString::fromUtf8(process.readAllStandardOutput()).split('\n').value(0).trimmed();
            if (process.exitCode() == 0 && !id.isEmpty() && id != m_window) {
                const XClient::Geometry place = x().geometry(id.toULong());
                if (place.width > 0)
                    return place;
            }
            pause(150);
        }
        return std::nullopt;
    }
    // What the screen shows inside `place`.
    QImage screen(const XClient::Geometry& place)
    {
        const std::vector<unsigned int> pixels = x().grab(place.x, place.y, place.width, place.height);
        if (pixels.empty())
            return {};
        QImage picture(place.width, place.height, QImage::Format_RGB32);
        for (int row = 0; row < place.height; ++row)
            std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(row) * place.width, place.width,
                reinterpret_cast<unsigned int*>(picture.scanLine(row)));
        return picture;
    }
    // Saved beside the skin's pictures, named `name`.
    QString save(const QImage& picture, const QString& name) const
    {
        const QString file = QDir(m_skin.path()).filePath(name);
        picture.save(file);
        return file;
    }

    static QPoint point(const QJsonValue& value)
    {
        const QJsonArray xy = value.toArray();
        return xy.size() == 2 ? QPoint(xy.at(0).toInt(), xy.at(1).toInt()) : QPoint(-1, -1);
    }

private:
    static void pause(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    }
    QString xdotool(const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.start(QStringLiteral("xdotool"), arguments);
        EXPECT_TRUE(process.waitForFinished(30000)) << arguments.join(' ').toStdString();
        EXPECT_EQ(process.exitCode(), 0) << arguments.join(' ').toStdString() << ": "
                                         << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    XClient x() const
    {
        return XClient(m_environment.value(QStringLiteral("DISPLAY")).toStdString(),
            m_environment.value(QStringLiteral("XAUTHORITY")).toStdString());
    }

    QTemporaryDir m_skin;
    QString m_displayFile;
    std::unique_ptr<shelltest::ProgramRun> m_run;
    QProcessEnvironment m_environment;
    QString m_window;
    int m_reports = 0;
};

} // namespace guitest
