#pragma once
// The queue policy through which one job holds back every other job: from the
// moment a blocking job is registered until it has run (or has left the queue
// unrun) no other job with this policy starts. Blocking jobs run one at a time,
// in the order of their registration.

#include <ThreadWeaver/QueuePolicy>

#include <atomic>
#include <mutex>
#include <vector>

class GlobalPolicy : public ThreadWeaver::QueuePolicy
{
public:
    // Registers the innermost job of `job` as blocking.
    void setBlockingJob(ThreadWeaver::JobInterface* job);
    // Ends the blocking registration of the innermost job of `job`, even of
    // one that runs now: for a job this policy has been taken from, whose end
    // the queue no longer reports here. True when it was registered; the
    // queue must then be rescheduled, since waiting jobs may run now.
    bool forgetBlockingJob(ThreadWeaver::JobInterface* job);
    bool hasBlockingJob() const { return m_blockingCount.load(std::memory_order_acquire) > 0; }

    bool canRun(ThreadWeaver::JobPointer job) override;
    void free(ThreadWeaver::JobPointer job) override;
    void release(ThreadWeaver::JobPointer job) override;
    void destructed(ThreadWeaver::JobInterface* job) override;

private:
    void endRegistration(ThreadWeaver::JobInterface* innermost);

    std::mutex m_mutex;
    std::vector<ThreadWeaver::JobInterface*> m_blocking;
    bool m_blockingJobRunning = false;
    std::atomic<std::size_t> m_blockingCount { 0 };
};

// The innermost job of `job`: IdDecorator::job() followed for as long as the
// object is a decorator. Null stays null.
ThreadWeaver::JobInterface* innermostJob(ThreadWeaver::JobInterface* job);
