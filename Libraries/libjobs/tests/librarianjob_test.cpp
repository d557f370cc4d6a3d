// The librarian job and the conventions every library job shares: the run
// contract, aborting (also of a running statement), progress, drive use and
// batched writes.

#include "libjobsfixture.h"

#include "libjobs/librarianjob.h"
#include "libjobs/libraryjobconventions.h"

#include "librarian/databaseinterruptor.h"
#include "librarian/errorcode.h"

#include "jobs/framework/jobcontroller.h"

#include "state/statemap.h"
#include "state/translator.h"

#include "testsupport/logcapture.h"
#include "testsupport/pumpuntil.h"
#include "testsupport/waituntil.h"

#include <atomic>
#include <thread>

namespace
{

using libjobstest::DriveLibraryTest;
using libjobstest::DriveRecorder;

class LibrarianJobTest : public DriveLibraryTest
{
};

TEST_F(LibrarianJobTest, RunsTheFunctionWithTheLibrarianAndItself)
{
    librarian::Librarian* seen = nullptr;
    ThreadWeaver::Job* seenJob = nullptr;
    auto* job = new LibrarianJob(librarian, [&](librarian::Librarian& library, ThreadWeaver::Job& self) {
        seen = &library;
        seenJob = &self;
    });
    const ThreadWeaver::JobPointer pointer(job);
    runAll({ pointer });
    EXPECT_EQ(seen, librarian.get());
    EXPECT_EQ(seenJob, job);
    EXPECT_EQ(pointer->status(), ThreadWeaver::JobInterface::Status_Success);
}

TEST_F(LibrarianJobTest, FailsWithoutCallingWhenTheLibrarianIsGone)
{
    bool called = false;
    const ThreadWeaver::JobPointer job(
        new LibrarianJob(librarian, [&](librarian::Librarian&, ThreadWeaver::Job&) { called = true; }));
    database.reset();
    librarian.reset();
    const testsupport::LogCapture log;
    runAll({ job });
    EXPECT_FALSE(called);
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Failed);
    EXPECT_TRUE(log.captured().contains(QStringLiteral("ulvo.libjobs: Failed to lock the Librarian.")))
        << log.captured().join('\n').toStdString();
}

TEST_F(LibrarianJobTest, AnAbortBeforeItRunsEndsAbortedWithoutCalling)
{
    bool called = false;
    const ThreadWeaver::JobPointer job(
        new LibrarianJob(librarian, [&](librarian::Librarian&, ThreadWeaver::Job&) { called = true; }));
    job->requestAbort();
    runAll({ job });
    EXPECT_FALSE(called);
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Aborted);
}

TEST_F(LibrarianJobTest, AnEmptyFunctionSucceedsAndChangesNothing)
{
    addTrack("a.mp3");
    const std::string before = query("m.db", "SELECT count(*) FROM Track");
    const ThreadWeaver::JobPointer job(new LibrarianJob(librarian, {}));
    runAll({ job });
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(query("m.db", "SELECT count(*) FROM Track"), before);
}

TEST_F(LibrarianJobTest, AnAbortInterruptsARunningStatement)
{
    std::atomic<bool> started { false };
    std::atomic<int> result { -1 };
    const std::shared_ptr<librarian::DatabaseConnectionInterface> connection
        = database->getDatabaseConnectionMetaData();
    ASSERT_TRUE(connection);
    auto* job = new LibrarianJob(librarian, [&](librarian::Librarian&, ThreadWeaver::Job& self) {
        librarian::DatabaseInterruptor interruptor = static_cast<LibrarianJob&>(self).interruptor();
        const librarian::DatabaseInterruptPusher announced(interruptor, connection);
        started = true;
        // Never ends on its own. An abort that lands while the statement is
        // still being prepared fails the preparation instead: run it again.
        int code = librarian::PrepareFailed;
        for (int attempt = 0; attempt < 1000 && code == librarian::PrepareFailed; ++attempt) {
            code = connection->executeQueryWithBindingsNoResult(
                "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT count(*) FROM n", {});
        }
        result = code;
    });
    const ThreadWeaver::JobPointer pointer(job);
    ThreadWeaver::Queue queue;
    queue.enqueue(pointer);
    ASSERT_TRUE(testsupport::waitUntil([&] { return started.load(); }));
    // An interrupt that comes before the statement starts is not kept by
    // SQLite: ask again until the statement has stopped.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        job->requestAbort();
        return result.load() != -1;
    }));
    queue.finish();
    EXPECT_EQ(result.load(), librarian::Interrupted);
    EXPECT_EQ(result.load(), 29);
}

