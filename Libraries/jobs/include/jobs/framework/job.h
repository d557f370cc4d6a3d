#pragma once
// The base of every background job of the program, and of jobs that must not
// do the same work twice at the same time.

#include "jobs/framework/progress.h"

#include <ThreadWeaver/Job>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <forward_list>
#include <mutex>

class QQmlContext;

// Drive bookkeeping of the job controller. Jobs name drives by the root of the
// path they work on (ulvoUtils::path::getRootFromPath).
class DrivesInUseInterface
{
public:
    virtual void jobUsingDrive(ThreadWeaver::JobPointer job, const QString& drive) = 0;
    virtual void jobDoneUsingDrive(ThreadWeaver::JobPointer job, const QString& drive) = 0;
    virtual void jobUsingAllDrives(ThreadWeaver::JobPointer job) = 0;
    virtual void jobDoneUsingAllDrives(ThreadWeaver::JobPointer job) = 0;

protected:
    ~DrivesInUseInterface() = default;
};

// The job queue's hand-offs that the thread sanitizer cannot see (see
// ulvo/threadhandoff.h), one pair of keys per queue: what was queued on a
// controller's queue before one of its jobs starts, and what its jobs did
// before a wait for that queue's end returns. `controller` is the bookkeeping
// the controller hands its jobs (Job::resourceLockInterface); a queue of no
// controller's (a bare ThreadWeaver queue) has the keys of nullptr. A key
// shared by several queues would order a job after what was handed to
// another queue.
namespace JobHandOffs
{
const void* queued(const DrivesInUseInterface* controller);
const void* ended(const DrivesInUseInterface* controller);
} // namespace JobHandOffs

// The two members of a job error, and their names for the interface.
struct JobErrorKeys {
    static const char* const kKeyTitle; // "title"
    static const char* const kKeyMessage; // "message"

    // "JobErrorKeyTitle" and "JobErrorKeyMessage" as context properties.
    static void registerContextProperties(QQmlContext* context);
};

// A job reports progress with `self` as the job pointer, checks shouldAbort
// between steps, registers the drives it works on, and to fail with a message
// for the user calls setError and ends with the status Failed (an aborted job
// sets Aborted).
class Job : public ThreadWeaver::Job, public ulvoWeaver::ProgressReporter
{
public:
    Job() = default;

    void execute(const ThreadWeaver::JobPointer& job, ThreadWeaver::Thread* thread) override;
    void defaultEnd(const ThreadWeaver::JobPointer& job, ThreadWeaver::Thread* thread) override;
    void requestAbort() override;

    void setProgressInterface(ulvoWeaver::ProgressInterface* sink) override;
    ulvoWeaver::ProgressInterface* progressInterface() const override;

    // The controller's bookkeeping; set before the job is queued. Not owned.
    void setResourceLockInterface(DrivesInUseInterface* drives);
    DrivesInUseInterface* resourceLockInterface() const { return m_drives.load(std::memory_order_acquire); }

    // The abort flag; it only ever becomes true, so a job may keep the reference.
    const std::atomic<bool>& shouldAbort(ThreadWeaver::JobPointer self) const;

    // Stores {"title": title, "message": message} as compact JSON; the last call wins.
    void setError(const QString& title, const QString& message);
    void setError(const QJsonObject& error);
    // Empty when setError was never called.
    QByteArray error() const;

protected:
    // Reports to the progress sink when there is one.
    void reportProgress(const ThreadWeaver::JobPointer& self, float progress) const;
    void reportProgressMessage(const ThreadWeaver::JobPointer& self, const QString& message) const;

private:
    std::atomic<DrivesInUseInterface*> m_drives { nullptr };
    mutable std::mutex m_errorMutex;
    QByteArray m_error;
    std::atomic<bool> m_abort { false };
    std::atomic<ulvoWeaver::ProgressInterface*> m_progress { nullptr };
};

// A job whose equal jobs (isSameAs) arriving while it runs collapse into one
// more run of it, started as soon as its current run ends.
class IdempotentJob : public Job
{
public:
    virtual bool isSameAs(const IdempotentJob* other) const = 0;
    virtual void idempotentRun(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) = 0;

    // Under the registration mutex: true and this job listed as running, or
    // false with the equal running job asked to run again.
    bool registerRun(bool& registered);
    // Under the registration mutex: `again` becomes this job's re-run flag;
    // when it is false the job leaves the running list.
    void unregisterRun(bool& again);

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    std::atomic<bool> m_rerunRequested { false };

    static std::forward_list<IdempotentJob*> _runningJobs;
    static std::mutex _jobRegistrationMutex;
};
