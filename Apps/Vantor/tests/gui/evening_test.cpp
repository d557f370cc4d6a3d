// A DJ's evening in the whole program on an X server of its own, with real
// pointer and key input, on a generated and analysed library and a stick
// (a folder drive): the playlist is packed onto the stick, a track's title
// is changed on its deck and a hot cue set while it plays, the playlist is
// packed again and the stick ejected; in the window opened again the stick
// is back, its tracks are loaded onto both decks and played with their hot
// cue and a loop. At each step the window shows what the stick's and the
// computer's libraries hold, nothing doubled or stale.
#include "deckprobe.h"
#include "librarywindowtest.h"
#include "windowprobe.h"

#include "testsupport/besideprogram.h"
#include "testsupport/sqlitecli.h"

#include <QJsonArray>
#include <QProcess>

#include <functional>

// Named: the test programs are built in batches of sources.
namespace eveningwindow
{

using guitest::cueOf;
using guitest::deckOf;
using guitest::DrivenWindow;
using guitest::driveOf;
using guitest::hasQmlDiagnostics;
using guitest::loopsOf;
using guitest::rowOf;
using guitest::rowsOf;
using guitest::rowTitled;

QString dump(const QJsonObject& report)
{
    return QString::fromUtf8(QJsonDocument(report).toJson());
}

int drivePlaylistCount(const QJsonObject& report, const QString& title)
{
    return rowTitled(driveOf(report).value(QStringLiteral("playlists")).toArray(), title)
        .value(QStringLiteral("count"))
        .toInt(-1);
}

QPoint at(const QJsonObject& object, const char* name)
{
    return DrivenWindow::point(object.value(QLatin1String(name)));
}

// A report once `done` holds and the tree's rows stand where the report
// before had them (a drag must start where the row is).
QJsonObject settledReport(DrivenWindow& window, const std::function<bool(const QJsonObject&)>& done)
{
    QJsonValue before;
    return window.reportUntil([&](const QJsonObject& r) {
        const QJsonValue places = QJsonArray { r.value("lists"), r.value("driveRows"), r.value("titleAt") };
        const bool settled = done(r) && places == before;
        before = places;
        return settled;
    });
}

// Where the titles of both decks are.
const char* const kEveningReport = R"(
        out.titleAt = [place(find(skin.item, "trackTitle1"), 20, 8), place(find(skin.item, "trackTitle2"), 20, 8)]
)";

