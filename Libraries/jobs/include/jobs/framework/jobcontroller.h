#pragma once
// The one owner of the job queue: it decorates and queues every background
// job, publishes the jobs under "/Jobs" with a monitor node each, passes the
// job signals on, keeps the last job error for the interface, and records
// which jobs use which drive so that ejecting a drive can abort them.

#include "jobs/framework/globalpolicy.h"
#include "jobs/framework/job.h"
#include "jobs/framework/jobmonitornode.h"
#include "jobs/framework/progress.h"

#include "state/statemap.h"
#include "state/statenode.h"

#include <ThreadWeaver/IdDecorator>
#include <ThreadWeaver/QObjectDecorator>
#include <ThreadWeaver/Queue>
#include <ThreadWeaver/ResourceRestrictionPolicy>

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVector>
#include <QWeakPointer>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Tells the controller when the queue takes the job out unrun (a job that ran
// ends with done instead). Owns the job it wraps.
class JobManagementDecorator : public QObject, public ThreadWeaver::IdDecorator
{
    Q_OBJECT
public:
    explicit JobManagementDecorator(ThreadWeaver::JobInterface* job, QObject* parent = nullptr);
    void aboutToBeDequeued(ThreadWeaver::QueueAPI* api) override;

signals:
    void jobAboutToBeDequeued(ThreadWeaver::JobInterface* job);
};

// A job that only pretends to work, for the debug trigger "SpawnFakeJobs".
class FakeJob : public Job
{
protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;
};

class JobController : public QObject, public StateNode, public DrivesInUseInterface
{
    Q_OBJECT
    Q_PROPERTY(QByteArray jobError READ jobError NOTIFY jobErrorChanged)
public:
    static const char* const kIconDefault;
    static const char* const kIconAddTracks;
    static const char* const kIconRemoveTracks;
    static const char* const kIconAnalyzeTracks;
    static const char* const kIconUpdateITunes;
    static const char* const kIconUpdateSerato;
    static const char* const kIconUpdateTraktor;
    static const char* const kIconUpdateRekordBox;
    static const char* const kIconSyncModifiedTracks;
    static const char* const kIconReimportMetadata;
    static const char* const kIconRefresh;
    static const char* const kIconZvxExport;
    // The drive key that stands for every drive.
    static const char* const kAllDrives;

    // At most one of the jobs that carry it runs at a time (list copies,
    // drive export and conversion).
    static ThreadWeaver::ResourceRestrictionPolicy kImportJobPolicy;

    // The node "Jobs" under `parent` (or "/Jobs" without one) on `stateMap`.
    JobController(StateNode* parent, StateMap* stateMap);
    ~JobController() override;

    // Takes over `job` (a job or a chain of decorators around one). From
    // another thread the call is posted to the controller's thread and no
    // handle is returned. A null job, or one already in the table, is refused.
    // The job is listed at once and reaches the queue at the controller
    // thread's next pass of its event loop, with the others taken in since
    // (like its reports, its start needs that loop to run).
    Q_INVOKABLE QSharedPointer<JobEndBeacon> enqueueJob(ThreadWeaver::JobInterface* job, const QString& displayName,
        const QString& iconName = QString::fromLatin1(kIconDefault), bool interruptable = false,
        bool blocksAllOtherJobs = false);

    // Takes the job out of the queue if it has not started; true when the
    // queue removed it (or there is no queue any more).
    bool dequeueJob(ThreadWeaver::JobInterface* job);
    // Asks the job (looked up by its innermost job) to abort and takes it out
    // of the queue if it waits; nothing when the job has left the controller.
    void abortAndDequeueJob(ThreadWeaver::JobInterface* baseJob);
    void cancelAllJobs();
    // Whether a job is listed: waiting for the queue, queued or running.
    bool hasJobs() const;

    void jobUsingDrive(ThreadWeaver::JobPointer job, const QString& drive) override;
    void jobDoneUsingDrive(ThreadWeaver::JobPointer job, const QString& drive) override;
    void jobUsingAllDrives(ThreadWeaver::JobPointer job) override;
    void jobDoneUsingAllDrives(ThreadWeaver::JobPointer job) override;
    bool isDriveInUse(const QString& drive) const;
    // Whether some job holds every drive ("ALL_DRIVES"); single drives do not count.
    bool isAnyDriveInUse() const;
    void requestAbortJobsUsingDrive(const QString& drive);
    void requestAbortJobsUsingAnyDrive();

    void setJobError(const QByteArray& error);
    QByteArray jobError() const;

