#include "jobtestsupport.h"

#include "jobs/framework/sequence.h"

#include <ThreadWeaver/Queue>

#include <gtest/gtest.h>

namespace
{

using namespace jobtest;

struct WeightCase {
    const char* name;
    std::vector<unsigned> weights; // empty weight list: addJob(job) for four elements
    int reporting;
    float progress;
    float overall;
};

void PrintTo(const WeightCase& c, std::ostream* os)
{
    *os << c.name;
}

class SequenceWeights : public ::testing::TestWithParam<WeightCase>
{
};

TEST_P(SequenceWeights, OverallProgressCountsEarlierElementsWhole)
{
    const WeightCase& c = GetParam();
    SequenceWithProgress sequence;
    std::vector<ThreadWeaver::JobPointer> elements;
    const std::size_t count = c.weights.empty() ? 4 : c.weights.size();
    for (std::size_t i = 0; i < count; ++i) {
        elements.emplace_back(new ScriptedJob);
        if (c.weights.empty())
            sequence.addJob(elements.back());
        else
            sequence.addJob(elements.back(), c.weights[i]);
    }
    RecordingSink sink;
    sequence.setProgressInterface(&sink);
    ThreadWeaver::JobPointer self(new ScriptedJob);
    sequence.setSelf(self);

    sequence.setProgress(elements[static_cast<std::size_t>(c.reporting)], c.progress);
    const auto reports = sink.reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].job, elements[static_cast<std::size_t>(c.reporting)].data());
    EXPECT_FLOAT_EQ(reports[0].progress, c.progress);
    EXPECT_EQ(reports[1].job, self.data());
    EXPECT_FLOAT_EQ(reports[1].progress, c.overall);
}

INSTANTIATE_TEST_SUITE_P(Cases, SequenceWeights,
    ::testing::Values(WeightCase { "SecondOfOneTwoOneAtHalf", { 1, 2, 1 }, 1, 0.5f, 0.5f }, // 1/4 + 1/4 x 0.5 x 2
        WeightCase { "FirstAtZero", { 1, 2, 1 }, 0, 0.0f, 0.0f },
        WeightCase { "FirstUnknown", { 1, 2, 1 }, 0, -1.0f, 0.0f },
        WeightCase { "LastDone", { 1, 2, 1 }, 2, 1.0f, 1.0f },
        WeightCase { "FourEqualThirdAtHalf", {}, 2, 0.5f, 0.625f },
        // Elements all weighted 0 are counted equally instead of dividing by zero.
        WeightCase { "ZeroWeights", { 0, 0, 0, 0 }, 2, 0.5f, 0.625f },
        // A report above 1 never takes the whole past 1.
        WeightCase { "ClampedAboveOne", { 1, 1 }, 1, 3.0f, 1.0f }),
    [](const ::testing::TestParamInfo<WeightCase>& info) { return std::string(info.param.name); });

TEST(SequenceWithProgress, IgnoresStrangersAndReportsWithoutASink)
{
    SequenceWithProgress sequence;
    ThreadWeaver::JobPointer element(new ScriptedJob);
    sequence.addJob(element, 3);
    sequence.setProgress(element, 0.5f); // no sink yet: nothing to report to

    RecordingSink sink;
    sequence.setProgressInterface(&sink);
    ThreadWeaver::JobPointer stranger(new ScriptedJob);
    sequence.setProgress(stranger, 0.5f);
    EXPECT_TRUE(sink.reports().empty());

    // An element added after the sink reports through the sequence too.
    auto* late = new ScriptedJob;
    ThreadWeaver::JobPointer lateElement(late);
    sequence.addJob(lateElement, 1);
    EXPECT_EQ(late->progressInterface(), &sequence);

    // Messages carry the sequence's own pointer, empty before setSelf.
    sequence.setProgressMessage(element, "copying");
    ASSERT_EQ(sink.reports().size(), 1u);
    EXPECT_EQ(sink.reports()[0].job, nullptr);
    EXPECT_EQ(sink.reports()[0].message, "copying");

    EXPECT_EQ(sequence.sumOfWeightsUpToJob(-1), 0u);
    EXPECT_EQ(sequence.sumOfWeightsUpToJob(0), 3u);
    EXPECT_EQ(sequence.sumOfWeightsUpToJob(1), 4u);
    EXPECT_EQ(sequence.sumOfWeightsUpToJob(7), 4u);
}

TEST(Sequence, AbortReachesEveryElement)
{
    Sequence plain;
    SequenceWithProgress weighted;
    std::vector<ScriptedJob*> jobs;
    for (int i = 0; i < 3; ++i) {
        jobs.push_back(new ScriptedJob);
        plain.addJob(ThreadWeaver::JobPointer(jobs.back()));
        jobs.push_back(new ScriptedJob);
        weighted.addJob(ThreadWeaver::JobPointer(jobs.back()));
    }
    plain.requestAbort();
    weighted.requestAbort();
    for (ScriptedJob* job : jobs)
        EXPECT_TRUE(job->shouldAbort({}).load());
    EXPECT_EQ(sequenceElements(&plain).size(), 3u);
    EXPECT_EQ(sequenceElements(&weighted).size(), 3u);
    ScriptedJob single;
    EXPECT_TRUE(sequenceElements(&single).empty());
}

// Queued and let go of, a sequence is held by its own run alone: the worker
// of its last element lets go of it while that element still ends, before
// ThreadWeaver frees the element's execute wrapper. The sequence leaves that
// wrapper to it, and each element ends with its own executor back.
template <class S> void runLetGoOf(ThreadWeaver::Queue& queue, int elements)
{
    auto* sequence = new S;
    std::vector<ThreadWeaver::JobPointer> held;
    std::vector<ThreadWeaver::Executor*> before;
    for (int i = 0; i < elements; ++i) {
        held.emplace_back(new ScriptedJob);
        before.push_back(held.back()->executor());
        sequence->addJob(held.back());
    }
    QWeakPointer<ThreadWeaver::JobInterface> watched;
    {
        const ThreadWeaver::JobPointer queued(sequence);
        watched = queued;
        queue.enqueue(queued);
    }
    queue.finish();
    EXPECT_TRUE(watched.isNull());
    for (int i = 0; i < elements; ++i) {
        EXPECT_EQ(held[i]->status(), ThreadWeaver::JobInterface::Status_Success) << "element " << i;
        EXPECT_EQ(held[i]->executor(), before[i]) << "element " << i;
    }
}

TEST(Sequence, LetGoOfWhileQueuedRunsEveryElementToItsEnd)
{
    ThreadWeaver::Queue queue;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        runLetGoOf<Sequence>(queue, 1 + round % 3);
        runLetGoOf<SequenceWithProgress>(queue, 1 + round % 3);
    }
}

} // namespace
