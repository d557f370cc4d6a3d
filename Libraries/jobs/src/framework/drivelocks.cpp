#include "jobs/framework/drivelocks.h"

#include "ulvo/pathutils.h"

void DriveLocks::lock(DrivesInUseInterface* drives, const ThreadWeaver::JobPointer& job, const QString& path)
{
    const QString drive = ulvoUtils::path::getRootFromPath(path);
    QStringList& paths = m_pathsByDrive[drive];
    if (paths.isEmpty() && drives)
        drives->jobUsingDrive(job, drive);
    paths.append(path);
}

void DriveLocks::release(DrivesInUseInterface* drives, const ThreadWeaver::JobPointer& job, const QString& path)
{
    const QString drive = ulvoUtils::path::getRootFromPath(path);
    const auto found = m_pathsByDrive.find(drive);
    if (found == m_pathsByDrive.end() || !found->removeOne(path))
        return;
    if (found->isEmpty()) {
        m_pathsByDrive.erase(found);
        if (drives)
            drives->jobDoneUsingDrive(job, drive);
    }
}

void DriveLocks::releaseAll(DrivesInUseInterface* drives, const ThreadWeaver::JobPointer& job)
{
    if (drives)
        for (auto it = m_pathsByDrive.cbegin(); it != m_pathsByDrive.cend(); ++it)
            drives->jobDoneUsingDrive(job, it.key());
    m_pathsByDrive.clear();
}
