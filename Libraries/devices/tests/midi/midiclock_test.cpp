// The MIDI clock of an output, received back through a loopback input:
// start, clocks on the grid, tempo changes on the old grid, stop, resume and
// the Stop sent at the end; the clock thread passes the real-time guard.
#include "miditestsupport.h"

#include "devices/linux/midiclocksender.h"
#include "devices/linux/miditime.h"
#include "devices/linux/rtmididevice.h"

#include "testsupport/waituntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include <pthread.h>

using miditest::Received;
using miditest::Recorder;
using Bytes = std::vector<std::uint8_t>;

namespace
{

constexpr double kInterval120Ms = 60000.0 / 120 / 24;
// For single events, timed against another event: a loaded machine can wake
// either side's thread late, by more than a quiet one ever does, yet less
// than half the spacings told apart.
constexpr double kSingleEventToleranceMs = 10.0;

struct Rig {
    Rig()
        : loop(miditest::loopback("Clock"))
        , input(new RtMidiInDevice(miditest::endpointOf(loop), "Midi::In::Clock"))
        , output(new RtMidiOutDevice(miditest::endpointOf(loop), "Midi::Out::Clock"))
    {
        EXPECT_TRUE(input->start(&recorder));
        EXPECT_TRUE(output->clock().threadRunning());
    }
    ~Rig()
    {
        output.reset();
        input->stop();
    }
    std::size_t countOf(std::uint8_t status) const
    {
        const std::vector<Received> all = recorder.all();
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [&](const Received& r) { return r.bytes[0] == status; }));
    }
    bool waitForClocks(std::size_t clocks)
    {
        return testsupport::waitUntil([&] { return countOf(0xF8) >= clocks; }, std::chrono::seconds(20));
    }

    Recorder recorder;
    std::shared_ptr<ulvoMidi::MidiLoopback> loop;
    ulvo::refptr<RtMidiInDevice> input;
    ulvo::refptr<RtMidiOutDevice> output;
};

// The spacing of a clock's grid: the median of the slopes between every two
// arrivals from `from` on, at least five clocks apart. A late wake-up and the
// catch-up burst after it move only the few slopes that end on them, where a
// least-squares line (or single spacings) would follow them.
double gridSpacingMs(const std::vector<double>& times, std::size_t from)
{
    std::vector<double> slopes;
    for (std::size_t i = from; i < times.size(); ++i)
        for (std::size_t j = i + 5; j < times.size(); ++j)
            slopes.push_back((times[j] - times[i]) / double(j - i));
    if (slopes.empty())
        return 0.0;
    const auto middle = slopes.begin() + static_cast<std::ptrdiff_t>(slopes.size() / 2);
    std::nth_element(slopes.begin(), middle, slopes.end());
    return *middle;
}

std::vector<double> clockTimesMs(const std::vector<Received>& received, std::size_t from = 0)
{
    std::vector<double> times;
    for (std::size_t i = from; i < received.size(); ++i)
        if (received[i].bytes[0] == 0xF8)
            times.push_back(received[i].timestamp * 1000.0);
    return times;
}

// How late a bare clock_nanosleep loop at the clock's priority wakes here
// (p99 in ms) while `running` holds: the machine's own noise.
class WakeReference
{
public:
    WakeReference()
        : m_thread([this] { run(); })
    {
    }
    ~WakeReference() { stop(); }
    double stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        std::vector<double> late = m_late;
        std::sort(late.begin(), late.end());
        return late.empty() ? 0.0 : late[std::min(late.size() - 1, late.size() * 99 / 100)];
    }

private:
    void run()
    {
        sched_param parameters {};
        parameters.sched_priority = ulvoMidi::MidiClockSender::kPriority;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
        std::int64_t deadline = ulvoMidi::nowNanoseconds();
        while (m_running) {
            deadline += ulvoMidi::MidiClockSender::intervalNs(120);
            const timespec wake { static_cast<time_t>(deadline / 1000000000),
                static_cast<long>(deadline % 1000000000) };
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) { }
            m_late.push_back(static_cast<double>(ulvoMidi::nowNanoseconds() - deadline) / 1e6);
        }
    }
    std::atomic<bool> m_running { true };
    std::vector<double> m_late;
    std::thread m_thread;
};

