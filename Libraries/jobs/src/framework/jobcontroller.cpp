#include "jobs/framework/jobcontroller.h"

#include "jobs/framework/sequence.h"
#include "jobs/jobslogging.h"

#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"

#include "ulvo/platformutils.h"
#include "ulvo/threadhandoff.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <ThreadWeaver/Thread>

#include <algorithm>
#include <ctime>
#include <random>

const char* const JobController::kIconDefault = "Default";
const char* const JobController::kIconAddTracks = "AddTracks";
const char* const JobController::kIconRemoveTracks = "RemoveTracks";
const char* const JobController::kIconAnalyzeTracks = "AnalyzeTracks";
const char* const JobController::kIconUpdateITunes = "UpdateITunes";
const char* const JobController::kIconUpdateSerato = "UpdateSerato";
const char* const JobController::kIconUpdateTraktor = "UpdateTraktor";
const char* const JobController::kIconUpdateRekordBox = "UpdateRekordBox";
const char* const JobController::kIconSyncModifiedTracks = "SyncModifiedTracks";
const char* const JobController::kIconReimportMetadata = "ReimportMetadata";
const char* const JobController::kIconRefresh = "Refresh";
const char* const JobController::kIconZvxExport = "ZvxExport";
const char* const JobController::kAllDrives = "ALL_DRIVES";

ThreadWeaver::ResourceRestrictionPolicy JobController::kImportJobPolicy(1);

namespace
{

// Reports wait at most this long for their delivery: the interface shows no
// more than this many changes a second, and the controller's thread is woken
// once per interval rather than twice per item a job handles.
constexpr qint64 kReportIntervalMs = 40;
// A delivery tells for no longer than this (the thread's own processor time)
// and leaves the rest to a posted continuation, so the thread's other work is
// not held up.
constexpr qint64 kDeliveryBudgetMs = 5;
// What a start or an end releases is told past the budget, so that its job's
// caller hears of the job's last reports before the end, but for no longer
// than this: another job that reports faster than the thread tells must not
// hold the thread's timers and interface up. Only under such a flood may a
// caller's own end come before some of its job's reports.
constexpr qint64 kReleasedCapMs = 50;

// The processor time the calling thread has spent, in milliseconds: what a
// delivery's budget and cap count, so that a busy machine that runs the
// thread only part of the time tells as much in one delivery as an idle one.
qint64 threadMilliseconds()
{
    timespec now {};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0)
        return 0;
    return static_cast<qint64>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

unsigned randomNumber()
{
    thread_local std::mt19937 engine { std::random_device {}() };
    return engine();
}

// Whether the trigger is on; switches it off afterwards when asked.
bool triggered(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<Translator> holder = property ? property->translator() : ulvo::refptr<Translator>();
    auto* trigger = qobject_cast<ActionTriggerTranslator*>(holder.get());
    return trigger != nullptr && trigger->state();
}

void switchOff(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<Translator> holder = property ? property->translator() : ulvo::refptr<Translator>();
    if (auto* trigger = qobject_cast<ActionTriggerTranslator*>(holder.get()))
        trigger->toggle(false);
}

QString textOf(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<Translator> holder = property ? property->translator() : ulvo::refptr<Translator>();
    auto* text = qobject_cast<StringTranslator*>(holder.get());
    return text != nullptr ? text->string() : QString();
}

void clearText(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<Translator> holder = property ? property->translator() : ulvo::refptr<Translator>();
    if (auto* text = qobject_cast<StringTranslator*>(holder.get()))
        text->setString(QString());
}

const bool s_metaTypesRegistered = [] {
    qRegisterMetaType<ThreadWeaver::JobPointer>("ThreadWeaver::JobPointer");
    qRegisterMetaType<ThreadWeaver::JobInterface*>("ThreadWeaver::JobInterface*");
    return true;
}();

} // namespace

JobManagementDecorator::JobManagementDecorator(ThreadWeaver::JobInterface* job, QObject* parent)
    : QObject(parent)
    , ThreadWeaver::IdDecorator(job, true)
{
}

void JobManagementDecorator::aboutToBeDequeued(ThreadWeaver::QueueAPI* api)
{
    emit jobAboutToBeDequeued(job());
    ThreadWeaver::IdDecorator::aboutToBeDequeued(api);
}

void FakeJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    const unsigned steps = 100 + randomNumber() % 1000;
    const std::atomic<bool>& abort = shouldAbort(self);
    for (unsigned i = 0; !abort.load(std::memory_order_relaxed) && i < steps; ++i) {
        reportProgress(self, static_cast<float>(i) / static_cast<float>(steps));
        reportProgressMessage(self, QStringLiteral("%1 remaining").arg(steps - 1 - i));
        ulvoUtils::thread::msleep(randomNumber() % 10);
    }
}

