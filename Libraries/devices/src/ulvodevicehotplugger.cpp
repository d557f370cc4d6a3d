#include "devices/ulvodevicehotplugger.h"

#include "devices/drives/mountinfo.h"
#include "devices/drives/udevrecord.h"
#include "drives/udevmonitor.h"
#include "drives/udisks2.h"

#include "ulvo/pathutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

Q_LOGGING_CATEGORY(log_ulvo_devices, "ulvo.vantor.devices", QtWarningMsg)

namespace
{

QString cleanRoot(const QString& path)
{
    QString root = QDir::cleanPath(path);
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

unsigned fileSystemBit(const QString& type)
{
    static const std::pair<const char*, unsigned> kTypes[] = {
        { "vfat", ulvoDeviceHotPlugger::kMsDos },
        { "msdos", ulvoDeviceHotPlugger::kMsDos },
        { "exfat", ulvoDeviceHotPlugger::kExFat },
        { "ntfs", ulvoDeviceHotPlugger::kNtfs },
        { "ntfs3", ulvoDeviceHotPlugger::kNtfs },
        { "fuseblk", ulvoDeviceHotPlugger::kNtfs }, // when udev does not say what it holds
        { "hfsplus", ulvoDeviceHotPlugger::kHfs },
        { "hfs", ulvoDeviceHotPlugger::kHfs },
        { "cifs", ulvoDeviceHotPlugger::kSmbFs },
        { "smb3", ulvoDeviceHotPlugger::kSmbFs },
        { "apfs", ulvoDeviceHotPlugger::kApfs },
    };
    for (const auto& known : kTypes)
        if (type == QLatin1String(known.first))
            return known.second;
    // APFS is read through FUSE ("fuse.apfs", "fuse.apfs-fuse").
    if (type.startsWith(QLatin1String("fuse.")) && type.contains(QLatin1String("apfs")))
        return ulvoDeviceHotPlugger::kApfs;
    return 0;
}

// What the drive is attached through, from its device node and the sysfs
// path of its block device.
ulvoDeviceHotPlugger::DeviceType deviceTypeOf(const QString& fileSystem, const QString& source)
{
    if (fileSystemBit(fileSystem) == ulvoDeviceHotPlugger::kSmbFs || fileSystem.startsWith(QLatin1String("nfs")))
        return ulvoDeviceHotPlugger::NETWORK;
    if (!source.startsWith(QLatin1String("/dev/")))
        return ulvoDeviceHotPlugger::Unknown;
    const QString node = source.mid(5);
    if (node.startsWith(QLatin1String("mmcblk")))
        return ulvoDeviceHotPlugger::SD;
    if (node.startsWith(QLatin1String("nvme")))
        return ulvoDeviceHotPlugger::PCI;
    if (node.contains(QLatin1Char('/')) || node.contains(QLatin1String("..")))
        return ulvoDeviceHotPlugger::Unknown;
    const QString sysPath = QFileInfo(QStringLiteral("/sys/class/block/") + node).canonicalFilePath();
    if (sysPath.isEmpty())
        return ulvoDeviceHotPlugger::Unknown;
    if (sysPath.contains(QLatin1String("/usb")))
        return ulvoDeviceHotPlugger::USB;
    if (sysPath.contains(QLatin1String("/ata")))
        return ulvoDeviceHotPlugger::SATA;
    return ulvoDeviceHotPlugger::Unknown;
}

// A property udev recorded for a block device ("major:minor"), from its
// record in `dataPath`; empty when there is none.
QString udevProperty(const QString& dataPath, const QString& deviceNumber, const QByteArray& key)
{
    static const QRegularExpression kNumber(QStringLiteral("^[0-9]{1,10}:[0-9]{1,10}$"));
    if (!kNumber.match(deviceNumber).hasMatch())
        return {};
    QFile file(dataPath + QStringLiteral("/b") + deviceNumber);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ulvoDrives::udevRecordProperty(file.read(ulvoDrives::kMaximumUdevRecordSize), key);
}

// The volume label udev knows for a device node (published as the links of
// `byLabelPath`); empty when it has none.
QString udevLabelOf(const QString& byLabelPath, const QString& source)
{
    if (!source.startsWith(QLatin1String("/dev/")))
        return {};
    const QString device = QFileInfo(source).canonicalFilePath();
    if (device.isEmpty())
        return {};
    const QDir labels(byLabelPath);
    // A bounded directory: a few links per attached volume.
    const QStringList names = labels.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (int i = 0; i < names.size() && i < 1024; ++i)
        if (QFileInfo(labels.filePath(names[i])).canonicalFilePath() == device)
            return ulvoDrives::decodeUdevName(QFile::encodeName(names[i]));
    return {};
}

} // namespace

// The known drives and the observers, shared by the public object and its
// thread.
class ulvoDeviceHotPlugger::Registry
{
public:
    struct Drive {
        QString root;
        QString name;
        QString fileSystem;
        QString blockDevice; // empty for folder drives
        ulvoDeviceHotPlugger::DeviceType type = ulvoDeviceHotPlugger::Unknown;
        bool readOnly = false;
        bool folder = false;
        bool refusesUnmount = false;
    };

