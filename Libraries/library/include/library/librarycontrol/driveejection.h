#pragma once
// What the devices controller reads of a running drive ejection when it has
// ended: the job that ejects implements it.

#include <QString>

class DriveEjection
{
public:
    virtual ~DriveEjection() = default;
    virtual QString devicePath() const = 0;
    // The drive was the current device when its ejection started.
    virtual bool wasCurrentDevice() const = 0;
    // The ejection was cancelled: the drive is to become current again.
    virtual bool shouldReAttachAfterFailure() const = 0;
};
