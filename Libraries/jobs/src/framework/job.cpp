#include "jobs/framework/job.h"

#include "jobs/jobslogging.h"

#include "ulvo/threadhandoff.h"

#include <QJsonDocument>
#include <QObject>
#include <QQmlContext>

const char* const JobErrorKeys::kKeyTitle = "title";
const char* const JobErrorKeys::kKeyMessage = "message";

void JobErrorKeys::registerContextProperties(QQmlContext* context)
{
    if (context == nullptr)
        return;
    context->setContextProperty(QStringLiteral("JobErrorKeyTitle"), QVariant(QString::fromLatin1(kKeyTitle)));
    context->setContextProperty(QStringLiteral("JobErrorKeyMessage"), QVariant(QString::fromLatin1(kKeyMessage)));
}

namespace JobHandOffs
{

// A controller's two keys are the first two bytes of its bookkeeping object:
// addresses no other controller's share while it lives.
const void* queued(const DrivesInUseInterface* controller)
{
    static const char bare = 0;
    return controller != nullptr ? static_cast<const void*>(controller) : &bare;
}

const void* ended(const DrivesInUseInterface* controller)
{
    static const char bare = 0;
    return controller != nullptr ? static_cast<const char*>(static_cast<const void*>(controller)) + 1 : &bare;
}

} // namespace JobHandOffs

void Job::execute(const ThreadWeaver::JobPointer& job, ThreadWeaver::Thread* thread)
{
    ulvo::takeOver(JobHandOffs::queued(resourceLockInterface()));
    ThreadWeaver::Job::execute(job, thread);
}

void Job::defaultEnd(const ThreadWeaver::JobPointer& job, ThreadWeaver::Thread* thread)
{
    ulvo::handOff(JobHandOffs::ended(resourceLockInterface()));
#if defined(__SANITIZE_THREAD__)
    // Its outer decorator tells the end with a queued "done" next.
    ulvo::handOff(dynamic_cast<const QObject*>(job.data()));
#endif
    ThreadWeaver::Job::defaultEnd(job, thread);
}

void Job::requestAbort()
{
    m_abort.store(true, std::memory_order_relaxed);
}

void Job::setProgressInterface(ulvoWeaver::ProgressInterface* sink)
{
    m_progress.store(sink, std::memory_order_release);
}

ulvoWeaver::ProgressInterface* Job::progressInterface() const
{
    return m_progress.load(std::memory_order_acquire);
}

void Job::setResourceLockInterface(DrivesInUseInterface* drives)
{
    m_drives.store(drives, std::memory_order_release);
}

const std::atomic<bool>& Job::shouldAbort(ThreadWeaver::JobPointer) const
{
    return m_abort;
}

void Job::setError(const QString& title, const QString& message)
{
    QJsonObject error;
    error.insert(QString::fromLatin1(JobErrorKeys::kKeyTitle), title);
    error.insert(QString::fromLatin1(JobErrorKeys::kKeyMessage), message);
    setError(error);
}

void Job::setError(const QJsonObject& error)
{
    const QByteArray bytes = QJsonDocument(error).toJson(QJsonDocument::Compact);
    const std::lock_guard<std::mutex> lock(m_errorMutex);
    m_error = bytes;
}

QByteArray Job::error() const
{
    const std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_error;
}

void Job::reportProgress(const ThreadWeaver::JobPointer& self, float progress) const
{
    if (ulvoWeaver::ProgressInterface* sink = progressInterface())
        sink->setProgress(self, progress);
}

void Job::reportProgressMessage(const ThreadWeaver::JobPointer& self, const QString& message) const
{
    if (ulvoWeaver::ProgressInterface* sink = progressInterface())
        sink->setProgressMessage(self, message);
}

std::forward_list<IdempotentJob*> IdempotentJob::_runningJobs;
std::mutex IdempotentJob::_jobRegistrationMutex;

bool IdempotentJob::registerRun(bool& registered)
{
    const std::lock_guard<std::mutex> lock(_jobRegistrationMutex);
    for (IdempotentJob* running : _runningJobs) {
        if (isSameAs(running)) {
            running->m_rerunRequested.store(true);
            registered = false;
            return false;
        }
    }
    _runningJobs.push_front(this);
    registered = true;
    return true;
}

void IdempotentJob::unregisterRun(bool& again)
{
    const std::lock_guard<std::mutex> lock(_jobRegistrationMutex);
    again = m_rerunRequested.load();
    if (!again)
        _runningJobs.remove(this);
}

void IdempotentJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread)
{
    bool registered = false;
    if (!registerRun(registered)) {
        qCDebug(log_vantor_jobcontroller_idempotent) << "[" << self.data() << "] Job skipped to maintain idempotence.";
        reportProgress(self, 1.0f);
        return;
    }
    for (bool again = true; again;) {
        if (log_vantor_jobcontroller_idempotent().isDebugEnabled()) {
            qCDebug(log_vantor_jobcontroller_idempotent)
                << "[" << self.data() << (m_rerunRequested.load() ? "] Job re-running." : "] Job running.");
        }
        m_rerunRequested.exchange(false);
        try {
            idempotentRun(self, thread);
        } catch (...) {
            // A run that throws ends the job; it must not stay listed as
            // running, or every equal job after it would be skipped.
            const std::lock_guard<std::mutex> lock(_jobRegistrationMutex);
            _runningJobs.remove(this);
            throw;
        }
        unregisterRun(again);
    }
}
