// Packing jobs reach the job queue through the node "Packing": one at a
// time, never beside another job of the import policy.

#include "library/librarycontrol/packingcontroller.h"

#include "framework/jobtestsupport.h"

#include "state/translators/stringtranslator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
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
    // What the jobs did, kept apart from them: the controller deletes a job
    // once it has left, and the jobs may outlive this body when it stops early.
    struct Record {
        std::array<std::atomic<bool>, 3> started {};
        std::array<std::atomic<bool>, 3> finished {};
        // A job that starts while another has started and not finished overlaps it.
        std::atomic<int> overlaps { 0 };
    };
    const auto record = std::make_shared<Record>();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        jobs[i]->onRun = [record, i](const ThreadWeaver::JobPointer&) {
            for (std::size_t other = 0; other < record->started.size(); ++other) {
                if (other != i && record->started[other].load() && !record->finished[other].load())
                    ++record->overlaps;
            }
            record->started[i] = true;
        };
        jobs[i]->onEnd = [record, i](const ThreadWeaver::JobPointer&) { record->finished[i] = true; };
    }
    // An add job shares the import policy with packing.
    JobController::lockAndAssignQueuePolicy(jobs[2], &JobController::kImportJobPolicy);
    ASSERT_TRUE(packing->schedulePackingJob(jobs[0], "Packing Set to USB", PackingController::kIconPackCrates));
    ASSERT_TRUE(packing->schedulePackingJob(jobs[1], "Packing files to USB", PackingController::kIconPackPlaylists));
    ASSERT_TRUE(controller->enqueueJob(jobs[2], "Import files from filesystem", JobController::kIconAddTracks, true));
    EXPECT_EQ(StringTranslator::stringFromState(property("/Jobs/Job_2/Icon")->state()), "PackPlaylists");

    // Each job runs alone: it is held at its gate a while, during which no
    // other may start, then let go.
    auto startedCount = [&] {
        return std::count_if(record->started.begin(), record->started.end(), [](const auto& s) { return s.load(); });
    };
    for (int ran = 1; ran <= 3; ++ran) {
        ASSERT_TRUE(pumpUntil([&] { return startedCount() == ran; }))
            << ran << " expected, " << startedCount() << " started";
        pumpUntil([] { return false; }, std::chrono::milliseconds(150));
        EXPECT_EQ(startedCount(), ran);
        // The running job is picked before any gate opens: once its gate is
        // open the next job may start at once, and must stay held at its own.
        std::size_t running = 0;
        while (running < jobs.size() && !(record->started[running].load() && !record->finished[running].load()))
            ++running;
        ASSERT_LT(running, jobs.size()) << "no job runs after " << ran << " started";
        gates[running]->open();
    }
    ASSERT_TRUE(allJobsLeft());
    EXPECT_EQ(record->overlaps.load(), 0);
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
