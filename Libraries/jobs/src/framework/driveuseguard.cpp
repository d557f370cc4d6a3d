#include "jobs/framework/driveuseguard.h"

namespace
{

// The bookkeeping's entry for the guard: it keeps the abort flag a forced
// stop sets, and never runs.
class OutsideUser : public Job
{
protected:
    void run(ThreadWeaver::JobPointer, ThreadWeaver::Thread*) override { }
};

} // namespace

DriveUseGuard::DriveUseGuard(DrivesInUseInterface* drives, const QString& drive)
    : m_drives(drives)
    , m_drive(drive)
    , m_user(new OutsideUser)
{
    if (m_drives)
        m_drives->jobUsingDrive(m_user, m_drive);
}

DriveUseGuard::~DriveUseGuard()
{
    if (m_drives)
        m_drives->jobDoneUsingDrive(m_user, m_drive);
}

bool DriveUseGuard::stopRequested() const
{
    return m_user->shouldAbort(m_user).load();
}
