// The drive search and the handling of library files found corrupted.
#include "librarian/facade/librarian.h"

#include "librarian/database.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/facade/device.h"

#include <algorithm>
#include <system_error>

namespace librarian
{

namespace fs = std::filesystem;

void Librarian::setDrivePaths(const std::vector<std::string>& paths)
{
    std::lock_guard<std::mutex> lock(_drivePathsMutex);
    _drivePaths = paths;
}

std::vector<std::string> Librarian::getDrivePaths() const
{
    std::lock_guard<std::mutex> lock(_drivePathsMutex);
    return _drivePaths;
}

void Librarian::setForeignFileBounds(const ForeignFileBounds& bounds)
{
    std::lock_guard<std::mutex> lock(_drivePathsMutex);
    _foreignFileBounds = bounds;
}

ForeignFileBounds Librarian::getForeignFileBounds() const
{
    std::lock_guard<std::mutex> lock(_drivePathsMutex);
    return _foreignFileBounds;
}

std::vector<std::shared_ptr<Device>> Librarian::searchForNewDevices(const std::vector<std::string>& mountPaths)
{
    std::vector<std::shared_ptr<Device>> added;
    for (const std::string& path : mountPaths)
        if (auto device = addDevice(path, false, _devicesMutex))
            added.push_back(std::move(device));
    return added;
}

std::shared_ptr<Device> Librarian::addDeviceIfContainsDatabase(const std::string& path)
{
    const fs::path mountPoint = getDriveMountPoint(path);
    if (isNetworkPath(path))
        return addDevice(mountPoint.string(), false, _devicesMutex);
    std::error_code error;
    const fs::file_status status = fs::status(mountPoint.string() + kLibraryDirectory, error);
    if (!fs::exists(status))
        return {};
    return addDevice(mountPoint.string(), false, _devicesMutex);
}

std::vector<std::shared_ptr<Device>> Librarian::searchForInitialDevices()
{
    std::vector<std::shared_ptr<Device>> added;
    for (const std::string& path : getDrivePaths())
        if (auto device = addDeviceIfContainsDatabase(path))
            added.push_back(std::move(device));
    return added;
}

void Librarian::handleCorruptedDatabaseConnections(const std::vector<DatabaseConnectionInterface*>& connections)
{
    const bool check = connections.size() > 1;
    for (DatabaseConnectionInterface* connection : connections)
        if (connection && handleCorruptedDatabaseConnection(*connection, check))
            return;
}

bool Librarian::handleCorruptedDatabaseConnection(DatabaseConnectionInterface& connection, bool check)
{
    if (check && connection.checkIntegrity() == Ok)
        return false;
    log<Critical>() << "Found corrupted database connection: " << connection.getPathToDatabase();
    const std::shared_ptr<Database> database = connection.getDatabase();
    if (!database)
        return false;
    // Releasing it runs the drops that found it busy meanwhile.
    std::unique_lock<DeviceMutex> lock(_devicesMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        // Typically this very thread holds the lock inside a device
        // operation: the device is dropped as soon as the lock is free.
        log<Debug>() << "Librarian::handleCorruptedDatabaseConnection uses defered lock";
        {
            std::lock_guard<std::mutex> guard(_corruptedMutex);
            _corruptedDatabases.push_back(database);
        }
        _devicesMutex.runWhenFree();
        return true;
    }
    const std::shared_ptr<Device> device = deviceForCorruptedDatabase(*database);
    return device ? dropCorruptedDevice(device) : false;
}

std::shared_ptr<Device> Librarian::deviceForCorruptedDatabase(const Database& database) const
{
    if (auto device = getDeviceOfDatabaseWithoutLocking(database))
        return device;
    // A library still being opened is not its device's yet: its opening
    // fails and keeps why, and the drive stays listed with that reason.
    std::shared_ptr<Device> device = findDeviceForPath(database.getPathToDatabase());
    if (device && device->isOpening(database.getPathToDatabase()))
        return {};
    return device;
}

bool Librarian::dropCorruptedDevice(const std::shared_ptr<Device>& device)
{
    // Dropped once: a device that left the list meanwhile is not told again.
    if (std::find(_devices.begin(), _devices.end(), device) == _devices.end())
        return false;
    removeDeviceWithoutLocking(*device);
    const bool closed = device->closeAllDtabasesWithoutLocking();
    notifyFunctionToCallOnCorruptedDatabase(device);
    return closed;
}

void Librarian::dropDevicesMarkedCorrupted()
{
    bool dropped = false;
    while (_devicesMutex.takeWaiting()) {
        std::unique_lock<std::shared_mutex> lock(_devicesMutex.raw(), std::try_to_lock);
        if (!lock.owns_lock()) {
            // Marked again before trying again: whoever holds the lock now
            // lets go after the mark and runs this.
            _devicesMutex.runWhenFreeLater();
            if (!lock.try_lock())
                return;
            _devicesMutex.takeWaiting();
        }
        std::vector<std::weak_ptr<Database>> databases;
        {
            std::lock_guard<std::mutex> guard(_corruptedMutex);
            databases.swap(_corruptedDatabases);
        }
        for (const auto& held : databases)
            if (const auto database = held.lock())
                if (const auto device = deviceForCorruptedDatabase(*database)) {
                    dropCorruptedDevice(device);
                    dropped = true;
                }
    }
    // This thread took the lock above and let it go: the libraries of the
    // dropped devices are detached now.
    if (dropped)
        detachRemovedDatabases();
}

} // namespace librarian
