// The decks in the whole program on an X server of its own, on a generated
// and analysed library, played with real pointer and key input: a double
// click loads a track onto deck 1 (title, tempo, key and time shown, the
// overview drawn), Play starts it and its position runs on, the pitch fader
// changes the shown tempo, a track dragged onto deck 2 loads there and Sync
// brings it to deck 1's tempo, a hot cue pad set and pressed again jumps
// back to it, a click on the overview seeks, the crossfader follows the
// pointer, and Space pauses deck 1.
// Still states are checked against their references (qmlshot diff), moving
// ones by their pixels and by the state tree.
#include "librarywindowtest.h"

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QRect>
#include <QSet>

namespace deckwindowtest
{

using guitest::BrowserLibrary;
using guitest::DrivenWindow;
using guitest::matchesReference;

// The browser's probe, whose report also holds each deck: what it shows,
// what the engine says and where its controls are.
QByteArray deckProbe()
{
    QByteArray qml = guitest::probeSkin();
    const QByteArray decks = R"(    function value(path) {
        var p = Vantor.getProperty(path)
        return p && p.translator && p.translator.value !== undefined ? p.translator.value : -1
    }
    function rect(item) {
        if (!item || !item.visible) return null
        var p = item.mapToItem(null, 0, 0)
        return [Math.round(p.x), Math.round(p.y), Math.round(item.width), Math.round(item.height)]
    }
    function decks() {
        var focused = skin.item ? skin.item.Window.activeFocusItem : null
        var out = { crossfader: value("/Engine/Mixer/Crossfader/Position"),
                    focus: focused ? focused.objectName + " " + focused : "" }
        var fader = find(skin.item, "crossfaderFader")
        out.crossfaderCap = place(find(fader, "crossfaderFaderCap"), 6, 10)
        out.crossfaderRect = rect(fader)
        for (var d = 1; d <= 2; ++d) {
            var deck = "/Engine/Deck" + d
            var time = find(skin.item, "timeInfo" + d)
            var pads = []
            for (var k = 1; k <= 8; ++k)
                pads.push(place(find(skin.item, "pad" + d + "_" + k), 20, 14))
            out["deck" + d] = {
                title: find(skin.item, "trackTitle" + d).text,
                bpm: find(skin.item, "bpm" + d).text,
                key: find(skin.item, "key" + d).text,
                offset: find(skin.item, "speed" + d).offsetText,
                remaining: time.remaining, elapsed: time.elapsed,
                playState: text(deck + "/PlayState"),
                position: value(deck + "/Track/PlayPosition"),
                syncMode: text(deck + "/SyncMode"),
                keyLock: text(deck + "/Track/KeyLock"),
                play: place(find(skin.item, "playButton" + d), 20, 12),
                sync: place(find(skin.item, "syncButton" + d), 20, 12),
                speedHandle: place(find(skin.item, "speedHandle" + d), 13, 6),
                overview: rect(find(skin.item, "waveformOverview" + d)),
                waveform: rect(find(skin.item, "waveform" + d)),
                drop: place(find(skin.item, "trackDeck" + d), 200, 60),
                pads: pads
            }
        }
        return out
    }
)";
    qml.replace("import QtQuick 2.5\n", "import QtQuick 2.5\nimport QtQuick.Window 2.2\n");
    qml.replace("    function report() {", decks + "    function report() {");
    qml.replace(
        "        var n = probe.reports++", "        out.decks = probe.decks()\n        var n = probe.reports++");
    return qml;
}

QJsonObject decksOf(const QJsonObject& report)
{
    return report.value(QStringLiteral("decks")).toObject();
}

QJsonObject deckOf(const QJsonObject& report, int deck)
{
    return decksOf(report).value(QStringLiteral("deck%1").arg(deck)).toObject();
}

QJsonArray rowsIn(const QJsonObject& report)
{
    return report.value(QStringLiteral("rows")).toArray();
}

