// What jobs tell the controller from their worker threads arrives on its
// thread whole and in order: the start first, every report, the end last,
// also when a handler runs an event loop of its own; reports of a job that
// then waits still arrive; and a controller that goes first lets go of its
// jobs.
#include "jobtestsupport.h"
#include "testsupport/sanitizerbuild.h"

#include "jobs/framework/jobevents.h"

#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringtranslator.h"
#include "testsupport/waituntil.h"
#include "testsupport/wakenoise.h"

#include <QEventLoop>
#include <QTimer>

#include <ThreadWeaver/QObjectDecorator>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{

using namespace jobtest;
using End = ScriptedJob::End;

constexpr int kReports = 400;

// What the controller told of each job, in order.
class Told
{
public:
    explicit Told(JobController* controller)
    {
        QObject::connect(controller, &JobController::jobStarted, controller,
            [this](ThreadWeaver::JobPointer job) { add(job, "start"); });
        QObject::connect(
            controller, &JobController::jobProgress, controller, [this](ThreadWeaver::JobPointer job, float progress) {
                add(job, "p" + std::to_string(static_cast<int>(progress * kReports + 0.5f)));
                if (onProgress)
                    onProgress();
            });
        QObject::connect(controller, &JobController::jobProgressMessage, controller,
            [this](ThreadWeaver::JobPointer job, const QString& message) { add(job, "m" + message.toStdString()); });
        QObject::connect(controller, &JobController::jobFailed, controller,
            [this](ThreadWeaver::JobPointer job) { add(job, "failed"); });
        QObject::connect(controller, &JobController::jobDone, controller,
            [this](ThreadWeaver::JobPointer job) { add(job, "done"); });
    }

    const std::vector<std::string>& of(ThreadWeaver::JobInterface* job) { return m_events[job]; }
    bool ended(ThreadWeaver::JobInterface* job)
    {
        const std::vector<std::string>& events = m_events[job];
        return !events.empty() && events.back() == "done";
    }

    std::function<void()> onProgress;

private:
    void add(const ThreadWeaver::JobPointer& job, std::string what)
    {
        m_events[JobController::getBaseJob(job.data())].push_back(std::move(what));
    }
    std::map<ThreadWeaver::JobInterface*, std::vector<std::string>> m_events;
};

// A job that reports kReports values and messages as fast as it can.
ScriptedJob* reportingJob(End end)
{
    auto* job = new ScriptedJob(nullptr, end);
    job->onRun = [job](const ThreadWeaver::JobPointer& self) {
        for (int i = 1; i <= kReports; ++i) {
            job->reportProgress(self, static_cast<float>(i) / kReports);
            job->reportProgressMessage(self, QString::number(i));
        }
    };
    return job;
}

std::vector<std::string> expectedEvents(End end)
{
    std::vector<std::string> events { "start" };
    for (int i = 1; i <= kReports; ++i) {
        events.push_back("p" + std::to_string(i));
        events.push_back("m" + std::to_string(i));
    }
    if (end != End::Succeed)
        events.push_back("failed");
    events.push_back("done");
    return events;
}

struct OrderCase {
    const char* name;
    End end;
    // The first report's handler runs an event loop until the job has ended.
    bool nestedLoop;
};

void PrintTo(const OrderCase& c, std::ostream* os)
{
    *os << c.name;
}

class ToldInOrder : public ControllerTest, public ::testing::WithParamInterface<OrderCase>
{
};

TEST_P(ToldInOrder, StartEveryReportAndEndOfEachJob)
{
    const OrderCase& c = GetParam();
    Told told(controller.get());
    ScriptedJob* first = reportingJob(c.end);
    ScriptedJob* second = reportingJob(End::Succeed);
    bool nested = false;
    bool endedInside = false;
    if (c.nestedLoop) {
        told.onProgress = [&] {
            if (nested)
                return;
            nested = true;
            endedInside = pumpUntil([&] { return told.ended(first) && told.ended(second); });
        };
    }
    const ulvo::refptr<Property> status = property("/Jobs/Job_1/Status");
    controller->enqueueJob(first, "First");
    controller->enqueueJob(second, "Second");
    ASSERT_TRUE(pumpUntil([&] { return told.ended(first) && told.ended(second); }));
    if (c.nestedLoop) {
        EXPECT_TRUE(endedInside) << "the nested loop is told the rest, the end included";
    }
    EXPECT_EQ(told.of(first), expectedEvents(c.end));
    EXPECT_EQ(told.of(second), expectedEvents(End::Succeed));
    const ulvo::refptr<Translator> translator = status->translator();
    auto* list = qobject_cast<StringListTranslator*>(translator.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->string(), c.end == End::Succeed ? "Succeeded" : "Failed");
}

