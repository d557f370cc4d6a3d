// One library operation from its start to its receiver's slot: queued on the
// save pool, run on its thread, the result handed back through the starting
// thread's event loop. The reference is the same trip with a bare runnable on
// a one-thread pool and a queued call back, measured in the same run.

#include "benchapplication.h"

#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/libraryaccess/futureforward.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QThreadPool>

namespace
{

// saveTrack of no track: the body takes the track save lock and answers null.
void BM_SavePoolRoundTrip(benchmark::State& state)
{
    ensureBenchApplication();
    for (auto _ : state) {
        QEventLoop loop;
        AsynchronousLibrarianRunner::saveTrack(nullptr, true, { &loop, &QEventLoop::quit });
        loop.exec();
    }
    // Forwarders still waiting for their deferred deletion (one at most).
    state.counters["forwarders"] = ulvoUtils::future::liveForwarderCount();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_SavePoolRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BarePoolRoundTrip(benchmark::State& state)
{
    ensureBenchApplication();
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    for (auto _ : state) {
        QEventLoop loop;
        pool.start([&loop] { QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection); });
        loop.exec();
    }
    pool.waitForDone();
}
BENCHMARK(BM_BarePoolRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
