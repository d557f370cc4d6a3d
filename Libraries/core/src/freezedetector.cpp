#include "ulvo/freezedetector.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

#include <mutex>

Q_LOGGING_CATEGORY(log_freeze, "ulvo.freeze", QtWarningMsg)

namespace ulvoFreezeDetector
{

Probe::Probe(int timeoutMs)
    : m_timeoutMs(timeoutMs)
{
}

Probe::~Probe() = default;

bool Probe::check(qint64 now)
{
    const int pings = m_pings.load(std::memory_order_relaxed);
    if (pings != m_lastSeenPings) {
        m_lastSeenPings = pings;
        m_lastChange = now;
        return true;
    }
    return now - m_lastChange <= m_timeoutMs;
}

TimerProbe::TimerProbe(int timeoutMs)
    : Probe(timeoutMs)
    , m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &TimerProbe::onTimer);
    m_timer->start(1000);
}

void TimerProbe::onTimer()
{
    ping();
}

void defaultFreezeCallback(QList<ProbePtr> probes)
{
    qCritical() << probes.size() << "probes have frozen:";
    for (const ProbePtr& probe : probes)
        qCritical() << "*" << probe->objectName();
    qFatal("Terminating application");
}

FreezeChecker::FreezeChecker(Controller* controller)
    : m_controller(controller)
{
}

void FreezeChecker::onCheckInterval()
{
    m_clock += kCheckIntervalMs;
    QList<ProbePtr> frozen;
    for (auto it = m_probes.begin(); it != m_probes.end();) {
        const ProbePtr probe = it->lock();
        if (!probe) {
            it = m_probes.erase(it);
            continue;
        }
        if (!probe->check(m_clock))
            frozen.append(probe);
        ++it;
    }
    if (frozen.isEmpty())
        return;
    const FreezeCallback callback = m_controller ? m_controller->getFreezeCallback() : FreezeCallback();
    if (callback)
        callback(frozen);
}

void FreezeChecker::start()
{
    if (m_checkTimer)
        return;
    m_checkTimer = new QTimer(this);
    connect(m_checkTimer, &QTimer::timeout, this, &FreezeChecker::onCheckInterval);
    m_checkTimer->start(kCheckIntervalMs);
}

void FreezeChecker::addProbe(ProbePtr probe)
{
    if (probe)
        m_probes.append(probe);
}

void FreezeChecker::removeProbe(ProbePtr) { }

Controller* Controller::get()
{
    static std::mutex s_lock;
    static QPointer<Controller> s_controller;
    const std::lock_guard<std::mutex> lock(s_lock);
    if (!s_controller) {
        qRegisterMetaType<ProbePtr>("ProbePtr");
        s_controller = new Controller();
    }
    return s_controller.data();
}

Controller::Controller()
    : m_thread(new QThread())
{
    // A child of the application, on its thread, even when another thread asks first.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        moveToThread(application->thread());
        m_thread->moveToThread(application->thread());
        setParent(application);
    }
    m_thread->setObjectName(QStringLiteral("Freeze Checker Thread"));
    auto* checker = new FreezeChecker(this);
    checker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, checker, &QObject::deleteLater);
    m_checker = checker;
}

Controller::~Controller()
{
    m_thread->quit();
    m_thread->wait();
    // A checker whose thread never ran is still there.
    delete m_checker.data();
    delete m_thread;
}

template <class P> std::shared_ptr<P> Controller::registerProbe(P* probe, const QString& name)
{
    probe->setObjectName(name + QStringLiteral("_probe"));
    // The checker may hold the last reference for a moment: a probe (and its
    // timer) is destroyed on its own thread whenever that thread still runs.
    std::shared_ptr<P> owned(probe, [](P* p) {
        QThread* home = p->thread();
        if (home && home != QThread::currentThread() && home->isRunning())
            p->deleteLater();
        else
            delete p;
    });
    // The call waiting for the checker holds the probe weakly too: a checker
    // that never started keeps no probe alive.
    if (FreezeChecker* checker = m_checker.data()) {
        const std::weak_ptr<Probe> weak = owned;
        QMetaObject::invokeMethod(
            checker,
            [checker, weak] {
                if (const ProbePtr probe = weak.lock())
                    checker->addProbe(probe);
            },
            Qt::QueuedConnection);
    }
    return owned;
}

std::shared_ptr<TimerProbe> Controller::createTimerProbe(const QString& name, int timeoutMs)
{
    qCInfo(log_freeze) << "Creating timer probe:" << name << "(" << timeoutMs << ")";
    return registerProbe(new TimerProbe(timeoutMs), name);
}

void Controller::startDetection()
{
    m_thread->start(QThread::InheritPriority);
    if (m_checker)
        QMetaObject::invokeMethod(m_checker.data(), "start", Qt::QueuedConnection);
}

void Controller::setFreezeCallback(FreezeCallback callback)
{
    m_callback = std::move(callback);
}

FreezeCallback Controller::getFreezeCallback() const
{
    return m_callback;
}

} // namespace ulvoFreezeDetector
