// Tag edits kept for files in use survive a crash: the journal in the user
// state folder lists what is still owed, the next start writes it with the
// library's current values, and a damaged journal writes nothing.
#include "librarytracktestsupport.h"

#include "library/librarycontrol/collectionroles.h"
#include "library/librarycontrol/deferredtagwrites.h"
#include "library/librarycontrol/kepttagjournal.h"

#include "trackdata/metadata/metadatareader.h"

#include "devices/ulvodevicehotplugger.h"

#include "testsupport/logcapture.h"

#include "ulvo/filefactory.h"
#include "ulvo/filelock.h"

#include <QProcess>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace librarytracktest;

namespace
{

constexpr char kChildFolderVariable[] = "ULVO_KEPT_TAG_CHILD_FOLDER";
constexpr char kChildSongVariable[] = "ULVO_KEPT_TAG_CHILD_SONG";
constexpr char kChildDriveVariable[] = "ULVO_KEPT_TAG_CHILD_DRIVE";

// An MP3 file (its tags take a title) made from a short WAV.
QString writeMp3(const QString& folder, const QString& name, const QString& title)
{
    QDir().mkpath(folder);
    const QString source = folder + "/source-" + name + ".wav";
    fixtures::writeWav(source, 44100, 2, 16, fixtures::testSignal(44100, 2, 16));
    return fixtures::encode(
        source, folder + "/" + name, { "-c:a", "libmp3lame", "-b:a", "128k", "-metadata", "title=" + title });
}

QString titleInTags(const QString& path)
{
    const auto file = std::make_shared<ulvoFileFactory>(false)->createFile(path.toStdString(), false);
    MetaData metaData;
    if (!file->open(ulvoFile::binary | ulvoFile::in) || !MetaDataReader::loadMetadata(file, metaData, 0))
        return QStringLiteral("<unreadable>");
    return metaData.text(MetaData::Title);
}

std::shared_ptr<librarian::Librarian> openLibrary(const QString& folder)
{
    auto library = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    library->addDefaultDevice(folder.toStdString() + "/Library");
    return library;
}

qint64 addTrack(librarian::Librarian& library, const QString& path)
{
    librarian::Track track;
    track._path.setValue(path.toStdString());
    track._filename.setValue(QFileInfo(path).fileName().toStdString());
    EXPECT_EQ(library.addTrack(track), librarian::Ok) << path.toStdString();
    return track.getUniversalId();
}

// The folder below which drives lie, for as long as it lives (none: empty).
class DeviceRoots
{
public:
    explicit DeviceRoots(const QString& folder)
    {
        if (!folder.isEmpty())
            ulvoUtils::path::setAdditionalDeviceRoots({ folder });
    }
    ~DeviceRoots() { ulvoUtils::path::setAdditionalDeviceRoots({}); }
    DeviceRoots(const DeviceRoots&) = delete;
    DeviceRoots& operator=(const DeviceRoots&) = delete;
};

class KeptTagEditsTest : public ::testing::Test
{
protected:
    QString journal() const { return folder.path() + "/state/kepttagedits.json"; }
    QString music() const { return folder.path() + "/Music"; }

    // A child keeps a title for `song` (on `drive`, if given) while its deck
    // holds the file, and is killed: the old title stays in the file, the
    // edit in the journal.
    void killAfterKeeping(const QString& song, const QString& drive = QString())
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildFolderVariable, folder.path());
        environment.insert(kChildSongVariable, song);
        environment.insert(kChildDriveVariable, drive);
        child.setProcessEnvironment(environment);
        child.start(
            QCoreApplication::applicationFilePath(), { "--gtest_filter=KeptTagEditsChild.EditsAHeldFileAndWaits" });
        ASSERT_TRUE(child.waitForStarted(60000));
        QByteArray output;
        ASSERT_TRUE(testsupport::waitUntil([&] {
            child.waitForReadyRead(20);
            output += child.readAllStandardOutput();
            return output.contains("kept ") || child.state() != QProcess::Running;
        }));
        ASSERT_TRUE(output.contains("kept ")) << output.toStdString() << child.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

