#include "jobtestsupport.h"

#include "jobs/framework/sequence.h"

#include "state/translators/actiontranslators.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringtranslator.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThread>

#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{

using namespace jobtest;
using End = ScriptedJob::End;

QString statusOf(const ulvo::refptr<Property>& status)
{
    const ulvo::refptr<Translator> translator = status->translator();
    auto* list = qobject_cast<StringListTranslator*>(translator.get());
    return list != nullptr ? list->string() : QString("<none>");
}

void trigger(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<Translator> translator = property->translator();
    qobject_cast<ActionTriggerTranslator*>(translator.get())->toggle(true);
}

void setText(const ulvo::refptr<Property>& property, const char* text)
{
    const ulvo::refptr<Translator> translator = property->translator();
    qobject_cast<StringTranslator*>(translator.get())->setString(text);
}

TEST_F(ControllerTest, JobsAreNamedListedAndLeaveWhenDone)
{
    Gate* gate = newGate();
    auto* job = new ScriptedJob(gate, End::Succeed, 101);
    auto* low = new ScriptedJob(gate, End::Succeed, 100);
    QSignalSpy started(controller.get(), &JobController::jobStarted);
    QSignalSpy done(controller.get(), &JobController::jobDone);
    const QSharedPointer<JobEndBeacon> handle
        = controller->enqueueJob(job, "Add Tracks", JobController::kIconAddTracks);
    const QSharedPointer<JobEndBeacon> lowHandle = controller->enqueueJob(low, "Refresh");
    ASSERT_TRUE(handle);
    QSignalSpy handleDone(handle.data(), &JobEndBeacon::done);
    EXPECT_EQ(handle->baseJob(), job);

    EXPECT_EQ(list("AllJobs"), (QStringList { "Job_1", "Job_2" }));
    EXPECT_EQ(list("HighPriorityJobs"), QStringList { "Job_1" }) << "priority 101 is high, 100 is not";
    EXPECT_EQ(StringTranslator::stringFromState(property("/Jobs/Job_1/Name")->state()), "Add Tracks");
    EXPECT_EQ(StringTranslator::stringFromState(property("/Jobs/Job_1/Icon")->state()), "AddTracks");
    EXPECT_EQ(StringTranslator::stringFromState(property("/Jobs/Job_2/Icon")->state()), "Default");

    ASSERT_TRUE(pumpUntil([&] { return list("RunningJobs").size() == 2; }));
    EXPECT_TRUE(list("EnqueuedJobs").isEmpty());
    EXPECT_EQ(statusOf(property("/Jobs/Job_1/Status")), "Running");
    gate->open();
    ASSERT_TRUE(allJobsLeft());
    EXPECT_TRUE(list("RunningJobs").isEmpty());
    EXPECT_TRUE(list("HighPriorityJobs").isEmpty());
    EXPECT_EQ(started.count(), 2);
    ASSERT_TRUE(pumpUntil([&] { return done.count() == 2; }));
    EXPECT_EQ(handleDone.count(), 1);
    EXPECT_FALSE(handle->canAbort());
    // A finished job's node and properties leave the tree.
    EXPECT_FALSE(map->findProperty("/Jobs/Job_1/Status"));
    EXPECT_FALSE(map->findProperty("/Jobs/Job_1/children"));
    EXPECT_FALSE(controller->hasChildNode("Job_1"));

    // Names are never reused.
    controller->enqueueJob(new ScriptedJob, "Again");
    EXPECT_EQ(list("AllJobs"), QStringList { "Job_3" });
    ASSERT_TRUE(allJobsLeft());
}

