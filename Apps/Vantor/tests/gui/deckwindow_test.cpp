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
#include "deckprobe.h"
#include "librarywindowtest.h"

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QRect>
#include <QSet>

#include <cmath>
#include <cstdlib>

namespace deckwindowtest
{

using guitest::BrowserLibrary;
using guitest::cueOf;
using guitest::deckOf;
using guitest::deckProbe;
using guitest::decksOf;
using guitest::DrivenWindow;
using guitest::loopsOf;
using guitest::matchesReference;
using guitest::rowOf;
using guitest::rowsOf;

// Deck 1's steps back the window saw: how many, and the last one's ends.
QJsonObject jumpsOf(const QJsonObject& report)
{
    return decksOf(report).value(QStringLiteral("jumps")).toObject();
}

// Whether deck 1 stands within the first fifth of its track, or the window
// saw it step back there since it had seen `steps` steps back (a report may
// come once it has played on past).
bool seekedNearTheStart(const QJsonObject& report, int steps)
{
    const QJsonObject jumps = jumpsOf(report);
    return jumps.value("count").toInt() > steps ? jumps.value("to").toDouble() < 0.2
                                                : deckOf(report, 1).value("position").toDouble() < 0.2;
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
    QJsonObject report = window.reportUntil([](const QJsonObject& r) { return rowsOf(r).size() == 6; });
    ASSERT_EQ(rowsOf(report).size(), 6) << window.output().constData();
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

    // Hot cue 1 set where deck 1 plays, pressed again 3 s of the track later:
    // deck 1 steps back to it (the beat's phase carried over).
    const QPoint pad = DrivenWindow::point(deckOf(report, 1).value("pads").toArray().at(0));
    window.click(pad);
    report = window.reportUntil(
        [](const QJsonObject& r) { return cueOf(r, 1, 1).value("exists").toString() == "Exists"; });
    ASSERT_EQ(cueOf(report, 1, 1).value("exists").toString(), "Exists") << dump(report);
    const double cue = cueOf(report, 1, 1).value("position").toDouble() / loopsOf(report, 1).value("length").toDouble();
    report = window.reportUntil(
        [&](const QJsonObject& r) { return deckOf(r, 1).value("position").toDouble() > cue + 0.15; });
    ASSERT_GT(deckOf(report, 1).value("position").toDouble(), cue + 0.15) << dump(report);
    const int jumps = jumpsOf(report).value("count").toInt();
    window.click(pad);
    report = window.reportUntil([&](const QJsonObject& r) { return jumpsOf(r).value("count").toInt() > jumps; });
    const QJsonObject jump = jumpsOf(report);
    ASSERT_EQ(jump.value("count").toInt(), jumps + 1) << dump(report);
    EXPECT_GT(jump.value("from").toDouble(), cue + 0.15) << dump(report);
    EXPECT_GE(jump.value("to").toDouble(), cue - 0.001) << dump(report);
    EXPECT_LT(jump.value("to").toDouble(), cue + 0.1) << dump(report);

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
    int steps = jumpsOf(report).value("count").toInt();
    window.click(QPoint(overview1.left() + overview1.width() / 20, overview1.center().y()));
    report = window.reportUntil([&](const QJsonObject& r) { return seekedNearTheStart(r, steps); });
    EXPECT_TRUE(seekedNearTheStart(report, steps)) << dump(report);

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
    steps = jumpsOf(report).value("count").toInt();
    window.click(QPoint(overview1.left() + overview1.width() / 20, overview1.center().y()));
    report = window.reportUntil([&](const QJsonObject& r) { return seekedNearTheStart(r, steps); });
    ASSERT_TRUE(seekedNearTheStart(report, steps)) << dump(report);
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
    QJsonObject report = window.reportUntil([](const QJsonObject& r) { return rowsOf(r).size() == 6; });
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
        return rowsOf(r).size() == 6 && r.value("window").toArray().at(0).toInt() == 1920;
    });
    ASSERT_EQ(rowsOf(report).size(), 6) << window.output().constData();
    EXPECT_GT(rectOf(deckOf(report, 1), "waveform").height(), 50) << dump(report);

    // The first row current, Ctrl+1 loads it onto deck 1; the second, Ctrl+2 onto deck 2.
    const QString first = rowsOf(report).at(0).toObject().value("song").toString();
    const QString second = rowsOf(report).at(1).toObject().value("song").toString();
    window.click(at(rowsOf(report).at(0).toObject(), "at"));
    window.key(QStringLiteral("ctrl+1"));
    report = window.reportUntil([&](const QJsonObject& r) { return deckOf(r, 1).value("title").toString() == first; });
    EXPECT_EQ(deckOf(report, 1).value("title").toString(), first) << dump(report);
    window.click(at(rowsOf(report).at(1).toObject(), "at"));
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

