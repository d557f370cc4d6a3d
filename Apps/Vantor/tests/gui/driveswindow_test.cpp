// The drives view in the whole program on an X server of its own, driven
// with real pointer and key input, on a generated library and a drive with
// a library of its own and a Rekordbox export: the drive's export is
// offered for import and, imported, listed under the drive; a crate and a
// playlist dropped onto the drive are packed there with their tracks and
// shown under it, tracks dropped onto one of its crates or onto the drive
// join it (the status bar shows each packing); the drive row has its menu,
// which Escape closes; ejected from it, the drive goes and the whole
// collection is shown again under its own title; tracks another process
// adds to the library meanwhile are listed. Each state's picture is
// checked against its reference.
#include "librarywindowtest.h"
#include "windowprobe.h"

#include "exportwriter.h"

#include "testsupport/sqlitecli.h"
#include "testsupport/tempfolder.h"

#include "devices/testing/mountnamespace.h"

#include "librarian/facade/librarian.h"
#include "librarian/librarywriterlock.h"
#include "librarian/lists/list.h"

#include "ulvo/pathutils.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>
#include <optional>

#include <sys/stat.h>
#include <sys/sysmacros.h>

// Named: the test programs are built in batches of sources.
namespace driveswindow
{

using guitest::DrivenWindow;
using guitest::driveOf;
using guitest::hasQmlDiagnostics;
using guitest::matchesReference;
using guitest::rowTitled;

namespace ew = exportwriter;

using guitest::rowsOf;

// The rows' titles, sorted.
QStringList songsOf(const QJsonObject& report)
{
    QStringList songs = guitest::songsOf(report);
    songs.sort();
    return songs;
}

// A report once `done` holds and the source tree's rows stand where the
// report before had them: a tree takes its new height a frame after its
// rows, and a drag must start where the row is.
QJsonObject settledReport(DrivenWindow& window, const std::function<bool(const QJsonObject&)>& done)
{
    QJsonValue before;
    return window.reportUntil([&](const QJsonObject& r) {
        const QJsonValue places
            = QJsonArray { r.value("lists"), r.value("crates"), r.value("driveRows"), r.value("playlists") };
        const bool settled = done(r) && places == before;
        before = places;
        return settled;
    });
}

// A report once the box that offers a drive's export for import is up.
QJsonObject importQuestion(DrivenWindow& window)
{
    return settledReport(window, [](const QJsonObject& r) {
        const QJsonObject box = r.value("messageBox").toObject();
        return box.value("name").toString() == "rekordBoxImportMessageBox" && r.value("dialogBlur").toDouble() == 10.0;
    });
}

int countOf(const QJsonArray& rows, const QString& title)
{
    return rowTitled(rows, title).value(QStringLiteral("count")).toInt(-1);
}

QJsonObject trackRow(const QJsonObject& report, const char* song)
{
    for (const QJsonValue& row : rowsOf(report))
        if (row.toObject().value(QStringLiteral("song")).toString() == QLatin1String(song))
            return row.toObject();
    return {};
}

bool seenJob(const QJsonObject& report, const QString& start)
{
    for (const QJsonValue& job : report.value(QStringLiteral("seenJobs")).toArray())
        if (job.toString().startsWith(start))
            return true;
    return false;
}

// The probe's report of the prepare list's first row.
const char* const kPrepareFirst = R"(
        var prepareView = find(find(skin.item, "prepareList"), "prepareListView")
        out.prepareFirst = prepareView && prepareView.rowCount > 0
            ? place(prepareView, 60, 24 + prepareView.rowHeight / 2) : null
)";

QString dump(const QJsonObject& report)
{
    return QString::fromUtf8(QJsonDocument(report).toJson());
}

// A Rekordbox export on the drive: its one track (the drive's own file)
// in the playlist "Club Night".
void writeExport(const QString& drive)
{
    ew::Database database;
    ew::Track track;
    track.id = 1;
    track.title = QStringLiteral("Drive Set");
    track.filePath = QStringLiteral("/Music/set.flac");
    track.fileName = QStringLiteral("set.flac");
    track.artistId = 1;
    track.tempo = 12200;
    track.duration = 215;
    database.addPage(0, { ew::trackRow(track) });
    database.addPage(2, { ew::artistRow(1, QStringLiteral("Orbe")) });
    database.addPage(7, { ew::playlistRow(5, 0, 1, false, QStringLiteral("Club Night")) });
    database.addPage(8, { ew::playlistItemRow(1, 1, 5) });
    const QString file = drive + QStringLiteral("/PIONEER/rekordbox/export.pdb");
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    const QByteArray bytes = database.build(7);
    ASSERT_EQ(out.write(bytes), bytes.size());
}

using DrivesWindowTest = guitest::LibraryWindowTest;

TEST_F(DrivesWindowTest, ListsAndTracksDroppedOnADriveArePackedThereAndItsExportIsOfferedAndListed)
{
    const QString drive = library->writeDrive(QStringLiteral("STICK"));
    writeExport(drive);
    library->addToCrate(QStringLiteral("Gig"), { guitest::generatedTracks().at(1), guitest::generatedTracks().at(3) });
    DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080), { QStringLiteral("-folderdrive"), drive },
        guitest::probeSkinWith(guitest::windowProbeReport(), guitest::windowProbeItems()));
    ASSERT_TRUE(window.start()) << window.output().constData();

    // The drive's export is offered as soon as its library is ready.
    QJsonObject report = importQuestion(window);
    QJsonObject box = report.value("messageBox").toObject();
    ASSERT_EQ(box.value("name").toString(), "rekordBoxImportMessageBox") << dump(report).toStdString();
    EXPECT_TRUE(box.value("message").toString().contains("STICK"));
    EXPECT_TRUE(matchesReference(window.lastPicture(), "drives-import-question.png"));

    // Imported: its progress shows, and its playlist is listed under the drive.
    window.click(DrivenWindow::point(box.value("buttons").toObject().value("Import")));
    report = settledReport(window,
        [](const QJsonObject& r) { return countOf(driveOf(r).value("playlists").toArray(), "Club Night") == 1; });
    EXPECT_TRUE(driveOf(report).value("open").toBool());
    EXPECT_EQ(countOf(driveOf(report).value("playlists").toArray(), "Club Night"), 1) << dump(report).toStdString();
    EXPECT_TRUE(seenJob(report, "importing RekordBox Import")) << dump(report).toStdString();
    EXPECT_TRUE(report.value("messageBox").isNull());

    // The crate dropped onto the drive: packed there with its tracks.
    const QJsonObject gig = rowTitled(report.value("crates").toArray(), "Gig");
    ASSERT_FALSE(gig.isEmpty()) << dump(report).toStdString();
    window.drag(DrivenWindow::point(gig.value("at")), DrivenWindow::point(driveOf(report).value("at")));
    report = settledReport(
        window, [](const QJsonObject& r) { return countOf(driveOf(r).value("crates").toArray(), "Gig") == 2; });
    ASSERT_EQ(countOf(driveOf(report).value("crates").toArray(), "Gig"), 2) << dump(report).toStdString();
    // The status bar names the drive as the drives view does, not by its folder.
    EXPECT_TRUE(seenJob(report, "exporting Packing Gig to STICK")) << dump(report).toStdString();

    // So is the playlist.
    const QJsonObject warmUp = report.value("lists").toObject().value(guitest::BrowserLibrary::kPlaylist).toObject();
    window.drag(DrivenWindow::point(warmUp.value("at")), DrivenWindow::point(driveOf(report).value("at")));
    report = settledReport(window, [](const QJsonObject& r) {
        return countOf(driveOf(r).value("playlists").toArray(), guitest::BrowserLibrary::kPlaylist) == 2;
    });
    EXPECT_EQ(countOf(driveOf(report).value("playlists").toArray(), guitest::BrowserLibrary::kPlaylist), 2)
        << dump(report).toStdString();

    // A track dropped onto the drive's crate joins it there.
    // (The computer's collection holds its own tracks, not the drive's copies.)
    window.click(DrivenWindow::point(rowTitled(report.value("crates").toArray(), "Collection").value("at")));
    report = settledReport(window, [](const QJsonObject& r) {
        return r.value("title").toString() == "Collection" && !trackRow(r, "Sunrise").isEmpty();
    });
    window.drag(DrivenWindow::point(trackRow(report, "Sunrise").value("at")),
        DrivenWindow::point(rowTitled(driveOf(report).value("crates").toArray(), "Gig").value("at")));
    report = settledReport(
        window, [](const QJsonObject& r) { return countOf(driveOf(r).value("crates").toArray(), "Gig") == 3; });
    EXPECT_EQ(countOf(driveOf(report).value("crates").toArray(), "Gig"), 3) << dump(report).toStdString();

    // A track dropped onto the drive itself joins its collection, which a
    // click on the drive's name shows.
    window.drag(DrivenWindow::point(trackRow(report, "Night Drive").value("at")),
        DrivenWindow::point(driveOf(report).value("at")));
    window.click(DrivenWindow::point(driveOf(report).value("at")));
    report = settledReport(
        window, [](const QJsonObject& r) { return songsOf(r).contains("Night Drive") && rowsOf(r).size() == 6; });
    EXPECT_EQ(songsOf(report),
        QStringList({ "Drive Set", "Glass House", "House Nation", "Night Drive", "Slow Burner", "Sunrise" }))
        << dump(report).toStdString();
    EXPECT_EQ(report.value("title").toString(), "STICK");
    EXPECT_TRUE(matchesReference(window.lastPicture(), "drives-packed.png"));
    // The drive's own library holds them.
    const QString tracks = testsupport::sqliteWaiting(
        drive + QStringLiteral("/Korvel Library/m.db"), QStringLiteral("SELECT count(*) FROM Track"));
    EXPECT_EQ(tracks.trimmed(), "6") << tracks.toStdString();

    // The drive's menu; Escape closes it.
    window.click(DrivenWindow::point(driveOf(report).value("at")), 3);
    report = settledReport(window, [](const QJsonObject& r) { return driveOf(r).value("menu").toBool(); });
    EXPECT_TRUE(driveOf(report).value("menu").toBool());
    // A menu is drawn over the window's content: the screen shows it.
    EXPECT_TRUE(matchesReference(window.save(window.screen(window.geometry()), "menu.png"), "drives-menu.png"));
    window.key(QStringLiteral("Escape"));
    report = settledReport(window, [](const QJsonObject& r) { return !driveOf(r).value("menu").toBool(); });
    EXPECT_FALSE(driveOf(report).value("menu").toBool());

    // Ejected from its menu (its last entry): the drive goes, and with it
    // its list; the whole collection is shown under its own title.
    window.click(DrivenWindow::point(driveOf(report).value("at")), 3);
    report = settledReport(window, [](const QJsonObject& r) { return driveOf(r).value("menu").toBool(); });
    window.keys({ "Up", "Return" }, 120);
    report = settledReport(window, [](const QJsonObject& r) {
        return r.value("driveRows").toArray().isEmpty() && rowsOf(r).size() == 6 && r.value("messageBox").isNull()
            && r.value("dialogBlur").toDouble() == 0.0;
    });
    EXPECT_TRUE(report.value("driveRows").toArray().isEmpty()) << dump(report).toStdString();
    EXPECT_EQ(report.value("title").toString(), "Collection");
    EXPECT_FALSE(songsOf(report).contains("Drive Set"));
    EXPECT_TRUE(matchesReference(window.lastPicture(), "drives-ejected.png"));

    // Tracks that libjobs adds meanwhile are listed.
    const QStringList loose = library->writeLooseTracks(QStringLiteral("Fresh"));
    library->addFiles(loose);
    report = settledReport(window, [](const QJsonObject& r) { return rowsOf(r).size() == 8; });
    EXPECT_TRUE(songsOf(report).contains("Fresh One")) << dump(report).toStdString();
    EXPECT_TRUE(songsOf(report).contains("Fresh Two"));

    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

