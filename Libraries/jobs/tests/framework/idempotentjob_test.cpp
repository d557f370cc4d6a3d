#include "jobtestsupport.h"

#include "jobs/framework/job.h"
#include "ulvo/threadhandoff.h"

#include <ThreadWeaver/Exception>
#include <ThreadWeaver/Queue>

#include <gtest/gtest.h>

namespace
{

using namespace jobtest;

// Waits for the queue as the job controller does: what the jobs did before
// their end is ordered before what follows (ThreadWeaver's own locks do it).
// The jobs of a bare queue have no controller.
void finish(ThreadWeaver::Queue& queue)
{
    queue.finish();
    ulvo::takeOver(JobHandOffs::ended(nullptr));
}

// Equal when they share a key; counts its runs and can be held inside a run.
class KeyedJob : public IdempotentJob
{
public:
    KeyedJob(int key, std::atomic<int>& runs, Gate* gate = nullptr, bool throwOnRun = false)
        : m_key(key)
        , m_runs(runs)
        , m_gate(gate)
        , m_throw(throwOnRun)
    {
    }
    bool isSameAs(const IdempotentJob* other) const override
    {
        auto* keyed = dynamic_cast<const KeyedJob*>(other);
        return keyed != nullptr && keyed->m_key == m_key;
    }
    void idempotentRun(ThreadWeaver::JobPointer, ThreadWeaver::Thread*) override
    {
        inside = true;
        ++m_runs;
        if (m_gate != nullptr)
            m_gate->pass();
        if (m_throw)
            throw ThreadWeaver::JobFailed(QStringLiteral("run failed"));
    }
    std::atomic<bool> inside { false };

private:
    const int m_key;
    std::atomic<int>& m_runs;
    Gate* const m_gate;
    const bool m_throw;
};

TEST(IdempotentJob, EqualJobsDuringARunCollapseIntoOneReRun)
{
    ThreadWeaver::Queue queue;
    std::atomic<int> runs { 0 };
    Gate gate;
    auto* first = new KeyedJob(1, runs, &gate);
    ThreadWeaver::JobPointer firstPointer(first);
    queue.enqueue(firstPointer);
    ASSERT_TRUE(testsupport::waitUntil([&] { return first->inside.load(); }));

    std::atomic<int> otherRuns { 0 };
    RecordingSink sink;
    std::vector<ThreadWeaver::JobPointer> equal;
    for (int i = 0; i < 3; ++i) {
        auto* job = new KeyedJob(1, otherRuns);
        job->setProgressInterface(&sink);
        equal.emplace_back(job);
        queue.enqueue(equal.back());
    }
    ASSERT_TRUE(testsupport::waitUntil([&] {
        for (const auto& job : equal)
            if (!job->isFinished())
                return false;
        return true;
    }));
    EXPECT_EQ(otherRuns.load(), 0);
    const auto reports = sink.reports();
    ASSERT_EQ(reports.size(), 3u);
    for (const auto& report : reports)
        EXPECT_FLOAT_EQ(report.progress, 1.0f);

    gate.open();
    finish(queue);
    EXPECT_EQ(runs.load(), 2) << "one run, then exactly one more for the three equal jobs";

    // Once it has unregistered, an equal job does its own work; another key
    // never waits. The test lets go of the jobs only after the queue is done
    // with them (a worker's last touch is ordered by that wait alone).
    const ThreadWeaver::JobPointer again(new KeyedJob(1, otherRuns));
    const ThreadWeaver::JobPointer otherKey(new KeyedJob(2, otherRuns));
    queue.enqueue(again);
    queue.enqueue(otherKey);
    finish(queue);
    EXPECT_EQ(otherRuns.load(), 2);
}

TEST(IdempotentJob, ARunThatThrowsLeavesNoRegistration)
{
    ThreadWeaver::Queue queue;
    std::atomic<int> runs { 0 };
    const ThreadWeaver::JobPointer throwing(new KeyedJob(7, runs, nullptr, true));
    const ThreadWeaver::JobPointer after(new KeyedJob(7, runs));
    queue.enqueue(throwing);
    finish(queue);
    queue.enqueue(after);
    finish(queue);
    EXPECT_EQ(runs.load(), 2);
}

} // namespace