// A track of 40 bars at 128 BPM: long enough for a bar counter at bar 24
// and loops away from its ends.
const guitest::GeneratedTrack kLongRun { "long.flac", "Long Run", "Pulse", "Techno", 128, 220.0 };
constexpr int kLongRunBeats = 160;
// Samples a beat at 128 BPM and 44.1 kHz.
constexpr double kBeatSamples = 44100.0 * 60.0 / 128.0;

QPoint buttonOf(const QJsonObject& report, int deck, const char* name)
{
    return at(loopsOf(report, deck).value(QStringLiteral("buttons")).toObject(), name);
}

QJsonObject savedOf(const QJsonObject& report, int deck, int number)
{
    return loopsOf(report, deck).value(QStringLiteral("saved")).toArray().at(number - 1).toObject();
}

// The marks' colours are blended with what lies under them.
bool near(QRgb pixel, const QColor& colour, int tolerance = 24)
{
    return guitest::near(pixel, colour, tolerance);
}

// Where on the overview a sample position lies.
int overviewX(const QJsonObject& report, int deck, double samples)
{
    const QRect overview = rectOf(deckOf(report, deck), "overview");
    const double length = loopsOf(report, deck).value("length").toDouble();
    return overview.left() + static_cast<int>(std::lround(samples / length * overview.width()));
}

// Whether `samples` lies on a beat of the grid whose beat 0 lies at `origin`.
bool onBeat(double samples, double origin)
{
    const double beats = (samples - origin) / kBeatSamples;
    return std::abs(beats - std::round(beats)) < 1e-3;
}