JobController::JobController(StateNode* parent, StateMap* stateMap)
    : QObject(nullptr)
    , StateNode(parent, "Jobs", stateMap, parent != nullptr)
    , m_queue(std::make_unique<ThreadWeaver::Queue>())
{
    (void)s_metaTypesRegistered;
    m_dequeueJob = registerProperty("DequeueJob", StringTranslator::createInitialState(), Observe);
    m_dequeueAllJobs = registerProperty(
        "DequeueAllJobs", ActionTriggerTranslator::createInitialState(false, false, "", ""), Observe);
    m_cancelJob = registerProperty("CancelJob", StringTranslator::createInitialState(), Observe);
    m_cancelRunningJobs = registerProperty(
        "CancelRunningJobs", ActionTriggerTranslator::createInitialState(false, false, "", ""), Observe);
    m_cancelAllJobs
        = registerProperty("CancelAllJobs", ActionTriggerTranslator::createInitialState(false, false, "", ""), Observe);
    const State emptyList = StringListTranslator::createInitialStateCStr(0, 0, {}, 0, true);
    m_enqueuedJobs = registerProperty("EnqueuedJobs", emptyList, 0);
    m_runningJobs = registerProperty("RunningJobs", emptyList, 0);
    m_highPriorityJobs = registerProperty("HighPriorityJobs", emptyList, 0);
    m_allJobs = registerProperty("AllJobs", emptyList, 0);
    m_spawnFakeJobs
        = registerProperty("SpawnFakeJobs", ActionTriggerTranslator::createInitialState(false, false, "", ""), Observe);
    m_enqueuedList.bind(m_enqueuedJobs);
    m_runningList.bind(m_runningJobs);
    m_highPriorityList.bind(m_highPriorityJobs);
    m_allList.bind(m_allJobs);

    if (log_vantor_jobcontroller().isDebugEnabled()) {
        connect(this, &JobController::jobDone, this, &JobController::debug_jobDone);
        connect(this, &JobController::jobStarted, this, &JobController::debug_jobStarted);
        connect(this, &JobController::jobProgress, this, &JobController::debug_jobProgress);
        connect(this, &JobController::jobProgressMessage, this, &JobController::debug_jobProgressMessage);
    }
    if (log_vantor_jobcontroller().isCriticalEnabled())
        connect(this, &JobController::jobFailed, this, &JobController::debug_jobFailed);
}

JobController::~JobController()
{
    cancelAllJobs();
    if (m_queue) {
        m_queue->finish();
        ulvo::takeOver(JobHandOffs::ended(this));
        m_queue->shutDown();
        m_queue.reset();
    }
    // Events not told hold references of their jobs too; later ones are dropped.
    m_events->close();
    // Removals still posted to this object hold the last references of their
    // jobs, and a job's destruction reaches the global policy: they go now,
    // while the policy lives, not when the QObject base drops its events.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    deleteReturnedJobs();
    const std::lock_guard<std::mutex> jobs(m_jobsLock);
    const std::lock_guard<std::mutex> drives(m_drivesLock);
    m_jobs.clear();
    m_innermostOf.clear();
    m_drives.clear();
}

void JobController::handBack(ulvoWeaver::QObjectProgressDecorator* job)
{
    bool first = false;
    {
        const std::lock_guard<std::mutex> lock(m_returnedLock);
        first = m_returnedJobs.empty();
        m_returnedJobs.push_back(job);
    }
    if (first)
        QMetaObject::invokeMethod(
            this, [this] { deleteReturnedJobs(); }, Qt::QueuedConnection);
}

void JobController::deleteReturnedJobs()
{
    std::vector<ulvoWeaver::QObjectProgressDecorator*> returned;
    {
        const std::lock_guard<std::mutex> lock(m_returnedLock);
        returned.swap(m_returnedJobs);
    }
    for (ulvoWeaver::QObjectProgressDecorator* job : returned)
        delete job;
}

namespace
{
// The error a failed job leaves for the user: its own, or a sequence's
// element's that failed it (a sequence ends at its first failed element).
QByteArray errorOfFailedJob(ThreadWeaver::JobInterface* job)
{
    ThreadWeaver::JobInterface* const innermost = innermostJob(job);
    if (const Job* failed = dynamic_cast<const Job*>(innermost))
        return failed->error();
    for (const ThreadWeaver::JobPointer& element : sequenceElements(innermost))
        if (element && element->status() == ThreadWeaver::JobInterface::Status_Failed)
            return errorOfFailedJob(element.data());
    return {};
}
} // namespace

ThreadWeaver::JobInterface* JobController::getBaseJob(ThreadWeaver::JobInterface* job)
{
    return innermostJob(job);
}

Job* JobController::getJobPtr(ThreadWeaver::JobInterface* job)
{
    if (job == nullptr)
        return nullptr;
    for (ThreadWeaver::JobInterface* current = job; current != nullptr;) {
        auto* decorator = dynamic_cast<ThreadWeaver::IdDecorator*>(current);
        if (decorator == nullptr)
            break;
        current = decorator->job();
        if (Job* found = dynamic_cast<Job*>(current))
            return found;
    }
    return dynamic_cast<Job*>(job);
}

