#include "foreign/nestedjob.h"

namespace foreign
{

void NestedJob::run(const QSharedPointer<ThreadWeaver::JobInterface>& job, const std::function<bool()>& aborted)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_job = job;
    }
    if (aborted())
        job->requestAbort();
    job->blockingExecute();
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_job.reset();
}

void NestedJob::requestAbort()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_job)
        m_job->requestAbort();
}

bool NestedJob::isRunning(const ThreadWeaver::JobPointer& job) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_job && job.data() == m_job.data();
}

} // namespace foreign