INSTANTIATE_TEST_SUITE_P(Cases, ToldInOrder,
    ::testing::Values(OrderCase { "Succeeding", End::Succeed, false }, OrderCase { "Failing", End::Fail, false },
        OrderCase { "SucceedingWithANestedLoop", End::Succeed, true },
        OrderCase { "FailingWithANestedLoop", End::Fail, true }),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// Whether the first report's handler runs an event loop until every job has
// ended (the rest is then told inside it).
class NoEventOvertakes : public ControllerTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(NoEventOvertakes, WhatItsJobPostedBefore)
{
    // As a caller does that wraps its job to hear of its start and end; the
    // job posts a call of its own and then reports. All jobs run at once.
    const bool nestedLoop = GetParam();
    constexpr int kJobs = 40;
    constexpr int kJobReports = 3;
    std::map<ThreadWeaver::JobInterface*, int> index;
    std::vector<std::vector<std::string>> order(kJobs);
    QObject receiver;
    const auto add = [&](ThreadWeaver::JobPointer job, std::string what) {
        order.at(index.at(JobController::getBaseJob(job.data()))).push_back(std::move(what));
    };
    QObject::connect(controller.get(), &JobController::jobStarted, &receiver,
        [&](ThreadWeaver::JobPointer job) { add(job, "start"); });
    std::function<bool()> complete;
    bool nested = false;
    bool completedInside = false;
    QObject::connect(
        controller.get(), &JobController::jobProgress, &receiver, [&](ThreadWeaver::JobPointer job, float progress) {
            add(job, "p" + std::to_string(static_cast<int>(progress * kJobReports + 0.5f)));
            if (nestedLoop && !nested) {
                nested = true;
                completedInside = pumpUntil(complete);
            }
        });
    QObject::connect(
        controller.get(), &JobController::jobDone, &receiver, [&](ThreadWeaver::JobPointer job) { add(job, "done"); });
    std::vector<ThreadWeaver::JobInterface*> wrappedJobs;
    std::atomic<int> ownDoneEmitted { 0 };
    for (int n = 0; n < kJobs; ++n) {
        auto* job = new ScriptedJob;
        index[job] = n;
        job->onRun = [job, n, &order, &receiver](const ThreadWeaver::JobPointer& self) {
            QMetaObject::invokeMethod(
                &receiver, [n, &order] { order.at(n).push_back("own posted"); }, Qt::QueuedConnection);
            for (int i = 1; i <= kJobReports; ++i)
                job->reportProgress(self, static_cast<float>(i) / kJobReports);
        };
        auto* wrapped = new ThreadWeaver::QObjectDecorator(job, true);
        QObject::connect(
            wrapped, &ThreadWeaver::QObjectDecorator::started, &receiver,
            [n, &order] { order.at(n).push_back("own start"); }, Qt::QueuedConnection);
        QObject::connect(
            wrapped, &ThreadWeaver::QObjectDecorator::done, &receiver,
            [n, &order] { order.at(n).push_back("own done"); }, Qt::QueuedConnection);
        QObject::connect(
            wrapped, &ThreadWeaver::QObjectDecorator::done, &receiver, [&ownDoneEmitted] { ++ownDoneEmitted; },
            Qt::DirectConnection);
        wrappedJobs.push_back(wrapped);
    }
    for (ThreadWeaver::JobInterface* wrapped : wrappedJobs)
        controller->enqueueJob(wrapped, "Wrapped");
    complete = [&] {
        for (const std::vector<std::string>& one : order)
            if (one.size() != 5u + kJobReports)
                return false;
        return true;
    };
    // The jobs go to the queue at this thread's next pass; then everything
    // they post piles up untold until every caller's end is posted, so the
    // order told does not hang on when this thread happens to look.
    QCoreApplication::sendPostedEvents();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ownDoneEmitted.load() < kJobs && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool completed = pumpUntil(complete);
    if (nestedLoop) {
        EXPECT_TRUE(completedInside) << "the nested loop is told the rest";
    }
    for (int n = 0; !completed && n < kJobs; ++n) {
        std::string all;
        for (const std::string& what : order[n])
            all += what + ",";
        ADD_FAILURE() << "job " << n << ": " << all;
    }
    ASSERT_TRUE(completed);
    ASSERT_TRUE(allJobsLeft());
    for (int n = 0; n < kJobs; ++n) {
        // The caller hears of the end after the job's last report, and
        // before the controller's end.
        std::vector<std::string> one = order[n];
        if (nestedLoop) {
            // Inside the loop, the rest of the delivery it interrupted waits
            // for a call behind what was posted before that call ran, so the
            // controller's start may come after the caller's own start, and
            // the caller's end among the reports; no report comes before
            // what the job posted before it.
            const auto ownDone = std::find(one.begin(), one.end(), "own done");
            ASSERT_NE(ownDone, one.end()) << "job " << n;
            EXPECT_LT(ownDone - one.begin(), std::find(one.begin(), one.end(), "done") - one.begin()) << "job " << n;
            one.erase(ownDone);
            const auto start = std::find(one.begin(), one.end(), "start");
            ASSERT_NE(start, one.end()) << "job " << n;
            EXPECT_LT(start - one.begin(), std::find(one.begin(), one.end(), "p1") - one.begin()) << "job " << n;
            one.erase(start);
            EXPECT_EQ(one, (std::vector<std::string> { "own start", "own posted", "p1", "p2", "p3", "done" }))
                << "job " << n;
        } else {
            EXPECT_EQ(one,
                (std::vector<std::string> { "start", "own start", "own posted", "p1", "p2", "p3", "own done", "done" }))
                << "job " << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NoEventOvertakes, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "InANestedLoop" : "Plain"); });

struct LastReportCase {
    const char* name;
    int reports;
    // How long a handler of a report takes: many slow ones tell for longer
    // than a delivery's budget (5 ms), but well inside what an end may tell
    // past it (50 ms). Both count the thread's own processor time, so a
    // loaded machine's preemption cannot push the delivery over that cap.
    int handlerMicros;
};

void PrintTo(const LastReportCase& c, std::ostream* os)
{
    *os << c.name;
}

class ACallersOwnEndHandler : public ControllerTest, public ::testing::WithParamInterface<LastReportCase>
{
};

TEST_P(ACallersOwnEndHandler, SeesTheJobsLastReportShown)
{
    // The reports follow a start whose delivery was just asked for, so none
    // asks for one of its own: they would wait for the report interval or
    // for the end's call, both behind the caller's end.
    const LastReportCase& c = GetParam();
    auto* job = new ScriptedJob;
    job->onRun = [job, &c](const ThreadWeaver::JobPointer& self) {
        for (int i = 1; i < c.reports; ++i) {
            job->reportProgress(self, 0.5f);
            job->reportProgressMessage(self, "half");
        }
        job->reportProgress(self, 0.75f);
        job->reportProgressMessage(self, "last");
    };
    auto* wrapped = new ThreadWeaver::QObjectDecorator(job, true);
    std::atomic<bool> ownDoneEmitted { false };
    QObject receiver;
    float lastTold = 0.0f;
    QObject::connect(
        controller.get(), &JobController::jobProgress, &receiver, [&](ThreadWeaver::JobPointer, float progress) {
            lastTold = progress;
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(c.handlerMicros);
            while (std::chrono::steady_clock::now() < until) { }
        });
    bool ownDone = false;
    float toldAtOwnDone = 0.0f;
    float shownAtOwnDone = 0.0f;
    std::string messageAtOwnDone;
    const ulvo::refptr<Property> progress = property("/Jobs/Job_1/Progress");
    const ulvo::refptr<Property> message = property("/Jobs/Job_1/ProgressMessage");
    QObject::connect(
        wrapped, &ThreadWeaver::QObjectDecorator::done, &receiver,
        [&] {
            ownDone = true;
            toldAtOwnDone = lastTold;
            const ulvo::refptr<Translator> translator = progress->translator();
            shownAtOwnDone = qobject_cast<NormalizedFloatTranslator*>(translator.get())->value();
            messageAtOwnDone = StringTranslator::stringFromState(message->state()).toStdString();
        },
        Qt::QueuedConnection);
    QObject::connect(
        wrapped, &ThreadWeaver::QObjectDecorator::done, &receiver, [&] { ownDoneEmitted = true; },
        Qt::DirectConnection);
    controller->enqueueJob(wrapped, "Wrapped");
    // Hand it to the queue, then let it end before looking at anything.
    QCoreApplication::sendPostedEvents();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ownDoneEmitted.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(pumpUntil([&] { return ownDone; }));
    EXPECT_EQ(toldAtOwnDone, 0.75f);
    EXPECT_EQ(shownAtOwnDone, 0.75f);
    EXPECT_EQ(messageAtOwnDone, "last");
    ASSERT_TRUE(allJobsLeft());
}

INSTANTIATE_TEST_SUITE_P(Cases, ACallersOwnEndHandler,
    ::testing::Values(LastReportCase { "AFewReports", 2, 0 }, LastReportCase { "PastTheDeliveryBudget", 800, 10 }),
    [](const ::testing::TestParamInfo<LastReportCase>& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, AHandlersEventLoopIsToldTheReportsAfterItsOwn)
{
    // The job reports twice and then waits: nothing else is to come that
    // could bring a delivery, so the loop the first report's handler runs
    // hears of the second only from the delivery it interrupted.
    Gate* gate = newGate();
    auto* job = new ScriptedJob(gate);
    job->onRun = [job](const ThreadWeaver::JobPointer& self) {
        job->reportProgress(self, 0.25f);
        job->reportProgress(self, 0.5f);
    };
    QObject receiver;
    std::vector<float> told;
    bool secondInside = false;
    QObject::connect(controller.get(), &JobController::jobProgress, &receiver, [&](ThreadWeaver::JobPointer, float p) {
        told.push_back(p);
        if (told.size() == 1)
            secondInside = pumpUntil([&] { return told.size() == 2; }, std::chrono::seconds(2));
    });
    controller->enqueueJob(job, "Waiting");
    EXPECT_TRUE(pumpUntil([&] { return told.size() == 2; }));
    EXPECT_TRUE(secondInside) << "the nested loop is told the second report";
    EXPECT_EQ(told, (std::vector<float> { 0.25f, 0.5f }));
    gate->open();
    ASSERT_TRUE(allJobsLeft());
}

TEST_F(ControllerTest, ReportsOfAJobThatThenWaitsAreShownSoon)
{
    Gate* gate = newGate();
    std::atomic<int> step { 0 };
    auto* job = new ScriptedJob(gate);
    ThreadWeaver::JobPointer self;
    job->onRun = [&](const ThreadWeaver::JobPointer& running) {
        self = running;
        job->reportProgress(self, 0.25f);
        step = 1;
    };
    controller->enqueueJob(job, "Waiting");
    const ulvo::refptr<Property> progress = property("/Jobs/Job_1/Progress");
    const ulvo::refptr<Property> message = property("/Jobs/Job_1/ProgressMessage");
    auto shown = [&] {
        const ulvo::refptr<Translator> translator = progress->translator();
        return qobject_cast<NormalizedFloatTranslator*>(translator.get())->value();
    };
    ASSERT_TRUE(pumpUntil([&] { return step.load() == 1 && shown() == 0.25f; }));
    // Right after a delivery: these wait for the next one, which nothing
    // but the passing time brings about.
    job->reportProgress(self, 0.5f);
    job->reportProgressMessage(self, "half");
    const auto reported = std::chrono::steady_clock::now();
    EXPECT_TRUE(
        pumpUntil([&] { return shown() == 0.5f && StringTranslator::stringFromState(message->state()) == "half"; },
            std::chrono::seconds(2)));
    EXPECT_LT(std::chrono::steady_clock::now() - reported, std::chrono::seconds(1));
    gate->open();
    ASSERT_TRUE(allJobsLeft());
}

// How long the thread `tid` of this process has waited for a processor so
// far (the kernel's scheduling figures); none where the kernel keeps none.
std::optional<std::chrono::nanoseconds> waitedForAProcessor(pid_t tid)
{
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/schedstat";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return std::nullopt;
    unsigned long long onProcessor = 0;
    unsigned long long queued = 0;
    const bool read = std::fscanf(file, "%llu %llu", &onProcessor, &queued) == 2;
    std::fclose(file);
    if (!read)
        return std::nullopt;
    return std::chrono::nanoseconds(queued);
}

// The calling thread's time so far on a processor and waiting for one: of
// a span of wall-clock time, what neither covers the thread spent asleep,
// however busy the machine.
struct ThreadTimes {
    std::chrono::nanoseconds running;
    std::chrono::nanoseconds waiting;
};

std::optional<ThreadTimes> threadTimes()
{
    timespec cpu {};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) != 0)
        return std::nullopt;
    const std::optional<std::chrono::nanoseconds> waiting = waitedForAProcessor(gettid());
    if (!waiting)
        return std::nullopt;
    return ThreadTimes { std::chrono::seconds(cpu.tv_sec) + std::chrono::nanoseconds(cpu.tv_nsec), *waiting };
}