QJsonObject rowOf(const QJsonObject& report, const QString& song)
{
    for (const QJsonValue& row : rowsIn(report))
        if (row.toObject().value(QStringLiteral("song")).toString() == song)
            return row.toObject();
    return {};
}

QPoint at(const QJsonObject& object, const char* name)
{
    return DrivenWindow::point(object.value(QLatin1String(name)));
}

QRect rectOf(const QJsonObject& object, const char* name)
{
    const QJsonArray r = object.value(QLatin1String(name)).toArray();
    return r.size() == 4 ? QRect(r.at(0).toInt(), r.at(1).toInt(), r.at(2).toInt(), r.at(3).toInt()) : QRect();
}

// How many different colours the picture has inside `area`.
int coloursIn(const QString& picture, const QRect& area)
{
    const QImage image(picture);
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            if (image.valid(x, y))
                colours.insert(image.pixel(x, y));
    return colours.size();
}

// The decks as shown, and deck 1's load as the state tree has it (to tell a
// load that did not end from a display that missed its end).
std::string dump(const QJsonObject& report)
{
    QJsonObject decks = decksOf(report);
    decks.insert(QStringLiteral("stateOfDeck1"), report.value(QStringLiteral("deck1")));
    return QJsonDocument(decks).toJson().toStdString();
}

using DeckWindowTest = guitest::LibraryWindowTest;

