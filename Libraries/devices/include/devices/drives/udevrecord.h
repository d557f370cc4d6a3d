#pragma once
// A block device's record in udev's database (/run/udev/data/b<major:minor>):
// lines "E:KEY=value" hold the properties udev found for the device. Both
// readers work over bytes read elsewhere.

#include <QByteArray>
#include <QString>

namespace ulvoDrives
{

// The largest record read; a device's record is a few kilobytes.
constexpr int kMaximumUdevRecordSize = 64 * 1024;

// The value of property `key` in `record` (UTF-8; invalid bytes replaced),
// empty when the record has none. Only the first kMaximumUdevRecordSize
// bytes are looked at.
QString udevRecordProperty(const QByteArray& record, const QByteArray& key);

// A name with udev's "\xNN" escapes (ID_FS_LABEL_ENC, the links of
// /dev/disk/by-label) decoded, as UTF-8 (invalid bytes replaced). Only the
// first kMaximumUdevRecordSize bytes are looked at.
QString decodeUdevName(const QByteArray& name);
// The same decoded to bytes, as the volume holds them.
QByteArray decodeUdevNameBytes(const QByteArray& name);

} // namespace ulvoDrives