TEST_F(LibrarianJobTest, AbortingTheJobsOfAFolderBackedDriveReachesIt)
{
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    const ulvo::refptr<JobController> controller(new JobController(nullptr, map.get()));
    std::atomic<bool> registered { false };
    auto* job = new LibrarianJob(librarian, [&](librarian::Librarian&, ThreadWeaver::Job& self) {
        auto& running = static_cast<LibrarianJob&>(self);
        DriveUse drives(running, running.self());
        drives.useDriveOf(file("a.mp3"));
        registered = true;
        const std::atomic<bool>& abort = running.shouldAbort(running.self());
        if (testsupport::waitUntil([&] { return abort.load(); }))
            running.setStatus(ThreadWeaver::JobInterface::Status_Aborted);
    });
    std::atomic<int> status { -1 };
    QObject::connect(controller.get(), &JobController::jobDone, [&](ThreadWeaver::JobPointer done) {
        if (JobController::getBaseJob(done.data()) == job)
            status = job->status();
    });
    ASSERT_TRUE(controller->enqueueJob(job, QStringLiteral("Drive work")));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return registered.load(); }));
    EXPECT_TRUE(controller->isDriveInUse(QString::fromStdString(drive())));
    controller->requestAbortJobsUsingDrive(QString::fromStdString(drive()));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return status.load() != -1; }));
    EXPECT_EQ(status.load(), ThreadWeaver::JobInterface::Status_Aborted);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !controller->isDriveInUse(QString::fromStdString(drive())); }));
}

TEST(LibraryJobConventions, OpeningProgressValues)
{
    EXPECT_FLOAT_EQ(LibraryJobs::kCalculatingProgress, 1.1920929e-07f);
    EXPECT_STREQ(LibraryJobs::kCalculatingMessage, "Calculating...");
    EXPECT_EQ(LibraryJobs::kIndeterminateProgress, -1.0f);
    EXPECT_EQ(LibraryJobs::remainingMessage(3), QStringLiteral("3 remaining"));
}

// A job that does nothing but lets the tests use the helpers with it.
class IdleJob : public Job
{
protected:
    void run(ThreadWeaver::JobPointer, ThreadWeaver::Thread*) override { }
};

TEST(LibraryJobConventions, ItemProgressCountsTheCurrentItemAsRemaining)
{
    IdleJob job;
    libjobstest::RecordingSink sink;
    job.setProgressInterface(&sink);
    const ItemProgress progress(job, ThreadWeaver::JobPointer(), 3);
    for (std::size_t i = 0; i < 3; ++i)
        progress.beginItem(i);
    progress.finish();
    EXPECT_EQ(sink.messages(), (QStringList { "3 remaining", "2 remaining", "1 remaining" }));
    EXPECT_EQ(sink.progress(), (std::vector<float> { 0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f }));
}

TEST_F(LibrarianJobTest, EachDriveIsRegisteredOnce)
{
    IdleJob job;
    DriveRecorder recorder;
    job.setResourceLockInterface(&recorder);
    DriveUse drives(job, ThreadWeaver::JobPointer());
    QDir(m_roots.path()).mkpath(QStringLiteral("Other"));
    const QString other = m_roots.path() + QStringLiteral("/Other");
    for (const char* name : { "a.mp3", "b.mp3", "sub/c.mp3" })
        drives.useDriveOf(file(name));
    drives.useDriveOf(other + QStringLiteral("/d.mp3"));
    drives.useDriveOf(QStringLiteral("/home/user/Music/e.mp3"));
    drives.useDriveOf(QStringLiteral("/home/user/f.mp3"));
    drives.useDriveOf(other + QStringLiteral("/g.mp3"));
    EXPECT_EQ(recorder.calls(),
        (QStringList { "use " + QString::fromStdString(drive()), "use " + other, QStringLiteral("use /") }));
}

TEST(LibraryJobConventions, BatchesAreDueAtFiftyTracksOrAtTheLastItem)
{
    const BatchWriteSchedule schedule;
    EXPECT_FALSE(schedule.isDue(0, true));
    EXPECT_FALSE(schedule.isDue(49, false));
    EXPECT_TRUE(schedule.isDue(50, false));
    EXPECT_TRUE(schedule.isDue(1, true));
}

TEST(LibraryJobConventions, BatchesAreDueOnceASecondPassedSinceTheLastWrite)
{
    BatchWriteSchedule schedule;
    const auto start = std::chrono::steady_clock::now();
    // Waits on the schedule itself; never asserts how long that took.
    ASSERT_TRUE(testsupport::waitUntil([&] { return schedule.isDue(1, false); }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, LibraryJobs::kMaximumTimeWithoutDatabaseUpdate);
    schedule.restart();
    const auto restarted = std::chrono::steady_clock::now();
    const bool due = schedule.isDue(1, false);
    if (std::chrono::steady_clock::now() - restarted < LibraryJobs::kMaximumTimeWithoutDatabaseUpdate) {
        EXPECT_FALSE(due);
    }
}

} // namespace