// A DJ prepares a long track: the bar counter agrees with the beat grid (bar
// 1.1 at the first downbeat, bar 24 there); each deck has its own colour;
// the Decks preferences' "Quantize" and "Loop size" set how loops are made;
// an auto loop is halved, doubled and moved; the LOOPS pads, reached by the
// skin's key and by the mode switch, save the loop and play it again from
// elsewhere; a hot cue and the loops are marked on the overview and the
// scrolling waveform in their colours; a loop set with IN and OUT while the
// deck plays holds it.
TEST_F(DeckWindowTest, ADjSetsSavesAndRecallsLoopsWithTheirMarksAndTheBarCounterFollowsTheGrid)
{
    library->addTrack(kLongRun, kLongRunBeats);
    DrivenWindow window(home, QSize(1280, 1024), QSize(1280, 711), {}, deckProbe());
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report = window.reportUntil([](const QJsonObject& r) { return rowsOf(r).size() == 7; });
    ASSERT_EQ(rowsOf(report).size(), 7) << window.output().constData();

    // "Long Run" on deck 1, at its first downbeat: bar 1.1 (once the beat
    // keeper and the bar count have both been published for it).
    window.doubleClick(at(rowOf(report, QStringLiteral("Long Run")), "at"));
    report = window.reportUntil([](const QJsonObject& r) {
        const QJsonObject loops = loopsOf(r, 1);
        return deckOf(r, 1).value("bpm").toString() == "128.00" && loops.value("beat").toInt() == 0
            && loops.value("bars").toInt() == 1 && deckOf(r, 1).value("remaining").toString().startsWith("-1:1");
    });
    QJsonObject loops1 = loopsOf(report, 1);
    EXPECT_EQ(loops1.value("keeper").toString(), "1.1") << dump(report);
    EXPECT_EQ(loops1.value("bars").toInt(), 1);
    EXPECT_EQ(loops1.value("beat").toInt(), 0);

    // "House Nation" on deck 2: each deck in its own colour, the track list's marks too.
    window.drag(at(rowOf(report, QStringLiteral("House Nation")), "at"), at(deckOf(report, 2), "drop"));
    report = window.reportUntil([](const QJsonObject& r) {
        return deckOf(r, 2).value("bpm").toString() == "128.00" && loopsOf(r, 2).value("keeper").toString() == "1.1";
    });
    {
        const QImage picture(window.lastPicture());
        const QColor deck1("#01ea71");
        const QColor deck2("#27a4ff");
        EXPECT_TRUE(near(picture.pixel(at(rowOf(report, QStringLiteral("Long Run")), "mark")), deck1));
        EXPECT_TRUE(near(picture.pixel(at(rowOf(report, QStringLiteral("House Nation")), "mark")), deck2));
        // The frame of deck 2's first pad.
        const QPoint frame = DrivenWindow::point(deckOf(report, 2).value("pads").toArray().at(0)) - QPoint(20, 0);
        EXPECT_TRUE(near(picture.pixel(frame), deck2)) << QColor(picture.pixel(frame)).name().toStdString();
    }
    EXPECT_TRUE(matchesReference(window.lastPicture(), "decks-colours.png"));

    // The Decks preferences: "Quantize" on, "Loop size" 8.
    window.key(QStringLiteral("ctrl+comma"));
    report = window.reportUntil(
        [](const QJsonObject& r) { return r.value("preferences").toObject().value("shown").toBool(); });
    window.click(DrivenWindow::point(report.value("preferences").toObject().value("sections").toArray().at(3)));
    report = window.reportUntil(
        [](const QJsonObject& r) { return at(decksOf(r).value("deckPreferences").toObject(), "loopSize8").x() > 0; });
    QJsonObject preferences = decksOf(report).value("deckPreferences").toObject();
    ASSERT_EQ(preferences.value("quantizeOn").toString(), "Off") << QJsonDocument(preferences).toJson().constData();
    window.click(at(preferences, "quantize"));
    window.click(at(preferences, "loopSize8"));
    report = window.reportUntil([](const QJsonObject& r) {
        const QJsonObject p = decksOf(r).value("deckPreferences").toObject();
        return p.value("quantizeOn").toString() == "On" && p.value("loopSize").toString() == "8";
    });
    preferences = decksOf(report).value("deckPreferences").toObject();
    EXPECT_EQ(preferences.value("quantizeOn").toString(), "On");
    EXPECT_EQ(preferences.value("loopSize").toString(), "8");
    window.key(QStringLiteral("Escape"));
    report = window.reportUntil([](const QJsonObject& r) {
        return !r.value("preferences").toObject().value("shown").toBool()
            && loopsOf(r, 1).value("autoLoopText").toString() == "8";
    });
    EXPECT_EQ(loopsOf(report, 1).value("autoLoopSize").toString(), "8") << dump(report);

    // A click on the overview in the middle of beat 94 (bar 24, its second beat).
    const QRect overview = rectOf(deckOf(report, 1), "overview");
    const double target = (23 * 4 + 1.5) / kLongRunBeats;
    window.click(
        QPoint(overview.left() + static_cast<int>(std::lround(target * overview.width())), overview.center().y()));
    report = window.reportUntil([](const QJsonObject& r) {
        return loopsOf(r, 1).value("bars").toInt() == 24 && loopsOf(r, 1).value("beat").toInt() == 1;
    });
    loops1 = loopsOf(report, 1);
    EXPECT_EQ(loops1.value("keeper").toString(), "24.2") << dump(report);
    EXPECT_EQ(loops1.value("bars").toInt(), 24);
    EXPECT_EQ(loops1.value("beat").toInt(), 1);

    // The auto loop: 8 beats from the nearest beat.
    window.click(buttonOf(report, 1, "autoLoopButton"));
    report = window.reportUntil([](const QJsonObject& r) { return loopsOf(r, 1).value("active").toString() == "On"; });
    loops1 = loopsOf(report, 1);
    ASSERT_EQ(loops1.value("active").toString(), "On") << dump(report);
    const double loopIn = loops1.value("loopIn").toDouble();
    EXPECT_NEAR(loops1.value("size").toDouble(), 8.0, 1e-6);
    EXPECT_NEAR(loops1.value("loopOut").toDouble() - loopIn, 8 * kBeatSamples, 2.0);
    EXPECT_NEAR(loopIn / kBeatSamples, 93.5, 0.6) << "the beat nearest the play position";

    // Halved, doubled, moved back by its length and on again.
    window.click(buttonOf(report, 1, "loopHalveButton"));
    report = window.reportUntil([](const QJsonObject& r) { return loopsOf(r, 1).value("size").toDouble() == 4.0; });
    EXPECT_EQ(loopsOf(report, 1).value("size").toDouble(), 4.0) << dump(report);
    EXPECT_EQ(loopsOf(report, 1).value("autoLoopText").toString(), "4");
    window.click(buttonOf(report, 1, "loopDoubleButton"));
    report = window.reportUntil([](const QJsonObject& r) { return loopsOf(r, 1).value("size").toDouble() == 8.0; });
    EXPECT_EQ(loopsOf(report, 1).value("size").toDouble(), 8.0) << dump(report);
    window.click(buttonOf(report, 1, "loopBackButton"));
    report = window.reportUntil(
        [&](const QJsonObject& r) { return loopsOf(r, 1).value("loopIn").toDouble() < loopIn - kBeatSamples; });
    EXPECT_NEAR(loopsOf(report, 1).value("loopIn").toDouble(), loopIn - 8 * kBeatSamples, 2.0) << dump(report);
    window.click(buttonOf(report, 1, "loopOnButton"));
    report = window.reportUntil(
        [&](const QJsonObject& r) { return std::abs(loopsOf(r, 1).value("loopIn").toDouble() - loopIn) < 2.0; });
    EXPECT_NEAR(loopsOf(report, 1).value("loopIn").toDouble(), loopIn, 2.0) << dump(report);

    // Ctrl+L shows the saved loops on the pads; pad 1 saves the playing loop.
    window.key(QStringLiteral("ctrl+l"));
    report = window.reportUntil([](const QJsonObject& r) { return loopsOf(r, 1).value("view").toString() == "LOOPS"; });
    ASSERT_EQ(loopsOf(report, 1).value("view").toString(), "LOOPS") << dump(report);
    window.key(QStringLiteral("1"));
    // Filled at once; its positions follow from the track's loop data.
    const auto savedAtLoop = [&](const QJsonObject& r) {
        const QJsonObject s = savedOf(r, 1, 1);
        return s.value("filled").toString() == "On" && std::abs(s.value("loopIn").toDouble() - loopIn) < 2.0;
    };
    report = window.reportUntil(savedAtLoop);
    QJsonObject saved = savedOf(report, 1, 1);
    ASSERT_EQ(saved.value("filled").toString(), "On") << dump(report);
    EXPECT_NEAR(saved.value("loopIn").toDouble(), loopIn, 2.0);
    EXPECT_NEAR(saved.value("loopOut").toDouble(), loopIn + 8 * kBeatSamples, 2.0);
    EXPECT_EQ(loopsOf(report, 1).value("selected").toInt(), 0);

    // OUT leaves the loop; from the track's start pad 1 plays the saved loop again.
    window.click(buttonOf(report, 1, "loopOutButton"));
    report = window.reportUntil([](const QJsonObject& r) { return loopsOf(r, 1).value("active").toString() == "Off"; });
    EXPECT_EQ(loopsOf(report, 1).value("active").toString(), "Off") << dump(report);
    window.click(QPoint(overview.left() + overview.width() / 40, overview.center().y()));
    report = window.reportUntil([](const QJsonObject& r) { return deckOf(r, 1).value("position").toDouble() < 0.1; });
    window.key(QStringLiteral("1"));
    report = window.reportUntil([](const QJsonObject& r) {
        return loopsOf(r, 1).value("active").toString() == "On" && deckOf(r, 1).value("position").toDouble() > 0.5;
    });
    loops1 = loopsOf(report, 1);
    EXPECT_EQ(loops1.value("active").toString(), "On") << dump(report);
    EXPECT_NEAR(loops1.value("loopIn").toDouble(), loopIn, 2.0);
    EXPECT_NEAR(loops1.value("loopOut").toDouble(), loopIn + 8 * kBeatSamples, 2.0);
    const double length = loops1.value("length").toDouble();
    EXPECT_GE(deckOf(report, 1).value("position").toDouble() * length, loopIn - 2.0) << "the deck jumped into it";

    // The mode switch back to the hot cues; pad 2 sets a cue where the deck stands.
    window.click(buttonOf(report, 1, "padModeCUES"));
    report = window.reportUntil([](const QJsonObject& r) { return loopsOf(r, 1).value("view").toString() == "CUES"; });
    EXPECT_EQ(loopsOf(report, 1).value("view").toString(), "CUES") << dump(report);
    window.click(DrivenWindow::point(deckOf(report, 1).value("pads").toArray().at(1)));
    report = window.reportUntil(
        [](const QJsonObject& r) { return cueOf(r, 1, 2).value("exists").toString() == "Exists"; });
    const QJsonObject cue = cueOf(report, 1, 2);
    ASSERT_EQ(cue.value("exists").toString(), "Exists") << dump(report);
    EXPECT_TRUE(onBeat(cue.value("position").toDouble(), loopIn)) << "quantised to the beat";
    // And back to the saved loops by the switch: all marked in their colours, the picture against its reference.
    window.click(buttonOf(report, 1, "padModeLOOPS"));
    report = window.reportUntil([](const QJsonObject& r) { return loopsOf(r, 1).value("view").toString() == "LOOPS"; });
    {
        const QImage picture(window.lastPicture());
        const QRect box = rectOf(deckOf(report, 1), "overview");
        const QColor cueColour(cueOf(report, 1, 2).value("color").toString());
        const QColor loopColour(savedOf(report, 1, 1).value("color").toString());
        const int cueX = overviewX(report, 1, cueOf(report, 1, 2).value("position").toDouble());
        EXPECT_TRUE(near(picture.pixel(cueX + 2, box.bottom() - 1), cueColour))
            << "the hot cue's tab: " << QColor(picture.pixel(cueX + 2, box.bottom() - 1)).name().toStdString();
        const int loopX = overviewX(report, 1, loopIn + 6 * kBeatSamples);
        EXPECT_TRUE(near(picture.pixel(loopX, box.bottom() - 1), loopColour))
            << "the saved loop's bar: " << QColor(picture.pixel(loopX, box.bottom() - 1)).name().toStdString();
        EXPECT_FALSE(near(picture.pixel(loopX, box.top() + 2), picture.pixel(loopX - 60, box.top() + 2), 4))
            << "the playing loop's band";
    }
    EXPECT_TRUE(matchesReference(window.lastPicture(), "decks-loop.png"));

    // Playing, the deck stays in the loop: it comes round to its start again.
    window.click(at(deckOf(report, 1), "play"));
    report = window.reportUntil([&](const QJsonObject& r) {
        return deckOf(r, 1).value("position").toDouble() * length > loopIn + 4 * kBeatSamples;
    });
    report = window.reportUntil([&](const QJsonObject& r) {
        return deckOf(r, 1).value("position").toDouble() * length < loopIn + 2 * kBeatSamples;
    });
    const double round = deckOf(report, 1).value("position").toDouble() * length;
    EXPECT_GE(round, loopIn - kBeatSamples) << dump(report);
    EXPECT_LT(round, loopIn + 2 * kBeatSamples) << dump(report);

    // OUT leaves it; IN and, more than a beat later, OUT make a loop of whole beats that plays.
    window.click(buttonOf(report, 1, "loopOutButton"));
    report = window.reportUntil([](const QJsonObject& r) { return loopsOf(r, 1).value("active").toString() == "Off"; });
    window.click(buttonOf(report, 1, "loopInButton"));
    report = window.reportUntil([](const QJsonObject& r) { return loopsOf(r, 1).value("status").toInt() == 1; });
    const double newIn = loopsOf(report, 1).value("loopIn").toDouble();
    EXPECT_TRUE(onBeat(newIn, loopIn)) << dump(report);
    report = window.reportUntil([&](const QJsonObject& r) {
        return deckOf(r, 1).value("position").toDouble() * length > newIn + 1.6 * kBeatSamples;
    });
    window.click(buttonOf(report, 1, "loopOutButton"));
    report = window.reportUntil([](const QJsonObject& r) {
        return loopsOf(r, 1).value("active").toString() == "On" && loopsOf(r, 1).value("status").toInt() == 3;
    });
    loops1 = loopsOf(report, 1);
    EXPECT_EQ(loops1.value("active").toString(), "On") << dump(report);
    EXPECT_NEAR(loops1.value("loopIn").toDouble(), newIn, 2.0);
    const double size = loops1.value("size").toDouble();
    EXPECT_GE(size, 1.0) << dump(report);
    EXPECT_NEAR(size, std::round(size), 1e-6) << "quantised: whole beats";
    EXPECT_NEAR(loops1.value("loopOut").toDouble() - newIn, size * kBeatSamples, 2.0);
    {
        const QImage picture(window.lastPicture());
        const QRect box = rectOf(deckOf(report, 1), "overview");
        const int middle = (overviewX(report, 1, newIn) + overviewX(report, 1, newIn + size * kBeatSamples)) / 2;
        EXPECT_FALSE(near(picture.pixel(middle, box.top() + 2), picture.pixel(middle - 80, box.top() + 2), 4))
            << "the new loop's band on the overview";
    }

    // The saved loop is kept with the track: another track on deck 1, then "Long Run" again.
    window.click(at(deckOf(report, 1), "play"));
    window.doubleClick(at(rowOf(report, QStringLiteral("Glass House")), "at"));
    report = window.reportUntil([](const QJsonObject& r) {
        return deckOf(r, 1).value("title").toString() == "Glass House"
            && deckOf(r, 1).value("bpm").toString() == "124.00";
    });
    EXPECT_EQ(savedOf(report, 1, 1).value("filled").toString(), "Off") << dump(report);
    window.doubleClick(at(rowOf(report, QStringLiteral("Long Run")), "at"));
    report = window.reportUntil(
        [&](const QJsonObject& r) { return deckOf(r, 1).value("title").toString() == "Long Run" && savedAtLoop(r); });
    saved = savedOf(report, 1, 1);
    EXPECT_EQ(saved.value("filled").toString(), "On") << dump(report);
    EXPECT_NEAR(saved.value("loopIn").toDouble(), loopIn, 2.0);
    EXPECT_NEAR(saved.value("loopOut").toDouble(), loopIn + 8 * kBeatSamples, 2.0);

    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(guitest::hasQmlDiagnostics(window.output())) << window.output().constData();
}

