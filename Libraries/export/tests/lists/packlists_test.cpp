// Packing into the lists of a drive with exporttool: a crate or playlist
// packed with its tree, and files or tracks dropped onto a drive's list,
// checked in the drive's database.
#include "packingfixture.h"

#include "export/importtolistjob.h"
#include "export/packlistjob.h"

#include "library/librarycontrol/librariancontroller.h"
#include "library/preferences/librarypreferences.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include "state/statemap.h"
#include "state/translator.h"

#include "ulvo/pathutils.h"

#include <QDir>
#include <QFile>
#include <QSharedPointer>

namespace packingtest
{
namespace
{

class PackListsTest : public PackingTest
{
protected:
    // Runs a tool with the libraries of the fixture; its standard output.
    QString runTool(
        const char* program, const QStringList& arguments, int* exitCode = nullptr, QString* errors = nullptr) const
    {
        QStringList command { testsupport::besideProgram(program), "--create", "--library", folder.file("Library"),
            "--device-roots", folder.file("Drives") };
        command += arguments;
        QProcess tool;
        tool.start(command.takeFirst(), command);
        EXPECT_TRUE(tool.waitForFinished(120000));
        if (exitCode)
            *exitCode = tool.exitCode();
        if (errors)
            *errors = QString::fromUtf8(tool.readAllStandardError());
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

    void libjobs(const QStringList& arguments) const
    {
        int code = 0;
        QString errors;
        runTool(ULVO_LIBJOBS_TOOL_PATH, arguments, &code, &errors);
        EXPECT_EQ(code, 0) << errors.toStdString();
    }

    PackRun exporttool(const QStringList& arguments) const
    {
        PackRun run;
        const QString out
            = runTool(ULVO_EXPORTTOOL_PATH, arguments + QStringList { "--json" }, &run.exitCode, &run.errors);
        run.outcome = QJsonDocument::fromJson(out.toUtf8()).object();
        return run;
    }

    // "path|file" per list entry of the type on the drive, in list and entry order.
    QString entries(int type) const
    {
        return sql(usb(),
            QString("SELECT l.path || '|' || t.filename FROM List l JOIN ListTrackList e ON e.listId = l.id "
                    "AND e.listType = l.type JOIN Track t ON t.id = e.trackId WHERE l.type = %1 "
                    "ORDER BY l.path, e.trackNumber")
                .arg(type));
    }
};

TEST_F(PackListsTest, ACrateWithTwoSubCratesIsRecreatedWithEachCratesOwnTracks)
{
    libjobs({ "add", "--crate", "Gigs", makeSong("src/a.mp3", "A", "B", 1.0, 300) });
    libjobs({ "add", "--crate", "Gigs/Summer", makeSong("src/b.mp3", "A", "B", 1.0, 400) });
    libjobs({ "add", "--crate", "Gigs/Winter", makeSong("src/c.mp3", "A", "B", 1.0, 500) });
    const PackRun run = exporttool({ "pack-list", "--drive", usb(), "Gigs" });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.copied(), 3);
    EXPECT_EQ(entries(4), "Gigs;|a.mp3\nGigs;Summer;|b.mp3\nGigs;Winter;|c.mp3");

