#pragma once
// The mount table as the kernel lists it in /proc/self/mountinfo, and which of
// its mount points are drives: the folders directly below a device root
// (/media/<user>, /run/media/<user>, /mnt and the extra roots).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <vector>

namespace ulvoDrives
{

struct MountEntry {
    QString mountPoint;
    QString fileSystem; // as Linux names it: "vfat", "exfat", "fuseblk", ...
    QString source; // the mounted device ("/dev/sdb1") or what stands for it
    QString deviceNumber {}; // "major:minor" of the mounted device
    bool readOnly = false; // the mount's own options hold "ro"
    // The mount point's bytes as the kernel gave them, and whether the text
    // above names them exactly (they are UTF-8). A name that is not is no
    // drive: its folder could not be opened by the text, and two such names
    // could read alike.
    QByteArray mountPointBytes {};
    bool exactName = true;
};

// Larger tables are cut here (a line that does not fit is dropped).
constexpr std::size_t kMaximumMountInfoBytes = 4 * 1024 * 1024;
constexpr std::size_t kMaximumMountEntries = 20000;

// The entries of a mountinfo text; malformed lines are skipped. Octal escapes
// ("\040" for a space) are decoded.
std::vector<MountEntry> parseMountInfo(const QByteArray& text);
// Reads at most kMaximumMountInfoBytes of the file; nothing when it cannot
// be opened or read (an empty table is a table).
std::optional<QByteArray> readMountInfo(const QString& path);

// The entries whose mount point lies directly below one of `deviceRoots`
// and is named exactly.
std::vector<MountEntry> drivesAmong(const std::vector<MountEntry>& entries, const QStringList& deviceRoots);

} // namespace ulvoDrives
