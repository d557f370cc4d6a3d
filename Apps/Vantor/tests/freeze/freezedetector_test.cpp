#include "ulvo/freezedetector.h"

#include "shelltestsupport.h"
#include "testsupport/logcapture.h"
#include "testsupport/waituntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <iostream>
#include <mutex>

using namespace ulvoFreezeDetector;

namespace
{

// Records each report as the object names of its probes. The record is
// shared with the callback, which the checker thread may still hold.
class Reports
{
public:
    FreezeCallback callback()
    {
        return [record = m_record](std::list<ProbePtr> probes) {
            QStringList names;
            for (const ProbePtr& probe : probes)
                names.append(probe->objectName());
            const std::lock_guard<std::mutex> guard(record->lock);
            record->calls.push_back(names);
        };
    }
    std::size_t count() const
    {
        const std::lock_guard<std::mutex> guard(m_record->lock);
        return m_record->calls.size();
    }
    QStringList call(std::size_t index) const
    {
        const std::lock_guard<std::mutex> guard(m_record->lock);
        return index < m_record->calls.size() ? m_record->calls[index] : QStringList();
    }

private:
    struct Record {
        std::mutex lock;
        std::vector<QStringList> calls;
    };
    const std::shared_ptr<Record> m_record = std::make_shared<Record>();
};

struct FreezeCheckerTest : ::testing::Test {
    Reports reports;
    Controller* controller = Controller::get();
    FreezeChecker checker { controller };

    void SetUp() override { controller->setFreezeCallback(reports.callback()); }
    // A started checker thread of an earlier test keeps ticking in this process.
    void TearDown() override
    {
        controller->setFreezeCallback([](std::list<ProbePtr>) {});
    }

    ProbePtr add(const char* name, int timeoutMs)
    {
        ProbePtr probe = controller->createProbe(name, timeoutMs);
        checker.addProbe(probe);
        return probe;
    }
    // Ticks until the clock reads `clock`.
    void tickTo(std::int64_t clock)
    {
        while (checker.clock() < clock)
            checker.onCheckInterval();
    }
};

} // namespace

TEST(Probe, AnElapsedTimeEqualToTheTimeoutIsAliveOneMoreIsFrozen)
{
    Probe probe(1000);
    EXPECT_TRUE(probe.check(5000)); // first look: a change from "never seen"
    EXPECT_TRUE(probe.check(6000));
    EXPECT_FALSE(probe.check(6001));
    probe.ping();
    EXPECT_TRUE(probe.check(9000));
    EXPECT_TRUE(probe.check(10000));
    EXPECT_FALSE(probe.check(10001));
}

TEST_F(FreezeCheckerTest, AnUnpingedProbeOfSixtySecondsIsReportedAtTheSixtySecondTick)
{
    ProbePtr probe = add("Main", 60000);
    for (int tick = 1; tick <= 61; ++tick) {
        checker.onCheckInterval();
        ASSERT_EQ(reports.count(), 0u) << "tick " << tick;
    }
    checker.onCheckInterval();
    EXPECT_EQ(checker.clock(), 62000);
    ASSERT_EQ(reports.count(), 1u);
    EXPECT_EQ(reports.call(0), QStringList { "Main_probe" });
}

TEST_F(FreezeCheckerTest, ExactlyTheTimeoutIsAliveOneTickMoreIsFrozen)
{
    ProbePtr probe = add("Worker", 2000);
    checker.onCheckInterval(); // first seen at 1000
    tickTo(3000); // 2000 ms since: alive
    EXPECT_EQ(reports.count(), 0u);
    checker.onCheckInterval(); // 3000 ms since
    EXPECT_EQ(reports.count(), 1u);
}

TEST_F(FreezeCheckerTest, FrozenProbesAreReportedTogetherInOrderAtEveryTickUntilPinged)
{
    ProbePtr first = add("First", 1000);
    ProbePtr second = add("Second", 1000);
    ProbePtr healthy = add("Healthy", 1000);
    for (int tick = 0; tick < 3; ++tick) {
        healthy->ping();
        checker.onCheckInterval();
    }
    ASSERT_EQ(reports.count(), 1u);
    EXPECT_EQ(reports.call(0), QStringList({ "First_probe", "Second_probe" }));

    first->ping();
    healthy->ping();
    checker.onCheckInterval();
    ASSERT_EQ(reports.count(), 2u);
    EXPECT_EQ(reports.call(1), QStringList { "Second_probe" });

    second->ping();
    healthy->ping();
    checker.onCheckInterval();
    EXPECT_EQ(reports.count(), 2u);
}

TEST_F(FreezeCheckerTest, AReleasedProbeIsDroppedAndNeverReported)
{
    ProbePtr kept = add("Kept", 60000);
    ProbePtr released = add("Released", 0);
    checker.onCheckInterval();
    EXPECT_EQ(checker.probeCount(), 2u);
    checker.removeProbe(released); // changes nothing
    EXPECT_EQ(checker.probeCount(), 2u);
    released.reset();
    tickTo(10000);
    EXPECT_EQ(checker.probeCount(), 1u);
    EXPECT_EQ(reports.count(), 0u);
}

