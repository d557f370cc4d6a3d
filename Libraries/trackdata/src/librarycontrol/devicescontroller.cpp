#include "trackdata/librarycontrol/devicescontroller.h"

#include "ulvo/pathutils.h"

DevicesController::DevicesController(QObject* parent)
    : QObject(parent)
{
}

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