void JobController::lockAndAssignQueuePolicy(ThreadWeaver::JobInterface* job, ThreadWeaver::QueuePolicy* policy)
{
    if (job == nullptr || policy == nullptr)
        return;
    QMutex* mutex = job->mutex();
    if (mutex != nullptr)
        mutex->lock();
    job->assignQueuePolicy(policy);
    if (mutex != nullptr)
        mutex->unlock();
}

void JobController::applyResourceLockInterface(ThreadWeaver::JobInterface* job)
{
    if (Job* found = getJobPtr(job)) {
        found->setResourceLockInterface(this);
        return;
    }
    for (const ThreadWeaver::JobPointer& element : sequenceElements(innermostJob(job)))
        applyResourceLockInterface(element.data());
}

QSharedPointer<JobEndBeacon> JobController::enqueueJob(ThreadWeaver::JobInterface* job, const QString& displayName,
    const QString& iconName, bool interruptable, bool blocksAllOtherJobs)
{
    if (QThread::currentThread() != thread()) {
        // The job is owned by the posted call; dropped unrun when the
        // controller goes away first.
        auto holder = std::make_shared<std::unique_ptr<ThreadWeaver::JobInterface>>(job);
        QMetaObject::invokeMethod(
            this,
            [this, holder, displayName, iconName, interruptable, blocksAllOtherJobs] {
                enqueueJob(holder->release(), displayName, iconName, interruptable, blocksAllOtherJobs);
            },
            Qt::QueuedConnection);
        return {};
    }
    if (!m_queue)
        return {};
    if (job == nullptr) {
        qCWarning(log_vantor_jobcontroller) << "enqueueJob: no job given";
        return {};
    }
    ThreadWeaver::JobInterface* const innermost = innermostJob(job);
    {
        const std::lock_guard<std::mutex> lock(m_jobsLock);
        if (m_jobs.count(innermost) != 0) {
            qCWarning(log_vantor_jobcontroller) << "enqueueJob: the job is already queued:" << innermost;
            return {};
        }
    }

    if (blocksAllOtherJobs)
        m_globalPolicy.setBlockingJob(job);
    lockAndAssignQueuePolicy(innermost, &m_globalPolicy);
    applyResourceLockInterface(job);

    auto* signalling = new ThreadWeaver::QObjectDecorator(job, true);
    auto* management = new JobManagementDecorator(signalling);
    connect(management, &JobManagementDecorator::jobAboutToBeDequeued, this, &JobController::onJobAboutToBeDequeued);
    auto* progress = new ulvoWeaver::QObjectProgressDecorator(management);
    progress->setEventQueue(m_events);
    // Start and end join the reports in one queue, on the worker thread as
    // they happen, so this thread is told them in that order. The outer
    // decorator owns the signalling one and runs while it emits.
    using Kind = ulvoWeaver::JobEvent::Kind;
    const auto tellAs = [progress](Kind kind) {
        return [progress, kind](ThreadWeaver::JobPointer told) {
            ulvoWeaver::JobEvent event;
            event.kind = kind;
            event.job = std::move(told);
            progress->tell(std::move(event));
        };
    };
    connect(
        signalling, &ThreadWeaver::QObjectDecorator::started, progress, tellAs(Kind::Started), Qt::DirectConnection);
    connect(signalling, &ThreadWeaver::QObjectDecorator::failed, progress, tellAs(Kind::Failed), Qt::DirectConnection);
    connect(signalling, &ThreadWeaver::QObjectDecorator::done, progress, tellAs(Kind::Done), Qt::DirectConnection);
    connect(progress, &ulvoWeaver::QObjectProgressDecorator::eventsWaiting, this, &JobController::deliverEvents,
        Qt::QueuedConnection);
    // Deleted on this thread also when a worker lets go of the job last;
    // here at once, without the controller, which a monitor node may outlive.
    const QSharedPointer<ulvoWeaver::QObjectProgressDecorator> outer(
        progress, [this](ulvoWeaver::QObjectProgressDecorator* job) {
            if (job->thread() == QThread::currentThread())
                delete job;
            else
                handBack(job);
        });

    Entry entry;
    entry.outer = outer;
    entry.signalling = signalling;
    entry.layers = { progress, management, signalling, job };
    {
        const std::lock_guard<std::mutex> lock(m_jobsLock);
        ++m_jobCounter;
        entry.name = QStringLiteral("Job_%1").arg(m_jobCounter).toStdString();
    }
    entry.node = ulvo::refptr<JobMonitorNode>(
        new JobMonitorNode(outer, displayName, iconName, this, entry.name, stateMap().get(), interruptable, true));
    // The node hears of its job through the controller's handlers, which call
    // its slots in the order of the events.

    const QSharedPointer<JobEndBeacon> handle(new JobEndBeacon(ulvo::refptr<JobController>(this), innermost));
    entry.handle = handle;
    if (auto* sequence = dynamic_cast<SequenceWithProgress*>(job))
        sequence->setSelf(outer);

    const std::string& name = entry.name;
    bool firstWaiting = false;
    {
        // Table and hand-over change together, so a dequeue finds the job in
        // one of the two places.
        const std::lock_guard<std::mutex> lock(m_jobsLock);
        m_jobs[innermost] = entry;
        for (ThreadWeaver::JobInterface* layer : entry.layers)
            if (layer != nullptr && layer != innermost)
                m_innermostOf[layer] = innermost;
        firstWaiting = m_handOver.isEmpty();
        m_handOver.append(outer.staticCast<ThreadWeaver::JobInterface>());
    }
    if (firstWaiting)
        QMetaObject::invokeMethod(
            this, [this] { handOverToQueue(); }, Qt::QueuedConnection);
    m_enqueuedList.append(name);
    if (job->priority() > 100)
        m_highPriorityList.append(name);
    m_allList.append(name);
    return handle;
}