// The computer's own crate and collection after the crate was packed onto
// a drive, and after a restart: its own rows only (the drive's copies show
// under the drive), and a row deleted from the crate leaves the computer's
// crate alone, the drive's keeping all of its tracks; libjobs lists the
// same rows. A crate made from the tree's menu is named in a box titled
// for it, and no start logs a failed job.
TEST_F(DrivesWindowTest, AfterPackingTheComputersCrateAndCollectionHoldItsOwnRowsAndADeleteActsOnThem)
{
    const QString drive = library->writeDrive(QStringLiteral("STICK"));
    const std::vector<guitest::GeneratedTrack>& tracks = guitest::generatedTracks();
    library->addToCrate(QStringLiteral("Friday Set"), { tracks.at(0), tracks.at(2), tracks.at(4) });
    const QString computerLibrary = library->library() + QStringLiteral("/m.db");
    const QString driveLibrary = drive + QStringLiteral("/Korvel Library/m.db");
    const auto crateCount = [](const QString& file) {
        return testsupport::sqliteWaiting(
            file, QStringLiteral("SELECT trackCount FROM List WHERE title = 'Friday Set' AND type = 4"))
            .trimmed();
    };
    const auto show = [](DrivenWindow& window, const QString& list, int rows) {
        QJsonObject report = settledReport(
            window, [&](const QJsonObject& r) { return !rowTitled(r.value("crates").toArray(), list).isEmpty(); });
        window.click(DrivenWindow::point(rowTitled(report.value("crates").toArray(), list).value("at")));
        return settledReport(window,
            [&](const QJsonObject& r) { return r.value("title").toString() == list && rowsOf(r).size() == rows; });
    };
    const QStringList friday { "Glass House", "Night Drive", "Rollers" };
    {
        DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080), { QStringLiteral("-folderdrive"), drive },
            guitest::probeSkinWith(guitest::windowProbeReport(), guitest::windowProbeItems()));
        ASSERT_TRUE(window.start()) << window.output().constData();
        QJsonObject report = settledReport(window, [](const QJsonObject& r) {
            return countOf(r.value("crates").toArray(), "Friday Set") == 3 && !driveOf(r).isEmpty();
        });
        window.drag(DrivenWindow::point(rowTitled(report.value("crates").toArray(), "Friday Set").value("at")),
            DrivenWindow::point(driveOf(report).value("at")));
        report = settledReport(window,
            [](const QJsonObject& r) { return countOf(driveOf(r).value("crates").toArray(), "Friday Set") == 3; });
        ASSERT_EQ(countOf(driveOf(report).value("crates").toArray(), "Friday Set"), 3) << dump(report).toStdString();

        // The computer's collection and crate: its own tracks, each once.
        report = show(window, QStringLiteral("Collection"), 6);
        EXPECT_EQ(rowsOf(report).size(), 6) << dump(report).toStdString();
        EXPECT_FALSE(songsOf(report).contains("Drive Set"));
        report = show(window, QStringLiteral("Friday Set"), 3);
        EXPECT_EQ(songsOf(report), friday) << dump(report).toStdString();

        // Delete on the second row: the computer's crate loses it, the
        // drive's keeps it.
        window.click(DrivenWindow::point(rowsOf(report).at(1).toObject().value("at")));
        window.key(QStringLiteral("Delete"));
        report = settledReport(window, [](const QJsonObject& r) {
            return rowsOf(r).size() == 2 && countOf(r.value("crates").toArray(), "Friday Set") == 2;
        });
        ASSERT_EQ(rowsOf(report).size(), 2) << dump(report).toStdString();
        EXPECT_EQ(countOf(report.value("crates").toArray(), "Friday Set"), 2);
        EXPECT_EQ(countOf(driveOf(report).value("crates").toArray(), "Friday Set"), 3);
        EXPECT_TRUE(matchesReference(window.lastPicture(), "drives-own-crate.png"));
        EXPECT_EQ(crateCount(computerLibrary), "2");
        EXPECT_EQ(crateCount(driveLibrary), "3");
        EXPECT_EQ(window.quit(), 0) << window.output().constData();
        EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
        EXPECT_FALSE(window.output().contains("Job failed")) << window.output().constData();
    }

    // After a restart the same rows, and libjobs lists them too.
    DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080), { QStringLiteral("-folderdrive"), drive },
        guitest::probeSkinWith(guitest::windowProbeReport(), guitest::windowProbeItems()));
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report = show(window, QStringLiteral("Friday Set"), 2);
    const QStringList kept = songsOf(report);
    EXPECT_EQ(kept.size(), 2) << dump(report).toStdString();
    report = show(window, QStringLiteral("Collection"), 6);
    EXPECT_EQ(rowsOf(report).size(), 6);

    // The iTunes section opened: no library of it here, so nothing in it
    // (no entry named after the computer).
    window.click(DrivenWindow::point(report.value("iTunes").toObject().value("heading")));
    report = settledReport(
        window, [](const QJsonObject& r) { return r.value("iTunes").toObject().value("open").toBool(); });
    EXPECT_TRUE(report.value("iTunes").toObject().value("open").toBool()) << dump(report).toStdString();
    EXPECT_EQ(report.value("iTunes").toObject().value("rows").toArray(), QJsonArray {}) << dump(report).toStdString();
    report = show(window, QStringLiteral("Collection"), 6);

    // A new crate from the tree's menu: the box that names it says so.
    window.click(DrivenWindow::point(rowTitled(report.value("crates").toArray(), "Collection").value("at")), 3);
    window.keys({ "Down", "Return" }, 120);
    report = settledReport(
        window, [](const QJsonObject& r) { return r.value("cratePrompt").toObject().value("shown").toBool(); });
    EXPECT_EQ(report.value("cratePrompt").toObject().value("title").toString(), "New Crate")
        << dump(report).toStdString();
    // The box is drawn over the window's content: the screen shows it.
    EXPECT_TRUE(matchesReference(window.save(window.screen(window.geometry()), "prompt.png"), "drives-new-crate.png"));
    window.key(QStringLiteral("Escape"));
    report = settledReport(
        window, [](const QJsonObject& r) { return !r.value("cratePrompt").toObject().value("shown").toBool(); });
    EXPECT_FALSE(report.value("cratePrompt").toObject().value("shown").toBool());
    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
    EXPECT_FALSE(window.output().contains("Job failed")) << window.output().constData();

    QProcess listing;
    listing.start(testsupport::besideProgram(LIBJOBS_PATH),
        { "--library", library->library(), "--device-roots", library->roots(), "list", "--crate", "Friday Set",
            "--format", "tsv", "--columns", "title", "--order", "title" });
    ASSERT_TRUE(listing.waitForFinished(120000));
    ASSERT_EQ(listing.exitCode(), 0) << listing.readAllStandardError().toStdString();
    QStringList listed = QString::fromUtf8(listing.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).mid(1);
    QStringList shown = kept;
    shown.sort();
    EXPECT_EQ(listed, shown);
}

// Each list edit acts on the library of the tree it is done in: the
// computer's crate renamed from its menu leaves the drive's crate of the
// same name as it was; a drive's track dropped onto the computer's crate
// joins the drive's crate of that path (made there), the computer's crate
// unchanged, and a computer's track dropped from the prepare list onto the
// drive's crate shown in the track list is packed into the drive's crate
// only.
TEST_F(DrivesWindowTest, EachListEditActsOnTheLibraryOfTheTreeItIsDoneIn)
{
    const QString drive = library->writeDrive(QStringLiteral("STICK"));
    const std::vector<guitest::GeneratedTrack>& tracks = guitest::generatedTracks();
    library->addToCrate(QStringLiteral("Friday Set"), { tracks.at(0), tracks.at(2), tracks.at(4) });
    const QString computerLibrary = library->library() + QStringLiteral("/m.db");
    const QString driveLibrary = drive + QStringLiteral("/Korvel Library/m.db");
    const auto crates = [](const QString& file) {
        return testsupport::sqliteWaiting(file,
            QStringLiteral("SELECT group_concat(title || ' ' || trackCount, ', ') FROM (SELECT title, trackCount "
                           "FROM List WHERE type = 4 ORDER BY title)"))
            .trimmed();
    };
    DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080), { QStringLiteral("-folderdrive"), drive },
        guitest::probeSkinWith(guitest::windowProbeReport() + kPrepareFirst, guitest::windowProbeItems()));
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report = settledReport(window, [](const QJsonObject& r) {
        return countOf(r.value("crates").toArray(), "Friday Set") == 3 && !driveOf(r).isEmpty();
    });
    window.drag(DrivenWindow::point(rowTitled(report.value("crates").toArray(), "Friday Set").value("at")),
        DrivenWindow::point(driveOf(report).value("at")));
    report = settledReport(
        window, [](const QJsonObject& r) { return countOf(driveOf(r).value("crates").toArray(), "Friday Set") == 3; });
    ASSERT_EQ(countOf(driveOf(report).value("crates").toArray(), "Friday Set"), 3) << dump(report).toStdString();

    // Renamed from the computer's tree: the drive's crate keeps its name.
    window.click(DrivenWindow::point(rowTitled(report.value("crates").toArray(), "Friday Set").value("at")), 3);
    window.keys({ "Down", "Down", "Down", "Down", "Return" }, 120);
    report = settledReport(
        window, [](const QJsonObject& r) { return r.value("cratePrompt").toObject().value("shown").toBool(); });
    ASSERT_EQ(report.value("cratePrompt").toObject().value("title").toString(), "Rename") << dump(report).toStdString();
    window.type(QStringLiteral("Saturday Set"));
    window.key(QStringLiteral("Return"));
    report = settledReport(window, [](const QJsonObject& r) {
        return countOf(r.value("crates").toArray(), "Saturday Set") == 3
            && countOf(driveOf(r).value("crates").toArray(), "Friday Set") == 3;
    });
    EXPECT_EQ(countOf(report.value("crates").toArray(), "Saturday Set"), 3) << dump(report).toStdString();
    EXPECT_EQ(countOf(driveOf(report).value("crates").toArray(), "Friday Set"), 3) << dump(report).toStdString();
    EXPECT_EQ(crates(computerLibrary), "Saturday Set 3");
    EXPECT_EQ(crates(driveLibrary), "Friday Set 3");

    // The drive's own track dropped onto the computer's crate: it joins the
    // drive's crate of that path, made there, the computer's unchanged.
    window.click(DrivenWindow::point(driveOf(report).value("at")));
    report = settledReport(window, [](const QJsonObject& r) {
        return r.value("title").toString() == "STICK" && !trackRow(r, "Drive Set").isEmpty();
    });
    window.drag(DrivenWindow::point(trackRow(report, "Drive Set").value("at")),
        DrivenWindow::point(rowTitled(report.value("crates").toArray(), "Saturday Set").value("at")));
    report = settledReport(window,
        [](const QJsonObject& r) { return countOf(driveOf(r).value("crates").toArray(), "Saturday Set") == 1; });
    EXPECT_EQ(countOf(driveOf(report).value("crates").toArray(), "Saturday Set"), 1) << dump(report).toStdString();
    EXPECT_EQ(countOf(report.value("crates").toArray(), "Saturday Set"), 3) << dump(report).toStdString();

    // A computer's track lined up in the prepare list, then dropped onto
    // the track list showing the drive's crate: packed into that crate.
    window.click(DrivenWindow::point(rowTitled(report.value("crates").toArray(), "Collection").value("at")));
    report = settledReport(window, [](const QJsonObject& r) {
        return r.value("title").toString() == "Collection" && !trackRow(r, "Sunrise").isEmpty();
    });
    window.drag(DrivenWindow::point(trackRow(report, "Sunrise").value("at")),
        DrivenWindow::point(report.value("prepare").toObject().value("at")));
    report = settledReport(window, [](const QJsonObject& r) { return r.value("prepareFirst").isArray(); });
    window.click(DrivenWindow::point(rowTitled(driveOf(report).value("crates").toArray(), "Friday Set").value("at")));
    report = settledReport(window, [](const QJsonObject& r) {
        return r.value("title").toString() == "STICK / Friday Set" && rowsOf(r).size() == 3;
    });
    ASSERT_EQ(rowsOf(report).size(), 3) << dump(report).toStdString();
    window.drag(DrivenWindow::point(report.value("prepareFirst")),
        DrivenWindow::point(rowsOf(report).at(2).toObject().value("at")));
    report = settledReport(window, [](const QJsonObject& r) {
        return countOf(driveOf(r).value("crates").toArray(), "Friday Set") == 4 && rowsOf(r).size() == 4;
    });
    EXPECT_EQ(countOf(driveOf(report).value("crates").toArray(), "Friday Set"), 4) << dump(report).toStdString();
    EXPECT_TRUE(songsOf(report).contains("Sunrise")) << dump(report).toStdString();
    EXPECT_EQ(countOf(report.value("crates").toArray(), "Saturday Set"), 3) << dump(report).toStdString();
    EXPECT_TRUE(matchesReference(window.lastPicture(), "drives-edits-own-library.png"));
    EXPECT_EQ(crates(computerLibrary), "Saturday Set 3");
    EXPECT_EQ(crates(driveLibrary), "Friday Set 4, Saturday Set 1");

    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

