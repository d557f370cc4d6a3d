// The window on a screen smaller than the one its place was stored on, in
// the whole program on an X server of its own, driven with real pointer and
// key input: it comes back whole on the screen; the about page closes with
// Escape and its button; tooltips show no control below the preferences
// page and go while one types; a list's menu closes with Escape, also after
// its Export… file dialog (in the scheme's colours, opened in the music
// folder) was cancelled; the deck picker of instant doubling offers the
// other deck, takes the choice and closes, or closes with Escape. With
// tooltips on, a page or menu opened under a still pointer hides the
// tooltip below it; Escape closes a drop-down on the preferences page
// before the page; the prepare pane's × hides it. The track menu marks one
// entry at a time, the keys' or the pointer's.
#include "librarywindowtest.h"
#include "windowprobe.h"

#include "testsupport/waituntil.h"

#include <QColor>
#include <QSettings>

// Named: the test programs are built in batches of sources.
namespace windowpages
{

using guitest::DrivenWindow;
using guitest::hasQmlDiagnostics;
using guitest::matchesReference;
using guitest::near;
using guitest::rowsOf;

QString dump(const QJsonObject& report)
{
    return QString::fromUtf8(QJsonDocument(report).toJson());
}

QPoint at(const QJsonObject& object, const char* name)
{
    return DrivenWindow::point(object.value(QLatin1String(name)));
}

using WindowPagesTest = guitest::LibraryWindowTest;

TEST_F(WindowPagesTest, OnASmallerScreenTheWindowComesBackWholeAndItsPagesBoxesAndMenusClose)
{
    // Where the window was on a full HD screen: centred there.
    QSettings(home.configFolder() + QStringLiteral("/Trelmark/Solvane.conf"), QSettings::IniFormat)
        .setValue(QStringLiteral("Geometry"), QRect(320, 149, 1280, 711));
    DrivenWindow window(home, QSize(1280, 720), QSize(0, 0), {},
        guitest::probeSkinWith(guitest::windowProbeReport(), guitest::windowProbeItems()));
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report = window.reportUntil([](const QJsonObject& r) { return rowsOf(r).size() == 6; });

    // Whole on the screen, in its own size.
    const guitest::XClient::Geometry place = window.geometry();
    EXPECT_GE(place.x, 0);
    EXPECT_GE(place.y, 0);
    EXPECT_LE(place.x + place.width, 1280);
    EXPECT_LE(place.y + place.height, 720);
    EXPECT_EQ(place.width, 1280);
    EXPECT_EQ(place.height, 711);
    EXPECT_TRUE(
        matchesReference(window.save(window.screen({ 0, 0, 1280, 720 }), "screen.png"), "window-hd-screen.png"));

    // About: Escape closes it, and so does its button.
    window.click(at(report, "aboutButton"));
    report
        = window.reportUntil([](const QJsonObject& r) { return r.value("about").toObject().value("shown").toBool(); });
    ASSERT_TRUE(report.value("about").toObject().value("shown").toBool()) << dump(report).toStdString();
    EXPECT_TRUE(report.value("about").toObject().value("title").toString().startsWith("Solvane "));
    EXPECT_TRUE(matchesReference(window.lastPicture(), "window-about.png"));
    window.key(QStringLiteral("Escape"));
    report
        = window.reportUntil([](const QJsonObject& r) { return !r.value("about").toObject().value("shown").toBool(); });
    EXPECT_FALSE(report.value("about").toObject().value("shown").toBool());
    window.click(at(report, "aboutButton"));
    report
        = window.reportUntil([](const QJsonObject& r) { return r.value("about").toObject().value("shown").toBool(); });
    window.click(at(report.value("about").toObject(), "close"));
    report
        = window.reportUntil([](const QJsonObject& r) { return !r.value("about").toObject().value("shown").toBool(); });
    EXPECT_FALSE(report.value("about").toObject().value("shown").toBool());

    // With tooltips on (Ctrl+T), a control's tooltip shows where the pointer rests...
    window.key(QStringLiteral("ctrl+t"));
    const QPoint about = at(report, "aboutButton");
    window.move(about);
    report = window.reportUntil([](const QJsonObject& r) { return r.value("tooltip").toString() == "About"; });
    ASSERT_EQ(report.value("tooltip").toString(), "About") << dump(report).toStdString();
    // ... but not through the preferences page over it.
    window.key(QStringLiteral("ctrl+comma"));
    window.move(about + QPoint(2, 1));
    report = window.reportUntil([](const QJsonObject& r) {
        return r.value("preferences").toObject().value("shown").toBool() && r.value("tooltip").isNull();
    });
    EXPECT_TRUE(report.value("tooltip").isNull()) << dump(report).toStdString();
    window.move(at(report.value("preferences").toObject(), "close"));
    report
        = window.reportUntil([](const QJsonObject& r) { return r.value("tooltip").toString() == "Close Preferences"; });
    EXPECT_EQ(report.value("tooltip").toString(), "Close Preferences") << "the page's own controls have theirs";
    window.key(QStringLiteral("Escape"));
    report = window.reportUntil(
        [](const QJsonObject& r) { return !r.value("preferences").toObject().value("shown").toBool(); });
    // The search field's tooltip goes while one types (the filter boxes' headings lie below it).
    window.move(at(report, "search"));
    report = window.reportUntil([](const QJsonObject& r) { return r.value("tooltipShown").toBool(); });
    EXPECT_TRUE(report.value("tooltipShown").toBool()) << dump(report).toStdString();
    window.click(at(report, "search"));
    window.type(QStringLiteral("ho"));
    report = window.reportUntil([](const QJsonObject& r) { return r.value("searchText").toString() == "ho"; });
    EXPECT_FALSE(report.value("tooltipShown").toBool()) << dump(report).toStdString();
    EXPECT_TRUE(report.value("tooltip").isNull());
    window.key(QStringLiteral("Escape"));
    window.key(QStringLiteral("ctrl+t"));
    report = window.reportUntil([](const QJsonObject& r) { return rowsOf(r).size() == 6; });

    // A list's menu closes with Escape.
    const QPoint warmUp
        = at(report.value("lists").toObject().value(guitest::BrowserLibrary::kPlaylist).toObject(), "at");
    window.click(warmUp, 3);
    report = window.reportUntil([](const QJsonObject& r) { return r.value("playlistMenu").toBool(); });
    ASSERT_TRUE(report.value("playlistMenu").toBool());
    window.key(QStringLiteral("Escape"));
    report = window.reportUntil([](const QJsonObject& r) { return !r.value("playlistMenu").toBool(); });
    EXPECT_FALSE(report.value("playlistMenu").toBool());

    // Export…: the file dialog in the scheme's colours; cancelled, the menu is gone too.
    window.click(warmUp, 3);
    report = window.reportUntil([](const QJsonObject& r) { return r.value("playlistMenu").toBool(); });
    // The dialog is mapped before it is drawn: its colours come with its
    // first frame, and it takes keys from then on.
    QImage picture;
    const auto drawnDialog = [&] {
        const std::optional<guitest::XClient::Geometry> dialog = window.windowNamed(QStringLiteral("^Save File$"));
        return dialog && testsupport::waitUntil([&] {
            picture = window.screen(*dialog);
            return !picture.isNull() && near(picture.pixel(4, 4), QColor("#323337"));
        });
    };
    window.keys({ "Down", "Down", "Down", "Down", "Down", "Return" }, 120);
    EXPECT_TRUE(drawnDialog()) << (picture.isNull() ? std::string("no dialog")
                                                    : QColor(picture.pixel(4, 4)).name().toStdString())
                               << window.output().constData();
    ASSERT_FALSE(picture.isNull());
    window.save(picture, "export-dialog.png");
    window.key(QStringLiteral("Escape"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !window.windowNamed(QStringLiteral("^Save File$"), 1); }));
    report = window.reportUntil([](const QJsonObject& r) { return !r.value("playlistMenu").toBool(); });
    EXPECT_FALSE(report.value("playlistMenu").toBool()) << dump(report).toStdString();
    // Opened in the music folder: its offered name is saved there.
    window.click(warmUp, 3);
    report = window.reportUntil([](const QJsonObject& r) { return r.value("playlistMenu").toBool(); });
    window.keys({ "Down", "Down", "Down", "Down", "Down", "Return" }, 120);
    ASSERT_TRUE(drawnDialog()) << window.output().constData();
    window.key(QStringLiteral("Return"));
    const QString exported = home.home() + QStringLiteral("/Music/Warm up.m3u8");
    EXPECT_TRUE(testsupport::waitUntil([&] { return QFile::exists(exported); })) << exported.toStdString();