    explicit Registry(const Options& options)
        : options(options)
    {
    }

    const Options options;

    bool addObserver(ulvoDeviceHotPluggerObserver* observer)
    {
        const std::lock_guard<std::recursive_mutex> lock(m_observersMutex);
        if (!observer || std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
            return false;
        m_observers.push_back(observer);
        return true;
    }
    void removeObserver(ulvoDeviceHotPluggerObserver* observer)
    {
        const std::lock_guard<std::recursive_mutex> lock(m_observersMutex);
        m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
    }
    // The observers are held for the call, so none is destroyed meanwhile.
    template <typename Call> void notify(Call call)
    {
        const std::lock_guard<std::recursive_mutex> lock(m_observersMutex);
        const std::vector<ulvoDeviceHotPluggerObserver*> observers = m_observers;
        for (ulvoDeviceHotPluggerObserver* observer : observers)
            if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
                call(*observer);
    }

    std::vector<Drive> drives() const
    {
        const std::lock_guard<std::mutex> lock(m_drivesMutex);
        return m_drives;
    }
    bool find(const QString& path, Drive& out) const
    {
        const std::lock_guard<std::mutex> lock(m_drivesMutex);
        const auto found = findLocked(path);
        if (found == m_drives.end())
            return false;
        out = *found;
        return true;
    }
    bool add(const Drive& drive)
    {
        const std::lock_guard<std::mutex> lock(m_drivesMutex);
        if (std::any_of(m_drives.begin(), m_drives.end(), [&](const Drive& d) { return d.root == drive.root; }))
            return false;
        m_drives.push_back(drive);
        return true;
    }
    bool remove(const QString& root)
    {
        const std::lock_guard<std::mutex> lock(m_drivesMutex);
        const auto found
            = std::find_if(m_drives.begin(), m_drives.end(), [&](const Drive& d) { return d.root == root; });
        if (found == m_drives.end())
            return false;
        m_drives.erase(found);
        return true;
    }
    bool setRefuses(const QString& root, bool refuses)
    {
        const std::lock_guard<std::mutex> lock(m_drivesMutex);
        for (Drive& drive : m_drives)
            if (drive.root == root && drive.folder) {
                drive.refusesUnmount = refuses;
                return true;
            }
        return false;
    }
    std::atomic<unsigned> supportedTypes { 0 };

private:
    // The drive whose root is the path, or that holds it.
    std::vector<Drive>::const_iterator findLocked(const QString& path) const
    {
        const QString wanted = cleanRoot(path);
        return std::find_if(m_drives.begin(), m_drives.end(),
            [&](const Drive& d) { return wanted == d.root || wanted.startsWith(d.root + QLatin1Char('/')); });
    }

    mutable std::mutex m_drivesMutex;
    std::vector<Drive> m_drives;
    std::recursive_mutex m_observersMutex;
    std::vector<ulvoDeviceHotPluggerObserver*> m_observers;
};

// Watches and unmounts on the hot plugger's thread.
class ulvoDeviceHotPlugger::Worker : public QObject
{
public:
    explicit Worker(std::shared_ptr<Registry> registry)
        : m_registry(std::move(registry))
    {
    }

