#pragma once
// A Librarian over folder-backed drives: a temporary folder acts as a device
// root (drives are its sub-folders), another holds the computer's library.

#include "../librariantestsupport.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace facadetest
{

using namespace librarian;

// Records the device notifications, one word each.
class DeviceRecorder : public DeviceChangeObserverInterface
{
public:
    void notifyDeviceAdded(const std::shared_ptr<Device>& device) override { record("added", device); }
    void notifyDeviceRemoved(const std::shared_ptr<Device>& device) override { record("removed", device); }
    void notifyDeviceAboutToMigrate(const std::shared_ptr<Device>& device) override { record("migrating", device); }
    void notifyDeviceMigrated(const std::shared_ptr<Device>& device) override { record("migrated", device); }
    void notifyDeviceMigrationFailed(const std::shared_ptr<Device>& device) override { record("failed", device); }

    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return _events;
    }

private:
    void record(const std::string& what, const std::shared_ptr<Device>& device)
    {
        std::lock_guard<std::mutex> lock(mutex);
        _events.push_back(what + " " + (device ? device->getPath() : std::string("-")));
    }

    std::mutex mutex;
    std::vector<std::string> _events;
};

class FacadeTest : public ::testing::Test
{
protected:
    FacadeTest()
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ roots.path() });
        librarian->getDeviceChangeObservers().addObserver(devices);
    }
    ~FacadeTest() override { ulvoUtils::path::setAdditionalDeviceRoots({}); }

    // A drive: a sub-folder of the device root.
    std::string drive(const char* name) const
    {
        QDir(roots.path()).mkpath(name);
        return (roots.path() + "/" + name).toStdString();
    }
    std::string computerFolder(const char* name) const
    {
        QDir(computer.path()).mkpath(name);
        return (computer.path() + "/" + name).toStdString();
    }

    QTemporaryDir roots;
    QTemporaryDir computer;
    librariantest::LogCollector log;
    std::shared_ptr<Librarian> librarian = std::make_shared<Librarian>(
        log.callback(), std::make_shared<ulvoFileFactory>(false), Librarian::createPlayedIndicator());
    std::shared_ptr<DeviceRecorder> devices = std::make_shared<DeviceRecorder>();
};

} // namespace facadetest
