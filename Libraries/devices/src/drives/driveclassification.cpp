#include "devices/drives/driveclassification.h"

#include "devices/drives/udevrecord.h"

#include "ulvo/pathutils.h"

#include <QStringList>

#include <string>
#include <utility>

namespace ulvoDrives
{
namespace
{

using Hot = ulvoDeviceHotPlugger;

// Mount types that hold a file system of their own only udev can name.
bool holdsUdevsType(const QString& type)
{
    return type == QLatin1String("fuseblk") || type.isEmpty();
}

} // namespace

unsigned fileSystemBit(const QString& type)
{
    static const std::pair<const char*, unsigned> kTypes[] = {
        { "vfat", Hot::kMsDos },
        { "msdos", Hot::kMsDos },
        { "exfat", Hot::kExFat },
        { "ntfs", Hot::kNtfs },
        { "ntfs3", Hot::kNtfs },
        // ntfs-3g, unless udev says the volume holds another file system
        { "fuseblk", Hot::kNtfs },
        { "hfsplus", Hot::kHfs },
        { "hfs", Hot::kHfs },
        { "afpfs", Hot::kAfpFs },
        { "cifs", Hot::kSmbFs },
        { "smb3", Hot::kSmbFs },
        { "smbfs", Hot::kSmbFs },
        { "apfs", Hot::kApfs },
    };
    for (const auto& known : kTypes)
        if (type == QLatin1String(known.first))
            return known.second;
    // APFS is read through FUSE ("fuse.apfs", "fuse.apfs-fuse").
    if (type.startsWith(QLatin1String("fuse.")) && type.contains(QLatin1String("apfs")))
        return Hot::kApfs;
    return 0;
}

bool isNetworkFileSystemName(const QString& type)
{
    static const char* const kNetwork[] = { "cifs", "smb3", "smbfs", "afpfs", "nfs", "nfs4", "sshfs", "fuse.sshfs",
        "9p", "ceph", "davfs", "fuse.davfs2" };
    for (const char* name : kNetwork)
        if (type == QLatin1String(name))
            return true;
    return false;
}

ulvoDeviceHotPlugger::DeviceType busType(const QString& idBus, const QString& idPath, const QString& deviceNode)
{
    QStringList parents = idPath.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    // A platform controller is named by its driver ("fe320000.mmc").
    for (QString& part : parents)
        if (part.endsWith(QLatin1String(".mmc")) || part.startsWith(QLatin1String("mmc")))
            part = QStringLiteral("mmc");
    if (!idBus.isEmpty())
        parents.prepend(idBus);
    const auto has = [&](const char* bus) { return parents.contains(QLatin1String(bus)); };
    if (has("usb"))
        return Hot::USB;
    if (has("mmc") || deviceNode.startsWith(QLatin1String("/dev/mmcblk")))
        return Hot::SD;
    if (has("ieee1394") || has("firewire"))
        return Hot::FIREWIRE;
    if (has("thunderbolt"))
        return Hot::THUNDERBOLT;
    if (has("ata") || has("sata"))
        return Hot::SATA;
    if (has("nvme") || has("pci") || deviceNode.startsWith(QLatin1String("/dev/nvme")))
        return Hot::PCI;
    return Hot::Unknown;
}

bool isRemovableBus(ulvoDeviceHotPlugger::DeviceType type)
{
    return type == Hot::USB || type == Hot::SD || type == Hot::FIREWIRE || type == Hot::THUNDERBOLT;
}

DriveFacts classifyMount(const MountEntry& entry, const QByteArray& udevRecord)
{
    DriveFacts facts;
    facts.root = entry.mountPoint;
    facts.readOnly = entry.readOnly;
    facts.blockDevice = entry.source;
    facts.fileSystemName = entry.fileSystem;
    if (isNetworkFileSystemName(entry.fileSystem)) {
        facts.fileSystem = fileSystemBit(entry.fileSystem);
        facts.type = Hot::NETWORK;
        return facts;
    }
    // udev names what a FUSE block mount holds; it also stands for a mount
    // whose type the program does not know (a test's classified tmpfs).
    const QString udevType = udevRecordProperty(udevRecord, "ID_FS_TYPE");
    if (!udevType.isEmpty() && (holdsUdevsType(entry.fileSystem) || fileSystemBit(entry.fileSystem) == 0))
        facts.fileSystemName = udevType;
    facts.fileSystem = fileSystemBit(facts.fileSystemName);
    facts.type
        = busType(udevRecordProperty(udevRecord, "ID_BUS"), udevRecordProperty(udevRecord, "ID_PATH"), entry.source);
    facts.ejectable = isRemovableBus(facts.type);
    // The escaped label keeps its spaces (ID_FS_LABEL has them as "_").
    facts.name = labelText(udevRecordProperty(udevRecord, "ID_FS_LABEL_ENC").toUtf8(), &facts.nameEscaped);
    return facts;
}

QString labelText(const QByteArray& escapedLabel, bool* escaped)
{
    const QByteArray bytes = decodeUdevNameBytes(escapedLabel);
    const std::string raw = bytes.toStdString();
    const bool valid = ulvoUtils::path::isValidUtf8(raw);
    if (escaped)
        *escaped = !valid;
    return valid ? QString::fromUtf8(bytes) : QString::fromStdString(ulvoUtils::path::escapedForDisplay(raw));
}

QString displayName(const QString& name, unsigned fileSystem)
{
    if (fileSystem == Hot::kMsDos || fileSystem == Hot::kExFat)
        return ulvoUtils::path::transformMacSpecificCharactersFromUnicode(name);
    return name;
}

} // namespace ulvoDrives
