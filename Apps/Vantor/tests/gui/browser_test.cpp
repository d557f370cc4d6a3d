// The library browser in the whole program on an X server of its own, on a
// generated and analysed library, driven with real pointer and key input:
// the track list shows every track with its tempo and key, a header click
// sorts, typing narrows the list and Escape shows it all again, the keys
// move the current row, a double click loads a row onto deck 1 and marks
// it, and a row dragged onto a playlist joins it; the preferences open with
// Ctrl+, and close with Escape and their button; a drive's eject button
// takes it out of the list of drives; files and folders dropped from a
// desktop file manager are added; after the tempo range changed, the track
// menu's "Analyse Again" reads a track again in the new range. Each state's picture is
// checked against its reference (qmlshot diff) and by its pixels.
#include "librarywindowtest.h"

#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <functional>

namespace
{

using guitest::BrowserLibrary;
using guitest::DrivenWindow;
using guitest::hasQmlDiagnostics;
using guitest::matchesReference;
using guitest::near;
using guitest::rowsOf;
using guitest::songsOf;

// The accent and deck colour of the shipped scheme.
const QColor kDeckColor("#01ea71");

std::vector<double> temposOf(const QJsonObject& report)
{
    std::vector<double> tempos;
    for (const QJsonValue& row : rowsOf(report))
        tempos.push_back(row.toObject().value(QStringLiteral("bpm")).toString().toDouble());
    return tempos;
}

QPoint pointOf(const QJsonObject& object, const char* name)
{
    return DrivenWindow::point(object.value(QLatin1String(name)));
}

using BrowserWindowTest = guitest::LibraryWindowTest;

} // namespace

