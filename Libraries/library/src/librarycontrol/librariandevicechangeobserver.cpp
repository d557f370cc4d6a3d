#include "library/librarycontrol/librariandevicechangeobserver.h"

#include "library/librarycontrol/librariancontroller.h"

#include "librarian/facade/device.h"

#include <QPointer>

LibrarianDeviceChangeObserver::LibrarianDeviceChangeObserver(
    ulvo::weakptr<LibrarianController> controller, QObject* parent)
    : QObject(parent)
    , m_controller(std::move(controller))
{
}

void LibrarianDeviceChangeObserver::notifyDeviceAdded(const std::shared_ptr<librarian::Device>& device)
{
    forward(Change::Added, device);
}

void LibrarianDeviceChangeObserver::notifyDeviceRemoved(const std::shared_ptr<librarian::Device>& device)
{
    forward(Change::Removed, device);
}

void LibrarianDeviceChangeObserver::notifyDeviceAboutToMigrate(const std::shared_ptr<librarian::Device>& device)
{
    forward(Change::AboutToMigrate, device);
}

void LibrarianDeviceChangeObserver::notifyDeviceMigrated(const std::shared_ptr<librarian::Device>& device)
{
    forward(Change::Migrated, device);
}

void LibrarianDeviceChangeObserver::notifyDeviceMigrationFailed(const std::shared_ptr<librarian::Device>& device)
{
    forward(Change::MigrationFailed, device);
}

void LibrarianDeviceChangeObserver::forward(Change change, const std::shared_ptr<librarian::Device>& device)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!device)
        return;
    const ulvo::refptr<LibrarianController> controller = m_controller.lock();
    if (!controller)
        return;
    const QString path = QString::fromStdString(device->getPath());
    // A removal the controller made itself has been handled already.
    if (change == Change::Removed && controller->isRemovingDeviceItself(path))
        return;
    const QPointer<LibrarianController> target(controller.get());
    QMetaObject::invokeMethod(
        controller.get(),
        [target, change, path] {
            if (!target || target->isClosing())
                return;
            switch (change) {
            case Change::Added:
                target->deviceAdded(path);
                break;
            case Change::Removed:
                target->deviceRemoved(path);
                break;
            case Change::AboutToMigrate:
                target->deviceAboutToMigrate(path);
                break;
            case Change::Migrated:
                target->deviceMigrated(path);
                break;
            case Change::MigrationFailed:
                target->deviceMigrationFailed(path);
                break;
            }
        },
        Qt::QueuedConnection);
}
