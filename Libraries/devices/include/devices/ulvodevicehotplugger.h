#pragma once
// Drives coming and going: the mounted volumes below the device roots (read
// from the kernel's mount table, re-read on udev block events or by polling)
// and folder-backed drives registered by hand (tests and tools). Observers
// hear of drives added and removed, of failed ejections and of drives whose
// file system is not supported. Unmounting goes through UDisks2 over D-Bus
// (unmount, then power off the drive); a folder drive unmounts by leaving the
// registry.
//
// The hot plugger has a thread of its own: it watches, unmounts and notifies
// there. Every public call is safe from any thread.

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <memory>

class ulvoDeviceHotPluggerObserver
{
public:
    enum Kind : int {
        kUsbDeviceAdded = 0,
        kUsbDeviceRemoved = 2,
        kAudioDeviceAdded = 4,
        kAudioDeviceRemoved = 5,
        kStorageDeviceAdded = 6,
        kStorageDeviceRemoved = 7,
    };

    virtual ~ulvoDeviceHotPluggerObserver() = default;
    // Called on the hot plugger's thread; `path` is the drive's root for the
    // storage kinds, the device node for the USB kinds.
    virtual void notifyDeviceChanged(int kind, const QString& path) = 0;
    virtual void notifyDeviceEjectionRequested(const QString& path) { Q_UNUSED(path) }
    virtual void notifyUnsupportedStorageDeviceDetected(const QString& path) { Q_UNUSED(path) }
    virtual void notifyDeviceEjectionFailed(const QString& path) { Q_UNUSED(path) }
};

class ulvoDeviceHotPlugger : public QObject
{
    Q_OBJECT

public:
    // File-system bits of setSupportedFileSystemTypes.
    enum FileSystemBit : unsigned {
        kMsDos = 2, // vfat, msdos
        kExFat = 4,
        kNtfs = 8, // ntfs, ntfs3, fuseblk
        kHfs = 16, // hfsplus, hfs
        kAfpFs = 32,
        kSmbFs = 64, // cifs, smb3
        kApfs = 128,
    };
    Q_ENUM(FileSystemBit)

    // What a drive is attached through (the device list's type column).
    enum DeviceType : int {
        Unknown = 0,
        USB = 1,
        SD = 2,
        NETWORK = 3,
        THUNDERBOLT = 4,
        FIREWIRE = 5,
        SATA = 6,
        PCI = 7,
    };
    Q_ENUM(DeviceType)

    // The largest file a FAT32 volume takes.
    static constexpr std::int64_t kFat32FileSizeLimit = 0xFFFFFFFFLL;

    struct Options {
        // The mount table read; a test's own file stands in for the kernel's.
        QString mountInfoPath = QStringLiteral("/proc/self/mountinfo");
        // udev's database of devices ("b<major:minor>" records) and its
        // links from volume labels to device nodes; a test's own folders
        // stand in for the system's.
        QString udevDataPath = QStringLiteral("/run/udev/data");
        QString byLabelPath = QStringLiteral("/dev/disk/by-label");
        // Watch the system (udev and the mount table) at all; false leaves
        // only folder drives and explicit rescans.
        bool watchSystem = true;
        // The mount table is read again this often (more rarely with udev).
        std::chrono::milliseconds pollInterval { 1000 };
        // The longest the UDisks2 calls of one unmount may take.
        std::chrono::milliseconds busTimeout { 25000 };
    };

    explicit ulvoDeviceHotPlugger(QObject* parent = nullptr);
    explicit ulvoDeviceHotPlugger(const Options& options, QObject* parent = nullptr);
    ~ulvoDeviceHotPlugger() override;

    // False for a null or already added observer. removeObserver returns
    // once no notification to it runs any more.
    bool addObserver(ulvoDeviceHotPluggerObserver* observer);
    void removeObserver(ulvoDeviceHotPluggerObserver* observer);

    // The roots of the known drives, in the order they came.
    QStringList drivePaths() const;
    // The drives that can be ejected: every known drive (the mounts below
    // the device roots and the folder drives; the computer's own disks are
    // never among them).
    QStringList ejectableDrivePaths() const;
    // The ejectable drives whose file system is not FAT32.
    QStringList getNonFAT32StorageDevices() const;
    // The display name of the drive that holds `path`: its volume label
    // (udev's escaped label, its by-label link or UDisks2's), else its
    // folder's name; empty when
    // unknown.
    QString deviceName(const QString& path) const;
    // Facts of the drive that holds `path`, read when the drive came (the
    // mount table is not read per call). Unknown paths: Unknown, 0, the
    // 64-bit limit, not read-only.
    DeviceType deviceType(const QString& path) const;
    // One FileSystemBit, or 0 for any other file system.
    unsigned fileSystemType(const QString& path) const;
    // The largest file the drive takes, in bytes.
    std::int64_t fileSizeLimit(const QString& path) const;
    // Mounted with "ro".
    bool isReadOnly(const QString& path) const;
    // The file-system bit of a Linux file-system type name ("vfat", ...).
    static unsigned fileSystemBitOf(const QString& type);
    // 0 accepts every file system; otherwise the bits of FileSystemBit.
    void setSupportedFileSystemTypes(unsigned mask);
    unsigned supportedFileSystemTypes() const;

    // Asks for the drive at `path` (its root) to be unmounted: false at once
    // for an unknown drive, else true, and the outcome arrives on the hot
    // plugger's thread as notifyDeviceChanged(kStorageDeviceRemoved, root) or
    // notifyDeviceEjectionFailed(root), after the warning "Failed to unmount
    // device (". Never runs a shell or an unmount program.
    bool unmount(const QString& path);

    // Folder-backed drives: a folder that stands for a drive. Adding and
    // removing (the drive pulled out) notify kStorageDeviceAdded and
    // kStorageDeviceRemoved; a drive that refuses to unmount fails each
    // unmount. False when the drive is already known, or unknown.
    bool addFolderDrive(const QString& path);
    bool removeFolderDrive(const QString& path);
    bool setFolderDriveRefusesUnmount(const QString& path, bool refuses);

    // Reads the mount table again now and notifies what changed; returns
    // when done.
    void rescan();
    // Reads the mount table again and reports every attached drive whose
    // file system is not supported and that was not reported yet (the
    // warning "Unsupported Storage Device Detected:" with its path and type).
    void checkForUnsupportedStorageDevices();

private:
    class Registry;
    class Worker;
    std::shared_ptr<Registry> m_registry;
    class WorkerThread;
    std::unique_ptr<WorkerThread> m_thread;
};
