#include "devices/ulvodevicehotplugger.h"

#include "devices/devicelogging.h"
#include "devices/drives/driveclassification.h"
#include "devices/drives/mountinfo.h"
#include "devices/drives/udevrecord.h"
#include "drives/arbitraryejectabledrivesbase.h"
#include "drives/observerlist.h"
#include "drives/udevmonitor.h"
#include "drives/udisks2.h"

#include "ulvo/pathutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace
{

using ulvoDrives::DriveFacts;

QString cleanRoot(const QString& path)
{
    QString root = QDir::cleanPath(path);
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

// The USB notices wait this long after the device came or went.
constexpr int kUsbAddedDelayMs = 5000;
constexpr int kUsbRemovedDelayMs = 7000;

// The "major:minor" whose udev record describes the mount: the device node's
// own number where the source is one (btrfs and others report another in the
// table), else the table's.
QString deviceNumberOf(const ulvoDrives::MountEntry& entry)
{
    struct stat status {
    };
    const QByteArray source = QFile::encodeName(entry.source);
    if (entry.source.startsWith(QLatin1String("/dev/")) && ::stat(source.constData(), &status) == 0
        && S_ISBLK(status.st_mode))
        return QStringLiteral("%1:%2").arg(major(status.st_rdev)).arg(minor(status.st_rdev));
    return entry.deviceNumber;
}

} // namespace

// The known drives with their facts and the observers, shared by the public
// object and its thread.
class ulvoDeviceHotPlugger::Registry
{
public:
    explicit Registry(const Options& options)
        : options(options)
    {
    }

    const Options options;
    ulvoDrives::ObserverList observers;
    std::atomic<unsigned> supportedTypes { 0 };

    void notifyChanged(int kind, const QString& path)
    {
        observers.notify([&](ulvoDeviceHotPluggerObserver& o) { o.notifyDeviceChanged(kind, path); });
    }

    std::vector<DriveFacts> drives() const
    {
        const std::lock_guard<std::mutex> lock(m_drivesMutex);
        return m_drives;
    }
    // The drive whose root is the path, or that holds it ("/" boundary).
    bool find(const QString& path, DriveFacts& out) const
    {
        const QString wanted = cleanRoot(path);
        const std::lock_guard<std::mutex> lock(m_drivesMutex);
        const auto found = std::find_if(m_drives.begin(), m_drives.end(),
            [&](const DriveFacts& d) { return wanted == d.root || wanted.startsWith(d.root + QLatin1Char('/')); });
        if (path.isEmpty() || found == m_drives.end())
            return false;
        out = *found;
        return true;
    }
    bool findRoot(const QString& root, DriveFacts& out) const { return find(root, out) && out.root == root; }
    bool add(const DriveFacts& drive)
    {
        const std::lock_guard<std::mutex> lock(m_drivesMutex);
        if (std::any_of(m_drives.begin(), m_drives.end(), [&](const DriveFacts& d) { return d.root == drive.root; }))
            return false;
        m_drives.push_back(drive);
        return true;
    }
    bool remove(const QString& root)
    {
        const std::lock_guard<std::mutex> lock(m_drivesMutex);
        const auto found
            = std::find_if(m_drives.begin(), m_drives.end(), [&](const DriveFacts& d) { return d.root == root; });
        if (found == m_drives.end())
            return false;
        m_drives.erase(found);
        return true;
    }
    // The mounted drives become `mounted`; folder drives stay.
    void replaceMounted(const std::vector<DriveFacts>& mounted)
    {
        const std::lock_guard<std::mutex> lock(m_drivesMutex);
        m_drives.erase(std::remove_if(m_drives.begin(), m_drives.end(), [](const DriveFacts& d) { return !d.folder; }),
            m_drives.end());
        for (const DriveFacts& drive : mounted)
            if (std::none_of(
                    m_drives.begin(), m_drives.end(), [&](const DriveFacts& d) { return d.root == drive.root; }))
                m_drives.push_back(drive);
    }
    bool setRefuses(const QString& root, bool refuses)
    {
        const std::lock_guard<std::mutex> lock(m_drivesMutex);
        for (DriveFacts& drive : m_drives)
            if (drive.root == root && drive.folder) {
                drive.refusesUnmount = refuses;
                return true;
            }
        return false;
    }
    bool isSupported(unsigned type) const
    {
        const unsigned mask = supportedTypes.load();
        return mask == 0 || (type & mask) != 0;
    }

private:
    mutable std::mutex m_drivesMutex;
    std::vector<DriveFacts> m_drives;
};

// The watcher, on the hot plugger's thread: reads and watches the mount
// table, compares, unmounts through UDisks2 and follows USB devices.
class ulvoDeviceHotPlugger::Worker : public ulvoDrives::ArbitraryEjectableDrivesBase
{
public:
    Worker(std::shared_ptr<Registry> registry, ulvoDeviceHotPlugger* service)
        : m_registry(std::move(registry))
        , m_service(service)
    {
    }

    // On the worker's thread, once it runs: the known drives are read
    // silently, then the system is watched.
    void start()
    {
        m_udisks = std::make_unique<ulvoDrives::UDisks2>(
            m_registry->options.busAddress, m_registry->options.busTimeout, this);
        if (!m_registry->options.watchSystem)
            return;
        resetDrives(true);
        watchMountTable();
        m_udev = std::make_unique<ulvoDrives::UdevMonitor>();
        connect(m_udev.get(), &ulvoDrives::UdevMonitor::blockDeviceChanged, this, [this]() { updateDrives(); });
        connect(m_udev.get(), &ulvoDrives::UdevMonitor::usbDevicesAdded, this, [this]() { scheduleUsb(true); });
        connect(m_udev.get(), &ulvoDrives::UdevMonitor::usbDeviceRemoved, this, [this]() { scheduleUsb(false); });
        // The devices attached at the start count as one arrival.
        scheduleUsb(true);
    }

    void stop()
    {
        m_tableNotifier.reset();
        m_table.reset();
        m_poll.reset();
        m_udev.reset();
        m_udisks.reset();
    }

    // The lists are built again (after a new mask) from the table as last
    // read, or as read now; nothing is told.
    void resetDrives(bool readTable)
    {
        std::vector<DriveFacts> seen = m_lastSeen;
        if (readTable)
            if (const std::optional<std::vector<DriveFacts>> current = currentDrives())
                seen = *current;
        initDrives(seen);
        std::vector<DriveFacts> supported;
        for (DriveFacts& drive : seen)
            if (m_registry->isSupported(drive.fileSystem)) {
                drive.name = volumeName(drive);
                supported.push_back(drive);
            }
        m_registry->replaceMounted(supported);
    }

    void unmount(const QString& root)
    {
        DriveFacts drive;
        if (!m_registry->findRoot(root, drive)) {
            failUnmount(root, QStringLiteral("The drive is not there any more."));
            return;
        }
        // No system-wide veto on Linux: the program's own observers vote
        // before it asks.
        if (!m_registry->observers.vote(root)) {
            failUnmount(root, QStringLiteral("It is still in use in this program."));
            return;
        }
        if (drive.folder) {
            if (drive.refusesUnmount)
                failUnmount(root, QStringLiteral("The drive refused to be unmounted."));
            else
                completeUnmount(root);
            return;
        }
        const QPointer<Worker> self(this);
        m_udisks->unmount(drive.blockDevice, [self, root](bool unmounted, const QString& error) {
            if (!self)
                return;
            if (unmounted)
                self->completeUnmount(root);
            else
                self->failUnmount(root, error);
        });
    }

    bool addFolderDrive(const DriveFacts& drive)
    {
        if (!m_registry->add(drive))
            return false;
        m_registry->notifyChanged(ulvoDeviceHotPluggerObserver::kStorageDeviceAdded, drive.root);
        return true;
    }

protected:
    std::optional<std::vector<DriveFacts>> currentDrives() override
    {
        const Options& options = m_registry->options;
        const std::optional<QByteArray> table = ulvoDrives::readMountInfo(options.mountInfoPath);
        if (!table) {
            if (!m_tableUnreadable)
                qCWarning(log_devicemanager_hotplugger).noquote()
                    << "Cannot read the mount table" << options.mountInfoPath << "- the drives stay as they were";
            m_tableUnreadable = true;
            return std::nullopt;
        }
        m_tableUnreadable = false;
        std::vector<DriveFacts> drives;
        const std::vector<ulvoDrives::MountEntry> mounted
            = ulvoDrives::drivesAmong(ulvoDrives::parseMountInfo(*table), ulvoUtils::path::getDeviceRoots());
        for (const ulvoDrives::MountEntry& entry : mounted) {
            DriveFacts drive = ulvoDrives::classifyMount(entry, udevRecordOf(entry));
            if (drive.type == NETWORK || isNetworkFileSystem(drive.fileSystem))
                continue;
            drive.root = cleanRoot(drive.root);
            drives.push_back(std::move(drive));
        }
        m_lastSeen = drives;
        return drives;
    }

    bool isSupported(unsigned fileSystem) const override { return m_registry->isSupported(fileSystem); }

    QString volumeName(const DriveFacts& drive) override
    {
        if (drive.nameEscaped)
            qCWarning(log_devicemanager_hotplugger).noquote()
                << "The volume label of" << drive.root << "is not UTF-8; it is shown as" << drive.name;
        QString name = drive.name;
        if (name.isEmpty())
            name = labelOfNode(drive.blockDevice);
        if (name.isEmpty() && drive.blockDevice.startsWith(QLatin1String("/dev/")) && m_udisks)
            name = m_udisks->label(drive.blockDevice, std::chrono::milliseconds(500));
        if (name.isEmpty())
            name = ulvoUtils::path::lastPathElement(drive.root);
        return name;
    }

    void driveAdded(const DriveFacts& found) override
    {
        DriveFacts drive = found;
        drive.name = volumeName(found);
        if (m_registry->add(drive))
            m_registry->notifyChanged(ulvoDeviceHotPluggerObserver::kStorageDeviceAdded, drive.root);
    }

    void driveRemoved(const QString& root) override
    {
        DriveFacts known;
        if (m_registry->findRoot(root, known) && known.folder)
            return;
        m_registry->remove(root);
        m_registry->notifyChanged(ulvoDeviceHotPluggerObserver::kStorageDeviceRemoved, root);
    }

    void unsupportedDriveDetected(const QString& pathOrName) override
    {
        m_registry->observers.notify(
            [&](ulvoDeviceHotPluggerObserver& o) { o.notifyUnsupportedStorageDeviceDetected(pathOrName); });
    }

private:
    // The kernel's table tells of every change by POLLPRI; a plain file (a
    // test's or a tool's) is read again now and then.
    void watchMountTable()
    {
        const QString& path = m_registry->options.mountInfoPath;
        if (path.startsWith(QLatin1String("/proc/"))) {
            m_table = std::make_unique<QFile>(path);
            if (m_table->open(QIODevice::ReadOnly)) {
                m_tableNotifier = std::make_unique<QSocketNotifier>(m_table->handle(), QSocketNotifier::Exception);
                connect(m_tableNotifier.get(), &QSocketNotifier::activated, this, [this]() { updateDrives(); });
                return;
            }
            m_table.reset();
        }
        m_poll = std::make_unique<QTimer>();
        m_poll->setInterval(m_registry->options.pollInterval);
        connect(m_poll.get(), &QTimer::timeout, this, [this]() { updateDrives(); });
        m_poll->start();
    }

    QByteArray udevRecordOf(const ulvoDrives::MountEntry& entry)
    {
        static const QRegularExpression kNumber(QStringLiteral("^[0-9]{1,10}:[0-9]{1,10}$"));
        const QString& folder = m_registry->options.udevDataPath;
        if (!QFileInfo(folder).isDir()) {
            if (!m_udevMissingLogged)
                qCWarning(log_devicemanager_hotplugger).noquote()
                    << "udev's database" << folder << "is not there: drives are listed, none as ejectable";
            m_udevMissingLogged = true;
            return {};
        }
        const QString number = deviceNumberOf(entry);
        if (!kNumber.match(number).hasMatch())
            return {};
        QFile file(folder + QStringLiteral("/b") + number);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.read(ulvoDrives::kMaximumUdevRecordSize);
    }

    // The volume label udev published as a link to the device node.
    QString labelOfNode(const QString& source)
    {
        if (!source.startsWith(QLatin1String("/dev/")))
            return {};
        const QString device = QFileInfo(source).canonicalFilePath();
        if (device.isEmpty())
            return {};
        const QDir labels(m_registry->options.byLabelPath);
        // A bounded folder: a few links per attached volume.
        const QStringList names = labels.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        for (int i = 0; i < names.size() && i < 1024; ++i)
            if (QFileInfo(labels.filePath(names[i])).canonicalFilePath() == device) {
                bool escaped = false;
                const QString label = ulvoDrives::labelText(QFile::encodeName(names[i]), &escaped);
                if (escaped)
                    qCWarning(log_devicemanager_hotplugger).noquote()
                        << "The volume label of" << source << "is not UTF-8; it is shown as" << label;
                return label;
            }
        return {};
    }

    void completeUnmount(const QString& root)
    {
        removeDriveFromDrives(root);
        m_registry->remove(root);
        m_registry->notifyChanged(ulvoDeviceHotPluggerObserver::kStorageDeviceRemoved, root);
    }

    void failUnmount(const QString& root, const QString& error)
    {
        qCWarning(log_devicemanager_hotplugger).noquote() << "Failed to unmount device (" + root + "):" << error;
        m_registry->observers.notify(
            [&](ulvoDeviceHotPluggerObserver& o) { o.notifyDeviceEjectionFailed(root, error); });
    }

    // The USB notices go to the service's thread later: the timer is started
    // there, with the service as its context, so none fires once it is gone.
    void scheduleUsb(bool added)
    {
        if (!m_service)
            return;
        ulvoDeviceHotPlugger* service = m_service.data();
        QMetaObject::invokeMethod(
            service,
            [service, added]() {
                if (added)
                    QTimer::singleShot(kUsbAddedDelayMs, Qt::PreciseTimer, service,
                        &ulvoDeviceHotPlugger::notifyObserversUSBDeviceAdded);
                else
                    QTimer::singleShot(kUsbRemovedDelayMs, Qt::PreciseTimer, service,
                        &ulvoDeviceHotPlugger::notifyObserversUSBDeviceRemoved);
            },
            Qt::QueuedConnection);
    }

    std::shared_ptr<Registry> m_registry;
    QPointer<ulvoDeviceHotPlugger> m_service;
    std::unique_ptr<ulvoDrives::UDisks2> m_udisks;
    std::unique_ptr<ulvoDrives::UdevMonitor> m_udev;
    std::unique_ptr<QFile> m_table;
    std::unique_ptr<QSocketNotifier> m_tableNotifier;
    std::unique_ptr<QTimer> m_poll;
    std::vector<DriveFacts> m_lastSeen;
    bool m_tableUnreadable = false;
    bool m_udevMissingLogged = false;
};

class ulvoDeviceHotPlugger::WorkerThread
{
public:
    WorkerThread(const std::shared_ptr<Registry>& registry, ulvoDeviceHotPlugger* service)
        : worker(new Worker(registry, service))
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
{
    qRegisterMetaType<ulvoDeviceHotPluggerObserver::Kind>("ulvoDeviceHotPluggerObserver::NotificationType");
    m_thread = std::make_unique<WorkerThread>(m_registry, this);
}

ulvoDeviceHotPlugger::~ulvoDeviceHotPlugger()
{
    m_thread.reset();
}

bool ulvoDeviceHotPlugger::addObserver(ulvoDeviceHotPluggerObserver* observer)
{
    return m_registry->observers.add(observer);
}

void ulvoDeviceHotPlugger::removeObserver(ulvoDeviceHotPluggerObserver* observer)
{
    m_registry->observers.remove(observer);
}

void ulvoDeviceHotPlugger::notifyObservers(int kind, const QString& path)
{
    m_registry->notifyChanged(kind, path);
}

bool ulvoDeviceHotPlugger::notifyObserversDeviceEjectionRequested(const QString& path)
{
    return m_registry->observers.vote(path);
}

void ulvoDeviceHotPlugger::notifyObserversUSBDeviceAdded()
{
    m_registry->notifyChanged(ulvoDeviceHotPluggerObserver::kUsbDeviceAdded, QString());
}

void ulvoDeviceHotPlugger::notifyObserversUSBDeviceRemoved()
{
    m_registry->notifyChanged(ulvoDeviceHotPluggerObserver::kUsbDeviceRemoved, QString());
}

void ulvoDeviceHotPlugger::notifyObserversAudioDeviceAdded()
{
    m_registry->notifyChanged(ulvoDeviceHotPluggerObserver::kAudioDeviceAdded, QString());
}

void ulvoDeviceHotPlugger::notifyObserversAudioDeviceRemoved()
{
    m_registry->notifyChanged(ulvoDeviceHotPluggerObserver::kAudioDeviceRemoved, QString());
}

QStringList ulvoDeviceHotPlugger::drivePaths() const
{
    QStringList paths;
    for (const DriveFacts& drive : m_registry->drives())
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
    for (const DriveFacts& drive : m_registry->drives())
        if (drive.fileSystem != kMsDos)
            paths.append(drive.root);
    return paths;
}

bool ulvoDeviceHotPlugger::isEjectable(const QString& path) const
{
    DriveFacts drive;
    return m_registry->find(path, drive) && (drive.folder || drive.ejectable);
}

QString ulvoDeviceHotPlugger::deviceName(const QString& path) const
{
    DriveFacts drive;
    return m_registry->find(path, drive) ? drive.name : QString();
}

ulvoDeviceHotPlugger::DeviceType ulvoDeviceHotPlugger::deviceType(const QString& path) const
{
    DriveFacts drive;
    return m_registry->find(path, drive) ? drive.type : Unknown;
}

QString ulvoDeviceHotPlugger::deviceSlot(const QString& path) const
{
    Q_UNUSED(path)
    return {};
}

unsigned ulvoDeviceHotPlugger::fileSystemType(const QString& path) const
{
    DriveFacts drive;
    return m_registry->find(path, drive) ? drive.fileSystem : 0;
}

std::int64_t ulvoDeviceHotPlugger::fileSizeLimit(const QString& path) const
{
    return fileSystemType(path) == kMsDos ? kFat32FileSizeLimit : kFileSizeLimit;
}

bool ulvoDeviceHotPlugger::isReadOnly(const QString& path) const
{
    DriveFacts drive;
    return m_registry->find(path, drive) && drive.readOnly;
}

unsigned ulvoDeviceHotPlugger::fileSystemBitOf(const QString& type)
{
    return ulvoDrives::fileSystemBit(type);
}

void ulvoDeviceHotPlugger::setSupportedFileSystemTypes(unsigned mask)
{
    if (m_registry->supportedTypes.exchange(mask) == mask)
        return;
    m_thread->run([this]() { m_thread->worker->resetDrives(false); });
}

unsigned ulvoDeviceHotPlugger::supportedFileSystemTypes() const
{
    return m_registry->supportedTypes.load();
}

bool ulvoDeviceHotPlugger::isSupportedFileSystemType(unsigned type) const
{
    return m_registry->isSupported(type);
}

bool ulvoDeviceHotPlugger::isNetworkFileSystem(unsigned type)
{
    return type == kAfpFs || type == kSmbFs;
}

bool ulvoDeviceHotPlugger::unmount(const QString& path)
{
    DriveFacts drive;
    // Only a drive's own root: a folder below it never unmounts the drive.
    if (!m_registry->findRoot(cleanRoot(path), drive))
        return false;
    const QString root = drive.root;
    m_thread->post([this, root]() { m_thread->worker->unmount(root); });
    return true;
}

bool ulvoDeviceHotPlugger::addFolderDrive(const QString& path)
{
    DriveFacts drive;
    if (path.isEmpty() || m_registry->findRoot(cleanRoot(path), drive))
        return false;
    drive.root = cleanRoot(path);
    drive.name = ulvoUtils::path::lastPathElement(drive.root);
    drive.folder = true;
    drive.ejectable = true;
    bool added = false;
    m_thread->run([&]() { added = m_thread->worker->addFolderDrive(drive); });
    return added;
}

bool ulvoDeviceHotPlugger::removeFolderDrive(const QString& path)
{
    const QString root = cleanRoot(path);
    DriveFacts drive;
    if (!m_registry->findRoot(root, drive) || !drive.folder || !m_registry->remove(root))
        return false;
    m_thread->run([&]() { m_registry->notifyChanged(ulvoDeviceHotPluggerObserver::kStorageDeviceRemoved, root); });
    return true;
}

bool ulvoDeviceHotPlugger::setFolderDriveRefusesUnmount(const QString& path, bool refuses)
{
    return m_registry->setRefuses(cleanRoot(path), refuses);
}

void ulvoDeviceHotPlugger::rescan()
{
    m_thread->run([this]() { m_thread->worker->updateDrives(); });
}

void ulvoDeviceHotPlugger::checkForUnsupportedStorageDevices()
{
    m_thread->run([this]() { m_thread->worker->checkForUnsupportedStorageDevices(); });
}