    // The debug trigger "SpawnFakeJobs" acts only when the program runs with
    // its debug switches on.
    void setFakeJobsAllowed(bool allowed) { m_fakeJobsAllowed = allowed; }

    const GlobalPolicy& globalPolicy() const { return m_globalPolicy; }
    // How many jobs the queue runs at the same time (the library's default).
    int maximumNumberOfThreads() const { return m_queue ? m_queue->maximumNumberOfThreads() : 0; }

    static ThreadWeaver::JobInterface* getBaseJob(ThreadWeaver::JobInterface* job);
    static Job* getJobPtr(ThreadWeaver::JobInterface* job);
    static void lockAndAssignQueuePolicy(ThreadWeaver::JobInterface* job, ThreadWeaver::QueuePolicy* policy);

    void stateChanged(Property* property) override;

signals:
    void jobStarted(ThreadWeaver::JobPointer job);
    void jobFailed(ThreadWeaver::JobPointer job);
    void jobDone(ThreadWeaver::JobPointer job);
    void jobProgress(ThreadWeaver::JobPointer job, float progress);
    void jobProgressMessage(ThreadWeaver::JobPointer job, const QString& message);
    void jobErrorChanged();

public slots:
    void debug_jobStarted(ThreadWeaver::JobPointer job);
    void debug_jobFailed(ThreadWeaver::JobPointer job);
    void debug_jobDone(ThreadWeaver::JobPointer job);
    void debug_jobProgress(ThreadWeaver::JobPointer job, float progress);
    void debug_jobProgressMessage(ThreadWeaver::JobPointer job, const QString& message);

private:
    struct Entry {
        QSharedPointer<ulvoWeaver::QObjectProgressDecorator> outer;
        ThreadWeaver::QObjectDecorator* signalling = nullptr;
        // The layers between the outermost decorator and the job, as the
        // queue and callers name the job (innermost excluded).
        std::array<ThreadWeaver::JobInterface*, 4> layers {};
        ulvo::refptr<JobMonitorNode> node;
        QWeakPointer<JobEndBeacon> handle;
        std::string name;
    };

    void applyResourceLockInterface(ThreadWeaver::JobInterface* job);
    // A job (its outermost decorator) whose last reference went on another
    // thread, to be deleted on this one: its decorators are objects of this
    // thread, and a worker's reference is often the last. Called while the
    // controller lives: its destructor stops the queue's workers, and a job
    // let go of after it would tell its freed global policy of its end anyway.
    void handBack(ulvoWeaver::QObjectProgressDecorator* job);
    // Deletes the jobs handed back, on this thread, while the global policy
    // they tell of their destruction lives.
    void deleteReturnedJobs();
    // Takes the job out of the table and the drive table; the rest of its
    // leaving (lists, node, handle) is finishRemoval's.
    bool takeEntry(ThreadWeaver::JobInterface* job, Entry& removed);
    void finishRemoval(const Entry& removed);
    QSharedPointer<ulvoWeaver::QObjectProgressDecorator> internalRemoveJob(ThreadWeaver::JobInterface* job);
    void removeEnqueuedJobsFromAllJobs();
    bool findEntry(ThreadWeaver::JobInterface* job, Entry& out) const;
    // The table's key for `job` (a layer of a job in the table, or its
    // innermost job); looked up under m_jobsLock.
    ThreadWeaver::JobInterface* tableKey(ThreadWeaver::JobInterface* job) const;
    bool findEntryByName(const QString& name, Entry& out) const;
    void rescheduleLater();
    // Hands the jobs taken in since the last pass to the queue in one call.
    void handOverToQueue();
    // Takes a job that has not reached the queue yet out of the hand-over
    // and out of the table, as the queue's dequeue would; false when it is
    // not waiting there.
    bool takeFromHandOver(const ThreadWeaver::JobPointer& outer);
    void takeAllFromHandOver();

    // A job's call: tells the events up to ticket `releases` (pushed before
    // this call was posted), oldest first, one at a time (a handler may run
    // an event loop that delivers the rest). Unless `urgent`, within the
    // report interval of the last delivery, it waits for the interval's end
    // instead. An urgent call (a start or an end) tells all it releases, so
    // what the job's caller posted after it comes after them.
    void deliverEvents(quint64 releases, bool urgent);
    // As deliverEvents; events up to `whole` are told past the time budget.
    void deliver(quint64 releases, bool urgent, quint64 whole);
    void deliverNow(quint64 whole);
    // Posts a delivery of what waits now, behind whatever is queued already
    // (nothing when nothing waits or one is posted already).
    void postContinuation();
    void tellEvent(const ulvoWeaver::JobEvent& event);
    // What the events tell, in their order. Only through the event queue: a
    // direct call would overtake what waits there.
    void onJobStarted(ThreadWeaver::JobPointer job);
    void onJobFailed(ThreadWeaver::JobPointer job);
    void onJobDone(ThreadWeaver::JobPointer job);
    // Progress reports of a job: to its monitor node, then on as jobProgress.
    void onJobProgress(ThreadWeaver::JobPointer job, float progress);
    void onJobProgressMessage(ThreadWeaver::JobPointer job, const QString& message);
    // The queue's dequeue of a job (called with the queue's lock held).
    void onJobAboutToBeDequeued(ThreadWeaver::JobInterface* job);

