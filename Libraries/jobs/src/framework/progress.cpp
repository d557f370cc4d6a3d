#include "jobs/framework/progress.h"

namespace ulvoWeaver
{

ProgressReporter* findProgressReporter(ThreadWeaver::JobInterface* job)
{
    while (job != nullptr) {
        if (auto* reporter = dynamic_cast<ProgressReporter*>(job))
            return reporter;
        auto* decorator = dynamic_cast<ThreadWeaver::IdDecorator*>(job);
        job = decorator != nullptr ? decorator->job() : nullptr;
    }
    return nullptr;
}

bool installProgressInterface(ThreadWeaver::JobInterface* job, ProgressInterface* sink)
{
    ProgressReporter* reporter = findProgressReporter(job);
    if (reporter == nullptr)
        return false;
    reporter->setProgressInterface(sink);
    return true;
}

QObjectProgressDecorator::QObjectProgressDecorator(ThreadWeaver::JobInterface* decoratee, QObject* parent)
    : QObject(parent)
    , ThreadWeaver::IdDecorator(decoratee, true)
{
    // Installed at once, so a sequence hands the sink on to its elements
    // before any of them can report.
    installProgressInterface(decoratee, this);
}

void QObjectProgressDecorator::execute(const ThreadWeaver::JobPointer& job, ThreadWeaver::Thread* thread)
{
    // Again before the job starts: a chain may have been rebuilt since.
    installProgressInterface(this->job(), this);
    ThreadWeaver::IdDecorator::execute(job, thread);
}

void QObjectProgressDecorator::setProgress(const ThreadWeaver::JobPointer& job, float progress)
{
    if (!m_events) {
        emit progressChanged(job, progress);
        return;
    }
    JobEvent event;
    event.kind = JobEvent::Kind::Progress;
    event.job = job;
    event.progress = progress;
    tell(std::move(event));
}

void QObjectProgressDecorator::setProgressMessage(const ThreadWeaver::JobPointer& job, const QString& message)
{
    if (!m_events) {
        emit progressMessageChanged(job, message);
        return;
    }
    JobEvent event;
    event.kind = JobEvent::Kind::Message;
    event.job = job;
    event.message = message;
    tell(std::move(event));
}

void QObjectProgressDecorator::defaultEnd(const ThreadWeaver::JobPointer& job, ThreadWeaver::Thread* thread)
{
    // A report that found a delivery asked for already, or one the report
    // interval holds, would otherwise wait for the end's own call, which is
    // posted after the inner end signals. Nothing waiting, nothing to ask:
    // a later report asks for its own delivery.
    if (m_events && m_events->hasEvents())
        emit eventsWaiting(m_events->lastTicket(), true);
    ThreadWeaver::IdDecorator::defaultEnd(job, thread);
}

void QObjectProgressDecorator::tell(JobEvent event)
{
    if (!m_events)
        return;
    const JobEventQueue::Wake wake = m_events->push(std::move(event));
    if (wake.ask)
        emit eventsWaiting(wake.releases, wake.urgent);
}

} // namespace ulvoWeaver
