#pragma once
// Unmounting a block device through the UDisks2 service on the system bus:
// Filesystem.Unmount, then Drive.PowerOff when the drive can power off.

#include <QString>

#include <chrono>

namespace ulvoDrives
{

// False with `error` set when the bus or the service is not there, the
// device is unknown to the service or the unmount failed. A drive that does
// not power off afterwards still counts as unmounted (logged).
bool unmountThroughUDisks2(const QString& blockDevice, std::chrono::milliseconds timeout, QString& error);

// The volume label UDisks2 knows for the block device (its Block IdLabel);
// empty when the bus, the service or a label is not there.
QString labelThroughUDisks2(const QString& blockDevice, std::chrono::milliseconds timeout);

} // namespace ulvoDrives
