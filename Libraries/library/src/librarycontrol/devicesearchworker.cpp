#include "library/librarycontrol/devicesearchworker.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

DeviceSearchWorker::DeviceSearchWorker(
    std::weak_ptr<librarian::Librarian> librarian, std::chrono::milliseconds pauseBetweenTries)
    : QObject(nullptr)
    , m_librarian(std::move(librarian))
    , m_pauseBetweenTries(pauseBetweenTries)
{
    qRegisterMetaType<std::vector<std::shared_ptr<librarian::Device>>>();
}

QStringList DeviceSearchWorker::drivePaths() const
{
    QStringList paths;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        paths = m_drivePaths;
    }
    QStringList kept;
    for (const std::string& path : filterCorruptDevicePaths(paths))
        kept << QString::fromStdString(path);
    return kept;
}

void DeviceSearchWorker::setDrivePaths(const QStringList& paths)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_drivePaths = paths;
}

void DeviceSearchWorker::setCorruptDrivePaths(const QStringList& paths)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_corruptDrivePaths = paths;
}

std::vector<std::string> DeviceSearchWorker::filterCorruptDevicePaths(const QStringList& paths) const
{
    QStringList corrupt;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        corrupt = m_corruptDrivePaths;
    }
    std::vector<std::string> kept;
    for (const QString& path : paths)
        if (!corrupt.contains(path))
            kept.push_back(path.toStdString());
    return kept;
}

void DeviceSearchWorker::stop()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
    }
    m_wake.notify_all();
}

bool DeviceSearchWorker::pause()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_wake.wait_for(lock, m_pauseBetweenTries, [this] { return m_stopped; });
}

void DeviceSearchWorker::searchForNewDevices()
{
    std::vector<std::shared_ptr<librarian::Device>> found;
    for (int attempt = 0; attempt < kTries && found.empty(); ++attempt) {
        QStringList drives;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopped)
                break;
            drives = m_drivePaths;
        }
        const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
        if (!librarian)
            break;
        const std::vector<std::string> paths = filterCorruptDevicePaths(drives);
        librarian->setDrivePaths(paths);
        found = librarian->searchForNewDevices(paths);
        if (!found.empty())
            librarian->deviceAdded();
        else if (!pause())
            break;
    }
    emit searchForNewDevicesFinished(found);
}
