#include "testsupport/besideprogram.h"
#include "jobtestsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace
{

using namespace jobtest;

// Every job's start and end, in the order they happened.
class Timeline
{
public:
    void add(int job, bool start)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({ job, start });
    }
    // Position of job's start (or end) in the timeline; -1 when absent.
    int at(int job, bool start) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (std::size_t i = 0; i < m_events.size(); ++i)
            if (m_events[i].first == job && m_events[i].second == start)
                return static_cast<int>(i);
        return -1;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<int, bool>> m_events;
};

class TimedJob : public ScriptedJob
{
public:
    TimedJob(int id, Timeline& timeline, Gate* gate = nullptr, int priority = 0)
        : ScriptedJob(gate, End::Succeed, priority)
    {
        onRun = [id, &timeline](const ThreadWeaver::JobPointer&) { timeline.add(id, true); };
        m_id = id;
        m_timeline = &timeline;
    }
    ~TimedJob() override = default;

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override
    {
        ScriptedJob::run(self, thread);
        m_timeline->add(m_id, false);
    }

private:
    int m_id = 0;
    Timeline* m_timeline = nullptr;
};

TEST_F(ControllerTest, ABlockingJobHoldsBackEveryJobUntilItHasRun)
{
    Timeline timeline;
    Gate* busy = newGate();
    ASSERT_TRUE(occupyWorkers([&](int i) { return new TimedJob(100 + i, timeline, busy); }));

    // Registered while every worker is busy: two blocking jobs, then others.
    controller->enqueueJob(new TimedJob(1, timeline), "First blocker", JobController::kIconDefault, false, true);
    controller->enqueueJob(new TimedJob(2, timeline), "Second blocker", JobController::kIconDefault, false, true);
    for (int i = 0; i < 6; ++i)
        controller->enqueueJob(new TimedJob(10 + i, timeline), "Later");
    EXPECT_TRUE(controller->globalPolicy().hasBlockingJob());
    busy->open();
    ASSERT_TRUE(allJobsLeft());
    EXPECT_FALSE(controller->globalPolicy().hasBlockingJob());

    const int firstEnd = std::max(timeline.at(1, false), timeline.at(2, false));
    const int laterStart = timeline.at(1, true) < timeline.at(2, true) ? timeline.at(2, true) : timeline.at(1, true);
    EXPECT_GT(laterStart, std::min(timeline.at(1, false), timeline.at(2, false))) << "the blockers never overlap";
    for (int i = 0; i < 6; ++i)
        EXPECT_GT(timeline.at(10 + i, true), firstEnd) << "job " << i << " started before both blockers had run";
}

TEST_F(ControllerTest, ALaterBlockerWaitsForAnEarlierOneEvenWithAHigherPriority)
{
    Timeline timeline;
    Gate* busy = newGate();
    ASSERT_TRUE(occupyWorkers([&](int i) { return new TimedJob(100 + i, timeline, busy); }));

    // The queue offers the second blocker first.
    controller->enqueueJob(new TimedJob(1, timeline), "First blocker", JobController::kIconDefault, false, true);
    controller->enqueueJob(
        new TimedJob(2, timeline, nullptr, 50), "Second blocker", JobController::kIconDefault, false, true);
    busy->open();
    ASSERT_TRUE(allJobsLeft());

    EXPECT_LT(timeline.at(1, false), timeline.at(2, true))
        << "the later blocker started before the earlier one had run";
}

// Lets every job run; counts the jobs the queue has freed.
class FreeCounter : public ThreadWeaver::QueuePolicy
{
public:
    bool canRun(ThreadWeaver::JobPointer) override { return true; }
    void free(ThreadWeaver::JobPointer) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_freed;
        m_changed.notify_all();
    }
    void release(ThreadWeaver::JobPointer) override { }
    void destructed(ThreadWeaver::JobInterface*) override { }

    bool waitForFree()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_freed > 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_freed = 0;
};

// Lets every job run; once armed, the next time the queue asks about a job
// it first runs the given step (on the queue's thread, in the middle of its
// scan of the waiting jobs).
class ScanProbe : public ThreadWeaver::QueuePolicy
{
public:
    void arm(std::function<void()> step)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_step = std::move(step);
    }
    bool stepped() const { return m_stepped.load(); }

    bool canRun(ThreadWeaver::JobPointer) override
    {
        std::function<void()> step;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            step.swap(m_step);
        }
        if (step) {
            step();
            m_stepped = true;
        }
        return true;
    }
    void free(ThreadWeaver::JobPointer) override { }
    void release(ThreadWeaver::JobPointer) override { }
    void destructed(ThreadWeaver::JobInterface*) override { }

private:
    std::mutex m_mutex;
    std::function<void()> m_step;
    std::atomic<bool> m_stepped { false };
};

// The policies outlive the controller and with it every job.
class BlockerOrderTest : public ControllerTest
{
protected:
    FreeCounter firstBlockerFreed;
    ScanProbe probe;
};