        ASSERT_EQ(titleInTags(song), "Before");
        const KeptTagJournal::Read left = KeptTagJournal::load(journal());
        ASSERT_TRUE(left.problem.isEmpty()) << left.problem.toStdString();
        ASSERT_EQ(left.edits, (std::vector<KeptTagJournal::Edit> { { song, int(MetaData::Title) } }));
    }

    QTemporaryDir folder;
};

// A deck holds the file (a shared lock), the DJ edits its title twice, and
// the program is killed before the deck lets go: the next start writes the
// last title into the file and empties the journal.
TEST_F(KeptTagEditsTest, AKilledProgramsKeptTitleIsWrittenAtTheNextStart)
{
    const QString song = writeMp3(music(), "held.mp3", "Before");
    ASSERT_NO_FATAL_FAILURE(killAfterKeeping(song));

    const auto library = openLibrary(folder.path());
    ulvo::refptr<LibrarianController> controller { new LibrarianController(library) };
    const auto track = library->findTrackByPath(song.toStdString());
    ASSERT_TRUE(track);
    EXPECT_EQ(track->_title.getValue(), "Second");
    controller->keepTagEditsIn(journal());
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->deferredTagCount() == 0; }));
    controller->waitForEdits();
    EXPECT_EQ(titleInTags(song), "Second");
    EXPECT_FALSE(QFileInfo::exists(journal()));
}

// Run by killAfterKeeping: edits the title of a file it holds, twice, and
// waits to be killed. The file may lie on a drive with a library of its own.
TEST(KeptTagEditsChild, EditsAHeldFileAndWaits)
{
    const QString folder = qEnvironmentVariable(kChildFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only when started by a test of KeptTagEditsTest";
    const QString song = qEnvironmentVariable(kChildSongVariable);
    const QString drive = qEnvironmentVariable(kChildDriveVariable);
    const DeviceRoots roots(drive.isEmpty() ? QString() : QFileInfo(drive).path());
    const auto library = openLibrary(folder);
    if (!drive.isEmpty()) {
        ASSERT_TRUE(library->findOrCreateDeviceForPath(drive.toStdString(), true));
    }
    const qint64 id = addTrack(*library, song);
    ulvo::refptr<LibrarianController> controller { new LibrarianController(library) };
    controller->keepTagEditsIn(folder + "/state/kepttagedits.json");
    controller->setLoadedTrackUniversalId(0, id);
    const ulvo::refptr<ulvoFile> deck = library->getFileFactory()->createFile(song.toStdString(), false);
    ASSERT_TRUE(deck->open(ulvoFile::binary | ulvoFile::in));
    const ulvoFileLocker playing(deck, ulvoFileLock::Level::SHARED);
    for (const char* title : { "First", "Second" }) {
        controller->updateMetaDataAndTagWhenFree(id, CollectionRoles::Song, title, song, MetaData::Title, title);
        controller->waitForEdits();
    }
    ASSERT_EQ(controller->deferredTagCount(), 1u);
    std::cout << "kept " << id << std::endl;
    // Killed here; a parent that went away first ends it too.
    std::string line;
    std::getline(std::cin, line);
}

// A title kept for a file on a drive, and the program killed: the drive is
// not there at the next start. The edit stays in the journal (files gone
// from a drive that is there, or from the computer, are dropped), and is
// written with the drive's library's value once the drive is back and its
// library open.
TEST_F(KeptTagEditsTest, AKilledProgramsKeptTitleOfAFileOnADriveAwayIsWrittenWhenTheDriveComesBack)
{
    const QString roots = folder.path() + "/roots";
    const QString drive = roots + "/Drive";
    const QString present = roots + "/Drive2";
    ASSERT_TRUE(QDir().mkpath(present));
    const QString song = writeMp3(drive + "/Music", "away.mp3", "Before");
    ASSERT_NO_FATAL_FAILURE(killAfterKeeping(song, drive));
    const QString goneFromDrive = present + "/gone.mp3";
    const QString goneFromComputer = music() + "/gone.mp3";
    ASSERT_TRUE(KeptTagJournal::store(journal(),
        { { song, int(MetaData::Title) }, { goneFromDrive, int(MetaData::Title) },
            { goneFromComputer, int(MetaData::Title) } }));
    // Unplugged: its files leave their paths with it.
    ASSERT_TRUE(QDir().rename(drive, roots + "/Drive.away"));

    const DeviceRoots deviceRoots(roots);
    const auto library = openLibrary(folder.path());
    const auto plugger = std::make_shared<ulvoDeviceHotPlugger>([] {
        ulvoDeviceHotPlugger::Options options;
        options.watchSystem = false;
        return options;
    }());
    ASSERT_TRUE(plugger->addFolderDrive(present));
    ulvo::refptr<LibrarianController> controller { new LibrarianController(library) };
    controller->setHotPlugger(plugger);
    ASSERT_TRUE(plugger->addObserver(controller.get()));
    const testsupport::LogCapture log;
    controller->keepTagEditsIn(journal());
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->deferredTagCount() == 1; }));
    controller->waitForEdits();
    EXPECT_EQ(
        KeptTagJournal::load(journal()).edits, (std::vector<KeptTagJournal::Edit> { { song, int(MetaData::Title) } }));
    const QStringList dropped = log.messages().filter("is dropped");
    EXPECT_EQ(dropped.filter(goneFromDrive).size(), 1) << dropped.join('\n').toStdString();
    EXPECT_EQ(dropped.filter(goneFromComputer).size(), 1) << dropped.join('\n').toStdString();
    EXPECT_EQ(dropped.filter(song).size(), 0) << dropped.join('\n').toStdString();

    // Plugged in again: until its library is open the title's value is not
    // known, and the edit waits.
    ASSERT_TRUE(QDir().rename(roots + "/Drive.away", drive));
    ASSERT_TRUE(plugger->addFolderDrive(drive));
    controller->writeDeferredTags();
    controller->waitForEdits();
    EXPECT_EQ(controller->deferredTagCount(), 1u);
    EXPECT_EQ(titleInTags(song), "Before");

    ASSERT_TRUE(controller->addDevice(drive));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return controller->deferredTagCount() == 0; }));
    controller->waitForEdits();
    EXPECT_EQ(titleInTags(song), "Second");
    EXPECT_FALSE(QFileInfo::exists(journal()));
    plugger->removeObserver(controller.get());
}