TEST_F(ControllerTest, ProgressAndStatusReachTheMonitorNode)
{
    Gate* gate = newGate();
    std::atomic<bool> reported { false };
    auto* job = new ScriptedJob(gate);
    ThreadWeaver::JobPointer self;
    job->onRun = [&](const ThreadWeaver::JobPointer& running) {
        self = running;
        job->reportProgress(self, -1.0f);
        job->reportProgressMessage(self, "counting");
        reported = true;
    };
    // The job reaches the queue through the controller thread's event loop.
    controller->enqueueJob(job, "Analyze");
    ASSERT_TRUE(pumpUntil([&] { return reported.load(); }));
    const ulvo::refptr<Property> progress = property("/Jobs/Job_1/Progress");
    auto value = [&] {
        const ulvo::refptr<Translator> t = progress->translator();
        return qobject_cast<NormalizedFloatTranslator*>(t.get());
    };
    ASSERT_TRUE(pumpUntil([&] { return !value()->editable(); })) << "an unknown progress is not editable";
    EXPECT_FLOAT_EQ(value()->value(), 0.0f) << "and keeps the value shown";
    ASSERT_TRUE(pumpUntil([&] {
        return StringTranslator::stringFromState(property("/Jobs/Job_1/ProgressMessage")->state()) == "counting";
    }));

    // A known progress again: editable, shown as a fraction of the range 0..100.
    QSignalSpy progressSpy(controller.get(), &JobController::jobProgress);
    job->reportProgress(self, 0.5f);
    ASSERT_TRUE(pumpUntil([&] { return progressSpy.count() == 1; }));
    EXPECT_TRUE(value()->editable());
    EXPECT_FLOAT_EQ(value()->value(), 0.5f);
    EXPECT_FLOAT_EQ(value()->unnormalized(), 50.0f);
    gate->open();
    ASSERT_TRUE(allJobsLeft());
}

struct FailureCase {
    const char* name;
    End end;
    bool abort;
    bool errorExpected;
    bool inSequence; // the job is the second of three in a sequence
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class ControllerFailures : public ControllerTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(ControllerFailures, FailedJobsStayFailedAndOnlyRealErrorsReachJobError)
{
    const FailureCase& c = GetParam();
    controller->setJobError("previous");
    Gate* gate = newGate();
    auto* job = new ScriptedJob(gate, c.end);
    QSignalSpy failed(controller.get(), &JobController::jobFailed);
    if (c.inSequence) {
        // The sequence fails with its element: the element's error is the one shown.
        auto* sequence = new SequenceWithProgress;
        sequence->addJob(ThreadWeaver::JobPointer(new ScriptedJob), 1);
        sequence->addJob(ThreadWeaver::JobPointer(job), 1);
        sequence->addJob(ThreadWeaver::JobPointer(new ScriptedJob), 1);
        controller->enqueueJob(sequence, "Import", JobController::kIconDefault, true);
    } else {
        controller->enqueueJob(job, "Import", JobController::kIconDefault, true);
    }
    // Held here: the node's properties leave the tree with the job.
    const ulvo::refptr<Property> status = property("/Jobs/Job_1/Status");
    ASSERT_TRUE(pumpUntil([&] { return job->started.load(); }));
    if (c.abort) {
        job->setError("Aborted", "should not be shown");
        trigger(property("/Jobs/Job_1/RequestAbort"));
    } else {
        gate->open();
    }
    ASSERT_TRUE(allJobsLeft());
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(statusOf(status), "Failed");
    if (c.errorExpected) {
        const QJsonObject error = QJsonDocument::fromJson(controller->jobError()).object();
        EXPECT_EQ(error.value("title").toString(), "Import failed");
    } else {
        EXPECT_EQ(controller->jobError(), QByteArray("previous"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ControllerFailures,
    ::testing::Values(FailureCase { "WithError", End::FailWithError, false, true, false },
        FailureCase { "WithoutError", End::Fail, false, false, false },
        FailureCase { "Aborted", End::Succeed, true, false, false },
        FailureCase { "WithErrorInASequence", End::FailWithError, false, true, true },
        FailureCase { "WithoutErrorInASequence", End::Fail, false, false, true },
        FailureCase { "AbortedInASequence", End::Succeed, true, false, true }),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, DequeueAllKeepsRunningJobsAndCancelRunningAbortsOnlyThem)
{
    // Jobs held at a gate occupy every worker, so the next ones wait.
    const int workers = controller->maximumNumberOfThreads();
    ASSERT_GT(workers, 0);
    Gate* running = newGate();
    std::vector<ScriptedJob*> runningJobs;
    for (int i = 0; i < workers; ++i) {
        runningJobs.push_back(new ScriptedJob(running));
        controller->enqueueJob(runningJobs.back(), "Running", JobController::kIconDefault, true);
    }
    // The queue reports a start before it marks the job running, and only
    // running jobs are cancelled: wait for both.
    ASSERT_TRUE(pumpUntil([&] {
        return list("RunningJobs").size() == workers
            && std::all_of(runningJobs.begin(), runningJobs.end(),
                [](ScriptedJob* job) { return job->status() == ThreadWeaver::JobInterface::Status_Running; });
    }));
    std::vector<QSharedPointer<JobEndBeacon>> waiting;
    for (int i = 0; i < 3; ++i)
        waiting.push_back(controller->enqueueJob(new ScriptedJob, "Waiting"));
    EXPECT_EQ(list("EnqueuedJobs").size(), 3);

    trigger(property("/Jobs/CancelRunningJobs"));
    for (ScriptedJob* job : runningJobs)
        EXPECT_TRUE(job->shouldAbort({}).load());
    EXPECT_EQ(list("EnqueuedJobs").size(), 3) << "waiting jobs stay queued";
    // Let the aborted ones end, then fill the workers again.
    ASSERT_TRUE(pumpUntil([&] { return list("RunningJobs").size() + list("EnqueuedJobs").size() <= 3; }));
    ASSERT_TRUE(allJobsLeft());

    Gate* hold = newGate();
    ASSERT_TRUE(occupyWorkers([&](int) { return new ScriptedJob(hold); }));
    std::vector<QSharedPointer<JobEndBeacon>> dequeued;
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (int i = 0; i < 3; ++i) {
        dequeued.push_back(controller->enqueueJob(new ScriptedJob, "Waiting"));
        spies.push_back(std::make_unique<QSignalSpy>(dequeued.back().data(), &JobEndBeacon::done));
    }
    QSignalSpy started(controller.get(), &JobController::jobStarted);
    trigger(property("/Jobs/DequeueAllJobs"));
    EXPECT_TRUE(list("EnqueuedJobs").isEmpty());
    EXPECT_EQ(list("AllJobs").size(), workers) << "the running names stay";
    EXPECT_FALSE(ActionTriggerTranslator::getStateFromState(property("/Jobs/DequeueAllJobs")->state()));
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto& spy : spies)
            if (spy->count() != 1)
                return false;
        return true;
    }));
    hold->open();
    ASSERT_TRUE(allJobsLeft());
    EXPECT_EQ(started.count(), 0) << "dequeued jobs never start";
}