TEST_F(BlockerOrderTest, ABlockerFreedDuringAScanLetsOnlyTheNextRegisteredBlockerRun)
{
    if (controller->maximumNumberOfThreads() < 2)
        GTEST_SKIP() << "needs a second worker to scan the queue";
    Timeline timeline;
    Gate* held = newGate();
    auto* running = new TimedJob(0, timeline, held);
    controller->enqueueJob(running, "Running blocker", JobController::kIconDefault, false, true);
    ASSERT_TRUE(pumpUntil([&] { return timeline.at(0, true) >= 0; }));
    // After the global policy: it reports the end of the blocker's registration.
    JobController::lockAndAssignQueuePolicy(running, &firstBlockerFreed);

    // Queued behind it: a blocker, a job the probe watches, a later blocker.
    controller->enqueueJob(new TimedJob(1, timeline), "Earlier blocker", JobController::kIconDefault, false, true);
    auto* watched = new TimedJob(10, timeline);
    JobController::lockAndAssignQueuePolicy(watched, &probe);
    controller->enqueueJob(watched, "Watched");
    controller->enqueueJob(new TimedJob(2, timeline), "Later blocker", JobController::kIconDefault, false, true);

    // The next scan passes the earlier blocker while the running one holds
    // the queue, reaches the watched job, and there the running blocker ends
    // and is freed; the scan then comes to the later blocker.
    bool freed = false;
    probe.arm([&] {
        held->open();
        freed = firstBlockerFreed.waitForFree();
    });
    controller->enqueueJob(new TimedJob(11, timeline), "Wakes the workers");
    ASSERT_TRUE(allJobsLeft());
    ASSERT_TRUE(probe.stepped());
    ASSERT_TRUE(freed);

    EXPECT_LT(timeline.at(1, false), timeline.at(2, true)) << "the later blocker overtook the earlier one";
    EXPECT_LT(timeline.at(2, false), timeline.at(10, true));
}

TEST_F(ControllerTest, DequeuedOrCancelledBlockersNeverStallTheQueue)
{
    for (const bool cancel : { false, true }) {
        Timeline timeline;
        Gate* busy = newGate();
        ASSERT_TRUE(occupyWorkers([&](int i) { return new TimedJob(100 + i, timeline, busy); }));
        const QSharedPointer<JobEndBeacon> blocker
            = controller->enqueueJob(new TimedJob(1, timeline), "Blocker", JobController::kIconDefault, true, true);
        controller->enqueueJob(new TimedJob(2, timeline), "Later");
        if (cancel)
            blocker->abortJob();
        else
            EXPECT_TRUE(controller->dequeueJob(blocker->baseJob()));
        busy->open();
        ASSERT_TRUE(pumpUntil([&] { return timeline.at(2, false) >= 0; }, std::chrono::seconds(10)))
            << (cancel ? "cancelled" : "dequeued") << " blocker stalled the queue";
        EXPECT_EQ(timeline.at(1, true), -1);
        ASSERT_TRUE(allJobsLeft());
    }
}

TEST_F(ControllerTest, CancellingARunningBlockerLetsLaterJobsRun)
{
    Timeline timeline;
    Gate* held = newGate();
    controller->enqueueJob(new TimedJob(1, timeline, held), "Blocker", JobController::kIconDefault, true, true);
    ASSERT_TRUE(pumpUntil([&] { return timeline.at(1, true) >= 0; }));
    controller->cancelAllJobs();
    ASSERT_TRUE(pumpUntil([&] { return timeline.at(1, false) >= 0; }));
    controller->enqueueJob(new TimedJob(2, timeline), "After");
    ASSERT_TRUE(pumpUntil([&] { return timeline.at(2, false) >= 0; }, std::chrono::seconds(10)))
        << "a cancelled blocker kept holding the queue";
    ASSERT_TRUE(allJobsLeft());
}

#ifdef ULVO_JOBTOOL_PATH
struct ToolCase {
    const char* name;
    QStringList arguments;
    int enqueued;
    int failed;
};

void PrintTo(const ToolCase& c, std::ostream* os)
{
    *os << c.name;
}

class JobTool : public ::testing::TestWithParam<ToolCase>
{
};

TEST_P(JobTool, EveryJobLeavesAndNoBlockerIsOvertaken)
{
    const ToolCase& c = GetParam();
    QProcess tool;
    tool.start(testsupport::besideProgram(ULVO_JOBTOOL_PATH), c.arguments);
    ASSERT_TRUE(tool.waitForFinished(90000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const QList<QByteArray> lines = tool.readAllStandardOutput().trimmed().split('\n');
    ASSERT_FALSE(lines.isEmpty());
    const QJsonObject summary = QJsonDocument::fromJson(lines.last()).object().value("summary").toObject();
    EXPECT_EQ(summary.value("enqueued").toInt(), c.enqueued);
    EXPECT_EQ(summary.value("handlesDone").toInt(), c.enqueued) << "every handle emits done exactly once";
    EXPECT_EQ(summary.value("blockingViolations").toInt(), 0);
    EXPECT_TRUE(summary.value("allJobs").toArray().isEmpty());
    EXPECT_EQ(summary.value("failed").toInt(), c.failed);
    if (c.failed > 0) {
        const QJsonObject error = QJsonDocument::fromJson(summary.value("jobError").toString().toUtf8()).object();
        EXPECT_TRUE(error.value("title").toString().endsWith(" failed"))
            << error.value("title").toString().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, JobTool,
    ::testing::Values(
        ToolCase { "FiftyWithBlockersAndFailures", { "spawn", "50", "--blocking", "3", "--fail", "5" }, 50, 5 },
        ToolCase { "DequeueAllWithBlockers", { "spawn", "50", "--blocking", "3", "--dequeue-all-after", "2" }, 50, 0 },
        ToolCase { "CancelAllWithBlockers", { "spawn", "50", "--blocking", "5", "--cancel-all-after", "2" }, 50, 0 },
        ToolCase { "WeightedSequence", { "spawn", "5", "--sequence", "1,2,1" }, 6, 0 }),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });
#endif

} // namespace
