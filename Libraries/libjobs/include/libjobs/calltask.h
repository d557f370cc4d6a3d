#pragma once
// One call run as a task of a job's private ThreadWeaver queue (a track's
// refresh, a batch writer); the job controller never sees it.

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

protected:
    void run(ThreadWeaver::JobPointer, ThreadWeaver::Thread*) override { m_call(); }

private:
    std::function<void()> m_call;
};