// A drive pulled out while a deck holds a file on it whose title was edited:
// the edit stays kept, with no failure, and is written once the drive is
// plugged in again.
TEST_F(KeptTagEditsTest, AKeptTitleOfAFileOnAPulledDriveIsWrittenWhenTheDriveIsPluggedInAgain)
{
    const QString roots = folder.path() + "/roots";
    const QString drive = roots + "/Drive";
    const QString song = writeMp3(drive + "/Music", "pulled.mp3", "Before");
    const DeviceRoots deviceRoots(roots);
    const auto library = openLibrary(folder.path());
    ASSERT_TRUE(library->findOrCreateDeviceForPath(drive.toStdString(), true));
    const qint64 id = addTrack(*library, song);
    const auto plugger = std::make_shared<ulvoDeviceHotPlugger>([] {
        ulvoDeviceHotPlugger::Options options;
        options.watchSystem = false;
        return options;
    }());
    ASSERT_TRUE(plugger->addFolderDrive(drive));
    ulvo::refptr<LibrarianController> controller { new LibrarianController(library) };
    controller->setHotPlugger(plugger);
    ASSERT_TRUE(plugger->addObserver(controller.get()));
    std::atomic<int> failures { 0 };
    QObject::connect(controller.get(), &LibrarianController::fileMetaDataUpdated, [&](const QString&, int, bool ok) {
        if (!ok)
            ++failures;
    });
    const testsupport::LogCapture log;

    const ulvo::refptr<ulvoFile> deck = library->getFileFactory()->createFile(song.toStdString(), false);
    ASSERT_TRUE(deck->open(ulvoFile::binary | ulvoFile::in));
    std::optional<ulvoFileLocker> playing;
    playing.emplace(deck, ulvoFileLock::Level::SHARED);
    controller->updateMetaDataAndTagWhenFree(id, CollectionRoles::Song, "After", song, MetaData::Title, "After");
    controller->waitForEdits();
    ASSERT_EQ(controller->deferredTagCount(), 1u);

    // Pulled: the drive leaves the hot plugger and its files their paths,
    // and the deck loses the file.
    ASSERT_TRUE(plugger->removeFolderDrive(drive));
    ASSERT_TRUE(QDir().rename(drive, roots + "/Drive.away"));
    playing.reset();
    deck->close();
    controller->writeDeferredTags();
    controller->waitForEdits();
    EXPECT_EQ(controller->deferredTagCount(), 1u);

    ASSERT_TRUE(QDir().rename(roots + "/Drive.away", drive));
    ASSERT_TRUE(plugger->addFolderDrive(drive));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return controller->deferredTagCount() == 0; }));
    controller->waitForEdits();
    EXPECT_EQ(titleInTags(song), "After");
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(log.messages().filter("could not be written").size(), 0) << log.messages().join('\n').toStdString();
    plugger->removeObserver(controller.get());
}