// A manual loop on a pitched deck, as a DJ makes it while the deck plays:
// IN, some four beats later OUT (a loop of 5 or 6 beats, none of the auto
// loop sizes), well into the loop ÷2, which takes it to the size below. At
// several pitches with key lock on and off the halved loop holds the deck:
// it comes round to the loop's start and never plays on past its end. The
// size readout shows the loop's own length in beats while that is none of
// the sizes, and the size once it is one.
TEST_F(DeckWindowTest, AHalvedManualLoopHoldsAPitchedDeckWithKeyLockOnAndOff)
{
    library->addTrack(kLongRun, kLongRunBeats);
    DrivenWindow window(home, QSize(1280, 1024), QSize(1280, 711), {}, deckProbe());
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report = window.reportUntil([](const QJsonObject& r) { return rowsOf(r).size() == 7; });
    ASSERT_EQ(rowsOf(report).size(), 7) << window.output().constData();
    window.doubleClick(at(rowOf(report, QStringLiteral("Long Run")), "at"));
    report = window.reportUntil([](const QJsonObject& r) {
        return deckOf(r, 1).value("bpm").toString() == "128.00" && loopsOf(r, 1).value("length").toDouble() > 0;
    });
    ASSERT_EQ(deckOf(report, 1).value("bpm").toString(), "128.00") << dump(report);
    const double length = loopsOf(report, 1).value("length").toDouble();
    const auto position = [&](const QJsonObject& r) { return deckOf(r, 1).value("position").toDouble() * length; };
    const QRect overview = rectOf(deckOf(report, 1), "overview");

    struct Case {
        int fader; // pixels the pitch fader's handle is dragged (up is faster)
        bool keyLock;
    };
    // About +4 %, key lock on and off; about +7 % and about -4 %.
    const Case cases[] = { { -31, true }, { 0, false }, { -25, true }, { 90, false } };
    for (const Case& c : cases) {
        // From the track's start, at this pitch and key lock.
        window.click(QPoint(overview.left() + overview.width() / 40, overview.center().y()));
        report = window.reportUntil([&](const QJsonObject& r) { return position(r) < 0.1 * length; });
        if (c.fader != 0) {
            const QPoint handle = at(deckOf(report, 1), "speedHandle");
            const QString before = deckOf(report, 1).value("offset").toString();
            window.drag(handle, handle + QPoint(0, c.fader));
            report = window.reportUntil(
                [&](const QJsonObject& r) { return deckOf(r, 1).value("offset").toString() != before; });
        }
        if ((deckOf(report, 1).value("keyLock").toString() == "On") != c.keyLock) {
            window.click(at(deckOf(report, 1), "keyLockButton"));
            report = window.reportUntil(
                [&](const QJsonObject& r) { return (deckOf(r, 1).value("keyLock").toString() == "On") == c.keyLock; });
        }
        const QString offset = deckOf(report, 1).value("offset").toString();
        SCOPED_TRACE(QStringLiteral("pitch %1, key lock %2").arg(offset, c.keyLock ? "on" : "off").toStdString());
        EXPECT_EQ(deckOf(report, 1).value("keyLock").toString() == "On", c.keyLock) << dump(report);
        if (deckOf(report, 1).value("playState").toString() != "Play") {
            window.click(at(deckOf(report, 1), "play"));
            report = window.reportUntil(
                [](const QJsonObject& r) { return deckOf(r, 1).value("playState").toString() == "Play"; });
        }

        // IN, and OUT a little over four beats later: a loop of none of the sizes.
        window.click(buttonOf(report, 1, "loopInButton"));
        report = window.reportUntil([](const QJsonObject& r) { return loopsOf(r, 1).value("status").toInt() == 1; });
        const double loopIn = loopsOf(report, 1).value("loopIn").toDouble();
        report = window.reportUntil([&](const QJsonObject& r) { return position(r) > loopIn + 4.3 * kBeatSamples; });
        window.click(buttonOf(report, 1, "loopOutButton"));
        report = window.reportUntil([](const QJsonObject& r) {
            return loopsOf(r, 1).value("status").toInt() == 3 && loopsOf(r, 1).value("active").toString() == "On";
        });
        const double size = loopsOf(report, 1).value("size").toDouble();
        ASSERT_GT(size, 4.3) << dump(report);
        EXPECT_EQ(loopsOf(report, 1).value("autoLoopText").toString(), QString::number(std::round(size * 10) / 10))
            << "the loop's own length" << dump(report);

        // Well into its second half, ÷2.
        report = window.reportUntil([&](const QJsonObject& r) {
            const double p = position(r);
            return p > loopIn + 0.6 * size * kBeatSamples && p < loopIn + 0.9 * size * kBeatSamples;
        });
        window.click(buttonOf(report, 1, "loopHalveButton"));
        report
            = window.reportUntil([&](const QJsonObject& r) { return loopsOf(r, 1).value("size").toDouble() < size; });
        const double halved = loopsOf(report, 1).value("size").toDouble();
        ASSERT_LT(halved, size) << dump(report);
        const double loopOut = loopsOf(report, 1).value("loopOut").toDouble();
        EXPECT_NEAR(loopsOf(report, 1).value("loopIn").toDouble(), loopIn, 2.0) << dump(report);
        EXPECT_EQ(loopsOf(report, 1).value("active").toString(), "On");
        EXPECT_EQ(loopsOf(report, 1).value("autoLoopText").toString(), QString::number(halved)) << dump(report);

        // The deck stays inside: every report until it has come round twice.
        double last = position(report);
        int rounds = 0;
        double furthest = last;
        report = window.reportUntil([&](const QJsonObject& r) {
            const double p = position(r);
            furthest = std::max(furthest, p);
            rounds += p < last ? 1 : 0;
            last = p;
            return rounds >= 2 || p > loopOut + kBeatSamples;
        });
        EXPECT_EQ(rounds, 2) << dump(report);
        EXPECT_LE(furthest, loopOut + 0.1 * kBeatSamples) << "played on past the loop's end" << dump(report);
        EXPECT_GE(last, loopIn - 0.1 * kBeatSamples) << dump(report);

        // OUT leaves it for the next case.
        window.click(buttonOf(report, 1, "loopOutButton"));
        report = window.reportUntil(
            [](const QJsonObject& r) { return loopsOf(r, 1).value("active").toString() == "Off"; });
    }
    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(guitest::hasQmlDiagnostics(window.output())) << window.output().constData();
}

