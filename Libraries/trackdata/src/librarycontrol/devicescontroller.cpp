#include "trackdata/librarycontrol/devicescontroller.h"

#include "trackdata/librarycontrol/devicemodel.h"

#include "libjobs/devices/migrationprogressobserver.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/facade/librarian.h"

#include "ulvo/pathutils.h"

DevicesController::DevicesController(QObject* parent)
    : QObject(parent)
    , m_deviceModel(new DeviceModel(this))
{
}

DevicesController::~DevicesController() = default;

bool DevicesController::isDeviceBeingEjected(const QString& path) const
{
    const QString drive = ulvoUtils::path::getRootFromPath(path);
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_ejecting.contains(drive);
}

void DevicesController::setDeviceBeingEjected(const QString& drivePath, bool beingEjected)
{
    const QString drive = ulvoUtils::path::getRootFromPath(drivePath);
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (beingEjected)
        m_ejecting.insert(drive);
    else
        m_ejecting.remove(drive);
}

int DevicesController::isDeviceBlocked(const QString& path) const
{
    ulvo::refptr<JobController> jobs;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        jobs = m_jobController.lock();
    }
    int reasons = 0;
    if (jobs && (jobs->isDriveInUse(ulvoUtils::path::getRootFromPath(path)) || jobs->isAnyDriveInUse()))
        reasons |= BlockedByJob;
    return reasons;
}

void DevicesController::setJobController(const ulvo::weakptr<JobController>& controller)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_jobController = controller;
}

void DevicesController::watchMigrations(librarian::Librarian& librarian)
{
    if (!m_migrationObserver)
        m_migrationObserver = std::make_shared<MigrationProgressObserver>(*m_deviceModel);
    librarian.databaseMigrationProgressNotification().addObserver(m_migrationObserver);
}