TEST_F(ControllerTest, ABacklogOfReportsIsToldWithoutWaitingForTheNextInterval)
{
    // Handlers slower than the job reports: the reports pile up and each
    // delivery stops at its time budget. The rest goes on at the thread's
    // next pass, so from the first report told to the last the thread never
    // sleeps; waiting a report interval after each delivery would leave it
    // asleep most of that time. Its sleep, not the wall clock, is measured:
    // a busy machine makes the span longer, not the sleep.
    if (!threadTimes())
        GTEST_SKIP() << "the kernel gives no scheduling figures of a thread";
    constexpr int kBacklog = 600;
    std::atomic<bool> reported { false };
    // The job reports once let go, and ends once the backlog has been told
    // (its end would have the rest told past the budget at once).
    Gate* reporting = newGate();
    Gate* ending = newGate();
    auto* job = new ScriptedJob(ending);
    job->onRun = [job, reporting, &reported](const ThreadWeaver::JobPointer& self) {
        (void)reporting->pass();
        for (int i = 1; i <= kBacklog; ++i)
            job->reportProgress(self, static_cast<float>(i) / kBacklog);
        reported = true;
    };
    using Clock = std::chrono::steady_clock;
    struct Moment {
        Clock::time_point at;
        ThreadTimes times;
    };
    const auto now = [] { return Moment { Clock::now(), threadTimes().value_or(ThreadTimes {}) }; };
    Moment firstTold {};
    Moment lastTold {};
    int told = 0;
    QEventLoop loop;
    QObject receiver;
    QObject::connect(controller.get(), &JobController::jobProgress, &receiver, [&](ThreadWeaver::JobPointer, float) {
        if (told++ == 0)
            firstTold = now();
        for (const auto until = Clock::now() + std::chrono::microseconds(100); Clock::now() < until;) { }
        if (told == kBacklog) {
            lastTold = now();
            ending->open();
        }
    });
    bool ended = false;
    QObject::connect(controller.get(), &JobController::jobDone, &receiver, [&](ThreadWeaver::JobPointer) {
        ended = true;
        loop.quit();
    });
    controller->enqueueJob(job, "Backlog");
    ASSERT_TRUE(pumpUntil([&] { return job->started.load(); }));
    // The whole backlog waits before this thread tells any of it; then this
    // thread sleeps only when it has nothing to do.
    reporting->open();
    ASSERT_TRUE(testsupport::waitUntil([&] { return reported.load(); }));
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(ended) << told << " reports told";
    EXPECT_EQ(told, kBacklog);
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto span = lastTold.at - firstTold.at;
    const auto asleep = span - (lastTold.times.running - firstTold.times.running)
        - (lastTold.times.waiting - firstTold.times.waiting);
    // Less than one report interval (40 ms) in all.
    EXPECT_LT(duration_cast<milliseconds>(asleep).count(), 40)
        << "asleep while the backlog was told over " << duration_cast<milliseconds>(span).count() << " ms";
}

