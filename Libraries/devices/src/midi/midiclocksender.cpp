#include "devices/linux/midiclocksender.h"

#include "devices/devicelogging.h"
#include "devices/linux/audiothreadpriority.h"
#include "devices/linux/miditime.h"
#include "devices/ulvomidimessage.h"

#include "ulvo/thread.h"

#include <cerrno>
#include <cmath>
#include <system_error>

#include <poll.h>
#include <sys/resource.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace ulvoMidi
{

namespace
{

std::atomic<bool> s_priorityRefusalLogged { false };

inline void relax() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

MidiClockSender::MidiClockSender(std::unique_ptr<MidiOutputPort> port, int priority)
    : m_port(std::move(port))
    , m_priority(priority)
{
    m_startList[0].bytes[0] = ulvoMidiMessage::kMidiStop;
    m_startList[1].bytes[0] = ulvoMidiMessage::kMidiStart;
    m_startList[2].bytes[0] = ulvoMidiMessage::kSysSongPosition;
    m_startList[2].length = 3;
    for (int i = 3; i < kStartEvents; ++i)
        m_startList[i].bytes[0] = ulvoMidiMessage::kMidiClock;
    for (Event& event : m_clockList)
        event.bytes[0] = ulvoMidiMessage::kMidiClock;
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (m_wakeFd < 0 || m_timerFd < 0) {
        qWarning() << "MIDI clock: no wake-up descriptors, error:" << errno;
        return;
    }
    try {
        m_thread = std::thread([this] { run(); });
        m_threadRunning = true;
    } catch (const std::system_error& error) {
        qWarning() << "CoreMidiOutSyncDevice: pthread_create failed with error:" << error.code().value();
    }
}

MidiClockSender::~MidiClockSender()
{
    m_quitRequested.store(true, std::memory_order_release);
    m_startRequested.store(true, std::memory_order_release);
    wake();
    if (m_threadRunning) {
        m_thread.join();
        m_threadRunning = false;
    }
    reportFaults();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    if (m_timerFd >= 0)
        ::close(m_timerFd);
}

void MidiClockSender::wake() noexcept
{
    // A counter the clock thread polls: no lock, safe on the audio thread.
    if (m_wakeFd < 0)
        return;
    const std::uint64_t one = 1;
    const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    static_cast<void>(written); // a full counter wakes the thread all the same
}

void MidiClockSender::sleepUntilWoken(std::int64_t wakeAt) noexcept
{
    pollfd fds[2] = { { m_wakeFd, POLLIN, 0 }, { m_timerFd, POLLIN, 0 } };
    nfds_t count = 1;
    if (wakeAt > 0) {
        itimerspec when {};
        when.it_value.tv_sec = static_cast<time_t>(wakeAt / 1000000000);
        when.it_value.tv_nsec = static_cast<long>(wakeAt % 1000000000);
        if (::timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME, &when, nullptr) == 0)
            count = 2;
    }
    if (::poll(fds, count, count == 2 || wakeAt <= 0 ? -1 : 1) > 0) {
        std::uint64_t value = 0;
        if (fds[0].revents & POLLIN) {
            const ssize_t got = ::read(m_wakeFd, &value, sizeof value);
            static_cast<void>(got);
        }
        if (count == 2 && (fds[1].revents & POLLIN)) {
            const ssize_t got = ::read(m_timerFd, &value, sizeof value);
            static_cast<void>(got);
        }
    }
}

std::int64_t MidiClockSender::intervalNs(double tempo)
{
    return static_cast<std::int64_t>(60e9 / tempo / 24.0);
}

void MidiClockSender::setTempo(double tempo) noexcept
{
    if (std::isnan(tempo))
        return;
    m_tempo.store(std::min(std::max(tempo, kMinimumTempo), kMaximumTempo), std::memory_order_release);
}

void MidiClockSender::request(std::atomic<bool>& flag) noexcept
{
    // A request the thread has not taken up yet needs no second wake-up.
    if (!flag.exchange(true, std::memory_order_acq_rel))
        wake();
}

void MidiClockSender::startSync(double tempo) noexcept
{
    if (!m_threadRunning)
        return;
    setTempo(tempo);
    request(m_restartRequested);
    resumeSync();
}

void MidiClockSender::stopSync()
{
    reportFaults();
    if (!m_threadRunning || !m_syncStarted.load(std::memory_order_acquire))
        return;
    m_startRequested.store(false, std::memory_order_release);
    m_syncStarted.store(false, std::memory_order_release);
    m_stopRequested.store(true, std::memory_order_release);
    wake();
}

void MidiClockSender::resumeSync() noexcept
{
    if (!m_threadRunning || m_syncStarted.load(std::memory_order_acquire))
        return;
    m_syncStarted.store(true, std::memory_order_release);
    m_startRequested.store(true, std::memory_order_release);
    wake();
}

void MidiClockSender::updateSync(double tempo) noexcept
{
    setTempo(tempo);
    request(m_tempoChanged);
}

ulvo::RealtimeScope::Counts MidiClockSender::realtimeCounts() const
{
    return m_realtime.total();
}

void MidiClockSender::reportFaults()
{
    const ulvoAudio::AudioThreadFaults::Report report = m_faults.take();
    if ((report.faults & ulvoAudio::AudioThreadFaults::kPriorityRefused) && !s_priorityRefusalLogged.exchange(true))
        qCWarning(log_devicemanager_midi_out).noquote()
            << "MIDI clock: SCHED_FIFO priority" << m_priority << "refused; the clock runs time-shared";
    if (const std::uint64_t failed = m_failedSends.exchange(0, std::memory_order_relaxed); failed > 0) {
        qCWarning(log_devicemanager_midi_out) << "MIDI clock:" << failed << "events not sent";
        qCWarning(log_devicemanager_midi).noquote()
            << "CoreMidi error occured:"
            << QString::number(static_cast<quint32>(m_lastStatus.load(std::memory_order_relaxed)), 16)
            << "on line:" << 425;
    }
}

bool MidiClockSender::requested() const noexcept
{
    return m_stopRequested.load(std::memory_order_acquire) || m_quitRequested.load(std::memory_order_acquire)
        || m_tempoChanged.load(std::memory_order_acquire) || m_restartRequested.load(std::memory_order_acquire);
}

void MidiClockSender::addCounts(const ulvo::RealtimeScope::Counts& counts) noexcept
{
    m_realtime.add(counts);
}

void MidiClockSender::sendEvent(const Event& event) noexcept
{
    int status = 0;
    if (m_port.send(event.bytes, event.length, status)) {
        m_eventsSent.fetch_add(1, std::memory_order_relaxed);
    } else if (status != 0) {
        m_lastStatus.store(status, std::memory_order_relaxed);
        m_failedSends.fetch_add(1, std::memory_order_relaxed);
    }
}

void MidiClockSender::sendStop() noexcept
{
    Event stop;
    stop.bytes[0] = ulvoMidiMessage::kMidiStop;
    sendEvent(stop);
}

void MidiClockSender::waitForStart()
{
    // The end wakes it too: a stop that came before the thread took up its
    // start is still pending then, and would wait for a start forever.
    while (!m_startRequested.load(std::memory_order_acquire) && !m_quitRequested.load(std::memory_order_acquire))
        sleepUntilWoken(0);
    m_startRequested.store(false, std::memory_order_release);
    // A start begins from the top at the tempo of now.
    m_restartRequested.store(false, std::memory_order_release);
    m_tempoChanged.store(false, std::memory_order_release);
}

bool MidiClockSender::waitUntil(std::int64_t deadline)
{
    if (requested())
        return false;
    const std::int64_t wakeAt = deadline - kWaitMarginNs;
    // Sleeps to the absolute deadline (timer on CLOCK_MONOTONIC), so
    // wake-up delays never add up; a request wakes it at once.
    while (nowNanoseconds() < wakeAt && !requested())
        sleepUntilWoken(wakeAt);
    ulvo::RealtimeScope scope;
    bool reached = true;
    while (nowNanoseconds() < deadline) {
        if (requested()) {
            reached = false;
            break;
        }
        relax();
    }
    reached = reached && !requested();
    addCounts(scope.counts());
    return reached;
}

void MidiClockSender::run()
{
    ulvo::Thread::setCurrentThreadName("MidiClock");
    if (!ulvoAudio::makeCurrentThreadRealtime(m_priority)) {
        // Without SCHED_FIFO (RLIMIT_RTPRIO 0) at least ahead of ordinary
        // threads, where RLIMIT_NICE allows; the refusal is logged once.
        m_faults.note(ulvoAudio::AudioThreadFaults::kPriorityRefused);
        static_cast<void>(::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kFallbackNice));
    }
    if (!ulvoAudio::useFineTimerSlack())
        m_faults.note(ulvoAudio::AudioThreadFaults::kWarning);

    // Stop, Start and Song Position go out together at the request; the
    // first clock follows two intervals later (the start latency callers
    // plan for), so the start list spans 26 intervals and a clock list 24.
    const auto timeList = [this](Event* list, int count, std::int64_t interval) {
        const bool startList = list == m_startList;
        for (int i = 0; i < count; ++i)
            list[i].stamp = startList ? (i < 3 ? 0 : (i - 1) * interval) : i * interval;
    };
    const auto spanOf = [this](const Event* list, std::int64_t interval) {
        return list == m_startList ? interval * (kClockEvents + 2) : interval * kClockEvents;
    };

    if (m_stopRequested.exchange(false, std::memory_order_acq_rel))
        waitForStart();
    std::int64_t interval = intervalNs(m_tempo.load(std::memory_order_acquire));
    Event* list = m_startList;
    int count = kStartEvents;
    timeList(list, count, interval);
    std::int64_t base = 0;
    std::int64_t lastBase = 0;
    bool immediate = false;

    for (;;) {
        if (!immediate && requested()) {
            if (m_stopRequested.exchange(false, std::memory_order_acq_rel)) {
                {
                    ulvo::RealtimeScope scope;
                    sendStop();
                    addCounts(scope.counts());
                }
                waitForStart();
                interval = intervalNs(m_tempo.load(std::memory_order_acquire));
                list = m_startList;
                count = kStartEvents;
                timeList(list, count, interval);
                base = 0;
            } else if (m_quitRequested.load(std::memory_order_acquire)) {
                ulvo::RealtimeScope scope;
                sendStop();
                addCounts(scope.counts());
                return;
            } else if (m_tempoChanged.exchange(false, std::memory_order_acq_rel)) {
                ulvo::RealtimeScope scope;
                const std::int64_t next = intervalNs(m_tempo.load(std::memory_order_acquire));
                const std::int64_t now = nowNanoseconds();
                // The next clock of the old spacing; the new one starts there.
                const std::int64_t remaining = lastBase > 0 ? interval - ((now - lastBase) % interval) : 0;
                list = m_clockList;
                count = kClockEvents;
                timeList(list, count, next);
                interval = next;
                base = now + remaining;
                immediate = true;
                addCounts(scope.counts());
            } else if (m_restartRequested.exchange(false, std::memory_order_acq_rel)) {
                interval = intervalNs(m_tempo.load(std::memory_order_acquire));
                list = m_startList;
                count = kStartEvents;
                timeList(list, count, interval);
                base = 0;
            }
            continue;
        }

        {
            ulvo::RealtimeScope scope;
            const std::int64_t duration = spanOf(list, interval);
            std::int64_t start = nowNanoseconds();
            if (base == 0) {
                base = start;
            } else if (start - base <= 0) {
                start = base;
            } else {
                const std::int64_t late = start - base;
                if (late >= duration) {
                    // Too far behind to catch up within a list: a new grid from now.
                    base = start;
                } else {
                    // This list absorbs the lateness; the next starts on the grid.
                    timeList(list, count,
                        static_cast<std::int64_t>(static_cast<double>(interval) * static_cast<double>(duration - late)
                            / static_cast<double>(duration)));
                }
            }
            for (int i = 0; i < count; ++i)
                list[i].stamp += start;
            immediate = false;
            lastBase = start;
            base += duration;
            addCounts(scope.counts());
        }

        bool interrupted = false;
        for (int i = 0; i < count; ++i) {
            if (!waitUntil(list[i].stamp)) {
                interrupted = true;
                break;
            }
            ulvo::RealtimeScope scope;
            sendEvent(list[i]);
            addCounts(scope.counts());
        }
        if (interrupted)
            continue; // the request drops what is pending

        list = m_clockList;
        count = kClockEvents;
        timeList(list, count, interval);
    }
}

} // namespace ulvoMidi