TEST_F(BrowserWindowTest, ADjSortsSearchesMovesLoadsAndDragsWithRealInput)
{
    DrivenWindow window(home, QSize(1280, 1024), QSize(1280, 711));
    ASSERT_TRUE(window.start()) << window.output().constData();

    // Every track, each with its tempo and key.
    QJsonObject report = window.reportUntil([](const QJsonObject& r) { return rowsOf(r).size() == 6; });
    ASSERT_EQ(rowsOf(report).size(), 6) << QJsonDocument(report).toJson().constData();
    for (const QJsonValue& value : rowsOf(report)) {
        const QJsonObject row = value.toObject();
        EXPECT_GT(row.value("bpm").toString().toDouble(), 0.0) << row.value("song").toString().toStdString();
        EXPECT_FALSE(row.value("key").toString().isEmpty()) << row.value("song").toString().toStdString();
    }
    EXPECT_EQ(report.value("window").toArray().at(0).toInt(), 1280);
    EXPECT_TRUE(matchesReference(window.lastPicture(), "browser-collection.png"));

    // A click on the BPM header sorts by tempo, a second one the other way.
    window.click(pointOf(report.value("headers").toObject(), "bpm"));
    report = window.reportUntil([](const QJsonObject& r) {
        const std::vector<double> t = temposOf(r);
        return t.size() == 6 && std::is_sorted(t.begin(), t.end());
    });
    std::vector<double> tempos = temposOf(report);
    EXPECT_TRUE(std::is_sorted(tempos.begin(), tempos.end())) << QJsonDocument(report).toJson().constData();
    EXPECT_TRUE(matchesReference(window.lastPicture(), "browser-sorted.png"));
    window.click(pointOf(report.value("headers").toObject(), "bpm"));
    report = window.reportUntil([](const QJsonObject& r) {
        const std::vector<double> t = temposOf(r);
        return t.size() == 6 && std::is_sorted(t.rbegin(), t.rend());
    });
    tempos = temposOf(report);
    EXPECT_TRUE(std::is_sorted(tempos.rbegin(), tempos.rend())) << QJsonDocument(report).toJson().constData();

    // Typing narrows the list as the keys come; Escape shows it all again.
    window.click(pointOf(report, "search"));
    window.type(QStringLiteral("hou"));
    report = window.reportUntil([](const QJsonObject& r) { return rowsOf(r).size() == 2; });
    QStringList songs = songsOf(report);
    songs.sort();
    EXPECT_EQ(songs, QStringList({ "Glass House", "House Nation" })) << QJsonDocument(report).toJson().constData();
    EXPECT_EQ(report.value("searchText").toString(), "hou");
    EXPECT_TRUE(matchesReference(window.lastPicture(), "browser-search.png"));
    {
        // Below the two rows the list is empty: the list's own background.
        const QImage picture(window.lastPicture());
        const QPoint second = pointOf(rowsOf(report).at(1).toObject(), "at");
        EXPECT_EQ(picture.pixel(second.x(), second.y() + 44), picture.pixel(second.x(), second.y() + 88));
    }
    window.key(QStringLiteral("Escape"));
    report = window.reportUntil([](const QJsonObject& r) { return rowsOf(r).size() == 6; });
    EXPECT_EQ(rowsOf(report).size(), 6);
    EXPECT_EQ(report.value("searchText").toString(), "");

    // The keys move the current row.
    window.click(pointOf(rowsOf(report).at(0).toObject(), "at"));
    report = window.reportUntil([](const QJsonObject& r) { return r.value("current").toInt() == 0; });
    EXPECT_EQ(report.value("focus").toString(), "Tracklist");
    window.key(QStringLiteral("Down"));
    window.key(QStringLiteral("Down"));
    report = window.reportUntil([](const QJsonObject& r) { return r.value("current").toInt() == 2; });
    EXPECT_EQ(report.value("current").toInt(), 2);

    // A double click loads the row onto deck 1, whose colour then marks it.
    const QJsonObject third = rowsOf(report).at(2).toObject();
    const QString path = third.value("path").toString();
    window.doubleClick(pointOf(third, "at"));
    report = window.reportUntil([&](const QJsonObject& r) {
        const QJsonObject deck = r.value("deck1").toObject();
        return deck.value("load").toString() == path && deck.value("loaded").toString() == "Song Loaded";
    });
    EXPECT_EQ(report.value("deck1").toObject().value("load").toString(), path);
    EXPECT_EQ(report.value("deck1").toObject().value("loaded").toString(), "Song Loaded");
    {
        const QImage picture(window.lastPicture());
        const QPoint mark = pointOf(rowsOf(report).at(2).toObject(), "mark");
        const QPoint other = pointOf(rowsOf(report).at(4).toObject(), "mark");
        EXPECT_TRUE(near(picture.pixel(mark), kDeckColor)) << QColor(picture.pixel(mark)).name().toStdString();
        EXPECT_FALSE(near(picture.pixel(other), kDeckColor));
    }
    EXPECT_TRUE(matchesReference(window.lastPicture(), "browser-loaded.png"));

    // A row dragged onto a playlist joins it.
    const QJsonObject lists = report.value("lists").toObject();
    ASSERT_TRUE(lists.contains(BrowserLibrary::kPlaylist)) << QJsonDocument(report).toJson().constData();
    EXPECT_EQ(lists.value(BrowserLibrary::kPlaylist).toObject().value("count").toInt(), 2);
    QJsonObject dragged;
    for (const QJsonValue& row : rowsOf(report))
        if (row.toObject().value("song").toString() == "Rollers")
            dragged = row.toObject();
    ASSERT_FALSE(dragged.isEmpty());
    window.drag(pointOf(dragged, "at"), pointOf(lists.value(BrowserLibrary::kPlaylist).toObject(), "at"));
    report = window.reportUntil([](const QJsonObject& r) {
        return r.value("lists").toObject().value(BrowserLibrary::kPlaylist).toObject().value("count").toInt() == 3;
    });
    EXPECT_EQ(report.value("lists").toObject().value(BrowserLibrary::kPlaylist).toObject().value("count").toInt(), 3)
        << QJsonDocument(report).toJson().constData();

    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

TEST_F(BrowserWindowTest, AtFullHdTheBrowserFillsTheLowerPartWithEveryTrack)
{
    DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080));
    ASSERT_TRUE(window.start()) << window.output().constData();
    const QJsonObject report = window.reportUntil([](const QJsonObject& r) {
        return rowsOf(r).size() == 6 && r.value("window").toArray().at(0).toInt() == 1920;
    });
    ASSERT_EQ(rowsOf(report).size(), 6) << QJsonDocument(report).toJson().constData();
    EXPECT_EQ(report.value("window").toArray().at(1).toInt(), 1080);
    // The track list's rows lie in the window's lower part, beside the tree.
    const QPoint first = pointOf(rowsOf(report).at(0).toObject(), "at");
    EXPECT_GT(first.y(), 1080 / 4);
    const QJsonObject headers = report.value("headers").toObject();
    EXPECT_GT(pointOf(headers, "genre").x(), pointOf(headers, "song").x());
    EXPECT_EQ(pointOf(headers, "genre").y(), pointOf(headers, "song").y());
    EXPECT_TRUE(matchesReference(window.lastPicture(), "browser-1920.png"));
    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