ThreadWeaver::JobInterface* JobController::tableKey(ThreadWeaver::JobInterface* job) const
{
    if (m_jobs.count(job) != 0)
        return job;
    const auto layer = m_innermostOf.find(job);
    return layer != m_innermostOf.end() ? layer->second : nullptr;
}

bool JobController::findEntry(ThreadWeaver::JobInterface* job, Entry& out) const
{
    const std::lock_guard<std::mutex> lock(m_jobsLock);
    ThreadWeaver::JobInterface* key = tableKey(job);
    // A decorator of the caller's own around a job in the table.
    if (key == nullptr && job != nullptr)
        key = innermostJob(job);
    const auto found = m_jobs.find(key);
    if (found == m_jobs.end())
        return false;
    out = found->second;
    return true;
}

bool JobController::findEntryByName(const QString& name, Entry& out) const
{
    const std::string wanted = name.toStdString();
    const std::lock_guard<std::mutex> lock(m_jobsLock);
    for (const auto& [job, entry] : m_jobs) {
        if (entry.name == wanted) {
            out = entry;
            return true;
        }
    }
    return false;
}

void JobController::onJobStarted(ThreadWeaver::JobPointer job)
{
    Entry entry;
    if (!findEntry(job.data(), entry))
        return;
    m_enqueuedList.removeOne(entry.name);
    m_runningList.append(entry.name);
    entry.node->onJobStarted(job);
    emit jobStarted(job);
}

void JobController::onJobFailed(ThreadWeaver::JobPointer job)
{
    Entry entry;
    if (!findEntry(job.data(), entry))
        return;
    entry.node->onJobFailed(job);
    if (job->status() == ThreadWeaver::JobInterface::Status_Failed) {
        const QByteArray error = errorOfFailedJob(job.data());
        if (!error.isEmpty())
            setJobError(error);
    }
    emit jobFailed(job);
}

void JobController::onJobDone(ThreadWeaver::JobPointer job)
{
    Entry entry;
    if (!findEntry(job.data(), entry))
        return;
    entry.node->onJobDone(job);
    const QSharedPointer<ulvoWeaver::QObjectProgressDecorator> outer = internalRemoveJob(job.data());
    emit jobDone(job);
}

void JobController::onJobProgress(ThreadWeaver::JobPointer job, float progress)
{
    // A report from after its job's end (a helper thread of the job) is
    // dropped: the job has been told to have ended.
    Entry entry;
    if (!findEntry(job.data(), entry))
        return;
    entry.node->onJobProgress(job, progress);
    emit jobProgress(job, progress);
}

void JobController::onJobProgressMessage(ThreadWeaver::JobPointer job, const QString& message)
{
    Entry entry;
    if (!findEntry(job.data(), entry))
        return;
    entry.node->onJobProgressMessage(job, message);
    emit jobProgressMessage(job, message);
}

void JobController::deliverEvents(quint64 releases, bool urgent)
{
    deliver(releases, urgent, urgent ? releases : 0);
}

void JobController::deliver(quint64 releases, bool urgent, quint64 whole)
{
    m_released = std::max(m_released, releases);
    // Nothing waits (a delivery of another call took it): the next push asks
    // again, as the delivery that took it may have left that to this call.
    if (m_events->endIfEmpty())
        return;
    if (!urgent && m_lastDelivery.isValid()) {
        const qint64 since = m_lastDelivery.elapsed();
        if (since < kReportIntervalMs) {
            // The timer lives on this thread and calls nothing once the
            // controller is gone. It posts its delivery rather than telling
            // itself, so the events' jobs' own signals posted before them
            // still come first.
            if (!m_deliveryScheduled) {
                m_deliveryScheduled = true;
                QTimer::singleShot(static_cast<int>(kReportIntervalMs - since), this, [this] {
                    m_deliveryScheduled = false;
                    m_lastDelivery.invalidate();
                    postContinuation();
                });
            }
            return;
        }
    }
    deliverNow(whole);
}

