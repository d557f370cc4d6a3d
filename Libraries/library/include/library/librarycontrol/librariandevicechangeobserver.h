#pragma once
// Passes the librarian's device notifications (added, removed, migrations)
// on to the librarian controller. The librarian calls it on whatever thread
// changed the device; the controller's work is queued to its own thread and
// the call returns at once.

#include "librarian/facade/devicechangeobserverinterface.h"

#include "ulvo/refcounted.h"

#include <QObject>
#include <QString>

#include <mutex>

class LibrarianController;

class LibrarianDeviceChangeObserver : public QObject, public librarian::DeviceChangeObserverInterface
{
    Q_OBJECT

public:
    explicit LibrarianDeviceChangeObserver(ulvo::weakptr<LibrarianController> controller, QObject* parent = nullptr);

    void notifyDeviceAdded(const std::shared_ptr<librarian::Device>& device) override;
    void notifyDeviceRemoved(const std::shared_ptr<librarian::Device>& device) override;
    void notifyDeviceAboutToMigrate(const std::shared_ptr<librarian::Device>& device) override;
    void notifyDeviceMigrated(const std::shared_ptr<librarian::Device>& device) override;
    void notifyDeviceMigrationFailed(const std::shared_ptr<librarian::Device>& device) override;

private:
    enum class Change { Added, Removed, AboutToMigrate, Migrated, MigrationFailed };
    void forward(Change change, const std::shared_ptr<librarian::Device>& device);

    std::mutex m_mutex;
    ulvo::weakptr<LibrarianController> m_controller;
};