    void onDequeueJob();
    void onDequeueAllJobs();
    void onCancelJob();
    void onCancelRunningJobs();
    void onCancelAllJobs();
    void onSpawnFakeJobs();

    std::unique_ptr<ThreadWeaver::Queue> m_queue;
    // Every job's start, reports and end, as its worker thread told them.
    const std::shared_ptr<ulvoWeaver::JobEventQueue> m_events = std::make_shared<ulvoWeaver::JobEventQueue>();
    QElapsedTimer m_lastDelivery;
    // The thread's processor time (ms) when a delivery last told past its
    // budget, or -1: the next ones keep to it for a while, so that many starts
    // and ends in a row do not add up. Counted as the budget is, so that the
    // while is not shorter on a busy machine that runs the thread only part
    // of the time.
    qint64 m_lastOverrunMs = -1;
    // The highest ticket whose call has come: events up to it may go.
    quint64 m_released = 0;
    bool m_deliveryScheduled = false;
    bool m_continuationPosted = false;
    mutable std::mutex m_jobsLock;
    std::map<ThreadWeaver::JobInterface*, Entry> m_jobs;
    // The innermost job of each decorator layer of a job in the table, so the
    // queue's reports find their entry without walking the chain.
    std::unordered_map<ThreadWeaver::JobInterface*, ThreadWeaver::JobInterface*> m_innermostOf;
    // Every enqueue wakes all idle workers of the queue, though one job
    // needs one. So jobs taken in wait here (under m_jobsLock) for the
    // controller thread's next pass of its event loop and go over together:
    // one wake-up for them all.
    QVector<ThreadWeaver::JobPointer> m_handOver;
    // Held over a hand-over to the queue and over a dequeue, so that a
    // dequeue finds the job waiting here or in the queue. Never taken under
    // m_jobsLock: the queue calls back under its own lock, and the callback
    // takes m_jobsLock.
    std::mutex m_handOverLock;
    mutable std::mutex m_drivesLock;
    std::map<QString, std::vector<ThreadWeaver::JobPointer>> m_drives;
    std::mutex m_returnedLock;
    std::vector<ulvoWeaver::QObjectProgressDecorator*> m_returnedJobs;

    ulvo::refptr<Property> m_dequeueJob;
    ulvo::refptr<Property> m_dequeueAllJobs;
    ulvo::refptr<Property> m_cancelJob;
    ulvo::refptr<Property> m_cancelRunningJobs;
    ulvo::refptr<Property> m_cancelAllJobs;
    ulvo::refptr<Property> m_enqueuedJobs;
    ulvo::refptr<Property> m_runningJobs;
    ulvo::refptr<Property> m_highPriorityJobs;
    ulvo::refptr<Property> m_allJobs;
    ulvo::refptr<Property> m_spawnFakeJobs;

    // The four job lists as the controller's thread keeps them; each change
    // writes the whole list to its property at once.
    class PublishedList
    {
    public:
        void bind(ulvo::refptr<Property> property) { m_property = std::move(property); }
        void append(const std::string& name);
        void removeOne(const std::string& name);
        void clear();
        const std::deque<std::string>& names() const { return m_names; }

    private:
        // Writes `edited` (or, when it is empty, the list built from the names).
        void publish(State edited);
        ulvo::refptr<Property> m_property;
        // Jobs mostly leave in the order they came: taking a name off the
        // front of a deque moves nothing.
        std::deque<std::string> m_names;
        State m_block; // the block last published
    };
    PublishedList m_enqueuedList;
    PublishedList m_runningList;
    PublishedList m_highPriorityList;
    PublishedList m_allList;

    std::uint32_t m_jobCounter = 0;
    GlobalPolicy m_globalPolicy;
    mutable std::mutex m_errorLock;
    QByteArray m_jobError;
    bool m_fakeJobsAllowed = false;
};