    // On the worker's thread, once it runs.
    void start()
    {
        if (!m_registry->options.watchSystem)
            return;
        m_udev = std::make_unique<ulvoDrives::UdevMonitor>();
        const bool udev = m_udev->isWatching();
        if (udev) {
            connect(m_udev.get(), &ulvoDrives::UdevMonitor::blockDeviceChanged, this, [this]() { rescanSoon(); });
            connect(m_udev.get(), &ulvoDrives::UdevMonitor::usbDeviceChanged, this,
                [this](bool added, const QString& node) {
                    const int kind = added ? ulvoDeviceHotPluggerObserver::kUsbDeviceAdded
                                           : ulvoDeviceHotPluggerObserver::kUsbDeviceRemoved;
                    m_registry->notify([&](ulvoDeviceHotPluggerObserver& o) { o.notifyDeviceChanged(kind, node); });
                });
        }
        // A mount comes after its block event and some come without one:
        // the table is read again now and then, rarely when udev reports.
        m_poll = std::make_unique<QTimer>();
        m_poll->setInterval(udev ? m_registry->options.pollInterval * 5 : m_registry->options.pollInterval);
        connect(m_poll.get(), &QTimer::timeout, this, [this]() { rescan(); });
        m_poll->start();
        rescan();
    }

    void stop()
    {
        m_poll.reset();
        m_udev.reset();
    }

    void rescan()
    {
        const QStringList roots = ulvoUtils::path::getDeviceRoots();
        const std::vector<ulvoDrives::MountEntry> mounted = ulvoDrives::drivesAmong(
            ulvoDrives::parseMountInfo(ulvoDrives::readMountInfo(m_registry->options.mountInfoPath)), roots);
        // Gone first, then new ones.
        for (const Registry::Drive& known : m_registry->drives()) {
            if (known.folder)
                continue;
            const bool stillThere = std::any_of(mounted.begin(), mounted.end(),
                [&](const ulvoDrives::MountEntry& e) { return cleanRoot(e.mountPoint) == known.root; });
            if (!stillThere && m_registry->remove(known.root))
                notifyChanged(ulvoDeviceHotPluggerObserver::kStorageDeviceRemoved, known.root);
        }
        const unsigned mask = m_registry->supportedTypes.load();
        for (const ulvoDrives::MountEntry& entry : mounted) {
            Registry::Drive drive;
            drive.root = cleanRoot(entry.mountPoint);
            Registry::Drive known;
            if (m_registry->find(drive.root, known) && known.root == drive.root)
                continue;
            const ulvoDeviceHotPlugger::Options& options = m_registry->options;
            drive.fileSystem = entry.fileSystem;
            // A FUSE block mount holds what udev says the volume is.
            if (entry.fileSystem == QLatin1String("fuseblk"))
                if (const QString type = udevProperty(options.udevDataPath, entry.deviceNumber, "ID_FS_TYPE");
                    !type.isEmpty())
                    drive.fileSystem = type;
            // An unsupported drive is reported before anything else is read.
            if (mask != 0 && (fileSystemBit(drive.fileSystem) & mask) == 0) {
                if (m_unsupported.insert(drive.root).second) {
                    qCWarning(log_ulvo_devices).noquote()
                        << "Unsupported Storage Device Detected:" << drive.root << drive.fileSystem;
                    m_registry->notify(
                        [&](ulvoDeviceHotPluggerObserver& o) { o.notifyUnsupportedStorageDeviceDetected(drive.root); });
                }
                continue;
            }
            drive.blockDevice = entry.source;
            drive.readOnly = entry.readOnly;
            drive.type = deviceTypeOf(entry.fileSystem, entry.source);
            // The escaped label keeps its spaces (ID_FS_LABEL has them as "_").
            drive.name = ulvoDrives::decodeUdevName(
                udevProperty(options.udevDataPath, entry.deviceNumber, "ID_FS_LABEL_ENC").toUtf8());
            if (drive.name.isEmpty())
                drive.name = udevLabelOf(options.byLabelPath, entry.source);
            if (drive.name.isEmpty() && entry.source.startsWith(QLatin1String("/dev/")))
                drive.name = ulvoDrives::labelThroughUDisks2(entry.source, std::chrono::milliseconds(500));
            if (drive.name.isEmpty())
                drive.name = ulvoUtils::path::lastPathElement(drive.root);
            m_unsupported.erase(drive.root);
            if (m_registry->add(drive))
                notifyChanged(ulvoDeviceHotPluggerObserver::kStorageDeviceAdded, drive.root);
        }
    }