    // A sub-crate comes without its ancestors; a crate of the same name is
    // added to, not replaced.
    libjobs({ "add", "--crate", "Gigs/Summer", makeSong("src/d.mp3", "A", "B", 1.0, 600) });
    const PackRun sub = exporttool({ "pack-list", "--drive", usb(), "Gigs/Summer", "--into", "Gigs" });
    ASSERT_EQ(sub.exitCode, 0) << sub.errors.toStdString();
    EXPECT_EQ(entries(4), "Gigs;|a.mp3\nGigs;Summer;|b.mp3\nGigs;Summer;|d.mp3\nGigs;Winter;|c.mp3");
}

TEST_F(PackListsTest, APlaylistPackedTwiceIsHeldOnceAndATrackListedTwiceIsPackedOnce)
{
    const QString a = makeSong("src/a.mp3", "A", "B", 1.0, 300);
    libjobs({ "add", "--playlist", "Warmup", a, makeSong("src/b.mp3", "A", "B", 1.0, 400) });
    libjobs({ "add", "--playlist", "Warmup", a });
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const PackRun run = exporttool({ "pack-list", "--drive", usb(), "--as", "playlist", "Warmup" });
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_EQ(run.copied(), round == 0 ? 2 : 0);
        EXPECT_EQ(entries(1), "Warmup;|a.mp3\nWarmup;|b.mp3\nWarmup;|a.mp3");
        EXPECT_EQ(sql(usb(), "SELECT count(*) FROM Track"), "2");
        EXPECT_EQ(sql(usb(), "SELECT count(*) FROM List WHERE type = 1"), "1");
    }
}

TEST_F(PackListsTest, AMissingSourceListPacksNothingAndSaysTheListCouldNotBeCreated)
{
    const PackRun crate = exporttool({ "pack-list", "--drive", usb(), "Nowhere" });
    EXPECT_EQ(crate.exitCode, 1);
    EXPECT_EQ(crate.errorTitle(), "No Files Packed");
    EXPECT_EQ(crate.errorMessage(), "Crate could not be created.");
    EXPECT_TRUE(crate.errors.contains("Crate packing: Error while getting crate. Error code: "))
        << crate.errors.toStdString();
    const PackRun playlist = exporttool({ "pack-list", "--drive", usb(), "--as", "playlist", "Nowhere" });
    EXPECT_EQ(playlist.errorMessage(), "Playlist could not be created.");
    EXPECT_EQ(playlist.copied(), 0);
}

TEST_F(PackListsTest, ThreeFilesDroppedAtZeroLandAtZeroOneAndTwo)
{
    const QString first = makeSong("src/first.mp3", "A", "B", 1.0, 200);
    const PackRun made = exporttool({ "drop", "--drive", usb(), "--list", "Set", "--create", "--files", first });
    ASSERT_EQ(made.exitCode, 0) << made.errors.toStdString();
    const QStringList files { makeSong("src/a.mp3", "A", "B", 1.0, 300), makeSong("src/b.mp3", "A", "B", 1.0, 400),
        makeSong("src/c.mp3", "A", "B", 1.0, 500) };
    const PackRun run
        = exporttool(QStringList { "drop", "--drive", usb(), "--list", "Set", "--position", "0", "--files" } + files);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(entries(1), "Set;|a.mp3\nSet;|b.mp3\nSet;|c.mp3\nSet;|first.mp3");
    // The file jobs count files, not tracks.
    EXPECT_TRUE(run.messages().contains("3 remaining")) << run.messages().join(", ").toStdString();
}

TEST_F(PackListsTest, AFolderDroppedOnAPlaylistPacksNothingButOnAListEverythingBelowIt)
{
    makeSong("src/dir/a.mp3", "A", "B", 1.0, 300);
    makeSong("src/dir/sub/b.mp3", "A", "B", 1.0, 400);
    const PackRun made = exporttool({ "drop", "--drive", usb(), "--list", "Set", "--create", "--files",
        makeSong("src/x.mp3", "A", "B", 1.0, 200) });
    ASSERT_EQ(made.exitCode, 0) << made.errors.toStdString();
    const PackRun onPlaylist = exporttool(
        { "drop", "--drive", usb(), "--list", "Set", "--position", "0", "--files", folder.file("src/dir") });
    EXPECT_EQ(onPlaylist.copied(), 0);
    EXPECT_EQ(entries(1), "Set;|x.mp3");
    const PackRun onList = exporttool({ "drop", "--drive", usb(), "--list", "Set", "--files", folder.file("src/dir") });
    ASSERT_EQ(onList.exitCode, 0) << onList.errors.toStdString();
    EXPECT_EQ(entries(1), "Set;|x.mp3\nSet;|a.mp3\nSet;|b.mp3");
}

TEST_F(PackListsTest, AListGoneFromTheDriveStopsTheDropAtTheFirstPackedTrack)
{
    const PackRun run = exporttool({ "drop", "--drive", usb(), "--list", "Gone", "--files",
        makeSong("src/a.mp3", "A", "B", 1.0, 300), makeSong("src/b.mp3", "A", "B", 1.0, 400) });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.status(), "Failed");
    EXPECT_NE(run.outcome.value("listError").toInt(), 0);
    EXPECT_EQ(run.errorTitle(), "Packing failed");
    EXPECT_EQ(sql(usb(), "SELECT count(*) FROM ListTrackList"), "0");
    // Nothing outside the drive's library was made for the drop.
    EXPECT_EQ(testsupport::sqliteWaiting(folder.file("Library/m.db"), "SELECT count(*) FROM List"), "0");
}