// The computer's trees show the computer's lists alone, a drive's lists
// only under the drive, before and after a restart: the computer's crate
// packed onto the drive and renamed leaves no row of the old name in the
// computer's tree (the drive's keeps it, with its count), the drive's own
// crate and playlist show only under it, and each list opened shows its
// own rows. A drive's track lined up in the prepare list and dropped onto
// the computer's shown playlist joins the computer's playlist at the drop,
// the drive's playlist untouched.
TEST_F(DrivesWindowTest, TheComputersTreesShowItsOwnListsAndADrivesListsOnlyUnderTheDrive)
{
    const QString drive = library->writeDrive(QStringLiteral("STICK"));
    const QString driveFile = drive + QStringLiteral("/Music/set.flac");
    // A crate and a playlist the drive alone has.
    for (const char* list : { "--crate", "--playlist" }) {
        QProcess adding;
        adding.start(testsupport::besideProgram(LIBJOBS_PATH),
            { "--library", drive + QStringLiteral("/Korvel Library"), "--device-roots", library->roots(), "add",
                QString::fromLatin1(list), QStringLiteral("Drive Only"), driveFile });
        ASSERT_TRUE(adding.waitForFinished(120000));
        ASSERT_EQ(adding.exitCode(), 0) << adding.readAllStandardError().toStdString();
    }
    const std::vector<guitest::GeneratedTrack>& tracks = guitest::generatedTracks();
    library->addToCrate(QStringLiteral("Friday Set"), { tracks.at(0), tracks.at(2), tracks.at(4) });
    const QString computerLibrary = library->library() + QStringLiteral("/m.db");
    const QString driveLibrary = drive + QStringLiteral("/Korvel Library/m.db");
    const auto stored = [](const QString& file, int type) {
        return testsupport::sqliteWaiting(file,
            QStringLiteral("SELECT group_concat(title || ' ' || trackCount, ', ') FROM (SELECT title, trackCount "
                           "FROM List WHERE type = %1 ORDER BY title)")
                .arg(type))
            .trimmed();
    };
    // A tree's lists, "title count" each, sorted (the collection item aside).
    const auto titles = [](const QJsonArray& rows) {
        QStringList shown;
        for (const QJsonValue& row : rows)
            if (row.toObject().value("title").toString() != "Collection")
                shown.append(row.toObject().value("title").toString() + QLatin1Char(' ')
                    + QString::number(row.toObject().value("count").toInt()));
        shown.sort();
        return shown.join(", ").toStdString();
    };
    const QByteArray extra = QByteArray(R"(
        out.playlists = rowsOf(find(skin.item, "playlistsView"))
)") + kPrepareFirst;
    const QString warmUp = QString::fromLatin1(guitest::BrowserLibrary::kPlaylist);
    const QStringList friday { "Glass House", "Night Drive", "Rollers" };
    // Both trees of both sides as the window shows them, and what each
    // list opened shows.
    const auto checkTrees = [&](DrivenWindow& window, const char* when, const std::string& computerPlaylist) {
        // The drive row folded open (a new start shows it closed).
        QJsonObject report = settledReport(window, [](const QJsonObject& r) { return !driveOf(r).isEmpty(); });
        if (!driveOf(report).value("open").toBool())
            window.click(DrivenWindow::point(driveOf(report).value("fold")));
        report = settledReport(window, [&](const QJsonObject& r) {
            return titles(r.value("crates").toArray()) == "Saturday Set 3"
                && titles(driveOf(r).value("crates").toArray()) == "Drive Only 1, Friday Set 3"
                && titles(r.value("playlists").toArray()) == computerPlaylist
                && titles(driveOf(r).value("playlists").toArray()) == "Drive Only 1";
        });
        EXPECT_EQ(titles(report.value("crates").toArray()), "Saturday Set 3") << when << dump(report).toStdString();
        EXPECT_EQ(titles(driveOf(report).value("crates").toArray()), "Drive Only 1, Friday Set 3") << when;
        EXPECT_EQ(titles(report.value("playlists").toArray()), computerPlaylist) << when;
        EXPECT_EQ(titles(driveOf(report).value("playlists").toArray()), "Drive Only 1") << when;
        window.click(DrivenWindow::point(rowTitled(report.value("crates").toArray(), "Saturday Set").value("at")));
        report = settledReport(window, [](const QJsonObject& r) {
            return r.value("title").toString() == "Saturday Set" && rowsOf(r).size() == 3;
        });
        EXPECT_EQ(songsOf(report), friday) << when << dump(report).toStdString();
        window.click(
            DrivenWindow::point(rowTitled(driveOf(report).value("crates").toArray(), "Friday Set").value("at")));
        report = settledReport(window, [](const QJsonObject& r) {
            return r.value("title").toString() == "STICK / Friday Set" && rowsOf(r).size() == 3;
        });
        EXPECT_EQ(songsOf(report), friday) << when << dump(report).toStdString();
        window.click(
            DrivenWindow::point(rowTitled(driveOf(report).value("crates").toArray(), "Drive Only").value("at")));
        report = settledReport(window, [](const QJsonObject& r) {
            return r.value("title").toString() == "STICK / Drive Only" && rowsOf(r).size() == 1;
        });
        EXPECT_EQ(songsOf(report), QStringList { "Drive Set" }) << when << dump(report).toStdString();
        return report;
    };

    {
        DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080), { QStringLiteral("-folderdrive"), drive },
            guitest::probeSkinWith(guitest::windowProbeReport() + extra, guitest::windowProbeItems()));
        ASSERT_TRUE(window.start()) << window.output().constData();
        QJsonObject report = settledReport(window, [](const QJsonObject& r) {
            return countOf(r.value("crates").toArray(), "Friday Set") == 3 && !driveOf(r).isEmpty();
        });
        EXPECT_EQ(countOf(report.value("crates").toArray(), "Drive Only"), -1) << dump(report).toStdString();
        window.drag(DrivenWindow::point(rowTitled(report.value("crates").toArray(), "Friday Set").value("at")),
            DrivenWindow::point(driveOf(report).value("at")));
        report = settledReport(window,
            [](const QJsonObject& r) { return countOf(driveOf(r).value("crates").toArray(), "Friday Set") == 3; });
        ASSERT_EQ(countOf(driveOf(report).value("crates").toArray(), "Friday Set"), 3) << dump(report).toStdString();

        // Renamed from the computer's tree: no "Friday Set" is left there.
        window.click(DrivenWindow::point(rowTitled(report.value("crates").toArray(), "Friday Set").value("at")), 3);
        window.keys({ "Down", "Down", "Down", "Down", "Return" }, 120);
        report = settledReport(
            window, [](const QJsonObject& r) { return r.value("cratePrompt").toObject().value("shown").toBool(); });
        window.type(QStringLiteral("Saturday Set"));
        window.key(QStringLiteral("Return"));
        report = checkTrees(window, "after the rename", "Warm up 2");

        // The drive's track lined up in the prepare list, then dropped onto
        // the second row of the computer's playlist shown in the track list.
        window.click(DrivenWindow::point(driveOf(report).value("at")));
        report = settledReport(window, [](const QJsonObject& r) {
            return r.value("title").toString() == "STICK" && !trackRow(r, "Drive Set").isEmpty();
        });
        window.drag(DrivenWindow::point(trackRow(report, "Drive Set").value("at")),
            DrivenWindow::point(report.value("prepare").toObject().value("at")));
        report = settledReport(window, [](const QJsonObject& r) { return r.value("prepareFirst").isArray(); });
        ASSERT_TRUE(report.value("prepareFirst").isArray()) << dump(report).toStdString();
        window.click(DrivenWindow::point(rowTitled(report.value("playlists").toArray(), warmUp).value("at")));
        report = settledReport(window,
            [&](const QJsonObject& r) { return r.value("title").toString() == warmUp && rowsOf(r).size() == 2; });
        ASSERT_EQ(rowsOf(report).size(), 2) << dump(report).toStdString();
        window.drag(DrivenWindow::point(report.value("prepareFirst")),
            DrivenWindow::point(rowsOf(report).at(1).toObject().value("at")));
        report = settledReport(window, [&](const QJsonObject& r) {
            return rowsOf(r).size() == 3 && countOf(r.value("playlists").toArray(), warmUp) == 3;
        });
        ASSERT_EQ(rowsOf(report).size(), 3) << dump(report).toStdString();
        EXPECT_EQ(rowsOf(report).at(1).toObject().value("song").toString(), "Drive Set") << dump(report).toStdString();
        EXPECT_TRUE(matchesReference(window.lastPicture(), "drives-computers-trees.png"));
        EXPECT_EQ(stored(computerLibrary, 1), "Warm up 3");
        EXPECT_EQ(stored(driveLibrary, 1), "Drive Only 1");
        EXPECT_EQ(stored(computerLibrary, 4), "Saturday Set 3");
        EXPECT_EQ(stored(driveLibrary, 4), "Drive Only 1, Friday Set 3");
        EXPECT_EQ(window.quit(), 0) << window.output().constData();
        EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
    }

    // After a restart the same trees and rows.
    DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080), { QStringLiteral("-folderdrive"), drive },
        guitest::probeSkinWith(guitest::windowProbeReport() + extra, guitest::windowProbeItems()));
    ASSERT_TRUE(window.start()) << window.output().constData();
    checkTrees(window, "after a restart", "Warm up 3");
    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

// The marked row of a tree's rows ("" when none is).
QString markedOf(const QJsonArray& rows)
{
    for (const QJsonValue& row : rows)
        if (row.toObject().value(QStringLiteral("marked")).toBool())
            return row.toObject().value(QStringLiteral("title")).toString();
    return {};
}

// The crates' "title count" of a library file, by title.
QString storedCrates(const QString& file)
{
    return testsupport::sqliteWaiting(file,
        QStringLiteral("SELECT group_concat(title || ' ' || trackCount, ', ') FROM (SELECT title, trackCount FROM "
                       "List WHERE type = 4 ORDER BY title)"))
        .trimmed();
}