TEST_F(ControllerTest, AnotherJobsEndAndTheFloodsOwnAreToldSoonAfterTheyHappen)
{
    // One job reports faster than a report interval's share of the thread
    // tells, but slower than the thread tells at full speed; another ends in
    // the middle. Both ends are told about when they happen, not behind a
    // backlog that grows while the first job runs. What a busy machine kept
    // this thread waiting for a processor meanwhile is not counted.
    if (!threadTimes())
        GTEST_SKIP() << "the kernel gives no scheduling figures of a thread";
    const pid_t tellingThread = gettid();
    const auto waited
        = [tellingThread] { return waitedForAProcessor(tellingThread).value_or(std::chrono::nanoseconds(0)).count(); };
    using Clock = std::chrono::steady_clock;
    using std::chrono::microseconds;
    const auto spin = [](Clock::duration length) {
        for (const auto until = Clock::now() + length; Clock::now() < until;) { }
    };
    // When a job ended, and how long the telling thread had waited by then.
    struct End {
        std::atomic<Clock::rep> at { 0 };
        std::atomic<std::int64_t> waited { 0 };
    };
    auto* flood = new ScriptedJob;
    End floodEnded;
    flood->onRun = [&, flood](const ThreadWeaver::JobPointer& self) {
        const auto until = Clock::now() + std::chrono::milliseconds(1000);
        for (int i = 0; Clock::now() < until; ++i) {
            flood->reportProgress(self, static_cast<float>(i % 1000) / 1000.0f);
            spin(microseconds(50));
        }
        floodEnded.waited = waited();
        floodEnded.at = Clock::now().time_since_epoch().count();
    };
    auto* other = new ScriptedJob;
    End otherEnded;
    other->onRun = [&](const ThreadWeaver::JobPointer&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        otherEnded.waited = waited();
        otherEnded.at = Clock::now().time_since_epoch().count();
    };
    QObject receiver;
    QObject::connect(controller.get(), &JobController::jobProgress, &receiver,
        [&](ThreadWeaver::JobPointer, float) { spin(microseconds(15)); });
    std::map<ThreadWeaver::JobInterface*, Clock::duration> lag;
    QObject::connect(controller.get(), &JobController::jobDone, &receiver, [&](ThreadWeaver::JobPointer job) {
        ThreadWeaver::JobInterface* const base = JobController::getBaseJob(job.data());
        const End& end = base == flood ? floodEnded : otherEnded;
        lag[base] = Clock::now().time_since_epoch() - Clock::duration(end.at.load())
            - std::chrono::nanoseconds(waited() - end.waited.load());
    });
    testsupport::WakeNoise noise;
    controller->enqueueJob(flood, "Flood");
    controller->enqueueJob(other, "Other");
    ASSERT_TRUE(pumpUntil([&] { return lag.size() == 2; }));
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto machineLate = duration_cast<milliseconds>(noise.stop()).count();
    EXPECT_LT(duration_cast<milliseconds>(lag[other]).count(), 250 + machineLate) << "the other job's end";
    EXPECT_LT(duration_cast<milliseconds>(lag[flood]).count(), 250 + machineLate) << "the flood's end";
}

