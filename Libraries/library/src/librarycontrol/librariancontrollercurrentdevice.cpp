// The current device of the library browser.
#include "library/librarycontrol/librariancontroller.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include "network/nfs/ulvonfs.h"

#include <QMutexLocker>

bool LibrarianController::changeCurrentDevice(const QString& currentPath, const QString& newPath)
{
    if (!newPath.isEmpty()) {
        const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
        if (!librarian)
            return false;
        // A peer's drive is a device only while it is the current one; its
        // databases are the peer's, none is made here.
        if (ulvoNfs::isNetworkPath(newPath))
            (void)librarian->findOrCreateDeviceForPath(newPath.toStdString(), false);
        const std::string wanted = librarian->normalizeDrivePath(newPath.toStdString());
        const std::shared_ptr<librarian::Device> device = librarian->getDeviceByPath(wanted);
        if (!device || librarian->normalizeDrivePath(device->getPath()) != wanted)
            return false;
    }
    {
        QMutexLocker lock(&_currentDeviceLock);
        if (_currentDevicePath == newPath)
            return true;
        if (_currentDevicePath != currentPath)
            return false;
        _currentDevicePath = newPath;
    }
    if (ulvoNfs::isNetworkPath(currentPath) && currentPath != newPath)
        if (const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock())
            (void)librarian->removeDeviceForPath(currentPath.toStdString());
    emit currentDeviceChanged(currentPath, newPath);
    return true;
}

QString LibrarianController::currentDevicePath() const
{
    QMutexLocker lock(&_currentDeviceLock);
    return _currentDevicePath;
}
