#include "devices/drives/mountinfo.h"

#include <QDir>
#include <QFile>

namespace ulvoDrives
{
namespace
{

// "\040" and friends: the kernel escapes space, tab, newline and backslash.
QByteArray unescapedBytes(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], d = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && d >= '0' && d <= '7') {
                out.append(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (d - '0')));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

QString unescape(const QByteArray& field)
{
    return QString::fromUtf8(unescapedBytes(field));
}

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

std::vector<MountEntry> parseMountInfo(const QByteArray& text)
{
    // id parent major:minor root mount-point options [optional...] - fstype source super-options
    std::vector<MountEntry> entries;
    const QByteArray bounded = text.left(static_cast<int>(kMaximumMountInfoBytes));
    for (const QByteArray& line : bounded.split('\n')) {
        if (entries.size() >= kMaximumMountEntries)
            break;
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 10)
            continue;
        int separator = -1;
        for (int i = 6; i < fields.size(); ++i)
            if (fields[i] == "-") {
                separator = i;
                break;
            }
        if (separator < 0 || separator + 2 >= fields.size())
            continue;
        MountEntry entry;
        entry.mountPointBytes = unescapedBytes(fields[4]);
        // Paths are UTF-8 throughout the program (and in the libraries).
        entry.mountPoint = QString::fromUtf8(entry.mountPointBytes);
        entry.exactName = entry.mountPoint.toUtf8() == entry.mountPointBytes;
        entry.fileSystem = unescape(fields[separator + 1]);
        entry.source = unescape(fields[separator + 2]);
        entry.readOnly = fields[5].split(',').contains("ro");
        entry.deviceNumber = QString::fromLatin1(fields[2]);
        if (!entry.mountPoint.startsWith(QLatin1Char('/')))
            continue;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<QByteArray> readMountInfo(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // /proc files report no size: read to the end, bounded.
    QByteArray text;
    while (text.size() < static_cast<int>(kMaximumMountInfoBytes)) {
        const QByteArray chunk = file.read(64 * 1024);
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                return std::nullopt;
            break;
        }
        text.append(chunk);
    }
    return text.left(static_cast<int>(kMaximumMountInfoBytes));
}

std::vector<MountEntry> drivesAmong(const std::vector<MountEntry>& entries, const QStringList& deviceRoots)
{
    std::vector<MountEntry> drives;
    for (const MountEntry& entry : entries) {
        if (!entry.exactName)
            continue;
        const QString mountPoint = withoutTrailingSlash(entry.mountPoint);
        const int slash = mountPoint.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0 || slash == mountPoint.size() - 1)
            continue;
        const QString parent = mountPoint.left(slash);
        for (const QString& root : deviceRoots)
            if (withoutTrailingSlash(QDir::cleanPath(root)) == parent) {
                MountEntry drive = entry;
                drive.mountPoint = mountPoint;
                drives.push_back(std::move(drive));
                break;
            }
    }
    return drives;
}

} // namespace ulvoDrives
