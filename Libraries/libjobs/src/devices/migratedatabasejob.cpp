#include "libjobs/devices/migratedatabasejob.h"

#include "libjobs/devices/migratedatabaseprogresslistener.h"
#include "libjobs/libjobslogging.h"
#include "libjobs/libraryjobconventions.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include <filesystem>
#include <system_error>

MigrateDatabaseJob::MigrateDatabaseJob(
    std::weak_ptr<librarian::Librarian> librarian, std::weak_ptr<librarian::Device> device, bool createIfMissing)
    : m_librarian(std::move(librarian))
    , m_device(device)
    , m_createIfMissing(createIfMissing)
    , m_listener(std::make_shared<MigrateDatabaseProgressListener>(*this, std::move(device)))
{
}

MigrateDatabaseJob::~MigrateDatabaseJob() = default;

void MigrateDatabaseJob::requestAbort()
{
    Job::requestAbort();
    m_interruptor.interrupt();
}

void MigrateDatabaseJob::progress(float value)
{
    ThreadWeaver::JobPointer self;
    {
        const std::lock_guard<std::mutex> lock(m_jobPointerMutex);
        self = m_jobPointer;
    }
    if (self && progressInterface())
        LibraryJobs::reportProgress(*this, self, value);
}

void MigrateDatabaseJob::setJobPointer(ThreadWeaver::JobPointer self)
{
    const std::lock_guard<std::mutex> lock(m_jobPointerMutex);
    m_jobPointer = std::move(self);
}

void MigrateDatabaseJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    setJobPointer(self);
    LibraryJobs::reportProgress(*this, self, LibraryJobs::kIndeterminateProgress);
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    const std::shared_ptr<librarian::Device> device = m_device.lock();
    if (!librarian || !device) {
        setStatus(Status_Failed);
        setJobPointer({});
        return;
    }
    librarian->databaseMigrationProgressNotification().addObserver(m_listener);

    DriveUse drives(*this, self);
    drives.useDriveOf(device->getPath());
    const std::shared_ptr<librarian::Database> opened = librarian->createDatabasesForDevice(
        device, librarian::Librarian::kLibraryDirectory, true, m_createIfMissing, m_interruptor);
    setStatus(outcome(*device, opened != nullptr, self));
    // Why it did not open (held by another writer or program, refused) is
    // the job's error, as the window shows it.
    if (!opened)
        if (const std::string why = device->unusableMessage(); !why.empty())
            setError(QStringLiteral("The drive's library could not be opened"), QString::fromStdString(why));

    if (DrivesInUseInterface* bookkeeping = resourceLockInterface())
        for (const QString& drive : drives.drives())
            bookkeeping->jobDoneUsingDrive(self, drive);
    setJobPointer({});
}

ThreadWeaver::JobInterface::Status MigrateDatabaseJob::outcome(
    const librarian::Device& device, bool opened, const ThreadWeaver::JobPointer& self) const
{
    if (opened)
        return Status_Success;
    if (shouldAbort(self))
        return Status_Aborted;
    // Whether a library is there that did not open, or none is there (and
    // none may be created here, or creating it failed): the job failed.
    const std::filesystem::path metaData
        = std::filesystem::path(device.getPath() + librarian::Librarian::kLibraryDirectory)
        / librarian::Database::kDatabaseNameMetaData;
    std::error_code error;
    if (std::filesystem::exists(metaData, error) || error)
        qCWarning(log_libjobs).noquote() << "Failed to open the library of" << QString::fromStdString(device.getPath());
    else if (m_createIfMissing)
        qCWarning(log_libjobs).noquote() << "Failed to create a library on" << QString::fromStdString(device.getPath());
    return Status_Failed;
}
