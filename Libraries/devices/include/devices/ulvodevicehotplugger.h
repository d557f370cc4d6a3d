#pragma once
// Drives coming and going: the mounted volumes below the device roots (the
// kernel's mount table, watched for changes), classified through udev's
// records, and folder-backed drives registered by hand (tests and tools).
// Observers hear of drives added and removed, of failed ejections, of drives
// whose file system is not supported and of USB devices; they vote on every
// unmount this program asks for. Unmounting goes through UDisks2 over D-Bus
// (unmount, then power off the drive); a folder drive unmounts by leaving
// the registry.
//
// The hot plugger has a thread of its own ("HotPlugger"): it watches,
// compares, unmounts and notifies there; the USB notices come on the thread
// that made the hot plugger, 5000 ms and 7000 ms after the device came or
// went. Every public call is safe from any thread.

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <memory>

class ulvoDeviceHotPluggerObserver
{
public:
    // The kinds of notifyDeviceChanged. 1 and 3 are never sent; 4 and 5 only
    // through the service's audio slots, which nothing calls.
    enum Kind : int {
        kUsbDeviceAdded = 0,
        kUsbDeviceRemoved = 2,
        kAudioDeviceAdded = 4,
        kAudioDeviceRemoved = 5,
        kStorageDeviceAdded = 6,
        kStorageDeviceRemoved = 7,
    };
    using NotificationType = Kind;

    virtual ~ulvoDeviceHotPluggerObserver() = default;
    // `path` is the drive's root for the storage kinds, empty for the USB and
    // audio kinds. Called with no lock of the hot plugger held.
    virtual void notifyDeviceChanged(int kind, const QString& path) = 0;
    // The vote on unmounting the drive at `path`, asked of every observer
    // before the hot plugger unmounts it: false keeps the drive and fails the
    // request. Answered at once on the calling thread.
    virtual bool notifyDeviceEjectionRequested(const QString& path)
    {
        Q_UNUSED(path)
        return true;
    }
    // `pathOrName`: the drive's root when a change of the mount table found
    // it, its volume name when the explicit check did.
    virtual void notifyUnsupportedStorageDeviceDetected(const QString& pathOrName) { Q_UNUSED(pathOrName) }
    // `reason`: why, in words for the user (the system's own where it gave
    // them).
    virtual void notifyDeviceEjectionFailed(const QString& path, const QString& reason)
    {
        Q_UNUSED(path)
        Q_UNUSED(reason)
    }
};
Q_DECLARE_METATYPE(ulvoDeviceHotPluggerObserver::Kind)

class ulvoDeviceHotPlugger : public QObject
{
    Q_OBJECT

public:
    // File-system bits of setSupportedFileSystemTypes; 0 is any other file
    // system, 1 (FAT) is never produced.
    enum FileSystemBit : unsigned {
        kMsDos = 2, // vfat, msdos
        kExFat = 4,
        kNtfs = 8, // ntfs, ntfs3, fuseblk holding NTFS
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

    // The largest file a FAT32 volume takes, and that any other takes.
    static constexpr std::int64_t kFat32FileSizeLimit = 0xFFFFFFFFLL;
    static constexpr std::int64_t kFileSizeLimit = 0x7FFFFFFFFFFFFFFFLL;
    // The mask of the shipped desktop configuration and of the embedded ones.
    static constexpr unsigned kFat32AndExFat = kMsDos | kExFat;

    struct Options {
        // The mount table read; a test's own file stands in for the kernel's
        // (a file below /proc is watched for changes, any other read every
        // pollInterval).
        QString mountInfoPath = QStringLiteral("/proc/self/mountinfo");
        // udev's database of devices ("b<major:minor>" records) and its
        // links from volume labels to device nodes; a test's own folders
        // stand in for the system's.
        QString udevDataPath = QStringLiteral("/run/udev/data");
        QString byLabelPath = QStringLiteral("/dev/disk/by-label");
        // Watch the system (the mount table, udev's block and USB events) at
        // all; false leaves only folder drives and explicit rescans.
        bool watchSystem = true;
        // How often a mount table that cannot be watched is read again.
        std::chrono::milliseconds pollInterval { 1000 };
        // The longest one UDisks2 call may take.
        std::chrono::milliseconds busTimeout { 25000 };
        // The D-Bus bus UDisks2 is asked on: empty for the system bus, else
        // an address ("unix:path=...") of a bus a test started.
        QString busAddress {};
    };