// SYNC on a deck beside one that plays without sync: the synced deck
// follows the master tempo, which its header shows, as no deck leads; once
// it plays it leads ("MASTER"), and the other deck synced then follows it.
TEST_F(DeckWindowTest, ADeckSyncedBesideAnUnsyncedPlayingDeckShowsTheMasterTempoThenLeads)
{
    DrivenWindow window(home, QSize(1280, 1024), QSize(1280, 711), {}, deckProbe());
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report = window.reportUntil([](const QJsonObject& r) { return rowsOf(r).size() == 6; });
    ASSERT_EQ(rowsOf(report).size(), 6) << window.output().constData();
    window.doubleClick(at(rowOf(report, QStringLiteral("Glass House")), "at"));
    report = window.reportUntil([](const QJsonObject& r) { return deckOf(r, 1).value("bpm").toString() == "124.00"; });
    window.drag(at(rowOf(report, QStringLiteral("House Nation")), "at"), at(deckOf(report, 2), "drop"));
    report = window.reportUntil([](const QJsonObject& r) { return deckOf(r, 2).value("bpm").toString() == "128.00"; });
    ASSERT_EQ(deckOf(report, 2).value("bpm").toString(), "128.00") << dump(report);
    window.click(at(deckOf(report, 1), "play"));
    report
        = window.reportUntil([](const QJsonObject& r) { return deckOf(r, 1).value("playState").toString() == "Play"; });

    // SYNC on deck 2: it follows the master tempo, its own 128, and says so; no deck leads.
    window.click(at(deckOf(report, 2), "sync"));
    report = window.reportUntil(
        [](const QJsonObject& r) { return !deckOf(r, 2).value("masterTempo").toString().isEmpty(); });
    EXPECT_NE(deckOf(report, 2).value("syncMode").toString(), "Off") << dump(report);
    EXPECT_EQ(deckOf(report, 2).value("masterTempo").toString(), "MASTER TEMPO 128.00") << dump(report);
    EXPECT_EQ(deckOf(report, 2).value("bpm").toString(), "128.00");
    EXPECT_EQ(deckOf(report, 1).value("isMaster").toString(), "Off");
    EXPECT_EQ(deckOf(report, 2).value("isMaster").toString(), "Off");
    EXPECT_EQ(deckOf(report, 1).value("masterTempo").toString(), "") << "deck 1 is not synced";

    // PLAY on deck 2: it leads.
    window.click(at(deckOf(report, 2), "play"));
    report = window.reportUntil([](const QJsonObject& r) { return deckOf(r, 2).value("isMaster").toString() == "On"; });
    EXPECT_EQ(deckOf(report, 2).value("isMaster").toString(), "On") << dump(report);
    EXPECT_EQ(deckOf(report, 2).value("masterTempo").toString(), "");
    EXPECT_EQ(deckOf(report, 1).value("bpm").toString(), "124.00") << "deck 1 plays on without sync";

    // SYNC on deck 1: it follows deck 2.
    window.click(at(deckOf(report, 1), "sync"));
    report = window.reportUntil([](const QJsonObject& r) { return deckOf(r, 1).value("bpm").toString() == "128.00"; });
    EXPECT_EQ(deckOf(report, 1).value("bpm").toString(), "128.00") << dump(report);
    EXPECT_EQ(deckOf(report, 2).value("isMaster").toString(), "On");
    EXPECT_EQ(deckOf(report, 1).value("isMaster").toString(), "Off");

    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(guitest::hasQmlDiagnostics(window.output())) << window.output().constData();
}