// A library's tracks as libjobs lists them: "title<TAB>file name" lines, sorted.
QStringList listed(const QString& library, const QString& roots, const QString& playlist = {})
{
    QStringList arguments { "--library", library, "--device-roots", roots, "list", "--format", "tsv", "--columns",
        "title,filename" };
    if (!playlist.isEmpty())
        arguments << "--playlist" << playlist;
    QProcess process;
    process.start(testsupport::besideProgram(LIBJOBS_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // The first line names the columns.
    if (!lines.isEmpty())
        lines.removeFirst();
    lines.sort();
    return lines;
}

// A track's stored hot cues, as the library keeps them (hex), by its file name.
QString storedCues(const QString& library, const QString& fileName)
{
    return testsupport::sqliteWaiting(library + QStringLiteral("/m.db"),
        QStringLiteral("ATTACH '%1/p.db' AS p; SELECT hex(d.quickCues) FROM Track t JOIN p.PerformanceData d "
                       "ON d.id = t.id WHERE t.filename = '%2';")
            .arg(library, fileName));
}

using EveningWindowTest = guitest::LibraryWindowTest;

TEST_F(EveningWindowTest, PackedEditedPackedAgainEjectedReopenedAndPlayedTheWindowShowsWhatTheLibrariesHold)
{
    const QString playlist = QLatin1String(guitest::BrowserLibrary::kPlaylist);
    const QString drive = library->writeDrive(QStringLiteral("STICK"));
    const QString driveLibrary = drive + QStringLiteral("/Korvel Library");
    const QByteArray probe = guitest::deckProbeOf(
        guitest::probeSkinWith(guitest::windowProbeReport() + kEveningReport, guitest::windowProbeItems()));
    const QStringList arguments { QStringLiteral("-folderdrive"), drive };
    auto window = std::make_unique<DrivenWindow>(home, QSize(1920, 1080), QSize(1920, 1080), arguments, probe);
    ASSERT_TRUE(window->start()) << window->output().constData();
    QJsonObject report = settledReport(*window,
        [](const QJsonObject& r) { return driveOf(r).value("name").toString() == "STICK" && rowsOf(r).size() == 6; });
    ASSERT_EQ(driveOf(report).value("name").toString(), "STICK") << dump(report).toStdString();

    // The playlist dropped onto the stick: packed there with its two tracks.
    const QJsonObject warmUp = report.value("lists").toObject().value(playlist).toObject();
    window->drag(at(warmUp, "at"), at(driveOf(report), "at"));
    report = settledReport(*window, [&](const QJsonObject& r) { return drivePlaylistCount(r, playlist) == 2; });
    ASSERT_EQ(drivePlaylistCount(report, playlist), 2) << dump(report).toStdString();
    EXPECT_EQ(listed(driveLibrary, library->roots(), playlist),
        QStringList({ "Glass House\tglass.flac", "House Nation\tnation.flac" }));

    // On the computer: "Glass House" loaded onto deck 1, its title changed
    // on the deck, a hot cue set while it plays.
    const QString uncued = storedCues(library->library(), "glass.flac");
    window->doubleClick(at(rowOf(report, QStringLiteral("Glass House")), "at"));
    report = settledReport(*window, [](const QJsonObject& r) {
        return deckOf(r, 1).value("title").toString() == "Glass House"
            && deckOf(r, 1).value("bpm").toString() != "-.--";
    });
    ASSERT_EQ(deckOf(report, 1).value("title").toString(), "Glass House") << dump(report).toStdString();
    window->doubleClick(DrivenWindow::point(report.value("titleAt").toArray().at(0)));
    window->type(QStringLiteral("Glass Edit"));
    window->key(QStringLiteral("Return"));
    report = settledReport(
        *window, [](const QJsonObject& r) { return deckOf(r, 1).value("title").toString() == "Glass Edit"; });
    ASSERT_EQ(deckOf(report, 1).value("title").toString(), "Glass Edit") << dump(report).toStdString();
    window->click(at(deckOf(report, 1), "play"));
    report = window->reportUntil([](const QJsonObject& r) { return deckOf(r, 1).value("position").toDouble() > 0.2; });
    ASSERT_GT(deckOf(report, 1).value("position").toDouble(), 0.2) << dump(report).toStdString();
    window->click(DrivenWindow::point(deckOf(report, 1).value("pads").toArray().at(0)));
    report = window->reportUntil(
        [](const QJsonObject& r) { return cueOf(r, 1, 1).value("exists").toString() == "Exists"; });
    ASSERT_EQ(cueOf(report, 1, 1).value("exists").toString(), "Exists") << dump(report).toStdString();
    const double cue = cueOf(report, 1, 1).value("position").toDouble();
    window->click(at(deckOf(report, 1), "play"));
    report = window->reportUntil(
        [](const QJsonObject& r) { return deckOf(r, 1).value("playState").toString() != "Play"; });
    // Both are stored in the computer's library.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return storedCues(library->library(), "glass.flac") != uncued
            && listed(library->library(), library->roots()).contains("Glass Edit\tglass.flac");
    })) << listed(library->library(), library->roots()).join('|').toStdString();
    const QString cues = storedCues(library->library(), "glass.flac");

    // Packed again: the stick's copy takes the new title and cue, nothing doubled.
    window->drag(at(report.value("lists").toObject().value(playlist).toObject(), "at"), at(driveOf(report), "at"));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return listed(driveLibrary, library->roots(), playlist).contains("Glass Edit\tglass.flac");
    })) << listed(driveLibrary, library->roots(), playlist).join('|').toStdString();
    EXPECT_EQ(listed(driveLibrary, library->roots(), playlist),
        QStringList({ "Glass Edit\tglass.flac", "House Nation\tnation.flac" }));
    EXPECT_EQ(listed(driveLibrary, library->roots()).size(), 3);
    EXPECT_EQ(storedCues(driveLibrary, "glass.flac"), cues);
    window->click(at(rowTitled(driveOf(report).value("playlists").toArray(), playlist), "at"));
    report = settledReport(*window, [&](const QJsonObject& r) {
        return r.value("title").toString() == playlist && rowsOf(r).size() == 2
            && !rowOf(r, QStringLiteral("Glass Edit")).isEmpty() && drivePlaylistCount(r, playlist) == 2;
    });
    EXPECT_EQ(drivePlaylistCount(report, playlist), 2) << dump(report).toStdString();
    EXPECT_FALSE(rowOf(report, QStringLiteral("Glass Edit")).isEmpty()) << dump(report).toStdString();

    // Ejected from the stick's menu (its last entry): the stick goes, the
    // whole collection is shown with the edited title.
    window->click(at(driveOf(report), "at"), 3);
    report = settledReport(*window, [](const QJsonObject& r) { return driveOf(r).value("menu").toBool(); });
    window->keys({ "Up", "Return" }, 120);
    report = settledReport(*window, [](const QJsonObject& r) {
        return r.value("driveRows").toArray().isEmpty() && r.value("messageBox").isNull()
            && r.value("dialogBlur").toDouble() == 0.0;
    });
    EXPECT_TRUE(report.value("driveRows").toArray().isEmpty()) << dump(report).toStdString();
    EXPECT_EQ(report.value("title").toString(), "Collection");
    EXPECT_FALSE(rowOf(report, QStringLiteral("Glass Edit")).isEmpty()) << dump(report).toStdString();
    EXPECT_TRUE(rowOf(report, QStringLiteral("Glass House")).isEmpty()) << dump(report).toStdString();
    EXPECT_EQ(window->quit(), 0) << window->output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window->output())) << window->output().constData();

    // Opened again with the stick: its playlist holds the edited track.
    window = std::make_unique<DrivenWindow>(home, QSize(1920, 1080), QSize(1920, 1080), arguments, probe);
    ASSERT_TRUE(window->start()) << window->output().constData();
    report
        = settledReport(*window, [](const QJsonObject& r) { return driveOf(r).value("name").toString() == "STICK"; });
    ASSERT_EQ(driveOf(report).value("name").toString(), "STICK") << dump(report).toStdString();
    window->click(at(driveOf(report), "fold"));
    report = settledReport(*window, [&](const QJsonObject& r) { return drivePlaylistCount(r, playlist) == 2; });
    ASSERT_EQ(drivePlaylistCount(report, playlist), 2) << dump(report).toStdString();
    window->click(at(rowTitled(driveOf(report).value("playlists").toArray(), playlist), "at"));
    report = settledReport(*window,
        [&](const QJsonObject& r) { return r.value("title").toString() == playlist && rowsOf(r).size() == 2; });
    EXPECT_FALSE(rowOf(report, QStringLiteral("Glass Edit")).isEmpty()) << dump(report).toStdString();

    // The stick's "Glass Edit" onto deck 2: its title and cue; played, a loop set.
    window->drag(at(rowOf(report, QStringLiteral("Glass Edit")), "at"), at(deckOf(report, 2), "drop"));
    report = settledReport(*window, [](const QJsonObject& r) {
        return deckOf(r, 2).value("title").toString() == "Glass Edit" && deckOf(r, 2).value("bpm").toString() != "-.--";
    });
    ASSERT_EQ(deckOf(report, 2).value("title").toString(), "Glass Edit") << dump(report).toStdString();
    EXPECT_EQ(cueOf(report, 2, 1).value("exists").toString(), "Exists") << dump(report).toStdString();
    EXPECT_NEAR(cueOf(report, 2, 1).value("position").toDouble(), cue, 1.0) << dump(report).toStdString();
    window->click(at(deckOf(report, 2), "play"));
    report = window->reportUntil(
        [](const QJsonObject& r) { return deckOf(r, 2).value("playState").toString() == "Play"; });
    window->click(at(loopsOf(report, 2).value("buttons").toObject(), "autoLoopButton"));
    report = window->reportUntil([](const QJsonObject& r) { return loopsOf(r, 2).value("active").toString() == "On"; });
    EXPECT_EQ(loopsOf(report, 2).value("active").toString(), "On") << dump(report).toStdString();
    // The next track onto deck 1 from the stick's playlist.
    window->doubleClick(at(rowOf(report, QStringLiteral("House Nation")), "at"));
    report = settledReport(*window, [](const QJsonObject& r) {
        return deckOf(r, 1).value("title").toString() == "House Nation"
            && deckOf(r, 1).value("bpm").toString() != "-.--";
    });
    EXPECT_EQ(deckOf(report, 1).value("title").toString(), "House Nation") << dump(report).toStdString();
    EXPECT_EQ(deckOf(report, 2).value("playState").toString(), "Play");
    window->click(at(deckOf(report, 2), "play"));
    report = window->reportUntil(
        [](const QJsonObject& r) { return deckOf(r, 2).value("playState").toString() != "Play"; });
    EXPECT_EQ(window->quit(), 0) << window->output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window->output())) << window->output().constData();
}

} // namespace eveningwindow