    void unmount(const QString& root)
    {
        QString error;
        if (unmountNow(root, error)) {
            if (m_registry->remove(root))
                notifyChanged(ulvoDeviceHotPluggerObserver::kStorageDeviceRemoved, root);
            return;
        }
        qCWarning(log_ulvo_devices).noquote() << "Failed to unmount device (" + root + "):" << error;
        m_registry->notify([&](ulvoDeviceHotPluggerObserver& o) { o.notifyDeviceEjectionFailed(root); });
    }

    void notifyChanged(int kind, const QString& root)
    {
        m_registry->notify([&](ulvoDeviceHotPluggerObserver& o) { o.notifyDeviceChanged(kind, root); });
    }

private:
    // A folder drive unmounts by leaving the registry (unless it refuses);
    // a mounted one through UDisks2.
    bool unmountNow(const QString& root, QString& error)
    {
        Registry::Drive drive;
        if (!m_registry->find(root, drive) || drive.root != root) {
            error = QStringLiteral("the drive is not there any more");
            return false;
        }
        if (!drive.folder)
            return ulvoDrives::unmountThroughUDisks2(drive.blockDevice, m_registry->options.busTimeout, error);
        if (drive.refusesUnmount) {
            error = QStringLiteral("the drive refused");
            return false;
        }
        return true;
    }

    void rescanSoon()
    {
        rescan();
        QTimer::singleShot(500, this, [this]() { rescan(); });
        QTimer::singleShot(2000, this, [this]() { rescan(); });
    }

    std::shared_ptr<Registry> m_registry;
    std::unique_ptr<ulvoDrives::UdevMonitor> m_udev;
    std::unique_ptr<QTimer> m_poll;
    std::set<QString> m_unsupported;
};

class ulvoDeviceHotPlugger::WorkerThread
{
public:
    explicit WorkerThread(const std::shared_ptr<Registry>& registry)
        : worker(new Worker(registry))
    {
        thread.setObjectName(QStringLiteral("HotPlugger"));
        worker->moveToThread(&thread);
        thread.start();
        run([this]() { worker->start(); });
    }
    ~WorkerThread()
    {
        run([this]() {
            worker->stop();
            delete worker;
        });
        thread.quit();
        thread.wait();
    }

    // Runs `call` on the thread and waits for it.
    template <typename Call> void run(Call call)
    {
        if (QThread::currentThread() == &thread)
            call();
        else
            QMetaObject::invokeMethod(worker, call, Qt::BlockingQueuedConnection);
    }
    template <typename Call> void post(Call call) { QMetaObject::invokeMethod(worker, call, Qt::QueuedConnection); }

