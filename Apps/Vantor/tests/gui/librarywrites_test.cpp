// The window's changes to a library while another program holds the
// library's writer lock (a tool's run), in the computer's library and in a
// drive's: a crate renamed or a track rated then is not changed in the
// library, the window says in one box that the change was not saved
// because another program uses that library, and shows the old name or
// rating; once the other program let go the same change goes in, and
// between the window's writes another program takes the lock at once. The
// box's picture is checked against its reference.
#include "librarywindowtest.h"
#include "windowprobe.h"

#include "testsupport/heldlockfile.h"
#include "testsupport/sqlitecli.h"
#include "testsupport/waituntil.h"

#include "librarian/librarywriterlock.h"

#include <QFileInfo>

#include <functional>
#include <ostream>

// Named: the test programs are built in batches of sources.
namespace librarywriteswindow
{

using guitest::DrivenWindow;
using guitest::hasQmlDiagnostics;
using guitest::matchesReference;

QString dump(const QJsonObject& report)
{
    return QString::fromUtf8(QJsonDocument(report).toJson());
}

// Where the crate lives: its rows in the report and their name box.
struct Place {
    const char* id;
    bool onDrive;
    const char* reference; // the box's picture
    const char* library; // how the box names it
};

void PrintTo(const Place& place, std::ostream* out)
{
    *out << place.id;
}

QJsonArray cratesOf(const Place& place, const QJsonObject& report)
{
    if (!place.onDrive)
        return report.value(QStringLiteral("crates")).toArray();
    return report.value(QStringLiteral("driveRows"))
        .toArray()
        .at(0)
        .toObject()
        .value(QStringLiteral("crates"))
        .toArray();
}

QJsonObject promptOf(const Place& place, const QJsonObject& report)
{
    const QJsonObject owner
        = place.onDrive ? report.value(QStringLiteral("driveRows")).toArray().at(0).toObject() : report;
    return owner.value(QStringLiteral("cratePrompt")).toObject();
}

int countOf(const Place& place, const QJsonObject& report, const QString& title)
{
    for (const QJsonValue& row : cratesOf(place, report))
        if (row.toObject().value(QStringLiteral("title")).toString() == title)
            return row.toObject().value(QStringLiteral("count")).toInt(-1);
    return -1;
}

QJsonValue crateAt(const Place& place, const QJsonObject& report, const QString& title)
{
    for (const QJsonValue& row : cratesOf(place, report))
        if (row.toObject().value(QStringLiteral("title")).toString() == title)
            return row.toObject().value(QStringLiteral("at"));
    return {};
}

// The crate `from` renamed to `to` through its menu and the name prompt.
void rename(DrivenWindow& window, const Place& place, const QJsonObject& report, const QString& from, const QString& to)
{
    window.click(DrivenWindow::point(crateAt(place, report, from)), 3);
    window.keys({ "Down", "Down", "Down", "Down", "Return" }, 120);
    const QJsonObject prompt
        = window.reportUntil([&place](const QJsonObject& r) { return promptOf(place, r).value("shown").toBool(); });
    ASSERT_EQ(promptOf(place, prompt).value("title").toString(), "Rename") << dump(prompt).toStdString();
    window.type(to);
    window.key(QStringLiteral("Return"));
}

// The report once the box that says a change to the library in `folder`
// was not saved is up, its texts checked.
QJsonObject notSavedBox(DrivenWindow& window, const Place& place, const QString& folder)
{
    const QJsonObject report = window.reportUntil(
        [](const QJsonObject& r) {
            return r.value("messageBox").toObject().value("name").toString() == "jobFailedMessageBox"
                && r.value("dialogBlur").toDouble() == 10.0;
        },
        600);
    const QJsonObject box = report.value("messageBox").toObject();
    EXPECT_EQ(box.value("name").toString(), "jobFailedMessageBox") << dump(report).toStdString();
    EXPECT_EQ(box.value("message").toString(), "The change was not saved");
    const QString reason = box.value("subMessage").toString();
    EXPECT_TRUE(reason.startsWith(QLatin1String(place.library) + QFileInfo(folder).canonicalFilePath()
        + QLatin1String(" is in use by another program")))
        << reason.toStdString();
    return report;
}

// The box closed with its button: the report once it is gone and `done` holds.
QJsonObject closeBox(
    DrivenWindow& window, const QJsonObject& report, const std::function<bool(const QJsonObject&)>& done)
{
    window.click(DrivenWindow::point(report.value("messageBox").toObject().value("buttons").toObject().value("OK")));
    return window.reportUntil([&done](const QJsonObject& r) {
        return r.value("messageBox").isNull() && r.value("dialogBlur").toDouble() == 0.0 && done(r);
    });
}

class LibraryWritesWindowTest : public guitest::LibraryWindowTest, public ::testing::WithParamInterface<Place>
{
};

TEST_P(LibraryWritesWindowTest, ACrateRenamedWhileAnotherProgramHoldsTheLibraryIsNotSavedSaysSoAndGoesInOnceLetGo)
{
    const Place& place = GetParam();
    const std::vector<guitest::GeneratedTrack>& tracks = guitest::generatedTracks();
    QStringList arguments;
    QString folder = library->library();
    int count = 3;
    if (place.onDrive) {
        const QString drive = library->writeDrive(QStringLiteral("STICK"));
        library->addToDriveCrate(drive, QStringLiteral("Friday Set"));
        arguments = QStringList { QStringLiteral("-folderdrive"), drive };
        folder = drive + QStringLiteral("/Korvel Library");
        count = 1;
    } else {
        library->addToCrate(QStringLiteral("Friday Set"), { tracks.at(0), tracks.at(2), tracks.at(4) });
    }
    const QString lockFile = folder + QLatin1Char('/') + librarian::LibraryWriterLock::kFileName;
    const auto crates = [&folder] {
        return testsupport::sqliteWaiting(folder + QStringLiteral("/m.db"),
            QStringLiteral("SELECT group_concat(title || ' ' || trackCount, ', ') FROM (SELECT title, trackCount "
                           "FROM List WHERE type = 4 ORDER BY title)"))
            .trimmed();
    };
    const QString before = QStringLiteral("Friday Set %1").arg(count);
    const QString after = QStringLiteral("Saturday Set %1").arg(count);
    DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080), arguments,
        guitest::probeSkinWith(guitest::windowProbeReport(), guitest::windowProbeItems()));
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report;
    if (place.onDrive) {
        // The drive's lists folded open.
        report = window.reportUntil([](const QJsonObject& r) { return !r.value("driveRows").toArray().isEmpty(); });
        const QJsonObject drive = report.value("driveRows").toArray().at(0).toObject();
        ASSERT_FALSE(drive.isEmpty()) << dump(report).toStdString();
        if (!drive.value("open").toBool())
            window.click(DrivenWindow::point(drive.value("fold")));
    }
    report = window.reportUntil([&](const QJsonObject& r) { return countOf(place, r, "Friday Set") == count; });
    ASSERT_EQ(countOf(place, report, "Friday Set"), count) << dump(report).toStdString();

    {
        const testsupport::HeldLockFile held(lockFile);
        ASSERT_TRUE(held.holds());
        rename(window, place, report, QStringLiteral("Friday Set"), QStringLiteral("Saturday Set"));
        report = notSavedBox(window, place, folder);
        ASSERT_FALSE(report.value("messageBox").isNull()) << dump(report).toStdString();
        EXPECT_EQ(crates(), before);
        EXPECT_TRUE(matchesReference(window.lastPicture(), place.reference));
        report
            = closeBox(window, report, [&](const QJsonObject& r) { return countOf(place, r, "Friday Set") == count; });
        EXPECT_EQ(countOf(place, report, "Friday Set"), count) << dump(report).toStdString();
        EXPECT_EQ(countOf(place, report, "Saturday Set"), -1) << dump(report).toStdString();
    }

    // Let go: the same rename goes in, and the window holds no lock after it.
    rename(window, place, report, QStringLiteral("Friday Set"), QStringLiteral("Saturday Set"));
    report = window.reportUntil([&](const QJsonObject& r) { return countOf(place, r, "Saturday Set") == count; });
    EXPECT_EQ(countOf(place, report, "Saturday Set"), count) << dump(report).toStdString();
    EXPECT_TRUE(report.value("messageBox").isNull()) << dump(report).toStdString();
    EXPECT_EQ(crates(), after);
    EXPECT_TRUE(testsupport::HeldLockFile::takenAtOnce(lockFile));

    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

