// The file browser's controller on the browser's tree of a real library,
// its job controller and WAV files from sox on folder-backed drives: a
// selected folder becomes a sorted track list, a new selection aborts the
// previous add job, the favourites link, network labels, the watched chain
// of an embedded configuration and the folder trees.
#include "browser/browsertree.h"
#include "client/clienttestsupport.h"

#include "devices/FileBrowserController.h"
#include "devices/FolderTreeModel.h"

#include "jobs/framework/jobmonitornode.h"

#include "librarian/tracks/track.h"

#include "state/translators/stringlisttranslator.h"

#include "testsupport/besideprogram.h"
#include "testsupport/logcapture.h"
#include "testsupport/pumpuntil.h"
#include "testsupport/tempfolder.h"

#include "trackdata/readers/fileformats.h"

#include "ulvo/pathutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace
{

using browsertest::run;
using browsertest::Tree;
using clienttest::DataHome;

void wav(const QString& path)
{
    run(QStringLiteral("sox"), { "-n", "-r", "8000", "-c", "1", path, "synth", "0.5", "sine", "440" });
}

void registerClient(StateMap& map)
{
    map.registerProperty("/Client/SupportedFileTypes",
        StringListTranslator::createInitialState(0, 0, ulvoFileFormats::supportedReadExtensions(), 0, false), true);
}

void registerPlayer(StateMap& map)
{
    registerClient(map);
    map.registerProperty("/Configuration/Player", StringTranslator::createInitialState("True", false), true);
}

class FileBrowserTest : public ::testing::Test
{
protected:
    FileBrowserTest()
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ roots() });
        // The favourites' music link needs its target.
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::MusicLocation));
        // Made in another order than their names.
        for (const char* name : { "c.wav", "a.wav", "b.wav" })
            wav(drive("USB/Music/" + QString::fromLatin1(name)));
        wav(drive("USB/Other/x.wav"));
        m_folder.write(QStringLiteral("roots/USB/Music/notes.txt"), "not audio");
        run(testsupport::besideProgram(LIBJOBS_PATH),
            { "--create", "--library", library(), "--device-roots", roots(), "list" });
    }
    ~FileBrowserTest() override { ulvoUtils::path::setAdditionalDeviceRoots({}); }

    QString roots() const { return m_folder.file(QStringLiteral("roots")); }
    QString drive(const QString& path) const
    {
        const QString full = roots() + "/" + path;
        QDir().mkpath(QFileInfo(full).path());
        return full;
    }
    QString library() const { return m_folder.file(QStringLiteral("Library")); }

    std::unique_ptr<Tree> makeTree(bool player = false)
    {
        auto tree = std::make_unique<Tree>(
            library(), roots(), nullptr, player, true, player ? &registerPlayer : &registerClient);
        browser = qobject_cast<FileBrowserController*>(tree->controller->fileBrowserControllerPtr());
        EXPECT_NE(browser, nullptr);
        return tree;
    }
    static void showCollection(Tree& tree, const QString& name)
    {
        const ulvo::refptr<Property> collections = tree.map->findProperty("/Client/Librarian/Collections");
        ASSERT_TRUE(collections);
        qobject_cast<StringListTranslator*>(collections->translator().get())->setString(name);
        QCoreApplication::processEvents();
    }
    static QStringList shownFiles(const Tree& tree)
    {
        QStringList files;
        const auto shown = tree.collection->currentCollection();
        for (std::size_t i = 0; shown && i < shown->size(); ++i)
            if (const std::shared_ptr<librarian::Track> track = shown->getTrackAt(i))
                files << QFileInfo(QString::fromStdString(track->getAbsoluteFilePath())).fileName();
        return files;
    }

    DataHome m_home;
    testsupport::TempFolder m_folder;
    FileBrowserController* browser = nullptr;
};