    QThread thread;
    Worker* worker;
};

ulvoDeviceHotPlugger::ulvoDeviceHotPlugger(QObject* parent)
    : ulvoDeviceHotPlugger(Options(), parent)
{
}

ulvoDeviceHotPlugger::ulvoDeviceHotPlugger(const Options& options, QObject* parent)
    : QObject(parent)
    , m_registry(std::make_shared<Registry>(options))
    , m_thread(std::make_unique<WorkerThread>(m_registry))
{
}

ulvoDeviceHotPlugger::~ulvoDeviceHotPlugger()
{
    m_thread.reset();
}

bool ulvoDeviceHotPlugger::addObserver(ulvoDeviceHotPluggerObserver* observer)
{
    return m_registry->addObserver(observer);
}

void ulvoDeviceHotPlugger::removeObserver(ulvoDeviceHotPluggerObserver* observer)
{
    m_registry->removeObserver(observer);
}

QStringList ulvoDeviceHotPlugger::drivePaths() const
{
    QStringList paths;
    for (const Registry::Drive& drive : m_registry->drives())
        paths.append(drive.root);
    return paths;
}

QStringList ulvoDeviceHotPlugger::ejectableDrivePaths() const
{
    return drivePaths();
}

QStringList ulvoDeviceHotPlugger::getNonFAT32StorageDevices() const
{
    QStringList paths;
    for (const Registry::Drive& drive : m_registry->drives())
        if (fileSystemBit(drive.fileSystem) != kMsDos)
            paths.append(drive.root);
    return paths;
}

QString ulvoDeviceHotPlugger::deviceName(const QString& path) const
{
    Registry::Drive drive;
    return m_registry->find(path, drive) ? drive.name : QString();
}

ulvoDeviceHotPlugger::DeviceType ulvoDeviceHotPlugger::deviceType(const QString& path) const
{
    Registry::Drive drive;
    return m_registry->find(path, drive) ? drive.type : Unknown;
}

unsigned ulvoDeviceHotPlugger::fileSystemType(const QString& path) const
{
    Registry::Drive drive;
    return m_registry->find(path, drive) ? fileSystemBit(drive.fileSystem) : 0;
}

std::int64_t ulvoDeviceHotPlugger::fileSizeLimit(const QString& path) const
{
    return fileSystemType(path) == kMsDos ? kFat32FileSizeLimit : std::numeric_limits<std::int64_t>::max();
}

bool ulvoDeviceHotPlugger::isReadOnly(const QString& path) const
{
    Registry::Drive drive;
    return m_registry->find(path, drive) && drive.readOnly;
}

unsigned ulvoDeviceHotPlugger::fileSystemBitOf(const QString& type)
{
    return fileSystemBit(type);
}

void ulvoDeviceHotPlugger::setSupportedFileSystemTypes(unsigned mask)
{
    if (m_registry->supportedTypes.exchange(mask) == mask)
        return;
    // The drive list is built again under the new mask.
    m_thread->post([this]() {
        for (const Registry::Drive& drive : m_registry->drives())
            if (!drive.folder && m_registry->remove(drive.root))
                m_thread->worker->notifyChanged(ulvoDeviceHotPluggerObserver::kStorageDeviceRemoved, drive.root);
        m_thread->worker->rescan();
    });
}

unsigned ulvoDeviceHotPlugger::supportedFileSystemTypes() const
{
    return m_registry->supportedTypes.load();
}

bool ulvoDeviceHotPlugger::unmount(const QString& path)
{
    Registry::Drive drive;
    // Only a drive's own root: a folder below it never unmounts the drive.
    if (path.isEmpty() || !m_registry->find(path, drive) || drive.root != cleanRoot(path))
        return false;
    const QString root = drive.root;
    m_thread->post([this, root]() { m_thread->worker->unmount(root); });
    return true;
}

bool ulvoDeviceHotPlugger::addFolderDrive(const QString& path)
{
    Registry::Drive drive;
    drive.root = cleanRoot(path);
    drive.name = ulvoUtils::path::lastPathElement(drive.root);
    drive.folder = true;
    if (path.isEmpty() || !m_registry->add(drive))
        return false;
    m_thread->run(
        [&]() { m_thread->worker->notifyChanged(ulvoDeviceHotPluggerObserver::kStorageDeviceAdded, drive.root); });
    return true;
}

bool ulvoDeviceHotPlugger::removeFolderDrive(const QString& path)
{
    const QString root = cleanRoot(path);
    Registry::Drive drive;
    if (!m_registry->find(root, drive) || !drive.folder || drive.root != root || !m_registry->remove(root))
        return false;
    m_thread->run(
        [&]() { m_thread->worker->notifyChanged(ulvoDeviceHotPluggerObserver::kStorageDeviceRemoved, root); });
    return true;
}

bool ulvoDeviceHotPlugger::setFolderDriveRefusesUnmount(const QString& path, bool refuses)
{
    return m_registry->setRefuses(cleanRoot(path), refuses);
}

void ulvoDeviceHotPlugger::rescan()
{
    m_thread->run([this]() { m_thread->worker->rescan(); });
}

void ulvoDeviceHotPlugger::checkForUnsupportedStorageDevices()
{
    // A drive whose file system is not supported never enters the registry;
    // the reading of the table reports each one once.
    rescan();
}