TEST_F(FreezeCheckerTest, APoolProbeIsPingedByThePoolAndFreezesOnceThePoolIsGone)
{
    auto pool = std::make_unique<QThreadPool>();
    pool->setMaxThreadCount(2);
    const ProbePtr probe = controller->createThreadPoolProbe("Pool", pool.get(), 2000);
    checker.addProbe(probe);
    tickTo(3000); // first seen at 1000: alive for 2000 ms more

    auto* poolProbe = dynamic_cast<ThreadPoolProbe*>(probe.get());
    ASSERT_NE(poolProbe, nullptr);
    poolProbe->onTriggerPing();
    ASSERT_TRUE(pool->waitForDone(30000));
    tickTo(6000); // pinged before 4000
    EXPECT_EQ(reports.count(), 0u);

    pool.reset();
    poolProbe->onTriggerPing(); // posts nothing
    checker.onCheckInterval();
    EXPECT_EQ(reports.count(), 1u);
}

TEST(ProbeTask, TasksQueuedForAReleasedProbeTouchNothing)
{
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    std::mutex lock;
    std::condition_variable released;
    bool go = false;
    // Occupies the pool's only thread until the probe is gone.
    pool.start([&] {
        std::unique_lock<std::mutex> guard(lock);
        released.wait(guard, [&] { return go; });
    });
    ProbePtr probe = Controller::get()->createThreadPoolProbe("Gone", &pool, 1000);
    dynamic_cast<ThreadPoolProbe*>(probe.get())->onTriggerPing();
    dynamic_cast<ThreadPoolProbe*>(probe.get())->onTriggerPing();
    std::weak_ptr<Probe> watch = probe;
    probe.reset();
    EXPECT_TRUE(watch.expired());
    {
        const std::lock_guard<std::mutex> guard(lock);
        go = true;
    }
    released.notify_all();
    EXPECT_TRUE(pool.waitForDone(30000));
}

TEST(FreezeDetector, TheDefaultCallbackLogsTheProbesAndEndsTheProcess)
{
    ProbePtr probe = Controller::get()->createProbe("Main", 60000);
    {
        testsupport::LogCapture log;
        logFrozenProbes({ probe });
        EXPECT_EQ(log.messages(), QStringList({ "critical: 1 probes have frozen:", "critical: * Main_probe" }));
    }
    EXPECT_DEATH(defaultFreezeCallback({ probe }), "Terminating application");
}

TEST(FreezeDetector, TheCheckerThreadReportsAFreezeThroughTheCallback)
{
    Controller* controller = Controller::get();
    Reports reports;
    controller->setFreezeCallback(reports.callback());
    testsupport::LogCapture log;
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.freeze.info=true"));
    ProbePtr probe = controller->createProbe("Stuck", 0);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_TRUE(log.contains("ulvo.freeze: Creating probe: Stuck ( 0 )"));
    controller->startDetection();
    EXPECT_EQ(controller->checkerThread().objectName(), "Freeze Checker Thread");
    // Seen at the first tick, frozen at the second.
    EXPECT_TRUE(shelltest::processUntil([&] { return reports.count() > 0; }));
    controller->setFreezeCallback([](std::list<ProbePtr>) {});
    EXPECT_EQ(reports.call(0), QStringList { "Stuck_probe" });
}

// Run in a child of its own (its application ends with it): says whether the
// controller went while the application still delivered events.
TEST(FreezeDetector, DISABLED_DetectingToTheApplicationsEnd)
{
    Controller* controller = Controller::get();
    QObject::connect(controller, &QObject::destroyed, [] {
        std::cout << "controller gone, events delivered: " << (QCoreApplication::instance() ? "yes" : "no")
                  << std::endl;
    });
    controller->startDetection();
    ASSERT_TRUE(shelltest::processUntil([&] { return controller->checkerThread().isRunning(); }));
}

// The checker is deleted on its thread when that thread ends: the controller
// must go before the application's end stops delivering that deletion.
TEST(FreezeDetector, TheControllerGoesWhileTheApplicationStillDeliversEvents)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=FreezeDetector.DISABLED_DetectingToTheApplicationsEnd") });
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << output.constData() << child.readAllStandardError().constData();
    EXPECT_TRUE(output.contains("controller gone, events delivered: yes")) << output.constData();
}

TEST(TimerProbe, PingsFromTheEventLoopOfTheThreadThatMadeItAndIsDestroyedThere)
{
    QThread thread;
    thread.start();
    QObject context;
    context.moveToThread(&thread);
    ProbePtr probe;
    QMetaObject::invokeMethod(
        &context, [&] { probe = Controller::get()->createTimerProbe("Worker", 60000); }, Qt::BlockingQueuedConnection);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->objectName(), "Worker_probe");
    EXPECT_EQ(probe->thread(), &thread);
    EXPECT_TRUE(probe->check(0)); // first look
    // Far beyond the timeout: alive only once the thread's timer pinged.
    EXPECT_TRUE(testsupport::waitUntil([&] { return probe->check(1000000); }, std::chrono::seconds(30)));
    std::atomic<bool> destroyedOnItsThread { false };
    QObject::connect(
        probe.get(), &QObject::destroyed, &context, [&] { destroyedOnItsThread = QThread::currentThread() == &thread; },
        Qt::DirectConnection);
    probe.reset(); // released off its thread
    EXPECT_TRUE(testsupport::waitUntil([&] { return destroyedOnItsThread.load(); }, std::chrono::seconds(30)));
    thread.quit();
    thread.wait();
}