void JobController::deliverNow(quint64 whole)
{
    m_lastDelivery.start();
    const qint64 started = threadMilliseconds();
    // A handler may let go of the controller.
    const std::shared_ptr<ulvoWeaver::JobEventQueue> events = m_events;
    const QPointer<JobController> alive(this);
    // Counted on this thread's clock, as the budget is. A clock behind the
    // overrun (the controller moved to another thread) lets the guard lapse.
    const qint64 sinceOverrun = started - m_lastOverrunMs;
    if (m_lastOverrunMs >= 0 && sinceOverrun >= 0 && sinceOverrun < kReleasedCapMs)
        whole = 0;
    // Only what was released, for a few milliseconds, or what a start or an
    // end released up to the cap: jobs that report faster than this thread
    // tells must not keep it here.
    bool pastBudget = false;
    while (alive) {
        const qint64 elapsed = threadMilliseconds() - started;
        if (elapsed >= kDeliveryBudgetMs) {
            if (elapsed >= kReleasedCapMs || !events->oldestReleased(whole))
                break;
            pastBudget = true;
        }
        const std::optional<ulvoWeaver::JobEvent> event = events->pop(m_released);
        if (!event)
            break;
        // Should the handler run an event loop, that loop must be told the
        // rest: a delivery for it waits in this thread's queue.
        postContinuation();
        tellEvent(*event);
    }
    if (!alive)
        return;
    if (pastBudget)
        m_lastOverrunMs = threadMilliseconds();
    // What is left waits for a call posted now: it did not ask for one when
    // an earlier event had, or this delivery ran out of time.
    postContinuation();
}

void JobController::postContinuation()
{
    if (m_continuationPosted)
        return;
    // Whatever is pushed after this asks for a delivery of its own.
    const ulvoWeaver::JobEventQueue::Left left = m_events->endDelivery();
    if (left.size == 0)
        return;
    m_continuationPosted = true;
    const quint64 upTo = left.lastTicket;
    QMetaObject::invokeMethod(
        this,
        [this, upTo] {
            m_continuationPosted = false;
            // Events an earlier call released are still untold: the last
            // delivery ran out of time, or a handler's event loop runs this.
            // They go on at this pass; waiting for the report interval would
            // tell them a few milliseconds in each interval, and a job's end
            // behind a long backlog would come ever later.
            deliver(upTo, m_events->oldestReleased(m_released), 0);
        },
        Qt::QueuedConnection);
}

void JobController::tellEvent(const ulvoWeaver::JobEvent& event)
{
    using Kind = ulvoWeaver::JobEvent::Kind;
    switch (event.kind) {
    case Kind::Started:
        onJobStarted(event.job);
        break;
    case Kind::Progress:
        onJobProgress(event.job, event.progress);
        break;
    case Kind::Message:
        onJobProgressMessage(event.job, event.message);
        break;
    case Kind::Failed:
        onJobFailed(event.job);
        break;
    case Kind::Done:
        onJobDone(event.job);
        break;
    }
}

void JobController::onJobAboutToBeDequeued(ThreadWeaver::JobInterface* job)
{
    qCDebug(log_vantor_jobcontroller) << "[" << job << "] Job is being dequed";
    // The queue calls this with its own lock held: the table entry goes now,
    // so a dequeue that succeeded has removed the job, while the lists, the
    // node and the handle are told once the queue is free again.
    Entry removed;
    if (!takeEntry(job, removed))
        return;
    QMetaObject::invokeMethod(
        this, [this, removed] { finishRemoval(removed); }, Qt::QueuedConnection);
}

bool JobController::takeEntry(ThreadWeaver::JobInterface* job, Entry& removed)
{
    if (job == nullptr)
        return false;
    ThreadWeaver::JobInterface* innermost = nullptr;
    {
        const std::lock_guard<std::mutex> lock(m_jobsLock);
        innermost = tableKey(job);
        if (innermost == nullptr)
            innermost = innermostJob(job);
        const auto found = m_jobs.find(innermost);
        if (found == m_jobs.end())
            return false;
        removed = found->second;
        m_jobs.erase(found);
        for (ThreadWeaver::JobInterface* layer : removed.layers)
            m_innermostOf.erase(layer);

        const std::lock_guard<std::mutex> drives(m_drivesLock);
        for (auto drive = m_drives.begin(); drive != m_drives.end();) {
            auto& users = drive->second;
            const auto user = std::find_if(users.begin(), users.end(),
                [innermost](const ThreadWeaver::JobPointer& p) { return innermostJob(p.data()) == innermost; });
            if (user != users.end())
                users.erase(user);
            drive = users.empty() ? m_drives.erase(drive) : std::next(drive);
        }
    }
    // The job has left: its last reference may be dropped after this
    // controller is gone (by a handler of its end that lets go of the
    // controller, or by a receiver that keeps its pointer), and its
    // destruction must not reach the policy then. A job that leaves has ended
    // or never ran, so the queue asks the policy nothing more of it.
    {
        QMutexLocker lock(innermost->mutex());
        innermost->removeQueuePolicy(&m_globalPolicy);
    }
    // A blocking job that leaves without having run must not hold the queue back.
    if (m_globalPolicy.forgetBlockingJob(innermost))
        rescheduleLater();
    return true;
}