// The rating each shown row's stars show, by song, with where its third
// star is.
const char* const kRatingCells = R"(
        var ratingList = find(find(skin.item, "trackList"), "trackListView")
        out.ratings = {}
        var stars = []
        var walk = function(item) {
            for (var c = 0; item && c < item.children.length; ++c) {
                var child = item.children[c]
                if (child.visible && child.stars !== undefined && child.parent && child.parent.cellData !== undefined)
                    stars.push(child)
                walk(child)
            }
        }
        walk(ratingList)
        for (var sr = 0; sr < stars.length; ++sr) {
            var middle = stars[sr].mapToItem(ratingList, 0, stars[sr].height / 2)
            var rowData = ratingList.getRowDataForRowAtMousePosition(60, middle.y)
            if (rowData)
                out.ratings[rowData.song] = { shown: stars[sr].value, third: place(stars[sr], 2 * 12 + 5, stars[sr].height / 2) }
        }
)";

// A track rated (three stars) while another program holds its library is
// not rated there, the same box says so, and its row shows the stored
// rating again; let go, the same rating goes in.
TEST_P(LibraryWritesWindowTest, ATrackRatedWhileAnotherProgramHoldsTheLibraryShowsItsStoredRatingAndIsRatedOnceLetGo)
{
    const Place& place = GetParam();
    QStringList arguments;
    QString folder = library->library();
    QString song = QStringLiteral("Glass House");
    QString file = QStringLiteral("glass.flac");
    if (place.onDrive) {
        const QString drive = library->writeDrive(QStringLiteral("STICK"));
        arguments = QStringList { QStringLiteral("-folderdrive"), drive };
        folder = drive + QStringLiteral("/Korvel Library");
        song = QStringLiteral("Drive Set");
        file = QStringLiteral("set.flac");
    }
    const QString lockFile = folder + QLatin1Char('/') + librarian::LibraryWriterLock::kFileName;
    const auto stored = [&folder, &file] {
        return testsupport::sqliteWaiting(folder + QStringLiteral("/m.db"),
            QStringLiteral("SELECT ifnull((SELECT value FROM MetaDataInteger WHERE id = t.id AND type = 5), 0) "
                           "FROM Track t WHERE filename = '%1'")
                .arg(file))
            .trimmed();
    };
    const auto shown = [&song](const QJsonObject& r) {
        return r.value("ratings").toObject().value(song).toObject().value("shown").toInt(-1);
    };
    DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080), arguments,
        guitest::probeSkinWith(guitest::windowProbeReport() + kRatingCells, guitest::windowProbeItems()));
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report;
    if (place.onDrive) {
        // The drive's collection in the track list.
        report = window.reportUntil([](const QJsonObject& r) { return !r.value("driveRows").toArray().isEmpty(); });
        ASSERT_FALSE(report.value("driveRows").toArray().isEmpty()) << dump(report).toStdString();
        window.click(DrivenWindow::point(report.value("driveRows").toArray().at(0).toObject().value("at")));
    }
    report = window.reportUntil([&](const QJsonObject& r) { return shown(r) == 0; });
    ASSERT_EQ(shown(report), 0) << dump(report).toStdString();
    ASSERT_EQ(stored(), "0");
    const auto third = [&song](const QJsonObject& r) {
        return DrivenWindow::point(r.value("ratings").toObject().value(song).toObject().value("third"));
    };

    {
        const testsupport::HeldLockFile held(lockFile);
        ASSERT_TRUE(held.holds());
        window.click(third(report));
        report = notSavedBox(window, place, folder);
        ASSERT_FALSE(report.value("messageBox").isNull()) << dump(report).toStdString();
        EXPECT_EQ(stored(), "0");
        report = closeBox(window, report, [&](const QJsonObject& r) { return shown(r) == 0; });
        EXPECT_EQ(shown(report), 0) << dump(report).toStdString();
        EXPECT_TRUE(report.value("messageBox").isNull()) << dump(report).toStdString();
    }

    // Let go: the same rating goes in.
    window.click(third(report));
    report = window.reportUntil([&](const QJsonObject& r) { return shown(r) == 60; });
    EXPECT_EQ(shown(report), 60) << dump(report).toStdString();
    EXPECT_TRUE(testsupport::waitUntil([&] { return stored() == "60"; })) << stored().toStdString();
    EXPECT_TRUE(report.value("messageBox").isNull()) << dump(report).toStdString();

    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

const Place kPlaces[] = {
    { "TheComputers", false, "library-in-use.png", "The computer's library in " },
    { "ADrives", true, "drive-library-in-use.png", "The library on the drive STICK in " },
};
INSTANTIATE_TEST_SUITE_P(Libraries, LibraryWritesWindowTest, ::testing::ValuesIn(kPlaces),
    [](const ::testing::TestParamInfo<Place>& info) { return std::string(info.param.id); });

} // namespace librarywriteswindow