TEST_F(ControllerTest, AFloodBesideJobsThatStartAndEndLeavesTheThreadsTimersOnTime)
{
    // One job reports faster than the thread tells; other jobs start and
    // end beside it. What their starts and ends release is told past the
    // delivery budget only up to a cap, so a timer of the thread still
    // fires about on time.
    //
    // The flood is a fixed number of reports, made for at least as long as
    // the short jobs run: its end releases what is left of them, more than
    // the cap tells. It does not last until the short jobs' ends are told:
    // those come behind its backlog, and a flood that went on until then
    // grew the backlog the slower this thread told it, so that the wait for
    // the end below had ever more to wait for on a busy machine.
    using Clock = std::chrono::steady_clock;
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    const auto spin = [](Clock::duration length) {
        for (const auto until = Clock::now() + length; Clock::now() < until;) { }
    };
    constexpr int kShort = 4;
    constexpr int kReports = 100000;
    std::atomic<bool> running { false };
    std::atomic<int> shortRan { 0 };
    auto* flood = new ScriptedJob;
    flood->onRun = [&, flood](const ThreadWeaver::JobPointer& self) {
        running = true;
        for (int i = 0; (i < kReports || shortRan.load() < kShort) && !flood->shouldAbort(self).load(); ++i) {
            flood->reportProgress(self, static_cast<float>(i % 1000) / 1000.0f);
            spin(microseconds(2));
        }
    };
    QObject receiver;
    QObject::connect(controller.get(), &JobController::jobProgress, &receiver,
        [&](ThreadWeaver::JobPointer, float) { spin(microseconds(10)); });
    int shortEnded = 0;
    QObject::connect(controller.get(), &JobController::jobDone, &receiver, [&](ThreadWeaver::JobPointer job) {
        if (JobController::getBaseJob(job.data()) != flood)
            ++shortEnded;
    });
    controller->enqueueJob(flood, "Flood");
    ASSERT_TRUE(pumpUntil([&] { return running.load(); }));
    for (int k = 0; k < kShort; ++k) {
        auto* job = new ScriptedJob;
        job->onRun = [k, &shortRan](const ThreadWeaver::JobPointer&) {
            std::this_thread::sleep_for(milliseconds(20 + 20 * k));
            ++shortRan;
        };
        controller->enqueueJob(job, QString("Short %1").arg(k));
    }
    // Between two ticks the thread's own processor time is what its work
    // there took: a busy machine that runs it only part of the time makes
    // the wall-clock gap longer, not that.
    const auto threadTime = [] {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    std::chrono::nanoseconds longestWork {};
    Clock::duration longestGap {};
    std::chrono::nanoseconds lastWork = threadTime();
    Clock::time_point lastTick = Clock::now();
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, &receiver, [&] {
        const Clock::time_point now = Clock::now();
        const std::chrono::nanoseconds work = threadTime();
        longestGap = std::max(longestGap, now - lastTick);
        longestWork = std::max(longestWork, work - lastWork);
        lastTick = now;
        lastWork = work;
    });
    ticker.start();
    // A fixed amount of telling: the limit only keeps a fault from hanging.
    ASSERT_TRUE(pumpUntil([&] { return list("AllJobs").isEmpty(); },
        testsupport::sanitizerAware(std::chrono::milliseconds(std::chrono::seconds(20)))));
    ticker.stop();
    EXPECT_EQ(shortEnded, kShort);
    EXPECT_LT(std::chrono::duration_cast<milliseconds>(longestWork).count(),
        testsupport::sanitizerAware(milliseconds(250)).count())
        << "the most the thread worked between two ticks of a 5 ms timer while the flood ran and was told (the "
           "longest gap on the clock: "
        << std::chrono::duration_cast<milliseconds>(longestGap).count() << " ms)";
}