TEST_F(DeckWindowTest, ADjLoadsPlaysPitchesSyncsCuesAndFadesWithRealInput)
{
    DrivenWindow window(home, QSize(1280, 1024), QSize(1280, 711), {}, deckProbe());
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report = window.reportUntil([](const QJsonObject& r) { return rowsIn(r).size() == 6; });
    ASSERT_EQ(rowsIn(report).size(), 6) << window.output().constData();
    EXPECT_EQ(deckOf(report, 1).value("bpm").toString(), "-.--");
    {
        // Nothing loaded: the overview is its background alone.
        const QRect overview = rectOf(deckOf(report, 1), "overview");
        ASSERT_FALSE(overview.isEmpty()) << dump(report);
        EXPECT_LE(coloursIn(window.lastPicture(), overview.adjusted(4, 4, -4, -4)), 2);
    }

    // A double click loads "Glass House" onto deck 1: title, tempo, key, time, overview.
    const QJsonObject glass = rowOf(report, QStringLiteral("Glass House"));
    ASSERT_FALSE(glass.isEmpty());
    window.doubleClick(at(glass, "at"));
    report = window.reportUntil([](const QJsonObject& r) {
        const QJsonObject deck = deckOf(r, 1);
        return deck.value("title").toString() == "Glass House" && deck.value("bpm").toString() == "124.00"
            && !deck.value("key").toString().isEmpty() && deck.value("remaining").toString().startsWith("-0:19");
    });
    QJsonObject deck1 = deckOf(report, 1);
    EXPECT_EQ(deck1.value("title").toString(), "Glass House") << dump(report);
    EXPECT_EQ(deck1.value("bpm").toString(), "124.00") << dump(report);
    EXPECT_FALSE(deck1.value("key").toString().isEmpty()) << dump(report);
    EXPECT_EQ(deck1.value("elapsed").toString(), "0:00.0");
    EXPECT_TRUE(deck1.value("remaining").toString().startsWith("-0:19")) << dump(report);
    EXPECT_EQ(deck1.value("offset").toString(), "+0.0 %");
    EXPECT_GT(coloursIn(window.lastPicture(), rectOf(deck1, "overview").adjusted(4, 4, -4, -4)), 8) << dump(report);
    EXPECT_GT(coloursIn(window.lastPicture(), rectOf(deck1, "waveform").adjusted(20, 4, -4, -4)), 8);
    EXPECT_TRUE(matchesReference(window.lastPicture(), "decks-loaded.png"));

    // Play: the engine plays and the position runs on between two pictures.
    window.click(at(deck1, "play"));
    report
        = window.reportUntil([](const QJsonObject& r) { return deckOf(r, 1).value("playState").toString() == "Play"; });
    EXPECT_EQ(deckOf(report, 1).value("playState").toString(), "Play") << dump(report);
    const double before = deckOf(report, 1).value("position").toDouble();
    const QString firstPicture = window.lastPicture();
    report = window.reportUntil(
        [&](const QJsonObject& r) { return deckOf(r, 1).value("position").toDouble() > before + 0.02; });
    EXPECT_GT(deckOf(report, 1).value("position").toDouble(), before) << dump(report);
    {
        // The scrolling waveform moved under the play head.
        const QRect wave = rectOf(deckOf(report, 1), "waveform").adjusted(20, 4, -4, -4);
        const QImage a(firstPicture);
        const QImage b(window.lastPicture());
        EXPECT_NE(a.copy(wave), b.copy(wave));
    }

    // Hot cue 1 set where deck 1 plays, pressed again later: back to it.
    // The cue lies somewhat before `cue` (the report after the press), and
    // the report after the second press comes somewhat after the jump: the
    // two delays differ under load, so the deck plays on well past the cue
    // (3 s of the 20 s track) and the jump must go back by more than 1 s.
    const QPoint pad = DrivenWindow::point(deckOf(report, 1).value("pads").toArray().at(0));
    window.click(pad);
    report = window.report();
    const double cue = deckOf(report, 1).value("position").toDouble();
    report = window.reportUntil(
        [&](const QJsonObject& r) { return deckOf(r, 1).value("position").toDouble() > cue + 0.15; });
    const double later = deckOf(report, 1).value("position").toDouble();
    EXPECT_GT(later, cue + 0.15) << dump(report);
    window.click(pad);
    report = window.reportUntil(
        [&](const QJsonObject& r) { return deckOf(r, 1).value("position").toDouble() < later - 0.05; }, 10);
    EXPECT_LT(deckOf(report, 1).value("position").toDouble(), later - 0.05) << dump(report);

    // The pitch fader pushed up: faster, and the shown tempo follows.
    const QPoint handle = at(deckOf(report, 1), "speedHandle");
    window.drag(handle, handle - QPoint(0, 30));
    report = window.reportUntil(
        [](const QJsonObject& r) { return deckOf(r, 1).value("bpm").toString().toDouble() > 124.5; });
    deck1 = deckOf(report, 1);
    const double pitched = deck1.value("bpm").toString().toDouble();
    EXPECT_GT(pitched, 124.5) << dump(report);
    EXPECT_TRUE(deck1.value("offset").toString().startsWith("+")) << dump(report);
    EXPECT_NE(deck1.value("offset").toString(), "+0.0 %");

    // "House Nation" dragged onto deck 2 loads there at its own tempo.
    window.drag(at(rowOf(report, QStringLiteral("House Nation")), "at"), at(deckOf(report, 2), "drop"));
    report = window.reportUntil([](const QJsonObject& r) { return deckOf(r, 2).value("bpm").toString() == "128.00"; });
    EXPECT_EQ(deckOf(report, 2).value("title").toString(), "House Nation") << dump(report);
    EXPECT_EQ(deckOf(report, 2).value("bpm").toString(), "128.00") << dump(report);

    // A click near the overview's start seeks deck 1 there.
    const QRect overview1 = rectOf(deckOf(report, 1), "overview");
    window.click(QPoint(overview1.left() + overview1.width() / 20, overview1.center().y()));
    report = window.reportUntil([](const QJsonObject& r) { return deckOf(r, 1).value("position").toDouble() < 0.2; });
    EXPECT_LT(deckOf(report, 1).value("position").toDouble(), 0.2) << dump(report);

    // Sync on deck 1, then on deck 2: deck 2 takes deck 1's tempo.
    window.click(at(deckOf(report, 1), "sync"));
    report
        = window.reportUntil([](const QJsonObject& r) { return deckOf(r, 1).value("syncMode").toString() != "Off"; });
    window.click(at(deckOf(report, 2), "sync"));
    report = window.reportUntil([](const QJsonObject& r) {
        return deckOf(r, 2).value("syncMode").toString() != "Off"
            && deckOf(r, 2).value("bpm").toString() == deckOf(r, 1).value("bpm").toString();
    });
    EXPECT_NE(deckOf(report, 2).value("syncMode").toString(), "Off") << dump(report);
    EXPECT_EQ(deckOf(report, 2).value("bpm").toString(), deckOf(report, 1).value("bpm").toString()) << dump(report);

    // The crossfader dragged to the right: the engine's crossfader follows.
    const QRect fader = rectOf(decksOf(report), "crossfaderRect");
    ASSERT_FALSE(fader.isEmpty()) << dump(report);
    window.drag(at(decksOf(report), "crossfaderCap"), QPoint(fader.right() - 2, fader.center().y()));
    report = window.reportUntil([](const QJsonObject& r) { return decksOf(r).value("crossfader").toDouble() > 0.8; });
    EXPECT_GT(decksOf(report).value("crossfader").toDouble(), 0.8) << dump(report);

    // Space (the skin's Play / Pause of deck 1) pauses it, also while the
    // crossfader has the keyboard focus. First back to the track's start,
    // playing again if the short track has ended meanwhile.
    window.click(QPoint(overview1.left() + overview1.width() / 20, overview1.center().y()));
    report = window.reportUntil([](const QJsonObject& r) { return deckOf(r, 1).value("position").toDouble() < 0.2; });
    if (deckOf(report, 1).value("playState").toString() != "Play") {
        window.click(at(deckOf(report, 1), "play"));
        window.click(at(decksOf(report), "crossfaderCap"));
        report = window.reportUntil(
            [](const QJsonObject& r) { return deckOf(r, 1).value("playState").toString() == "Play"; });
    }
    ASSERT_EQ(deckOf(report, 1).value("playState").toString(), "Play") << dump(report);
    EXPECT_TRUE(decksOf(report).value("focus").toString().startsWith("crossfaderFader")) << dump(report);
    window.key(QStringLiteral("space"));
    report = window.reportUntil(
        [](const QJsonObject& r) { return deckOf(r, 1).value("playState").toString() == "Pause"; });
    EXPECT_EQ(deckOf(report, 1).value("playState").toString(), "Pause") << dump(report);

    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(guitest::hasQmlDiagnostics(window.output())) << window.output().constData();
}

