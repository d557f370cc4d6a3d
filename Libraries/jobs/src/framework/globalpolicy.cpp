#include "jobs/framework/globalpolicy.h"

#include <ThreadWeaver/IdDecorator>

#include <algorithm>

ThreadWeaver::JobInterface* innermostJob(ThreadWeaver::JobInterface* job)
{
    while (auto* decorator = dynamic_cast<ThreadWeaver::IdDecorator*>(job))
        job = decorator->job();
    return job;
}

void GlobalPolicy::setBlockingJob(ThreadWeaver::JobInterface* job)
{
    ThreadWeaver::JobInterface* const innermost = innermostJob(job);
    if (innermost == nullptr)
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_blocking.push_back(innermost);
    m_blockingCount.store(m_blocking.size(), std::memory_order_release);
}

bool GlobalPolicy::forgetBlockingJob(ThreadWeaver::JobInterface* job)
{
    if (!hasBlockingJob())
        return false;
    ThreadWeaver::JobInterface* const innermost = innermostJob(job);
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = std::find(m_blocking.begin(), m_blocking.end(), innermost);
    if (found == m_blocking.end())
        return false;
    if (found == m_blocking.begin())
        m_blockingJobRunning = false;
    m_blocking.erase(found);
    m_blockingCount.store(m_blocking.size(), std::memory_order_release);
    return true;
}

bool GlobalPolicy::canRun(ThreadWeaver::JobPointer job)
{
    // A registration made before the job was queued is seen here: the queue's
    // own lock orders the two.
    if (!hasBlockingJob())
        return true;
    ThreadWeaver::JobInterface* const innermost = innermostJob(job.data());
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_blocking.empty())
        return true;
    // Blocking jobs run in the order they were registered: a later one is
    // held back like any other job until every earlier one has run, even when
    // the queue offers it first (a higher priority, or a scan that reaches it
    // just as the running blocking job is freed). The running one is first.
    if (m_blocking.front() != innermost || m_blockingJobRunning)
        return false;
    m_blockingJobRunning = true;
    return true;
}

void GlobalPolicy::free(ThreadWeaver::JobPointer job)
{
    if (!hasBlockingJob())
        return;
    endRegistration(innermostJob(job.data()));
}

void GlobalPolicy::release(ThreadWeaver::JobPointer job)
{
    // Another policy of the job refused it after this one let it run: it has
    // not run, so it stays registered (and keeps holding the others back),
    // it only stops counting as running.
    if (!hasBlockingJob())
        return;
    ThreadWeaver::JobInterface* const innermost = innermostJob(job.data());
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_blocking.empty() && m_blocking.front() == innermost)
        m_blockingJobRunning = false;
}

void GlobalPolicy::destructed(ThreadWeaver::JobInterface* job)
{
    // A job destroyed while still registered (it never ran) must not hold the
    // queue back for ever.
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = std::find(m_blocking.begin(), m_blocking.end(), job);
    if (found == m_blocking.end())
        return;
    if (found == m_blocking.begin() && m_blockingJobRunning)
        m_blockingJobRunning = false;
    m_blocking.erase(found);
    m_blockingCount.store(m_blocking.size(), std::memory_order_release);
}

void GlobalPolicy::endRegistration(ThreadWeaver::JobInterface* innermost)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = std::find(m_blocking.begin(), m_blocking.end(), innermost);
    if (found == m_blocking.end())
        return;
    if (found == m_blocking.begin())
        m_blockingJobRunning = false;
    m_blocking.erase(found);
    m_blockingCount.store(m_blocking.size(), std::memory_order_release);
}