// When a push asks its caller for a delivery: a report only when none is
// asked for already, a start or an end always; a delivery's end (or an
// empty look at the queue) lets the next report ask again.
struct AskStep {
    enum class Op { Report, Start, End, Pop, EndIfEmpty, EndDelivery } op;
    // A push asks; a pop finds an event; endIfEmpty finds nothing.
    bool expected;
};

struct AskCase {
    const char* name;
    std::vector<AskStep> steps;
};

void PrintTo(const AskCase& c, std::ostream* os)
{
    *os << c.name;
}

class JobEventQueueAsks : public ::testing::TestWithParam<AskCase>
{
};

TEST_P(JobEventQueueAsks, AsTheDeliveryContractSays)
{
    using Op = AskStep::Op;
    using Kind = ulvoWeaver::JobEvent::Kind;
    ulvoWeaver::JobEventQueue queue;
    const auto push = [&queue](Kind kind) {
        ulvoWeaver::JobEvent event;
        event.kind = kind;
        return queue.push(std::move(event)).ask;
    };
    int index = 0;
    for (const AskStep& step : GetParam().steps) {
        bool got = false;
        switch (step.op) {
        case Op::Report:
            got = push(Kind::Progress);
            break;
        case Op::Start:
            got = push(Kind::Started);
            break;
        case Op::End:
            got = push(Kind::Done);
            break;
        case Op::Pop:
            got = queue.pop(queue.lastTicket()).has_value();
            break;
        case Op::EndIfEmpty:
            got = queue.endIfEmpty();
            break;
        case Op::EndDelivery:
            got = queue.endDelivery().size > 0;
            break;
        }
        EXPECT_EQ(got, step.expected) << "step " << index;
        ++index;
    }
}