void JobController::finishRemoval(const Entry& removed)
{
    // The job's eventsWaiting stays connected: a report pushed after its end
    // (from a helper thread of the job) must still bring a delivery, which
    // drops it, or it would hold its job and leave the queue's "asked" mark
    // set with no call to come.
    m_enqueuedList.removeOne(removed.name);
    m_runningList.removeOne(removed.name);
    m_highPriorityList.removeOne(removed.name);
    m_allList.removeOne(removed.name);
    // Leaves this node's children and the state tree.
    removed.node->retireProperties();

    if (const QSharedPointer<JobEndBeacon> handle = removed.handle.toStrongRef())
        handle->jobDone();
}

QSharedPointer<ulvoWeaver::QObjectProgressDecorator> JobController::internalRemoveJob(ThreadWeaver::JobInterface* job)
{
    Entry removed;
    if (!takeEntry(job, removed))
        return {};
    finishRemoval(removed);
    return removed.outer;
}

void JobController::handOverToQueue()
{
    const std::lock_guard<std::mutex> handingOver(m_handOverLock);
    QVector<ThreadWeaver::JobPointer> waiting;
    {
        const std::lock_guard<std::mutex> lock(m_jobsLock);
        if (!m_queue)
            return;
        waiting.swap(m_handOver);
    }
    if (waiting.isEmpty())
        return;
    // The queue sorts each job in by priority as it would one at a time.
    ulvo::handOff(JobHandOffs::queued(this));
    m_queue->enqueue(waiting);
}

bool JobController::takeFromHandOver(const ThreadWeaver::JobPointer& outer)
{
    {
        const std::lock_guard<std::mutex> lock(m_jobsLock);
        if (!m_handOver.removeOne(outer))
            return false;
    }
    // What the queue's dequeue reports, without the queue: the job never
    // reached it.
    onJobAboutToBeDequeued(outer.data());
    return true;
}

void JobController::takeAllFromHandOver()
{
    QVector<ThreadWeaver::JobPointer> waiting;
    {
        const std::lock_guard<std::mutex> lock(m_jobsLock);
        waiting.swap(m_handOver);
    }
    for (const ThreadWeaver::JobPointer& job : waiting)
        onJobAboutToBeDequeued(job.data());
}

void JobController::rescheduleLater()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_queue)
                m_queue->reschedule();
        },
        Qt::QueuedConnection);
}

bool JobController::dequeueJob(ThreadWeaver::JobInterface* job)
{
    if (!m_queue)
        return true;
    Entry entry;
    if (!findEntry(job, entry))
        return false;
    const ThreadWeaver::JobPointer outer = entry.outer.staticCast<ThreadWeaver::JobInterface>();
    const std::lock_guard<std::mutex> handingOver(m_handOverLock);
    return takeFromHandOver(outer) || m_queue->dequeue(outer);
}

void JobController::abortAndDequeueJob(ThreadWeaver::JobInterface* baseJob)
{
    Entry entry;
    if (!findEntry(baseJob, entry))
        return;
    entry.outer->requestAbort();
    dequeueJob(entry.outer.data());
}

bool JobController::hasJobs() const
{
    const std::lock_guard<std::mutex> lock(m_jobsLock);
    return !m_jobs.empty();
}

void JobController::cancelAllJobs()
{
    std::vector<Entry> entries;
    {
        const std::lock_guard<std::mutex> lock(m_jobsLock);
        for (const auto& [job, entry] : m_jobs)
            entries.push_back(entry);
    }
    bool unblocked = false;
    for (const Entry& entry : entries) {
        entry.outer->requestAbort();
        dequeueJob(entry.outer.data());
        ThreadWeaver::JobInterface* const innermost = innermostJob(entry.outer.data());
        if (innermost != nullptr) {
            QMutexLocker lock(innermost->mutex());
            innermost->removeQueuePolicy(&m_globalPolicy);
        }
        // Without the policy the queue no longer tells it when a running
        // blocking job ends: its registration ends here, or it would hold
        // every later job back for good.
        unblocked = m_globalPolicy.forgetBlockingJob(innermost) || unblocked;
    }
    if (unblocked)
        rescheduleLater();
}

