// The developer tool browsertool in a process of its own: a headless
// browser tree on a library of the test's own, driven by standard input.

#include "testsupport/besideprogram.h"
#include "testsupport/tempfolder.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>

#include <gtest/gtest.h>

#include <initializer_list>

namespace
{

struct ToolRun {
    int exitCode = -1;
    QString output;
    QString errors;
};

class BrowserToolTest : public ::testing::Test
{
protected:
    BrowserToolTest() { QDir().mkpath(folder.file(QStringLiteral("roots/Drive1"))); }

    ToolRun run(const QString& input, const QStringList& extra = {}) const
    {
        QProcess process;
        // The tool's settings go to the test's folder.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.file(QStringLiteral("config")));
        process.setProcessEnvironment(environment);
        process.setProgram(testsupport::besideProgram(BROWSERTOOL_PATH));
        process.setArguments(QStringList { "--create", "--library", folder.file("library"), "--device-roots",
                                 folder.file("roots"), "--state", folder.file("state.json") }
            + extra + QStringList { "session" });
        process.start();
        process.write(input.toUtf8());
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(60000));
        return { process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError()) };
    }

    // One-second WAVs of `names` in "music/", and the playlist "P" of a and b
    // made in the library by `libjobs`; the music folder.
    QString makePlaylistOfAAndB(std::initializer_list<const char*> names) const
    {
        const QString music = folder.file("music");
        QDir().mkpath(music);
        for (const char* name : names) {
            QProcess sox;
            sox.start(QStringLiteral("sox"),
                { "-n", "-r", "8000", "-c", "1", music + "/" + name + ".wav", "synth", "1", "sine", "440" });
            EXPECT_TRUE(sox.waitForFinished(60000));
            EXPECT_EQ(sox.exitCode(), 0);
        }
        QProcess libjobs;
        libjobs.start(testsupport::besideProgram(LIBJOBS_PATH),
            { "--create", "--library", folder.file("library"), "--device-roots", folder.file("roots"), "add",
                "--playlist", "P", music + "/a.wav", music + "/b.wav" });
        EXPECT_TRUE(libjobs.waitForFinished(60000));
        EXPECT_EQ(libjobs.exitCode(), 0);
        return music;
    }

    // The raw bytes stored under the key in the program's settings file.
    QByteArray storedBytes(const QString& key) const
    {
        const QSettings settings(folder.file(QStringLiteral("config/Trelmark/Solvane.conf")), QSettings::IniFormat);
        return settings.value(key).toByteArray();
    }

    testsupport::TempFolder folder;
};

QByteArray roles(std::initializer_list<int> list)
{
    QByteArray bytes;
    for (const int role : list) {
        bytes.append(char(role >> 24)).append(char(role >> 16)).append(char(role >> 8)).append(char(role));
    }
    return bytes;
}

TEST_F(BrowserToolTest, ASessionReadsAndSetsTheTreeAndKeepsItsState)
{
    const ToolRun first = run("echo start\n"
                              "get /Client/Librarian/Collections\n"
                              "set /Client/Librarian/LibraryPath /music/here\n"
                              "set /Client/Librarian/Collections Files\n"
                              "call librarian.sourceViewIndex\n"
                              "wait 5000\n");
    EXPECT_EQ(first.exitCode, 0) << first.errors.toStdString();
    EXPECT_EQ(first.output, "start\n0 Crates|Playlists|iTunes|Serato|Files\n0\n");
    const ToolRun second = run("get /Client/Librarian/LibraryPath\ntree /Client/Librarian/SearchController\n");
    EXPECT_EQ(second.exitCode, 0) << second.errors.toStdString();
    EXPECT_EQ(second.output,
        "/music/here\n/Client/Librarian/SearchController/CurrentContentOffset \n"
        "/Client/Librarian/SearchController/CurrentItemIndex 0\n"
        "/Client/Librarian/SearchController/FocusAreaControlAction false\n"
        "/Client/Librarian/SearchController/children \n");
}

