#pragma once
// What a mounted drive is, from its line of the mount table and its record in
// udev's database: its file system (udev's ID_FS_TYPE where the mount's own
// type does not tell, as for fuseblk), the bus it hangs off (udev's ID_BUS
// and ID_PATH, which name the block device's parents), whether that bus is a
// removable one, and its volume label. Pure functions over bytes read
// elsewhere.

#include "devices/drives/mountinfo.h"
#include "devices/ulvodevicehotplugger.h"

#include <QByteArray>
#include <QString>

namespace ulvoDrives
{

struct DriveFacts {
    QString root;
    QString name;
    bool nameEscaped = false; // the label was not UTF-8: shown with "\xNN"
    QString fileSystemName; // as Linux names it, after udev's word on fuseblk
    unsigned fileSystem = 0; // one ulvoDeviceHotPlugger::FileSystemBit or 0
    ulvoDeviceHotPlugger::DeviceType type = ulvoDeviceHotPlugger::Unknown;
    bool ejectable = false;
    bool readOnly = false;
    QString blockDevice; // the mount's source; empty for folder drives
    bool folder = false;
    bool refusesUnmount = false;
};

// The file-system bit of a Linux type name; exact and case-sensitive
// ("VFAT" is no FAT32).
unsigned fileSystemBit(const QString& type);
// Shares and remote file systems (cifs, smb3, nfs, sshfs, ...): never drives.
bool isNetworkFileSystemName(const QString& type);
// The bus named by udev's ID_BUS or, failing that, the parents in ID_PATH
// ("pci-0000:00:14.0-usb-0:1:1.0-scsi-0:0:0:0" is USB); a device node
// "mmcblk..." is an SD card. The removable buses come first: a USB disk has
// a PCI parent too.
ulvoDeviceHotPlugger::DeviceType busType(const QString& idBus, const QString& idPath, const QString& deviceNode);
// USB, SD, FireWire and Thunderbolt drives can be pulled out.
bool isRemovableBus(ulvoDeviceHotPlugger::DeviceType type);

// The facts of a mounted drive from its mount-table entry and its udev record
// (empty when there is none). The name is udev's escaped label, or empty.
DriveFacts classifyMount(const MountEntry& entry, const QByteArray& udevRecord);

// A volume label from udev's escaped form as text: the bytes that are not
// valid UTF-8 are written "\xNN" (and `escaped` is set), never dropped.
QString labelText(const QByteArray& escapedLabel, bool* escaped = nullptr);

// A name on a drive as the file browser shows it: on a FAT32 or exFAT drive
// (`fileSystem` one of their bits) the private-use characters that stand for
// what those file systems cannot hold become the characters again; on any
// other drive a private-use character is the name's own.
QString displayName(const QString& name, unsigned fileSystem);

} // namespace ulvoDrives
