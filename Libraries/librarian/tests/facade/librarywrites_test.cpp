// Writes into a library are one program's at a time, as the tools' runs
// are, in the computer's library and in an attached drive's alike: while
// another program holds the library's writer lock, a write of this one is
// refused busy within the bounded wait and writes nothing, and goes in once
// the lock is let go; a write transaction holds the lock against other
// programs until it ends, and between writes another program takes it at
// once; a write of a program whose own run holds the lock (a job of the
// window) shares it instead of waiting on itself. A drive that goes leaves
// no lock held and its writes unguarded; attached again, they are guarded
// again. A lock file that is a link is never followed.
#include "facadetestsupport.h"

#include "librarian/librarywriterlock.h"
#include "librarian/perfdata/performancedata.h"

#include "librarian/databaseconnectionsqlitevfs.h"

#include "testsupport/heldlockfile.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>
#include <ostream>

namespace facadetest
{

namespace
{

enum class Library { Computer, Drive };

void PrintTo(Library library, std::ostream* out)
{
    *out << (library == Library::Computer ? "Computer" : "Drive");
}

class LibraryWritesTest : public FacadeTest, public ::testing::WithParamInterface<Library>
{
protected:
    LibraryWritesTest()
    {
        EXPECT_TRUE(librarian->addDefaultDevice(computerFolder("Library")));
        if (GetParam() == Library::Computer) {
            folder = computerFolder("Library");
            music = computer.path().toStdString() + "/Music/";
        } else {
            root = drive("STICK");
            folder = root + Librarian::kLibraryDirectory;
            music = root + "/Music/";
            EXPECT_TRUE(librarian->findOrCreateDeviceForPath(root, true));
        }
        lockFile = QString::fromStdString(folder) + "/" + LibraryWriterLock::kFileName;
    }

    EErrorCode addTrack(const std::string& title)
    {
        auto track = std::make_shared<Track>();
        track->_path.setValue(music + title + ".mp3");
        track->_filename.setValue(title + ".mp3");
        track->_title.setValue(title);
        std::vector<Database::TrackWithPerformanceData> pairs { { track, std::make_shared<PerformanceData>() } };
        return librarian->addTracksWithPerformanceData(pairs, NormalDatabase, DatabaseInterruptor());
    }

    std::shared_ptr<Database> library() const { return librarian->getDatabaseForFilePath(music + "a.mp3"); }

    QStringList files() const
    {
        return librariantest::sqliteCliLines(
            QString::fromStdString(folder) + "/m.db", "SELECT filename FROM Track ORDER BY filename");
    }

    bool anotherProgramTakesTheLock() const { return testsupport::HeldLockFile::takenAtOnce(lockFile); }

