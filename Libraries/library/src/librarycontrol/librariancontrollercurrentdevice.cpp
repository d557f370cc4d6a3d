// The current device of the library browser.
#include "library/librarycontrol/librariancontroller.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include "network/nfs/ulvonfs.h"

#include <QMutexLocker>

bool LibrarianController::changeCurrentDevice(const QString& currentPath, const QString& newPath)
{
    const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
    // The same drive may be spelt differently ("/media/u/USB/", "/media/u/./USB").
    const auto sameDrive = [&librarian](const QString& a, const QString& b) {
        if (a == b)
            return true;
        if (!librarian || a.isEmpty() || b.isEmpty())
            return false;
        return librarian->normalizeDrivePath(a.toStdString()) == librarian->normalizeDrivePath(b.toStdString());
    };
    if (!newPath.isEmpty()) {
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
    // The paths are compared outside the lock (the librarian takes its own);
    // the switch is made only when no other switch came in between.
    QString current;
    {
        QMutexLocker lock(&_currentDeviceLock);
        current = _currentDevicePath;
    }
    if (sameDrive(current, newPath))
        return true;
    if (!sameDrive(current, currentPath))
        return false;
    {
        QMutexLocker lock(&_currentDeviceLock);
        if (_currentDevicePath != current)
            return false;
        _currentDevicePath = newPath;
    }
    if (ulvoNfs::isNetworkPath(currentPath) && librarian)
        (void)librarian->removeDeviceForPath(currentPath.toStdString());
    emit currentDeviceChanged(currentPath, newPath);
    return true;
}

QString LibrarianController::currentDevicePath() const
{
    QMutexLocker lock(&_currentDeviceLock);
    return _currentDevicePath;
}
