#pragma once
// The tag re-read job an import runs inside its own run, published while it
// runs so that an abort of the import reaches it and only its reports are
// taken for the import's own. Any thread may abort or ask; one runs it.

#include <QSharedPointer>

#include <ThreadWeaver/JobInterface>

#include <functional>
#include <mutex>

namespace foreign
{

class NestedJob
{
public:
    // Runs `job` to its end on this thread. `aborted` is asked once the job is
    // published, so an abort of the import that came just before still reaches it.
    void run(const QSharedPointer<ThreadWeaver::JobInterface>& job, const std::function<bool()>& aborted);
    // Passes the abort on to the job running now, if any.
    void requestAbort();
    // Whether `job` is the one running now (its reports are the import's).
    bool isRunning(const ThreadWeaver::JobPointer& job) const;

private:
    mutable std::mutex m_mutex;
    QSharedPointer<ThreadWeaver::JobInterface> m_job;
};

} // namespace foreign