TEST_F(BrowserWindowTest, PreferencesOpenWithCtrlCommaChangeTheKeyNotationAndCloseWithEscapeOrTheirButton)
{
    DrivenWindow window(home, QSize(1280, 1024), QSize(1280, 711));
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report = window.reportUntil([](const QJsonObject& r) { return rowsOf(r).size() == 6; });
    const auto preferences = [](const QJsonObject& r) { return r.value("preferences").toObject(); };
    EXPECT_FALSE(preferences(report).value("shown").toBool());

    window.key(QStringLiteral("ctrl+comma"));
    report = window.reportUntil([&](const QJsonObject& r) { return preferences(r).value("shown").toBool(); });
    ASSERT_TRUE(preferences(report).value("shown").toBool()) << window.output().constData();
    EXPECT_TRUE(matchesReference(window.lastPicture(), "preferences-audio.png"));

    // The analysis section; its key notation is the one the track list uses.
    window.click(DrivenWindow::point(preferences(report).value("sections").toArray().at(2)));
    report = window.reportUntil([&](const QJsonObject& r) { return pointOf(preferences(r), "camelot").x() > 0; });
    EXPECT_TRUE(matchesReference(window.lastPicture(), "preferences-analysis.png"));
    window.click(pointOf(preferences(report), "camelot"));
    report = window.reportUntil(
        [&](const QJsonObject& r) { return preferences(r).value("keyNotation").toString() == "Camelot"; });
    EXPECT_EQ(preferences(report).value("keyNotation").toString(), "Camelot");

    // Escape closes the page; the list shows the keys the new way.
    window.key(QStringLiteral("Escape"));
    report = window.reportUntil([&](const QJsonObject& r) { return !preferences(r).value("shown").toBool(); });
    EXPECT_FALSE(preferences(report).value("shown").toBool());
    report = window.reportUntil([](const QJsonObject& r) {
        const QJsonArray rows = rowsOf(r);
        return !rows.isEmpty() && rows.at(0).toObject().value("key").toString().endsWith('A');
    });
    for (const QJsonValue& row : rowsOf(report))
        EXPECT_TRUE(row.toObject().value("key").toString().endsWith('A')) << QJsonDocument(report).toJson().constData();

    // The close button does the same.
    window.key(QStringLiteral("ctrl+comma"));
    report = window.reportUntil([&](const QJsonObject& r) { return preferences(r).value("shown").toBool(); });
    ASSERT_TRUE(preferences(report).value("shown").toBool());
    window.click(pointOf(preferences(report), "close"));
    report = window.reportUntil([&](const QJsonObject& r) { return !preferences(r).value("shown").toBool(); });
    EXPECT_FALSE(preferences(report).value("shown").toBool());
    EXPECT_EQ(report.value("focus").toString(), "Tracklist");

    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

namespace
{
// The track menu's entries as the probe reads them, and the tempo range's
// buttons on the preferences page.
const QByteArray kTrackMenuReport = R"(
        var trackMenu = find(skin.item, "trackList").menu
        out.trackMenu = { opened: trackMenu.opened, entries: {} }
        for (var m = 0; m < trackMenu.items.length; ++m)
            out.trackMenu.entries[trackMenu.items[m].text] = { enabled: trackMenu.items[m].enabled,
                                                               at: place(trackMenu.items[m], 30, 10) }
        out.tempoRange = { lowerMinimum: place(find(prefs, "lowerMinimumTempo"), 8, 8),
                           minimum: text("/Client/Librarian/Analyzer/AnalysisRangeMinTempo"),
                           maximum: text("/Client/Librarian/Analyzer/AnalysisRangeMaxTempo") }
)";
} // namespace