// A drive ejected while one of the computer's lists is shown (a crate, then
// after a restart a playlist): the library shows the whole collection, so
// the list is titled "Collection" and the tree marks it; a Delete there
// takes nothing from any crate (one holds every track). The drives view
// says the drive can be removed, and no lock file is left on it. A shown list
// removed from the tree's menu gives way to the collection too; one removed
// above the shown list leaves the mark on the shown one.
TEST_F(DrivesWindowTest, AnEjectOrARemovalShowsTheCollectionUnderItsTitleAndDeleteThereTakesNothing)
{
    const QString drive = library->writeDrive(QStringLiteral("STICK"));
    const std::vector<guitest::GeneratedTrack>& tracks = guitest::generatedTracks();
    library->addToCrate(QStringLiteral("Friday Set"), { tracks.at(0), tracks.at(2), tracks.at(4) });
    library->addToCrate(QStringLiteral("All Promos"), tracks);
    const QString computerLibrary = library->library() + QStringLiteral("/m.db");
    const QString before = storedCrates(computerLibrary);
    ASSERT_EQ(before, "All Promos 6, Friday Set 3");
    // Lock files a killed (or an older) program left on the drive.
    const QString driveFolder = drive + QStringLiteral("/Korvel Library");
    for (const char* stale : { ".writer.lock", ".fsm.db.users" })
        ASSERT_TRUE(QFile(driveFolder + QLatin1Char('/') + QLatin1String(stale)).open(QIODevice::WriteOnly));
    const auto lockFiles = [&] {
        return QDir(driveFolder)
            .entryList({ ".*.lock", ".*.users" }, QDir::Files | QDir::Hidden)
            .join(", ")
            .toStdString();
    };
    const QByteArray extra = R"(
        out.playlists = rowsOf(find(skin.item, "playlistsView"))
)";
    const auto collectionShown = [](const QJsonObject& r) {
        return r.value("title").toString() == "Collection" && rowsOf(r).size() == 6
            && markedOf(r.value("crates").toArray()) == "Collection"
            && markedOf(r.value("playlists").toArray()).isEmpty() && r.value("messageBox").isNull()
            && r.value("dialogBlur").toDouble() == 0.0;
    };
    // Delete on a row of the whole collection: no removal starts, no crate changes.
    const auto deleteTakesNothing = [&](DrivenWindow& window, const char* when) {
        QJsonObject report = settledReport(window, collectionShown);
        window.click(DrivenWindow::point(rowsOf(report).at(1).toObject().value("at")));
        window.key(QStringLiteral("Delete"));
        report = settledReport(window, [](const QJsonObject& r) { return r.value("current").toInt() == 1; });
        for (const QJsonValue& job : report.value(QStringLiteral("seenJobs")).toArray())
            EXPECT_FALSE(job.toString().contains("Removing tracks from ")) << when << dump(report).toStdString();
        EXPECT_EQ(rowsOf(report).size(), 6) << when;
        EXPECT_EQ(storedCrates(computerLibrary), before) << when;
    };
    const auto eject = [](DrivenWindow& window, QJsonObject report) {
        const QJsonArray drives = report.value("drives").toArray();
        EXPECT_EQ(drives.size(), 1) << dump(report).toStdString();
        window.click(DrivenWindow::point(drives.at(0).toObject().value("eject")));
    };
    {
        DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080), { QStringLiteral("-folderdrive"), drive },
            guitest::probeSkinWith(guitest::windowProbeReport() + extra, guitest::windowProbeItems()));
        ASSERT_TRUE(window.start()) << window.output().constData();
        QJsonObject report = settledReport(window, [](const QJsonObject& r) {
            return countOf(r.value("crates").toArray(), "Friday Set") == 3 && !driveOf(r).isEmpty();
        });
        window.click(DrivenWindow::point(rowTitled(report.value("crates").toArray(), "Friday Set").value("at")));
        report = settledReport(window, [](const QJsonObject& r) {
            return r.value("title").toString() == "Friday Set" && rowsOf(r).size() == 3
                && markedOf(r.value("crates").toArray()) == "Friday Set";
        });
        ASSERT_EQ(markedOf(report.value("crates").toArray()), "Friday Set") << dump(report).toStdString();
        eject(window, report);
        report = settledReport(window,
            [&](const QJsonObject& r) { return r.value("driveRows").toArray().isEmpty() && collectionShown(r); });
        EXPECT_EQ(report.value("title").toString(), "Collection") << dump(report).toStdString();
        EXPECT_EQ(markedOf(report.value("crates").toArray()), "Collection");
        // The drive may be pulled now, and it carries no lock file.
        EXPECT_EQ(report.value("ejectedNote").toString(), "STICK can be removed now");
        EXPECT_EQ(lockFiles(), "");
        EXPECT_TRUE(matchesReference(window.lastPicture(), "drives-ejected-list-shown.png"));
        deleteTakesNothing(window, "after the eject with a crate shown");

        // The shown crate removed from its menu (its last entry).
        window.click(DrivenWindow::point(rowTitled(report.value("crates").toArray(), "Friday Set").value("at")));
        report = settledReport(window,
            [](const QJsonObject& r) { return r.value("title").toString() == "Friday Set" && rowsOf(r).size() == 3; });
        window.click(DrivenWindow::point(rowTitled(report.value("crates").toArray(), "Friday Set").value("at")), 3);
        window.keys({ "Up", "Return" }, 120);
        report = settledReport(window, [&](const QJsonObject& r) {
            return countOf(r.value("crates").toArray(), "Friday Set") == -1 && collectionShown(r);
        });
        EXPECT_EQ(report.value("title").toString(), "Collection") << dump(report).toStdString();
        EXPECT_EQ(markedOf(report.value("crates").toArray()), "Collection");
        EXPECT_EQ(storedCrates(computerLibrary), "All Promos 6");
        EXPECT_EQ(window.quit(), 0) << window.output().constData();
        EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
    }

    // After a restart, with the drive back: a playlist shown, then ejected
    // from the drive's menu.
    library->addToCrate(QStringLiteral("Friday Set"), { tracks.at(0), tracks.at(2), tracks.at(4) });
    DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080), { QStringLiteral("-folderdrive"), drive },
        guitest::probeSkinWith(guitest::windowProbeReport() + extra, guitest::windowProbeItems()));
    ASSERT_TRUE(window.start()) << window.output().constData();
    const QString warmUp = QString::fromLatin1(guitest::BrowserLibrary::kPlaylist);
    QJsonObject report = settledReport(window, [&](const QJsonObject& r) {
        return !rowTitled(r.value("playlists").toArray(), warmUp).isEmpty() && !driveOf(r).isEmpty()
            && countOf(r.value("crates").toArray(), "Friday Set") == 3;
    });
    // The shown crate stays marked when a crate above it goes.
    window.click(DrivenWindow::point(rowTitled(report.value("crates").toArray(), "Friday Set").value("at")));
    report = settledReport(window, [](const QJsonObject& r) { return r.value("title").toString() == "Friday Set"; });
    window.click(DrivenWindow::point(rowTitled(report.value("crates").toArray(), "All Promos").value("at")), 3);
    window.keys({ "Up", "Return" }, 120);
    report = settledReport(window, [](const QJsonObject& r) {
        return countOf(r.value("crates").toArray(), "All Promos") == -1
            && markedOf(r.value("crates").toArray()) == "Friday Set";
    });
    EXPECT_EQ(markedOf(report.value("crates").toArray()), "Friday Set") << dump(report).toStdString();
    EXPECT_EQ(report.value("title").toString(), "Friday Set");
    EXPECT_EQ(rowsOf(report).size(), 3);
    library->addToCrate(QStringLiteral("All Promos"), tracks);

    window.click(DrivenWindow::point(rowTitled(report.value("playlists").toArray(), warmUp).value("at")));
    report = settledReport(window, [&](const QJsonObject& r) {
        return r.value("title").toString() == warmUp && rowsOf(r).size() == 2
            && markedOf(r.value("playlists").toArray()) == warmUp && markedOf(r.value("crates").toArray()).isEmpty();
    });
    ASSERT_EQ(markedOf(report.value("playlists").toArray()), warmUp) << dump(report).toStdString();
    window.click(DrivenWindow::point(driveOf(report).value("at")), 3);
    report = settledReport(window, [](const QJsonObject& r) { return driveOf(r).value("menu").toBool(); });
    window.keys({ "Up", "Return" }, 120);
    report = settledReport(window, [&](const QJsonObject& r) {
        return r.value("driveRows").toArray().isEmpty() && collectionShown(r)
            && countOf(r.value("crates").toArray(), "All Promos") == 6;
    });
    EXPECT_EQ(report.value("title").toString(), "Collection") << dump(report).toStdString();
    EXPECT_EQ(markedOf(report.value("playlists").toArray()), "");
    EXPECT_EQ(report.value("ejectedNote").toString(), "STICK can be removed now");
    EXPECT_EQ(lockFiles(), "");
    deleteTakesNothing(window, "after the eject with a playlist shown");
    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

// A drive's track dropped onto the computer's playlist: the playlist holds
// the drive's file (a row of the computer's library that copies the drive
// track's tags and analysis), as libjobs lists it. Loaded, it makes the
// drive in use for an eject. Once the drive is away (ejected) the row is
// drawn missing and does not load ("File unavailable."); with the drive
// back after a restart it is there again.
TEST_F(DrivesWindowTest, ADrivesTrackInTheComputersPlaylistIsTheDrivesFileAndMissingWhileItIsAway)
{
    const QString drive = library->writeDrive(QStringLiteral("STICK"));
    const QString driveFile = drive + QStringLiteral("/Music/set.flac");
    const QString warmUp = QString::fromLatin1(guitest::BrowserLibrary::kPlaylist);
    const QByteArray extra = R"(
        out.playlists = rowsOf(find(skin.item, "playlistsView"))
        out.loadError = text("/Engine/Deck1/Track/ShowFileLoadError")
)";
    // The drive track's row as libjobs lists the playlist.
    const auto listed = [&](const char* kind, const QString& list) {
        QProcess listing;
        listing.start(testsupport::besideProgram(LIBJOBS_PATH),
            { "--library", library->library(), "--device-roots", library->roots(), "list", QLatin1String(kind), list,
                "--format", "tsv", "--columns", "title,path,missing" });
        EXPECT_TRUE(listing.waitForFinished(120000));
        EXPECT_EQ(listing.exitCode(), 0) << listing.readAllStandardError().toStdString();
        const QStringList rows = QString::fromUtf8(listing.readAllStandardOutput())
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                     .filter(QRegularExpression(QStringLiteral("^Drive Set\t")));
        EXPECT_EQ(rows.size(), 1) << kind << " " << list.toStdString();
        return rows.value(0).toStdString();
    };
    // The playlist shown with its 3 rows, the drive's one drawn missing or not.
    const auto showWarmUp = [&](DrivenWindow& window, bool missing) {
        QJsonObject report = settledReport(
            window, [&](const QJsonObject& r) { return !rowTitled(r.value("playlists").toArray(), warmUp).isEmpty(); });
        window.click(DrivenWindow::point(rowTitled(report.value("playlists").toArray(), warmUp).value("at")));
        return settledReport(window, [&](const QJsonObject& r) {
            return r.value("title").toString() == warmUp && rowsOf(r).size() == 3
                && trackRow(r, "Drive Set").value("missing").toBool() == missing;
        });
    };
    {
        DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080), { QStringLiteral("-folderdrive"), drive },
            guitest::probeSkinWith(guitest::windowProbeReport() + extra, guitest::windowProbeItems()));
        ASSERT_TRUE(window.start()) << window.output().constData();
        QJsonObject report = settledReport(window, [&](const QJsonObject& r) {
            return !driveOf(r).isEmpty() && !rowTitled(r.value("playlists").toArray(), warmUp).isEmpty();
        });
        window.click(DrivenWindow::point(driveOf(report).value("at")));
        report = settledReport(window, [](const QJsonObject& r) {
            return r.value("title").toString() == "STICK" && !trackRow(r, "Drive Set").isEmpty();
        });
        window.drag(DrivenWindow::point(trackRow(report, "Drive Set").value("at")),
            DrivenWindow::point(rowTitled(report.value("playlists").toArray(), warmUp).value("at")));
        report = settledReport(
            window, [&](const QJsonObject& r) { return countOf(r.value("playlists").toArray(), warmUp) == 3; });
        ASSERT_EQ(countOf(report.value("playlists").toArray(), warmUp), 3) << dump(report).toStdString();
        // The drive's file, with the tags it has there.
        const std::string present = QStringLiteral("Drive Set\t%1\tno").arg(driveFile).toStdString();
        EXPECT_EQ(listed("--playlist", warmUp), present);
        report = showWarmUp(window, false);
        EXPECT_EQ(trackRow(report, "Drive Set").value("path").toString(), driveFile) << dump(report).toStdString();
        EXPECT_EQ(trackRow(report, "Drive Set").value("artist").toString(), "Orbe");

        // Loaded on deck 1, it holds the drive: the eject asks, and "Eject
        // anyway" unloads it.
        window.doubleClick(DrivenWindow::point(trackRow(report, "Drive Set").value("at")));
        report = settledReport(window, [&](const QJsonObject& r) {
            return r.value("deck1").toObject().value("load").toString() == driveFile
                && r.value("deck1").toObject().value("loaded").toString() == "Song Loaded";
        });
        ASSERT_EQ(report.value("deck1").toObject().value("load").toString(), driveFile) << dump(report).toStdString();
        window.click(DrivenWindow::point(report.value("drives").toArray().at(0).toObject().value("eject")));
        report = settledReport(window, [](const QJsonObject& r) {
            return r.value("messageBox").toObject().value("name").toString() == "deviceEjectDialog"
                && r.value("messageBox").toObject().value("subMessage").toString().contains("unload Tracks");
        });
        ASSERT_TRUE(report.value("messageBox").toObject().value("subMessage").toString().contains("unload Tracks"))
            << dump(report).toStdString();
        window.click(DrivenWindow::point(
            report.value("messageBox").toObject().value("buttons").toObject().value("Eject anyway")));
        report = settledReport(window, [](const QJsonObject& r) {
            return r.value("driveRows").toArray().isEmpty() && r.value("messageBox").isNull()
                && r.value("dialogBlur").toDouble() == 0.0;
        });
        ASSERT_TRUE(report.value("driveRows").toArray().isEmpty()) << dump(report).toStdString();
        EXPECT_NE(report.value("deck1").toObject().value("loaded").toString(), "Song Loaded");

        // Ejected, the drive is away (its folder, which stands for it, stays):
        // the row is missing, and it does not load.
        report = showWarmUp(window, true);
        EXPECT_TRUE(trackRow(report, "Drive Set").value("missing").toBool()) << dump(report).toStdString();
        EXPECT_EQ(trackRow(report, "Drive Set").value("artist").toString(), "Orbe");
        EXPECT_FALSE(trackRow(report, "Glass House").value("missing").toBool());
        EXPECT_TRUE(matchesReference(window.lastPicture(), "drives-track-away.png"));
        window.doubleClick(DrivenWindow::point(trackRow(report, "Drive Set").value("at")));
        report = settledReport(window, [](const QJsonObject& r) {
            return r.value("messageBox").toObject().value("message").toString() == "Failed to load track";
        });
        EXPECT_EQ(
            report.value("messageBox").toObject().value("subMessage").toString().toStdString(), "File unavailable.")
            << dump(report).toStdString();
        window.click(
            DrivenWindow::point(report.value("messageBox").toObject().value("buttons").toObject().value("OK")));
        report = settledReport(window, [](const QJsonObject& r) { return r.value("messageBox").isNull(); });
        ASSERT_TRUE(report.value("messageBox").isNull()) << dump(report).toStdString();
        const std::string away = QStringLiteral("Drive Set\t%1\tyes").arg(driveFile).toStdString();
        EXPECT_EQ(listed("--playlist", warmUp), away);
        EXPECT_EQ(window.quit(), 0) << window.output().constData();
        EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
    }

    // The drive back, after a restart: the row is there, and loads.
    DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080), { QStringLiteral("-folderdrive"), drive },
        guitest::probeSkinWith(guitest::windowProbeReport() + extra, guitest::windowProbeItems()));
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report = settledReport(window, [](const QJsonObject& r) { return !driveOf(r).isEmpty(); });
    EXPECT_TRUE(report.value("messageBox").isNull()) << dump(report).toStdString();
    report = showWarmUp(window, false);
    EXPECT_FALSE(trackRow(report, "Drive Set").value("missing").toBool()) << dump(report).toStdString();
    window.doubleClick(DrivenWindow::point(trackRow(report, "Drive Set").value("at")));
    report = settledReport(window, [&](const QJsonObject& r) {
        return r.value("deck1").toObject().value("load").toString() == driveFile
            && r.value("deck1").toObject().value("loaded").toString() == "Song Loaded";
    });
    EXPECT_EQ(report.value("deck1").toObject().value("loaded").toString(), "Song Loaded") << dump(report).toStdString();
    const std::string back = QStringLiteral("Drive Set\t%1\tno").arg(driveFile).toStdString();
    EXPECT_EQ(listed("--playlist", warmUp), back);
    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