// A track whose file has gone since it was added: the double click asks for
// it, the error box says why, and OK closes it with the deck still empty.
TEST_F(DeckWindowTest, ATrackWhoseFileHasGoneShowsWhyItDoesNotLoad)
{
    ASSERT_TRUE(QFile::remove(library->path(guitest::generatedTracks().at(0))));
    DrivenWindow window(home, QSize(1280, 1024), QSize(1280, 711), {}, deckProbe());
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report = window.reportUntil([](const QJsonObject& r) { return rowsIn(r).size() == 6; });
    const QJsonObject glass = rowOf(report, QStringLiteral("Glass House"));
    ASSERT_FALSE(glass.isEmpty()) << window.output().constData();
    window.doubleClick(at(glass, "at"));
    // The picture once the box is open and the window behind it fully blurred.
    report = window.reportUntil([](const QJsonObject& r) {
        return r.value("messageBox").isObject() && r.value("dialogBlur").toDouble() >= 10.0;
    });
    const QJsonObject box = report.value("messageBox").toObject();
    ASSERT_FALSE(box.isEmpty()) << QJsonDocument(report).toJson().constData();
    EXPECT_EQ(box.value("message").toString(), "Failed to load track");
    EXPECT_EQ(box.value("subMessage").toString(), "File unavailable.");
    EXPECT_TRUE(matchesReference(window.lastPicture(), "decks-load-error.png"));

    window.click(DrivenWindow::point(box.value("buttons").toObject().value("OK")));
    report = window.reportUntil(
        [](const QJsonObject& r) { return r.value("messageBox").isNull() && r.value("dialogBlur").toDouble() == 0.0; });
    EXPECT_TRUE(report.value("messageBox").isNull()) << QJsonDocument(report).toJson().constData();
    EXPECT_EQ(report.value("dialogBlur").toDouble(), 0.0) << "the window behind is sharp again";
    EXPECT_EQ(deckOf(report, 1).value("bpm").toString(), "-.--") << dump(report);

    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(guitest::hasQmlDiagnostics(window.output())) << window.output().constData();
}

