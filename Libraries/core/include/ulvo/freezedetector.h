#pragma once
// The process's watchdog. Threads that must stay responsive own a probe and
// ping it while they work; the "Freeze Checker Thread" looks at every probe
// once a second and hands the probes that were not pinged for longer than
// their timeout to the freeze callback. The checker's clock counts its ticks,
// not wall time, so time the process spends suspended never counts.
//
// The creator of a probe owns it; the checker only holds weak references,
// so a released probe simply drops out of checking.

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

class QThreadPool;
class QTimer;

// "ulvo.freeze": warnings and up by default.
Q_DECLARE_LOGGING_CATEGORY(log_freeze)

namespace ulvoFreezeDetector
{

class Controller;

class Probe : public QObject, public std::enable_shared_from_this<Probe>
{
    Q_OBJECT
public:
    // Lives in the thread that creates it.
    explicit Probe(int timeoutMs);

    // One atomic increment: any thread, the audio thread included; never
    // blocks, never allocates.
    void ping() noexcept { m_pingCount.fetch_add(1, std::memory_order_relaxed); }

    // Whether the probe is alive at checker time `now` (milliseconds of the
    // checker clock). Checker thread only: a changed ping count is alive and
    // restarts the wait; otherwise the probe is frozen once more than its
    // timeout has passed since the last change.
    bool check(std::int64_t now);

    int timeout() const { return m_timeout; }

private:
    std::atomic<std::int32_t> m_pingCount { 0 };
    // -1 so that the first check always sees a change.
    std::int32_t m_lastSeenPingCount = -1;
    std::int64_t m_lastChangeTime = 0;
    const std::int32_t m_timeout;
};

using ProbePtr = std::shared_ptr<Probe>;
using FreezeCallback = std::function<void(std::list<ProbePtr>)>;

// Pings itself every second from its thread's event loop: it freezes when
// that event loop stops running.
class TimerProbe : public Probe
{
    Q_OBJECT
public:
    explicit TimerProbe(int timeoutMs);

private slots:
    void onTimer();

private:
    QTimer* const m_timer;
};

// Every second posts one ping task per pool thread, ahead of the pool's other
// work: it freezes when no thread of the pool takes a task for longer than the
// timeout (or once the pool is gone).
class ThreadPoolProbe : public Probe
{
    Q_OBJECT
public:
    ThreadPoolProbe(QThreadPool* pool, int timeoutMs);

    // Priority of the ping tasks in the pool's queue.
    static constexpr int kTaskPriority = 1000;

public slots:
    void onTriggerPing();

private:
    const QPointer<QThreadPool> m_pool;
    QTimer* const m_timer;
};

// One ping of a thread-pool probe. It holds the probe weakly: a task still
// queued when its probe is released does nothing.
class ProbeTask : public QRunnable
{
public:
    explicit ProbeTask(std::weak_ptr<Probe> probe);
    void run() override;

private:
    const std::weak_ptr<Probe> m_probe;
};

// Lives in the checker thread; only it touches the probe list and the clock.
class FreezeChecker : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCheckIntervalMs = 1000;

    explicit FreezeChecker(Controller* controller);

    std::int64_t clock() const { return m_clock; }
    // Probes in the list, released ones included until the next tick.
    std::size_t probeCount() const { return m_probes.size(); }

public slots:
    // One tick: advance the clock, drop released probes, report frozen ones.
    void onCheckInterval();
    // Starts the repeating check timer (in the checker thread).
    void start();
    void addProbe(ulvoFreezeDetector::ProbePtr probe);
    // Probes leave the list only by being released.
    void removeProbe(ulvoFreezeDetector::ProbePtr probe);

private:
    Controller* const m_controller;
    QTimer* m_checkTimer = nullptr;
    std::vector<std::weak_ptr<Probe>> m_probes;
    std::int64_t m_clock = 0;
};

class Controller : public QObject
{
    Q_OBJECT
public:
    // The process-wide controller, created by the first call from any
    // thread; it is a child of the application object and lives on its
    // thread, and goes when the application's end begins (its post routines),
    // its checker thread joined and the checker deleted there.
    static Controller* get();
    ~Controller() override;

    // A plain probe; the caller keeps it and pings it.
    ProbePtr createProbe(const QString& name, int timeoutMs);
    // A probe that watches the event loop of the calling thread.
    ProbePtr createTimerProbe(const QString& name, int timeoutMs);
    // A probe that watches `pool`; its timer runs in the calling thread.
    ProbePtr createThreadPoolProbe(const QString& name, QThreadPool* pool, int timeoutMs);

    // Starts the checker thread; from then on probes are checked every second.
    void startDetection();

    void setFreezeCallback(FreezeCallback callback);
    FreezeCallback getFreezeCallback() const;

    const QThread& checkerThread() const { return m_thread; }

private:
    explicit Controller(QObject* parent);
    // Names the probe and hands it to the checker.
    ProbePtr addProbe(const char* kind, const QString& name, int timeoutMs, Probe* probe);

    QThread m_thread;
    QPointer<FreezeChecker> m_checker;
    mutable std::mutex m_callbackLock;
    FreezeCallback m_callback;
};

// Logs, at critical level, the number of frozen probes followed by
// "probes have frozen:", then "*" and each probe's object name.
void logFrozenProbes(const std::list<ProbePtr>& probes);
// logFrozenProbes, then ends the process with "Terminating application".
void defaultFreezeCallback(std::list<ProbePtr> probes);

} // namespace ulvoFreezeDetector

Q_DECLARE_METATYPE(ulvoFreezeDetector::ProbePtr)