// A file on a drive that is a link to a file elsewhere: its kept tag is
// never written through the link, and the edit is dropped with a warning
// (not handed to a job that would write it).
TEST_F(KeptTagEditsTest, AKeptTagIsNeverWrittenThroughALinkThatLeavesTheDrive)
{
    const QString roots = folder.path() + "/roots";
    const QString drive = roots + "/Drive";
    const QString outside = writeMp3(music(), "outside.mp3", "Before");
    ASSERT_TRUE(QDir().mkpath(drive + "/Music"));
    const QString link = drive + "/Music/linked.mp3";
    ASSERT_TRUE(QFile::link(outside, link));
    const DeviceRoots deviceRoots(roots);
    const auto library = openLibrary(folder.path());
    ASSERT_TRUE(library->findOrCreateDeviceForPath(drive.toStdString(), true));
    const qint64 id = addTrack(*library, link);
    ulvo::refptr<LibrarianController> controller { new LibrarianController(library) };
    std::atomic<int> written { 0 };
    QObject::connect(
        controller.get(), &LibrarianController::fileMetaDataUpdated, [&](const QString&, int, bool) { ++written; });
    const testsupport::LogCapture log;
    controller->updateMetaDataAndTagWhenFree(id, CollectionRoles::Song, "After", link, MetaData::Title, "After");
    controller->waitForEdits();
    EXPECT_EQ(controller->deferredTagCount(), 0u);
    EXPECT_EQ(titleInTags(outside), "Before");
    EXPECT_EQ(log.messages().filter("leads off its drive").size(), 1) << log.messages().join('\n').toStdString();
    EXPECT_EQ(written.load(), 0);
}

// A journal a crashed run left names a field, not a value: the file takes
// the library's value as it is at the start, so a later edit stored since
// is never overwritten by an older one.
TEST_F(KeptTagEditsTest, TheNextStartWritesTheLibrarysValueOfTheKeptField)
{
    const QString song = writeMp3(music(), "later.mp3", "Before");
    const auto library = openLibrary(folder.path());
    const qint64 id = addTrack(*library, song);
    const auto track = library->getTrackByUniversalId(id);
    ASSERT_TRUE(track);
    track->_title.setValue("Stored Later");
    ASSERT_EQ(track->save(), librarian::Ok);
    const QString gone = music() + "/gone.mp3";
    ASSERT_TRUE(KeptTagJournal::store(journal(), { { song, int(MetaData::Title) }, { gone, int(MetaData::Title) } }));

    ulvo::refptr<LibrarianController> controller { new LibrarianController(library) };
    const testsupport::LogCapture log;
    controller->keepTagEditsIn(journal());
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->deferredTagCount() == 0; }));
    controller->waitForEdits();
    EXPECT_EQ(titleInTags(song), "Stored Later");
    EXPECT_FALSE(QFileInfo::exists(journal()));
    EXPECT_EQ(log.messages().filter(gone).filter("is dropped").size(), 1) << log.messages().join('\n').toStdString();
}

