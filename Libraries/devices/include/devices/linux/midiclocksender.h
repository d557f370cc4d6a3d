#pragma once
// The MIDI clock of an output: 24 clocks per quarter note at a set tempo on
// a port of its own, with start, stop and tempo changes, sent by a thread
// of its own ("MidiClock", SCHED_FIFO 70 where allowed, else nice -10).
//
// One beat is one list of events stamped ahead from one running base: the
// start list FC FA F2 00 00 together and 24 × F8 (the first clock two
// intervals after FA, the start latency), then lists of 24 × F8. The port cannot schedule, so the thread
// sends each event at its stamp: it waits on a condition with a
// CLOCK_MONOTONIC deadline 200 µs before the event (a request wakes it at
// once), then spins the rest. A list that starts late is compressed so that
// the next one is on the grid again (lateness beyond the list's length
// starts a new grid). A tempo change keeps the old grid for the next clock;
// a stop, and the end of the sender, drop what is pending and send FC.
//
// The sync operations only set atomic requests and write the eventfd: no
// lock, no allocation, no log, so the audio thread may call startSync,
// resumeSync and updateSync (stopSync reports faults: control threads). Each step of
// the thread but its wait runs inside a ulvo::RealtimeScope, whose counts
// it adds up (realtimeCounts): it allocates, locks and logs nothing.

#include "devices/linux/audiothreadfaults.h"
#include "devices/linux/midioutputslot.h"

#include "devices/linux/realtimetally.h"
#include "ulvo/realtimescope.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace ulvoMidi
{

class MidiClockSender
{
public:
    static constexpr int kPriority = 70;
    // The thread's nice value where SCHED_FIFO is refused.
    static constexpr int kFallbackNice = -10;
    static constexpr std::int64_t kWaitMarginNs = 200000;
    static constexpr double kMinimumTempo = 1.0;
    static constexpr double kMaximumTempo = 1000.0;

    explicit MidiClockSender(std::unique_ptr<MidiOutputPort> port, int priority = kPriority);
    // Ends the thread, which sends FC first.
    ~MidiClockSender();
    MidiClockSender(const MidiClockSender&) = delete;
    MidiClockSender& operator=(const MidiClockSender&) = delete;

    // Tempos are clamped to kMinimumTempo..kMaximumTempo; NaN is ignored.
    void startSync(double tempo) noexcept;
    void stopSync();
    void resumeSync() noexcept;
    void updateSync(double tempo) noexcept;
    bool isSyncStarted() const { return m_syncStarted.load(std::memory_order_acquire); }
    // Two clock intervals in seconds: from FA to the first F8.
    static double syncStartLatencyWithTempo(double tempo) { return 60.0 / tempo / 24.0 * 2.0; }
    // The clock interval in nanoseconds.
    static std::int64_t intervalNs(double tempo);

    bool threadRunning() const { return m_threadRunning; }
    void replacePort(std::unique_ptr<MidiOutputPort> port) { m_port.replace(std::move(port)); }
    bool hasPort() const { return m_port.hasPort(); }
    // Events sent so far.
    std::uint64_t eventsSent() const { return m_eventsSent.load(std::memory_order_relaxed); }
    ulvo::RealtimeScope::Counts realtimeCounts() const;
    // Logs what the thread noted since the last call (a refused priority
    // once per process, failed sends); control threads only.
    void reportFaults();

private:
    struct Event {
        std::uint8_t bytes[3] = {};
        std::uint8_t length = 1;
        std::int64_t stamp = 0;
    };
    static constexpr int kStartEvents = 27;
    static constexpr int kClockEvents = 24;

    void run();
    bool requested() const noexcept;
    void waitForStart();
    bool waitUntil(std::int64_t deadline);
    void sendEvent(const Event& event) noexcept;
    void sendStop() noexcept;
    void addCounts(const ulvo::RealtimeScope::Counts& counts) noexcept;
    void setTempo(double tempo) noexcept;
    void request(std::atomic<bool>& flag) noexcept;
    void wake() noexcept;
    // Sleeps until woken or, with wakeAt > 0, until that absolute time.
    void sleepUntilWoken(std::int64_t wakeAt) noexcept;

    MidiOutputSlot m_port;
    const int m_priority;
    std::thread m_thread;
    bool m_threadRunning = false;

    int m_wakeFd = -1;
    int m_timerFd = -1;
    std::atomic<bool> m_quitRequested { false };
    std::atomic<bool> m_stopRequested { true };
    std::atomic<bool> m_startRequested { false };
    std::atomic<bool> m_tempoChanged { false };
    std::atomic<bool> m_restartRequested { false };
    std::atomic<bool> m_syncStarted { false };
    std::atomic<double> m_tempo { 120.0 };

    // The clock thread's own.
    Event m_startList[kStartEvents];
    Event m_clockList[kClockEvents];

    std::atomic<std::uint64_t> m_eventsSent { 0 };
    std::atomic<std::uint64_t> m_failedSends { 0 };
    std::atomic<int> m_lastStatus { 0 };
    ulvoAudio::RealtimeTally m_realtime;
    ulvoAudio::AudioThreadFaults m_faults;
};

} // namespace ulvoMidi
