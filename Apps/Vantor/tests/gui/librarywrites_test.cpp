// The window's changes to the computer's library while another program
// holds the library's writer lock (a tool's run): a crate renamed then is
// not renamed in the library, the window says in a box that the change was
// not saved because another program uses the library, and keeps the old
// name; once the other program let go the same rename goes in, and between
// the window's writes another program takes the lock at once. The box's
// picture is checked against its reference.
#include "librarywindowtest.h"
#include "windowprobe.h"

#include "testsupport/heldlockfile.h"
#include "testsupport/sqlitecli.h"

#include "librarian/librarywriterlock.h"

#include <functional>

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

int countOf(const QJsonObject& report, const QString& title)
{
    for (const QJsonValue& row : report.value(QStringLiteral("crates")).toArray())
        if (row.toObject().value(QStringLiteral("title")).toString() == title)
            return row.toObject().value(QStringLiteral("count")).toInt(-1);
    return -1;
}

QJsonValue crateAt(const QJsonObject& report, const QString& title)
{
    for (const QJsonValue& row : report.value(QStringLiteral("crates")).toArray())
        if (row.toObject().value(QStringLiteral("title")).toString() == title)
            return row.toObject().value(QStringLiteral("at"));
    return {};
}

// The crate `from` renamed to `to` through its menu and the name prompt.
void rename(DrivenWindow& window, const QJsonObject& report, const QString& from, const QString& to)
{
    window.click(DrivenWindow::point(crateAt(report, from)), 3);
    window.keys({ "Down", "Down", "Down", "Down", "Return" }, 120);
    const QJsonObject prompt = window.reportUntil(
        [](const QJsonObject& r) { return r.value("cratePrompt").toObject().value("shown").toBool(); });
    ASSERT_EQ(prompt.value("cratePrompt").toObject().value("title").toString(), "Rename") << dump(prompt).toStdString();
    window.type(to);
    window.key(QStringLiteral("Return"));
}

using LibraryWritesWindowTest = guitest::LibraryWindowTest;

TEST_F(LibraryWritesWindowTest, ACrateRenamedWhileAnotherProgramHoldsTheLibraryIsNotSavedSaysSoAndGoesInOnceLetGo)
{
    const std::vector<guitest::GeneratedTrack>& tracks = guitest::generatedTracks();
    library->addToCrate(QStringLiteral("Friday Set"), { tracks.at(0), tracks.at(2), tracks.at(4) });
    const QString lockFile = library->library() + QLatin1Char('/') + librarian::LibraryWriterLock::kFileName;
    const auto crates = [this] {
        return testsupport::sqliteWaiting(library->library() + QStringLiteral("/m.db"),
            QStringLiteral("SELECT group_concat(title || ' ' || trackCount, ', ') FROM (SELECT title, trackCount "
                           "FROM List WHERE type = 4 ORDER BY title)"))
            .trimmed();
    };
    DrivenWindow window(home, QSize(1920, 1080), QSize(1920, 1080), {},
        guitest::probeSkinWith(guitest::windowProbeReport(), guitest::windowProbeItems()));
    ASSERT_TRUE(window.start()) << window.output().constData();
    QJsonObject report = window.reportUntil([](const QJsonObject& r) { return countOf(r, "Friday Set") == 3; });
    ASSERT_EQ(countOf(report, "Friday Set"), 3) << dump(report).toStdString();

    {
        const testsupport::HeldLockFile held(lockFile);
        ASSERT_TRUE(held.holds());
        rename(window, report, QStringLiteral("Friday Set"), QStringLiteral("Saturday Set"));
        report = window.reportUntil(
            [](const QJsonObject& r) {
                return r.value("messageBox").toObject().value("name").toString() == "jobFailedMessageBox"
                    && r.value("dialogBlur").toDouble() == 10.0;
            },
            600);
        const QJsonObject box = report.value("messageBox").toObject();
        ASSERT_EQ(box.value("name").toString(), "jobFailedMessageBox") << dump(report).toStdString();
        EXPECT_EQ(box.value("message").toString(), "The change was not saved");
        const QString reason = box.value("subMessage").toString();
        EXPECT_TRUE(reason.contains("The computer's library in ")) << reason.toStdString();
        EXPECT_TRUE(reason.contains("is in use by another program")) << reason.toStdString();
        EXPECT_EQ(crates(), "Friday Set 3");
        EXPECT_TRUE(matchesReference(window.lastPicture(), "library-in-use.png"));
        window.click(DrivenWindow::point(box.value("buttons").toObject().value("OK")));
        report = window.reportUntil([](const QJsonObject& r) {
            return r.value("messageBox").isNull() && r.value("dialogBlur").toDouble() == 0.0
                && countOf(r, "Friday Set") == 3;
        });
        EXPECT_EQ(countOf(report, "Friday Set"), 3) << dump(report).toStdString();
        EXPECT_EQ(countOf(report, "Saturday Set"), -1) << dump(report).toStdString();
    }

    // Let go: the same rename goes in, and the window holds no lock after it.
    rename(window, report, QStringLiteral("Friday Set"), QStringLiteral("Saturday Set"));
    report = window.reportUntil([](const QJsonObject& r) { return countOf(r, "Saturday Set") == 3; });
    EXPECT_EQ(countOf(report, "Saturday Set"), 3) << dump(report).toStdString();
    EXPECT_TRUE(report.value("messageBox").isNull()) << dump(report).toStdString();
    EXPECT_EQ(crates(), "Saturday Set 3");
    EXPECT_TRUE(testsupport::HeldLockFile::takenAtOnce(lockFile));

    EXPECT_EQ(window.quit(), 0) << window.output().constData();
    EXPECT_FALSE(hasQmlDiagnostics(window.output())) << window.output().constData();
}

} // namespace librarywriteswindow