    explicit ulvoDeviceHotPlugger(QObject* parent = nullptr);
    explicit ulvoDeviceHotPlugger(const Options& options, QObject* parent = nullptr);
    ~ulvoDeviceHotPlugger() override;

    // False for a null or already added observer. removeObserver returns
    // once no notification to it runs any more and no vote runs on another
    // thread; made from inside a notification or vote it goes ahead.
    bool addObserver(ulvoDeviceHotPluggerObserver* observer);
    void removeObserver(ulvoDeviceHotPluggerObserver* observer);
    // Tells every observer, on the calling thread.
    void notifyObservers(int kind, const QString& path);
    // The ejection vote: every observer is asked, also after a "no", until
    // the observer list changes (an observer removing itself); true with no
    // observers.
    bool notifyObserversDeviceEjectionRequested(const QString& path);

    // The roots of the known drives, in the order they came.
    QStringList drivePaths() const;
    // The drives that can be ejected: every known drive (the mounts below
    // the device roots and the folder drives; the computer's own disks are
    // never among them).
    QStringList ejectableDrivePaths() const;
    // The known drives whose file system is not FAT32 (Unknown included).
    QStringList getNonFAT32StorageDevices() const;
    // Whether the drive that holds `path` hangs off a removable bus (USB,
    // SD, FireWire, Thunderbolt), as udev tells; folder drives are.
    bool isEjectable(const QString& path) const;
    // The display name of the drive that holds `path`: its volume label
    // (udev's escaped label, its by-label link or UDisks2's), else its
    // folder's name; empty when unknown.
    QString deviceName(const QString& path) const;
    // Facts of the drive that holds `path`, read when the drive came (the
    // mount table is not read per call). Unknown paths: Unknown, 0, the
    // 64-bit limit, not read-only.
    DeviceType deviceType(const QString& path) const;
    // Always empty: Linux tells of no slots.
    QString deviceSlot(const QString& path) const;
    // One FileSystemBit, or 0 for any other file system.
    unsigned fileSystemType(const QString& path) const;
    // The largest file the drive takes, in bytes.
    std::int64_t fileSizeLimit(const QString& path) const;
    // Mounted with "ro".
    bool isReadOnly(const QString& path) const;
    // The file-system bit of a Linux file-system type name ("vfat", ...).
    static unsigned fileSystemBitOf(const QString& type);
    // 0 accepts every file system, Unknown included; otherwise the bits of
    // FileSystemBit. A new mask rebuilds the lists silently: drives that
    // became unsupported are reported by the next comparison or check.
    void setSupportedFileSystemTypes(unsigned mask);
    unsigned supportedFileSystemTypes() const;
    bool isSupportedFileSystemType(unsigned type) const;
    // AFP and SMB shares: never listed as drives.
    static bool isNetworkFileSystem(unsigned type);

    // Asks for the drive at `path` (its root) to be unmounted: false at once
    // for a path that is no drive's root, else true, and the outcome arrives
    // on the hot plugger's thread as one notice: notifyDeviceChanged(
    // kStorageDeviceRemoved, root), or notifyDeviceEjectionFailed(root,
    // reason) after the warning "Failed to unmount device (" with the reason
    // (an observer voted no, no bus, no UDisks2, a busy drive). Never runs a
    // shell or an unmount program.
    bool unmount(const QString& path);

    // Folder-backed drives: a folder that stands for a drive. Adding and
    // removing (the drive pulled out) notify kStorageDeviceAdded and
    // kStorageDeviceRemoved; a drive that refuses to unmount fails each
    // unmount. False when the drive is already known, or unknown.
    bool addFolderDrive(const QString& path);
    bool removeFolderDrive(const QString& path);
    bool setFolderDriveRefusesUnmount(const QString& path, bool refuses);

    // Compares the mount table with the known drives now and notifies what
    // changed; returns when done.
    void rescan();
    // Reports, by volume name, every mounted drive whose file system is not
    // supported and that was not reported yet (the information line
    // "Unsupported Storage Device Detected:" with its path and type).
    void checkForUnsupportedStorageDevices();

public slots:
    // Started by the watcher through single-shot timers; each tells every
    // observer with an empty path.
    void notifyObserversUSBDeviceAdded();
    void notifyObserversUSBDeviceRemoved();
    void notifyObserversAudioDeviceAdded();
    void notifyObserversAudioDeviceRemoved();

private:
    class Registry;
    class Worker;
    std::shared_ptr<Registry> m_registry;
    class WorkerThread;
    std::unique_ptr<WorkerThread> m_thread;
};
