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

    struct Options {
        // The mount table read; a test's own file stands in for the kernel's.
        QString mountInfoPath = QStringLiteral("/proc/self/mountinfo");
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
    // The display name of the drive that holds `path`; empty when unknown.
    QString deviceName(const QString& path) const;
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

private:
    class Registry;
    class Worker;
    std::shared_ptr<Registry> m_registry;
    class WorkerThread;
    std::unique_ptr<WorkerThread> m_thread;
};
