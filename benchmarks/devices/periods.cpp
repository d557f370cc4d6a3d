// The null audio device's periods: how far its callbacks stray from their
// deadlines at 5.33 ms (48000 Hz, 256 frames) while 8 threads keep the
// processors busy, against a bare clock_nanosleep loop on absolute deadlines
// under the same load in the same run; and what the device layer costs per
// callback (the null device's cycle and the RtAudio adapter's) as a share of
// that period.
#include "devices/linux/audiothreadpriority.h"
#include "devices/linux/rtaudiocallbackadapter.h"
#include "devices/ulvonullaudiodevice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <time.h>

namespace
{

constexpr unsigned kRate = 48000;
constexpr unsigned kFrames = 256;
constexpr double kPeriodNs = 1e9 * kFrames / kRate;
constexpr int kBusyThreads = 8;
constexpr int kPeriods = 600;

std::int64_t monotonicNs() noexcept
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Threads that spin until told to stop.
class BusyThreads
{
public:
    explicit BusyThreads(int count)
    {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                volatile std::uint64_t sink = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    sink = sink + 1;
            });
    }
    ~BusyThreads()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }

private:
    std::atomic<bool> m_stop { false };
    std::vector<std::thread> m_threads;
};

// How far each interval between two wake-ups strays from the period, in ms.
std::vector<double> deviations(const std::vector<std::int64_t>& times, std::size_t count)
{
    std::vector<double> result;
    for (std::size_t i = 1; i < count; ++i)
        result.push_back(std::abs(static_cast<double>(times[i] - times[i - 1]) - kPeriodNs) / 1e6);
    return result;
}

double percentile99(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(std::ceil(0.99 * values.size())) - 1)];
}

class StampingCallback : public ulvoDeviceCallback
{
public:
    explicit StampingCallback(std::size_t capacity)
        : times(capacity)
    {
    }
    void audio(ulvoAudioDevice*, int, float**, int numOutputs, float** outputs, int frames) override
    {
        const std::size_t index = count.load(std::memory_order_relaxed);
        if (index < times.size())
            times[index] = monotonicNs();
        for (int channel = 0; channel < numOutputs; ++channel)
            std::memset(outputs[channel], 0, sizeof(float) * static_cast<std::size_t>(frames));
        count.store(index + 1, std::memory_order_release);
    }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }

    std::vector<std::int64_t> times;
    std::atomic<std::size_t> count { 0 };
};

// The null device for `periods` periods; the deviations of its callbacks.
std::vector<double> nullDeviceRound(int periods)
{
    StampingCallback callback(static_cast<std::size_t>(periods) + 64);
    const ulvo::refptr<ulvoNullAudioDevice> device(new ulvoNullAudioDevice());
    device->setCallback(&callback);
    if (!device->setSampleRate(kRate) || !device->setBufferSize(kFrames) || !device->start())
        return {};
    while (callback.count.load(std::memory_order_acquire) < static_cast<std::size_t>(periods))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    device->stop();
    return deviations(callback.times, std::min<std::size_t>(callback.count.load(), callback.times.size()));
}

// A bare loop on absolute deadlines, scheduled as the device's thread is.
std::vector<double> bareLoopRound(int periods)
{
    std::vector<std::int64_t> times(static_cast<std::size_t>(periods));
    std::thread loop([&] {
        (void)ulvoAudio::makeCurrentThreadRealtime();
        (void)ulvoAudio::useFineTimerSlack();
        const std::int64_t origin = monotonicNs();
        for (int i = 0; i < periods; ++i) {
            const std::int64_t deadline = origin + static_cast<std::int64_t>(std::llround(kPeriodNs * i));
            timespec wake { static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000) };
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) { }
            times[static_cast<std::size_t>(i)] = monotonicNs();
        }
    });
    loop.join();
    return deviations(times, times.size());
}

void BM_NullDevicePeriodJitter(benchmark::State& state)
{
    std::vector<double> device;
    std::vector<double> bare;
    for (auto _ : state) {
        const BusyThreads load(kBusyThreads);
        // Alternating rounds, so that both see the same load.
        for (int round = 0; round < 3; ++round) {
            const std::vector<double> d = nullDeviceRound(kPeriods / 3);
            const std::vector<double> b = bareLoopRound(kPeriods / 3);
            device.insert(device.end(), d.begin(), d.end());
            bare.insert(bare.end(), b.begin(), b.end());
        }
    }
    const double deviceP99 = percentile99(device);
    const double bareP99 = percentile99(bare);
    state.counters["periodMs"] = kPeriodNs / 1e6;
    state.counters["jitterP99Ms"] = deviceP99;
    state.counters["bareLoopJitterP99Ms"] = bareP99;
    state.counters["ratioToBareLoop"] = bareP99 > 0 ? deviceP99 / bareP99 : 0.0;
    state.counters["callbacks"] = static_cast<double>(device.size() + 3);
}
BENCHMARK(BM_NullDevicePeriodJitter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The wall time of one iteration as a share of the period, in per cent.
void reportShareOfPeriod(benchmark::State& state, std::int64_t elapsedNs)
{
    const double perCallback
        = static_cast<double>(elapsedNs) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["nsPerCallback"] = perCallback;
    state.counters["percentOfPeriod"] = 100.0 * perCallback / kPeriodNs;
}

class SilentCallback : public ulvoDeviceCallback
{
public:
    void audio(ulvoAudioDevice*, int, float**, int numOutputs, float** outputs, int frames) override
    {
        for (int channel = 0; channel < numOutputs; ++channel)
            std::memset(outputs[channel], 0, sizeof(float) * static_cast<std::size_t>(frames));
    }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }
};

// The null device's render cycle around a callback that writes silence.
void BM_NullDeviceCycleCost(benchmark::State& state)
{
    SilentCallback callback;
    const ulvo::refptr<ulvoNullAudioDevice> device(new ulvoNullAudioDevice("Null Output", 2, 0, true));
    device->setCallback(&callback);
    if (!device->setSampleRate(kRate) || !device->setBufferSize(kFrames) || !device->start()) {
        state.SkipWithError("the null device did not start");
        return;
    }
    const std::int64_t begin = monotonicNs();
    for (auto _ : state)
        benchmark::DoNotOptimize(device->renderOffline(1));
    reportShareOfPeriod(state, monotonicNs() - begin);
}
BENCHMARK(BM_NullDeviceCycleCost);

// RtAudio's side: per-channel pointers into the non-interleaved block, the
// callback, the fault flags.
void BM_RtAudioAdapterCost(benchmark::State& state)
{
    SilentCallback callback;
    ulvoAudio::RtAudioCallbackAdapter adapter;
    adapter.prepare(nullptr, 2, 2, kFrames, false);
    adapter.setCallback(&callback);
    std::vector<float> output(2 * kFrames);
    std::vector<float> input(2 * kFrames);
    const std::int64_t begin = monotonicNs();
    for (auto _ : state)
        adapter.process(output.data(), input.data(), kFrames, false, false);
    reportShareOfPeriod(state, monotonicNs() - begin);
}
BENCHMARK(BM_RtAudioAdapterCost);

} // namespace