// A drive's track dropped onto the computer's crate joins the crate of that
// path in the drive's own library (made there when missing), shown under
// the drive, where `libjobs import --crate` puts a drive's file too; the
// computer's crate keeps its own rows alone, so an eject leaves nothing of
// the drive in it. After a restart with the drive back, the drive's crates
// hold the window's drop and the tool's import.
TEST_F(DrivesWindowTest, ADrivesTrackDroppedOntoTheComputersCrateJoinsTheCrateOfThatPathOnTheDrive)
{
    const QString drive = library->writeDrive(QStringLiteral("STICK"));
    const QString driveFile = drive + QStringLiteral("/Music/set.flac");
    const QString driveLibrary = drive + QStringLiteral("/Korvel Library");
    const QString peakTime = QStringLiteral("Peak Time");
    const guitest::GeneratedTrack& own = guitest::generatedTracks().at(1);
    library->addToCrate(peakTime, { own });
    const QString ownRow = QStringLiteral("%1\t%2\tno").arg(QLatin1String(own.title), library->path(own));
    const QString driveRow = QStringLiteral("Drive Set\t%1\tno").arg(driveFile);
    // The crate's rows as libjobs lists them in the library in `folder`
    // (the computer's, with the drives' roots, or the drive's).
    const auto listed = [&](const QString& folder, const QString& crate) {
        QProcess listing;
        listing.start(testsupport::besideProgram(LIBJOBS_PATH),
            { "--library", folder, "--device-roots", library->roots(), "list", "--crate", crate, "--format", "tsv",
                "--columns", "title,path,missing" });
        EXPECT_TRUE(listing.waitForFinished(120000));
        EXPECT_EQ(listing.exitCode(), 0) << listing.readAllStandardError().toStdString();
        QStringList rows = QString::fromUtf8(listing.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        rows.removeAll(QStringLiteral("title\tpath\tmissing"));
        return rows.join(QLatin1String(" | "));
    };
    const QString computerFile = library->library() + QStringLiteral("/m.db");
    const QString driveFileOfLibrary = driveLibrary + QStringLiteral("/m.db");
    // The crate `title` of the computer's tree (or the drive's) shown with its one row.
    const auto show = [&](DrivenWindow& window, bool onDrive, const QString& title, const char* song) {
        const auto tree
            = [onDrive](const QJsonObject& r) { return (onDrive ? driveOf(r) : r).value("crates").toArray(); };
        QJsonObject report = settledReport(window, [&](const QJsonObject& r) { return countOf(tree(r), title) == 1; });
        window.click(DrivenWindow::point(rowTitled(tree(report), title).value("at")));
        const QString heading = onDrive ? QStringLiteral("STICK / ") + title : title;
        report = settledReport(window, [&](const QJsonObject& r) {
            return r.value("title").toString() == heading && rowsOf(r).size() == 1 && !trackRow(r, song).isEmpty();
        });
        EXPECT_EQ(rowsOf(report).size(), 1) << dump(report).toStdString();
        EXPECT_FALSE(trackRow(report, song).isEmpty()) << song << dump(report).toStdString();
        EXPECT_FALSE(trackRow(report, song).value("missing").toBool()) << dump(report).toStdString();
        return report;
    };
    // The window started with the drive's collection shown and its lists
    // folded open (empty when it did not start).
    const auto startWithTheDriveShown = [&](DrivenWindow& window) {
        if (!window.start()) {
            ADD_FAILURE() << window.output().constData();
            return QJsonObject();
        }
        const QJsonObject report = settledReport(window, [&](const QJsonObject& r) {
            return !driveOf(r).isEmpty() && countOf(r.value("crates").toArray(), peakTime) == 1;
        });
        window.click(DrivenWindow::point(driveOf(report).value("at")));
        return settledReport(window, [](const QJsonObject& r) {
            return r.value("title").toString() == "STICK" && !trackRow(r, "Drive Set").isEmpty();
        });
    };
    {
        DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080), { QStringLiteral("-folderdrive"), drive },
            guitest::probeSkinWith(guitest::windowProbeReport(), guitest::windowProbeItems()));
        QJsonObject report = startWithTheDriveShown(window);
        ASSERT_FALSE(report.isEmpty());
        window.drag(DrivenWindow::point(trackRow(report, "Drive Set").value("at")),
            DrivenWindow::point(rowTitled(report.value("crates").toArray(), peakTime).value("at")));
        report = settledReport(
            window, [&](const QJsonObject& r) { return countOf(driveOf(r).value("crates").toArray(), peakTime) == 1; });
        ASSERT_EQ(countOf(driveOf(report).value("crates").toArray(), peakTime), 1) << dump(report).toStdString();
        EXPECT_TRUE(seenJob(report, "exporting Packing files to STICK")) << dump(report).toStdString();
        EXPECT_EQ(countOf(report.value("crates").toArray(), peakTime), 1);
        EXPECT_EQ(storedCrates(computerFile), "Peak Time 1");
        EXPECT_EQ(storedCrates(driveFileOfLibrary), "Peak Time 1");
        EXPECT_EQ(listed(library->library(), peakTime), ownRow);
        EXPECT_EQ(listed(driveLibrary, peakTime), driveRow);
        report = show(window, true, peakTime, "Drive Set");
        EXPECT_EQ(trackRow(report, "Drive Set").value("path").toString(), driveFile) << dump(report).toStdString();
        EXPECT_TRUE(matchesReference(window.lastPicture(), "drives-crate-of-the-drive.png"));
        show(window, false, peakTime, own.title);

        // Ejected: the computer's crate is as it was, nothing in it missing.
        window.click(DrivenWindow::point(report.value("drives").toArray().at(0).toObject().value("eject")));
        report = settledReport(window, [](const QJsonObject& r) {
            return r.value("driveRows").toArray().isEmpty() && r.value("messageBox").isNull()
                && r.value("dialogBlur").toDouble() == 0.0;
        });
        ASSERT_TRUE(report.value("driveRows").toArray().isEmpty()) << dump(report).toStdString();
        show(window, false, peakTime, own.title);
        EXPECT_EQ(listed(library->library(), peakTime), ownRow);
        EXPECT_EQ(listed(driveLibrary, peakTime), driveRow);
        EXPECT_EQ(window.quit(), 0) << window.output().constData();
        EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
    }

    // The tool's import of the drive's file into a crate of the computer's
    // path puts it into the drive's crate as well.
    const QString openers = QStringLiteral("Openers");
    QProcess import;
    import.start(testsupport::besideProgram(LIBJOBS_PATH),
        { "--library", library->library(), "--device-roots", library->roots(), "import", "--crate", openers,
            driveFile });
    ASSERT_TRUE(import.waitForFinished(120000));
    ASSERT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();
    EXPECT_EQ(storedCrates(computerFile), "Peak Time 1");
    EXPECT_EQ(storedCrates(driveFileOfLibrary), "Openers 1, Peak Time 1");

    // After a restart with the drive back: each library's crates as stored.
    DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080), { QStringLiteral("-folderdrive"), drive },
        guitest::probeSkinWith(guitest::windowProbeReport(), guitest::windowProbeItems()));
    ASSERT_FALSE(startWithTheDriveShown(window).isEmpty());
    QJsonObject report = settledReport(window, [&](const QJsonObject& r) {
        return countOf(driveOf(r).value("crates").toArray(), openers) == 1
            && countOf(driveOf(r).value("crates").toArray(), peakTime) == 1;
    });
    EXPECT_EQ(countOf(report.value("crates").toArray(), openers), -1) << dump(report).toStdString();
    show(window, true, openers, "Drive Set");
    show(window, true, peakTime, "Drive Set");
    show(window, false, peakTime, own.title);
    EXPECT_EQ(listed(library->library(), peakTime), ownRow);
    EXPECT_EQ(listed(driveLibrary, peakTime), driveRow);
    EXPECT_EQ(listed(driveLibrary, openers), driveRow);
    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

// A drive that holds only another program's export, no library of this
// program: the import is offered as soon as the drive is found (no start
// logs a failed job for it), and the imported track has the export's length.
TEST_F(DrivesWindowTest, AnExportOnADriveWithoutALibraryIsOfferedAndImportedWithItsLength)
{
    const QString drive = library->roots() + QStringLiteral("/BARE");
    ASSERT_TRUE(QDir().mkpath(drive + QStringLiteral("/Music")));
    QProcess sox;
    sox.start(QStringLiteral("sox"),
        { "-n", "-r", "44100", "-c", "2", drive + QStringLiteral("/Music/set.flac"), "synth", "3", "sine", "330" });
    ASSERT_TRUE(sox.waitForFinished(60000));
    ASSERT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
    writeExport(drive);
    DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080), { QStringLiteral("-folderdrive"), drive },
        guitest::probeSkinWith(guitest::windowProbeReport(), guitest::windowProbeItems()));
    ASSERT_TRUE(window.start()) << window.output().constData();

    QJsonObject report = importQuestion(window);
    const QJsonObject box = report.value("messageBox").toObject();
    ASSERT_EQ(box.value("name").toString(), "rekordBoxImportMessageBox") << dump(report).toStdString();
    EXPECT_TRUE(box.value("message").toString().contains("BARE"));

    window.click(DrivenWindow::point(box.value("buttons").toObject().value("Import")));
    report = settledReport(window,
        [](const QJsonObject& r) { return countOf(driveOf(r).value("playlists").toArray(), "Club Night") == 1; });
    ASSERT_EQ(countOf(driveOf(report).value("playlists").toArray(), "Club Night"), 1) << dump(report).toStdString();
    window.click(
        DrivenWindow::point(rowTitled(driveOf(report).value("playlists").toArray(), "Club Night").value("at")));
    report = settledReport(window, [](const QJsonObject& r) { return songsOf(r) == QStringList { "Drive Set" }; });
    ASSERT_EQ(songsOf(report), QStringList { "Drive Set" }) << dump(report).toStdString();
    EXPECT_EQ(trackRow(report, "Drive Set").value("length").toString(), "03:35") << dump(report).toStdString();
    EXPECT_TRUE(matchesReference(window.lastPicture(), "drives-export-imported.png"));
    EXPECT_TRUE(QFileInfo::exists(drive + QStringLiteral("/Korvel Library/m.db")));

    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
    EXPECT_FALSE(window.output().contains("Job failed")) << window.output().constData();
}

// A playlist folder "Sets" in the drive's own library.
void makePlaylistFolder(const guitest::BrowserLibrary& library, const QString& drive)
{
    ulvoUtils::path::setAdditionalDeviceRoots({ library.roots() });
    auto librarian = std::make_shared<librarian::Librarian>();
    ASSERT_TRUE(librarian->addDefaultDevice(library.library().toStdString()));
    librarian->setDrivePaths({ drive.toStdString() });
    (void)librarian->searchForNewDevices(librarian->getDrivePaths());
    const std::shared_ptr<librarian::Database> database
        = librarian->getOrCreateDatabaseForDatabaseRootPath((drive + QStringLiteral("/Korvel Library")).toStdString());
    ASSERT_TRUE(database);
    std::vector<std::string> sets { "Sets" };
    librarian::List made;
    ASSERT_EQ(librarian->createList(librarian::Playlist, database, sets, true, made, false), librarian::Ok);
    ulvoUtils::path::setAdditionalDeviceRoots({});
}

// The probe's report of the Folders section's fold and of its "Fresh" folder.
const char* const kFreshFolder = R"(
        var section = find(skin.item, "foldersSection")
        out.foldersFold = section ? place(section, 8, 12) : null
        var fresh = find(skin.item, "folder_Fresh")
        out.freshFolder = fresh && fresh.visible && fresh.height > 0 ? place(fresh, 60, fresh.height / 2) : null
)";

