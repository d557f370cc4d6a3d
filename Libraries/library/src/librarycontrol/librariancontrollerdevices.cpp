// Releasing a drive from the library before it goes, and taking it back.
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarycontrol/librariancollectioncontroller.h"

#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/zoneplayerinterface.h"
#include "library/librarylogging.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include "ulvo/pathutils.h"

#include <QLoggingCategory>
#include <QThread>

namespace
{

// Runs `call` on the controller's thread and waits for its answer; false at
// once from another thread once the controller is closing (its thread may be
// waiting for the caller).
template <typename Call> bool onThreadOf(LibrarianController* object, Call call)
{
    if (QThread::currentThread() == object->thread())
        return call();
    if (object->isClosing())
        return false;
    bool result = false;
    QMetaObject::invokeMethod(
        object, [&]() { result = call(); }, Qt::BlockingQueuedConnection);
    return result;
}

} // namespace

bool LibrarianController::isPathSubPathOf(const QString& path, const QString& root)
{
    if (path.isEmpty() || root.isEmpty())
        return false;
    if (root.endsWith(QLatin1Char('/')))
        return path.startsWith(root);
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

bool LibrarianController::releaseDevice(const QString& path)
{
    return onThreadOf(this, [this, path]() {
        const QString root = ulvoUtils::path::getRootFromPath(path);
        if (DevicesController* devices = devicesControllerPtr())
            devices->setDeviceBeingEjected(root, true);
        if (ZonePlayerInterface* zonePlayer = zonePlayerController())
            if (isPathSubPathOf(zonePlayer->currentTrackPath(), root))
                zonePlayer->setEmptyCollection();
        // A track list reading the drive's library stops, and no list built
        // from it is shown again from a cache.
        for (LibrarianCollectionController* list : { collectionController(), preparelistController() }) {
            if (!list)
                continue;
            list->abortCollectionJob(root);
            list->clearTrackCollectionCache();
        }
        const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
        if (!librarian)
            return true;
        const std::shared_ptr<librarian::Device> device = librarian->getDeviceByPath(root.toStdString());
        if (!device)
            return true;
        if (!librarian->removeDevice(*device)) {
            qCWarning(log_vantor_librarian) << "Failed to remove device from Librarian. Path of device:" << path;
            return false;
        }
        // Its library files are closed, so the drive can be unmounted.
        device->closeAllDatabases();
        librarian->deviceRemoved(device);
        return true;
    });
}

bool LibrarianController::addDevice(const QString& path)
{
    return onThreadOf(this, [this, path]() {
        const QString root = ulvoUtils::path::getRootFromPath(path);
        if (DevicesController* devices = devicesControllerPtr())
            devices->setDeviceBeingEjected(root, false);
        const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
        return librarian && librarian->addDeviceIfContainsDatabase(root.toStdString()) != nullptr;
    });
}

void LibrarianController::setDeviceEjectedImproperly(bool improperly, const QString& path)
{
    if (_deviceEjectedImproperly.exchange(improperly) == improperly)
        return;
    // An empty path names no drive (its root would be the computer's "/").
    if (const ulvo::refptr<JobController> jobs = jobController(); jobs && !path.isEmpty())
        jobs->requestAbortJobsUsingDrive(ulvoUtils::path::getRootFromPath(path));
    emit deviceEjectedImproperlyChanged(improperly, path);
}

bool LibrarianController::deviceEjectedImproperly() const
{
    return _deviceEjectedImproperly.load();
}
