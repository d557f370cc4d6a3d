#pragma once
// A drive marked in use, for as long as the guard lives, by work that runs
// outside the job queue (a tag write on an edit thread). The job
// controller's bookkeeping lists it as a job using the drive: an ejection
// waits for it, and the ejection's forced stop asks it to stop.

#include "jobs/framework/job.h"

#include <QString>

class DriveUseGuard
{
public:
    // `drives` may be null (no bookkeeping: the guard marks nothing).
    DriveUseGuard(DrivesInUseInterface* drives, const QString& drive);
    ~DriveUseGuard();
    DriveUseGuard(const DriveUseGuard&) = delete;
    DriveUseGuard& operator=(const DriveUseGuard&) = delete;

    // Whether a forced stop asked the drive's users to stop.
    bool stopRequested() const;

private:
    DrivesInUseInterface* const m_drives;
    const QString m_drive;
    // What the bookkeeping lists; never queued.
    const QSharedPointer<Job> m_user;
};
