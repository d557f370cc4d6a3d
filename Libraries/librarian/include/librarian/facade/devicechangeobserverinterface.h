#pragma once
// Observers of the Librarian's devices and of library migrations.

#include <memory>

namespace librarian
{

class Database;
class Device;

class DeviceChangeObserverInterface
{
public:
    virtual ~DeviceChangeObserverInterface() = default;

    virtual void notifyDeviceAdded(const std::shared_ptr<Device>& device) = 0;
    virtual void notifyDeviceRemoved(const std::shared_ptr<Device>& device) = 0;
    virtual void notifyDeviceAboutToMigrate(const std::shared_ptr<Device>& device) = 0;
    virtual void notifyDeviceMigrated(const std::shared_ptr<Device>& device) = 0;
    virtual void notifyDeviceMigrationFailed(const std::shared_ptr<Device>& device) = 0;
};

class DatabaseMigrationProgressObserverInterface
{
public:
    virtual ~DatabaseMigrationProgressObserverInterface() = default;

    virtual void onMigrationOverallProgressUpdate(Database& database, float progress) = 0;
    virtual void onMigrationSchemaMigrationProgressIncrement(Database& database, float increment) = 0;
    virtual void onMigrationDataMigrationProgressIncrement(Database& database, float increment) = 0;
};

} // namespace librarian