// Each drop's add job is listed by "jobs" with the status bar's kind, its
// progress and its end.
TEST_F(BrowserToolTest, DroppedFoldersBecomeCratesAndDroppedFilesGoToTheLibrary)
{
    // Paths with spaces are one path each.
    QDir().mkpath(folder.file("My Set"));
    for (const char* name : { "My Set/a.wav", "loose one.wav" }) {
        QProcess sox;
        sox.start(
            QStringLiteral("sox"), { "-n", "-r", "8000", "-c", "1", folder.file(name), "synth", "1", "sine", "440" });
        ASSERT_TRUE(sox.waitForFinished(60000));
        ASSERT_EQ(sox.exitCode(), 0);
    }
    const ToolRun result = run(QStringLiteral("drop crates %1\nwait\ndrop crates %1\nwait\ndrop library %2\nwait\n"
                                              "get /Qml/ControlFocus/FocusArea\njobs\ndrop elsewhere %2\n")
                                   .arg(folder.file("My Set"), folder.file("loose one.wav")));
    EXPECT_EQ(result.exitCode, 1) << result.errors.toStdString();
    EXPECT_TRUE(result.errors.contains("error: usage: drop crates|library PATH")) << result.errors.toStdString();
    const QStringList lines = result.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.value(0), "0 Tracklist|Prepare|Other");
    const QString added = QStringLiteral("adding\tImport files from filesystem\t100.00%\tSucceeded");
    EXPECT_EQ(lines.filter(QRegularExpression("^adding\t")), QStringList({ added, added, added }))
        << result.output.toStdString();
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
        { folder.file("library/m.db"),
            "SELECT (SELECT group_concat(title, '|') FROM (SELECT title FROM List WHERE type = 4 ORDER BY title)) "
            "|| ' ' || (SELECT COUNT(*) FROM Track)" });
    ASSERT_TRUE(sqlite.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed(), "My Set|My Set (1) 2");
}

TEST_F(BrowserToolTest, AFailedCommandIsToldAndFailsTheRun)
{
    const ToolRun result = run("get /Client/Librarian/Nothing\necho after\n", { "--config", "Player", "--decks", "2" });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.errors.contains("error: no property /Client/Librarian/Nothing")) << result.errors.toStdString();
    EXPECT_EQ(result.output, "after\n");
}

TEST_F(BrowserToolTest, SearchColumnsAreStoredByOneRunAndReadByTheNext)
{
    const struct {
        const char* input;
        QByteArray stored;
    } runs[] = {
        { "", roles({ 257, 258, 259, 264, 268 }) },
        { "call librarian.changeSearchConstraint genre true\ncall librarian.changeSearchConstraint genre true\n",
            roles({ 257, 258, 259, 264, 268, 267, 267 }) },
        { "call librarian.changeSearchConstraint key true\n", roles({ 257, 258, 259, 264, 268, 267, 267, 261 }) },
        { "call librarian.changeSearchConstraint genre false\n", roles({ 257, 258, 259, 264, 268, 261 }) },
    };
    for (const auto& step : runs) {
        const ToolRun result = run(QString::fromLatin1(step.input));
        EXPECT_EQ(result.exitCode, 0) << step.input << result.errors.toStdString();
        EXPECT_EQ(storedBytes(QStringLiteral("SearchRestraintRoles")).toHex().toStdString(),
            step.stored.toHex().toStdString())
            << step.input;
    }
    EXPECT_EQ(roles({ 257, 258 }).toHex(' '), "00 00 01 01 00 00 01 02");
}

TEST_F(BrowserToolTest, WrongUsageExitsWithTwo)
{
    EXPECT_EQ(run("", { "--config", "Nowhere" }).exitCode, 2);
}

} // namespace

TEST_F(BrowserToolTest, DropsOnTheTrackListInsertMoveAndAddFiles)
{
    const QString music = makePlaylistOfAAndB({ "a", "b", "e", "f" });
    ASSERT_FALSE(HasFailure());
    // A move inside the list (the source is the list itself); a file dropped
    // on the crates' root goes into the library only; one dropped on the
    // shown playlist goes into it at the drop row, with no list chosen in
    // any tree. A drop that queues nothing fails, as does an unknown part.
    const ToolRun result = run(QStringLiteral("show playlist P\nselect 0\nmime 2 ids=1;x source=Collection\nwait\n"
                                              "show all\nmime 0 files=%1\nshow playlist P\nwait\nmime 1 files=%2\n"
                                              "mime 0 ids=x\nmime 0 nothing=1\n")
                                   .arg(music + "/e.wav", music + "/f.wav"));
    EXPECT_EQ(result.exitCode, 1) << result.errors.toStdString();
    EXPECT_TRUE(result.errors.contains("error: nothing was queued for the drop")) << result.errors.toStdString();
    EXPECT_TRUE(result.errors.contains("error: unknown drop part nothing=1")) << result.errors.toStdString();
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
        { "-cmd", ".timeout 10000", folder.file("library/m.db"),
            "SELECT (SELECT group_concat(n, ',') FROM (SELECT replace(t.filename, '.wav', '') AS n FROM ListTrackList "
            "e JOIN Track t ON t.id = e.trackId JOIN List l ON l.id = e.listId AND l.type = e.listType WHERE l.title "
            "= 'P' ORDER BY e.trackNumber)) || ' ' || (SELECT COUNT(*) FROM Track)" });
    ASSERT_TRUE(sqlite.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed(), "b,f,a 4");
}