TEST_F(BrowserWindowTest, AfterTheTempoRangeChangesAnalyseAgainReadsATrackInTheNewRange)
{
    DrivenWindow window(home, QSize(1280, 1024), QSize(1280, 711), {}, guitest::probeSkinWith(kTrackMenuReport));
    ASSERT_TRUE(window.start()) << window.output().constData();
    const auto rowNamed = [](const QJsonObject& r, const char* song) {
        for (const QJsonValue& row : rowsOf(r))
            if (row.toObject().value("song").toString() == QLatin1String(song))
                return row.toObject();
        return QJsonObject();
    };
    // Analysed beside the window in the tools' wide range: 174 BPM.
    QJsonObject report = window.reportUntil([](const QJsonObject& r) { return rowsOf(r).size() == 6; });
    ASSERT_EQ(rowNamed(report, "Rollers").value("bpm").toString().toDouble(), 174.0)
        << QJsonDocument(report).toJson().constData();

    // The range loses its lowest tempo on the preferences page.
    const auto range = [](const QJsonObject& r) { return r.value("tempoRange").toObject(); };
    window.key(QStringLiteral("ctrl+comma"));
    report = window.reportUntil(
        [&](const QJsonObject& r) { return r.value("preferences").toObject().value("shown").toBool(); });
    window.click(DrivenWindow::point(report.value("preferences").toObject().value("sections").toArray().at(2)));
    report = window.reportUntil([&](const QJsonObject& r) { return pointOf(range(r), "lowerMinimum").x() > 0; });
    ASSERT_EQ(range(report).value("minimum").toString(), "78") << QJsonDocument(report).toJson().constData();
    window.click(pointOf(range(report), "lowerMinimum"));
    report = window.reportUntil([&](const QJsonObject& r) { return range(r).value("minimum").toString() == "77"; });
    ASSERT_EQ(range(report).value("minimum").toString(), "77") << QJsonDocument(report).toJson().constData();
    EXPECT_EQ(range(report).value("maximum").toString(), "155");
    window.key(QStringLiteral("Escape"));
    report = window.reportUntil(
        [&](const QJsonObject& r) { return !r.value("preferences").toObject().value("shown").toBool(); });

    // The menu of the analysed track offers to analyse it again, not to analyse it.
    window.click(pointOf(rowNamed(report, "Rollers"), "at"), 3);
    report = window.reportUntil(
        [](const QJsonObject& r) { return r.value("trackMenu").toObject().value("opened").toBool(); });
    const QJsonObject entries = report.value("trackMenu").toObject().value("entries").toObject();
    ASSERT_TRUE(entries.contains("Analyse Again")) << QJsonDocument(report).toJson().constData();
    EXPECT_TRUE(entries.value("Analyse Again").toObject().value("enabled").toBool());
    EXPECT_FALSE(entries.value("Analyse").toObject().value("enabled").toBool());
    // A menu is drawn over the window's content: the screen shows it.
    EXPECT_TRUE(
        matchesReference(window.save(window.screen(window.geometry()), "menu.png"), "browser-analyse-again.png"));

    // Chosen, it reads the track again: 174 BPM is 87 in 77-155.
    window.click(pointOf(entries.value("Analyse Again").toObject(), "at"));
    report = window.reportUntil(
        [&](const QJsonObject& r) { return rowNamed(r, "Rollers").value("bpm").toString().toDouble() == 87.0; }, 240);
    EXPECT_EQ(rowNamed(report, "Rollers").value("bpm").toString().toDouble(), 87.0)
        << QJsonDocument(report).toJson().constData();
    EXPECT_FALSE(report.value("trackMenu").toObject().value("opened").toBool());

    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

namespace
{
// The window's AAA mode, and the status bar as it stood when it first listed
// a job once the mode was on: a fake job may end between two reports, so the
// probe keeps that state, taken once the bar's bindings have settled (its
// places are not, laid out only before the next frame).
const QByteArray kJobsReport = R"(
        var shortCuts = skin.item.shortCuts
        out.aaa = { on: shortCuts.aaaMode, presses: shortCuts.aaaPresses }
        if (shortCuts.aaaMode && !probe.memo.watching) {
            probe.memo.watching = true
            var watched = find(skin.item, "statusBar")
            var keep = function() {
                if (!probe.memo.busy && watched.liveJobs.length > 0)
                    probe.memo.busy = statusOf(watched)
            }
            watched.liveJobsChanged.connect(function() { Qt.callLater(keep) })
        }
        out.busy = probe.memo.busy ? probe.memo.busy : null
)";

// Ctrl+Shift+Alt+A three times turns the AAA mode on. The presses count
// only while each comes within a second of the one before, as the window
// handles them: on a loaded machine a press may be handled later, so the
// gesture is made again (once the count has run out) until the mode is on.
bool turnOnAaaMode(DrivenWindow& window)
{
    const QString aaa = QStringLiteral("ctrl+shift+alt+a");
    for (int attempt = 0; attempt < 3; ++attempt) {
        window.keys({ aaa, aaa, aaa }, 120);
        const QJsonObject report = window.reportUntil([](const QJsonObject& r) {
            const QJsonObject mode = r.value("aaa").toObject();
            return mode.value("on").toBool() || mode.value("presses").toInt() == 0;
        });
        if (report.value("aaa").toObject().value("on").toBool())
            return true;
    }
    return false;
}
} // namespace

