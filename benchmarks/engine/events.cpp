// A deck event's round trip (queued, delivered on the audio side, then on the
// idle side, deleted) beside one mutex lock/unlock pair, in turns.

#include "playback/deck/events/eventmanager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

namespace
{

class Listener
{
public:
    void onJump(JumpEvents::Jump* e) { sum += e->value; }
    double sum = 0.0;
};

void BM_EventRoundTripBesideMutexPair(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    EventManager manager;
    Listener audio, idle;
    manager.subscribe(&audio, &Listener::onJump, EventManager::Side::Audio);
    manager.subscribe(&idle, &Listener::onJump, EventManager::Side::Idle);
    std::mutex mutex;
    constexpr int kBatch = 64;
    Clock::duration trips {}, pairs {};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            if (!manager.scheduleEventForAudio(std::make_unique<JumpEvents::Jump>(1.0)))
                state.SkipWithError("an event was dropped");
            manager.processAudioEvents();
            manager.idle();
        }
        const Clock::time_point t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            mutex.lock();
            benchmark::ClobberMemory();
            mutex.unlock();
        }
        pairs += Clock::now() - t1;
        trips += t1 - t0;
    }
    benchmark::DoNotOptimize(audio.sum + idle.sum);
    state.counters["ratio"]
        = static_cast<double>(trips.count()) / static_cast<double>(std::max<Clock::rep>(1, pairs.count()));
    manager.unsubscribe(&audio, &Listener::onJump, EventManager::Side::Audio);
    manager.unsubscribe(&idle, &Listener::onJump, EventManager::Side::Idle);
}
BENCHMARK(BM_EventRoundTripBesideMutexPair);

} // namespace