// The configuration is kept for the life of a process: each one a run of its own.
// What the program's window hands the browser, the tool hands it too: the
// key notation the lists show, the browser's context properties to QML, the
// decks' texts the track-change observer writes; "jobs" lists the queued jobs
// beside the drives' upgrades; releaseDevice is a slot that "call" reaches.
TEST_F(BrowserToolTest, TheToolHandsTheBrowserWhatTheWindowDoes)
{
    makePlaylistOfAAndB({ "a", "b" });
    ASSERT_FALSE(HasFailure());
    const QString script = folder.write("names.qml",
        "import QtQml 2.15\n"
        "QtObject {\n"
        "    Component.onCompleted: {\n"
        "        console.log(\"names\", CollectionNameCrates, CollectionNameSearch,\n"
        "            typeof FilterBoxInvalidModelIndex)\n"
        "        Qt.quit()\n"
        "    }\n"
        "}\n");
    const QString drive = folder.file("roots/Drive1");
    const ToolRun result = run("show playlist P --order filename:asc\n"
                               "edit 0 key Am\n"
                               "set /Client/Preferences/Profile/Application/KeyDisplayMode 4\n"
                               "wait\n"
                               "rows filename key\n"
                               "call collection.startFileExistsJobForCurrentCollection\n"
                               "jobs\n"
                               "wait\n"
                               "get /Engine/Deck2/Track/SongName\n"
                               "get /Engine/Deck2/Track/Rating\n"
                               "qml "
            + script + "\ncall librarian.releaseDevice " + drive + "\n",
        { "--config", "KS05" });
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
    const QStringList lines = result.output.split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains("a.wav\t8A")) << "the key in the chosen notation: " << result.output.toStdString();
    EXPECT_FALSE(lines.filter(QRegularExpression("^other\tChecking files\t")).isEmpty()) << result.output.toStdString();
    const int names = static_cast<int>(lines.indexOf("names Crates Search number"));
    ASSERT_GE(names, 0) << result.output.toStdString();
    EXPECT_EQ(lines.value(names - 1), "0") << "the deck's rating: " << result.output.toStdString();
    EXPECT_EQ(lines.value(names + 1), "true") << "releaseDevice answered: " << result.output.toStdString();
    EXPECT_FALSE(result.errors.contains("no property")) << result.errors.toStdString();
}

TEST_F(BrowserToolTest, OnKS05ADeletedFileIsMarkedMissingTheDesktopChecksNothing)
{
    const QString music = makePlaylistOfAAndB({ "a", "b" });
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(QFile::remove(music + "/b.wav"));
    const struct {
        const char* config;
        const char* rows;
    } runs[] = {
        { "desktop", "a.wav\tfalse\nb.wav\tfalse\n" },
        { "KS05", "a.wav\tfalse\nb.wav\ttrue\n" },
    };
    for (const auto& use : runs) {
        const ToolRun result = run(
            "show playlist P --order filename:asc\nwait\nrows filename fileMissing\n", { "--config", use.config });
        EXPECT_EQ(result.exitCode, 0) << use.config << result.errors.toStdString();
        EXPECT_EQ(result.output, use.rows) << use.config;
    }
}

