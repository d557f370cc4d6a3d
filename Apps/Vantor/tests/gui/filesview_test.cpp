// The folders of the source tree in the whole program on an X server of its
// own, driven with real pointer and key input: a folder chosen there shows
// its tracks in the track list, read through the file browser, sorted by
// file name, under the folder's name; the folder dropped onto the list joins
// the collection, which the list then shows. The pictures are checked
// against their references.
#include "librarywindowtest.h"
#include "windowprobe.h"

#include <QJsonArray>
#include <QJsonDocument>

// Named: the test sources of this program share compile units.
namespace filesviewtest
{

using guitest::DrivenWindow;

QJsonArray rowsIn(const QJsonObject& report)
{
    return report.value(QStringLiteral("rows")).toArray();
}

QPoint placeOf(const QJsonObject& object, const char* name)
{
    return DrivenWindow::point(object.value(QLatin1String(name)));
}

} // namespace filesviewtest

using guitest::DrivenWindow;
using guitest::hasQmlDiagnostics;
using guitest::matchesReference;

using FilesViewWindowTest = guitest::LibraryWindowTest;

TEST_F(FilesViewWindowTest, AChosenFolderShowsItsTracksInTheTrackList)
{
    const QStringList fresh = library->writeLooseTracks(QStringLiteral("Fresh"));
    DrivenWindow window(home, QSize(1280, 1024), QSize(1280, 711), {},
        guitest::probeSkinWith(guitest::windowProbeReport(), guitest::windowProbeItems()));
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report = window.reportUntil([](const QJsonObject& r) { return filesviewtest::rowsIn(r).size() == 6; });
    const auto prepare = [](const QJsonObject& r) { return r.value("prepare").toObject(); };

    // With the prepare list and the drives put away the folders come into
    // view; a click on one shows its tracks.
    window.click(filesviewtest::placeOf(prepare(report), "entry"));
    window.key(QStringLiteral("ctrl+d"));
    report = window.reportUntil(
        [&](const QJsonObject& r) { return !prepare(r).value("shown").toBool() && !r.value("devices").toBool(); });
    window.click(filesviewtest::placeOf(report.value("folders").toObject(), "heading"));
    report = window.reportUntil(
        [&](const QJsonObject& r) { return filesviewtest::placeOf(r.value("folders").toObject(), "fresh").x() > 0; });
    const QPoint folder = filesviewtest::placeOf(report.value("folders").toObject(), "fresh");
    ASSERT_GT(folder.x(), 0) << QJsonDocument(report).toJson().constData();
    window.click(folder);
    const auto shown = [&](const QJsonObject& r) {
        QStringList paths;
        for (const QJsonValue& row : filesviewtest::rowsIn(r))
            paths << row.toObject().value("path").toString();
        return paths;
    };
    report = window.reportUntil([&](const QJsonObject& r) { return shown(r) == fresh; }, 80);
    EXPECT_EQ(shown(report), fresh) << QJsonDocument(report).toJson().constData();
    ASSERT_EQ(filesviewtest::rowsIn(report).size(), 2);
    EXPECT_EQ(filesviewtest::rowsIn(report).at(0).toObject().value("song").toString(), "Fresh One");
    EXPECT_EQ(filesviewtest::rowsIn(report).at(1).toObject().value("song").toString(), "Fresh Two");
    // The list is titled with the folder it shows.
    EXPECT_EQ(report.value("title").toString(), "Fresh");
    EXPECT_TRUE(matchesReference(window.lastPicture(), "browser-files.png"));

    // The folder (now the first row, which goes up again) dropped onto its
    // own listing: its tracks join the collection, which the list shows
    // then, under its own title.
    const QPoint opened = filesviewtest::placeOf(report.value("folders").toObject(), "up");
    ASSERT_GT(opened.x(), 0) << QJsonDocument(report).toJson().constData();
    window.drag(opened, DrivenWindow::point(filesviewtest::rowsIn(report).at(0).toObject().value("at")));
    report = window.reportUntil([](const QJsonObject& r) {
        return r.value("title").toString() == "Collection" && filesviewtest::rowsIn(r).size() == 8;
    });
    EXPECT_EQ(report.value("title").toString(), "Collection") << QJsonDocument(report).toJson().constData();
    EXPECT_EQ(filesviewtest::rowsIn(report).size(), 8) << QJsonDocument(report).toJson().constData();
    EXPECT_TRUE(matchesReference(window.lastPicture(), "browser-files-added.png"));

    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}