TEST_F(FileBrowserTest, ASelectedFolderShowsItsTracksSortedByName)
{
    const std::unique_ptr<Tree> tree = makeTree();
    showCollection(*tree, QStringLiteral("Files"));
    ASSERT_TRUE(browser->isFileBrowserVisible());
    QSignalSpy paths(browser, &FileBrowserController::selectedPathChanged);
    QSignalSpy folders(browser, &FileBrowserController::selectedFolderChanged);
    const QString music = drive("USB/Music");
    browser->setSelectedFolder(music);
    ASSERT_TRUE(tree->waitForJobs());
    EXPECT_EQ(shownFiles(*tree), QStringList({ "a.wav", "b.wav", "c.wav" }));
    EXPECT_EQ(browser->getSelectedFolder(), music);
    EXPECT_EQ(browser->getSelectedPath(), music);
    EXPECT_EQ(paths.count(), 1);
    EXPECT_EQ(folders.count(), 1);
    const auto collection = browser->trackCollection();
    ASSERT_TRUE(collection);
    EXPECT_TRUE(collection->isFilesystemBased());
    EXPECT_EQ(tree->collection->lastCollectionSettings().databaseType, librarian::FilesystemDatabase);

    // The same folder again: the path is cleared and set, the folder stays.
    paths.clear();
    folders.clear();
    const QSharedPointer<JobEndBeacon> first = browser->addTracksJobBeacon();
    browser->setSelectedFolder(music);
    EXPECT_EQ(paths.count(), 2);
    EXPECT_EQ(folders.count(), 0);
    EXPECT_NE(browser->addTracksJobBeacon(), first);
    ASSERT_TRUE(tree->waitForJobs());
    EXPECT_EQ(shownFiles(*tree), QStringList({ "a.wav", "b.wav", "c.wav" }));
}

TEST_F(FileBrowserTest, AnotherSelectionAbortsThePreviousJob)
{
    for (int i = 0; i < 40; ++i)
        wav(drive(QStringLiteral("USB/Many/t%1.wav").arg(i, 2, 10, QLatin1Char('0'))));
    const std::unique_ptr<Tree> tree = makeTree();
    showCollection(*tree, QStringLiteral("Files"));
    browser->setSelectedFolder(drive("USB/Many"));
    const QSharedPointer<JobEndBeacon> first = browser->addTracksJobBeacon();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->canAbort());
    browser->setSelectedFolder(drive("USB/Other"));
    EXPECT_FALSE(first->canAbort());
    ASSERT_TRUE(tree->waitForJobs());
    EXPECT_EQ(shownFiles(*tree), QStringList({ "x.wav" }));
}

