// A task of a job's private queue (CallTask) that a ThreadWeaver thread lets
// go of last is destroyed there, under Qt's deleter of its reference counts:
// the suppression of that deleter's own reads must not hide a race of what
// it destroys. The race is planted in a child run of this program, where
// nothing orders its two sides; the sanitizer must report it there, naming
// both.

#include "libjobs/calltask.h"

#include "testsupport/plantedchild.h"
#include "testsupport/plantedrace.h"

#include <ThreadWeaver/Queue>

#include <gtest/gtest.h>

#include <QString>
#include <QThread>

#include <atomic>

namespace
{

using testsupport::plantedRead;
using testsupport::plantedWrite;

// A call's capture whose destruction reads the planted value; the last one
// (the task's own) says so.
struct PlantedCapture {
    PlantedCapture() = default;
    PlantedCapture(const PlantedCapture&) = default;
    ~PlantedCapture()
    {
        read += plantedRead();
        // Relaxed: it orders nothing for the sanitizer.
        destroyed.fetch_add(1, std::memory_order_relaxed);
    }
    static inline std::atomic<int> read { 0 };
    static inline std::atomic<int> destroyed { 0 };
};

// The queuing thread's reference goes before the call ends (the call waits
// for a relaxed flag, which orders nothing), so the queue's thread holds the
// last one and destroys the task and its capture; this thread writes and
// touches the queue again only once the capture went.
TEST(CallTaskRaces, DISABLED_PlantedRaceInATasksCaptureDestroyedByTheQueue)
{
    ThreadWeaver::Queue queue;
    std::atomic<bool> release { false };
    queue.enqueue(CallTask::make([&release, capture = PlantedCapture()] {
        (void)capture;
        while (!release.load(std::memory_order_relaxed))
            QThread::yieldCurrentThread();
    }));
    // The copies made while the task was made are gone; its own is left.
    const int left = PlantedCapture::destroyed.load() + 1;
    release.store(true, std::memory_order_relaxed);
    plantedWrite();
    while (PlantedCapture::destroyed.load(std::memory_order_relaxed) < left)
        QThread::yieldCurrentThread();
    queue.finish();
}

TEST(CallTaskRaces, ARaceInATasksCaptureIsReportedWhereTheQueueDestroysIt)
{
#if !defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "only thread-sanitizer builds check for races";
#else
    const testsupport::PlantedChildRun run = testsupport::runPlantedChild(
        QStringLiteral("CallTaskRaces.DISABLED_PlantedRaceInATasksCaptureDestroyedByTheQueue"));
    EXPECT_NE(run.exitCode, 0) << run.reports.toStdString();
    EXPECT_TRUE(run.reports.contains("WARNING: ThreadSanitizer: data race")) << run.reports.toStdString();
    EXPECT_TRUE(run.reports.contains("plantedWrite")) << run.reports.toStdString();
    EXPECT_TRUE(run.reports.contains("plantedRead")) << run.reports.toStdString();
    // Destroyed under the deleter the suppression names.
    EXPECT_TRUE(run.reports.contains("ExternalRefCountWithCustomDeleter<CallTask")) << run.reports.toStdString();
#endif
}

} // namespace