double percentile99(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t at = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

} // namespace

TEST(MidiClock, IntervalsAndStartLatency)
{
    struct Case {
        double tempo;
        std::int64_t intervalNs;
        double latency;
    };
    const Case cases[] = { { 120, 20833333, 0.0416667 }, { 60, 41666666, 0.0833333 }, { 174, 14367816, 0.0287356 } };
    for (const Case& c : cases) {
        EXPECT_EQ(ulvoMidi::MidiClockSender::intervalNs(c.tempo), c.intervalNs);
        EXPECT_NEAR(ulvoMidi::MidiClockSender::syncStartLatencyWithTempo(c.tempo), c.latency, 1e-6);
    }
}

TEST(MidiClock, StartsWithStopStartSongPositionThenClocksOnTheGrid)
{
    Rig rig;
    EXPECT_FALSE(rig.output->isSyncStarted());
    WakeReference reference;
    rig.output->startSync(120);
    EXPECT_TRUE(rig.output->isSyncStarted());
    ASSERT_TRUE(rig.waitForClocks(100));
    const double machineP99 = reference.stop();
    const std::vector<Received> received = rig.recorder.all();
    ASSERT_GE(received.size(), 53u);
    EXPECT_EQ(received[0].vector(), Bytes { 0xFC });
    EXPECT_EQ(received[1].vector(), Bytes { 0xFA });
    EXPECT_EQ(received[2].vector(), (Bytes { 0xF2, 0x00, 0x00 }));
    const std::vector<double> clocks = clockTimesMs(received);
    // The grid's start after the Start: the median of each clock less its
    // place on the grid, so a clock sent late does not decide.
    std::vector<double> gridStarts;
    for (std::size_t i = 0; i < 24; ++i)
        gridStarts.push_back(clocks[i] - static_cast<double>(i) * kInterval120Ms);
    std::sort(gridStarts.begin(), gridStarts.end());
    EXPECT_NEAR(gridStarts[gridStarts.size() / 2] - received[1].timestamp * 1000.0, 2 * kInterval120Ms,
        kSingleEventToleranceMs);
    // How close to the grid is a speed figure, measured by bench_devices
    // beside a bare sleeping loop; the test only records it.
    std::vector<double> errors;
    for (std::size_t i = 1; i < clocks.size(); ++i)
        errors.push_back(std::abs(clocks[i] - clocks[0] - static_cast<double>(i) * kInterval120Ms));
    const double p99 = percentile99(errors);
    RecordProperty("clockP99Ms", std::to_string(p99));
    RecordProperty("machineP99Ms", std::to_string(machineP99));
}

TEST(MidiClock, ATempoChangeKeepsTheOldGridForTheNextClock)
{
    Rig rig;
    rig.output->startSync(120);
    ASSERT_TRUE(rig.waitForClocks(30));
    rig.output->updateSync(60);
    const std::size_t before = rig.recorder.count();
    const std::vector<Received> counted = rig.recorder.all();
    const std::size_t oldClocks = clockTimesMs(std::vector<Received>(counted.begin(), counted.begin() + before)).size();
    // Two lists' worth at the new tempo: the spacing is read over many.
    ASSERT_TRUE(rig.waitForClocks(oldClocks + 48));
    const std::vector<double> clocks = clockTimesMs(rig.recorder.all());
    // Every clock counted before the change is of the old grid; one sent
    // just before it may still have been on its way. The first of the new
    // grid is the first one followed by the new spacing.
    std::size_t first = oldClocks;
    for (int inFlight = 0; inFlight < 2 && clocks[first + 1] - clocks[first] < 1.5 * kInterval120Ms; ++inFlight)
        ++first;
    // The first clock after the change: where the old spacing put it.
    EXPECT_NEAR(clocks[first] - clocks[first - 1], kInterval120Ms, kSingleEventToleranceMs);
    EXPECT_NEAR(gridSpacingMs(clocks, first), 2 * kInterval120Ms, 0.5) << "the grid's spacing at 60 BPM";
    EXPECT_EQ(rig.countOf(0xFA), 1u);
}

