#pragma once
// The process's watchdog. Threads that must stay responsive own a probe and
// ping it (a timer probe pings itself from the event loop of the thread that
// made it); the checker on the "Freeze Checker Thread" looks at every probe
// once a second and hands the probes not pinged for longer than their
// timeout to the freeze callback.
//
// The creator of a probe owns it; the checker holds it weakly, so dropping
// the last reference ends the watch.

#include <QList>
#include <QLoggingCategory>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThread;
class QTimer;

Q_DECLARE_LOGGING_CATEGORY(log_freeze)

namespace ulvoFreezeDetector
{

class Probe : public QObject
{
    Q_OBJECT
public:
    // Lives on the creating thread.
    explicit Probe(int timeoutMs);
    ~Probe() override;

    // One atomic increment: any thread, never blocks or allocates.
    void ping() noexcept { m_pings.fetch_add(1, std::memory_order_relaxed); }

    // Whether the probe is alive at checker time `now` (milliseconds): it was
    // pinged since the last check, or its last change is at most the timeout
    // ago. For the checker only.
    bool check(qint64 now);

    int timeout() const noexcept { return m_timeoutMs; }

private:
    std::atomic<int> m_pings { 0 };
    int m_lastSeenPings = -1; // never equal at the first check
    qint64 m_lastChange = 0;
    const int m_timeoutMs;
};

using ProbePtr = std::shared_ptr<Probe>;

// Pings itself every 1000 ms from the event loop of the thread that made it.
class TimerProbe : public Probe
{
    Q_OBJECT
public:
    explicit TimerProbe(int timeoutMs);

private slots:
    void onTimer();

private:
    QTimer* m_timer;
};

using FreezeCallback = std::function<void(QList<ProbePtr>)>;

// Logs the frozen probes and ends the process with "Terminating application".
void defaultFreezeCallback(QList<ProbePtr> probes);

class Controller;

// Lives on the checker thread; alone reads and changes its probe list.
class FreezeChecker : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCheckIntervalMs = 1000;

    explicit FreezeChecker(Controller* controller);

    // Ticks of the checker clock so far, in milliseconds (not wall time: a
    // process held up does not move it).
    qint64 clock() const noexcept { return m_clock; }

public slots:
    // Advances the clock by one interval, drops probes whose owners let go
    // and reports the frozen ones to the controller's callback.
    void onCheckInterval();
    void start();
    void addProbe(ulvoFreezeDetector::ProbePtr probe);
    // Probes leave only by expiring.
    void removeProbe(ulvoFreezeDetector::ProbePtr probe);

private:
    Controller* const m_controller;
    QTimer* m_checkTimer = nullptr;
    QList<std::weak_ptr<Probe>> m_probes;
    qint64 m_clock = 0;
};

class Controller : public QObject
{
    Q_OBJECT
public:
    // The process-wide controller, made on first use as a child of the
    // application object.
    static Controller* get();

    ~Controller() override;

    // A probe named `name` + "_probe" that watches the calling thread's event loop.
    std::shared_ptr<TimerProbe> createTimerProbe(const QString& name, int timeoutMs);

    // Starts the checker thread; from then on probes are checked every second.
    void startDetection();

    void setFreezeCallback(FreezeCallback callback);
    FreezeCallback getFreezeCallback() const;

private:
    Controller();
    // Names the probe, wraps it so that its last owner releases it on its own
    // thread, and hands it to the checker.
    template <class P> std::shared_ptr<P> registerProbe(P* probe, const QString& name);

    QThread* m_thread;
    QPointer<FreezeChecker> m_checker;
    FreezeCallback m_callback = &defaultFreezeCallback;
};

} // namespace ulvoFreezeDetector

Q_DECLARE_METATYPE(ulvoFreezeDetector::ProbePtr)
