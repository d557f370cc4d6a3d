#include "ulvo/freezedetector.h"

#include "ulvo/ownthreaddeleter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThreadPool>
#include <QTimer>

Q_LOGGING_CATEGORY(log_freeze, "ulvo.freeze", QtWarningMsg)

namespace ulvoFreezeDetector
{

namespace
{

constexpr int kProbeTimerIntervalMs = 1000;

// Probes are Qt objects of their creating thread: the last owner may be
// another thread (a pool task, the checker), so deletion goes back there
// while that thread still runs.
void deleteProbe(Probe* probe)
{
    if (probe->thread() == QThread::currentThread())
        delete probe;
    else
        ulvo::deleteLaterWhileItsThreadRuns(probe);
}

QPointer<Controller>& processController()
{
    static QPointer<Controller> controller;
    return controller;
}

// The application delivers no event once its end has begun past its post
// routines (the checker's deletion on its own thread is one): the controller
// goes in one, before its parent the application would delete it.
void deleteProcessController()
{
    delete processController().data();
}

} // namespace

// --- probes ------------------------------------------------------------------

Probe::Probe(int timeoutMs)
    : m_timeout(timeoutMs)
{
}

bool Probe::check(std::int64_t now)
{
    const std::int32_t count = m_pingCount.load(std::memory_order_relaxed);
    if (count != m_lastSeenPingCount) {
        m_lastSeenPingCount = count;
        m_lastChangeTime = now;
        return true;
    }
    return now - m_lastChangeTime <= m_timeout;
}

TimerProbe::TimerProbe(int timeoutMs)
    : Probe(timeoutMs)
    , m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &TimerProbe::onTimer);
    m_timer->start(kProbeTimerIntervalMs);
}

void TimerProbe::onTimer()
{
    ping();
}

ThreadPoolProbe::ThreadPoolProbe(QThreadPool* pool, int timeoutMs)
    : Probe(timeoutMs)
    , m_pool(pool)
    , m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &ThreadPoolProbe::onTriggerPing);
    m_timer->start(kProbeTimerIntervalMs);
}

void ThreadPoolProbe::onTriggerPing()
{
    if (!m_pool)
        return;
    const std::weak_ptr<Probe> self = weak_from_this();
    for (int i = 0; i < m_pool->maxThreadCount(); ++i)
        m_pool->start(new ProbeTask(self), kTaskPriority);
}

ProbeTask::ProbeTask(std::weak_ptr<Probe> probe)
    : m_probe(std::move(probe))
{
    setAutoDelete(true);
}

void ProbeTask::run()
{
    if (const ProbePtr probe = m_probe.lock())
        probe->ping();
}

// --- checker -------------------------------------------------------------------

FreezeChecker::FreezeChecker(Controller* controller)
    : m_controller(controller)
{
}

void FreezeChecker::onCheckInterval()
{
    m_clock += m_checkTimer ? m_checkTimer->interval() : kCheckIntervalMs;
    std::list<ProbePtr> frozen;
    for (auto it = m_probes.begin(); it != m_probes.end();) {
        const ProbePtr probe = it->lock();
        if (!probe) {
            it = m_probes.erase(it);
            continue;
        }
        if (!probe->check(m_clock))
            frozen.push_back(probe);
        ++it;
    }
    if (frozen.empty() || !m_controller)
        return;
    if (const FreezeCallback callback = m_controller->getFreezeCallback())
        callback(std::move(frozen));
}

void FreezeChecker::start()
{
    if (m_checkTimer)
        return;
    m_checkTimer = new QTimer(this);
    m_checkTimer->setInterval(kCheckIntervalMs);
    connect(m_checkTimer, &QTimer::timeout, this, &FreezeChecker::onCheckInterval);
    m_checkTimer->start();
}

void FreezeChecker::addProbe(ProbePtr probe)
{
    if (probe)
        m_probes.push_back(probe);
}

void FreezeChecker::removeProbe(ProbePtr) { }

