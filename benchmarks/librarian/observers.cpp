// One track-change notification delivered to 100 registered observers.
#include "librarianbench.h"

#include <benchmark/benchmark.h>

namespace librarianbench
{
namespace
{

class CountingObserver : public TrackChangeObserverInterface
{
public:
    void notifyTrackChanged(long long, bool) override { ++heard; }
    long long heard = 0;
};

void BM_TrackChangedTo100Observers(benchmark::State& state)
{
    const auto librarian = Setting::newLibrarian();
    std::vector<std::shared_ptr<CountingObserver>> observers;
    for (int i = 0; i < 100; ++i) {
        observers.push_back(std::make_shared<CountingObserver>());
        librarian->registerTrackChangeObserver(observers.back());
    }
    long long id = 1;
    for (auto _ : state)
        librarian->notifyTrackChangeObserversTrackChanged(id++, false);
    benchmark::DoNotOptimize(observers.front()->heard);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrackChangedTo100Observers)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace librarianbench
