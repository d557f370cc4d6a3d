// The engine's time service and sync groups beside plain equivalents: the sync
// updater with 16 groups of 4 members beside 64 empty virtual calls (made
// where the compiler cannot inline them), and
// posting and running 1 000 idle calls beside a mutex-guarded deque.

#include "../inturns.h"

#include "engine/sync/syncupdater.h"
#include "engine/timer/vantortimer.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace
{

class EmptySyncable : public ulvo::Syncable, public ulvo::refcounted
{
public:
    double tempo() const override { return 120.0; }
    void sync(const ulvo::refptr<ulvo::SyncInfo>&, bool, int) override { }
    void requestMasterSyncInfo(const ulvo::refptr<ulvo::SyncInfo>& info) override
    {
        info->setBeatsPerMinute(124.0);
        info->setCurrentBeat(info->getCurrentBeat() + 0.01);
    }
    void resetPhaseTo(const double&) override { }
};

void BM_SyncUpdaterSixteenGroupsOfFour(benchmark::State& state)
{
    ulvo::refptr<ulvo::SyncUpdater> updater(new ulvo::SyncUpdater);
    std::vector<ulvo::refptr<EmptySyncable>> members;
    for (unsigned long g = 0; g < ulvo::SyncUpdater::kNumberOfGroups; ++g) {
        for (int m = 0; m < 4; ++m) {
            members.emplace_back(new EmptySyncable);
            members.back()->setMasterPhaseStopped(false);
            const bool ok = m == 0 ? updater->setMasterInSyncGroup(g, members.back())
                                   : updater->moveSlaveToSyncGroup(g, members.back());
            if (!ok)
                state.SkipWithError("membership refused");
        }
    }
    for (auto _ : state) {
        updater->updateSync(512, 48000.0f);
        updater->postAudioSync(512);
    }
}
BENCHMARK(BM_SyncUpdaterSixteenGroupsOfFour);

void BM_SixtyFourEmptyVirtualCalls(benchmark::State& state)
{
    std::vector<std::unique_ptr<bench::EmptyCall>> calls;
    for (int i = 0; i < 64; ++i)
        calls.push_back(bench::makeEmptyCall());
    for (auto _ : state) {
        for (const auto& c : calls)
            c->call();
    }
}
BENCHMARK(BM_SixtyFourEmptyVirtualCalls);

void BM_ThousandIdleCallsThroughTheTimer(benchmark::State& state)
{
    VantorTimer timer;
    timer.setAudioThreadReady();
    int ran = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            timer.scheduleCallForIdleThread([&ran] { ++ran; });
        timer.processScheduledIdleCalls();
    }
    benchmark::DoNotOptimize(ran);
}
BENCHMARK(BM_ThousandIdleCallsThroughTheTimer);

void BM_ThousandCallsThroughAMutexGuardedDeque(benchmark::State& state)
{
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
    int ran = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            const std::lock_guard<std::mutex> lock(mutex);
            queue.emplace_back([&ran] { ++ran; });
        }
        std::deque<std::function<void()>> taken;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            taken.swap(queue);
        }
        for (auto& call : taken)
            call();
    }
    benchmark::DoNotOptimize(ran);
}
BENCHMARK(BM_ThousandCallsThroughAMutexGuardedDeque);

} // namespace