// The four marks of deck 1's beat keeper as the picture shows them: whether
// each differs from its colour in `unlit` (the marks before any load).
QList<bool> litMarks(const QString& picture, const QJsonObject& report, const QList<QColor>& unlit)
{
    const QImage image(picture);
    const QJsonArray marks = report.value(QStringLiteral("beatMarks")).toArray();
    QList<bool> lit;
    for (int i = 0; i < marks.size() && i < unlit.size(); ++i)
        lit << !guitest::near(image.pixelColor(DrivenWindow::point(marks.at(i))), unlit.at(i), 12);
    return lit;
}

// A deck that played and is then unloaded (Shift+Ctrl+1) lights none of its
// beat keeper's marks, as before its load: no beat of a track it no longer
// holds.
TEST_F(DeckWindowTest, AnUnloadedDeckLightsNoMarkOfItsBeatKeeper)
{
    const QByteArray marks = R"(
        out.beatMarks = []
        for (var m = 0; m < 4; ++m)
            out.beatMarks.push(place(find(skin.item, "beatMark1_" + m), 5, 4))
)";
    DrivenWindow window(
        home, QSize(1280, 1024), QSize(1280, 711), {}, guitest::deckProbeOf(guitest::probeSkinWith(marks)));
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report = window.reportUntil([](const QJsonObject& r) { return rowsOf(r).size() == 6; });
    ASSERT_EQ(rowsOf(report).size(), 6) << window.output().constData();
    const QJsonArray places = report.value(QStringLiteral("beatMarks")).toArray();
    ASSERT_EQ(places.size(), 4) << dump(report);
    QList<QColor> unlit;
    {
        const QImage start(window.lastPicture());
        for (const QJsonValue& place : places)
            unlit << start.pixelColor(DrivenWindow::point(place));
    }
    const QList<bool> none { false, false, false, false };
    ASSERT_EQ(litMarks(window.lastPicture(), report, unlit), none);

    // Loaded and playing: the keeper lights the beat.
    window.doubleClick(at(rowOf(report, QStringLiteral("Glass House")), "at"));
    report = window.reportUntil([](const QJsonObject& r) {
        return deckOf(r, 1).value("title").toString() == "Glass House"
            && deckOf(r, 1).value("bpm").toString() == "124.00";
    });
    ASSERT_EQ(deckOf(report, 1).value("title").toString(), "Glass House") << dump(report);
    window.click(at(deckOf(report, 1), "play"));
    report = window.reportUntil([&](const QJsonObject& r) {
        return deckOf(r, 1).value("playState").toString() == "Play"
            && litMarks(window.lastPicture(), r, unlit).count(true) == 1;
    });
    ASSERT_EQ(litMarks(window.lastPicture(), report, unlit).count(true), 1) << dump(report);

    // Unloaded while it plays: no mark stays lit.
    window.key(QStringLiteral("shift+ctrl+1"));
    report = window.reportUntil([&](const QJsonObject& r) {
        return deckOf(r, 1).value("title").toString() == "No track loaded"
            && r.value("deck1").toObject().value("loaded").toString() == "No Song"
            && litMarks(window.lastPicture(), r, unlit) == none;
    });
    EXPECT_EQ(deckOf(report, 1).value("title").toString(), "No track loaded") << dump(report);
    EXPECT_EQ(litMarks(window.lastPicture(), report, unlit), none) << dump(report);
    EXPECT_EQ(loopsOf(report, 1).value("keeper").toString(), "-.-") << dump(report);
    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(guitest::hasQmlDiagnostics(window.output())) << window.output().constData();
}

} // namespace deckwindowtest