TEST_F(FileBrowserTest, FilesMissingFoldersForeignPathsAndHiddenViewsStartNoJob)
{
    const std::unique_ptr<Tree> tree = makeTree();
    showCollection(*tree, QStringLiteral("Files"));
    const struct {
        QString path;
        bool refused;
    } cases[] = {
        { drive("USB/Music/a.wav"), false },
        { drive("USB/Gone"), false },
        // Neither on a drive, among the favourites nor a peer's.
        { m_folder.file(QStringLiteral("Library")), true },
        { QStringLiteral("/etc"), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        testsupport::LogCapture log;
        const QString before = browser->getSelectedFolder();
        browser->setSelectedFolder(c.path);
        EXPECT_FALSE(browser->addTracksJobBeacon());
        EXPECT_FALSE(tree->jobs->hasJobs());
        EXPECT_EQ(browser->getSelectedFolder(), c.refused ? before : c.path);
        EXPECT_EQ(log.contains("refused a folder"), c.refused);
    }
    ASSERT_TRUE(tree->waitForJobs());
    EXPECT_TRUE(shownFiles(*tree).isEmpty());
    EXPECT_EQ(tree->collection->currentCollectionType(), librarian::TrackCollectionFilesystem);

    // Another collection on show: the empty list, no job.
    showCollection(*tree, QStringLiteral("Crates"));
    EXPECT_FALSE(browser->isFileBrowserVisible());
    browser->setSelectedFolder(drive("USB/Music"));
    EXPECT_FALSE(browser->addTracksJobBeacon());
}

TEST_F(FileBrowserTest, StatePropertiesAndTheDrivesTree)
{
    const std::unique_ptr<Tree> tree = makeTree();
    for (const char* name : { "CurrentIndex", "OpenOrCloseCurrentIndex", "CurrentItemIndex", "CurrentContentOffset" })
        EXPECT_TRUE(tree->map->findProperty(std::string("/Client/Librarian/FileBrowserController/") + name)) << name;
    // The drives are the top level, by their names.
    auto* drives = qobject_cast<FolderTreeModel*>(browser->model());
    ASSERT_NE(drives, nullptr);
    drives->fetchMore(browser->rootModelIndex());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return drives->index(roots() + "/USB").isValid(); }));
    const QModelIndex usb = drives->index(roots() + "/USB");
    EXPECT_EQ(drives->data(usb).toString(), tree->controller->deviceName(roots() + "/USB"));
    drives->fetchMore(usb);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return drives->isListed(usb); }));
    EXPECT_EQ(drives->rowCount(usb), 2);
    EXPECT_EQ(drives->data(drives->index(0, 0, usb)).toString(), "Music");

    // A new folder shows once the drive's folder is seen to change.
    ASSERT_TRUE(QDir(roots() + "/USB").mkdir(QStringLiteral("Added")));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return drives->rowCount(usb) == 3; }, std::chrono::seconds(10)));
    EXPECT_EQ(drives->data(drives->index(0, 0, usb)).toString(), "Added");

    // A drive to be released is let go of.
    QSignalSpy released(browser, &FileBrowserController::driveReleased);
    browser->deviceReleaseRequested(roots() + "/USB");
    EXPECT_EQ(released.count(), 1);
    EXPECT_EQ(drives->rowCount(usb), 0);
    EXPECT_FALSE(drives->isListed(usb));
}

TEST(FileBrowserLinks, TheFavouriteMusicLinkIsMadeMendedOrLeftAlone)
{
    DataHome home;
    testsupport::TempFolder other;
    const QString music = QStandardPaths::standardLocations(QStandardPaths::MusicLocation).value(0);
    ASSERT_FALSE(music.isEmpty());
    ASSERT_TRUE(QDir().mkpath(music));
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    const QString link = FileBrowserController::musicLink();
    enum Start { Missing, Stale, Wrong, Correct };
    for (const Start start : { Missing, Stale, Wrong, Correct }) {
        SCOPED_TRACE(start);
        QFile::remove(link);
        QDir().mkpath(FileBrowserController::favoritesFolder());
        const QString target = start == Stale ? other.file(QStringLiteral("gone"))
            : start == Wrong                  ? other.path()
                                              : music;
        if (start != Missing) {
            ASSERT_TRUE(QFile::link(target, link));
        }
        const QDateTime before = QFileInfo(link).lastModified();
        testsupport::LogCapture log;
        {
            FileBrowserController controller(nullptr, map.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
            EXPECT_TRUE(controller.favoritesModel());
        }
        EXPECT_EQ(QFileInfo(link).canonicalFilePath(), QFileInfo(music).canonicalFilePath());
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_FALSE(log.contains("Failed to create")) << log.captured().join('\n').toStdString();
        if (start == Correct) {
            EXPECT_EQ(QFileInfo(link).lastModified(), before);
        }
    }
}

TEST(FileBrowserLabels, NetworkLabelsAndWatchedFoldersToDrop)
{
    DataHome home;
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    FileBrowserController controller(nullptr, map.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(controller.networkModel(), nullptr);
    const struct {
        const char* path;
        const char* label;
    } labels[] = {
        { "", "Unknown" },
        { "/net:/", "Network" },
        // Without the file service a peer is its last part.
        { "/net:/6f9619ff-8b86-d011-b42d-00c04fc964ff", "6f9619ff-8b86-d011-b42d-00c04fc964ff" },
        { "/net:/6f9619ff-8b86-d011-b42d-00c04fc964ff/Music", "Music" },
        { "/net:/{6f9619ff}", "{6f9619ff}" },
    };
    for (const auto& l : labels)
        EXPECT_EQ(controller.getDisplayTextForNetworkpath(QString::fromUtf8(l.path)), QString::fromUtf8(l.label))
            << l.path;

    const struct {
        const char* to;
        const char* from;
        int dropped;
    } moves[] = {
        { "/Volumes/USB", "/Volumes/USB/Music/Artist", 2 },
        { "/Volumes/USB/Other", "/Volumes/USB/Music", 1 },
        { "/Volumes/SD/Foo", "/Volumes/USB/Music/Artist", 3 },
        { "/Volumes/USB/Music/Artist", "/Volumes/USB/Music", 0 },
    };
    for (const auto& m : moves)
        EXPECT_EQ(controller.dirsToRemove(QString::fromUtf8(m.to), QString::fromUtf8(m.from)), m.dropped)
            << m.from << " -> " << m.to;
}

// browsertool's file commands, as a person drives them.
TEST_F(FileBrowserTest, TheToolSelectsListsAndLabels)
{
    QDir().mkpath(drive("USB/Music/Sub/x"));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder.file(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_folder.file(QStringLiteral("data")));
    process.setProcessEnvironment(environment);
    process.start(
        testsupport::besideProgram(BROWSERTOOL_PATH), { "--library", library(), "--device-roots", roots(), "session" });
    const QString music = drive("USB/Music");
    process.write(("files select " + music + "\nfiles tracks\nfiles label /net:/\nfiles label " + music
        + "/Sub\nfolders " + music + "\n")
                      .toUtf8());
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()),
        music + "/a.wav\n" + music + "/b.wav\n" + music + "/c.wav\nNetwork\nSub\nfolder Sub\n");

    // A folder on no drive is refused and fails the run.
    QProcess refused;
    refused.setProcessEnvironment(environment);
    refused.start(
        testsupport::besideProgram(BROWSERTOOL_PATH), { "--library", library(), "--device-roots", roots(), "session" });
    refused.write("files select /etc\n");
    refused.closeWriteChannel();
    ASSERT_TRUE(refused.waitForFinished(120000));
    EXPECT_NE(refused.exitCode(), 0);
    EXPECT_TRUE(refused.readAllStandardError().contains("the folder was refused"));
}