TEST_F(ControllerTest, HandlesAndCommandsAbortOnlyWhatTheyMay)
{
    Gate* gate = newGate();
    ASSERT_TRUE(occupyWorkers([&](int) { return new ScriptedJob(gate); }));

    // A waiting job aborted through its handle leaves at once.
    auto* queued = new ScriptedJob;
    const QSharedPointer<JobEndBeacon> handle = controller->enqueueJob(queued, "Queued");
    QSignalSpy done(handle.data(), &JobEndBeacon::done);
    handle->abortJob();
    EXPECT_FALSE(handle->canAbort());
    ASSERT_TRUE(pumpUntil([&] { return done.count() == 1; }));
    handle->abortJob(); // a second time: nothing

    // "CancelJob" and "RequestAbort" are ignored for a job that may not be interrupted.
    auto* fixed = new ScriptedJob;
    controller->enqueueJob(fixed, "Fixed", JobController::kIconReimportMetadata, false);
    const std::string fixedName = list("EnqueuedJobs").constLast().toStdString();
    setText(property("/Jobs/CancelJob"), fixedName.c_str());
    trigger(property("/Jobs/" + fixedName + "/RequestAbort"));
    EXPECT_FALSE(fixed->shouldAbort({}).load());
    EXPECT_EQ(StringTranslator::stringFromState(property("/Jobs/CancelJob")->state()), "") << "emptied again";
    EXPECT_TRUE(list("EnqueuedJobs").contains(QString::fromStdString(fixedName)));

    // An interruptable one is cancelled by name; an unknown name changes nothing.
    auto* loose = new ScriptedJob;
    controller->enqueueJob(loose, "Loose", JobController::kIconDefault, true);
    const std::string looseName = list("EnqueuedJobs").constLast().toStdString();
    setText(property("/Jobs/CancelJob"), "Job_999");
    setText(property("/Jobs/CancelJob"), looseName.c_str());
    EXPECT_TRUE(loose->shouldAbort({}).load());
    ASSERT_TRUE(pumpUntil([&] { return !list("AllJobs").contains(QString::fromStdString(looseName)); }));

    // "DequeueJob" takes any waiting job out by name.
    setText(property("/Jobs/DequeueJob"), fixedName.c_str());
    ASSERT_TRUE(pumpUntil([&] { return !list("AllJobs").contains(QString::fromStdString(fixedName)); }));
    gate->open();
    ASSERT_TRUE(allJobsLeft());
}