    // The deck picker: deck 2 holds a track; deck 1's instant doubling asks
    // which deck to take (F8 stands for its controller button).
    window.click(at(rowsOf(report).at(1).toObject(), "at"));
    window.key(QStringLiteral("ctrl+2"));
    report = window.reportUntil(
        [](const QJsonObject& r) { return r.value("deck2").toObject().value("loaded").toString() == "Song Loaded"; });
    ASSERT_EQ(report.value("deck2").toObject().value("loaded").toString(), "Song Loaded") << dump(report).toStdString();
    window.key(QStringLiteral("F8"));
    report = window.reportUntil([](const QJsonObject& r) {
        return r.value("messageBox").toObject().value("name").toString() == "remoteDeckPicker"
            && r.value("dialogBlur").toDouble() == 10.0;
    });
    QJsonObject box = report.value("messageBox").toObject();
    ASSERT_EQ(box.value("name").toString(), "remoteDeckPicker") << dump(report).toStdString();
    EXPECT_TRUE(report.value("picker").toObject().value("on").toBool());
    QString choice;
    for (const QString& button : box.value("buttons").toObject().keys())
        if (button.startsWith("Deck 2: "))
            choice = button;
    ASSERT_FALSE(choice.isEmpty()) << dump(report).toStdString();
    EXPECT_TRUE(matchesReference(window.lastPicture(), "window-deck-picker.png"));
    window.click(DrivenWindow::point(box.value("buttons").toObject().value(choice)));
    report = window.reportUntil([](const QJsonObject& r) {
        return r.value("messageBox").isNull() && !r.value("picker").toObject().value("on").toBool();
    });
    EXPECT_FALSE(report.value("picker").toObject().value("on").toBool()) << dump(report).toStdString();
    EXPECT_EQ(report.value("picker").toObject().value("answer").toString(), "") << "the deck took the answer";
    // Asked again, Escape puts it away.
    window.key(QStringLiteral("F8"));
    report = window.reportUntil([](const QJsonObject& r) {
        return r.value("messageBox").toObject().value("name").toString() == "remoteDeckPicker";
    });
    window.key(QStringLiteral("Escape"));
    report = window.reportUntil([](const QJsonObject& r) {
        return r.value("messageBox").isNull() && !r.value("picker").toObject().value("on").toBool();
    });
    EXPECT_FALSE(report.value("picker").toObject().value("on").toBool());

    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

// What this test reads beside the window probe's report: the popups open
// in the window's overlay, the audio device's drop-down on the preferences
// page and the prepare pane's close.
QByteArray popupProbe()
{
    QByteArray qml = guitest::probeSkinWith(guitest::windowProbeReport() + R"(
        var overlay = skin.item.T.Overlay.overlay
        out.popups = 0
        for (var o = 0; overlay && o < overlay.children.length; ++o)
            out.popups += overlay.children[o].visible ? 1 : 0
        var audioPage = find(skin.item, "preferencesAudio")
        var entry = null
        for (var c = 0; audioPage && c < audioPage.children.length && !entry; ++c)
            entry = probe.findLabelled(audioPage.children[c], "Audio device", false)
        out.audioDevice = entry && entry.visible && entry.enabled ? place(entry, entry.width - 40, entry.height / 2) : null
        // What became of the input the drop-down was given (its presses and
        // clicks, and its list's openings and closings), and the presses that
        // every mouse area of the window saw: watched from the first report
        // on (the page's items exist, hidden, from the start), so that the
        // report before the click costs no more than any other.
        if (entry && !probe.memo.audioBox)
            probe.memo.audioBox = probe.tally(entry)
        out.audioBox = probe.memo.audioBox ? probe.memo.audioBox : null
        if (Window.window && !probe.memo.pressWatch) {
            probe.memo.pressWatch = { areas: 0, presses: [] }
            probe.watchPresses(Window.window.contentItem, probe.memo.pressWatch)
        }
        // The presses from the report that first shows the page on.
        if (out.audioDevice && !probe.memo.pageReports && probe.memo.pressWatch)
            probe.memo.pressWatch.presses = []
        out.pressWatch = probe.memo.pressWatch ? probe.memo.pressWatch : null
        out.keysAt = Window.activeFocusItem ? String(Window.activeFocusItem) : null
        out.windowActive = Window.active
        // From the second report that shows the page on (the one the click
        // is placed by, and those after it):
        // what a press at the drop-down's place meets, topmost first, the
        // overlay included, and which items hold a press.
        if (out.audioDevice && probe.memo.pageReports > 0 && Window.window) {
            out.underAudioDevice = probe.itemsAt(Window.window.contentItem, out.audioDevice[0], out.audioDevice[1])
            out.pressedNow = probe.pressedItems(Window.window.contentItem, [])
        }
        if (out.audioDevice)
            probe.memo.pageReports = (probe.memo.pageReports || 0) + 1
        out.prepareHide = place(find(skin.item, "prepareHide"), 8, 8)
)",
        guitest::windowProbeItems() + R"(
    // The drop-down (a control with a property and a model) inside the entry labelled `label`.
    function findLabelled(item, label, inside) {
        if (!item) return null
        if (inside && item.prop !== undefined && item.model !== undefined) return item
        var within = inside || item.label === label
        for (var k = 0; k < item.children.length; ++k) {
            var found = findLabelled(item.children[k], label, within)
            if (found) return found
        }
        return null
    }
    // The visible items that hold the window's point `x`, `y` below `root`, topmost first (by z, then order).
    function itemsAt(root, x, y) {
        var list = []
        var walk = function(item) {
            var kids = []
            for (var k = 0; k < item.children.length; ++k)
                kids.push({ item: item.children[k], order: k })
            kids.sort(function(a, b) { return b.item.z - a.item.z || b.order - a.order })
            for (var c = 0; c < kids.length && list.length < 60; ++c) {
                var child = kids[c].item
                if (!child.visible)
                    continue
                var local = child.mapFromItem(null, x, y)
                if (local.x >= 0 && local.y >= 0 && local.x < child.width && local.y < child.height)
                    list.push(probe.nameOf(child) + (child.enabled ? "" : " disabled") + " z" + child.z)
                walk(child)
            }
        }
        walk(root)
        return list
    }
    function nameOf(item) {
        return String(item) + (item.objectName ? " " + item.objectName : "")
    }
    function watchPresses(item, watch) {
        if (item.pressedChanged !== undefined && item.containsMouse !== undefined) {
            ++watch.areas
            var area = item
            area.pressedChanged.connect(function() {
                if (watch.presses.length < 20)
                    watch.presses.push((area.pressed ? "pressed " : "released ") + probe.nameOf(area)
                                       + " in " + (area.parent ? probe.nameOf(area.parent) : "-"))
            })
        }
        for (var k = 0; k < item.children.length; ++k)
            watchPresses(item.children[k], watch)
    }
    function pressedItems(item, list) {
        if (item.pressed === true && list.length < 20)
            list.push(nameOf(item))
        for (var k = 0; k < item.children.length; ++k)
            pressedItems(item.children[k], list)
        return list
    }
    function tallyArea(area, tally) {
        area.pressedChanged.connect(function() { if (area.pressed) ++tally.presses })
        area.clicked.connect(function() { ++tally.clicks })
    }
    function tallyMenu(menu, tally) {
        menu.openedChanged.connect(function() { if (menu.opened) ++tally.opens; else ++tally.closes })
    }
    function tally(box) {
        var counts = { presses: 0, clicks: 0, opens: 0, closes: 0 }
        for (var d = 0; d < box.data.length; ++d) {
            if (box.data[d].containsMouse !== undefined)
                tallyArea(box.data[d], counts)
            else if (box.data[d].opened !== undefined)
                tallyMenu(box.data[d], counts)
        }
        return counts
    }
)");
    qml.replace(
        "import QtQuick 2.5\n", "import QtQuick 2.5\nimport QtQuick.Controls 2.5 as T\nimport QtQuick.Window 2.15\n");
    return qml;
}

