// Saving a track's performance data through a job queue into a real library
// on a folder-backed drive.

#include "librarytrack/librarytracktestsupport.h"

#include "library/librarytrack/saveperformancedatajob.h"

#include "librarian/tracks/trackchangeobserverinterface.h"

#include <ThreadWeaver/Queue>

#include <mutex>
#include <utility>
#include <vector>

namespace
{

using namespace librarian;

class PerformanceDataRecorder : public TrackChangeObserverInterface
{
public:
    void notifyPerformanceDataChanged(long long universalId, bool remote) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_changes.emplace_back(universalId, remote);
    }
    std::vector<std::pair<long long, bool>> changes() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_changes;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<long long, bool>> m_changes;
};

class SavePerformanceDataJobTest : public librarytracktest::LibraryTrackTest
{
protected:
    void SetUp() override
    {
        const QString drive = roots.path() + QStringLiteral("/Drive");
        QDir().mkpath(drive);
        ASSERT_TRUE(librarian->findOrCreateDeviceForPath(drive.toStdString(), true));
        m_track = addTrack(drive + QStringLiteral("/a.mp3"));
        ASSERT_TRUE(m_track);
        m_database = m_track->getDatabase().lock();
        ASSERT_TRUE(m_database);
        m_record = librarian->getOrCreatePerformanceDataByUniversalId(m_track->getUniversalId());
        ASSERT_TRUE(m_record);
        librarian->registerTrackChangeObserver(m_recorder);
    }

    // Runs the jobs on a queue of their own until all ended.
    static void runAll(const std::vector<ThreadWeaver::JobPointer>& jobs)
    {
        ThreadWeaver::Queue queue;
        for (const ThreadWeaver::JobPointer& job : jobs)
            queue.enqueue(job);
        queue.finish();
    }

    ThreadWeaver::JobPointer saveJob() const
    {
        return ThreadWeaver::JobPointer(new SavePerformanceDataJob(librarian, m_database, m_record));
    }

    std::shared_ptr<Track> m_track;
    std::shared_ptr<Database> m_database;
    std::shared_ptr<PerformanceData> m_record;
    std::shared_ptr<PerformanceDataRecorder> m_recorder = std::make_shared<PerformanceDataRecorder>();
};

TEST_F(SavePerformanceDataJobTest, SavesAChangedRecordAndTellsTheObservers)
{
    m_record->_isAnalyzed.setValue(true);
    m_record->_quickCues.setValue(Bytes { 1, 2, 3 });
    const ThreadWeaver::JobPointer job = saveJob();
    runAll({ job });
    EXPECT_TRUE(job->success());

    // Read back through a fresh record of the library file.
    PerformanceData readBack;
    ASSERT_EQ(
        PerformanceData::findById(m_record->getId(), *m_database->getDatabaseConnectionPerformanceData(), readBack),
        Ok);
    EXPECT_TRUE(readBack._isAnalyzed.getValue());
    EXPECT_EQ(readBack._quickCues.getValue(), (Bytes { 1, 2, 3 }));
    EXPECT_EQ(
        m_recorder->changes(), (std::vector<std::pair<long long, bool>> { { m_track->getUniversalId(), false } }));
    for (const ValueBase* column : m_record->columns())
        EXPECT_FALSE(column->hasChanged());
}

TEST_F(SavePerformanceDataJobTest, AnUnchangedRecordIsNotWritten)
{
    m_record->_isRendered.setValue(true);
    runAll({ saveJob() });
    ASSERT_EQ(m_recorder->changes().size(), 1u);
    const ThreadWeaver::JobPointer again = saveJob();
    runAll({ again });
    EXPECT_TRUE(again->success());
    EXPECT_EQ(m_recorder->changes().size(), 1u);
}

TEST_F(SavePerformanceDataJobTest, JobsOfTheSameRecordAndDatabaseAreTheSame)
{
    const auto other = std::make_shared<PerformanceData>();
    const SavePerformanceDataJob job(librarian, m_database, m_record);
    const SavePerformanceDataJob same(nullptr, m_database, m_record);
    const SavePerformanceDataJob otherRecord(librarian, m_database, other);
    const SavePerformanceDataJob otherDatabase(librarian, nullptr, m_record);
    EXPECT_TRUE(job.isSameAs(&same));
    EXPECT_FALSE(job.isSameAs(&otherRecord));
    EXPECT_FALSE(job.isSameAs(&otherDatabase));
}

TEST_F(SavePerformanceDataJobTest, ManyJobsForOneRecordStoreItsLastState)
{
    std::vector<ThreadWeaver::JobPointer> jobs;
    for (int i = 0; i < 20; ++i) {
        {
            const auto lock = SavePerformanceDataJob::recordLock(*m_record);
            m_record->_loops.setValue(Bytes(static_cast<std::size_t>(i + 1), static_cast<std::uint8_t>(i)));
        }
        jobs.push_back(saveJob());
    }
    runAll(jobs);
    PerformanceData row;
    ASSERT_EQ(
        PerformanceData::findById(m_record->getId(), *m_database->getDatabaseConnectionPerformanceData(), row), Ok);
    EXPECT_EQ(row._loops.getValue(), Bytes(20, 19));
}

// Another program holding the file past the bounded wait refuses the save:
// the job fails, stores nothing, and the record keeps its changes for the
// next save.
TEST_F(SavePerformanceDataJobTest, ASaveRefusedByAnotherProgramFailsAndTheNextOneStoresIt)
{
    m_record->_quickCues.setValue(Bytes { 4, 5 });
    const QString file
        = QString::fromStdString(m_database->getDatabaseConnectionPerformanceData()->getPathToDatabase());
    {
        const testsupport::SqliteExclusiveHolder holder(file);
        ASSERT_TRUE(holder.holds());
        const ThreadWeaver::JobPointer refused = saveJob();
        runAll({ refused });
        EXPECT_FALSE(refused->success());
        EXPECT_TRUE(m_record->_quickCues.hasChanged()) << "still to be stored";
    }
    const QString stored
        = QStringLiteral("SELECT quote(quickCues) FROM PerformanceData WHERE id = %1").arg(m_record->getId());
    EXPECT_NE(testsupport::sqliteWaiting(file, stored), QStringLiteral("X'0405'"));
    const ThreadWeaver::JobPointer again = saveJob();
    runAll({ again });
    EXPECT_TRUE(again->success());
    EXPECT_EQ(testsupport::sqliteWaiting(file, stored), QStringLiteral("X'0405'"));
}

} // namespace
