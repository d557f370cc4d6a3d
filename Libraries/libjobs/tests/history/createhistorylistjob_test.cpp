// Preparing a device's history lists: empty ones left from earlier sessions
// go, and in the embedded configurations the device gets this session's list.

#include "removal/removalfixture.h"

#include "libjobs/history/createhistorylistjob.h"

#include "librarian/databaseconnectionsqlitevfs.h"
#include "librarian/facade/device.h"
#include "librarian/lists/list.h"

#include "testsupport/logcapture.h"

#include <QDir>

#include <gtest/gtest.h>

namespace
{

using Status = ThreadWeaver::JobInterface::Status;

class CreateHistorylistJobTest : public libjobstest::RemovalTest
{
protected:
    void SetUp() override
    {
        RemovalTest::SetUp();
        m_drive = librarian->getDeviceByPath(drive());
        ASSERT_TRUE(m_drive);
    }

    // A history list titled `title` in the library, holding a track when `played`.
    void addHistorylist(const std::shared_ptr<librarian::Database>& library, const std::string& title, bool played)
    {
        librarian::List list;
        ASSERT_EQ(librarian->createList(librarian::HistoryList, library, title, false, list), librarian::Ok);
        if (!played)
            return;
        const std::vector<long long> ids = addTracks(title, 1);
        ASSERT_EQ(list.addEntryForTrackWithUniversalIdAndTime(ids.front(), 1), librarian::Ok);
    }

    static std::string titles(const librarian::Device& device)
    {
        std::string joined;
        for (const auto& list : device.getLists(librarian::HistoryList, librarian::NormalDatabase))
            joined += (joined.empty() ? "" : ", ") + list->getTitle();
        return joined;
    }

    static std::string sessionTitle(const librarian::Device& device)
    {
        const auto library = device.getDatabase(librarian::NormalDatabase);
        const auto list = library ? library->getHistorylistOfCurrentSession() : nullptr;
        return list ? list->getTitle() : "none";
    }

    Status run(const std::shared_ptr<librarian::Device>& device, bool embedded)
    {
        const auto job = QSharedPointer<CreateHistorylistJob>::create(librarian, device, embedded);
        job->setResourceLockInterface(&drives);
        runAll({ job });
        return job->status();
    }

    std::shared_ptr<librarian::Device> computerDevice() const { return librarian->getDefaultDevice(); }

