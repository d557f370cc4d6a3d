// Writes into the computer's library are one program's at a time, as the
// tools' runs are: while another program holds the library's writer lock, a
// write of this one is refused busy within the bounded wait and writes
// nothing, and goes in once the lock is let go; a write transaction holds
// the lock against other programs until it ends, and between writes another
// program takes it at once; a write of a program whose own run holds the
// lock (a job of the window) shares it instead of waiting on itself.
#include "facadetestsupport.h"

#include "librarian/librarywriterlock.h"
#include "librarian/perfdata/performancedata.h"

#include "librarian/databaseconnectionsqlitevfs.h"

#include "testsupport/heldlockfile.h"

#include <QFileInfo>

#include <mutex>

namespace facadetest
{

namespace
{

class LibraryWritesTest : public FacadeTest
{
protected:
    LibraryWritesTest()
    {
        folder = computerFolder("Library");
        EXPECT_TRUE(librarian->addDefaultDevice(folder));
        lockFile = QString::fromStdString(folder) + "/" + LibraryWriterLock::kFileName;
    }

    EErrorCode addTrack(const std::string& title)
    {
        auto track = std::make_shared<Track>();
        track->_path.setValue(computer.path().toStdString() + "/Music/" + title + ".mp3");
        track->_filename.setValue(title + ".mp3");
        track->_title.setValue(title);
        std::vector<Database::TrackWithPerformanceData> pairs { { track, std::make_shared<PerformanceData>() } };
        return librarian->addTracksWithPerformanceData(pairs, NormalDatabase, DatabaseInterruptor());
    }

    QStringList files() const
    {
        return librariantest::sqliteCliLines(
            QString::fromStdString(folder) + "/m.db", "SELECT filename FROM Track ORDER BY filename");
    }

    bool anotherProgramTakesTheLock() const { return testsupport::HeldLockFile::takenAtOnce(lockFile); }

    std::string folder;
    QString lockFile;
};

TEST_F(LibraryWritesTest, AWriteIsRefusedWhileAnotherProgramHoldsTheLibraryAndGoesInOnceLetGo)
{
    std::mutex mutex;
    std::vector<std::string> refusals;
    librarian->getNetworkFileSystem()->setWriteRefusedCallback([&](const std::string& refused) {
        const std::lock_guard<std::mutex> lock(mutex);
        refusals.push_back(refused);
    });
    const auto refused = [&] {
        const std::lock_guard<std::mutex> lock(mutex);
        return refusals;
    };
    const std::string canonical = QFileInfo(QString::fromStdString(folder)).canonicalFilePath().toStdString();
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

TEST_F(LibraryWritesTest, AWriteHoldsTheLockUntilItEndsAndAProgramsOwnRunSharesIt)
{
    // Between writes another program takes the lock at once.
    ASSERT_EQ(addTrack("A"), Ok);
    EXPECT_TRUE(anotherProgramTakesTheLock());

    // An open write transaction holds it.
    const std::shared_ptr<DatabaseConnectionInterface> connection
        = librarian->getDefaultDevice()->getDatabase(NormalDatabase)->getDatabaseConnectionMetaData();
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

} // namespace

} // namespace facadetest
