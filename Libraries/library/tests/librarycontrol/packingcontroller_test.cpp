// Packing jobs reach the job queue through the node "Packing": one at a
// time, never beside another job of the import policy.

#include "library/librarycontrol/packingcontroller.h"

#include "framework/jobtestsupport.h"

#include "state/translators/stringtranslator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace
{

using namespace jobtest;

class PackingControllerTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        client = std::make_unique<StateNode>(nullptr, "Client", map.get(), false);
        librarian = std::make_unique<StateNode>(client.get(), "Librarian", map.get(), true);
        packing
            = std::make_unique<PackingController>(librarian.get(), map.get(), ulvo::weakptr<JobController>(controller));
    }
    void TearDown() override
    {
        ControllerTest::TearDown();
        packing.reset();
        librarian.reset();
        client.reset();
    }

    std::unique_ptr<StateNode> client;
    std::unique_ptr<StateNode> librarian;
    std::unique_ptr<PackingController> packing;
};

TEST_F(PackingControllerTest, PackingJobsRunOneAtATimeAndNeverBesideAnImport)
{
    EXPECT_EQ(packing->absolutePropertyPath(""), "/Client/Librarian/Packing");
    ASSERT_GE(controller->maximumNumberOfThreads(), 3) << "free workers, so only the policy holds jobs back";
    std::vector<Gate*> gates { newGate(), newGate(), newGate() };
    std::vector<ScriptedJob*> jobs { new ScriptedJob(gates[0]), new ScriptedJob(gates[1]), new ScriptedJob(gates[2]) };
    // A job that starts while another has started and not finished overlaps it.
    std::atomic<int> overlaps { 0 };
    for (ScriptedJob* job : jobs) {
        job->onRun = [&jobs, &overlaps, job](const ThreadWeaver::JobPointer&) {
            for (ScriptedJob* other : jobs) {
                if (other != job && other->started.load() && !other->finished.load())
                    ++overlaps;
            }
        };
    }
    // An add job shares the import policy with packing.
    JobController::lockAndAssignQueuePolicy(jobs[2], &JobController::kImportJobPolicy);
    ASSERT_TRUE(packing->schedulePackingJob(jobs[0], "Packing Set to USB", PackingController::kIconPackCrates));
    ASSERT_TRUE(packing->schedulePackingJob(jobs[1], "Packing files to USB", PackingController::kIconPackPlaylists));
    ASSERT_TRUE(controller->enqueueJob(jobs[2], "Import files from filesystem", JobController::kIconAddTracks, true));
    EXPECT_EQ(StringTranslator::stringFromState(property("/Jobs/Job_2/Icon")->state()), "PackPlaylists");

    // Each job runs alone: it is held at its gate a while, during which no
    // other may start, then let go.
    for (int ran = 1; ran <= 3; ++ran) {
        auto startedCount = [&] {
            return std::count_if(jobs.begin(), jobs.end(), [](ScriptedJob* job) { return job->started.load(); });
        };
        ASSERT_TRUE(pumpUntil([&] { return startedCount() == ran; }))
            << ran << " expected, " << startedCount() << " started";
        pumpUntil([] { return false; }, std::chrono::milliseconds(150));
        EXPECT_EQ(startedCount(), ran);
        // The running job is picked before any gate opens: once its gate is
        // open the next job may start at once, and must stay held at its own.
        const auto running = std::find_if(
            jobs.begin(), jobs.end(), [](ScriptedJob* job) { return job->started.load() && !job->finished.load(); });
        ASSERT_NE(running, jobs.end()) << "no job runs after " << ran << " started";
        gates[static_cast<std::size_t>(running - jobs.begin())]->open();
    }
    ASSERT_TRUE(allJobsLeft());
    EXPECT_EQ(overlaps.load(), 0);
}

TEST_F(PackingControllerTest, NothingIsQueuedWithoutAJobOrAJobController)
{
    EXPECT_FALSE(packing->schedulePackingJob(nullptr, "Packing", PackingController::kIconPackCrates));

    controller.reset();
    pumpUntil([] { return true; });
    // The job is not queued and not run; the controller disposes of it.
    EXPECT_FALSE(packing->schedulePackingJob(new ScriptedJob, "Packing", PackingController::kIconPackCrates));
}

} // namespace
