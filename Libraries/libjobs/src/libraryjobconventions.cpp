#include "libjobs/libraryjobconventions.h"

#include "librarian/facade/librarian.h"

#include "ulvo/pathutils.h"

#include <QStringList>

#include <utility>

namespace LibraryJobs
{

const char* const kCalculatingMessage = "Calculating...";

QString remainingMessage(std::size_t remaining)
{
    return QStringLiteral("%1 remaining").arg(static_cast<qulonglong>(remaining));
}

QString remainingMessage(std::size_t remaining, const char* one, const char* many)
{
    return QStringLiteral("%1 %2 remaining")
        .arg(static_cast<qulonglong>(remaining))
        .arg(QLatin1String(remaining == 1 ? one : many));
}

void reportProgress(const Job& job, const ThreadWeaver::JobPointer& self, float progress)
{
    if (ulvoWeaver::ProgressInterface* sink = job.progressInterface())
        sink->setProgress(self, progress);
}

void reportProgressMessage(const Job& job, const ThreadWeaver::JobPointer& self, const QString& message)
{
    if (ulvoWeaver::ProgressInterface* sink = job.progressInterface())
        sink->setProgressMessage(self, message);
}

} // namespace LibraryJobs

RefusedItems::RefusedItems(QString title, QString message)
    : m_title(std::move(title))
    , m_message(std::move(message))
{
}

ThreadWeaver::JobInterface::Status RefusedItems::end(Job& job, bool aborted) const
{
    ThreadWeaver::JobInterface::Status status = ThreadWeaver::JobInterface::Status_Success;
    const std::shared_ptr<librarian::Librarian> library = m_library.lock();
    const std::vector<std::string> inUse = library ? library->takeUnusableLibraries() : std::vector<std::string>();
    if (aborted) {
        status = ThreadWeaver::JobInterface::Status_Aborted;
    } else if (!inUse.empty()) {
        QStringList messages;
        for (const std::string& message : inUse)
            messages.append(QString::fromStdString(message));
        job.setError(m_title, messages.join(QStringLiteral("; ")));
        status = ThreadWeaver::JobInterface::Status_Failed;
    } else if (const std::size_t refused = count(); refused > 0) {
        job.setError(m_title, m_message.arg(static_cast<qulonglong>(refused)));
        status = ThreadWeaver::JobInterface::Status_Failed;
    }
    job.setStatus(status);
    return status;
}

ItemProgress::ItemProgress(const Job& job, ThreadWeaver::JobPointer self, std::size_t count)
    : m_job(job)
    , m_self(std::move(self))
    , m_count(count)
{
}

void ItemProgress::beginItem(std::size_t index) const
{
    if (m_count == 0)
        return;
    LibraryJobs::reportProgress(m_job, m_self, static_cast<float>(index) / static_cast<float>(m_count));
    LibraryJobs::reportProgressMessage(m_job, m_self, LibraryJobs::remainingMessage(m_count - index));
}

void ItemProgress::finish() const
{
    LibraryJobs::reportProgress(m_job, m_self, 1.0f);
}

DriveUse::DriveUse(const Job& job, ThreadWeaver::JobPointer self)
    : m_job(job)
    , m_self(std::move(self))
{
}

void DriveUse::useDriveOf(const QString& path)
{
    const QString root = ulvoUtils::path::getRootFromPath(path);
    if (!m_drives.insert(root).second)
        return;
    if (DrivesInUseInterface* drives = m_job.resourceLockInterface())
        drives->jobUsingDrive(m_self, root);
}

void DriveUse::releaseAll()
{
    DrivesInUseInterface* drives = m_job.resourceLockInterface();
    for (const QString& root : m_drives)
        if (drives)
            drives->jobDoneUsingDrive(m_self, root);
    m_drives.clear();
}

ScopedDriveUse::ScopedDriveUse(const Job& job, ThreadWeaver::JobPointer self, const std::string& path)
    : m_use(job, std::move(self))
{
    m_use.useDriveOf(path);
}

BatchWriteSchedule::BatchWriteSchedule(std::chrono::milliseconds interval)
    : m_interval(interval)
    , m_lastWrite(std::chrono::steady_clock::now())
{
}

bool BatchWriteSchedule::isDue(std::size_t pending, bool lastItem) const
{
    if (pending == 0)
        return false;
    return lastItem || pending >= LibraryJobs::kNumberOfTracksToAddAtOnceToDatabase || isOverdue();
}

bool BatchWriteSchedule::isOverdue() const
{
    return std::chrono::steady_clock::now() - m_lastWrite > m_interval;
}

void BatchWriteSchedule::restart()
{
    m_lastWrite = std::chrono::steady_clock::now();
}
