#pragma once
// Looks for libraries on the ejectable drives, on the controller's drive
// search thread: at most three tries, a second apart while a try finds
// nothing, then the devices found (also none) are reported. The controller
// hands it a copy of the drive list, made on its own thread, whenever the
// drives change. It holds the librarian only weakly.

#include <QObject>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace librarian
{
class Device;
class Librarian;
} // namespace librarian

class DeviceSearchWorker : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTries = 3;
    static constexpr std::chrono::milliseconds kPauseBetweenTries { 1000 };

    explicit DeviceSearchWorker(std::weak_ptr<librarian::Librarian> librarian,
        std::chrono::milliseconds pauseBetweenTries = kPauseBetweenTries);

    // The drives a search looks at (any thread); each try takes the newest.
    void setDrivePaths(const QStringList& paths);
    QStringList drivePaths() const;

    // Set before the controller goes: a running search ends at its next step.
    void stop();

public slots:
    void searchForNewDevices();

signals:
    void searchForNewDevicesFinished(const std::vector<std::shared_ptr<librarian::Device>>& devices);

private:
    // Sleeps the pause; false when stopped meanwhile.
    bool pause();

    std::weak_ptr<librarian::Librarian> m_librarian;
    const std::chrono::milliseconds m_pauseBetweenTries;
    QStringList m_drivePaths;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopped = false;
};

Q_DECLARE_METATYPE(std::vector<std::shared_ptr<librarian::Device>>)