// --- controller ------------------------------------------------------------------

Controller* Controller::get()
{
    // The network thread may ask before the main thread does.
    static std::mutex creation;
    const std::lock_guard<std::mutex> guard(creation);
    QPointer<Controller>& controller = processController();
    if (!controller) {
        qRegisterMetaType<ProbePtr>("ProbePtr");
        qRegisterMetaType<ProbePtr>("ulvoFreezeDetector::ProbePtr");
        // A child of the application on the application's thread, also when
        // another thread asks first.
        QCoreApplication* application = QCoreApplication::instance();
        if (application)
            qAddPostRoutine(&deleteProcessController);
        if (!application || application->thread() == QThread::currentThread()) {
            controller = new Controller(application);
        } else {
            controller = new Controller(nullptr);
            controller->moveToThread(application->thread());
            controller->m_thread.moveToThread(application->thread());
            controller->setParent(application);
        }
    }
    return controller;
}

Controller::Controller(QObject* parent)
    : QObject(parent)
    , m_callback(&defaultFreezeCallback)
{
    m_thread.setObjectName(QStringLiteral("Freeze Checker Thread"));
    auto* checker = new FreezeChecker(this);
    checker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, checker, &QObject::deleteLater);
    m_checker = checker;
}

Controller::~Controller()
{
    if (m_thread.isRunning()) {
        m_thread.quit();
        m_thread.wait();
    } else {
        // Never started: nothing else can reach the checker.
        delete m_checker.data();
    }
}

ProbePtr Controller::addProbe(const char* kind, const QString& name, int timeoutMs, Probe* created)
{
    const ProbePtr probe(created, &deleteProbe);
    qCInfo(log_freeze).noquote() << kind << name << "(" << timeoutMs << ")";
    probe->setObjectName(name + QStringLiteral("_probe"));
    // The queued call holds the probe weakly too: a probe released before the
    // checker runs never reaches the list.
    if (FreezeChecker* checker = m_checker.data()) {
        QMetaObject::invokeMethod(
            checker,
            [checker, weak = std::weak_ptr<Probe>(probe)] {
                if (const ProbePtr alive = weak.lock())
                    checker->addProbe(alive);
            },
            Qt::QueuedConnection);
    }
    return probe;
}

ProbePtr Controller::createProbe(const QString& name, int timeoutMs)
{
    return addProbe("Creating probe:", name, timeoutMs, new Probe(timeoutMs));
}

ProbePtr Controller::createTimerProbe(const QString& name, int timeoutMs)
{
    return addProbe("Creating timer probe:", name, timeoutMs, new TimerProbe(timeoutMs));
}

ProbePtr Controller::createThreadPoolProbe(const QString& name, QThreadPool* pool, int timeoutMs)
{
    return addProbe("Creating threadpool probe:", name, timeoutMs, new ThreadPoolProbe(pool, timeoutMs));
}

void Controller::startDetection()
{
    if (m_thread.isRunning())
        return;
    m_thread.start(QThread::InheritPriority);
    if (FreezeChecker* checker = m_checker.data())
        QMetaObject::invokeMethod(checker, &FreezeChecker::start, Qt::QueuedConnection);
}

void Controller::setFreezeCallback(FreezeCallback callback)
{
    const std::lock_guard<std::mutex> guard(m_callbackLock);
    m_callback = std::move(callback);
}

FreezeCallback Controller::getFreezeCallback() const
{
    const std::lock_guard<std::mutex> guard(m_callbackLock);
    return m_callback;
}

// --- callbacks ---------------------------------------------------------------------

void logFrozenProbes(const std::list<ProbePtr>& probes)
{
    qCritical().noquote() << probes.size() << "probes have frozen:";
    for (const ProbePtr& probe : probes)
        qCritical().noquote() << "*" << probe->objectName();
}

void defaultFreezeCallback(std::list<ProbePtr> probes)
{
    logFrozenProbes(probes);
    qFatal("Terminating application");
}

} // namespace ulvoFreezeDetector