void JobController::jobUsingDrive(ThreadWeaver::JobPointer job, const QString& drive)
{
    const std::lock_guard<std::mutex> lock(m_drivesLock);
    m_drives[drive].push_back(job);
}

void JobController::jobDoneUsingDrive(ThreadWeaver::JobPointer job, const QString& drive)
{
    const std::lock_guard<std::mutex> lock(m_drivesLock);
    const auto found = m_drives.find(drive);
    if (found == m_drives.end())
        return;
    auto& users = found->second;
    const auto user = std::find(users.begin(), users.end(), job);
    if (user != users.end())
        users.erase(user);
    if (users.empty())
        m_drives.erase(found);
}

void JobController::jobUsingAllDrives(ThreadWeaver::JobPointer job)
{
    jobUsingDrive(job, QString::fromLatin1(kAllDrives));
}

void JobController::jobDoneUsingAllDrives(ThreadWeaver::JobPointer job)
{
    jobDoneUsingDrive(job, QString::fromLatin1(kAllDrives));
}

bool JobController::isDriveInUse(const QString& drive) const
{
    const std::lock_guard<std::mutex> lock(m_drivesLock);
    return m_drives.count(drive) != 0;
}

bool JobController::isAnyDriveInUse() const
{
    return isDriveInUse(QString::fromLatin1(kAllDrives));
}

void JobController::requestAbortJobsUsingDrive(const QString& drive)
{
    const std::lock_guard<std::mutex> lock(m_drivesLock);
    const auto found = m_drives.find(drive);
    if (found == m_drives.end())
        return;
    for (const ThreadWeaver::JobPointer& job : found->second)
        if (job)
            job->requestAbort();
}

void JobController::requestAbortJobsUsingAnyDrive()
{
    requestAbortJobsUsingDrive(QString::fromLatin1(kAllDrives));
}

void JobController::setJobError(const QByteArray& error)
{
    {
        const std::lock_guard<std::mutex> lock(m_errorLock);
        m_jobError = error;
    }
    emit jobErrorChanged();
}

QByteArray JobController::jobError() const
{
    const std::lock_guard<std::mutex> lock(m_errorLock);
    return m_jobError;
}

void JobController::stateChanged(Property* property)
{
    if (property == m_dequeueJob.get())
        onDequeueJob();
    else if (property == m_dequeueAllJobs.get())
        onDequeueAllJobs();
    else if (property == m_cancelJob.get())
        onCancelJob();
    else if (property == m_cancelRunningJobs.get())
        onCancelRunningJobs();
    else if (property == m_cancelAllJobs.get())
        onCancelAllJobs();
    else if (property == m_spawnFakeJobs.get())
        onSpawnFakeJobs();
}

void JobController::onDequeueJob()
{
    const QString name = textOf(m_dequeueJob);
    if (name.isEmpty())
        return;
    Entry entry;
    if (findEntryByName(name, entry))
        dequeueJob(entry.outer.data());
    clearText(m_dequeueJob);
}

void JobController::onCancelJob()
{
    const QString name = textOf(m_cancelJob);
    if (name.isEmpty())
        return;
    Entry entry;
    // Reachable by peers through the mirrored state tree: only jobs that may
    // be interrupted are cancelled.
    if (findEntryByName(name, entry) && entry.node && entry.node->interruptable()) {
        innermostJob(entry.outer.data())->requestAbort();
        dequeueJob(entry.outer.data());
    }
    clearText(m_cancelJob);
}

void JobController::removeEnqueuedJobsFromAllJobs()
{
    const std::deque<std::string> enqueued = m_enqueuedList.names();
    for (const std::string& name : enqueued)
        m_allList.removeOne(name);
}

void JobController::PublishedList::append(const std::string& name)
{
    m_names.push_back(name);
    publish(StringListTranslator::packedListWithAppended(m_block, name));
}

void JobController::PublishedList::removeOne(const std::string& name)
{
    const auto found = std::find(m_names.begin(), m_names.end(), name);
    if (found == m_names.end())
        return;
    const auto index = static_cast<int>(found - m_names.begin());
    m_names.erase(found);
    publish(StringListTranslator::packedListWithout(m_block, index));
}

void JobController::PublishedList::clear()
{
    m_names.clear();
    publish(State());
}

void JobController::PublishedList::publish(State edited)
{
    // The list is edited from the block published last, so a change costs a
    // copy of its bytes rather than encoding every name again; whatever the
    // edit cannot do is built from the names.
    m_block = edited.isEmpty() ? StringListTranslator::createInitialStateUtf8(
                  0, 0, std::vector<std::string>(m_names.begin(), m_names.end()), 0, true)
                               : edited;
    if (m_block.isEmpty())
        return;
    const ulvo::refptr<Translator> holder = m_property ? m_property->translator() : ulvo::refptr<Translator>();
    if (auto* list = qobject_cast<StringListTranslator*>(holder.get()))
        list->sendStateReplace(m_block);
}

