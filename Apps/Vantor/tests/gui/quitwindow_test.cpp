// Quitting the whole program on an X server of its own, with real input: the
// quit key (Ctrl+Q) asks "Do you want to quit?", NO keeps the window and YES
// ends the program; the window manager's close while a deck plays lists
// what is still running, NO keeps the window, and NO with "Quit Solvane when
// complete" chosen ends the program once playback stops, a bar at the top saying
// so meanwhile ("Keep open when complete" takes it back, "Quit now" asks
// again); a busy box left open until the track ends asks the plain
// question, as a quit asked after the end does, and YES in the busy box
// quits at once. The boxes are checked
// against their references (the box alone where the decks move behind it).
#include "librarywindowtest.h"

#include <QImage>
#include <QJsonArray>
#include <QRect>

#include <functional>

namespace
{

using guitest::DrivenWindow;
using guitest::hasQmlDiagnostics;
using guitest::matchesReference;
using guitest::rowsOf;

QJsonObject boxOf(const QJsonObject& report)
{
    return report.value(QStringLiteral("messageBox")).toObject();
}

QPoint buttonOf(const QJsonObject& report, const QString& button)
{
    return DrivenWindow::point(boxOf(report).value(QStringLiteral("buttons")).toObject().value(button));
}

// A box is open and the window behind it blurred.
bool boxShown(const QJsonObject& report)
{
    return report.value(QStringLiteral("messageBox")).isObject()
        && boxOf(report).value(QStringLiteral("blur")).toDouble() >= 10;
}

// A report once `done` holds and the box's pane and buttons stand where
// the report before had them. A box whose texts change while it stays open
// places its new buttons only when the window draws its next frame, and a
// report asked before that names their old places.
QJsonObject settledBox(DrivenWindow& window, const std::function<bool(const QJsonObject&)>& done)
{
    QJsonValue before;
    return window.reportUntil(
        [&](const QJsonObject& r) {
            const QJsonValue places
                = QJsonArray { boxOf(r).value(QStringLiteral("paneRect")), boxOf(r).value(QStringLiteral("buttons")) };
            const bool settled = done(r) && places == before;
            before = places;
            return settled;
        },
        400);
}

// All `rows` tracks listed and no job running.
bool idleWith(const QJsonObject& report, int rows)
{
    return rowsOf(report).size() == rows
        && report.value(QStringLiteral("status")).toObject().value(QStringLiteral("jobs")).toArray().isEmpty();
}

bool idle(const QJsonObject& report)
{
    return idleWith(report, 6);
}

// 160 beats at 128 BPM: a minute and a quarter, so that the deck still
// plays through every step of a loaded machine's slow run (the library's
// own tracks end after some 20 s, and an end would complete the quit).
const guitest::GeneratedTrack kLongRun { "long.flac", "Long Run", "Pulse", "Techno", 128, 220.0 };

std::string dump(const QJsonObject& report)
{
    return QJsonDocument(report).toJson().toStdString();
}

// The box's pane of the last picture, saved beside it.
QString paneOf(const DrivenWindow& window, const QJsonObject& report)
{
    const QJsonArray r = boxOf(report).value(QStringLiteral("paneRect")).toArray();
    const QRect pane(r.at(0).toInt(), r.at(1).toInt(), r.at(2).toInt(), r.at(3).toInt());
    const QString cropped = window.lastPicture() + QStringLiteral(".pane.png");
    EXPECT_FALSE(pane.isEmpty());
    EXPECT_TRUE(QImage(window.lastPicture()).copy(pane).save(cropped));
    return cropped;
}

// The probe with the bar a waiting quit shows (its text and buttons) and
// the busy box's choice (each answer's place, the chosen one).
QByteArray pendingProbe()
{
    return guitest::probeSkinWith(R"(        var choices = []
        for (var c = 0; c < 3; ++c) {
            var row = find(skin.item, "quitChoice" + c)
            if (row && row.visible)
                choices.push({ at: place(row, 20, 11), chosen: row.chosen })
        }
        out.quitChoices = choices
        var pending = find(skin.item, "quitPending")
        out.quitPending = pending && pending.visible
            ? { text: find(pending, "quitPendingText").text, now: place(find(pending, "quitPendingNow"), 20, 12),
                keepOpen: place(find(pending, "quitPendingKeepOpen"), 20, 12),
                corner: place(pending, 0, 0), size: [Math.round(pending.width), Math.round(pending.height)] }
            : null
)");
}

QJsonObject pendingOf(const QJsonObject& report)
{
    return report.value(QStringLiteral("quitPending")).toObject();
}

// The busy box's chosen answer (-1 when none shows).
int choiceOf(const QJsonObject& report)
{
    const QJsonArray choices = report.value(QStringLiteral("quitChoices")).toArray();
    for (int i = 0; i < choices.size(); ++i)
        if (choices.at(i).toObject().value(QStringLiteral("chosen")).toBool())
            return i;
    return -1;
}

// The listed row titled `song` (empty when none).
QJsonObject rowOf(const QJsonObject& report, const QString& song)
{
    for (const QJsonValue& row : rowsOf(report))
        if (row.toObject().value(QStringLiteral("song")).toString() == song)
            return row.toObject();
    return {};
}

QJsonObject deck1Of(const QJsonObject& report)
{
    return report.value(QStringLiteral("deck1")).toObject();
}

// The row titled `song` loaded onto deck 1 with a double click: the report
// once deck 1 holds its file.
QJsonObject loadOnDeck1(DrivenWindow& window, const QJsonObject& report, const QString& song)
{
    const QJsonObject row = rowOf(report, song);
    EXPECT_FALSE(row.isEmpty()) << song.toStdString() << dump(report);
    window.doubleClick(DrivenWindow::point(row.value(QStringLiteral("at"))));
    const QString path = row.value(QStringLiteral("path")).toString();
    const auto loaded = [&](const QJsonObject& r) {
        return deck1Of(r).value(QStringLiteral("load")).toString() == path
            && deck1Of(r).value(QStringLiteral("loaded")).toString() == QLatin1String("Song Loaded");
    };
    const QJsonObject last = window.reportUntil(loaded);
    EXPECT_TRUE(loaded(last)) << dump(last);
    return last;
}

using QuitWindowTest = guitest::LibraryWindowTest;

} // namespace