// The debug switch lets "J" (in the AAA mode) start jobs of every kind that
// only pretend to work, each for a random time.
TEST_F(BrowserWindowTest, TheStatusBarShowsEachRunningKindOfJobWithItsProgressAndTheMonitorListsThem)
{
    DrivenWindow window(
        home, QSize(1280, 1024), QSize(1280, 711), { QStringLiteral("-aaa") }, guitest::probeSkinWith(kJobsReport));
    ASSERT_TRUE(window.start()) << window.output().constData();
    const auto status = [](const QJsonObject& r) { return r.value("status").toObject(); };
    // The list's own work (the file check after it shows) over.
    QJsonObject report = window.reportUntil(
        [&](const QJsonObject& r) { return rowsOf(r).size() == 6 && status(r).value("jobs").toArray().isEmpty(); });
    ASSERT_TRUE(status(report).value("jobs").toArray().isEmpty()) << QJsonDocument(report).toJson().constData();
    for (const QJsonValue& content : status(report).value("contents").toObject())
        EXPECT_FALSE(content.toObject().value("shown").toBool());

    // The monitor opens over the status bar, with nothing in it yet. Its
    // button is placed while no job is listed: the count it shows widens it
    // to the left, and it narrows again the moment the last job ends.
    window.click(pointOf(status(report), "button"));
    report = window.reportUntil(
        [&](const QJsonObject& r) { return status(r).value("monitor").toObject().value("shown").toBool(); });
    QJsonObject monitor = status(report).value("monitor").toObject();
    ASSERT_TRUE(monitor.value("shown").toBool()) << QJsonDocument(report).toJson().constData();
    EXPECT_EQ(monitor.value("count").toInt(), 0);
    {
        const QImage picture(window.lastPicture());
        const QPoint edge = pointOf(monitor, "edge");
        EXPECT_TRUE(near(picture.pixel(edge), QColor("#3c3d41"))) << QColor(picture.pixel(edge)).name().toStdString();
    }

    ASSERT_TRUE(turnOnAaaMode(window)) << window.output().constData();
    window.key(QStringLiteral("j"));
    report = window.reportUntil([](const QJsonObject& r) { return r.value("busy").isObject(); });
    const QJsonObject busy = report.value("busy").toObject();
    const QJsonArray jobs = busy.value("jobs").toArray();
    ASSERT_FALSE(jobs.isEmpty()) << window.output().constData();
    const QHash<QString, QString> contentOf { { "adding", "addingContent" }, { "analysing", "analysingContent" },
        { "importing", "importingContent" }, { "exporting", "exportingContent" }, { "other", "otherJobsContent" } };
    for (const QJsonValue& value : jobs) {
        const QJsonObject job = value.toObject();
        const QJsonObject content
            = busy.value("contents").toObject().value(contentOf.value(job.value("kind").toString())).toObject();
        EXPECT_TRUE(content.value("shown").toBool()) << job.value("title").toString().toStdString();
        EXPECT_FALSE(content.value("text").toString().isEmpty());
        EXPECT_GE(content.value("progress").toDouble(), 0.0);
        EXPECT_LE(content.value("progress").toDouble(), 1.0);
    }
    // The monitor lists them.
    monitor = busy.value("monitor").toObject();
    EXPECT_TRUE(monitor.value("shown").toBool());
    EXPECT_EQ(monitor.value("count").toInt(), jobs.size());

    // Once they are done the status bar is quiet again. The jobs of a kind
    // that shares a lock run one after the other: ten take about a minute.
    report = window.reportUntil([&](const QJsonObject& r) { return status(r).value("jobs").toArray().isEmpty(); }, 600);
    EXPECT_TRUE(status(report).value("jobs").toArray().isEmpty()) << QJsonDocument(report).toJson().constData();
    for (const QJsonValue& content : status(report).value("contents").toObject())
        EXPECT_FALSE(content.toObject().value("shown").toBool());
    EXPECT_EQ(status(report).value("monitor").toObject().value("count").toInt(), 0);

    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

TEST_F(BrowserWindowTest, TracksAndFoldersGoWhereTheyAreDroppedOrSentFromTheTrackMenu)
{
    library->writeLooseTracks(QStringLiteral("Fresh"));
    DrivenWindow window(home, QSize(1280, 1024), QSize(1280, 711));
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report = window.reportUntil([](const QJsonObject& r) { return rowsOf(r).size() == 6; });
    const auto rowNamed = [](const QJsonObject& r, const char* song) {
        for (const QJsonValue& row : rowsOf(r))
            if (row.toObject().value("song").toString() == QLatin1String(song))
                return row.toObject();
        return QJsonObject();
    };
    const auto prepare = [](const QJsonObject& r) { return r.value("prepare").toObject(); };
    ASSERT_TRUE(prepare(report).value("shown").toBool());
    EXPECT_EQ(prepare(report).value("count").toInt(), 0);

    // A row dragged onto the prepare list is lined up there.
    window.drag(pointOf(rowNamed(report, "Rollers"), "at"), pointOf(prepare(report), "at"));
    report = window.reportUntil([&](const QJsonObject& r) { return prepare(r).value("count").toInt() == 1; });
    EXPECT_EQ(prepare(report).value("count").toInt(), 1);

    // The track menu's third entry (after the two decks) does the same.
    window.click(pointOf(rowNamed(report, "Sunrise"), "at"), 3);
    window.keys({ "Down", "Down", "Down", "Return" }, 120);
    report = window.reportUntil([&](const QJsonObject& r) { return prepare(r).value("count").toInt() == 2; });
    EXPECT_EQ(prepare(report).value("count").toInt(), 2);

    // A row dragged onto deck 1 loads there.
    const QJsonObject glass = rowNamed(report, "Glass House");
    window.drag(pointOf(glass, "at"), pointOf(report.value("deck1").toObject(), "at"));
    report = window.reportUntil([&](const QJsonObject& r) {
        const QJsonObject deck = r.value("deck1").toObject();
        return deck.value("load").toString() == glass.value("path").toString()
            && deck.value("loaded").toString() == "Song Loaded";
    });
    EXPECT_EQ(report.value("deck1").toObject().value("load").toString(), glass.value("path").toString());
    EXPECT_TRUE(matchesReference(window.lastPicture(), "browser-dropped.png"));

    // With the prepare list and the drives put away the folders come into
    // view; a folder dragged onto the track list adds its tracks.
    window.click(pointOf(prepare(report), "entry"));
    window.key(QStringLiteral("ctrl+d"));
    report = window.reportUntil(
        [&](const QJsonObject& r) { return !prepare(r).value("shown").toBool() && !r.value("devices").toBool(); });
    ASSERT_FALSE(prepare(report).value("shown").toBool());
    window.click(pointOf(report.value("folders").toObject(), "heading"));
    report = window.reportUntil(
        [&](const QJsonObject& r) { return pointOf(r.value("folders").toObject(), "fresh").x() > 0; });
    const QPoint fresh = pointOf(report.value("folders").toObject(), "fresh");
    ASSERT_GT(fresh.x(), 0) << QJsonDocument(report).toJson().constData();
    window.drag(fresh, pointOf(rowsOf(report).at(1).toObject(), "at"));
    report = window.reportUntil([](const QJsonObject& r) { return rowsOf(r).size() == 8; }, 80);
    EXPECT_EQ(rowsOf(report).size(), 8) << QJsonDocument(report).toJson().constData();
    EXPECT_FALSE(rowNamed(report, "Fresh One").isEmpty());

    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

// A report's test: the row titled `song` has its key, and no job runs.
std::function<bool(const QJsonObject&)> analysedAndQuiet(const char* song)
{
    return [song](const QJsonObject& r) {
        for (const QJsonValue& row : rowsOf(r))
            if (row.toObject().value("song").toString() == QLatin1String(song))
                return !row.toObject().value("key").toString().isEmpty()
                    && r.value("status").toObject().value("jobs").toArray().isEmpty();
        return false;
    };
}

// Each analysis count "Analysing N/M" the status bar showed, in order:
// kept by the probe as it changes.
std::vector<std::pair<int, int>> analysisCounts(const QJsonObject& report)
{
    std::vector<std::pair<int, int>> counts;
    const QRegularExpression count(QStringLiteral("^Analysing (\\d+)/(\\d+)"));
    for (const QJsonValue& text : report.value(QStringLiteral("analysing")).toArray()) {
        const QRegularExpressionMatch match = count.match(text.toString());
        if (match.hasMatch())
            counts.emplace_back(match.captured(1).toInt(), match.captured(2).toInt());
    }
    return counts;
}

// A desktop file manager's drop (XDND, no pointer grab): a file dropped on
// the track list joins the library, a folder dropped on a playlist adds its
// tracks to the library and to that list. Each drop's analysis is counted
// on its own in the status bar (the count of the one before is not added).
TEST_F(BrowserWindowTest, FilesAndFoldersDroppedFromTheDesktopAreAdded)
{
    const QStringList loose = library->writeLooseTracks(QStringLiteral("Fresh"));
    const QByteArray analysing = R"(
        if (!probe.memo.analysing) {
            probe.memo.analysing = []
            var content = find(find(skin.item, "statusBar"), "analysingContent")
            var note = function() {
                if (content.visible && content.text.length > 0)
                    probe.memo.analysing.push(content.text)
            }
            content.textChanged.connect(note)
            content.visibleChanged.connect(note)
        }
        out.analysing = probe.memo.analysing
)";
    DrivenWindow window(home, QSize(1280, 1024), QSize(1280, 711), {}, guitest::probeSkinWith(analysing));
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report = window.reportUntil([](const QJsonObject& r) { return rowsOf(r).size() == 6; });
    ASSERT_EQ(rowsOf(report).size(), 6) << QJsonDocument(report).toJson().constData();
    const auto expectDropped = [](const guitest::XClient::Drop& drop) {
        EXPECT_TRUE(drop.aware);
        EXPECT_TRUE(drop.accepted);
        EXPECT_TRUE(drop.dataTaken);
        EXPECT_TRUE(drop.finished);
        EXPECT_EQ(drop.error, "");
    };

    expectDropped(window.dropFiles(pointOf(rowsOf(report).at(2).toObject(), "at"), { loose.at(0) }));
    // Added, then analysed: the picture shows its tempo and key.
    report = window.reportUntil(analysedAndQuiet("Fresh One"), 120);
    EXPECT_EQ(rowsOf(report).size(), 7) << QJsonDocument(report).toJson().constData();
    EXPECT_TRUE(songsOf(report).contains("Fresh One")) << QJsonDocument(report).toJson().constData();
    EXPECT_FALSE(songsOf(report).contains("Fresh Two"));
    EXPECT_TRUE(matchesReference(window.lastPicture(), "browser-desktop-drop.png"));
    const std::size_t firstCounts = analysisCounts(report).size();
    EXPECT_GT(firstCounts, 0u) << QJsonDocument(report).toJson().constData();
    for (const auto& [done, total] : analysisCounts(report)) {
        EXPECT_LE(done, total);
        EXPECT_EQ(total, 1) << "the first drop's one file";
    }

    const QString playlist = QString::fromLatin1(BrowserLibrary::kPlaylist);
    const auto countOf = [&](const QJsonObject& r) {
        return r.value("lists").toObject().value(playlist).toObject().value("count").toInt();
    };
    ASSERT_EQ(countOf(report), 2) << QJsonDocument(report).toJson().constData();
    const QPoint list = pointOf(report.value("lists").toObject().value(playlist).toObject(), "at");
    expectDropped(window.dropFiles(list, { QFileInfo(loose.at(0)).path() }));
    report = window.reportUntil([&](const QJsonObject& r) { return rowsOf(r).size() == 8 && countOf(r) == 4; }, 80);
    EXPECT_TRUE(songsOf(report).contains("Fresh Two")) << QJsonDocument(report).toJson().constData();
    EXPECT_EQ(countOf(report), 4) << QJsonDocument(report).toJson().constData();
    // Its analysis ended: the folder's two files, counted from 0.
    report = window.reportUntil(analysedAndQuiet("Fresh Two"), 120);
    const std::vector<std::pair<int, int>> counts = analysisCounts(report);
    const QByteArray seen = QJsonDocument(report.value("analysing").toArray()).toJson(QJsonDocument::Compact);
    for (std::size_t i = firstCounts; i < counts.size(); ++i) {
        EXPECT_LE(counts[i].first, counts[i].second) << seen.constData();
        EXPECT_LE(counts[i].second, 2) << "the folder's two files, not the drop's before: " << counts[i].first << "/"
                                       << counts[i].second;
    }

    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

// The history list of this session: the tree names it by the time it
// began, and the list shown from it carries the tree's name, not the text
// stored for a list never renamed.
TEST_F(BrowserWindowTest, AHistoryListIsTitledAsTheTreeNamesIt)
{
    const QByteArray history = R"(
        var historyTree = find(skin.item, "historyView")
        var historySection = historyTree
        while (historySection && historySection.heading === undefined)
            historySection = historySection.parent
        out.history = { heading: place(historySection.heading, 60, 11), rows: [] }
        for (var h = 0; historyTree.visible && h < historyTree.rowCount; ++h)
            out.history.rows.push({ title: historyTree.titleFor(historyTree.rowData(h)),
                                    stored: String(historyTree.data(h, "display")),
                                    at: place(historyTree, 60, h * historyTree.itemHeight + historyTree.itemHeight / 2) })
        out.title = find(skin.item, "browserDatabase").searchBar.title
)";
    DrivenWindow window(home, QSize(1280, 1024), QSize(1280, 711), {}, guitest::probeSkinWith(history));
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report = window.reportUntil([](const QJsonObject& r) { return rowsOf(r).size() == 6; });
    window.click(pointOf(report.value("history").toObject(), "heading"));
    const auto rows = [](const QJsonObject& r) { return r.value("history").toObject().value("rows").toArray(); };
    report = window.reportUntil([&](const QJsonObject& r) { return !rows(r).isEmpty(); });
    ASSERT_FALSE(rows(report).isEmpty()) << QJsonDocument(report).toJson().constData();
    const QJsonObject session = rows(report).at(0).toObject();
    // Stored as never renamed, named by its start ("2027-01-03 16:04").
    EXPECT_TRUE(session.value("stored").toString().startsWith("%%%TITLE_NOT_EDITED%%%"));
    const QString named = session.value("title").toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$")).match(named).hasMatch())
        << named.toStdString();
    window.click(pointOf(session, "at"));
    report = window.reportUntil([&](const QJsonObject& r) { return r.value("title").toString() == named; });
    EXPECT_EQ(report.value("title").toString().toStdString(), named.toStdString());
    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

TEST_F(BrowserWindowTest, ADriveLeavesTheListOfDrivesWhenItsEjectButtonIsClicked)
{
    const QString drive = library->writeDrive(QStringLiteral("STICK"));
    DrivenWindow window(home, QSize(1280, 1024), QSize(1280, 711), { QStringLiteral("-folderdrive"), drive });
    ASSERT_TRUE(window.start()) << window.output().constData();
    const auto drives = [](const QJsonObject& r) { return r.value("drives").toArray(); };
    QJsonObject report = window.reportUntil([&](const QJsonObject& r) { return drives(r).size() == 1; });
    ASSERT_EQ(drives(report).size(), 1) << window.output().constData();
    const QJsonObject stick = drives(report).at(0).toObject();
    EXPECT_EQ(stick.value("path").toString(), drive);
    EXPECT_EQ(stick.value("name").toString(), "STICK");
    EXPECT_TRUE(matchesReference(window.lastPicture(), "browser-drive.png"));

    window.click(pointOf(stick, "eject"));
    report = window.reportUntil([&](const QJsonObject& r) { return drives(r).isEmpty(); }, 80);
    EXPECT_TRUE(drives(report).isEmpty()) << QJsonDocument(report).toJson().constData();
    // Nothing is left to ask about, and the list of the computer's own tracks stays.
    report = window.reportUntil(
        [](const QJsonObject& r) { return r.value("messageBox").isNull() && r.value("dialogBlur").toDouble() == 0.0; });
    EXPECT_TRUE(report.value("messageBox").isNull()) << QJsonDocument(report).toJson().constData();
    EXPECT_EQ(rowsOf(report).size(), 6);
    EXPECT_TRUE(matchesReference(window.lastPicture(), "browser-ejected.png"));
    // The drive's own files are untouched.
    EXPECT_TRUE(QFile::exists(drive + QStringLiteral("/Music/set.flac")));

    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}