using Op = AskStep::Op;
INSTANTIATE_TEST_SUITE_P(Cases, JobEventQueueAsks,
    ::testing::Values(AskCase { "APushAfterAnEmptyLookAsks",
                          { { Op::Report, true }, { Op::Report, false }, { Op::Pop, true }, { Op::Pop, true },
                              { Op::EndIfEmpty, true }, { Op::Report, true } } },
        AskCase { "ALookAtAQueueThatHoldsEventsKeepsTheMark",
            { { Op::Report, true }, { Op::EndIfEmpty, false }, { Op::Report, false } } },
        AskCase { "APushAfterADeliverysEndAsks",
            { { Op::Report, true }, { Op::Report, false }, { Op::EndDelivery, true }, { Op::Report, true } } },
        AskCase { "StartsAndEndsAlwaysAsk",
            { { Op::Report, true }, { Op::Start, true }, { Op::End, true }, { Op::Report, false },
                { Op::Start, true } } }),
    [](const ::testing::TestParamInfo<AskCase>& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, AReportInTheMiddleOfARunIsShownSoonAfterItIsMade)
{
    // The job reports faster than a report interval's share of the thread
    // tells, but slower than the thread tells at full speed, and goes on
    // while its report half-way is looked at: a backlog left to the next
    // interval at each delivery would grow, and that report come ever later.
    // What a busy machine kept this thread waiting for a processor meanwhile
    // is not counted.
    if (!threadTimes())
        GTEST_SKIP() << "the kernel gives no scheduling figures of a thread";
    const pid_t tellingThread = gettid();
    const auto waited
        = [tellingThread] { return waitedForAProcessor(tellingThread).value_or(std::chrono::nanoseconds(0)).count(); };
    using Clock = std::chrono::steady_clock;
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    const auto spin = [](Clock::duration length) {
        for (const auto until = Clock::now() + length; Clock::now() < until;) { }
    };
    // Exact in a float up to this count.
    constexpr float kScale = 1048576.0f;
    std::atomic<float> marked { 0.0f };
    std::atomic<Clock::rep> markedAt { 0 };
    std::atomic<std::int64_t> waitedAtMark { 0 };
    auto* job = new ScriptedJob;
    job->onRun = [&, job](const ThreadWeaver::JobPointer& self) {
        const Clock::time_point begin = Clock::now();
        for (int i = 1; Clock::now() < begin + milliseconds(1000); ++i) {
            const float value = static_cast<float>(i) / kScale;
            if (marked.load() == 0.0f && Clock::now() > begin + milliseconds(500)) {
                waitedAtMark = waited();
                markedAt = Clock::now().time_since_epoch().count();
                marked = value;
            }
            job->reportProgress(self, value);
            spin(microseconds(50));
        }
    };
    Clock::duration lag {};
    bool seen = false;
    QObject receiver;
    QObject::connect(controller.get(), &JobController::jobProgress, &receiver, [&](ThreadWeaver::JobPointer, float p) {
        spin(microseconds(15));
        const float wanted = marked.load();
        if (!seen && wanted != 0.0f && p >= wanted) {
            seen = true;
            lag = Clock::now().time_since_epoch() - Clock::duration(markedAt.load())
                - std::chrono::nanoseconds(waited() - waitedAtMark.load());
        }
    });
    testsupport::WakeNoise noise;
    controller->enqueueJob(job, "Reporting");
    ASSERT_TRUE(allJobsLeft());
    const auto machineLate = std::chrono::duration_cast<milliseconds>(noise.stop()).count();
    ASSERT_TRUE(seen);
    EXPECT_LT(std::chrono::duration_cast<milliseconds>(lag).count(), 150 + machineLate) << "the report made half-way";
}

// Counts its own destruction.
class CountedJob : public ScriptedJob
{
public:
    explicit CountedJob(std::shared_ptr<std::atomic<int>> destroyed, Gate* gate = nullptr)
        : ScriptedJob(gate)
        , m_destroyed(std::move(destroyed))
    {
    }
    ~CountedJob() override { ++*m_destroyed; }

private:
    std::shared_ptr<std::atomic<int>> m_destroyed;
};

TEST_F(ControllerTest, AControllerGoneWhileReportsWaitLetsGoOfItsJobs)
{
    const auto destroyed = std::make_shared<std::atomic<int>>(0);
    std::vector<CountedJob*> jobs;
    std::atomic<int> reporting { 0 };
    for (int n = 0; n < 2; ++n) {
        auto* job = new CountedJob(destroyed);
        // Reports until it is asked to stop, from its own thread, also while
        // the controller goes.
        job->onRun = [job, &reporting](const ThreadWeaver::JobPointer& self) {
            ++reporting;
            for (int i = 0; !job->shouldAbort(self).load(); ++i) {
                job->reportProgress(self, static_cast<float>(i % 100) / 100.0f);
                job->reportProgressMessage(self, QString::number(i));
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        };
        controller->enqueueJob(job, "Endless", JobController::kIconDefault, true);
        jobs.push_back(job);
    }
    ASSERT_TRUE(pumpUntil([&] { return reporting.load() == 2; }));
    // Reports pile up untold, then the controller goes (it stops its jobs).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    controller.reset();
    EXPECT_TRUE(pumpUntil([&] { return destroyed->load() == 2; }, std::chrono::seconds(10)))
        << "the jobs are released, not held by their untold reports";
}

TEST_F(ControllerTest, AReportAfterItsJobsEndIsDroppedAndHoldsNoLaterReportBack)
{
    const auto destroyed = std::make_shared<std::atomic<int>>(0);
    auto* ended = new CountedJob(destroyed);
    ThreadWeaver::JobPointer endedSelf;
    ended->onRun = [&endedSelf](const ThreadWeaver::JobPointer& self) { endedSelf = self; };
    Gate report;
    auto* waiting = new ScriptedJob(newGate());
    waiting->onRun = [waiting, &report](const ThreadWeaver::JobPointer& self) {
        report.pass();
        waiting->reportProgress(self, 0.25f);
    };
    std::vector<float> told;
    bool endTold = false;
    QObject receiver;
    QObject::connect(controller.get(), &JobController::jobProgress, &receiver,
        [&](ThreadWeaver::JobPointer, float progress) { told.push_back(progress); });
    QObject::connect(controller.get(), &JobController::jobDone, &receiver, [&](ThreadWeaver::JobPointer job) {
        if (JobController::getBaseJob(job.data()) == ended)
            endTold = true;
    });
    controller->enqueueJob(ended, "Ended");
    controller->enqueueJob(waiting, "Waiting");
    const ulvo::refptr<Property> progress = property("/Jobs/Job_2/Progress");
    ASSERT_TRUE(pumpUntil([&] { return endTold && waiting->started.load(); }));
    // As a helper thread of the job would, after the job was told to have
    // ended; the test holds the job.
    ended->reportProgress(endedSelf, 0.5f);
    report.open();
    EXPECT_TRUE(pumpUntil(
        [&] {
            const ulvo::refptr<Translator> translator = progress->translator();
            return qobject_cast<NormalizedFloatTranslator*>(translator.get())->value() == 0.25f;
        },
        std::chrono::seconds(2)))
        << "the other job's report is told without waiting for an end";
    EXPECT_EQ(told, (std::vector<float> { 0.25f }));
    endedSelf.reset();
    EXPECT_TRUE(pumpUntil([&] { return destroyed->load() == 1; }, std::chrono::seconds(2)))
        << "the late report does not keep its job";
    controller->cancelAllJobs();
    ASSERT_TRUE(allJobsLeft());
}

// How the last reference of a job can outlive its controller.
struct OutlivingCase {
    const char* name;
    enum class Way {
        // A handler of the job's end lets go of the controller.
        DoneHandlerDestroys,
        // The same while another job's reports wait untold.
        DoneHandlerDestroysWhileReportsWait,
        // A receiver keeps the job's pointer, the controller goes, then the
        // receiver lets go of it.
        PointerKeptByAReceiver,
    } way;
    bool blocking;
};

void PrintTo(const OutlivingCase& c, std::ostream* os)
{
    *os << c.name;
}

class JobOutlivingItsController : public ControllerTest, public ::testing::WithParamInterface<OutlivingCase>
{
};

TEST_P(JobOutlivingItsController, IsReleasedWithoutReachingTheGoneController)
{
    using Way = OutlivingCase::Way;
    const OutlivingCase& c = GetParam();
    const auto destroyed = std::make_shared<std::atomic<int>>(0);
    auto* ending = new CountedJob(destroyed);
    CountedJob* reporting = nullptr;
    std::atomic<bool> go { false };
    std::atomic<bool> reported { false };
    if (c.way == Way::DoneHandlerDestroysWhileReportsWait) {
        // Reports when the end's handler lets it, then waits until aborted.
        reporting = new CountedJob(destroyed, newGate());
        reporting->onRun = [reporting, &go, &reported](const ThreadWeaver::JobPointer& self) {
            while (!go.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            for (int i = 0; i < 100; ++i)
                reporting->reportProgress(self, static_cast<float>(i) / 100.0f);
            reported = true;
        };
        ending->onRun = [reporting](const ThreadWeaver::JobPointer&) {
            while (!reporting->started.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
    }
    ThreadWeaver::JobPointer kept;
    QObject receiver;
    bool policyHeldAtEnd = true;
    QObject::connect(controller.get(), &JobController::jobDone, &receiver, [&](ThreadWeaver::JobPointer job) {
        if (JobController::getBaseJob(job.data()) != ending)
            return;
        // Off the policy before the controller may go: its destruction
        // must not reach the policy afterwards.
        auto* const global = const_cast<GlobalPolicy*>(&controller->globalPolicy());
        policyHeldAtEnd = JobController::getBaseJob(job.data())->queuePolicies().contains(global);
        if (c.way == Way::PointerKeptByAReceiver) {
            kept = job;
            return;
        }
        if (reporting != nullptr) {
            // The other job's reports come in while this handler runs: they
            // wait untold as the controller goes.
            go = true;
            while (!reported.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        controller.reset();
    });
    (void)controller->enqueueJob(ending, "Ending", JobController::kIconDefault, true, c.blocking);
    if (reporting != nullptr)
        (void)controller->enqueueJob(reporting, "Reporting", JobController::kIconDefault, true);
    ASSERT_TRUE(pumpUntil([&] { return !controller || kept; }));
    EXPECT_FALSE(policyHeldAtEnd) << "the ended job still holds the controller's policy";
    controller.reset();
    kept.reset();
    EXPECT_TRUE(
        pumpUntil([&] { return destroyed->load() == (reporting != nullptr ? 2 : 1); }, std::chrono::seconds(10)));
}

INSTANTIATE_TEST_SUITE_P(Cases, JobOutlivingItsController,
    ::testing::Values(OutlivingCase { "DoneHandlerDestroys", OutlivingCase::Way::DoneHandlerDestroys, false },
        OutlivingCase { "DoneHandlerDestroysABlockingJobs", OutlivingCase::Way::DoneHandlerDestroys, true },
        OutlivingCase {
            "DoneHandlerDestroysWhileReportsWait", OutlivingCase::Way::DoneHandlerDestroysWhileReportsWait, false },
        OutlivingCase { "PointerKeptByAReceiver", OutlivingCase::Way::PointerKeptByAReceiver, false }),
    [](const ::testing::TestParamInfo<OutlivingCase>& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, AJobReportingFasterThanItsControllerTellsLeavesTheThreadItsLoop)
{
    std::atomic<bool> running { false };
    std::atomic<bool> stop { false };
    std::atomic<bool> stoppedByItsLimit { false };
    auto* job = new ScriptedJob;
    job->onRun = [&, job](const ThreadWeaver::JobPointer& self) {
        running = true;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        for (int i = 0; !stop.load(); ++i) {
            job->reportProgress(self, static_cast<float>(i % 1000) / 1000.0f);
            // About a million reports a second, more than any thread tells.
            for (const auto next = std::chrono::steady_clock::now() + std::chrono::microseconds(1);
                 std::chrono::steady_clock::now() < next;) { }
            if (i % 1024 == 0 && std::chrono::steady_clock::now() > limit) {
                stoppedByItsLimit = true;
                break;
            }
        }
    };
    controller->enqueueJob(job, "Flood");
    ASSERT_TRUE(pumpUntil([&] { return running.load(); }));
    QTimer::singleShot(20, controller.get(), [&] { stop = true; });
    ASSERT_TRUE(allJobsLeft());
    EXPECT_FALSE(stoppedByItsLimit.load()) << "a timer of the controller's thread runs while reports pour in";
}

} // namespace
