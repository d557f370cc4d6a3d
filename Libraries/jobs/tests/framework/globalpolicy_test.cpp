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
    TimedJob(int id, Timeline& timeline, Gate* gate = nullptr)
        : ScriptedJob(gate)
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
    tool.start(ULVO_JOBTOOL_PATH, c.arguments);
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
        ToolCase { "CancelAllWithBlockers", { "spawn", "50", "--blocking", "3", "--cancel-all-after", "2" }, 50, 0 },
        ToolCase { "WeightedSequence", { "spawn", "5", "--sequence", "1,2,1" }, 6, 0 }),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });
#endif

} // namespace