TEST_F(ControllerTest, DrivesAreBookedPerJobAndDroppedWhenTheJobLeaves)
{
    Gate* gate = newGate();
    auto* single = new ScriptedJob(gate);
    auto* all = new ScriptedJob(gate);
    std::atomic<int> registrations { 0 };
    single->onRun = [&](const ThreadWeaver::JobPointer& self) {
        single->resourceLockInterface()->jobUsingDrive(self, "/media/dj/STICK");
        ++registrations;
    };
    all->onRun = [&](const ThreadWeaver::JobPointer& self) {
        all->resourceLockInterface()->jobUsingAllDrives(self);
        ++registrations;
    };
    controller->enqueueJob(single, "Export");
    ASSERT_TRUE(pumpUntil([&] { return single->started.load(); }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->isDriveInUse("/media/dj/STICK"); }));
    EXPECT_FALSE(controller->isAnyDriveInUse()) << "single drives do not count";
    controller->enqueueJob(all, "Scan");
    ASSERT_TRUE(pumpUntil([&] { return registrations.load() == 2; }));
    EXPECT_TRUE(controller->isAnyDriveInUse());

    controller->requestAbortJobsUsingDrive("/media/dj/STICK");
    EXPECT_TRUE(single->shouldAbort({}).load());
    EXPECT_FALSE(all->shouldAbort({}).load());
    controller->requestAbortJobsUsingAnyDrive();
    EXPECT_TRUE(all->shouldAbort({}).load());

    // Neither job gave its drive back: leaving the controller does it.
    ASSERT_TRUE(allJobsLeft());
    EXPECT_FALSE(controller->isDriveInUse("/media/dj/STICK"));
    EXPECT_FALSE(controller->isAnyDriveInUse());
}

// Jobs reach the queue at the controller thread's next pass, together: the
// ones taken out before that leave as if the queue had dequeued them.
TEST_F(ControllerTest, JobsTakenOutBeforeTheyReachTheQueueNeverRun)
{
    QSignalSpy started(controller.get(), &JobController::jobStarted);
    auto* blocking = new ScriptedJob;
    auto* byHandle = new ScriptedJob;
    auto* byName = new ScriptedJob;
    auto* kept = new ScriptedJob;
    // The controller deletes each job once it has left: what they did is kept here.
    std::atomic<bool> takenOutStarted { false };
    std::atomic<bool> keptRan { false };
    for (ScriptedJob* job : { blocking, byHandle, byName })
        job->onRun = [&](const ThreadWeaver::JobPointer&) { takenOutStarted = true; };
    kept->onRun = [&](const ThreadWeaver::JobPointer&) { keptRan = true; };
    controller->enqueueJob(blocking, "Blocking", JobController::kIconDefault, true, true);
    const QSharedPointer<JobEndBeacon> handle = controller->enqueueJob(byHandle, "By handle");
    QSignalSpy handleDone(handle.data(), &JobEndBeacon::done);
    controller->enqueueJob(byName, "By name");
    controller->enqueueJob(kept, "Kept");
    EXPECT_EQ(list("EnqueuedJobs"), (QStringList { "Job_1", "Job_2", "Job_3", "Job_4" }));

    EXPECT_TRUE(controller->dequeueJob(blocking));
    handle->abortJob();
    setText(property("/Jobs/DequeueJob"), "Job_3");
    // The blocking job's registration ended with it: the kept job runs.
    ASSERT_TRUE(pumpUntil([&] { return keptRan.load(); }));
    ASSERT_TRUE(allJobsLeft());
    EXPECT_EQ(handleDone.count(), 1);
    EXPECT_EQ(started.count(), 1);
    EXPECT_FALSE(takenOutStarted);

    std::vector<ScriptedJob*> waiting;
    for (int i = 0; i < 3; ++i) {
        waiting.push_back(new ScriptedJob);
        controller->enqueueJob(waiting.back(), "Waiting");
    }
    trigger(property("/Jobs/DequeueAllJobs"));
    EXPECT_TRUE(list("EnqueuedJobs").isEmpty());
    ASSERT_TRUE(allJobsLeft());
    EXPECT_EQ(started.count(), 1) << "dequeued jobs never start";
}