// A damaged journal writes nothing, says so, is set aside, and the program
// goes on: a later kept edit is written and journalled as ever.
TEST_F(KeptTagEditsTest, ADamagedJournalWritesNothingAndIsSetAside)
{
    const QString song = writeMp3(music(), "damaged.mp3", "Before");
    const auto library = openLibrary(folder.path());
    const qint64 id = addTrack(*library, song);
    const QByteArray whole = KeptTagJournal::serialize({ { song, int(MetaData::Title) } });
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        { "cut short", whole.left(whole.size() / 2) },
        { "not JSON", QByteArray("\x00\xff garbage", 10) },
        { "another version", QByteArray(whole).replace("\"keptTagEdits\": 1", "\"keptTagEdits\": 7") },
        { "a relative path", QByteArray(whole).replace(song.toUtf8(), "Music/damaged.mp3") },
        { "no field", QByteArray(whole).replace("\"field\": 2", "\"field\": 0") },
        { "too large", QByteArray(KeptTagJournal::kMostBytes + 1, ' ') },
    };
    for (const auto& damaged : cases) {
        SCOPED_TRACE(damaged.what);
        QDir().mkpath(QFileInfo(journal()).absolutePath());
        {
            QFile file(journal());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(damaged.bytes), damaged.bytes.size());
        }
        ulvo::refptr<LibrarianController> controller { new LibrarianController(library) };
        const testsupport::LogCapture log;
        controller->keepTagEditsIn(journal());
        controller->waitForEdits();
        EXPECT_EQ(controller->deferredTagCount(), 0u);
        EXPECT_EQ(titleInTags(song), "Before");
        EXPECT_FALSE(QFileInfo::exists(journal()));
        EXPECT_TRUE(QFileInfo::exists(journal() + ".damaged"));
        EXPECT_EQ(log.messages().filter("were not written").size(), 1) << log.messages().join('\n').toStdString();
    }

    ulvo::refptr<LibrarianController> controller { new LibrarianController(library) };
    controller->keepTagEditsIn(journal());
    const ulvo::refptr<ulvoFile> deck = library->getFileFactory()->createFile(song.toStdString(), false);
    ASSERT_TRUE(deck->open(ulvoFile::binary | ulvoFile::in));
    {
        const ulvoFileLocker playing(deck, ulvoFileLock::Level::SHARED);
        controller->updateMetaDataAndTagWhenFree(id, CollectionRoles::Song, "After", song, MetaData::Title, "After");
        controller->waitForEdits();
        EXPECT_EQ(KeptTagJournal::load(journal()).edits.size(), 1u);
    }
    controller->writeDeferredTags();
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->deferredTagCount() == 0; }));
    controller->waitForEdits();
    EXPECT_EQ(titleInTags(song), "After");
    EXPECT_FALSE(QFileInfo::exists(journal()));
}

constexpr char kKeeperJournalVariable[] = "ULVO_KEPT_TAG_KEEPER_JOURNAL";
constexpr char kKeeperNameVariable[] = "ULVO_KEPT_TAG_KEEPER_NAME";
constexpr int kEditsPerKeeper = 40;