// A player watches the chain of folders walked down to the selected one and
// says when the selected folder has gone.
TEST_F(FileBrowserTest, APlayerWatchesTheWalkedChainAndTellsOfAVanishedFolder)
{
    const std::unique_ptr<Tree> tree = makeTree(true);
    EXPECT_EQ(browser->model(), nullptr);
    EXPECT_EQ(browser->favoritesModel(), nullptr);
    const QString usb = drive("USB");
    const QString deep = drive("USB/Music/Deep/x");
    QFileInfo(deep).dir().mkpath(QStringLiteral("."));
    browser->setSelectedFolder(usb);
    browser->setSelectedFolder(usb + "/Music");
    browser->setSelectedFolder(usb + "/Music/Deep");
    const QStringList watched = browser->watchedDirectories();
    EXPECT_EQ(
        QSet<QString>(watched.begin(), watched.end()), QSet<QString>({ usb, usb + "/Music", usb + "/Music/Deep" }));
    QSignalSpy refresh(browser, &FileBrowserController::refreshFolderModel);
    QSignalSpy invalidated(browser, &FileBrowserController::currentPathInvalidated);
    ASSERT_TRUE(QDir(usb + "/Music/Deep").removeRecursively());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return invalidated.count() > 0; }, std::chrono::seconds(10)));
    EXPECT_GE(refresh.count(), 1);
    EXPECT_EQ(invalidated.first().at(0).toString(), usb + "/Music");
    browser->resetRootPath();
    EXPECT_TRUE(browser->watchedDirectories().isEmpty());
    QSignalSpy released(browser, &FileBrowserController::driveReleased);
    browser->deviceReleaseRequested(usb);
    EXPECT_EQ(released.count(), 0);
    ASSERT_TRUE(tree->waitForJobs());
}

} // namespace