void JobController::onDequeueAllJobs()
{
    if (!triggered(m_dequeueAllJobs) || !m_queue)
        return;
    {
        // The queue holds the earlier jobs: they leave first.
        const std::lock_guard<std::mutex> handingOver(m_handOverLock);
        m_queue->dequeue();
        takeAllFromHandOver();
    }
    removeEnqueuedJobsFromAllJobs();
    m_enqueuedList.clear();
    switchOff(m_dequeueAllJobs);
}

void JobController::onCancelRunningJobs()
{
    if (!triggered(m_cancelRunningJobs))
        return;
    std::vector<Entry> entries;
    {
        const std::lock_guard<std::mutex> lock(m_jobsLock);
        for (const auto& [job, entry] : m_jobs)
            entries.push_back(entry);
    }
    for (const Entry& entry : entries)
        if (entry.outer->status() == ThreadWeaver::JobInterface::Status_Running)
            entry.outer->requestAbort();
    switchOff(m_cancelRunningJobs);
}

void JobController::onCancelAllJobs()
{
    if (!triggered(m_cancelAllJobs))
        return;
    cancelAllJobs();
    switchOff(m_cancelAllJobs);
}

void JobController::onSpawnFakeJobs()
{
    if (!triggered(m_spawnFakeJobs))
        return;
    switchOff(m_spawnFakeJobs);
    if (!m_fakeJobsAllowed) {
        qCWarning(log_vantor_jobcontroller) << "SpawnFakeJobs ignored: the debug switches are off";
        return;
    }
    struct Kind {
        const char* title;
        const char* icon;
    };
    static const Kind kinds[] = {
        { "Default", kIconDefault },
        { "Add Tracks", kIconAddTracks },
        { "Remove Tracks", kIconRemoveTracks },
        { "Analyze Tracks", kIconAnalyzeTracks },
        { "Import iTunes Library", kIconUpdateITunes },
        { "Import Serato Library", kIconUpdateSerato },
        { "Import Traktor Library", kIconUpdateTraktor },
        { "Import RekordBox Library", kIconUpdateRekordBox },
        { "Sync modified tracks of Pebble", kIconSyncModifiedTracks },
        { "Re-import track information", kIconReimportMetadata },
    };
    static ThreadWeaver::ResourceRestrictionPolicy* const trackPolicy = new ThreadWeaver::ResourceRestrictionPolicy(1);
    static ThreadWeaver::ResourceRestrictionPolicy* const otherPolicy = new ThreadWeaver::ResourceRestrictionPolicy(1);

    const unsigned count = randomNumber() % 10 + 1;
    for (unsigned i = 0; i < count; ++i) {
        const Kind& kind = kinds[randomNumber() % 10];
        auto* job = new FakeJob;
        const QString icon = QString::fromLatin1(kind.icon);
        if (icon == QLatin1String(kIconAddTracks) || icon == QLatin1String(kIconRemoveTracks))
            lockAndAssignQueuePolicy(job, trackPolicy);
        else if (icon == QLatin1String(kIconSyncModifiedTracks) || icon == QLatin1String(kIconDefault))
            lockAndAssignQueuePolicy(job, otherPolicy);
        enqueueJob(job, QString::fromLatin1(kind.title), icon, icon != QLatin1String(kIconReimportMetadata), false);
    }
}

void JobController::debug_jobStarted(ThreadWeaver::JobPointer job)
{
    if (!log_vantor_jobcontroller().isDebugEnabled())
        return;
    Entry entry;
    const QString name = findEntry(job.data(), entry) && entry.node ? entry.node->displayName() : QString();
    qCDebug(log_vantor_jobcontroller) << "[" << job.data() << "] Job" << name << "Started";
}

void JobController::debug_jobFailed(ThreadWeaver::JobPointer job)
{
    const int status = static_cast<int>(job->status());
    if (status == ThreadWeaver::JobInterface::Status_Aborted)
        qCInfo(log_vantor_jobcontroller) << "[" << job.data() << "] Job aborted";
    else
        qCCritical(log_vantor_jobcontroller) << "[" << job.data() << "] Job failed ( Status:" << status << ")";
}

void JobController::debug_jobDone(ThreadWeaver::JobPointer job)
{
    qCDebug(log_vantor_jobcontroller) << "[" << job.data() << "] Job Done";
}

void JobController::debug_jobProgress(ThreadWeaver::JobPointer job, float progress)
{
    qCDebug(log_vantor_jobcontroller) << "[" << job.data() << "] Progress:" << progress;
}

void JobController::debug_jobProgressMessage(ThreadWeaver::JobPointer job, const QString& message)
{
    qCDebug(log_vantor_jobcontroller) << "[" << job.data() << "] Progress message:" << message;
}
