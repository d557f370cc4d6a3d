// The drives the librarian controller reports to the list trees.
#include "library/librarycontrol/librariancontroller.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include "ulvo/pathutils.h"

#include <QSysInfo>

namespace
{
const QString kComputerDrive = QStringLiteral("/");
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

QStringList LibrarianController::getNetworkDevicePaths() const
{
    QStringList paths;
    const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
    if (!librarian)
        return paths;
    for (const std::shared_ptr<librarian::Device>& device : librarian->getDevices())
        if (device && librarian::Librarian::isNetworkPath(device->getPath()))
            paths.append(QString::fromStdString(device->getPath()));
    return paths;
}

QString LibrarianController::deviceName(const QString& path) const
{
    if (path == kComputerDrive)
        return QSysInfo::machineHostName();
    return ulvoUtils::path::lastPathElement(path);
}