TEST(MidiClock, StopSendsStopAtOnceAndResumeStartsFromTheTop)
{
    Rig rig;
    rig.output->stopSync();
    rig.output->resumeSync();
    ASSERT_TRUE(rig.waitForClocks(3));
    rig.output->resumeSync();
    rig.output->stopSync();
    EXPECT_FALSE(rig.output->isSyncStarted());
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.countOf(0xFC) == 2; }));
    const std::size_t clocks = rig.countOf(0xF8);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rig.countOf(0xF8), clocks);
    rig.output->stopSync();
    rig.output->resumeSync();
    EXPECT_TRUE(rig.output->isSyncStarted());
    ASSERT_TRUE(rig.waitForClocks(clocks + 1));
    EXPECT_EQ(rig.countOf(0xFA), 2u);
    EXPECT_EQ(rig.countOf(0xF2), 2u);
    EXPECT_EQ(rig.countOf(0xFC), 3u);
}

TEST(MidiClock, StartWhileRunningRestarts)
{
    Rig rig;
    rig.output->startSync(120);
    ASSERT_TRUE(rig.waitForClocks(3));
    rig.output->startSync(140);
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.countOf(0xFA) == 2; }));
    EXPECT_TRUE(rig.output->isSyncStarted());
}

TEST(MidiClock, DestructionSendsStop)
{
    for (const bool running : { true, false }) {
        SCOPED_TRACE(running ? "running" : "never started");
        Rig rig;
        if (running) {
            rig.output->startSync(120);
            ASSERT_TRUE(rig.waitForClocks(2));
        }
        const std::size_t stops = rig.countOf(0xFC);
        rig.output.reset();
        ASSERT_TRUE(testsupport::waitUntil([&] { return rig.countOf(0xFC) == stops + 1; }));
        const Received last = rig.recorder.all().back();
        EXPECT_EQ(last.vector(), Bytes { 0xFC });
    }
}

TEST(MidiClock, AStopRightAfterTheStartStillLetsTheSenderEnd)
{
    for (int i = 0; i < 20; ++i) {
        ulvoMidi::MidiClockSender clock(nullptr);
        clock.startSync(120);
        clock.stopSync();
        // Ends (joins its thread) whether or not the thread took up the start.
    }
}

TEST(MidiClock, OddTemposAreClamped)
{
    Rig rig;
    rig.output->startSync(std::nan(""));
    ASSERT_TRUE(rig.waitForClocks(3));
    rig.output->updateSync(0);
    rig.output->updateSync(-5);
    rig.output->updateSync(1e9);
    const std::size_t clocks = rig.countOf(0xF8);
    ASSERT_TRUE(rig.waitForClocks(clocks + 30));
    const std::vector<double> times = clockTimesMs(rig.recorder.all());
    // The fastest tempo: 2.5 ms apart (the grid of the last 30 clocks, so
    // that late wake-ups do not decide).
    EXPECT_NEAR(gridSpacingMs(times, times.size() - 30), 2.5, 0.5);
}

TEST(MidiClock, TheClockThreadPassesTheRealtimeGuard)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook))
        GTEST_SKIP() << "this build counts no allocations or locks";
    Rig rig;
    rig.output->startSync(240);
    ASSERT_TRUE(rig.waitForClocks(20));
    rig.output->updateSync(200);
    ASSERT_TRUE(rig.waitForClocks(30));
    rig.output->stopSync();
    rig.output->resumeSync();
    ASSERT_TRUE(rig.waitForClocks(35));
    const ulvo::RealtimeScope::Counts counts = rig.output->clock().realtimeCounts();
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
}

TEST(MidiClock, WithoutAPortTheClockRunsAndSendsNothing)
{
    ulvoMidi::MidiClockSender clock(nullptr);
    EXPECT_TRUE(clock.threadRunning());
    EXPECT_FALSE(clock.hasPort());
    clock.startSync(300);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    clock.stopSync();
    EXPECT_EQ(clock.eventsSent(), 0u);
}