    std::string root; // the drive's
    std::string folder;
    std::string music;
    QString lockFile;
};

TEST_P(LibraryWritesTest, AWriteIsRefusedWhileAnotherProgramHoldsTheLibraryAndGoesInOnceLetGo)
{
    std::mutex mutex;
    std::vector<std::string> refusals;
    librarian->getNetworkFileSystem()->setWriteRefusedCallback(
        [&](const std::string& refused, const std::string& onDrive) {
            const std::lock_guard<std::mutex> lock(mutex);
            refusals.push_back(refused + " on " + onDrive);
        });
    const auto refused = [&] {
        const std::lock_guard<std::mutex> lock(mutex);
        return refusals;
    };
    const std::string canonical
        = QFileInfo(QString::fromStdString(folder)).canonicalFilePath().toStdString() + " on " + root;
    ASSERT_EQ(addTrack("A before"), Ok);
    QStringList stored { "A before.mp3" };

    // Another program holds the lock as a tool's run does: told once until
    // a write goes in again (two refusals, then one).
    for (int round = 1; round <= 2; ++round) {
        {
            const testsupport::HeldLockFile held(lockFile);
            ASSERT_TRUE(held.holds());
            for (int write = round; write <= 2; ++write)
                EXPECT_NE(addTrack("B while held"), Ok);
            EXPECT_EQ(files(), stored);
            EXPECT_EQ(refused(), std::vector<std::string>(static_cast<std::size_t>(round), canonical));
        }
        const std::string after = "C after " + std::to_string(round);
        EXPECT_EQ(addTrack(after), Ok);
        stored << QString::fromStdString(after + ".mp3");
        EXPECT_EQ(files(), stored);
    }
}

TEST_P(LibraryWritesTest, AWriteHoldsTheLockUntilItEndsAndAProgramsOwnRunSharesIt)
{
    // Between writes another program takes the lock at once.
    ASSERT_EQ(addTrack("A"), Ok);
    EXPECT_TRUE(anotherProgramTakesTheLock());

    // An open write transaction holds it.
    ASSERT_TRUE(library());
    const std::shared_ptr<DatabaseConnectionInterface> connection = library()->getDatabaseConnectionMetaData();
    ASSERT_TRUE(connection);
    ASSERT_EQ(connection->beginTransaction(), Ok);
    EXPECT_FALSE(anotherProgramTakesTheLock());
    ASSERT_EQ(connection->endTransaction(), Ok);
    EXPECT_TRUE(anotherProgramTakesTheLock());

    // A run of this program holding the lock: its writes share it, and the
    // lock stays held while one of them is open after the run let go.
    std::string why;
    std::unique_ptr<LibraryWriterLock> run = LibraryWriterLock::take(folder, why, std::chrono::milliseconds(0));
    ASSERT_TRUE(run) << why;
    EXPECT_EQ(addTrack("B"), Ok);
    ASSERT_EQ(connection->beginTransaction(), Ok);
    run.reset();
    EXPECT_FALSE(anotherProgramTakesTheLock());
    ASSERT_EQ(connection->endTransaction(), Ok);
    EXPECT_TRUE(anotherProgramTakesTheLock());
    EXPECT_EQ(files(), (QStringList { "A.mp3", "B.mp3" }));
}

INSTANTIATE_TEST_SUITE_P(Libraries, LibraryWritesTest, ::testing::Values(Library::Computer, Library::Drive),
    [](const ::testing::TestParamInfo<Library>& info) {
        return std::string(info.param == Library::Computer ? "Computer" : "Drive");
    });

using DriveWritesTest = LibraryWritesTest;

// The drive removed (ejected, or pulled out and seen gone) with a write
// open: the write ends holding the lock, then nothing holds it or leaves its
// file, and a write through a connection kept past the removal no longer
// waits for the lock. Attached again, its writes are guarded again.
TEST_P(DriveWritesTest, ADriveThatGoesLeavesNoLockHeldAndAttachedAgainIsGuardedAgain)
{
    ASSERT_EQ(addTrack("A"), Ok);
    const std::shared_ptr<Device> device = librarian->getDeviceByPath(root);
    ASSERT_TRUE(device && library());
    const std::shared_ptr<DatabaseConnectionInterface> kept = library()->getDatabaseConnectionMetaData();
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->beginTransaction(), Ok);
    const auto save = [&kept](const std::string& name) {
        Track track;
        track._path.setValue("Music/" + name);
        track._filename.setValue(name);
        return track.save(false, *kept);
    };
    ASSERT_EQ(save("open at removal.mp3"), Ok);
    ASSERT_TRUE(librarian->removeDevice(device));
    EXPECT_FALSE(anotherProgramTakesTheLock());
    ASSERT_EQ(kept->endTransaction(), Ok);
    EXPECT_TRUE(anotherProgramTakesTheLock());

    {
        const testsupport::HeldLockFile held(lockFile);
        ASSERT_TRUE(held.holds());
        EXPECT_EQ(save("kept past removal.mp3"), Ok);
    }
    // Closed as the window closes it: no lock file is left on the drive.
    device->closeAllDatabases();
    LibraryWriterLock::removeUnheldLockFiles(folder);
    EXPECT_FALSE(QFileInfo::exists(lockFile));

    // Plugged in again: a write waits for another program's lock again.
    ASSERT_TRUE(librarian->findOrCreateDeviceForPath(root, true));
    {
        const testsupport::HeldLockFile held(lockFile);
        ASSERT_TRUE(held.holds());
        EXPECT_NE(addTrack("B while held"), Ok);
    }
    EXPECT_EQ(addTrack("C after"), Ok);
    EXPECT_EQ(files(), (QStringList { "A.mp3", "C after.mp3", "kept past removal.mp3", "open at removal.mp3" }));
    EXPECT_TRUE(anotherProgramTakesTheLock());
}

// A lock file put on the drive as a link (to a file off the drive) is not
// followed: the write fails at once, as a write whose lock file cannot be
// made, without waiting or telling of another program, and writes nothing,
// neither into the library nor through the link.
TEST_P(DriveWritesTest, ALockFileThatIsALinkIsNotFollowedAndTheWriteFailsWritingNothing)
{
    std::mutex mutex;
    int refusals = 0;
    librarian->getNetworkFileSystem()->setWriteRefusedCallback([&](const std::string&, const std::string&) {
        const std::lock_guard<std::mutex> lock(mutex);
        ++refusals;
    });
    ASSERT_EQ(addTrack("A"), Ok);
    const QString outside = computer.filePath("outside.lock");
    {
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("kept"), 4);
    }
    ASSERT_TRUE(QFile::link(outside, lockFile));

    EXPECT_NE(addTrack("B through the link"), Ok);
    EXPECT_EQ(files(), QStringList { "A.mp3" });
    EXPECT_TRUE(QFileInfo(lockFile).isSymLink());
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "kept");
    const std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(refusals, 0);
}

INSTANTIATE_TEST_SUITE_P(Drive, DriveWritesTest, ::testing::Values(Library::Drive),
    [](const ::testing::TestParamInfo<Library>&) { return std::string("Drive"); });

} // namespace

} // namespace facadetest
