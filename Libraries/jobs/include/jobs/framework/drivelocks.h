#pragma once
// The drives a job holds while it works on paths on them, counted by path:
// the job controller hears of a drive when its first path is locked and when
// its last one is released.

#include "jobs/framework/job.h"

#include <QMap>
#include <QString>
#include <QStringList>

class DriveLocks
{
public:
    void lock(DrivesInUseInterface* drives, const ThreadWeaver::JobPointer& job, const QString& path);
    // A path that was not locked changes nothing.
    void release(DrivesInUseInterface* drives, const ThreadWeaver::JobPointer& job, const QString& path);
    void releaseAll(DrivesInUseInterface* drives, const ThreadWeaver::JobPointer& job);

private:
    QMap<QString, QStringList> m_pathsByDrive;
};