// Two programs keep edits in one journal at once (two instances on the same
// user folder), each change of each replacing the file: killed, the journal
// holds every edit both owe; a third writing its own edit takes only that off.
TEST(KeptTagJournal, TwoProgramsKeepingEditsInOneJournalLoseNone)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString journal = folder.path() + "/state/kepttagedits.json";
    std::vector<std::unique_ptr<QProcess>> keepers;
    for (const char* name : { "a", "b" }) {
        auto keeper = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kKeeperJournalVariable, journal);
        environment.insert(kKeeperNameVariable, name);
        keeper->setProcessEnvironment(environment);
        keeper->start(QCoreApplication::applicationFilePath(), { "--gtest_filter=KeptTagJournalKeeper.KeepsAndWaits" });
        ASSERT_TRUE(keeper->waitForStarted(60000));
        keepers.push_back(std::move(keeper));
    }
    for (const auto& keeper : keepers) {
        QByteArray output;
        ASSERT_TRUE(testsupport::waitUntil([&] {
            keeper->waitForReadyRead(20);
            output += keeper->readAllStandardOutput();
            return output.contains("kept") || keeper->state() != QProcess::Running;
        }));
        ASSERT_TRUE(output.contains("kept")) << output.toStdString() << keeper->readAllStandardError().toStdString();
    }
    for (const auto& keeper : keepers) {
        ::kill(static_cast<pid_t>(keeper->processId()), SIGKILL);
        ASSERT_TRUE(keeper->waitForFinished(60000));
    }
    std::set<std::pair<std::string, int>> owed;
    for (const char* name : { "a", "b" })
        for (int i = 0; i < kEditsPerKeeper; ++i)
            owed.emplace("/music/" + std::string(name) + std::to_string(i) + ".mp3", int(MetaData::Title));
    const auto onDisk = [&] {
        const KeptTagJournal::Read read = KeptTagJournal::load(journal);
        EXPECT_TRUE(read.problem.isEmpty()) << read.problem.toStdString();
        std::set<std::pair<std::string, int>> edits;
        for (const KeptTagJournal::Edit& edit : read.edits)
            edits.emplace(edit.path.toStdString(), edit.field);
        return edits;
    };
    EXPECT_EQ(onDisk(), owed);

    // Another program beside them: what it writes comes off, nothing else.
    DeferredTagWrites third([](const QString&, int, const QVariant&) { return DeferredTagWrites::Outcome::Written; });
    QString problem;
    ASSERT_TRUE(third.attachJournal(journal, problem)) << problem.toStdString();
    EXPECT_EQ(third.writeKept().size(), 0u);
    EXPECT_FALSE(QFileInfo::exists(journal)) << "the third wrote what the two owed";
    EXPECT_FALSE(QFileInfo::exists(journal + ".lock"));
}

// Run by TwoProgramsKeepingEditsInOneJournalLoseNone: keeps its edits one by
// one for files that stay in use, and waits to be killed.
TEST(KeptTagJournalKeeper, KeepsAndWaits)
{
    const QString journal = qEnvironmentVariable(kKeeperJournalVariable);
    if (journal.isEmpty())
        GTEST_SKIP() << "runs only when started by TwoProgramsKeepingEditsInOneJournalLoseNone";
    const QString name = qEnvironmentVariable(kKeeperNameVariable);
    DeferredTagWrites kept([](const QString&, int, const QVariant&) { return DeferredTagWrites::Outcome::InUse; });
    QString problem;
    ASSERT_TRUE(kept.attachJournal(journal, problem)) << problem.toStdString();
    for (int i = 0; i < kEditsPerKeeper; ++i)
        kept.keep(QStringLiteral("/music/%1%2.mp3").arg(name).arg(i), int(MetaData::Title), QStringLiteral("New"));
    EXPECT_TRUE(kept.writeKept().empty());
    std::cout << "kept" << std::endl;
    // Killed here; a parent that went away first ends it too.
    std::string line;
    std::getline(std::cin, line);
}

// The journal's reader takes what its writer wrote, and no more than its limits.
TEST(KeptTagJournal, TakesWhatItWroteWithinItsLimits)
{
    const std::vector<KeptTagJournal::Edit> edits { { "/music/a.mp3", 2 }, { "/music/ß é.flac", 6 } };
    const KeptTagJournal::Read read = KeptTagJournal::parse(KeptTagJournal::serialize(edits));
    EXPECT_TRUE(read.problem.isEmpty()) << read.problem.toStdString();
    EXPECT_EQ(read.edits, edits);

    const std::vector<KeptTagJournal::Edit> many(KeptTagJournal::kMostEdits + 1, { "/music/a.mp3", 2 });
    const KeptTagJournal::Read tooMany = KeptTagJournal::parse(KeptTagJournal::serialize(many));
    EXPECT_FALSE(tooMany.problem.isEmpty());
    EXPECT_TRUE(tooMany.edits.empty());
}

} // namespace
