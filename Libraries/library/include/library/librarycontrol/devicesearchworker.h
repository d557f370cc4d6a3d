#pragma once
// Looks for libraries on the drives the librarian controller reports, on the
// controller's drive search thread: at most three tries, a second apart
// while a try finds nothing, then the devices found (also none) are
// reported. It holds the librarian and the controller only weakly.

#include <QObject>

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
class LibrarianController;

class DeviceSearchWorker : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTries = 3;
    static constexpr std::chrono::milliseconds kPauseBetweenTries { 1000 };

    DeviceSearchWorker(std::weak_ptr<librarian::Librarian> librarian, LibrarianController* controller);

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
    LibrarianController* m_controller;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopped = false;
};

Q_DECLARE_METATYPE(std::vector<std::shared_ptr<librarian::Device>>)