// How many jobs of a group run at once, and the most that ever did.
class Occupancy
{
public:
    void enter()
    {
        const int now = ++m_inside;
        for (int most = m_most.load(); now > most && !m_most.compare_exchange_weak(most, now);) { }
    }
    void leave()
    {
        --m_inside;
        ++m_ran;
    }
    void watch(ScriptedJob* job)
    {
        job->onRun = [this](const ThreadWeaver::JobPointer&) { enter(); };
        job->onEnd = [this](const ThreadWeaver::JobPointer&) { leave(); };
    }
    int inside() const { return m_inside.load(); }
    int most() const { return m_most.load(); }
    int ran() const { return m_ran.load(); }

private:
    std::atomic<int> m_inside { 0 };
    std::atomic<int> m_most { 0 };
    std::atomic<int> m_ran { 0 };
};

// Jobs sharing the import policy (capacity 1) run one at a time through the
// controller's decorators, whatever their priority and however they reach the
// queue; jobs without it run side by side on the free workers.
TEST_F(ControllerTest, JobsUnderACapacityOnePolicyNeverOverlap)
{
    const int workers = controller->maximumNumberOfThreads();
    ASSERT_GE(workers, 3) << "free workers, so only the policy holds jobs back";

    Occupancy free;
    for (int i = 0; i < 3; ++i) {
        auto* job = new ScriptedJob(newGate());
        free.watch(job);
        controller->enqueueJob(job, "Free");
    }
    ASSERT_TRUE(pumpUntil([&] { return free.inside() == 3; })) << "the probe sees jobs side by side";
    for (Gate* gate : gates)
        gate->open();
    ASSERT_TRUE(allJobsLeft());

    Occupancy restricted;
    constexpr int kJobs = 40;
    std::atomic<bool> offThreadDone { false };
    auto enqueueRestricted = [&](int i) {
        // Each holds its slot a moment, so a second job let through would overlap it.
        auto* job = new ScriptedJob(nullptr, End::Succeed, i % 3);
        restricted.watch(job);
        job->onRun = [&restricted](const ThreadWeaver::JobPointer&) {
            restricted.enter();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        JobController::lockAndAssignQueuePolicy(job, &JobController::kImportJobPolicy);
        controller->enqueueJob(job, "Import files from filesystem", JobController::kIconAddTracks, true);
    };
    for (int i = 0; i < kJobs / 2; ++i)
        enqueueRestricted(i);
    std::thread other([&] {
        for (int i = kJobs / 2; i < kJobs; ++i)
            enqueueRestricted(i);
        offThreadDone = true;
    });
    const bool allRan = pumpUntil([&] { return offThreadDone.load() && restricted.ran() == kJobs; });
    other.join();
    ASSERT_TRUE(allRan) << restricted.ran() << " of " << kJobs << " ran";
    ASSERT_TRUE(allJobsLeft());
    EXPECT_EQ(restricted.most(), 1);
}

TEST_F(ControllerTest, RefusesNullAndRepeatedJobs)
{
    testsupport::LogCapture log;
    EXPECT_FALSE(controller->enqueueJob(nullptr, "Nothing"));
    Gate* gate = newGate();
    auto* job = new ScriptedJob(gate);
    ASSERT_TRUE(controller->enqueueJob(job, "Once"));
    EXPECT_FALSE(controller->enqueueJob(job, "Twice"));
    EXPECT_EQ(list("AllJobs").size(), 1);
    EXPECT_TRUE(log.contains("already queued"));
    gate->open();
    ASSERT_TRUE(allJobsLeft());
}

TEST_F(ControllerTest, FakeJobsOnlyWithTheDebugSwitches)
{
    trigger(property("/Jobs/SpawnFakeJobs"));
    EXPECT_TRUE(list("AllJobs").isEmpty());
    EXPECT_FALSE(ActionTriggerTranslator::getStateFromState(property("/Jobs/SpawnFakeJobs")->state()));

    controller->setFakeJobsAllowed(true);
    trigger(property("/Jobs/SpawnFakeJobs"));
    const QStringList spawned = list("AllJobs");
    EXPECT_GE(spawned.size(), 1);
    EXPECT_LE(spawned.size(), 10);
    for (const QString& name : spawned) {
        const std::string node = "/Jobs/" + name.toStdString();
        const QString title = StringTranslator::stringFromState(property(node + "/Name")->state());
        const ulvo::refptr<Translator> abort = property(node + "/RequestAbort")->translator();
        const bool editable = qobject_cast<ActionTriggerTranslator*>(abort.get())->editable();
        EXPECT_EQ(editable, title != "Re-import track information") << title.toStdString();
    }
    controller->cancelAllJobs();
    ASSERT_TRUE(allJobsLeft());
}

// A job that counts its destruction, and whether it came on another thread
// than the one that made it.
class ThreadRecordingJob : public ScriptedJob
{
public:
    struct Counts {
        std::atomic<int> destroyed { 0 };
        std::atomic<int> elsewhere { 0 };
    };
    explicit ThreadRecordingJob(Counts* counts)
        : m_counts(counts)
        , m_home(QThread::currentThread())
    {
    }
    ~ThreadRecordingJob() override
    {
        if (QThread::currentThread() != m_home)
            ++m_counts->elsewhere;
        ++m_counts->destroyed;
    }

private:
    Counts* const m_counts;
    QThread* const m_home;
};

// The controller's decorators are objects of its thread, and a worker's
// reference can be a job's last: the job and its decorators are still
// destroyed on the controller's thread.
TEST_F(ControllerTest, FinishedJobsAreDestroyedOnTheControllerThread)
{
    ThreadRecordingJob::Counts counts;
    constexpr int kJobs = 200;
    for (int i = 0; i < kJobs; ++i)
        controller->enqueueJob(new ThreadRecordingJob(&counts), "Short", JobController::kIconDefault, true);
    ASSERT_TRUE(allJobsLeft());
    ASSERT_TRUE(pumpUntil([&] { return counts.destroyed.load() == kJobs; }));
    EXPECT_EQ(counts.elsewhere.load(), 0);
}

TEST_F(ControllerTest, OffThreadEnqueueArrivesOnTheControllerThread)
{
    QSharedPointer<JobEndBeacon> handle;
    std::thread([&] { handle = controller->enqueueJob(new ScriptedJob, "From a worker"); }).join();
    EXPECT_FALSE(handle) << "no handle from another thread";
    QSignalSpy done(controller.get(), &JobController::jobDone);
    ASSERT_TRUE(pumpUntil([&] { return done.count() == 1; }));
}

TEST_F(ControllerTest, ASequenceReportsOneWeightedProgress)
{
    Gate* gate = newGate();
    auto* sequence = new SequenceWithProgress;
    auto* first = new ScriptedJob;
    auto* second = new ScriptedJob(gate);
    ThreadWeaver::JobPointer secondPointer(second);
    second->onRun = [&](const ThreadWeaver::JobPointer& self) { second->reportProgress(self, 0.5f); };
    sequence->addJob(ThreadWeaver::JobPointer(first), 1);
    sequence->addJob(secondPointer, 2);
    sequence->addJob(ThreadWeaver::JobPointer(new ScriptedJob), 1);
    controller->enqueueJob(sequence, "Eject");
    EXPECT_TRUE(first->resourceLockInterface() != nullptr) << "elements get the drive bookkeeping";

    const ulvo::refptr<Property> progress = property("/Jobs/Job_1/Progress");
    ASSERT_TRUE(pumpUntil([&] {
        const ulvo::refptr<Translator> value = progress->translator();
        return qAbs(qobject_cast<NormalizedFloatTranslator*>(value.get())->value() - 0.5f) < 1e-6f;
    }));
    gate->open();
    ASSERT_TRUE(allJobsLeft());
}

} // namespace
