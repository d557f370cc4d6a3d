// Trivial jobs from enqueue to done: through the job controller (decorators,
// monitor nodes, lists, queued signals) against a raw ThreadWeaver queue in
// the same run. The difference per job is the controller's overhead. The CPU
// column is the whole process's (every thread), which a loaded machine
// disturbs far less than the wall clock.

#include "benchapplication.h"

#include "jobs/framework/jobcontroller.h"

#include "state/statemap.h"
#include "state/translator.h"

#include <ThreadWeaver/QObjectDecorator>
#include <ThreadWeaver/Queue>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>

namespace
{

constexpr int kBatch = 1000;

class TrivialJob : public Job
{
public:
    explicit TrivialJob(std::atomic<int>* ran = nullptr)
        : m_ran(ran)
    {
    }

protected:
    void run(ThreadWeaver::JobPointer, ThreadWeaver::Thread*) override
    {
        if (m_ran != nullptr)
            m_ran->fetch_add(1, std::memory_order_relaxed);
    }

private:
    std::atomic<int>* const m_ran;
};

// state.range(0): how many jobs are in the controller at most (a burst of
// kBatch when it equals kBatch).
void BM_ControllerTrivialJobs(benchmark::State& state)
{
    const int window = static_cast<int>(state.range(0));
    ensureBenchApplication();
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    ulvo::refptr<JobController> controller(new JobController(nullptr, map.get()));
    int done = 0;
    QObject::connect(controller.get(), &JobController::jobDone, [&](ThreadWeaver::JobPointer) { ++done; });
    for (auto _ : state) {
        done = 0;
        int enqueued = 0;
        while (done < kBatch) {
            while (enqueued < kBatch && enqueued - done < window) {
                controller->enqueueJob(new TrivialJob, QStringLiteral("Trivial"));
                ++enqueued;
            }
            // Sleeps until a job reports instead of spinning, so the CPU
            // time is the work done rather than the waiting.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    controller.reset();
}
BENCHMARK(BM_ControllerTrivialJobs)
    ->Arg(16)
    ->Arg(64)
    ->Arg(kBatch)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_RawQueueTrivialJobs(benchmark::State& state)
{
    ensureBenchApplication();
    ThreadWeaver::Queue queue;
    std::atomic<int> ran { 0 };
    for (auto _ : state) {
        ran = 0;
        for (int i = 0; i < kBatch; ++i)
            queue.enqueue(ThreadWeaver::JobPointer(new TrivialJob(&ran)));
        queue.finish();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RawQueueTrivialJobs)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The least the design itself needs per job: a QObjectDecorator around each
// job, its done signal delivered to the main thread as a queued call.
void BM_RawQueueDecoratedJobsToMainThread(benchmark::State& state)
{
    ensureBenchApplication();
    ThreadWeaver::Queue queue;
    QObject receiver;
    int done = 0;
    for (auto _ : state) {
        done = 0;
        int enqueued = 0;
        while (done < kBatch) {
            while (enqueued < kBatch && enqueued - done < 16) {
                auto* decorator = new ThreadWeaver::QObjectDecorator(new TrivialJob, true);
                QObject::connect(decorator, &ThreadWeaver::QObjectDecorator::done, &receiver,
                    [&](ThreadWeaver::JobPointer) { ++done; });
                queue.enqueue(ThreadWeaver::JobPointer(decorator));
                ++enqueued;
            }
            // Sleeps until a job reports instead of spinning, so the CPU
            // time is the work done rather than the waiting.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RawQueueDecoratedJobsToMainThread)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace
