#pragma once
// One call run as a task of a job's private ThreadWeaver queue (a track's
// refresh, a batch writer); the job controller never sees it. The task may go
// on the thread that queued it once the queue let go of it: what the call did
// is handed over to its end (ThreadWeaver counts the task's references with
// atomics of its own).

#include "ulvo/threadhandoff.h"

#include <QSharedPointer>
#include <ThreadWeaver/Job>

#include <functional>
#include <utility>

class CallTask : public ThreadWeaver::Job
{
public:
    explicit CallTask(std::function<void()> call)
        : m_call(std::move(call))
    {
    }
    // A task in an allocation of its own, not beside its reference counts: the
    // thread that lets go of it last then destroys and frees it, where with one
    // block the task's thread could destroy it and the queuing thread free the
    // block, ordered only by ThreadWeaver's own atomics (unseen by the thread
    // sanitizer, so each such end was reported).
    static QSharedPointer<CallTask> make(std::function<void()> call)
    {
        return QSharedPointer<CallTask>(new CallTask(std::move(call)));
    }
    ~CallTask() override { ulvo::takeOver(this); }
    CallTask(const CallTask&) = delete;
    CallTask& operator=(const CallTask&) = delete;

protected:
    void run(ThreadWeaver::JobPointer, ThreadWeaver::Thread*) override
    {
        m_call();
        ulvo::handOff(this);
    }

private:
    std::function<void()> m_call;
};
