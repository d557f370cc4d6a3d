#pragma once
// Opens the library of one device and brings it to the current schema
// version (on the embedded configurations it creates a missing library),
// before anything else reads it. The migration's progress for that device's
// databases becomes the job's progress (MigrateDatabaseProgressListener).
//
// Success when the library was opened (or was missing and was created);
// Aborted when an abort stopped it before the library was open; Failed
// otherwise: the librarian or the device is gone, a library is there but
// could not be opened or migrated, or there is none and none may be (or
// could be) created.

#include "jobs/framework/job.h"

#include "librarian/databaseinterruptor.h"

#include <memory>
#include <mutex>

namespace librarian
{
class Device;
class Librarian;
} // namespace librarian
class MigrateDatabaseProgressListener;

class MigrateDatabaseJob : public Job
{
public:
    MigrateDatabaseJob(
        std::weak_ptr<librarian::Librarian> librarian, std::weak_ptr<librarian::Device> device, bool createIfMissing);
    ~MigrateDatabaseJob() override;

    // Also interrupts the migration's running statements.
    void requestAbort() override;
    // Reports `value` as the job's progress while it runs; nothing otherwise.
    void progress(float value);

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    // Status after the library was asked for: `opened` tells whether it came back.
    Status outcome(const librarian::Device& device, bool opened, const ThreadWeaver::JobPointer& self) const;
    void setJobPointer(ThreadWeaver::JobPointer self);

    const std::weak_ptr<librarian::Librarian> m_librarian;
    const std::weak_ptr<librarian::Device> m_device;
    const bool m_createIfMissing;
    librarian::DatabaseInterruptor m_interruptor;
    const std::shared_ptr<MigrateDatabaseProgressListener> m_listener;
    std::mutex m_jobPointerMutex;
    // Set while run() runs, so the listener can report progress.
    ThreadWeaver::JobPointer m_jobPointer;
};