    std::shared_ptr<librarian::Device> m_drive;
    libjobstest::DriveRecorder drives;
};

TEST_F(CreateHistorylistJobTest, TheDesktopRemovesEmptyListsAndCreatesNone)
{
    addHistorylist(database, "Old", false);
    addHistorylist(database, "Played", true);
    EXPECT_EQ(run(m_drive, false), Status::Status_Success);
    EXPECT_EQ(titles(*m_drive), "Played");
    EXPECT_EQ(sessionTitle(*m_drive), "none");
    EXPECT_EQ(drives.calls(),
        QStringList({ "use " + QString::fromStdString(drive()), "done " + QString::fromStdString(drive()) }));
}

TEST_F(CreateHistorylistJobTest, EmbeddedNumbersTheSessionListInTheLowestGap)
{
    addHistorylist(database, "History 1", true);
    addHistorylist(database, "History 3", true);
    addHistorylist(database, "Empty", false);
    EXPECT_EQ(CreateHistorylistJob::generateNextHistorylistNameForKP21(*m_drive), "History 2");
    EXPECT_EQ(run(m_drive, true), Status::Status_Success);
    EXPECT_EQ(titles(*m_drive), "History 1, History 3, History 2");
    EXPECT_EQ(sessionTitle(*m_drive), "History 2");

    // The drive has its session list now: a second run keeps everything.
    addHistorylist(database, "Later", false);
    EXPECT_EQ(run(m_drive, true), Status::Status_Success);
    EXPECT_EQ(titles(*m_drive), "History 1, History 3, History 2, Later");
}

TEST_F(CreateHistorylistJobTest, NamesStartAtOneAndCompareExactly)
{
    EXPECT_EQ(CreateHistorylistJob::generateNextHistorylistNameForKP21(*m_drive), "History 1");
    addHistorylist(database, "history 1", true);
    addHistorylist(database, "History 1 ", true);
    EXPECT_EQ(CreateHistorylistJob::generateNextHistorylistNameForKP21(*m_drive), "History 1");
}

TEST_F(CreateHistorylistJobTest, TheComputersLibraryIsNeverTouched)
{
    const auto computer = computerDevice();
    ASSERT_TRUE(computer);
    addHistorylist(computer->getDatabase(librarian::NormalDatabase), "Empty", false);
    for (const bool embedded : { false, true })
        EXPECT_EQ(run(computer, embedded), Status::Status_Success);
    EXPECT_EQ(titles(*computer), "Empty");
    EXPECT_EQ(sessionTitle(*computer), "none");
}

TEST_F(CreateHistorylistJobTest, ANetworkDeviceTakesOverItsNewestList)
{
    QDir(computer.path()).mkpath(QStringLiteral("Peer"));
    const librarian::LoggingObject::LogCallback quiet
        = [](librarian::LoggingObject::Level, const std::string&, const std::string&) {};
    const auto files
        = std::make_shared<librarian::DatabaseConnectionSqliteVFS>(quiet, std::make_shared<ulvoFileFactory>(false));
    const auto peerLibrary = librarian::Database::create(quiet, computer.file("Peer").toStdString(), files, true,
        librarian::DatabaseConnectionInterface::kConnectionTypeSqlite, librarian::NormalDatabase);
    ASSERT_TRUE(peerLibrary);
    const auto peer = std::make_shared<librarian::Device>("net://peer/share", false);
    peer->addDatabase(peerLibrary);
    librarian->addDevice(peer);
    addHistorylist(peerLibrary, "B", false);
    addHistorylist(peerLibrary, "A", false);

    EXPECT_EQ(run(peer, false), Status::Status_Success);
    EXPECT_EQ(sessionTitle(*peer), "none");
    EXPECT_EQ(run(peer, true), Status::Status_Success);
    EXPECT_EQ(titles(*peer), "B, A") << "empty lists of network devices stay";
    EXPECT_EQ(sessionTitle(*peer), "A");
}

TEST_F(CreateHistorylistJobTest, ALocalDriveNeverTakesOverItsNewestList)
{
    addHistorylist(database, "Played", true);
    EXPECT_EQ(run(m_drive, true), Status::Status_Success);
    EXPECT_EQ(sessionTitle(*m_drive), "History 1");
}

TEST_F(CreateHistorylistJobTest, AGoneDeviceFailsQuietly)
{
    std::weak_ptr<librarian::Device> gone;
    {
        const auto device = std::make_shared<librarian::Device>(drive(), false);
        gone = device;
    }
    const testsupport::LogCapture log;
    const auto job = QSharedPointer<CreateHistorylistJob>::create(librarian, gone, true);
    job->setResourceLockInterface(&drives);
    runAll({ job });
    EXPECT_EQ(job->status(), Status::Status_Failed);
    EXPECT_TRUE(drives.calls().isEmpty());
}

TEST_F(CreateHistorylistJobTest, ADriveWithoutALibraryFailsWithAWarningAndReleasesTheDrive)
{
    QDir(m_roots.path()).mkpath(QStringLiteral("Bare"));
    const auto bare = std::make_shared<librarian::Device>(m_roots.path().toStdString() + "/Bare", false);
    librarian->addDevice(bare);
    const testsupport::LogCapture log;
    EXPECT_EQ(run(bare, true), Status::Status_Failed);
    EXPECT_TRUE(log.contains("Failed to create history list on device " + m_roots.path() + "/Bare"));
    EXPECT_EQ(drives.calls().size(), 2);
}

} // namespace
