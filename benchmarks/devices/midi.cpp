// The MIDI layer's speed: the input parser in bytes per second over a mix
// of notes, controllers, clocks and SysEx; messageFromString in texts per
// second; and the MIDI clock's jitter (p99 of each clock's distance from
// its grid position, as the loopback input receives it) at 120 BPM while 8
// threads keep the processors busy, against a bare clock_nanosleep loop on
// absolute deadlines at the clock's interval under the same load in the
// same run.
#include "devices/linux/midiclocksender.h"
#include "devices/linux/midiinputparser.h"
#include "devices/linux/midiloopback.h"
#include "devices/linux/miditime.h"
#include "devices/linux/rtmididevice.h"
#include "devices/ulvomidimessage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include <pthread.h>
#include <time.h>

namespace
{

constexpr int kBusyThreads = 8;
constexpr int kClocks = 240;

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

double percentile99(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(std::ceil(0.99 * values.size())) - 1)];
}

class CountingReceiver : public ulvoMidi::MidiInputParser::Receiver
{
public:
    void midiMessage(ulvoMidiMessage& message) noexcept override { bytes += message.length(); }
    std::uint64_t bytes = 0;
};

std::vector<std::uint8_t> inputMix()
{
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 4096; ++i) {
        const std::uint8_t value = static_cast<std::uint8_t>(i & 0x7F);
        const std::uint8_t note[] = { 0x90, value, 0x64, 0xB0, 0x07, value, 0xF8, 0x80, value, 0x00 };
        bytes.insert(bytes.end(), std::begin(note), std::end(note));
        if (i % 64 == 0) {
            bytes.push_back(0xF0);
            bytes.insert(bytes.end(), 200, 0x11);
            bytes.push_back(0xF7);
        }
    }
    return bytes;
}

void BM_MidiInputParser(benchmark::State& state)
{
    const std::vector<std::uint8_t> bytes = inputMix();
    ulvoMidi::MidiInputParser parser;
    CountingReceiver receiver;
    for (auto _ : state) {
        // In chunks of 64 bytes, as a port delivers them.
        for (std::size_t at = 0; at < bytes.size(); at += 64)
            parser.parse(bytes.data() + at, std::min<std::size_t>(64, bytes.size() - at), 1.0, receiver);
        benchmark::DoNotOptimize(receiver.bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["MBytesPerSecond"]
        = benchmark::Counter(static_cast<double>(state.iterations() * bytes.size()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MidiInputParser);

void BM_MessageFromString(benchmark::State& state)
{
    const std::string texts[] = { "90 3c 7f", "0xB0 0x07 0x64", "f0 7e 7f 06 01 f7", "E0 00 40" };
    std::size_t i = 0;
    for (auto _ : state) {
        ulvoMidiMessage message = ulvoMidiMessage::messageFromString(texts[i++ & 3]);
        benchmark::DoNotOptimize(message);
    }
    state.counters["textsPerSecond"]
        = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MessageFromString);

class ClockKeeper : public ulvoDeviceCallback
{
public:
    ClockKeeper()
        : m_times(kClocks + 64)
    {
    }
    void audio(ulvoAudioDevice*, int, float**, int, float**, int) override { }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage* messages) override
    {
        if (!messages[0].isMidiClock())
            return;
        const std::size_t at = m_count.load(std::memory_order_relaxed);
        if (at < m_times.size())
            m_times[at] = messages[0].timestamp();
        m_count.store(at + 1, std::memory_order_release);
    }
    std::size_t count() const { return m_count.load(std::memory_order_acquire); }
    const std::vector<double>& times() const { return m_times; }

private:
    std::vector<double> m_times;
    std::atomic<std::size_t> m_count { 0 };
};

// Each wake-up's distance from its deadline, in ms.
std::vector<double> bareLoop(std::int64_t interval, int count)
{
    std::vector<double> late;
    sched_param parameters {};
    parameters.sched_priority = ulvoMidi::MidiClockSender::kPriority;
    const bool realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0;
    std::int64_t deadline = ulvoMidi::nowNanoseconds();
    for (int i = 0; i < count; ++i) {
        deadline += interval;
        const timespec wake { static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000) };
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) { }
        late.push_back(static_cast<double>(ulvoMidi::nowNanoseconds() - deadline) / 1e6);
    }
    if (realtime) {
        parameters.sched_priority = 0;
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &parameters);
    }
    return late;
}

void BM_MidiClockJitter(benchmark::State& state)
{
    double clockP99 = 0;
    double bareP99 = 0;
    for (auto _ : state) {
        BusyThreads busy(kBusyThreads);
        const auto loopback = ulvoMidi::MidiLoopback::create("Bench");
        ulvoMidi::MidiEndpoint endpoint;
        endpoint.kind = ulvoMidi::MidiEndpoint::Kind::kLoopback;
        endpoint.loopback = loopback;
        endpoint.loopbackId = loopback->id();
        ClockKeeper keeper;
        const ulvo::refptr<RtMidiInDevice> input(new RtMidiInDevice(endpoint, "Midi::In::Bench"));
        if (!input->start(&keeper)) {
            state.SkipWithError("the loopback input did not start");
            return;
        }
        {
            const ulvo::refptr<RtMidiOutDevice> output(new RtMidiOutDevice(endpoint, "Midi::Out::Bench"));
            output->startSync(120);
            std::thread bare(
                [&] { bareP99 = percentile99(bareLoop(ulvoMidi::MidiClockSender::intervalNs(120), kClocks)); });
            while (keeper.count() < kClocks)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            bare.join();
        }
        input->stop();
        const double interval = ulvoMidi::MidiClockSender::intervalNs(120) / 1e6;
        const std::vector<double>& times = keeper.times();
        // The grid: the best fit through the first clock; errors from the median offset.
        std::vector<double> offsets;
        for (int i = 0; i < kClocks; ++i)
            offsets.push_back((times[i] - times[0]) * 1000.0 - i * interval);
        std::vector<double> sorted = offsets;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        std::vector<double> errors;
        for (double offset : offsets)
            errors.push_back(std::abs(offset - median));
        clockP99 = percentile99(errors);
    }
    state.counters["intervalMs"] = ulvoMidi::MidiClockSender::intervalNs(120) / 1e6;
    state.counters["clockJitterP99Ms"] = clockP99;
    state.counters["bareLoopJitterP99Ms"] = bareP99;
    state.counters["ratioToBareLoop"] = bareP99 > 0 ? clockP99 / bareP99 : 0.0;
}
BENCHMARK(BM_MidiClockJitter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
