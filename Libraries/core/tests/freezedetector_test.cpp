// The freeze detector's checks, tick by tick, and a timer probe on a real thread.
#include "ulvo/freezedetector.h"

#include "testsupport/waituntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

namespace
{

using namespace ulvoFreezeDetector;

TEST(FreezeDetector, AProbeIsFrozenOnceMoreThanItsTimeoutPassedWithoutAPing)
{
    Probe probe(2000);
    EXPECT_TRUE(probe.check(0)); // the first check never finds a freeze
    EXPECT_TRUE(probe.check(2000)); // equal to the timeout is alive
    EXPECT_FALSE(probe.check(2001));
    probe.ping();
    EXPECT_TRUE(probe.check(5000));
    EXPECT_TRUE(probe.check(7000));
    EXPECT_FALSE(probe.check(8000));
}

TEST(FreezeDetector, TheCheckerReportsFrozenProbesInOrderAndForgetsReleasedOnes)
{
    Controller* controller = Controller::get();
    QList<QList<QString>> reports;
    controller->setFreezeCallback([&](QList<ProbePtr> probes) {
        QList<QString> names;
        for (const ProbePtr& probe : probes)
            names.append(probe->objectName());
        reports.append(names);
    });

    FreezeChecker checker(controller);
    auto first = std::make_shared<Probe>(1000);
    first->setObjectName("first_probe");
    auto second = std::make_shared<Probe>(1000);
    second->setObjectName("second_probe");
    auto released = std::make_shared<Probe>(0);
    checker.addProbe(first);
    checker.addProbe(second);
    checker.addProbe(released);
    released.reset();

    checker.onCheckInterval(); // 1000: first sight of both
    checker.onCheckInterval(); // 2000: equal to the timeout
    EXPECT_TRUE(reports.isEmpty());
    checker.onCheckInterval(); // 3000: both frozen, in one report
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first(), (QList<QString> { "first_probe", "second_probe" }));
    second->ping();
    checker.onCheckInterval(); // reported again until pinged
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports.last(), QList<QString> { "first_probe" });
    controller->setFreezeCallback(&defaultFreezeCallback);
}

TEST(FreezeDetector, ATimerProbePingsFromItsThreadsEventLoop)
{
    QThread thread;
    thread.start();
    std::shared_ptr<TimerProbe> probe;
    QObject context;
    context.moveToThread(&thread);
    QMetaObject::invokeMethod(
        &context, [&] { probe = Controller::get()->createTimerProbe("Worker", 60000); }, Qt::BlockingQueuedConnection);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->objectName(), "Worker_probe");
    EXPECT_EQ(probe->thread(), &thread);
    EXPECT_TRUE(probe->check(0));
    // Far beyond the timeout: alive only once a ping came in.
    EXPECT_TRUE(testsupport::waitUntil([&] { return probe->check(1000000); }, std::chrono::seconds(30)));
    // Released off its thread: destroyed there.
    probe.reset();
    thread.quit();
    thread.wait();
}

} // namespace
