// The drives the librarian controller reports to the list trees.
#include "library/librarycontrol/librariancontroller.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include "library/librarylogging.h"

#include "network/nfs/ulvonfs.h"

#include "ulvo/pathutils.h"

#include <QLoggingCategory>
#include <QStorageInfo>
#include <QSysInfo>
#include <QUrl>

#include <limits>

namespace
{
const QString kComputerDrive = QStringLiteral("/");
// How long a peer has to say whether its drive may be written.
constexpr int kNetworkInfoWaitMs = 1000;
} // namespace

QStringList LibrarianController::ejectableDrivePaths() const
{
    QStringList paths;
    const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
    if (!librarian)
        return paths;
    for (const std::string& path : librarian->getDrivePaths())
        if (!librarian::Librarian::isNetworkPath(path) && path != kComputerDrive.toStdString())
            paths.append(QString::fromStdString(path));
    return paths;
}

QStringList LibrarianController::availableDrivePaths() const
{
    return QStringList { kComputerDrive } + ejectableDrivePaths();
}

QString LibrarianController::networkDeviceName(const QString& path)
{
    // "net://host/Drive/Music" names the peer's share Drive.
    QString name = path;
    const int afterHost = name.indexOf(QLatin1Char('/'), 6);
    if (afterHost >= 0)
        name.remove(0, afterHost + 1);
    const int slash = name.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        name.truncate(slash);
    return name;
}

QString LibrarianController::deviceName(const QString& path) const
{
    if (ulvoNfs::isNetworkPath(path) && path.startsWith(QLatin1String(ulvoNfs::kUrlPrefix)))
        return networkDeviceName(path);
    if (const std::shared_ptr<ulvoDeviceHotPlugger> plugger = hotPlugger())
        if (const QString name = plugger->deviceName(path); !name.isEmpty())
            return name;
    if (path == kComputerDrive)
        return QSysInfo::machineHostName();
    return ulvoUtils::path::lastPathElement(path);
}

bool LibrarianController::isMainDevice(const QString& path) const
{
    const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
    const std::shared_ptr<librarian::Device> main = librarian ? librarian->getDefaultDevice() : nullptr;
    return main && QString::fromStdString(main->getPath()) == path;
}

bool LibrarianController::isEjectable(const QString& path) const
{
    return !path.isEmpty() && ejectableDrivePaths().contains(path);
}

bool LibrarianController::isReadOnly(const QString& path) const
{
    if (ulvoNfs::isNetworkPath(path)) {
        // A silent peer, or one not asked, leaves the drive read-only.
        const ulvo::refptr<ulvoNfs> service = nfs();
        const ulvo::refptr<ulvoNfsInfo> info = service
            ? service->getInfo(QUrl(ulvoNfs::normalizePath(path), QUrl::TolerantMode))
            : ulvo::refptr<ulvoNfsInfo>();
        if (info && info->waitForInfo(info->isRequested() ? kNetworkInfoWaitMs : 0))
            return !info->exists() || !info->isWritable();
        qCWarning(log_library) << "No info received while checking read only state of" << path;
        return true;
    }
    const std::shared_ptr<ulvoDeviceHotPlugger> plugger = hotPlugger();
    return plugger && plugger->isReadOnly(path);
}

ulvoDeviceHotPlugger::DeviceType LibrarianController::deviceType(const QString& path) const
{
    const std::shared_ptr<ulvoDeviceHotPlugger> plugger = hotPlugger();
    return plugger ? plugger->deviceType(path) : ulvoDeviceHotPlugger::Unknown;
}

int LibrarianController::fileSystemType(const QString& path) const
{
    // A drive the hot plugger knows is answered from what it read when the
    // drive came (every drive it knows has a name).
    if (const std::shared_ptr<ulvoDeviceHotPlugger> plugger = hotPlugger())
        if (const unsigned bit = plugger->fileSystemType(path); bit != 0 || !plugger->deviceName(path).isEmpty())
            return static_cast<int>(bit);
    // The computer's own volumes and drives the hot plugger does not know.
    const QStorageInfo volume(path);
    return static_cast<int>(ulvoDeviceHotPlugger::fileSystemBitOf(QString::fromLatin1(volume.fileSystemType())));
}

std::int64_t LibrarianController::fileSizeLimit(const QString& path) const
{
    return fileSystemType(path) == ulvoDeviceHotPlugger::kMsDos ? ulvoDeviceHotPlugger::kFat32FileSizeLimit
                                                                : std::numeric_limits<std::int64_t>::max();
}

bool LibrarianController::isDeviceZVX7000Compatible(const QString& path) const
{
    const std::shared_ptr<ulvoDeviceHotPlugger> plugger = hotPlugger();
    return plugger && !plugger->getNonFAT32StorageDevices().contains(path);
}