// A report taken once no job was left at the one before (a file check the
// new tracks bring may start meanwhile).
QJsonObject quietReport(DrivenWindow& window)
{
    int quiet = 0;
    return window.reportUntil([&](const QJsonObject& r) {
        quiet = r.value("status").toObject().value("jobs").toArray().isEmpty() ? quiet + 1 : 0;
        return quiet >= 2;
    });
}

// A folder of the computer dragged from the Folders section onto the
// drive's playlist folder: its files are packed onto the drive, into a new
// playlist of the folder's name in that folder.
TEST_F(DrivesWindowTest, AFolderDroppedOntoADrivesPlaylistFolderBecomesANewPlaylistInIt)
{
    const QString drive = library->writeDrive(QStringLiteral("STICK"));
    makePlaylistFolder(*library, drive);
    ASSERT_FALSE(HasFailure());
    library->writeLooseTracks(QStringLiteral("Fresh"));
    DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080), { QStringLiteral("-folderdrive"), drive },
        guitest::probeSkinWith(guitest::windowProbeReport() + kFreshFolder, guitest::windowProbeItems()));
    ASSERT_TRUE(window.start()) << window.output().constData();

    // The drive's playlists, its folder among them.
    QJsonObject report = settledReport(window, [](const QJsonObject& r) { return !driveOf(r).isEmpty(); });
    ASSERT_FALSE(driveOf(report).isEmpty()) << dump(report).toStdString();
    if (!driveOf(report).value("open").toBool())
        window.click(DrivenWindow::point(driveOf(report).value("fold")));
    report = settledReport(window,
        [](const QJsonObject& r) { return !rowTitled(driveOf(r).value("playlists").toArray(), "Sets").isEmpty(); });
    const QJsonObject sets = rowTitled(driveOf(report).value("playlists").toArray(), "Sets");
    ASSERT_FALSE(sets.isEmpty()) << dump(report).toStdString();

    // The Folders section unfolded, its "Fresh" folder dragged onto "Sets".
    window.click(DrivenWindow::point(report.value("foldersFold")));
    report = settledReport(window, [](const QJsonObject& r) { return r.value("freshFolder").isArray(); });
    ASSERT_TRUE(report.value("freshFolder").isArray()) << dump(report).toStdString();
    window.drag(DrivenWindow::point(report.value("freshFolder")), DrivenWindow::point(sets.value("at")));
    report = settledReport(window, [](const QJsonObject& r) {
        return seenJob(r, "exporting Packing files to")
            && r.value("status").toObject().value("jobs").toArray().isEmpty();
    });
    EXPECT_TRUE(seenJob(report, "exporting Packing files to")) << dump(report).toStdString();
    report = quietReport(window);
    const QString entries = testsupport::sqliteWaiting(drive + QStringLiteral("/Korvel Library/m.db"),
        QStringLiteral("SELECT l.path || ' ' || l.isFolder || ' ' || count(e.id) FROM List l LEFT JOIN ListTrackList e "
                       "ON e.listId = l.id AND e.listType = l.type WHERE l.type = 1 GROUP BY l.id ORDER BY l.path"));
    EXPECT_EQ(entries.trimmed(), "Sets; 1 0\nSets;Fresh; 0 2") << entries.toStdString();
    EXPECT_TRUE(matchesReference(window.lastPicture(), "drives-folder-dropped.png"));

    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

// The lists of a library, "path folder tracks" a line, in path order.
QString listsOf(const QString& library)
{
    return testsupport::sqliteWaiting(library + QStringLiteral("/m.db"),
        QStringLiteral("SELECT l.path || ' ' || l.isFolder || ' ' || count(e.id) FROM List l LEFT JOIN ListTrackList e "
                       "ON e.listId = l.id AND e.listType = l.type WHERE l.type = 1 GROUP BY l.id ORDER BY l.path"))
        .trimmed();
}

// What `libjobs tree` prints of a library's playlists.
QString treeOf(const guitest::BrowserLibrary& library, const QString& folder)
{
    QProcess tree;
    tree.start(testsupport::besideProgram(LIBJOBS_PATH),
        { "--library", folder, "--device-roots", library.roots(), "tree", "--type", "playlist" });
    EXPECT_TRUE(tree.waitForFinished(120000));
    EXPECT_EQ(tree.exitCode(), 0) << tree.readAllStandardError().toStdString();
    return QString::fromUtf8(tree.readAllStandardOutput()).trimmed();
}

// Only playlist folders hold lists. A new playlist or folder asked for from
// a plain playlist's menu, on the computer and on a drive, is made beside
// it, a playlist dropped onto a plain playlist goes after it (packed onto
// the drive when the plain playlist is the drive's), and a folder
// of files dropped onto one (on the computer, or packed onto the drive)
// joins its tracks: nothing is ever made inside a plain playlist, as the
// libraries and their trees (`libjobs tree`) show.
TEST_F(DrivesWindowTest, AListAskedForOrDroppedAtAPlainPlaylistGoesBesideIt)
{
    const QString drive = library->writeDrive(QStringLiteral("STICK"));
    const QString driveLibrary = drive + QStringLiteral("/Korvel Library");
    {
        QProcess adding;
        adding.start(testsupport::besideProgram(LIBJOBS_PATH),
            { "--library", driveLibrary, "--device-roots", library->roots(), "add", "--playlist", "Gig",
                drive + QStringLiteral("/Music/set.flac") });
        ASSERT_TRUE(adding.waitForFinished(120000));
        ASSERT_EQ(adding.exitCode(), 0) << adding.readAllStandardError().toStdString();
    }
    library->writeLooseTracks(QStringLiteral("Fresh"));
    const QByteArray extra = QByteArray(kFreshFolder) + R"(
        out.playlists = rowsOf(find(skin.item, "playlistsView"))
        var ownPrompt = find(skin.item, "playlistsView").prompt
        out.playlistPrompt = { shown: ownPrompt.opened, title: ownPrompt.title }
        var driveRow = dv && dv.drives.count > 0 ? dv.drives.itemAt(0) : null
        var drivePrompt = driveRow ? driveRow.playlistsTree.prompt : null
        out.drivePrompt = { shown: drivePrompt ? drivePrompt.opened : false, title: drivePrompt ? drivePrompt.title : "" }
        out.driveTreeMenu = driveRow ? driveRow.playlistsTree.menu.opened : false
)";
    const QString warmUp = QString::fromLatin1(guitest::BrowserLibrary::kPlaylist);
    DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080), { QStringLiteral("-folderdrive"), drive },
        guitest::probeSkinWith(guitest::windowProbeReport() + extra, guitest::windowProbeItems()), true);
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report = settledReport(window, [&](const QJsonObject& r) {
        return !rowTitled(r.value("playlists").toArray(), warmUp).isEmpty() && !driveOf(r).isEmpty();
    });
    if (!driveOf(report).value("open").toBool())
        window.click(DrivenWindow::point(driveOf(report).value("fold")));
    report = settledReport(window,
        [](const QJsonObject& r) { return !rowTitled(driveOf(r).value("playlists").toArray(), "Gig").isEmpty(); });
    ASSERT_FALSE(rowTitled(driveOf(report).value("playlists").toArray(), "Gig").isEmpty())
        << dump(report).toStdString();

    // The computer's plain playlist: "New Playlist" from its menu, named.
    window.click(DrivenWindow::point(rowTitled(report.value("playlists").toArray(), warmUp).value("at")), 3);
    report = settledReport(window, [](const QJsonObject& r) { return r.value("playlistMenu").toBool(); });
    window.keys({ "Down", "Return" }, 120);
    report = settledReport(
        window, [](const QJsonObject& r) { return r.value("playlistPrompt").toObject().value("shown").toBool(); });
    ASSERT_EQ(report.value("playlistPrompt").toObject().value("title").toString(), "New Playlist")
        << dump(report).toStdString();
    window.type(QStringLiteral("Encore"));
    window.key(QStringLiteral("Return"));
    report = settledReport(
        window, [](const QJsonObject& r) { return !rowTitled(r.value("playlists").toArray(), "Encore").isEmpty(); });

    // The drive's plain playlist: "New Folder" from its menu, named.
    window.click(DrivenWindow::point(rowTitled(driveOf(report).value("playlists").toArray(), "Gig").value("at")), 3);
    report = settledReport(window, [](const QJsonObject& r) { return r.value("driveTreeMenu").toBool(); });
    window.keys({ "Down", "Down", "Return" }, 120);
    report = settledReport(
        window, [](const QJsonObject& r) { return r.value("drivePrompt").toObject().value("shown").toBool(); });
    ASSERT_EQ(report.value("drivePrompt").toObject().value("title").toString(), "New Folder")
        << dump(report).toStdString();
    window.type(QStringLiteral("Later"));
    window.key(QStringLiteral("Return"));
    report = settledReport(window,
        [](const QJsonObject& r) { return !rowTitled(driveOf(r).value("playlists").toArray(), "Later").isEmpty(); });

    // The new playlist dropped onto the middle of the plain one: after it.
    window.drag(DrivenWindow::point(rowTitled(report.value("playlists").toArray(), "Encore").value("at")),
        DrivenWindow::point(rowTitled(report.value("playlists").toArray(), warmUp).value("at")));
    report = settledReport(window, [&](const QJsonObject& r) {
        const QJsonArray rows = r.value("playlists").toArray();
        return rows.size() >= 2 && rows.at(rows.size() - 2).toObject().value("title").toString() == warmUp
            && rows.at(rows.size() - 1).toObject().value("title").toString() == "Encore";
    });
    const QJsonArray rows = report.value("playlists").toArray();
    ASSERT_GE(rows.size(), 2) << dump(report).toStdString();
    EXPECT_EQ(rows.at(rows.size() - 2).toObject().value("title").toString(), warmUp) << dump(report).toStdString();
    EXPECT_EQ(rows.at(rows.size() - 1).toObject().value("title").toString(), "Encore") << dump(report).toStdString();

    // The computer's playlist dropped onto the drive's plain playlist:
    // packed onto the drive beside it.
    window.drag(DrivenWindow::point(rows.at(rows.size() - 1).toObject().value("at")),
        DrivenWindow::point(rowTitled(driveOf(report).value("playlists").toArray(), "Gig").value("at")));
    report = settledReport(window, [](const QJsonObject& r) {
        return !rowTitled(driveOf(r).value("playlists").toArray(), "Encore").isEmpty()
            && r.value("status").toObject().value("jobs").toArray().isEmpty();
    });
    EXPECT_FALSE(rowTitled(driveOf(report).value("playlists").toArray(), "Encore").isEmpty())
        << dump(report).toStdString();

    // The Folders section's "Fresh" dropped onto the computer's plain
    // playlist, then onto the drive's: its two files join each.
    window.click(DrivenWindow::point(report.value("foldersFold")));
    report = settledReport(window, [](const QJsonObject& r) { return r.value("freshFolder").isArray(); });
    ASSERT_TRUE(report.value("freshFolder").isArray()) << dump(report).toStdString();
    window.drag(DrivenWindow::point(report.value("freshFolder")),
        DrivenWindow::point(rowTitled(report.value("playlists").toArray(), warmUp).value("at")));
    report = settledReport(
        window, [&](const QJsonObject& r) { return countOf(r.value("playlists").toArray(), warmUp) == 4; });
    EXPECT_EQ(countOf(report.value("playlists").toArray(), warmUp), 4) << dump(report).toStdString();
    window.drag(DrivenWindow::point(report.value("freshFolder")),
        DrivenWindow::point(rowTitled(driveOf(report).value("playlists").toArray(), "Gig").value("at")));
    report = settledReport(window, [](const QJsonObject& r) {
        return countOf(driveOf(r).value("playlists").toArray(), "Gig") == 3
            && r.value("status").toObject().value("jobs").toArray().isEmpty();
    });
    EXPECT_EQ(countOf(driveOf(report).value("playlists").toArray(), "Gig"), 3) << dump(report).toStdString();
    report = quietReport(window);
    EXPECT_TRUE(matchesReference(window.lastPicture(), "drives-beside-plain-playlists.png"));
    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();

    EXPECT_EQ(listsOf(library->library()), QStringLiteral("Encore; 0 0\n%1; 0 4").arg(warmUp));
    EXPECT_EQ(listsOf(driveLibrary), "Encore; 0 0\nGig; 0 3\nLater; 1 0");
    // The trees: two blanks a level, every list at the top.
    const QString computerTree = treeOf(*library, library->library());
    const QString driveTree = treeOf(*library, driveLibrary);
    for (const QString& line : { QStringLiteral("\n  Encore\t"), QStringLiteral("\n  %1\t").arg(warmUp) })
        EXPECT_TRUE(computerTree.contains(line)) << computerTree.toStdString();
    for (const char* line : { "\n  Encore\t", "\n  Gig\t", "\n  Later\t" })
        EXPECT_TRUE(driveTree.contains(QLatin1String(line))) << driveTree.toStdString();
    EXPECT_FALSE(computerTree.contains(QStringLiteral("\n    "))) << computerTree.toStdString();
    EXPECT_FALSE(driveTree.contains(QStringLiteral("\n    "))) << driveTree.toStdString();
}