TEST_F(QuitWindowTest, TheQuitKeyAsksAndTheAnswerKeepsTheWindowOrQuits)
{
    DrivenWindow window(home, QSize(1280, 1024), QSize(1280, 711));
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report = window.reportUntil(idle);
    ASSERT_TRUE(idle(report)) << dump(report);

    window.key(QStringLiteral("ctrl+q"));
    report = window.reportUntil(boxShown);
    EXPECT_EQ(boxOf(report).value("name").toString(), "quitMessageBox") << dump(report);
    EXPECT_EQ(boxOf(report).value("message").toString(), "Do you want to quit?");
    EXPECT_EQ(boxOf(report).value("buttons").toObject().keys(), QStringList({ "NO", "SHUTDOWN", "YES" }));
    EXPECT_TRUE(matchesReference(window.lastPicture(), "quit-ask.png"));

    window.click(buttonOf(report, QStringLiteral("NO")));
    report = window.reportUntil([](const QJsonObject& r) { return r.value("messageBox").isNull(); });
    EXPECT_TRUE(report.value("messageBox").isNull()) << dump(report);
    EXPECT_TRUE(window.isRunning());
    EXPECT_EQ(rowsOf(report).size(), 6);

    window.key(QStringLiteral("ctrl+q"));
    report = window.reportUntil(boxShown);
    ASSERT_EQ(boxOf(report).value("message").toString(), "Do you want to quit?") << dump(report);
    window.click(buttonOf(report, QStringLiteral("YES")));
    EXPECT_EQ(window.exitStatus(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

TEST_F(QuitWindowTest, ClosingWhileADeckPlaysWaitsForTheAnswerAndQuitsWhenPlaybackStops)
{
    library->addTrack(kLongRun, 160);
    DrivenWindow window(home, QSize(1280, 1024), QSize(1280, 711), {}, pendingProbe());
    ASSERT_TRUE(window.start()) << window.output().constData();
    const auto ready = [](const QJsonObject& r) { return idleWith(r, 7); };
    QJsonObject report = window.reportUntil(ready);
    ASSERT_TRUE(ready(report)) << dump(report);
    const auto deck1 = [](const QJsonObject& r) { return r.value("deck1").toObject(); };

    // "Long Run" loaded onto deck 1 and played (Space).
    report = loadOnDeck1(window, report, QStringLiteral("Long Run"));
    ASSERT_FALSE(HasFailure());
    window.key(QStringLiteral("space"));
    report = window.reportUntil([&](const QJsonObject& r) { return deck1(r).value("playState").toString() == "Play"; });
    ASSERT_EQ(deck1(report).value("playState").toString(), "Play") << dump(report);

    // The close lists what still runs; NO keeps the window and the music.
    ASSERT_TRUE(window.requestClose());
    report = window.reportUntil(boxShown);
    EXPECT_EQ(boxOf(report).value("name").toString(), "quitMessageBoxDialog") << dump(report);
    EXPECT_EQ(boxOf(report).value("message").toString(), "Solvane is still performing tasks");
    EXPECT_EQ(boxOf(report).value("subMessage").toString(), "Playback is active") << dump(report);
    EXPECT_EQ(boxOf(report).value("buttons").toObject().keys(), QStringList({ "NO", "SHUTDOWN", "YES" }));
    EXPECT_EQ(choiceOf(report), 0) << dump(report);
    EXPECT_TRUE(matchesReference(paneOf(window, report), "quit-busy.png"));
    window.click(buttonOf(report, QStringLiteral("NO")));
    report = window.reportUntil([](const QJsonObject& r) { return r.value("messageBox").isNull(); });
    EXPECT_TRUE(report.value("messageBox").isNull()) << dump(report);
    EXPECT_EQ(deck1(report).value("playState").toString(), "Play");
    EXPECT_TRUE(window.isRunning());

    // Asked again: quit once the work is done. The window stays while the
    // deck plays, and its top says what the quit waits for.
    const auto closeWhenComplete = [&] {
        ASSERT_TRUE(window.requestClose());
        report = window.reportUntil(boxShown);
        ASSERT_EQ(boxOf(report).value("name").toString(), "quitMessageBoxDialog") << dump(report);
        window.click(DrivenWindow::point(report.value("quitChoices").toArray().at(1).toObject().value("at")));
        report = window.reportUntil([](const QJsonObject& r) { return choiceOf(r) == 1; });
        ASSERT_EQ(choiceOf(report), 1) << dump(report);
        window.click(buttonOf(report, QStringLiteral("NO")));
        report = window.reportUntil([](const QJsonObject& r) {
            return r.value("messageBox").isNull() && r.value("quitPending").isObject()
                && r.value("dialogBlur").toDouble() == 0.0;
        });
        EXPECT_TRUE(report.value("messageBox").isNull()) << dump(report);
        EXPECT_TRUE(window.isRunning());
        EXPECT_EQ(deck1(report).value("playState").toString(), "Play") << dump(report);
        EXPECT_EQ(pendingOf(report).value("text").toString(), "<b>Quit Solvane when complete</b>: Playback is active")
            << dump(report);
    };
    closeWhenComplete();
    {
        // The bar alone, against its reference (the decks move around it).
        const QJsonArray size = pendingOf(report).value(QStringLiteral("size")).toArray();
        const QRect bar(DrivenWindow::point(pendingOf(report).value(QStringLiteral("corner"))),
            QSize(size.at(0).toInt(), size.at(1).toInt()));
        ASSERT_FALSE(bar.isEmpty()) << dump(report);
        const QString cropped = window.lastPicture() + QStringLiteral(".bar.png");
        ASSERT_TRUE(QImage(window.lastPicture()).copy(bar).save(cropped));
        EXPECT_TRUE(matchesReference(cropped, "quit-pending.png"));
    }

    // "Keep open when complete" takes it back: the bar goes, and a pause no longer quits.
    window.click(DrivenWindow::point(pendingOf(report).value("keepOpen")));
    report = window.reportUntil([](const QJsonObject& r) { return r.value("quitPending").isNull(); });
    EXPECT_TRUE(report.value("quitPending").isNull()) << dump(report);
    window.key(QStringLiteral("space"));
    report
        = window.reportUntil([&](const QJsonObject& r) { return deck1(r).value("playState").toString() == "Pause"; });
    EXPECT_EQ(deck1(report).value("playState").toString(), "Pause") << dump(report);
    EXPECT_TRUE(window.isRunning());
    EXPECT_TRUE(report.value("messageBox").isNull()) << dump(report);

    // Played again and closed: "Quit now" asks, NO goes on waiting.
    window.key(QStringLiteral("space"));
    report = window.reportUntil([&](const QJsonObject& r) { return deck1(r).value("playState").toString() == "Play"; });
    closeWhenComplete();
    window.click(DrivenWindow::point(pendingOf(report).value("now")));
    report = window.reportUntil(boxShown);
    EXPECT_EQ(boxOf(report).value("name").toString(), "quitMessageBox") << dump(report);
    EXPECT_EQ(boxOf(report).value("message").toString(), "Do you want to quit?");
    window.click(buttonOf(report, QStringLiteral("NO")));
    report = window.reportUntil(
        [](const QJsonObject& r) { return r.value("messageBox").isNull() && r.value("quitPending").isObject(); });
    EXPECT_TRUE(report.value("quitPending").isObject()) << dump(report);
    EXPECT_TRUE(window.isRunning());

    // Space pauses deck 1: nothing runs any more, and the program ends.
    window.key(QStringLiteral("space"));
    EXPECT_EQ(window.exitStatus(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

TEST_F(QuitWindowTest, ABusyBoxLeftOpenUntilTheTrackEndsAsksThePlainQuestionAndItsYesQuitsAtOnce)
{
    DrivenWindow window(home, QSize(1280, 1024), QSize(1280, 711), {}, pendingProbe());
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report = window.reportUntil(idle);
    ASSERT_TRUE(idle(report)) << dump(report);
    const auto deck1 = [](const QJsonObject& r) { return r.value("deck1").toObject(); };
    // "Sunrise" is some 17 s long.
    // Loaded, played, and the quit asked while it plays: the busy box.
    const auto playAndAsk = [&](const char* song) {
        report = loadOnDeck1(window, report, QLatin1String(song));
        ASSERT_FALSE(HasFailure());
        window.key(QStringLiteral("space"));
        report = window.reportUntil(
            [&](const QJsonObject& r) { return deck1(r).value("playState").toString() == "Play"; });
        ASSERT_EQ(deck1(report).value("playState").toString(), "Play") << dump(report);
        window.key(QStringLiteral("ctrl+q"));
        report = window.reportUntil(boxShown);
        ASSERT_EQ(boxOf(report).value("name").toString(), "quitMessageBoxDialog") << dump(report);
        EXPECT_EQ(boxOf(report).value("subMessage").toString(), "Playback is active");
    };

    // Left open: once the track has ended nothing is left to name, and the
    // box asks the plain question.
    playAndAsk("Sunrise");
    ASSERT_FALSE(HasFailure());
    report = settledBox(
        window, [](const QJsonObject& r) { return boxOf(r).value("message").toString() == "Do you want to quit?"; });
    EXPECT_EQ(boxOf(report).value("name").toString(), "quitMessageBox") << dump(report);
    EXPECT_EQ(boxOf(report).value("message").toString(), "Do you want to quit?");
    EXPECT_EQ(boxOf(report).value("subMessage").toString(), "");
    EXPECT_NE(deck1(report).value("playState").toString(), "Play");
    window.click(buttonOf(report, QStringLiteral("NO")));
    report = window.reportUntil([](const QJsonObject& r) { return r.value("messageBox").isNull(); });
    EXPECT_TRUE(window.isRunning());
    // Asked again once the track has ended: the plain question, too.
    window.key(QStringLiteral("ctrl+q"));
    report = window.reportUntil(boxShown);
    EXPECT_EQ(boxOf(report).value("name").toString(), "quitMessageBox") << dump(report);
    EXPECT_EQ(boxOf(report).value("message").toString(), "Do you want to quit?");
    EXPECT_EQ(boxOf(report).value("subMessage").toString(), "");
    window.click(buttonOf(report, QStringLiteral("NO")));
    report = window.reportUntil([](const QJsonObject& r) { return r.value("messageBox").isNull(); });
    EXPECT_TRUE(report.value("messageBox").isNull()) << dump(report);
    EXPECT_TRUE(window.isRunning());

    // Another track: YES quits while it plays.
    playAndAsk("Glass House");
    ASSERT_FALSE(HasFailure());
    window.click(buttonOf(report, QStringLiteral("YES")));
    EXPECT_EQ(window.exitStatus(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}