namespace
{

// A folder drive comes and goes through the hot plugger (the folders below
// the device roots are drives from the start); what is loaded on a deck
// counts for its drive folder only, not for a neighbour named alike.
TEST_F(BrowserToolTest, FolderDrivesComeAndGoAndTellWhatIsLoadedFromThem)
{
    const QString usb = folder.file("roots/USB");
    QDir().mkpath(usb);
    QDir().mkpath(usb + "2");
    const QString input = QStringLiteral("unmount %1\nunmount %1\nmount %1\n"
                                         "set /Engine/Deck1/Track/TrackName %1/Music/a.wav\n"
                                         "in-use %1\nin-use %12\ncall librarian.deviceName %1/Music\n")
                              .arg(usb);
    const ToolRun result = run(input);
    EXPECT_EQ(result.exitCode, 1) << result.errors.toStdString();
    EXPECT_TRUE(result.errors.contains("error: cannot unmount " + usb)) << result.errors.toStdString();
    EXPECT_EQ(result.output,
        "7 " + usb + "\n6 " + usb + "\ndeck true\nclip false\ndrum false\nzone false\n"
            + "deck false\nclip false\ndrum false\nzone false\nUSB\n");
}

// A drive reported corrupt from a worker thread is listed corrupt once,
// however often it is reported; a folder without a library is refused.
TEST_F(BrowserToolTest, ADriveReportedCorruptIsListedOnce)
{
    const QString usb = folder.file("roots/USB");
    QDir().mkpath(usb);
    {
        // The drive's library lies in the drive's folder, not on its volume.
        ulvoUtils::path::setAdditionalDeviceRoots({ folder.file("roots") });
        const std::shared_ptr<librarian::Librarian> writer = std::make_shared<librarian::Librarian>(
            [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
            std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
        const std::shared_ptr<librarian::Device> made = writer->findOrCreateDeviceForPath(usb.toStdString(), true);
        ASSERT_TRUE(made);
        made->closeAllDatabases();
        ulvoUtils::path::setAdditionalDeviceRoots({});
        ASSERT_TRUE(QFile::exists(usb + "/Korvel Library/m.db"));
    }
    QDir().mkpath(usb + "2");
    // Folders below the device roots are drives from the start.
    const QString input = "corrupt " + usb + "\ncorrupt " + usb + "\ncorrupt " + usb + "2\n";
    const ToolRun result = run(input);
    EXPECT_EQ(result.exitCode, 1) << result.errors.toStdString();
    EXPECT_TRUE(result.errors.contains("error: no library at " + usb + "2")) << result.errors.toStdString();
    EXPECT_EQ(result.output, "corrupt " + usb + "\ncorrupt " + usb + "\n") << result.errors.toStdString();
}

} // namespace

namespace
{

// The load road without an engine: the load action on the one selected row
// and a file dropped on a deck write the track's path into the deck's
// "LoadToDeck"; watch prints what an object signals (a model's indexes by
// their rows and columns); a QML file sees the library controller and prints
// its console.
TEST_F(BrowserToolTest, LoadsReachTheDecksWatchPrintsSignalsAndQmlRunsOverTheTree)
{
    const QString music = makePlaylistOfAAndB({ "a", "b", "c" });
    const QString script = folder.write("check.qml",
        "import QtQml 2.15\n"
        "QtObject {\n"
        "    Component.onCompleted: {\n"
        "        console.log(\"ejected improperly\", librarianController.deviceEjectedImproperly,\n"
        "            \"browser type\", MimeTypeBrowser)\n"
        "        Qt.quit()\n"
        "    }\n"
        "}\n");
    const QString broken = folder.file("broken.qml");
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("import QtQml 2.15\nQtObject { nonsense: 1 }\n");
    }
    const ToolRun result = run("watch collection\n"
                               "watch model\n"
                               "show playlist P\n"
                               "edit 1 key Am\n"
                               "wait\n"
                               "select 1\n"
                               "set /Client/Librarian/LoadToDeck1 true\n"
                               "get /Engine/Deck1/LoadToDeck\n"
                               "set /Client/Librarian/AddToDatabaseAndLoadToDeck2 file://"
        + music + "/c.wav\n" + "wait\n" + "get /Engine/Deck2/LoadToDeck\n" + "qml " + script + "\n" + "qml " + broken
        + "\n");
    EXPECT_EQ(result.exitCode, 1) << "the broken file fails the run";
    const QStringList lines = result.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains(music + "/b.wav")) << result.output.toStdString();
    EXPECT_TRUE(lines.contains(music + "/c.wav")) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains("collection.trackCollectionComplete()")) << result.output.toStdString();
    // The edited row's change names it: row 1 of the list, from its first
    // column to a later one, with the roles as numbers.
    EXPECT_FALSE(lines
                     .filter(QRegularExpression(
                         R"(^model\.dataChanged\(QModelIndex\(1, 0\), QModelIndex\(1, \d+\), \[[0-9, ]*\]\)$)"))
                     .isEmpty())
        << result.output.toStdString();
    EXPECT_FALSE(result.output.contains("QModelIndex,")) << result.output.toStdString();
    EXPECT_TRUE(lines.contains("ejected improperly false browser type semicolon-separated-list/Vantor/Browser"))
        << result.output.toStdString();
    EXPECT_TRUE(result.errors.contains("broken.qml")) << result.errors.toStdString();
}

} // namespace
