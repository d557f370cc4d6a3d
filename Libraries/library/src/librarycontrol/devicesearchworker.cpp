#include "library/librarycontrol/devicesearchworker.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include <string>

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
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_drivePaths;
}

void DeviceSearchWorker::setDrivePaths(const QStringList& paths)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_drivePaths = paths;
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
    for (int attempt = 0; attempt < kTries; ++attempt) {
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
        std::vector<std::string> paths;
        for (const QString& path : drives)
            paths.push_back(path.toStdString());
        found = librarian->searchForNewDevices(paths);
        if (!found.empty()) {
            librarian->deviceAdded();
            break;
        }
        if (attempt + 1 < kTries && !pause())
            break;
    }
    emit searchForNewDevicesFinished(found);
}
