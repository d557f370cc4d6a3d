// A title typed on a deck, in the whole program on an X server of its own
// with real pointer and key input: a double click on the deck's title, the
// new title and Enter; the track list's row shows it at once, no box says a
// job failed, and the file's tag, which the deck's hold keeps from being
// written while it plays, takes it when the program ends.
#include "deckprobe.h"
#include "librarywindowtest.h"
#include "windowprobe.h"

#include "trackdata/metadata/metadatareader.h"

#include "ulvo/filefactory.h"

#include <QJsonArray>

#include <memory>

// Named: the test programs are built in batches of sources.
namespace decktitlewindow
{

using guitest::deckOf;
using guitest::DrivenWindow;
using guitest::hasQmlDiagnostics;
using guitest::rowOf;
using guitest::rowsOf;

std::string dump(const QJsonObject& report)
{
    return QJsonDocument(report).toJson().toStdString();
}

QString taggedTitle(const QString& path)
{
    const auto file = std::make_shared<ulvoFileFactory>(false)->createFile(path.toStdString(), false);
    MetaData tags;
    if (!file->open(ulvoFile::binary | ulvoFile::in) || !MetaDataReader::loadMetadata(file, tags, 0))
        return QStringLiteral("(unread)");
    return tags.text(MetaData::Title);
}

// Where deck 1's title is.
const char* const kTitleReport = R"(
        out.titleAt = place(find(skin.item, "trackTitle1"), 20, 8)
)";

using DeckTitleWindowTest = guitest::LibraryWindowTest;

TEST_F(DeckTitleWindowTest, ATitleTypedOnTheDeckShowsInTheTrackListAndTheFileTakesItAtTheEnd)
{
    const QString glass = library->path(guitest::generatedTracks().front());
    ASSERT_EQ(taggedTitle(glass), QStringLiteral("Glass House"));
    const QByteArray probe = guitest::deckProbeOf(
        guitest::probeSkinWith(guitest::windowProbeReport() + kTitleReport, guitest::windowProbeItems()));
    DrivenWindow window(home, QSize(1280, 1024), QSize(1280, 711), {}, probe);
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report = window.reportUntil([](const QJsonObject& r) { return rowsOf(r).size() == 6; });
    ASSERT_EQ(rowsOf(report).size(), 6) << window.output().constData();

    window.doubleClick(DrivenWindow::point(rowOf(report, QStringLiteral("Glass House")).value("at")));
    report = window.reportUntil([](const QJsonObject& r) {
        return deckOf(r, 1).value("title").toString() == "Glass House" && !r.value("titleAt").isNull();
    });
    ASSERT_EQ(deckOf(report, 1).value("title").toString(), "Glass House") << dump(report);

    window.doubleClick(DrivenWindow::point(report.value("titleAt")));
    window.type(QStringLiteral("Glass Edit"));
    window.key(QStringLiteral("Return"));
    report = window.reportUntil([](const QJsonObject& r) {
        return !rowOf(r, QStringLiteral("Glass Edit")).isEmpty()
            && deckOf(r, 1).value("title").toString() == "Glass Edit";
    });
    EXPECT_FALSE(rowOf(report, QStringLiteral("Glass Edit")).isEmpty()) << dump(report);
    EXPECT_TRUE(rowOf(report, QStringLiteral("Glass House")).isEmpty()) << dump(report);
    EXPECT_EQ(deckOf(report, 1).value("title").toString(), "Glass Edit") << dump(report);
    EXPECT_EQ(rowsOf(report).size(), 6);
    EXPECT_TRUE(report.value("messageBox").isNull()) << dump(report);
    // The deck still plays from the file: its tag waits.
    EXPECT_EQ(taggedTitle(glass), QStringLiteral("Glass House"));

    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
    EXPECT_EQ(taggedTitle(glass), QStringLiteral("Glass Edit"));
}

} // namespace decktitlewindow