// Every file on the drive with its bytes' hash, but the library's writer
// lock (which lives only while it is held).
QStringList driveFiles(const QString& drive)
{
    QStringList files;
    QDirIterator walk(drive, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        if (walk.fileName() == QLatin1String(librarian::LibraryWriterLock::kFileName))
            continue;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        files << QDir(drive).relativeFilePath(path) + QLatin1Char(' ')
                + QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex();
    }
    files.sort();
    return files;
}

// Drives plugged into and pulled out of the running program: a folder is
// mounted (a bind mount) below /mnt in a user and mount namespace the
// program runs in, as a stick's file system is mounted there, and the
// program's own mount watcher sees it come and go. udev's records (in a
// /run of the namespace's own) call it an exFAT volume on USB.
class DriveSocket
{
public:
    DriveSocket()
    {
        if (!m_namespace.isReady())
            return;
        for (const char* folder : { "mnt", "run/udev/data", "stage" })
            QDir().mkpath(m_space.file(QLatin1String(folder)));
        m_ready = m_namespace.bind(m_space.file(QStringLiteral("mnt")), QStringLiteral("/mnt"))
            && m_namespace.bind(m_space.file(QStringLiteral("run")), QStringLiteral("/run"));
    }

    bool isReady() const { return m_ready; }
    std::string error() const { return m_ready ? std::string() : "no mount namespace: " + m_namespace.error(); }
    // What the program is started with to live in the namespace.
    QStringList runner() const { return m_namespace.enterCommand(); }

    // The drive's folder mounted at /mnt/NAME: mounted aside, given its
    // record, then moved in place (a drive has its record before it is
    // mounted).
    bool plugIn(const QString& drive, bool readOnly = false)
    {
        const QString stage = m_space.file(QStringLiteral("stage"));
        if (!m_namespace.bind(drive, stage) || (readOnly && !m_namespace.makeReadOnly(stage)))
            return false;
        return place(QFileInfo(drive).fileName());
    }
    // A fresh drive of 1 MiB (a tmpfs) named `name`.
    bool plugInSmall(const QString& name)
    {
        return m_namespace.mountTmpfs(m_space.file(QStringLiteral("stage"))) && place(name);
    }
    // Pulled out while the program may hold files of it open.
    bool pull(const QString& name) { return m_namespace.detach(QStringLiteral("/mnt/") + name); }

private:
    // What is mounted at the stage given its record and moved to /mnt/NAME.
    bool place(const QString& name)
    {
        const QString stage = m_space.file(QStringLiteral("stage"));
        QDir().mkpath(m_space.file(QStringLiteral("mnt/") + name));
        const QByteArray record = "E:ID_BUS=usb\nE:ID_FS_TYPE=exfat\nE:ID_FS_LABEL_ENC=" + name.toUtf8() + "\n";
        // The record of the table's number, and of the mounted block
        // device's own where it shows another (btrfs): the watcher reads that.
        QStringList numbers;
        const std::optional<QByteArray> table = ulvoDrives::readMountInfo(m_namespace.mountInfoPath());
        for (const ulvoDrives::MountEntry& entry : ulvoDrives::parseMountInfo(table.value_or(QByteArray())))
            if (entry.mountPoint == stage) {
                numbers << entry.deviceNumber;
                struct stat status {
                };
                if (::stat(QFile::encodeName(entry.source).constData(), &status) == 0 && S_ISBLK(status.st_mode))
                    numbers << QStringLiteral("%1:%2").arg(major(status.st_rdev)).arg(minor(status.st_rdev));
            }
        if (numbers.isEmpty())
            return false;
        for (const QString& number : numbers) {
            QFile file(m_space.file(QStringLiteral("run/udev/data/b") + number));
            if (number.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(record) != record.size())
                return false;
        }
        return m_namespace.move(stage, QStringLiteral("/mnt/") + name);
    }

public:
    // Pulled out: its file system unmounted (refused while the program holds
    // a file of it open).
    bool takeOut(const QString& name) { return m_namespace.unmount(QStringLiteral("/mnt/") + name); }

private:
    testsupport::MountNamespace m_namespace;
    testsupport::TempFolder m_space;
    bool m_ready = false;
};

const char* const kUnopenedNote = R"(
        var unopened = find(skin.item, "unopenedNote")
        out.unopenedNote = unopened && unopened.visible ? unopened.text : null
)";

// The box that tells of a drive pulled out improperly: whether it is up and
// how many of its reports wait.
const char* const kImproperBox = R"(
        var improper = find(skin.item, "improperDeviceEjectMessageBox")
        out.improperBox = improper ? { opened: improper.opened === true, pending: improper.pending } : null
)";

// A report once the box that tells of a drive whose library could not be
// opened is up.
QJsonObject refusalBox(DrivenWindow& window)
{
    return window.reportUntil(
        [](const QJsonObject& r) {
            return r.value("messageBox").toObject().value("name").toString() == "jobFailedMessageBox"
                && r.value("dialogBlur").toDouble() == 10.0;
        },
        600);
}

// The box closed with its OK; the report once it is gone.
QJsonObject closeBox(DrivenWindow& window, const QJsonObject& box)
{
    window.click(DrivenWindow::point(box.value("buttons").toObject().value("OK")));
    return settledReport(window,
        [](const QJsonObject& r) { return r.value("messageBox").isNull() && r.value("dialogBlur").toDouble() == 0.0; });
}

// The drive pulled out: its note goes, and no drive is listed.
void takeOut(DrivenWindow& window, DriveSocket& socket, const char* when)
{
    ASSERT_TRUE(socket.takeOut(QStringLiteral("STICK"))) << when << ": the program holds a file of the drive open";
    const QJsonObject report = settledReport(window, [](const QJsonObject& r) {
        return r.value("unopenedNote").isNull() && r.value("driveRows").toArray().isEmpty();
    });
    EXPECT_TRUE(report.value("unopenedNote").isNull()) << when << dump(report).toStdString();
    EXPECT_TRUE(report.value("drives").toArray().isEmpty()) << when;
}

// The drive plugged in again: listed with its library, whose track shows.
void attachesWithItsLibrary(DrivenWindow& window, DriveSocket& socket, const QString& drive)
{
    ASSERT_TRUE(socket.plugIn(drive));
    QJsonObject report = settledReport(window, [](const QJsonObject& r) { return !driveOf(r).isEmpty(); });
    ASSERT_EQ(driveOf(report).value("name").toString(), "STICK") << dump(report).toStdString();
    EXPECT_TRUE(report.value("unopenedNote").isNull());
    EXPECT_TRUE(report.value("messageBox").isNull()) << dump(report).toStdString();
    window.click(DrivenWindow::point(driveOf(report).value("at")));
    report = settledReport(
        window, [](const QJsonObject& r) { return r.value("title").toString() == "STICK" && rowsOf(r).size() == 1; });
    EXPECT_EQ(songsOf(report), QStringList({ "Drive Set" })) << window.output().constData();
}

// A drive whose library another writer holds past the attach's wait: the
// window says which drive and why in a box, writes nothing to it and shows
// no drive with an empty library, but a note that its library could not be
// opened. Pulled out, the note goes; plugged in again once the writer let
// go, the drive and its collection are there, the program never restarted.
TEST_F(DrivesWindowTest, ADriveWhoseLibraryAnotherWriterHoldsIsRefusedSayingItIsBusyAndAttachesWhenPluggedInAgain)
{
    DriveSocket socket;
    if (!socket.isReady())
        GTEST_SKIP() << socket.error();
    const QString drive = library->writeDrive(QStringLiteral("STICK"));
    const QStringList before = driveFiles(drive);
    std::string why;
    auto held = librarian::LibraryWriterLock::take(
        (drive + QStringLiteral("/Korvel Library")).toStdString(), why, std::chrono::milliseconds(0));
    ASSERT_TRUE(held) << why;
    ASSERT_TRUE(socket.plugIn(drive));
    DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080), {},
        guitest::probeSkinWith(guitest::windowProbeReport() + kUnopenedNote, guitest::windowProbeItems()), true,
        socket.runner());
    ASSERT_TRUE(window.start()) << window.output().constData();
    // The attach waits for the lock, then gives up: its reason is shown.
    QJsonObject report = refusalBox(window);
    const QJsonObject box = report.value("messageBox").toObject();
    ASSERT_EQ(box.value("name").toString(), "jobFailedMessageBox") << dump(report).toStdString();
    EXPECT_EQ(box.value("message").toString(), "The drive's library could not be opened");
    const QString reason = box.value("subMessage").toString();
    EXPECT_TRUE(reason.contains("STICK is busy")) << reason.toStdString();
    EXPECT_TRUE(reason.contains("in use by another writer")) << reason.toStdString();
    // Named with that, and listed as no drive with a library.
    EXPECT_EQ(report.value("unopenedNote").toString(), "STICK: its library could not be opened");
    EXPECT_TRUE(report.value("driveRows").toArray().isEmpty()) << dump(report).toStdString();
    EXPECT_TRUE(report.value("drives").toArray().isEmpty());
    EXPECT_EQ(driveFiles(drive), before);
    EXPECT_TRUE(matchesReference(window.lastPicture(), "drives-busy.png"));
    report = closeBox(window, box);
    EXPECT_TRUE(report.value("messageBox").isNull()) << dump(report).toStdString();
    EXPECT_EQ(report.value("unopenedNote").toString(), "STICK: its library could not be opened");
    EXPECT_TRUE(matchesReference(window.lastPicture(), "drives-busy-note.png"));

    takeOut(window, socket, "busy");
    EXPECT_EQ(driveFiles(drive), before);
    held.reset();
    attachesWithItsLibrary(window, socket, drive);
    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