// Aborts once the first file is on the drive.
class AbortingPackListJob : public PackListJob
{
public:
    using PackListJob::PackListJob;

protected:
    void onFileCopied(const QString&) override { requestAbort(); }
};

TEST_F(PackListsTest, AnAbortedListPackingCreatesNoList)
{
    libjobs({ "add", "--crate", "Gigs", makeSong("src/a.mp3", "A", "B", 1.0, 300),
        makeSong("src/b.mp3", "A", "B", 1.0, 400) });
    ulvoUtils::path::setAdditionalDeviceRoots({ folder.file("Drives") });
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    const LibraryPreferences preferences(map.get());
    auto librarian = std::make_shared<librarian::Librarian>();
    ASSERT_TRUE(librarian->addDefaultDevice(folder.file("Library").toStdString()));
    auto job = QSharedPointer<AbortingPackListJob>::create(librarian, ulvo::refptr<LibrarianController>(),
        librarian::Crate, librarian::NormalDatabase, library(usb()), QString(), std::vector<std::string> { "Gigs" },
        std::vector<std::string>(), QModelIndex(), PackListJob::ListCopiedCallback(), map.get(), preferences,
        InsertListOptions::Into);
    job->blockingExecute();
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Aborted);
    EXPECT_EQ(job->filesCopied(), 1);
    EXPECT_EQ(sql(usb(), "SELECT count(*) FROM List"), "0");
    ulvoUtils::path::setAdditionalDeviceRoots({});
}

// Removes its target list from the drive once the first file is copied.
class ListRemovingJob : public ImportFilesToListJob
{
public:
    using ImportFilesToListJob::ImportFilesToListJob;
    std::shared_ptr<librarian::Librarian> library;
    QString drive;

protected:
    void onFileCopied(const QString&) override
    {
        if (removed)
            return;
        removed = true;
        EXPECT_EQ(library->removeListsByListPathFromDeviceAndDatabaseType(library->getDeviceByPath(drive.toStdString()),
                      librarian::NormalDatabase, librarian::Playlist, { "Set" }),
            librarian::Ok);
    }

private:
    bool removed = false;
};