// With tooltips on, in the whole program: a click that opens a page or a
// menu under a still pointer takes the tooltip of the control below away,
// and a menu shows none of the controls it covers; on the preferences page
// Escape closes an open drop-down first and the page only then; the prepare
// pane's × hides it and PREPARE in the tree shows it again.
TEST_F(WindowPagesTest, TooltipsFollowWhatOpensUnderThePointerAndEscapeClosesTheDropDownFirst)
{
    DrivenWindow window(home, QSize(1280, 1024), QSize(1280, 711), {}, popupProbe());
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report = window.reportUntil([](const QJsonObject& r) { return rowsOf(r).size() == 6; });
    ASSERT_EQ(rowsOf(report).size(), 6) << window.output().constData();
    window.key(QStringLiteral("ctrl+t"));

    // The About button's tooltip, then a click there: the page opens under
    // the pointer and the tooltip goes with no move.
    const QPoint about = at(report, "aboutButton");
    window.move(about);
    report = window.reportUntil([](const QJsonObject& r) { return r.value("tooltipShown").toBool(); });
    ASSERT_EQ(report.value("tooltip").toString(), "About") << dump(report).toStdString();
    window.click(about);
    report = window.reportUntil([](const QJsonObject& r) {
        return r.value("about").toObject().value("shown").toBool() && !r.value("tooltipShown").toBool();
    });
    EXPECT_TRUE(report.value("about").toObject().value("shown").toBool()) << dump(report).toStdString();
    EXPECT_TRUE(report.value("tooltip").isNull()) << dump(report).toStdString();
    EXPECT_FALSE(report.value("tooltipShown").toBool());
    EXPECT_TRUE(matchesReference(window.lastPicture(), "window-about-no-tooltip.png"));
    window.key(QStringLiteral("Escape"));
    report
        = window.reportUntil([](const QJsonObject& r) { return !r.value("about").toObject().value("shown").toBool(); });

    // A playlist's menu opened under the pointer, which then moves over it:
    // no tooltip of the tree or the list below.
    const QPoint warmUp
        = at(report.value("lists").toObject().value(guitest::BrowserLibrary::kPlaylist).toObject(), "at");
    const QPoint history = warmUp + QPoint(40, 24);
    window.move(history);
    report = window.reportUntil([](const QJsonObject& r) { return r.value("tooltipShown").toBool(); });
    EXPECT_TRUE(report.value("tooltipShown").toBool()) << "HISTORY's, without the menu";
    window.click(warmUp, 3);
    report = window.reportUntil([](const QJsonObject& r) { return r.value("playlistMenu").toBool(); });
    ASSERT_TRUE(report.value("playlistMenu").toBool());
    window.move(history + QPoint(0, 2));
    window.move(history);
    report = window.reportUntil([](const QJsonObject& r) { return r.value("tooltip").isNull(); });
    EXPECT_TRUE(report.value("tooltip").isNull()) << dump(report).toStdString();
    EXPECT_FALSE(report.value("tooltipShown").toBool());
    window.key(QStringLiteral("Escape"));
    report = window.reportUntil([](const QJsonObject& r) { return !r.value("playlistMenu").toBool(); });
    window.key(QStringLiteral("ctrl+t"));

    // The audio device's drop-down: Escape closes it and leaves the page; a second Escape closes the page.
    window.key(QStringLiteral("ctrl+comma"));
    // Where two reports running agree: the page lays its entries out over
    // a few frames (a hint wraps once the width is known), and a click at an
    // earlier place missed the drop-down.
    QPoint shown;
    report = window.reportUntil([&shown](const QJsonObject& r) {
        const QPoint now = at(r, "audioDevice");
        const bool settled = now.x() > 0 && now == shown;
        shown = now;
        return settled;
    });
    ASSERT_GT(at(report, "audioDevice").x(), 0) << dump(report).toStdString();
    EXPECT_EQ(report.value("popups").toInt(), 0);
    // What the window had before the click, for a click that opens nothing.
    const QString before = dump(report);
    window.click(at(report, "audioDevice"));
    report = window.reportUntil([](const QJsonObject& r) { return r.value("popups").toInt() == 1; });
    ASSERT_EQ(report.value("popups").toInt(), 1)
        << "before the click: " << before.toStdString() << "\nafter it: " << dump(report).toStdString()
        << window.pointer().toStdString();
    // The list lies in the window's overlay, outside the skin's own pictures: the screen shows it.
    {
        const guitest::XClient::Geometry place = window.geometry();
        EXPECT_TRUE(matchesReference(
            window.save(window.screen({ place.x, place.y, place.width, place.height }), "audio-device-list.png"),
            "window-audio-device-list.png"));
    }
    window.key(QStringLiteral("Escape"));
    report = window.reportUntil([](const QJsonObject& r) { return r.value("popups").toInt() == 0; });
    EXPECT_EQ(report.value("popups").toInt(), 0) << dump(report).toStdString();
    EXPECT_TRUE(report.value("preferences").toObject().value("shown").toBool()) << "the page stays";
    window.key(QStringLiteral("Escape"));
    report = window.reportUntil(
        [](const QJsonObject& r) { return !r.value("preferences").toObject().value("shown").toBool(); });
    EXPECT_FALSE(report.value("preferences").toObject().value("shown").toBool());

    // The prepare pane's ×: hidden, and back from PREPARE in the tree.
    const auto prepare = [](const QJsonObject& r) { return r.value("prepare").toObject(); };
    ASSERT_TRUE(prepare(report).value("shown").toBool()) << dump(report).toStdString();
    window.click(at(report, "prepareHide"));
    report = window.reportUntil([&](const QJsonObject& r) { return !prepare(r).value("shown").toBool(); });
    EXPECT_FALSE(prepare(report).value("shown").toBool()) << dump(report).toStdString();
    window.click(at(prepare(report), "entry"));
    report = window.reportUntil([&](const QJsonObject& r) { return prepare(r).value("shown").toBool(); });
    EXPECT_TRUE(prepare(report).value("shown").toBool()) << dump(report).toStdString();

    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

// The track menu, opened with a right click on a row: Down marks its
// entries one after the other, the pointer resting on another marks that one
// alone, and Down goes on from the pointer's entry; every entry's text and
// key fit inside the menu, and the screen shows it with that one entry marked.
TEST_F(WindowPagesTest, TheTrackMenuMarksOneEntryAtATime)
{
    const QByteArray menu = R"(
        var trackMenu = find(skin.item, "trackList").menu
        out.trackMenu = { opened: trackMenu.opened, entries: [], room: trackMenu.availableWidth }
        for (var e = 0; trackMenu.opened && e < trackMenu.items.length; ++e) {
            var entry = trackMenu.items[e]
            out.trackMenu.entries.push({ text: entry.text, marked: entry.highlighted, at: place(entry, 40, entry.height / 2),
                                         wants: entry.implicitWidth })
        }
)";
    DrivenWindow window(home, QSize(1280, 1024), QSize(1280, 711), {}, guitest::probeSkinWith(menu));
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report = window.reportUntil([](const QJsonObject& r) { return rowsOf(r).size() == 6; });
    // The marked entries' texts, one after the other.
    const auto marked = [](const QJsonObject& r) {
        QStringList texts;
        for (const QJsonValue& entry : r.value("trackMenu").toObject().value("entries").toArray())
            if (entry.toObject().value("marked").toBool())
                texts << entry.toObject().value("text").toString();
        return texts.join(", ").toStdString();
    };
    const auto entry = [](const QJsonObject& r, const char* text) {
        for (const QJsonValue& value : r.value("trackMenu").toObject().value("entries").toArray())
            if (value.toObject().value("text").toString() == QLatin1String(text))
                return at(value.toObject(), "at");
        return QPoint(-1, -1);
    };
    window.click(at(rowsOf(report).at(1).toObject(), "at"), 3);
    report = window.reportUntil([&](const QJsonObject& r) { return entry(r, "Read Tags Again").x() > 0; });
    ASSERT_GT(entry(report, "Read Tags Again").x(), 0) << dump(report).toStdString();
    // Each entry's text and key fit inside the menu.
    for (const QJsonValue& value : report.value("trackMenu").toObject().value("entries").toArray())
        EXPECT_LE(
            value.toObject().value("wants").toDouble(), report.value("trackMenu").toObject().value("room").toDouble())
            << value.toObject().value("text").toString().toStdString();
    // The pointer leaves the menu to the keys: nothing is marked.
    window.move(at(rowsOf(report).at(5).toObject(), "at") + QPoint(300, 0));
    report = window.reportUntil([&](const QJsonObject& r) { return marked(r).empty(); });
    EXPECT_EQ(marked(report), "") << dump(report).toStdString();
    window.key(QStringLiteral("Down"));
    window.key(QStringLiteral("Down"));
    report = window.reportUntil([&](const QJsonObject& r) { return marked(r) == "Load to Deck 2"; });
    EXPECT_EQ(marked(report), "Load to Deck 2") << dump(report).toStdString();
    // The pointer on another entry: it alone is marked.
    window.move(entry(report, "Read Tags Again"));
    report = window.reportUntil([&](const QJsonObject& r) { return marked(r) == "Read Tags Again"; });
    EXPECT_EQ(marked(report), "Read Tags Again") << dump(report).toStdString();
    // The keys go on from there, the pointer still resting on it.
    window.key(QStringLiteral("Down"));
    report = window.reportUntil([&](const QJsonObject& r) { return marked(r) == "Show in File Manager"; });
    EXPECT_EQ(marked(report), "Show in File Manager") << dump(report).toStdString();
    // The menu lies in the window's overlay, outside the skin's own
    // pictures: the screen shows it, its one marked entry among the others.
    {
        const guitest::XClient::Geometry place = window.geometry();
        EXPECT_TRUE(matchesReference(
            window.save(window.screen({ place.x, place.y, place.width, place.height }), "track-menu.png"),
            "window-track-menu.png"));
    }
    window.key(QStringLiteral("Escape"));
    report = window.reportUntil(
        [](const QJsonObject& r) { return !r.value("trackMenu").toObject().value("opened").toBool(); });
    EXPECT_FALSE(report.value("trackMenu").toObject().value("opened").toBool());
    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

} // namespace windowpages
