#pragma once
// Looks for libraries on the ejectable drives, on the controller's drive
// search thread: at most three tries, each followed by a second's pause while
// nothing is found, then the devices found (also none) are reported. The
// controller hands it copies of the drive list and of the drives whose
// library was reported corrupt, made on its own thread, whenever they
// change. Each try gives the librarian the drive list without the corrupt
// drives. It holds the librarian only weakly.

#include <QObject>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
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
    // The drives the next try searches: the list without the corrupt ones.
    QStringList drivePaths() const;
    // Drives left out of every search (any thread).
    void setCorruptDrivePaths(const QStringList& paths);
    // `paths` without the corrupt drives (exact comparison), in their order.
    std::vector<std::string> filterCorruptDevicePaths(const QStringList& paths) const;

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
    QStringList m_corruptDrivePaths;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopped = false;
};

Q_DECLARE_METATYPE(std::vector<std::shared_ptr<librarian::Device>>)