TEST_F(PackListsTest, AListRemovedDuringTheDropStopsItAtTheFirstPackedTrack)
{
    const PackRun made = exporttool({ "drop", "--drive", usb(), "--list", "Set", "--create", "--files",
        makeSong("src/x.mp3", "A", "B", 1.0, 200) });
    ASSERT_EQ(made.exitCode, 0) << made.errors.toStdString();
    ulvoUtils::path::setAdditionalDeviceRoots({ folder.file("Drives") });
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    const LibraryPreferences preferences(map.get());
    auto librarian = std::make_shared<librarian::Librarian>();
    ASSERT_TRUE(librarian->addDefaultDevice(folder.file("Library").toStdString()));
    librarian->setDrivePaths({ usb().toStdString() });
    (void)librarian->searchForNewDevices(librarian->getDrivePaths());
    ASSERT_TRUE(librarian->getOrCreateDatabaseForDatabaseRootPath(library(usb()).toStdString()));
    auto job
        = QSharedPointer<ListRemovingJob>::create(librarian, ulvo::refptr<LibrarianController>(), librarian::Playlist,
            librarian::NormalDatabase, library(usb()), std::vector<std::string> { "Set" }, map.get(), preferences);
    job->library = librarian;
    job->drive = library(usb());
    job->setUrlsToPack({ QUrl::fromLocalFile(makeSong("src/a.mp3", "A", "B", 1.0, 300)),
                           QUrl::fromLocalFile(makeSong("src/b.mp3", "A", "B", 1.0, 400)) },
        ImportFilesToListJob::audioFileFilter(), true);
    job->blockingExecute();
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Failed);
    EXPECT_NE(job->listErrorCode(), 0);
    EXPECT_EQ(sql(usb(), "SELECT count(*) FROM List WHERE type = 1"), "0");
    EXPECT_EQ(sql(usb(), "SELECT count(*) FROM ListTrackList"), "0");
    ulvoUtils::path::setAdditionalDeviceRoots({});
}