// At full HD: the keys load the current row onto a deck (Ctrl+1, Ctrl+2),
// step deck 1 to the list's next track (Ctrl+Down) and switch its key lock
// (K); the waveforms are taller where the window leaves room.
TEST_F(DeckWindowTest, AtFullHdTheKeysLoadStepAndLockTheDecks)
{
    DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080), {}, deckProbe());
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report = window.reportUntil([](const QJsonObject& r) {
        return rowsIn(r).size() == 6 && r.value("window").toArray().at(0).toInt() == 1920;
    });
    ASSERT_EQ(rowsIn(report).size(), 6) << window.output().constData();
    EXPECT_GT(rectOf(deckOf(report, 1), "waveform").height(), 50) << dump(report);

    // The first row current, Ctrl+1 loads it onto deck 1; the second, Ctrl+2 onto deck 2.
    const QString first = rowsIn(report).at(0).toObject().value("song").toString();
    const QString second = rowsIn(report).at(1).toObject().value("song").toString();
    window.click(at(rowsIn(report).at(0).toObject(), "at"));
    window.key(QStringLiteral("ctrl+1"));
    report = window.reportUntil([&](const QJsonObject& r) { return deckOf(r, 1).value("title").toString() == first; });
    EXPECT_EQ(deckOf(report, 1).value("title").toString(), first) << dump(report);
    window.click(at(rowsIn(report).at(1).toObject(), "at"));
    window.key(QStringLiteral("ctrl+2"));
    report = window.reportUntil([&](const QJsonObject& r) {
        return deckOf(r, 2).value("title").toString() == second && deckOf(r, 2).value("bpm").toString() != "-.--"
            && deckOf(r, 2).value("remaining").toString().startsWith("-0:");
    });
    EXPECT_EQ(deckOf(report, 2).value("title").toString(), second) << dump(report);
    report = window.report();
    EXPECT_TRUE(matchesReference(window.lastPicture(), "decks-1920.png"));

    // K switches deck 1's key lock off and on again.
    const QString locked = deckOf(report, 1).value("keyLock").toString();
    window.key(QStringLiteral("k"));
    report
        = window.reportUntil([&](const QJsonObject& r) { return deckOf(r, 1).value("keyLock").toString() != locked; });
    EXPECT_NE(deckOf(report, 1).value("keyLock").toString(), locked) << dump(report);
    window.key(QStringLiteral("k"));
    report
        = window.reportUntil([&](const QJsonObject& r) { return deckOf(r, 1).value("keyLock").toString() == locked; });
    EXPECT_EQ(deckOf(report, 1).value("keyLock").toString(), locked) << dump(report);

    // Ctrl+Down: deck 1 takes the next track of the collection.
    window.key(QStringLiteral("ctrl+Down"));
    report = window.reportUntil([&](const QJsonObject& r) {
        const QJsonObject deck = deckOf(r, 1);
        return deck.value("title").toString() != first && deck.value("bpm").toString() != "-.--";
    });
    EXPECT_NE(deckOf(report, 1).value("title").toString(), first) << dump(report);
    EXPECT_NE(deckOf(report, 1).value("bpm").toString(), "-.--") << dump(report);

    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(guitest::hasQmlDiagnostics(window.output())) << window.output().constData();
}

} // namespace deckwindowtest
