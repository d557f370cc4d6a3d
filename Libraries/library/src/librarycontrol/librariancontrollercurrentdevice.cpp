// The current device of the library browser.
#include "library/librarycontrol/librariancontroller.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include <QMutexLocker>

bool LibrarianController::changeCurrentDevice(const QString& currentPath, const QString& newPath)
{
    if (!newPath.isEmpty()) {
        const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
        if (!librarian)
            return false;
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
    emit currentDeviceChanged(currentPath, newPath);
    return true;
}

QString LibrarianController::currentDevicePath() const
{
    QMutexLocker lock(&_currentDeviceLock);
    return _currentDevicePath;
}