// A drive whose library file is damaged, plugged into the running window:
// the box says its library could not be opened and why, nothing on the
// drive is removed or written, no drive with an empty library is listed but
// the drive's note; pulled out, the note goes. Mended and plugged in again,
// the drive attaches with its collection.
TEST_F(DrivesWindowTest, ADriveWithADamagedLibraryIsRefusedWithItsReasonAndAttachesOnceMended)
{
    DriveSocket socket;
    if (!socket.isReady())
        GTEST_SKIP() << socket.error();
    const QString drive = library->writeDrive(QStringLiteral("STICK"));
    const QString file = drive + QStringLiteral("/Korvel Library/m.db");
    QFile original(file);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray intact = original.readAll();
    original.close();
    ASSERT_GT(intact.size(), 3 * 4096);
    struct Damage {
        const char* what;
        std::function<QByteArray(QByteArray)> spoil;
    };
    const std::vector<Damage> damages {
        { "garbage", [](const QByteArray&) { return QByteArray("garbage\n"); } },
        { "cut in half", [](const QByteArray& bytes) { return bytes.left(bytes.size() / 2); } },
        { "its schema page zeroed",
            [](QByteArray bytes) {
                // The first page past the header's 100 bytes: the schema's table.
                std::fill(bytes.begin() + 100, bytes.begin() + 4096, '\0');
                return bytes;
            } },
        { "a table's page zeroed",
            [](QByteArray bytes) {
                std::fill(bytes.begin() + 4096, bytes.begin() + 2 * 4096, '\0');
                return bytes;
            } },
    };
    DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080), {},
        guitest::probeSkinWith(guitest::windowProbeReport() + kUnopenedNote, guitest::windowProbeItems()), true,
        socket.runner());
    ASSERT_TRUE(window.start()) << window.output().constData();
    bool pictured = false;
    for (const Damage& damage : damages) {
        QFile spoilt(file);
        ASSERT_TRUE(spoilt.open(QIODevice::WriteOnly | QIODevice::Truncate)) << damage.what;
        const QByteArray bytes = damage.spoil(intact);
        ASSERT_EQ(spoilt.write(bytes), bytes.size());
        spoilt.close();
        const QStringList before = driveFiles(drive);
        ASSERT_TRUE(socket.plugIn(drive)) << damage.what;
        QJsonObject report = refusalBox(window);
        const QJsonObject box = report.value("messageBox").toObject();
        ASSERT_EQ(box.value("name").toString(), "jobFailedMessageBox")
            << damage.what << dump(report).toStdString() << window.output().constData();
        EXPECT_EQ(box.value("message").toString(), "The drive's library could not be opened") << damage.what;
        const QString reason = box.value("subMessage").toString();
        EXPECT_TRUE(reason.contains("STICK")) << damage.what << ": " << reason.toStdString();
        EXPECT_TRUE(reason.contains("damaged")) << damage.what << ": " << reason.toStdString();
        EXPECT_EQ(report.value("unopenedNote").toString(), "STICK: its library could not be opened") << damage.what;
        EXPECT_TRUE(report.value("driveRows").toArray().isEmpty()) << damage.what << dump(report).toStdString();
        if (!pictured) {
            EXPECT_TRUE(matchesReference(window.lastPicture(), "drives-damaged.png"));
        }
        report = closeBox(window, box);
        EXPECT_EQ(report.value("unopenedNote").toString(), "STICK: its library could not be opened") << damage.what;
        if (!pictured) {
            EXPECT_TRUE(matchesReference(window.lastPicture(), "drives-damaged-note.png"));
        }
        pictured = true;
        EXPECT_EQ(driveFiles(drive), before) << damage.what;
        takeOut(window, socket, damage.what);
        EXPECT_EQ(driveFiles(drive), before) << damage.what;
    }

    QFile mended(file);
    ASSERT_TRUE(mended.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(mended.write(intact), intact.size());
    mended.close();
    attachesWithItsLibrary(window, socket, drive);
    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

// A drive the system does not unmount (a real mount in a namespace of its
// own, where no system bus runs), ejected from its row: after the attempts
// the box says the ejection failed, keeps its plea and adds the system's
// reason; its Ok ends the ejection, and the drive is back as before: listed
// with its collection, which shows its track.
TEST_F(DrivesWindowTest, AnEjectionTheSystemRefusesShowsItsReasonAndItsOkEndsIt)
{
    DriveSocket socket;
    if (!socket.isReady())
        GTEST_SKIP() << socket.error();
    const QString drive = library->writeDrive(QStringLiteral("STICK"));
    ASSERT_TRUE(socket.plugIn(drive));
    DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080), {},
        guitest::probeSkinWith(guitest::windowProbeReport(), guitest::windowProbeItems()), true, socket.runner());
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report = settledReport(window, [](const QJsonObject& r) { return !driveOf(r).isEmpty(); });
    const QJsonArray drives = report.value("drives").toArray();
    ASSERT_EQ(drives.size(), 1) << dump(report).toStdString();
    window.click(DrivenWindow::point(drives.at(0).toObject().value("eject")));
    // Thirty unmount attempts a second apart, then the box.
    report = window.reportUntil(
        [](const QJsonObject& r) {
            return r.value("messageBox").toObject().value("message").toString() == "Ejecting STICK failed"
                && r.value("dialogBlur").toDouble() == 10.0;
        },
        600);
    // The box is clicked only once its place holds: it lays itself out again
    // as its reason arrives.
    QJsonValue placed;
    report = window.reportUntil([&](const QJsonObject& r) {
        const QJsonValue buttons = r.value("messageBox").toObject().value("buttons");
        const bool settled = !buttons.toObject().isEmpty() && buttons == placed;
        placed = buttons;
        return settled;
    });
    const QJsonObject box = report.value("messageBox").toObject();
    ASSERT_EQ(box.value("name").toString(), "deviceEjectDialog") << dump(report).toStdString();
    EXPECT_EQ(box.value("message").toString(), "Ejecting STICK failed");
    const QString plea = QStringLiteral("Please ensure no other programs are using it<br>");
    const QString text = box.value("subMessage").toString();
    EXPECT_TRUE(text.startsWith(plea)) << text.toStdString();
    EXPECT_TRUE(text.mid(plea.size()).contains("UDisks2")) << text.toStdString();
    EXPECT_TRUE(box.value("buttons").toObject().contains("Ok")) << dump(report).toStdString();
    EXPECT_TRUE(matchesReference(window.lastPicture(), "drives-eject-failed.png"));

    window.click(DrivenWindow::point(box.value("buttons").toObject().value("Ok")));
    const auto ended = [](const QJsonObject& r) {
        return r.value("messageBox").isNull() && r.value("dialogBlur").toDouble() == 0.0
            && r.value("status").toObject().value("jobs").toArray().isEmpty() && !driveOf(r).isEmpty();
    };
    report = settledReport(window, ended);
    EXPECT_TRUE(ended(report)) << dump(report).toStdString();
    EXPECT_EQ(driveOf(report).value("name").toString(), "STICK");
    // Opened, the drive shows its collection with its one track.
    window.click(DrivenWindow::point(driveOf(report).value("at")));
    const auto shown = [](const QJsonObject& r) {
        return r.value("title").toString() == "STICK" && rowsOf(r).size() == 1
            && rowTitled(driveOf(r).value("crates").toArray(), "Collection").value("marked").toBool();
    };
    report = settledReport(window, shown);
    EXPECT_TRUE(shown(report)) << dump(report).toStdString();
    EXPECT_EQ(songsOf(report), QStringList({ "Drive Set" })) << dump(report).toStdString();
    EXPECT_TRUE(matchesReference(window.lastPicture(), "drives-eject-given-back.png"));
    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

// Drives pulled out of the running window without being ejected: a fresh
// one (no library) goes without a word; one whose library is open is told of
// in a box, whose OK ends it, and again each time it is pulled out so.
TEST_F(DrivesWindowTest, OnlyADriveWhoseLibraryWasOpenIsToldOfAsPulledOutImproperlyEachTime)
{
    DriveSocket socket;
    if (!socket.isReady())
        GTEST_SKIP() << socket.error();
    const QString drive = library->writeDrive(QStringLiteral("STICK"));
    ASSERT_TRUE(socket.plugInSmall(QStringLiteral("FRESH")));
    ASSERT_TRUE(socket.plugIn(drive));
    DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080), {},
        guitest::probeSkinWith(guitest::windowProbeReport() + kImproperBox, guitest::windowProbeItems()), true,
        socket.runner());
    ASSERT_TRUE(window.start()) << window.output().constData();
    // Both listed; the stick's collection shows, so its library is open.
    const auto stickOf = [](const QJsonObject& r) {
        for (const QJsonValue& row : r.value("driveRows").toArray())
            if (row.toObject().value("name").toString() == "STICK")
                return row.toObject();
        return QJsonObject();
    };
    QJsonObject report = settledReport(
        window, [&](const QJsonObject& r) { return r.value("drives").toArray().size() == 2 && !stickOf(r).isEmpty(); });
    ASSERT_FALSE(stickOf(report).isEmpty()) << dump(report).toStdString();
    window.click(DrivenWindow::point(stickOf(report).value("at")));
    const auto shown
        = [](const QJsonObject& r) { return r.value("title").toString() == "STICK" && rowsOf(r).size() == 1; };
    report = settledReport(window, shown);
    ASSERT_TRUE(shown(report)) << dump(report).toStdString();

    // The fresh one pulled: once it is no longer listed its going is
    // handled, without a box.
    ASSERT_TRUE(socket.pull(QStringLiteral("FRESH")));
    report = settledReport(window, [](const QJsonObject& r) { return r.value("drives").toArray().size() == 1; });
    ASSERT_EQ(report.value("drives").toArray().size(), 1) << dump(report).toStdString();
    EXPECT_TRUE(report.value("messageBox").isNull()) << dump(report).toStdString();
    EXPECT_EQ(report.value("improperBox").toObject().value("pending").toInt(-1), 0) << dump(report).toStdString();

    for (const char* time : { "first", "second" }) {
        SCOPED_TRACE(time);
        ASSERT_TRUE(socket.pull(QStringLiteral("STICK")));
        report = window.reportUntil(
            [](const QJsonObject& r) {
                return r.value("messageBox").toObject().value("name").toString() == "improperDeviceEjectMessageBox"
                    && r.value("dialogBlur").toDouble() == 10.0 && r.value("drives").toArray().isEmpty();
            },
            600);
        const QJsonObject box = report.value("messageBox").toObject();
        ASSERT_EQ(box.value("name").toString(), "improperDeviceEjectMessageBox") << dump(report).toStdString();
        EXPECT_EQ(box.value("message").toString(), "Device not ejected properly");
        EXPECT_EQ(box.value("subMessage").toString(),
            "This action can corrupt the database. Eject device before unplugging.");
        if (time == std::string("first")) {
            EXPECT_TRUE(matchesReference(window.lastPicture(), "drives-pulled-improperly.png"));
        }
        report = closeBox(window, box);
        EXPECT_TRUE(report.value("messageBox").isNull()) << dump(report).toStdString();
        EXPECT_EQ(report.value("improperBox").toObject().value("pending").toInt(-1), 0);
        // Plugged in again, its collection is there as before.
        ASSERT_TRUE(socket.plugIn(drive));
        report = settledReport(window, [&](const QJsonObject& r) { return !stickOf(r).isEmpty(); });
        ASSERT_FALSE(stickOf(report).isEmpty()) << dump(report).toStdString();
        window.click(DrivenWindow::point(stickOf(report).value("at")));
        report = settledReport(window, shown);
        ASSERT_TRUE(shown(report)) << dump(report).toStdString();
        EXPECT_EQ(songsOf(report), QStringList({ "Drive Set" }));
    }
    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

// A drive mounted read-only (a card with its lock switch on): a playlist
// dropped onto a fresh one is refused saying so, with nothing written and
// the drive still listed as it was; one that holds a library is refused as
// it is plugged in, saying it is read-only (not that it is busy).
TEST_F(DrivesWindowTest, AReadOnlyDriveIsRefusedSayingSoAndStaysListed)
{
    DriveSocket socket;
    if (!socket.isReady())
        GTEST_SKIP() << socket.error();
    const QString fresh = home.home() + QStringLiteral("/sticks/LOCKED");
    ASSERT_TRUE(QDir().mkpath(fresh));
    ASSERT_TRUE(socket.plugIn(fresh, true));
    DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080), {},
        guitest::probeSkinWith(
            guitest::windowProbeReport() + kUnopenedNote + kImproperBox, guitest::windowProbeItems()),
        true, socket.runner());
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report = settledReport(window, [](const QJsonObject& r) { return !driveOf(r).isEmpty(); });
    ASSERT_EQ(driveOf(report).value("name").toString(), "LOCKED") << dump(report).toStdString();
    const QJsonObject warmUp = report.value("lists").toObject().value(guitest::BrowserLibrary::kPlaylist).toObject();
    window.drag(DrivenWindow::point(warmUp.value("at")), DrivenWindow::point(driveOf(report).value("at")));
    report = refusalBox(window);
    QJsonObject box = report.value("messageBox").toObject();
    ASSERT_EQ(box.value("name").toString(), "jobFailedMessageBox") << dump(report).toStdString();
    EXPECT_EQ(box.value("message").toString(), "Packing failed");
    EXPECT_EQ(box.value("subMessage").toString().toStdString(), "LOCKED is read-only. Nothing was packed onto it.");
    report = closeBox(window, box);
    EXPECT_EQ(driveOf(report).value("name").toString(), "LOCKED") << dump(report).toStdString();
    EXPECT_TRUE(report.value("unopenedNote").isNull()) << dump(report).toStdString();
    EXPECT_TRUE(driveFiles(fresh).isEmpty()) << driveFiles(fresh).join('\n').toStdString();
    // Pulled out: once it is no longer listed its going is handled, and no
    // box says it was pulled out improperly (nothing of it was open).
    ASSERT_TRUE(socket.pull(QStringLiteral("LOCKED")));
    report = settledReport(window, [](const QJsonObject& r) { return r.value("drives").toArray().isEmpty(); });
    ASSERT_TRUE(report.value("drives").toArray().isEmpty()) << dump(report).toStdString();
    EXPECT_TRUE(report.value("messageBox").isNull()) << dump(report).toStdString();
    EXPECT_EQ(report.value("improperBox").toObject().value("pending").toInt(-1), 0) << dump(report).toStdString();

    const QString drive = library->writeDrive(QStringLiteral("STICK"));
    const QStringList before = driveFiles(drive);
    ASSERT_TRUE(socket.plugIn(drive, true));
    report = refusalBox(window);
    box = report.value("messageBox").toObject();
    ASSERT_EQ(box.value("name").toString(), "jobFailedMessageBox") << dump(report).toStdString();
    EXPECT_EQ(box.value("message").toString(), "The drive's library could not be opened");
    const QString reason = box.value("subMessage").toString();
    EXPECT_TRUE(reason.contains("STICK cannot be opened: the drive is read-only")) << reason.toStdString();
    EXPECT_FALSE(reason.contains("busy")) << reason.toStdString();
    report = closeBox(window, box);
    EXPECT_EQ(report.value("unopenedNote").toString(), "STICK: its library could not be opened");
    EXPECT_EQ(driveFiles(drive), before);
    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

} // namespace driveswindow
