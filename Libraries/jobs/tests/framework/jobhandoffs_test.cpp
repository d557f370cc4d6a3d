// The job queue's hand-offs to the thread sanitizer are one per controller:
// what another controller's queue was handed after a write orders nothing
// for a job of the first controller that starts after it. The race is
// planted in a child run of this program, where nothing orders its two
// sides; the sanitizer must report it there, naming both.

#include "jobtestsupport.h"

#include "testsupport/plantedchild.h"
#include "testsupport/plantedrace.h"

#include <gtest/gtest.h>

#include <QString>
#include <QThread>

#include <atomic>

namespace
{

using namespace jobtest;

// The planted value stands for a deck's state written on the test's thread.
using testsupport::plantedRead;
using testsupport::plantedWrite;

// A controller on a state tree of its own.
struct OwnController {
    OwnController()
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        map->captureIdleThreadId();
        controller = ulvo::refptr<JobController>(new JobController(nullptr, map.get()));
    }
    QStringList running() const
    {
        const ulvo::refptr<Property> property = map->getProperty("/Jobs/RunningJobs");
        const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
        auto* strings = qobject_cast<StringListTranslator*>(translator.get());
        return strings != nullptr ? strings->getQStringList() : QStringList();
    }
    ulvo::refptr<StateMap> map;
    ulvo::refptr<JobController> controller;
};

// The first controller's reader is queued behind a job that holds back every
// other; the state is written, a job handed to the second controller's queue
// and run; then the holder lets go, and the reader starts and reads. Nothing
// this thread does after the write reaches the first controller (its holder
// watches a relaxed flag, and this thread tells none of its events until the
// reader has read).
TEST(JobHandOffs, DISABLED_PlantedRaceBesideAnotherControllersJob)
{
    OwnController first;
    OwnController second;
    std::atomic<bool> held { false };
    std::atomic<bool> release { false };
    std::atomic<bool> read { false };

    auto* holder = new ScriptedJob;
    holder->onRun = [&](const ThreadWeaver::JobPointer&) {
        held.store(true);
        // Relaxed: it orders nothing for the sanitizer.
        while (!release.load(std::memory_order_relaxed))
            QThread::yieldCurrentThread();
    };
    first.controller->enqueueJob(holder, "Holder", JobController::kIconDefault, false, true);
    auto* reader = new ScriptedJob;
    reader->onRun = [&](const ThreadWeaver::JobPointer&) {
        static_cast<void>(plantedRead());
        read.store(true, std::memory_order_relaxed);
    };
    first.controller->enqueueJob(reader, "Reader");
    // Both handed to the queue at once; the holder's start told here.
    ASSERT_TRUE(pumpUntil([&] { return held.load() && first.running().size() == 1; }));

    plantedWrite();
    std::atomic<bool> otherRan { false };
    auto* other = new ScriptedJob;
    other->onRun = [&](const ThreadWeaver::JobPointer&) { otherRan.store(true); };
    second.controller->enqueueJob(other, "Other");
    ASSERT_TRUE(pumpUntil([&] { return otherRan.load() && second.running().isEmpty(); }));

    release.store(true, std::memory_order_relaxed);
    while (!read.load(std::memory_order_relaxed))
        QThread::yieldCurrentThread();
    ASSERT_TRUE(pumpUntil([&] { return first.running().isEmpty(); }));
}

TEST(JobHandOffs, ARaceBesideAnotherControllersJobIsReported)
{
#if !defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "only thread-sanitizer builds check for races";
#else
    const testsupport::PlantedChildRun run
        = testsupport::runPlantedChild(QStringLiteral("JobHandOffs.DISABLED_PlantedRaceBesideAnotherControllersJob"));
    EXPECT_NE(run.exitCode, 0) << run.reports.toStdString();
    EXPECT_TRUE(run.reports.contains("WARNING: ThreadSanitizer: data race")) << run.reports.toStdString();
    EXPECT_TRUE(run.reports.contains("plantedWrite")) << run.reports.toStdString();
    EXPECT_TRUE(run.reports.contains("plantedRead")) << run.reports.toStdString();
#endif
}

} // namespace
