#pragma once
// What the drive ejection hears from the hot plugger: whether the drive was
// pulled out, and how one unmount attempt ended.

#include "devices/ulvodevicehotplugger.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Notices the drive at the device path going away (USB or storage device
// removed). Lives as long as the ejection.
class DeviceRemovalDetector : public ulvoDeviceHotPluggerObserver
{
public:
    explicit DeviceRemovalDetector(const QString& devicePath);

    void notifyDeviceChanged(int kind, const QString& path) override;
    bool wasRemoved() const { return m_removed.load() != 0; }

private:
    const QString m_devicePath;
    std::atomic<std::uint8_t> m_removed { 0 };
};

// The outcome of one unmount of the drive at the root: done on any change of
// the drive, failed when the hot plugger reports a failed ejection (with its
// reason).
class HotPlugObserver : public ulvoDeviceHotPluggerObserver
{
public:
    enum class Outcome { Unmounted, Failed, TimedOut, Aborted };

    explicit HotPlugObserver(const QString& root);

    void notifyDeviceChanged(int kind, const QString& path) override;
    void notifyDeviceEjectionFailed(const QString& path, const QString& reason) override;

    // Waits until done, at most `limit`, and stops early once `abort` is set.
    Outcome wait(std::chrono::milliseconds limit, const std::atomic<bool>& abort);
    // Why the unmount failed, as the hot plugger told; empty until it did.
    QString failure() const;

private:
    const QString m_root;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QString m_failure;
    bool m_failed = false;
    bool m_done = false;
};