// Files dropped onto a playlist folder of the drive: a new playlist of the
// dropped folder's name is made in it with their entries, numbered when the
// name is taken; a drop that packs nothing makes none.
TEST_F(PackListsTest, AFolderDroppedOntoADrivesPlaylistFolderBecomesANewPlaylistInIt)
{
    makeSong("src/Warmup/a.mp3", "A", "B", 1.0, 300);
    makeSong("src/Warmup/sub/b.mp3", "A", "B", 1.0, 400);
    QDir().mkpath(folder.file("src/Notes"));
    QFile note(folder.file("src/Notes/readme.txt"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    ASSERT_EQ(note.write("not audio"), 9);
    note.close();
    {
        // The drive's playlist folder "Sets".
        ulvoUtils::path::setAdditionalDeviceRoots({ folder.file("Drives") });
        auto librarian = std::make_shared<librarian::Librarian>();
        ASSERT_TRUE(librarian->addDefaultDevice(folder.file("Library").toStdString()));
        librarian->setDrivePaths({ usb().toStdString() });
        (void)librarian->searchForNewDevices(librarian->getDrivePaths());
        const std::shared_ptr<librarian::Database> database
            = librarian->getOrCreateDatabaseForDatabaseRootPath(library(usb()).toStdString());
        ASSERT_TRUE(database);
        std::vector<std::string> sets { "Sets" };
        librarian::List made;
        ASSERT_EQ(librarian->createList(librarian::Playlist, database, sets, true, made, false), librarian::Ok);
        ulvoUtils::path::setAdditionalDeviceRoots({});
    }
    const auto drop = [&](const char* name) {
        return exporttool({ "drop", "--drive", usb(), "--list", QStringLiteral("Sets/") + name, "--new", "--files",
            folder.file(QStringLiteral("src/") + name) });
    };
    PackRun run = drop("Warmup");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(entries(1), "Sets;Warmup;|a.mp3\nSets;Warmup;|b.mp3");
    EXPECT_EQ(sql(usb(), "SELECT isFolder FROM List WHERE path = 'Sets;Warmup;'"), "0");
    run = drop("Warmup");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(entries(1), "Sets;Warmup 2;|a.mp3\nSets;Warmup 2;|b.mp3\nSets;Warmup;|a.mp3\nSets;Warmup;|b.mp3");
    run = drop("Notes");
    EXPECT_EQ(run.copied(), 0);
    EXPECT_EQ(run.outcome.value("listError").toInt(), 0);
    EXPECT_EQ(sql(usb(), "SELECT group_concat(path, ' ') FROM (SELECT path FROM List WHERE type = 1 ORDER BY path)"),
        "Sets; Sets;Warmup 2; Sets;Warmup;");
}

// Only playlist folders hold lists: a drop that would make a list below a
// plain playlist is refused with its reason before anything is copied, the
// missing levels above a new playlist become folders, and a folder takes no
// tracks, whichever way the drop names its list.
TEST_F(PackListsTest, ADropBelowAPlainPlaylistIsRefusedAndTheLevelsAboveANewOneAreFolders)
{
    const QString first = makeSong("src/first.mp3", "A", "B", 1.0, 200);
    ASSERT_EQ(exporttool({ "drop", "--drive", usb(), "--list", "Plain", "--create", "--files", first }).exitCode, 0);
    const QString song = makeSong("src/song.mp3", "A", "B", 1.0, 300);
    const auto lists = [this] {
        return sql(usb(),
            "SELECT group_concat(path || isFolder, ' ') FROM (SELECT path, isFolder FROM List WHERE type = 1 ORDER BY "
            "path)");
    };
    const auto copies = [this] {
        return QDir(library(usb()) + "/Music").entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name).size()
            + QDir(library(usb()) + "/Music/A/B").entryList(QDir::Files | QDir::NoDotAndDotDot).size();
    };
    const int copiedBefore = copies();
    const struct {
        const char* name;
        QStringList arguments;
        const char* reason; // in the job's error or the tool's standard error
    } refused[] = {
        { "a new list below a playlist", { "--list", "Plain/Sub", "--new" }, "only playlist folders hold lists" },
        { "a list made below a playlist", { "--list", "Plain/Sub", "--create" }, "only playlist folders hold lists" },
        { "a list made two levels below a playlist", { "--list", "Plain/Sub/Deeper", "--create" },
            "only playlist folders hold lists" },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const PackRun run
            = exporttool(QStringList { "drop", "--drive", usb() } + c.arguments + QStringList { "--files", song });
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.errorMessage().contains(c.reason) || run.errors.contains(c.reason))
            << run.errorMessage().toStdString() << " / " << run.errors.toStdString();
        EXPECT_EQ(lists(), "Plain;0");
        EXPECT_EQ(copies(), copiedBefore) << "nothing copied";
    }
    EXPECT_EQ(entries(1), "Plain;|first.mp3");

    // Missing levels above a new playlist are made as folders.
    PackRun run = exporttool({ "drop", "--drive", usb(), "--list", "Nope/Sub", "--new", "--files", song });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    run = exporttool({ "drop", "--drive", usb(), "--list", "Deep/Er/Set", "--create", "--files", song });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(lists(), "Deep;1 Deep;Er;1 Deep;Er;Set;0 Nope;1 Nope;Sub;0 Plain;0");
    EXPECT_EQ(entries(1), "Deep;Er;Set;|song.mp3\nNope;Sub;|song.mp3\nPlain;|first.mp3");

    // A folder holds lists, not tracks.
    const QString other = makeSong("src/other.mp3", "A", "B", 1.0, 400);
    const QStringList ontoFolder[]
        = { { "--list", "Nope" }, { "--list", "Nope", "--create" }, { "--list", "Deep/Er", "--position", "0" } };
    for (const QStringList& arguments : ontoFolder) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        run = exporttool(QStringList { "drop", "--drive", usb() } + arguments + QStringList { "--files", other });
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.errorMessage().contains("playlist folder") || run.errors.contains("playlist folder"))
            << run.errorMessage().toStdString() << " / " << run.errors.toStdString();
    }
    EXPECT_EQ(entries(1), "Deep;Er;Set;|song.mp3\nNope;Sub;|song.mp3\nPlain;|first.mp3");
    // A drop onto a folder that makes a new playlist there is the window's drop onto a folder.
    run = exporttool({ "drop", "--drive", usb(), "--list", "Nope/Other", "--new", "--files", other });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(lists(), "Deep;1 Deep;Er;1 Deep;Er;Set;0 Nope;1 Nope;Other;0 Nope;Sub;0 Plain;0");
}

} // namespace
} // namespace packingtest
