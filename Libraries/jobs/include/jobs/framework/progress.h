#pragma once
// Progress reporting for jobs on the ThreadWeaver queue. The queue library has
// no notion of progress, so jobs that report it implement ProgressReporter,
// and the progress decorator around a job finds the reporter along the
// decorator chain and installs itself as its sink.

#include "jobs/framework/jobevents.h"

#include <ThreadWeaver/IdDecorator>
#include <ThreadWeaver/JobPointer>

#include <QObject>
#include <QString>

#include <memory>

namespace ulvoWeaver
{

// Receives a job's progress (a fraction; below 0: the job cannot tell) and messages.
class ProgressInterface
{
public:
    virtual ~ProgressInterface() = default;
    virtual void setProgress(const ThreadWeaver::JobPointer& job, float progress) = 0;
    virtual void setProgressMessage(const ThreadWeaver::JobPointer& job, const QString& message) = 0;
};

// A job that reports progress to a sink given to it before it starts.
class ProgressReporter
{
public:
    virtual ~ProgressReporter() = default;
    virtual void setProgressInterface(ProgressInterface* sink) = 0;
    // Null until a sink was set.
    virtual ProgressInterface* progressInterface() const = 0;
};

// The first job along the decorator chain from `job` inwards that reports
// progress (`job` itself included); null when there is none.
ProgressReporter* findProgressReporter(ThreadWeaver::JobInterface* job);
// Installs `sink` on the chain's reporter; false when the chain has none.
bool installProgressInterface(ThreadWeaver::JobInterface* job, ProgressInterface* sink);

// A decorator that passes on the progress reports of the job it wraps, on
// the reporting (worker) thread with the job pointer and the value exactly as
// reported: as signals, or, once given an event queue, as events in that
// queue, where the job's start and end (told through tell) join them in
// order. Reports in the middle of a run may be told after signals the job
// posts later; at its end, every report is asked for before the inner
// decorators' end signals. It owns the job it wraps.
class QObjectProgressDecorator : public QObject, public ThreadWeaver::IdDecorator, public ProgressInterface
{
    Q_OBJECT
public:
    QObjectProgressDecorator(ThreadWeaver::JobInterface* decoratee, QObject* parent = nullptr);

    void execute(const ThreadWeaver::JobPointer& job, ThreadWeaver::Thread* thread) override;
    // Before the decorators inside it tell their callers of the end: a
    // caller's own end handler then runs after the job's last reports.
    void defaultEnd(const ThreadWeaver::JobPointer& job, ThreadWeaver::Thread* thread) override;

    void setProgress(const ThreadWeaver::JobPointer& job, float progress) override;
    void setProgressMessage(const ThreadWeaver::JobPointer& job, const QString& message) override;

    // Set before the job is queued; the queue is shared with its receiver.
    void setEventQueue(std::shared_ptr<JobEventQueue> events) { m_events = std::move(events); }
    // Into the event queue (nothing without one); eventsWaiting when the
    // receiver must be asked to take them.
    void tell(JobEvent event);

signals:
    void progressChanged(ThreadWeaver::JobPointer job, float progress);
    void progressMessageChanged(ThreadWeaver::JobPointer job, const QString& message);
    // Events wait in the queue; those up to ticket `releases` may be told,
    // at once when `urgent` (a start or an end), else at the next interval.
    void eventsWaiting(quint64 releases, bool urgent);

private:
    std::shared_ptr<JobEventQueue> m_events;
};

} // namespace ulvoWeaver
